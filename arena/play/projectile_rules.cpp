/*
 * Moves projectiles and decides how they end, working only on the record and times passed in.
 * Spears advance by distance travelled, flasks by elapsed time over duration. The flame tick and
 * burn damage are worked out here too, with the tick time kept by the caller.
 */
#include "arena/play/projectile_rules.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

// Distance 10 gives 0.78 s; from 19.25 on it stays at 1.15 s.
float flaskFlightTime(float distance) { return std::clamp(0.04f * distance + 0.38f, 0.4f, 1.15f); }

void advanceThrownWeapon(Projectile& p, float dt, float& x, float& z) {
    p.travelled += std::max(dt, 0.0f) * kSpearSpeed;
    x = p.startX + p.dirX * p.travelled;
    z = p.startZ + p.dirZ * p.travelled;
}

bool testsForHits(const Projectile& p) { return p.local && !p.stuck && !p.arcing && p.travelled >= kSpearArmDistance; }

bool lodgesOnStop(const Projectile& p) { return p.plainSpear || p.cornuKind >= 1; }

void lodgeProjectile(Projectile& p, double now) {
    p.stuck = true;
    p.stuckUntil = now + kLodgeSec;
    p.local = false;
}

void stopProjectile(Projectile& p, double now) {
    if (lodgesOnStop(p))
        lodgeProjectile(p, now);
    else
        p.active = false;
}

void flaskPoint(const Projectile& p, float& x, float& z) {
    // The floor of 0.05 prevents a division by zero.
    const float progress = std::min(p.elapsed / std::max(p.duration, 0.05f), 1.0f);
    x = p.startX + p.dirX * p.range * progress;
    z = p.startZ + p.dirZ * p.range * progress;
}

bool flameTickDue(double now, double& tickAt) {
    // A tickAt of 0 makes the first tick due at once.
    if (tickAt > 0 && now - tickAt < kFlameTickSec) return false;
    tickAt = now;
    return true;
}

int64_t ownBurnDamage(double flamePct, double maxHp) {
    if (!(maxHp > 0)) return 0;
    // std::clamp would let NaN through.
    const double pct = std::isnan(flamePct) ? 0.0 : std::clamp(flamePct, 0.0, 100.0);
    const double damage = std::floor(pct / 100.0 * maxHp);
    // Casting a double beyond the int64_t range is undefined, so huge values saturate first.
    return damage >= 9.2e18 ? INT64_MAX : static_cast<int64_t>(damage);
}

void queueCapped(int32_t& count, int32_t cap) { count = std::min(count + 1, cap); }
