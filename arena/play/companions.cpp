// The lion and the bear: summoned by belt items, they walk beside the gladiator and strike the
// nearest enemy or player within 5 units every 1.5 s. The damage is worked out here, on the
// client, as a level-set share of the target's maximum hp; the server only sees the result.
#include "app/app_context.h"
#include "arena/session/arena_screen.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr float kCompanionReach = 5.0f;
constexpr double kCompanionStrikeEvery = 1.5;
constexpr float kCompanionSpeed = 10.005f;

// The offset is at right angles to the facing. With yaw 0, which faces +z, a side of -2 lands at
// px + 2 and a side of 2 at px - 2.
void placeBeside(float px, float pz, float yaw, float side, float& x, float& z) {
    x = px - std::cos(yaw) * side;
    z = pz + std::sin(yaw) * side;
}

// Rounds down but keeps at least 1: 2.5% of 1300 is 32.5 and gives 32, while 1% of 50 still gives
// 1.
int64_t companionDamage(float pct, double basis) {
    return std::max<int64_t>(1, int64_t(std::floor(double(pct) * basis / 100.0)));
}

} // namespace

// Summoning again starts from a fresh state, so the old end time and strike timer are dropped
// rather than extended. Durations below one second count as one. The side used here has to match
// the one passed to updateCompanion, or the animal walks off to another spot right after it
// appears.
void ArenaScreen::summonCompanion(bool lion, double duration) {
    CompanionState& c = lion ? lionCompanion : bearCompanion;
    c = CompanionState{};
    c.active = true;
    c.activeUntil = now() + std::max(duration, 1.0);
    placeBeside(playerX, playerZ, playerYaw, lion ? -2.0f : 2.0f, c.x, c.z);
    c.facing = playerYaw;
}

// Runs expiry, walking and striking in that order. An expired companion neither moves nor strikes,
// and one that may not act still keeps up with the gladiator.
void ArenaScreen::updateCompanion(CompanionState& c, float side, double t, float dt, int64_t ownId, bool mayAct) {
    if (!c.active) return;
    if (t >= c.activeUntil) {
        c.active = false;
        return;
    }
    float px = 0, pz = 0;
    placeBeside(playerX, playerZ, playerYaw, side, px, pz);
    const float dx = px - c.x, dz = pz - c.z, w = std::hypot(dx, dz);
    if (w > 0.05f) {
        // The step is capped at the remaining distance, so a long frame ends on the spot instead
        // of beyond it: 0.1 s allows about 1 unit, but with 0.4 left it moves 0.4. A negative dt
        // counts as 0.
        const float step = std::min(std::max(dt, 0.0f) * kCompanionSpeed, w);
        if (step > 0) {
            c.x += dx / w * step;
            c.z += dz / w * step;
            c.facing = std::atan2(dx, dz);
        }
    } else {
        c.facing = playerYaw;
    }
    if (!mayAct || t < c.nextAttackAt) return;

    const ArenaEnemy* enemy = nullptr;
    float enemyDist = std::numeric_limits<float>::max();
    for (const auto& [id, e] : world.enemies) {
        if (id < 1 || e.dead || e.streamedOut || e.hp < 1) continue;
        // Reach is measured from the companion, not from the gladiator, and exactly 5 units is
        // already too far.
        const float d = std::hypot(e.drawX - c.x, e.drawZ - c.z);
        if (d < kCompanionReach && d < enemyDist) enemy = &e, enemyDist = d;
    }
    const RemotePlayer* player = nullptr;
    float playerDist = std::numeric_limits<float>::max();
    // A gladiator standing in a safe zone gets no player target at all; enemies can still be
    // struck from there.
    if (!inSafeZone(playerX, playerZ)) {
        for (const auto& [id, p] : world.players) {
            if (id <= 0 || id == ownId || p.anim == "dead" || p.anim == "die") continue;
            // Zero hp rules a player out only when the maximum is known; with maxHp still 0 the hp
            // says nothing yet.
            if ((p.maxHp > 0 && p.hp <= 0) || isPlayerTransformed(id) || isClanMate(id)) continue;
            const float x = p.hasPosition ? p.drawX : p.x, z = p.hasPosition ? p.drawZ : p.z;
            if (inSafeZone(x, z)) continue;
            const float d = std::hypot(x - c.x, z - c.z);
            if (d < kCompanionReach && d < playerDist) player = &p, playerDist = d;
        }
    }
    const int64_t myMax = world.serverMaxHp > 1 ? int64_t(world.serverMaxHp) : 0;

    // A player is struck only when strictly nearer, so a tie goes to the enemy. With a PvP share
    // of 0 the nearer player is passed over and the enemy branch below gets its turn.
    if (player && (!enemy || enemyDist > playerDist) && companionPvpDamagePct > 0) {
        // Without a known maximum the basis is 100, so a share of 5 deals 5.
        const int64_t damage = companionDamage(companionPvpDamagePct, player->maxHp > 0 ? player->maxHp : 100.0);
        const float x = player->hasPosition ? player->drawX : player->x, z = player->hasPosition ? player->drawZ : player->z;
        c.facing = std::atan2(x - c.x, z - c.z);
        c.nextAttackAt = t + kCompanionStrikeEvery;
        c.attackUntil = t + 0.7;
        const int64_t target = player->id;
        socket.send(Json{{"t", "pvp_hit"}, {"target", target}, {"dmg", damage}, {"durability", 0}, {"spear", false},
                         {"dust", nullptr}, {"companion_pvp", true}, {"x", playerX}, {"z", playerZ},
                         {"player_max_hp", myMax}, {"max", myMax}});
        showDamageNumber("p" + std::to_string(target), damage, false, false);
        playerHitFlashUntil[target] = t + 0.16;
        noteCombat();
        // Striking a player ends the map's safe status; the flag is cleared before sendState so
        // that the state is sent after the change.
        if (mapSafeActive) {
            mapSafeActive = false;
            lastAttackAt = lastCombatAt = t;
            sendState(false, true);
        }
        // One call strikes one target, so the enemy branch must not run after a player was hit.
        return;
    }
    if (enemy && companionPveDamagePct > 0) {
        const double basis = enemy->maxHp > 0 ? enemy->maxHp : enemy->hp > 0 ? enemy->hp : 100.0;
        const int64_t damage = companionDamage(companionPveDamagePct, basis);
        // The timer moves only when a strike happens. A companion without a target stays ready and
        // strikes in the first frame that brings one into reach.
        c.nextAttackAt = t + kCompanionStrikeEvery;
        c.attackUntil = t + 0.7;
        c.facing = std::atan2(enemy->drawX - c.x, enemy->drawZ - c.z);
        const int32_t enemyId = enemy->id;
        socket.send(Json{{"t", "enemy_hit"}, {"arena", app->session.arenaId}, {"enemy_id", enemyId}, {"dmg", damage},
                         {"durability", 0}, {"spear", false}, {"companion_hit", true}, {"x", playerX}, {"z", playerZ},
                         {"player_max_hp", myMax}, {"max", myMax}});
        hitFlashUntil[enemyId] = t + 0.16;
        dropSafeStatus();
    }
}
