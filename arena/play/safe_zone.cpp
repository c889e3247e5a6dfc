// Safe zone status, the arena-switch cooldown, the combat clocks and the transformation clock.
// Two clocks, never mixed: the window clock (now()) for everything local, and wall-clock
// milliseconds (the world's clock) for transformation ends, which come from replies and the server.
#include "app/app_context.h"
#include "arena/session/arena_screen.h"

#include <algorithm>

bool ArenaScreen::inSafeZone(float x, float z) const {
    // The rectangle's edges belong to the combat zone.
    return x < -safeZoneLeft || x > safeZoneRight || z < -safeZoneBottom || z > safeZoneTop;
}

void ArenaScreen::updateSafeZone() {
    if (!spawnPlaced) return;
    const double t = now();
    if (!inSafeZone(playerX, playerZ)) {
        const bool was = mapSafeActive;
        mapSafeActive = false;
        if (was) sendState(false, true);
        return;
    }
    if (mapSafeActive) {
        // The server hears the status at least once a second while the gladiator stays safe.
        if (t - lastStateSentAt >= 1.0) sendState(false, true);
        return;
    }
    const double latest = std::max({lastAttackAt, lastHitTakenAt, lastHitAt, lastCombatAt});
    if (latest <= 0 || t - latest >= safeZoneProtectSec) {
        mapSafeActive = true;
        sendState(false, true);
    }
}

void ArenaScreen::noteCombat() {
    const double t = now();
    lastCombatAt = t;
    const double c = inSafeZone(playerX, playerZ) ? protectionSec2 : protectionSec;
    const double end = t + c;
    protectionEndsAt = std::max(protectionEndsAt, end);
    app->session.lastCombatTime = std::max(app->session.lastCombatTime, end);
}

void ArenaScreen::refreshSwitchCooldown() {
    const double latest = std::max({lastAttackAt, lastHitTakenAt, lastCombatAt});
    if (latest <= 0) return;
    const double c = inSafeZone(playerX, playerZ) ? protectionSec2 : protectionSec;
    const double end = latest + std::max(c, 0.0);
    // Never shortened here.
    if (end > now() && end > protectionEndsAt) {
        protectionEndsAt = end;
        app->session.lastCombatTime = std::max(app->session.lastCombatTime, end);
    }
}

// A new arena starts the switch cooldown afresh.
void ArenaScreen::resetProtection() {
    const double c = std::clamp(protectionSec, 0.0, 3600.0);
    protectionEndsAt = c > 0 ? now() + c : 0.0;
    app->session.lastCombatTime = protectionEndsAt;
    refreshSwitchCooldown();
}

void ArenaScreen::noteSpAtDeath() {
    if (spAtDeath < 0) spAtDeath = std::max(app->session.xp, sp);
}

double ArenaScreen::markSwing() { return lastSwingAt = now(); }
double ArenaScreen::markHostileAct() { return lastHostileActAt = now(); }

bool ArenaScreen::isTransformed() const { return world.clock() < transformedUntilMs; }

int64_t ArenaScreen::transformSecondsLeft() const {
    const int64_t ms = world.clock();
    if (ms >= transformedUntilMs) return 0;
    return (transformedUntilMs - ms + 999) / 1000;
}

bool ArenaScreen::transformSettled() const { return isTransformed() && world.clock() - transformStart >= 250; }

bool ArenaScreen::isPlayerTransformed(int64_t userId) const {
    if (userId <= 0) return false;
    if (userId == app->session.userId) return isTransformed();
    auto it = world.players.find(userId);
    if (it == world.players.end()) return false;
    return it->second.transformShown || it->second.transformUntil > world.clock();
}
