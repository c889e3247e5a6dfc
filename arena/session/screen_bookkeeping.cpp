// Small bookkeeping of the screen that the session, the HUD and play all lean on and that belongs
// to none of them: the death lock, who is down, gold rain drops, slow states, the walk-block
// overlay, skill pickups and the transformation's end. Nothing here draws.
#include "arena/session/arena_screen.h"

#include "app/log.h"
#include "app/app_context.h"
#include "arena/play/holes.h"
#include "arena/world/world_json.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstring>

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

bool ArenaScreen::skillCoolingDown() const { return !skillActive && skillCooldownLeft > 0; }

void ArenaScreen::endTransformation(bool socketOpen) {
    transformedUntilMs = 0;
    transformStart = 0;
    if (socketOpen) socket.send(Json{{"t", "transform_end"}});
}
