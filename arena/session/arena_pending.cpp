// Calls the session makes into play, HUD, effects and later session steps whose code does not
// exist yet. Each is the least that keeps the session honest: small bookkeeping that the session
// itself relies on is done here, everything else only records that it was reached
// (notePending), so the status panel can say how much is still missing. Nothing here draws.
#include "arena/session/arena_screen.h"

#include "app/log.h"
#include "app/shell/app.h"
#include "arena/play/holes.h"
#include "arena/world/world_json.h"

#include <GLFW/glfw3.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>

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

float ArenaScreen::nextRandom() {
    effectRng = effectRng * 1664525u + 1013904223u;
    return static_cast<float>(effectRng >> 8) * (1.0f / 16777216.0f);
}

std::string ArenaScreen::playerNameById(int64_t id) const { return world.playerNameById(id, app->session.userId); }

void ArenaScreen::setWalkBlockOverlay(const std::string& url) { ::setWalkBlockOverlay(walkBlock, normalizeAssetPath(url)); }

// Reached, not built yet.

void ArenaScreen::loadBlockList() { notePending("loadBlockList"); }
// A hole exit carried over from the previous arena; until arrivals exist the spawn lines place the player.
void ArenaScreen::markEntered() { notePending("markEntered"); }
void ArenaScreen::pollArenaNotices() {}
void ArenaScreen::beginDeathBook() { notePending("beginDeathBook"); }
void ArenaScreen::pickUpSkill(const std::string&, double, const std::string&) { notePending("pickUpSkill"); }
void ArenaScreen::emitTransformSmoke(float, float) { notePending("emitTransformSmoke"); }
void ArenaScreen::spawnSpears(float, float, float, float, float range, int count, int kind, bool lance, bool,
                              const std::string&, const std::string& model) {
    notePending("spawnSpears " + std::to_string(count) + " kind " + std::to_string(kind) + (lance ? " lance" : "") + " range " +
                std::to_string(static_cast<int>(range)) + " " + model);
}
void ArenaScreen::noteHealEffect(float, float) { notePending("noteHealEffect"); }
void ArenaScreen::spawnFlameZone(float, float, int64_t) { notePending("spawnFlameZone"); }
void ArenaScreen::emitObjectChips(float, float, float, float, int, double) { notePending("emitObjectChips"); }
void ArenaScreen::emitBlood(float, float, float) { notePending("emitBlood"); }
void ArenaScreen::emitBloodPool(float, float, bool) { notePending("emitBloodPool"); }
void ArenaScreen::spawnGoldBomb(const std::string&, int, float, float) { notePending("spawnGoldBomb"); }
void ArenaScreen::resetProtection() { notePending("resetProtection"); }
void ArenaScreen::loadArenaList() { notePending("loadArenaList"); }
void ArenaScreen::refreshArenaCounts() { notePending("refreshArenaCounts"); }
void ArenaScreen::softSwitchArena(int32_t) { notePending("softSwitchArena"); }
void ArenaScreen::postAlloyHits() {
    pendingAlloyHits.clear();
    notePending("postAlloyHits");
}
void ArenaScreen::onKillCredit(const Json&) { notePending("onKillCredit"); }
void ArenaScreen::onCrateCredit(const Json&) { notePending("onCrateCredit"); }
void ArenaScreen::onCoinPickupCredit(const Json&) { notePending("onCoinPickupCredit"); }
void ArenaScreen::onPvpKill(const Json&) { notePending("onPvpKill"); }
void ArenaScreen::applyCrateEffects(const Json&) { notePending("applyCrateEffects"); }
void ArenaScreen::applyPotionRanges(const Json&) { notePending("applyPotionRanges"); }
void ArenaScreen::applyPigRefill() { notePending("applyPigRefill"); }
void ArenaScreen::onSkillUseReply(const Json&, const HttpResponse&, int, const std::string&) { notePending("onSkillUseReply"); }
bool ArenaScreen::decorNear(float, float, float, float&, float&) const { return false; }
void ArenaScreen::birdSwarm(float, float, bool) { notePending("birdSwarm"); }
void ArenaScreen::loadSlotAlloy(int32_t slot) {
    auto it = alloySlots.find(slot);
    activeAlloy = it != alloySlots.end() ? it->second.type : std::string();
    alloyHitsLeft = it != alloySlots.end() ? it->second.hitsLeft : 0;
}
void ArenaScreen::postAlloyState() { notePending("postAlloyState"); }
void ArenaScreen::updateSkillTimers(float) {}
void ArenaScreen::updateDeathState() { serverHpLastFrame = world.serverHp; }

// Calls of the frame and the local player update.

void ArenaScreen::fetchClanRelations() {}
void ArenaScreen::pollRoster() {}
void ArenaScreen::drawWorld(ImDrawList*, ImVec2) {}
void ArenaScreen::drawHud(ImDrawList*) {}
void ArenaScreen::drawGroundRings(ImDrawList*, ImVec2) {}
void ArenaScreen::drawOverlay() {
    // Until the world render and the HUD exist: the status panel with its top-down map.
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(display);
    ImGui::Begin("##arena-status", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus |
                     ImGuiWindowFlags_NoMouseInputs | ImGuiWindowFlags_NoBackground);
    drawStatusPanel();
    ImGui::End();
    // Until leaving has its own flow, Escape is the way back to the camp.
    if (ImGui::IsKeyPressed(GLFW_KEY_ESCAPE, false)) {
        logInfo("[arena] Arena verlassen (Esc)");
        app->setScreen(1);
    }
}
void ArenaScreen::captureKeyBinding() {}
void ArenaScreen::useBeltItem(int32_t slot) { notePending("useBeltItem " + std::to_string(slot)); }
void ArenaScreen::trySkill() { notePending("trySkill"); }
void ArenaScreen::endTransformation(bool) {
    transformedUntilMs = 0;
    notePending("endTransformation");
}
void ArenaScreen::openSettings() {
    settingsOpen = true;
    notePending("openSettings");
}
void ArenaScreen::closeSettings(bool) { settingsOpen = false; }
void ArenaScreen::emitDust(float, float) {}
void ArenaScreen::birdsNearBushes(float) {}
bool ArenaScreen::activeSkillHas(const std::string& part) const {
    if (!skillActive && skillActiveLeft <= 0) return false;
    const std::string name = toLower(!skillRoll.empty() ? skillRoll : skillName);
    return name.find(toLower(part)) != std::string::npos;
}
void ArenaScreen::fetchCoinLoot(int32_t dbId, const std::string& coinType, const std::string&, const std::string&,
                                const std::string& pickupSeq, std::array<float, 3>, int32_t, int32_t crateDropGen) {
    notePending("fetchCoinLoot " + std::to_string(dbId) + " " + coinType + " " + pickupSeq + " " + std::to_string(crateDropGen));
}
void ArenaScreen::fetchGoldBombLoot(const std::string& bombId, int32_t index, std::array<float, 3>, int32_t) {
    notePending("fetchGoldBombLoot " + bombId + " " + std::to_string(index));
}
void ArenaScreen::fetchGoldRainLoot(const std::string& dropId, std::array<float, 3>) { notePending("fetchGoldRainLoot " + dropId); }
void ArenaScreen::recordAlloyHit(bool enemy, int32_t id) {
    notePending(std::string("recordAlloyHit ") + (enemy ? "enemy " : "crate ") + std::to_string(id));
}
void ArenaScreen::useAlloy(const std::string& type, bool) { notePending("useAlloy " + type); }
void ArenaScreen::emitHitParticles(float, float) {}
void ArenaScreen::emitDebris(float, float, float, float, int, bool) {}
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
