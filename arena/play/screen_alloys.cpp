// Weapon coats on the arena screen: the rules of alloys run on a copy of the screen's alloy
// members; the screen sends what they ask for and mirrors the state into the session.
#include "arena/play/alloys.h"
#include "arena/session/arena_screen.h"

#include "app/app_context.h"

namespace {

// Alloy changes run on a detached record: alloyStateOf copies the five alloy members out, a free
// rule function changes the copy, and takeAlloyState moves it back. syncAlloyHits then mirrors the
// members into the session, so it has to follow the write-back. Requests go to the back end from
// useAlloy and postAlloyState, and a counted hit can lead to a renewal through useAlloy.
AlloyState alloyStateOf(const ArenaScreen& s) {
    AlloyState a;
    a.slots = s.alloySlots;
    a.type = s.activeAlloy;
    a.hitsLeft = s.alloyHitsLeft;
    a.batch = s.pendingAlloyHits;
    a.batchDueAt = s.alloyHitFlushAt;
    return a;
}

// Leaves the record moved from, so whatever a caller still needs from it has to be read before
// this call.
void takeAlloyState(ArenaScreen& s, AlloyState&& a) {
    s.alloySlots = std::move(a.slots);
    s.activeAlloy = std::move(a.type);
    s.alloyHitsLeft = a.hitsLeft;
    s.pendingAlloyHits = std::move(a.batch);
    s.alloyHitFlushAt = a.batchDueAt;
}

} // namespace

// Changes the screen's members only; the session snapshot stays as it was until syncAlloyHits next
// runs.
void ArenaScreen::loadSlotAlloy(int32_t slot) {
    AlloyState a = alloyStateOf(*this);
    ::loadSlotAlloy(a, slot);
    takeAlloyState(*this, std::move(a));
}

void ArenaScreen::storeSlotAlloy(int32_t slot) {
    AlloyState a = alloyStateOf(*this);
    ::storeSlotAlloy(a, slot);
    takeAlloyState(*this, std::move(a));
    syncAlloyHits();
}

void ArenaScreen::syncAlloyHits() {
    const AlloyState a = alloyStateOf(*this);
    SessionState& session = app->session;
    session.alloySnapshot = alloySnapshot(a).dump();
    // The previous session type is an input here, so the result can depend on what was stored
    // before.
    session.alloyType = sessionAlloyType(a, session.alloyType, dustPermanent);
}

void ArenaScreen::postAlloyState() {
    AlloyState a = alloyStateOf(*this);
    const bool changed = mergeAlloySnapshot(a, app->session.alloySnapshot);
    ::loadSlotAlloy(a, activeWeaponSlot);
    takeAlloyState(*this, std::move(a));
    syncAlloyHits();
    // The request takes a fresh copy of the members, because a was moved away above.
    if (changed) postRequest("gameloop.php", alloyStateRequest(alloyStateOf(*this), activeWeaponSlot), [](const Json&, const HttpResponse&) {});
}

void ArenaScreen::useAlloy(const std::string& type, bool renewal) {
    const int32_t slot = std::max(activeWeaponSlot, 1);
    // The panel's cards wait for the answer: a second click before it would spend a second dust.
    if (!renewal) alloyUseInFlight = true;
    postRequest("gameloop.php", Json{{"action", "use_alloy"}, {"type", type}, {"weapon_slot", slot}},
                [this, type, renewal, slot](const Json& reply, const HttpResponse& response) {
                    if (!renewal) alloyUseInFlight = false;
                    onAlloyReply(type, renewal, slot, reply, response);
                });
}

void ArenaScreen::recordAlloyHit(bool enemy, int64_t enemyId) {
    AlloyState a = alloyStateOf(*this);
    // Copied before the rule runs: the record is changed and then moved away, and a renewal must
    // still name the coat that was hit with.
    const std::string type = a.type;
    const AlloyHitResult r = ::recordAlloyHit(a, enemy, enemyId, activeWeaponSlot, alloyHitsMax, dustPermanent, now());
    takeAlloyState(*this, std::move(a));
    // The record is already written back, so a change to the batch survives this return; only the
    // session mirror is skipped.
    if (r == AlloyHitResult::None) return;
    syncAlloyHits();
    if (r == AlloyHitResult::Renew) {
        useAlloy(type, true);
    } else if (r == AlloyHitResult::Ended) {
        if (socket.state == 2) socket.send(Json{{"t", "alloy_refresh"}});
        sendWeaponVisual();
    }
}
