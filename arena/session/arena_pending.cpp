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

void ArenaScreen::setWalkBlockOverlay(const std::string& url) { ::setWalkBlockOverlay(walkBlock, normalizeAssetPath(url)); }

// Reached, not built yet.

void ArenaScreen::resetProtection() { notePending("resetProtection"); }

// Calls of the frame and the local player update.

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

bool ArenaScreen::skillCoolingDown() const { return !skillActive && skillCooldownLeft > 0; }

// Belt, alloy and skill calls of the play code that the reply handlers make.

void ArenaScreen::endTransformation(bool socketOpen) {
    transformedUntilMs = 0;
    transformStart = 0;
    if (socketOpen) socket.send(Json{{"t", "transform_end"}});
}
