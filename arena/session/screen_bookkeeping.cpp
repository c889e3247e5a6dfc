// Small bookkeeping of the screen that the session, the HUD and play all lean on and that belongs
// to none of them: the death lock, gold rain drops, slow states, the walk-block
// overlay, skill pickups and the transformation's end. Nothing here draws.
#include "arena/session/arena_screen.h"

#include "app/log.h"
#include "app/app_context.h"
#include "arena/play/skill_rules.h"
#include "app/asset_path.h"
#include "arena/world/world_json.h"
#include "ui/localization.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstring>

bool ArenaScreen::deathLocked() const { return transformedUntilMs > 0 && nowMillis() < transformedUntilMs; }

void ArenaScreen::removeGoldRainDrop(const std::string& dropId) {
    if (dropId.empty()) return;
    const SeenId key(dropId);
    std::erase_if(world.goldRainDrops, [&](const GoldRainDrop& d) { return d.key == key; });
}

void ArenaScreen::applySlowState(const Json& message) {
    if (jsonFlag(message, "slowed")) {
        slowFactor = std::clamp(jsonFloatOr(message, "slow_factor", 0.25f), 0.05f, 1.0f);
        // A slow lasts at least a quarter second; without a usable length it lasts 0.7 s.
        const double ms = jsonDoubleOr(message, "expires_in_ms");
        slowUntil = now() + (ms > 0 ? std::max(ms / 1000.0, 0.25) : 0.7);
    } else {
        slowFactor = 1.0f;
        slowUntil = 0;
    }
}

std::string ArenaScreen::playerNameById(int64_t id) const { return world.playerNameById(id, app->session.userId); }

void ArenaScreen::setWalkBlockOverlay(const std::string& url) { ::setWalkBlockOverlay(walkBlock, normalizeAssetPath(url)); }

bool ArenaScreen::activeSkillHas(const std::string& part) const {
    const std::string name = activeSkillName(skillActive, skillActiveLeft, skillRoll, skillNameAlt, skillName);
    return !name.empty() && skillNameHas(name, part);
}

float ArenaScreen::agilityAnimFactor() const {
    return skillActive && activeSkillHas("intuitive") && activeSkillHas("agilit") ? 1.25f : 1.0f;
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
    if (transformedUntilMs <= 0 && transformStart <= 0) return;
    transformedUntilMs = 0;
    transformStart = 0;
    if (socketOpen) socket.send(Json{{"t", "transform_end"}});
    emitTransformSmoke(playerX, playerZ);
    addCombatText(playerX, 3.2f, playerZ, tr("fight.transEnd"), 0xffffd2bc, 26);
    sendState(false, true);
}
