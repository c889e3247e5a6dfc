// Calls the session makes into play, HUD, effects and later session steps whose code does not
// exist yet. Each is the least that keeps the session honest: small bookkeeping that the session
// itself relies on is done here, everything else only records that it was reached
// (notePending), so the status panel can say how much is still missing. Nothing here draws.
#include "arena/session/arena_screen.h"

#include "app/shell/app.h"
#include "arena/world/world_json.h"

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>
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

void ArenaScreen::startHoleTimer() {
    holeTimerStart = now();
    holesOpenAt = holeTimerStart + std::clamp(holeOpenSec, 5.0, 3600.0);
}

bool ArenaScreen::wearsHalloweenHelm() const { return halloweenHelmWorn && (halloweenHelmAdmin || (halloweenEvent && halloweenHelm)); }

bool ArenaScreen::deathLocked() const { return transformedUntilMs > 0 && nowMillis() < transformedUntilMs; }

bool ArenaScreen::isPlayerDown(int64_t playerId) const {
    if (playerId == app->session.userId) return (world.serverMaxHp > 0 && world.serverHp <= 0) || deathLocked();
    auto p = world.players.find(playerId);
    return p != world.players.end() && p->second.maxHp > 0 && p->second.hp <= 0;
}

void ArenaScreen::noteSpAtDeath() {
    if (spAtDeath < 0) spAtDeath = std::max(app->session.xp, sp);
}

void ArenaScreen::showDamageNumber(const std::string& key, int64_t amount, bool crit, bool incoming) {
    DamageNumber& n = damageNumbers[key];
    n.amount = amount;
    n.crit = crit;
    n.incoming = incoming;
    n.shownAt = now();
}

void ArenaScreen::addCombatText(float x, float y, float z, const std::string& text, uint32_t color, float size,
                                const std::string& image, bool longer) {
    CombatText c{x, y, z, text.empty() ? "+" : text, color, size, image, now(), longer ? 1.6 : 1.5};
    combatTexts.push_back(std::move(c));
}




void ArenaScreen::removeGoldRainDrop(const std::string& dropId) {
    if (dropId.empty()) return;
    std::erase_if(world.goldRainDrops, [&](const GoldRainDrop& d) { return d.dropId == dropId; });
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

void ArenaScreen::updateCamera() {
    // Until the play side has its own camera: a slanted orthographic look at the player over the
    // whole display, the arena's +x to the right.
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    const float aspect = display.y > 0 ? display.x / display.y : 1.0f;
    const glm::vec3 target(playerX, 0, playerZ);
    const glm::mat4 view = glm::lookAt(target + glm::vec3(0, 40, 28), target, glm::vec3(0, 1, 0));
    const float halfH = 13.0f;
    const glm::mat4 proj = glm::ortho(-halfH * aspect, halfH * aspect, -halfH, halfH, 1.0f, 300.0f);
    std::memcpy(viewMatrix.data(), glm::value_ptr(view), sizeof(float) * 16);
    std::memcpy(projMatrix.data(), glm::value_ptr(proj), sizeof(float) * 16);
    viewRectMin = {0, 0};
    viewRectMax = {display.x, display.y};
}

void ArenaScreen::setWalkBlockOverlay(const std::string& url) { ::setWalkBlockOverlay(walkBlock, url); }

// Reached, not built yet.

// A hole exit carried over from the previous arena; until arrivals exist the spawn lines place the player.
bool ArenaScreen::placeAtSpawn() {
    if (app->session.arrivalPending) notePending("placeAtSpawn");
    return false;
}
void ArenaScreen::updateSafeZone() { notePending("updateSafeZone"); }
void ArenaScreen::loadCombatStats() { notePending("loadCombatStats"); }
void ArenaScreen::noteArmorWear() { notePending("noteArmorWear"); }
void ArenaScreen::playHitSound(float, float) { notePending("playHitSound"); }
void ArenaScreen::aggroEnemy(ArenaEnemy&) { notePending("aggroEnemy"); }
void ArenaScreen::travelThroughHole() { notePending("travelThroughHole"); }
void ArenaScreen::resetProtection() { notePending("resetProtection"); }
void ArenaScreen::writeWeaponVisual(Json&) const {}
bool ArenaScreen::anyWindowOpen() const { return settingsOpen || arenaListOpen || vendorOpen || userListOpen; }

// Play and session steps the HUD calls: the least that keeps the HUD truthful until they exist.

int ArenaScreen::transformSecondsLeft() const {
    if (transformedUntilMs <= 0) return 0;
    const int64_t left = transformedUntilMs - nowMillis();
    return left > 0 ? static_cast<int>((left + 999) / 1000) : 0;
}
bool ArenaScreen::hasSpearEquipped() const { return false; }
bool ArenaScreen::skillCoolingDown() const { return !skillActive && skillCooldownLeft > 0; }
void ArenaScreen::closeLeaveSummary() { leaveSummaryOpen = false; }
double ArenaScreen::switchCooldownLeft() const { return 0; }
void ArenaScreen::switchWeapon(int32_t slot) { notePending("switchWeapon " + std::to_string(slot)); }

// Belt, alloy and skill calls of the play code that the reply handlers make.

void ArenaScreen::endTransformation(bool socketOpen) {
    transformedUntilMs = 0;
    transformStart = 0;
    if (socketOpen) socket.send(Json{{"t", "transform_end"}});
}
void ArenaScreen::summonCompanion(bool lion, double seconds) {
    CompanionState& c = lion ? lionCompanion : bearCompanion;
    c.active = true;
    c.activeUntil = now() + std::max(seconds, 1.0);
    c.x = playerX + (lion ? 2.0f : -2.0f);
    c.z = playerZ;
}
void ArenaScreen::sendWeaponVisual() { notePending("sendWeaponVisual"); }
