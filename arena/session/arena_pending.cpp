// Calls the session makes into play, HUD, effects and later session steps whose code does not
// exist yet. Each is the least that keeps the session honest: small bookkeeping that the session
// itself relies on is done here, everything else only records that it was reached
// (notePending), so the status panel can say how much is still missing. Nothing here draws.
#include "arena/session/arena_screen.h"

#include "app/log.h"
#include "app/shell/app.h"
#include "arena/play/holes.h"
#include "arena/world/world_json.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr size_t kPendingKept = 64;

} // namespace

void ArenaScreen::notePending(const std::string& name) {
    pendingCalls.push_back(name);
    if (pendingCalls.size() > kPendingKept) pendingCalls.pop_front();
}

// Bookkeeping the session depends on.

bool ArenaScreen::deathLocked() const { return transformedUntilMs > 0 && nowMillis() < transformedUntilMs; }

bool ArenaScreen::isPlayerDown(int64_t playerId) const {
    if (playerId == app->session.userId) return (world.serverMaxHp > 0 && world.serverHp <= 0) || deathLocked();
    auto p = world.players.find(playerId);
    return p != world.players.end() && p->second.maxHp > 0 && p->second.hp <= 0;
}

void ArenaScreen::applyStatusEffect(int kind, int32_t enemyId, int64_t victim, float x, float z, double duration, float range,
                                    const std::string& source) {
    const double t = now();
    statusEffects.push_back({kind, enemyId, victim, x, z, range > 0 ? range : 3.5f, t, t + duration, source});
}

void ArenaScreen::addTimedEffect(int32_t enemyId, int64_t victim, float x, float z, double duration, const std::string& source) {
    timedEffects.push_back({enemyId, victim, x, z, now() + duration, source});
}

void ArenaScreen::addGoldRainDrop(const std::string& dropId, float x, float z, double amount) {
    if (dropId.empty() || !(amount > 0) || world.goldRainDrops.size() >= kMaxGoldRainDrops) return;
    for (const GoldRainDrop& d : world.goldRainDrops)
        if (d.dropId == dropId) return;
    GoldRainDrop drop;
    drop.dropId = dropId;
    drop.x = std::clamp(x, mapMinX, mapMaxX);
    drop.z = std::clamp(z, mapMinZ, mapMaxZ);
    drop.amount = static_cast<float>(amount);
    world.goldRainDrops.push_back(std::move(drop));
}

void ArenaScreen::removeGoldRainDrop(const std::string& dropId) {
    if (dropId.empty()) return;
    std::erase_if(world.goldRainDrops, [&](const GoldRainDrop& d) { return d.dropId == dropId; });
}

void ArenaScreen::applyHudState(const Json& reply) {
    premium = jsonFlag(reply, "premium");
    hudLoaded = true;
    notePending("applyHudState");
}

void ArenaScreen::applySlowState(const Json& message) {
    if (jsonFlag(message, "slowed")) {
        slowFactor = std::clamp(jsonFloatOr(message, "slow_factor", 1.0f), 0.05f, 1.0f);
        slowUntil = now() + jsonDoubleOr(message, "expires_in_ms") / 1000.0;
    } else {
        slowFactor = 1.0f;
        slowUntil = 0;
    }
}

std::string ArenaScreen::playerNameById(int64_t id) const { return world.playerNameById(id, app->session.userId); }

void ArenaScreen::setWalkBlockOverlay(const std::string& url) { ::setWalkBlockOverlay(walkBlock, normalizeAssetPath(url)); }

// Reached, not built yet.

void ArenaScreen::loadCombatStats() { notePending("loadCombatStats"); }
void ArenaScreen::noteArmorWear() { notePending("noteArmorWear"); }
void ArenaScreen::aggroEnemy(ArenaEnemy&) { notePending("aggroEnemy"); }
void ArenaScreen::pickUpSkill(const std::string&, double, const std::string&) { notePending("pickUpSkill"); }
void ArenaScreen::spawnGoldBomb(const std::string&, int, float, float) { notePending("spawnGoldBomb"); }
void ArenaScreen::resetProtection() { notePending("resetProtection"); }
void ArenaScreen::applyCrateEffects(const Json&) { notePending("applyCrateEffects"); }
void ArenaScreen::applyPotionRanges(const Json&) { notePending("applyPotionRanges"); }
void ArenaScreen::applyPigRefill() { notePending("applyPigRefill"); }
void ArenaScreen::onSkillUseReply(const Json&, const HttpResponse&, int, const std::string&) { notePending("onSkillUseReply"); }
void ArenaScreen::writeWeaponVisual(Json&) const {}
void ArenaScreen::loadSlotAlloy(int32_t slot) {
    auto it = alloySlots.find(slot);
    activeAlloy = it != alloySlots.end() ? it->second.type : std::string();
    alloyHitsLeft = it != alloySlots.end() ? it->second.hitsLeft : 0;
}
void ArenaScreen::postAlloyState() { notePending("postAlloyState"); }

// Calls of the frame and the local player update.

void ArenaScreen::postWeaponDecay(int) {
    weaponDecayDueAt = 0;
    notePending("postWeaponDecay");
}
void ArenaScreen::pollWeaponSwitch() {}
void ArenaScreen::performAttack() {
    attackHitPending = false;
    notePending("performAttack");
}
void ArenaScreen::triggerAttack() { notePending("triggerAttack"); }
void ArenaScreen::updateFlames(float) {}
bool ArenaScreen::isClanMate(int64_t userId) const {
    const int64_t clan = app->session.clanId;
    auto it = world.players.find(userId);
    return clan > 0 && it != world.players.end() && it->second.clanId == clan;
}
void ArenaScreen::dropSafeStatus() {
    if (!mapSafeActive) return;
    mapSafeActive = false;
    lastAttackAt = lastCombatAt = now();
    sendState(false, true);
}
bool ArenaScreen::activeSkillHas(const std::string& part) const {
    if (!skillActive && skillActiveLeft <= 0) return false;
    const std::string name = toLower(!skillRoll.empty() ? skillRoll : skillName);
    return name.find(toLower(part)) != std::string::npos;
}
void ArenaScreen::sendSkillTaken(SkillSpawn& spawn) {
    Json m{{"t", "skill_taken"}, {"id", spawn.id}, {"pickup_uid", spawn.pickupUid}, {"name", spawn.name},
           {"skill_name", spawn.name}};
    if (!skillRoll.empty()) m["skill_roll"] = skillRoll;
    socket.send(m);
    // Taken, the next try in 0.2 s, one more attempt.
    spawn.pickupSent = true;
    spawn.pickupSentAt = now() + 0.2;
    ++spawn.pickupTries;
}

// Play and session steps the HUD calls: the least that keeps the HUD truthful until they exist.

bool ArenaScreen::hasSpearEquipped() const { return false; }
float ArenaScreen::skillProgress() const {
    if (skillActive && skillDurationSec > 0) return static_cast<float>(std::clamp(skillActiveLeft / skillDurationSec, 0.0, 1.0));
    if (skillCooldownLeft > 0 && skillCooldownSec > 0)
        return static_cast<float>(std::clamp(skillCooldownLeft / skillCooldownSec, 0.0, 1.0));
    return 0.0f;
}
bool ArenaScreen::skillCoolingDown() const { return !skillActive && skillCooldownLeft > 0; }
std::string ArenaScreen::skillIconPath() const { return skillIcon; }
void ArenaScreen::closeLeaveSummary() { leaveSummaryOpen = false; }
double ArenaScreen::switchCooldownLeft() const { return 0; }
void ArenaScreen::useAlloy(const std::string& type, bool) { notePending("useAlloy " + type); }
void ArenaScreen::switchWeapon(int32_t slot) { notePending("switchWeapon " + std::to_string(slot)); }
bool ArenaScreen::itemOnCooldown(const std::string&) const { return false; }
bool ArenaScreen::isTripleThrowItem(const std::string&) const { return false; }
void ArenaScreen::spLevelProgress(double& into, double& span, bool& atLast) const {
    into = 0;
    span = 0;
    atLast = false;
    const int32_t level = app->session.level;
    auto cur = spLevels.find(level), next = spLevels.find(level + 1);
    if (cur == spLevels.end()) return;
    if (next == spLevels.end()) {
        atLast = true;
        span = cur->second;
        into = std::max(sp - cur->second, 0.0);
        return;
    }
    span = next->second - cur->second;
    into = sp - cur->second;
}

// Belt, alloy and skill calls of the play code that the reply handlers make.

void ArenaScreen::endTransformation(bool socketOpen) {
    transformedUntilMs = 0;
    transformStart = 0;
    if (socketOpen) socket.send(Json{{"t", "transform_end"}});
}
void ArenaScreen::trySkill() { notePending("trySkill"); }
void ArenaScreen::applyBeltUpdate(int32_t slot, const Json& reply) {
    // The slot's remaining count, as the reply gives it, and the arena told.
    const Json* left = jsonMember(reply, "slot_remaining");
    if (!left || !left->is_number()) return;
    const int32_t count = std::max(toInt32(left->get<double>()), 0);
    for (BeltItem& b : belt)
        if (b.slot == slot) b.count = count;
    if (socket.state == 2) socket.send(Json{{"t", "belt_update"}, {"slot", slot}, {"count", count}});
}
void ArenaScreen::useBeltItem(int32_t slot) { notePending("useBeltItem " + std::to_string(slot)); }
void ArenaScreen::aimBeltItem(const std::string& kind, const BeltItem&, int32_t, float, float, float, bool) {
    notePending("aimBeltItem " + kind);
}
void ArenaScreen::syncAlloyHits() {
    if (auto it = alloySlots.find(activeWeaponSlot); it != alloySlots.end()) it->second.hitsLeft = alloyHitsLeft;
}
void ArenaScreen::sendWeaponVisual() { notePending("sendWeaponVisual"); }
