// The gladiator's weapons on the screen: filled once from the loader reply, switched at once on
// screen and confirmed by the web back end ("switch_weapon", outside the request queue), reverted
// on a refusal and retried quietly when the refusal only says a throw has just happened.
//
// Screen members under their session names: animIdle/Walk/Attack/Dead (the gladiator's model
// files), hp / maxHp (its life as known locally), weaponSwitchRequest (the switch in flight),
// weaponSwitchSlot (the slot asked for), noticeSetAt (when noticeText was set), spearReady (a
// spear stock request is in flight), attacking (the attack clip runs), activeAlloy (the dust).
#include "app/log.h"
#include "app/app_context.h"
#include "app/tasks.h"
#include "arena/play/weapon_rules.h"
#include "arena/session/arena_screen.h"
#include "arena/world/weapon_attach.h"
#include "arena/world/world_json.h"
#include "ui/localization.h"

#include <algorithm>
#include <cmath>

namespace {

// With takeable set, entries without a positive inventory id are passed over, because the switch
// request has to name one. The pointer leads into the vector and is good only until that vector
// changes.
const ArenaWeapon* firstWithSlot(const std::vector<ArenaWeapon>& weapons, int32_t slot, bool takeable) {
    for (const ArenaWeapon& w : weapons)
        if (w.slot == slot && (!takeable || w.inventoryId > 0)) return &w;
    return nullptr;
}

// Where several entries share a slot, the spear test and the weapon visual read the last one,
// while switching takes the first takeable one.
const ArenaWeapon* lastWithSlot(const std::vector<ArenaWeapon>& weapons, int32_t slot) {
    const ArenaWeapon* last = nullptr;
    for (const ArenaWeapon& w : weapons)
        if (w.slot == slot) last = &w;
    return last;
}

} // namespace

// Fills the combat members from the loader reply, then lays the values carried over from the hub
// on top. The order matters, because the carried values are compared with those just loaded. An
// invalid reply leaves everything as it was, the carry flags included.
void ArenaScreen::loadCombatStats() {
    const LoadedCombat c = readLoaderCombat(app->session.loaderReplyText);
    if (!c.valid) return;
    animIdle = c.glbIdle;
    animWalk = c.glbWalk;
    animAttack = c.glbAttack;
    animDead = c.glbDead;
    staticBaseDamage = c.staticBaseDamage;
    activeWeaponDamage = c.activeWeaponDamage;
    activeWeaponSlot = c.activeWeaponSlot;
    weaponDurability = c.weaponDurability;
    critChancePct = c.critChancePct;
    weapons.clear();
    for (const LoadedWeapon& w : c.weapons) {
        ArenaWeapon a;
        a.slot = w.slot;
        a.inventoryId = w.inventoryId;
        a.name = w.name;
        a.image = w.image;
        a.damage = w.damage;
        a.durability = w.durability;
        weapons.push_back(std::move(a));
    }

    // A weapon the hub put in hand just before the arena.
    SessionState& s = app->session;
    if (s.weaponCarrySet) {
        const int32_t slot = std::clamp(s.weaponCarrySlot, 1, 9);
        // The carried slot counts only if the loader listed a takeable weapon there; the flag is
        // cleared either way, so the carry is tried once.
        auto it = std::find_if(weapons.begin(), weapons.end(), [&](const ArenaWeapon& w) { return w.slot == slot && w.inventoryId > 0; });
        if (it != weapons.end()) {
            const int32_t old = activeWeaponSlot;
            activeWeaponSlot = slot;
            weaponDurability = s.weaponCarryValue;
            // weaponCarryTime is used here as the weapon's damage figure.
            activeWeaponDamage = s.weaponCarryTime;
            it->durability = weaponDurability;
            // The back end is told only when the loader named another slot. The prev values
            // receive the carried weapon, so a refusal leaves that weapon in hand.
            if (slot != old) {
                prevWeaponSlot = slot;
                prevWeaponDurability = weaponDurability;
                prevWeaponDamage = activeWeaponDamage;
                weaponSwitchSlot = slot;
                weaponSwitchRequest = postJson(app->config.api_base + "gameloop.php", switchWeaponBody(it->inventoryId));
            }
        }
        s.weaponCarrySet = false;
    }

    maxHp = c.protectionMax;
    hp = c.protectionCur;
    // The hub's last known protection: a larger maximum wins, the current value is taken as it was.
    if (s.protectionCarrySet) {
        const double carryMax = std::isfinite(s.protectionCarryMax) ? s.protectionCarryMax : 0.0;
        const double carryCur = std::isfinite(s.protectionCarryCur) ? s.protectionCarryCur : 0.0;
        if (carryMax > maxHp) maxHp = carryMax;
        // Without any known maximum the carried value is its own ceiling. A loader 100/80
        // (maximum/current) with a carried 120/90 gives 120/90; with a carried 80/95 it gives
        // 100/95.
        const double m = maxHp > 0 ? maxHp : std::max(carryCur, 0.0);
        hp = std::clamp(carryCur, 0.0, m);
        s.protectionCarrySet = false;
    }
    // Seeds the world's life figures only while they have no positive maximum, so figures already
    // there are not overwritten. A negative lastKnownHp means none has been recorded yet.
    if (!(world.serverMaxHp > 0) && maxHp > 0) {
        world.serverMaxHp = maxHp;
        world.serverHp = std::clamp(hp, 0.0, maxHp);
        if (lastKnownHp < 0) lastKnownHp = world.serverHp;
    }
}

// Changes the weapon on screen first and asks the back end afterwards; pollWeaponSwitch later
// confirms or reverts it. The guards run before any member of the switch is touched, so a call
// turned away leaves the weapon in hand unchanged.
void ArenaScreen::switchWeapon(int32_t slot) {
    if (slot < 1 || slot > 9) return;
    const ArenaWeapon* target = firstWithSlot(weapons, slot, true);
    if (!target) return;
    // A spear cannot be put away while its stock request, the attack clip or its own flight is
    // still running.
    if (hasSpearEquipped() && (spearReady || attacking || ownSpearInFlight())) return;
    if (weaponSwitchRequest || weaponDecayInFlight) {
        // Only the latest wish is kept: asking for 3 and then 4 during a request leaves 4, which
        // pollWeaponSwitch takes up after the final answer.
        if (slot != activeWeaponSlot) queuedWeaponSlot = slot;
        return;
    }
    if (slot == activeWeaponSlot) return;
    // A decay post that is due goes ahead of the switch, while the worn weapon is still the active
    // one. The wanted slot is passed along and this call ends without switching.
    if (weaponDecayDueAt > 0 && !hasSpearEquipped()) {
        postWeaponDecay(slot);
        return;
    }
    if (tripleThrow.active) deactivateTriple();
    // Must be saved before the assignments below, since a refusal restores the weapon from these
    // three values.
    prevWeaponSlot = activeWeaponSlot;
    prevWeaponDurability = weaponDurability;
    prevWeaponDamage = activeWeaponDamage;
    weaponSwitchSlot = slot;
    activeWeaponSlot = slot;
    weaponDurability = target->durability;
    activeWeaponDamage = target->damage;
    const int64_t inventoryId = target->inventoryId;
    for (ArenaWeapon& w : weapons)
        if (w.slot == slot) w.durability = weaponDurability;
    loadSlotAlloy(slot);
    sendWeaponVisual();
    sendState(false, true);
    // Drops a retry still waiting from an earlier switch, which can exist here because no request
    // is in flight during the wait, and gives the new switch its full number of retries.
    switchRetrySlot = 0;
    switchRetriesLeft = kSwitchRetries;
    weaponSwitchRequest = postJson(app->config.api_base + "gameloop.php", switchWeaponBody(inventoryId));
}

// Sends the request alone, without touching the screen state, the prev values or the retry count.
// A retry that is refused can thus still revert to the weapon held before the switch.
void ArenaScreen::requestWeaponSwitch(int32_t slot) {
    if (slot < 1 || slot > 9 || weaponSwitchRequest) return;
    const ArenaWeapon* w = firstWithSlot(weapons, slot, true);
    if (!w) return;
    weaponSwitchSlot = slot;
    weaponSwitchRequest = postJson(app->config.api_base + "gameloop.php", switchWeaponBody(w->inventoryId));
}

// Sends a retry whose time has come, then handles a finished answer. It returns at once while the
// request is still running, because get() would otherwise block.
void ArenaScreen::pollWeaponSwitch() {
    const double t = now();
    if (!weaponSwitchRequest && switchRetrySlot >= 1 && !weaponDecayInFlight && t >= switchRetryAt) {
        const int32_t slot = switchRetrySlot;
        // Cleared before sending, so the retry is not attempted again on the next call even if the
        // slot no longer holds a takeable weapon.
        switchRetrySlot = 0;
        requestWeaponSwitch(slot);
    }
    if (!weaponSwitchRequest || !tasks::ready(*weaponSwitchRequest)) return;
    const HttpResponse response = weaponSwitchRequest->get();
    weaponSwitchRequest.reset();
    const SwitchReply reply = readSwitchReply(response, switchRetriesLeft);
    if (reply.kind == SwitchReply::RetryLater) {
        // The weapon stays switched on screen; the request goes out again after the named delay.
        --switchRetriesLeft;
        // With six retries, the first six answers of this kind lead back here and a seventh is
        // treated as a refusal. A queued slot stays queued meanwhile.
        switchRetrySlot = weaponSwitchSlot;
        switchRetryAt = t + reply.retryDelay;
        noticeText.clear();
        return;
    }
    switchRetrySlot = 0;
    switchRetriesLeft = 0;
    if (reply.kind == SwitchReply::Confirmed) {
        // The slot comes from the request, not from the screen; figures missing from the reply
        // keep the values set locally.
        activeWeaponSlot = weaponSwitchSlot;
        loadSlotAlloy(activeWeaponSlot);
        if (reply.staticBaseDamage) staticBaseDamage = *reply.staticBaseDamage;
        if (reply.activeWeaponDamage) activeWeaponDamage = *reply.activeWeaponDamage;
        if (reply.durability) weaponDurability = *reply.durability;
        for (ArenaWeapon& w : weapons)
            if (w.slot == activeWeaponSlot) w.durability = weaponDurability;
    } else {
        // Restores slot, durability and damage together, and the list entry too, so that a later
        // switch back to this weapon reads the same durability.
        activeWeaponSlot = prevWeaponSlot;
        weaponDurability = prevWeaponDurability;
        activeWeaponDamage = prevWeaponDamage;
        for (ArenaWeapon& w : weapons)
            if (w.slot == prevWeaponSlot) w.durability = prevWeaponDurability;
        loadSlotAlloy(activeWeaponSlot);
        // The server's text is shown as it stands, never used as a format.
        noticeText = reply.notice.empty() ? std::string(tr("arena.weaponFail")) : reply.notice;
        noticeSetAt = t;
    }
    sendWeaponVisual();
    sendState(false, true);
    // Taken out and cleared before the call, because switchWeapon may queue a slot itself. The
    // comparison uses the slot after the confirmation or revert above.
    const int32_t queued = queuedWeaponSlot;
    queuedWeaponSlot = 0;
    if (queued >= 1 && queued != activeWeaponSlot) switchWeapon(queued);
}

// The id decides first; the name is tried only when no id matches, and must match exactly. The
// result points into hudWeapons and is null when neither fits.
const Json* ArenaScreen::findWeaponItem(int64_t inventoryId, const std::string& name) const {
    if (inventoryId > 0)
        for (const Json& w : hudWeapons)
            if (toInt64(jsonDoubleOr(w, "id")) == inventoryId) return &w;
    if (!name.empty())
        for (const Json& w : hudWeapons)
            if (jsonStringOr(w, "name") == name) return &w;
    return nullptr;
}

bool ArenaScreen::hasSpearEquipped() const {
    const ArenaWeapon* w = lastWithSlot(weapons, activeWeaponSlot);
    if (!w) return false;
    const std::string name = toLower(w->name);
    if (isSpearName(name)) return true;
    // A weapon whose own name does not give it away can still be a spear by the name or model of
    // its HUD item.
    const Json* item = findWeaponItem(w->inventoryId, name);
    return item && isSpearName(toLower(jsonStringOr(*item, "name") + " " + jsonStringOr(*item, "model")));
}

bool ArenaScreen::ownSpearInFlight() const {
    return std::any_of(projectiles.begin(), projectiles.end(), [](const Projectile& p) { return p.active && p.local && !p.arcing; });
}

// Without a matching HUD item there is no display record, so the message says only that no weapon
// is held.
void ArenaScreen::writeWeaponVisual(Json& message) const {
    const ArenaWeapon* w = lastWithSlot(weapons, activeWeaponSlot);
    const Json* item = w ? findWeaponItem(w->inventoryId, w->name) : nullptr;
    if (!item) {
        writeWeaponFields(message, nullptr, activeWeaponSlot, alloyHitsLeft, activeAlloy);
        return;
    }
    const AttachTransform t = hudWeaponAttach(*item);
    WeaponDisplay d;
    d.inventoryId = w->inventoryId;
    d.name = jsonStringOr(*item, "name");
    d.model = jsonStringOr(*item, "model");
    d.bone = t.bone;
    d.x = t.x;
    d.y = t.y;
    d.z = t.z;
    d.rx = t.rx;
    d.ry = t.ry;
    d.rz = t.rz;
    d.scale = t.scale;
    writeWeaponFields(message, &d, activeWeaponSlot, alloyHitsLeft, activeAlloy);
}

void ArenaScreen::sendWeaponVisual() {
    if (socket.state != 2 || !joined) return;
    Json m{{"t", "weapon_visual"}};
    writeWeaponVisual(m);
    // special_weapon is written only with a display record, so nothing is sent when the weapon has
    // no HUD item.
    if (!m.contains("special_weapon")) return;
    // name carries the model here; the readable name travels as weapon_name.
    m["name"] = m["special_weapon"];
    m["slot"] = activeWeaponSlot;
    socket.send(m);
}
