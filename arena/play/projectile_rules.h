#pragma once
// Flight of thrown weapons and fire flasks, and the once-a-second flame tick. Only the thrower's
// client tests its projectiles for hits; everybody else only draws them.
#include "arena/session/arena_records.h"

#include <cstdint>

constexpr float kSpearSpeed = 22.0f;      // units per second
constexpr float kSpearHitRadius = 2.2f;   // a target within this of the spear point is hit
constexpr float kSpearArmDistance = 1.25f; // no hits before the spear has left the hand
constexpr double kLodgeSec = 10.0;
constexpr float kFlameRadius = 5.0f;
constexpr double kFlameTickSec = 1.0;
constexpr int32_t kMaxQueuedHitSounds = 24, kMaxQueuedCrateSounds = 6;
constexpr double kEnemyAttackSoundGapSec = 1.48;

// Flight time of a fire flask thrown over distance.
float flaskFlightTime(float distance);
// Advances a thrown weapon by dt (never backwards); out: its point.
void advanceThrownWeapon(Projectile& p, float dt, float& x, float& z);
// An own weapon tests for hits once it has left the hand.
bool testsForHits(const Projectile& p);
// Lances and horns stick where they stop; plain spears vanish.
bool lodgesOnStop(const Projectile& p);
// Lodged: drawn for 10 s, no further hits.
void lodgeProjectile(Projectile& p, double now);
// After a hit or at its range end: lodged or gone.
void stopProjectile(Projectile& p, double now);
// A flask's point at its progress along the throw.
void flaskPoint(const Projectile& p, float& x, float& z);

// At most one flame tick a second across all zones; true (and the tick time taken) when due.
bool flameTickDue(double now, double& tickAt);
// The own burn of one tick: the level's flame percentage of max hp, whole points.
int64_t ownBurnDamage(double flamePct, double maxHp);
// Queued sounds wait up to a cap.
void queueCapped(int32_t& count, int32_t cap);
