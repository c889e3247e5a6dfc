// Flight of spears and flasks, lodging, the flame tick and the own burn.
#include "arena/play/projectile_rules.h"

#include <gtest/gtest.h>

#include <cmath>

// Flies the spear in fixed 1/60 s frames and tests for a hit after each move. The one-second bound
// ends the loop if the spear misses, so a miss fails the test and does not hang it.
TEST(ProjectileRules, SpearReachesAnEnemyTenUnitsAwayInAboutFourTenths) {
    Projectile p;
    p.startX = 0;
    p.startZ = 1.2f; // thrown from the origin along +z, starting 1.2 ahead
    p.dirX = 0;
    p.dirZ = 1;
    p.local = true;
    float x = 0, z = 0;
    const float enemyZ = 10;
    double t = 0;
    bool hit = false;
    while (t < 1.0 && !hit) {
        advanceThrownWeapon(p, 1.0f / 60, x, z);
        t += 1.0 / 60;
        hit = testsForHits(p) && std::hypot(x, z - enemyZ) < kSpearHitRadius;
    }
    EXPECT_TRUE(hit);
    // 6.6 units at 22 per second take 0.3 s. A hit is only noticed at the end of a frame, so the
    // tolerance is a little more than one frame (0.0167 s).
    EXPECT_NEAR(t, (10 - 1.2 - 2.2) / 22.0, 0.02); // reaches the enemy's 2.2 circle
    advanceThrownWeapon(p, -5, x, z);
    EXPECT_NEAR(z, 1.2f + p.travelled, 1e-5f) << "never backwards";
}

TEST(ProjectileRules, HitsOnlyOwnSpearsOutOfTheHand) {
    Projectile p;
    p.local = true;
    p.travelled = 1.2f;
    EXPECT_FALSE(testsForHits(p));
    p.travelled = 1.25f;
    EXPECT_TRUE(testsForHits(p));
    p.local = false;
    EXPECT_FALSE(testsForHits(p));
}

TEST(ProjectileRules, LancesAndHornsLodgeSpearsVanish) {
    const struct {
        bool lance;
        int32_t horn;
        bool lodges;
    } cases[] = {{false, 0, false}, {true, 0, true}, {false, 1, true}, {false, 2, true}};
    for (const auto& c : cases) {
        Projectile p;
        p.plainSpear = c.lance;
        p.cornuKind = c.horn;
        stopProjectile(p, 100.0);
        EXPECT_EQ(p.stuck, c.lodges);
        EXPECT_EQ(p.active, c.lodges);
        if (c.lodges) {
            EXPECT_DOUBLE_EQ(p.stuckUntil, 110.0);
            EXPECT_FALSE(p.local) << "a lodged spear hits nothing more";
        }
    }
}

TEST(ProjectileRules, FlaskFlight) {
    EXPECT_FLOAT_EQ(flaskFlightTime(0), 0.4f);
    EXPECT_FLOAT_EQ(flaskFlightTime(10), 0.78f);
    EXPECT_FLOAT_EQ(flaskFlightTime(50), 1.15f);
    Projectile p;
    p.arcing = true;
    p.dirX = 1;
    p.dirZ = 0;
    p.range = 8;
    p.duration = 0.8f;
    // Half of the 0.8 s duration gives half of the range, 4 of 8. At 3 s the flight is long over
    // and the point stays at the full range.
    p.elapsed = 0.4f;
    float x = 0, z = 0;
    flaskPoint(p, x, z);
    EXPECT_FLOAT_EQ(x, 4);
    p.elapsed = 3;
    flaskPoint(p, x, z);
    EXPECT_FLOAT_EQ(x, 8);
}

TEST(ProjectileRules, FlameTickAndOwnBurn) {
    double tickAt = 0;
    EXPECT_TRUE(flameTickDue(5.0, tickAt));
    // The refused call must leave tickAt alone: the next tick is due one second after the last
    // accepted one, at 6.0.
    EXPECT_FALSE(flameTickDue(5.99, tickAt));
    EXPECT_TRUE(flameTickDue(6.0, tickAt));

    // hp 50 of 100 at the default 9 %: the sixth tick reaches 0.
    double hp = 50;
    int ticks = 0;
    while (hp > 0) {
        // Five ticks of 9 leave 5; the sixth would give -4 and is held at 0, which ends the loop.
        hp = std::max(hp - static_cast<double>(ownBurnDamage(9, 100)), 0.0);
        ++ticks;
    }
    EXPECT_EQ(ticks, 6);
    // Fractions are dropped (9 % of 10 is 0.9, so 0), the percentage is held to 0..100, NaN burns
    // nothing, and a result too large for int64_t becomes INT64_MAX.
    const struct {
        double pct, maxHp;
        int64_t damage;
    } cases[] = {{9, 100, 9}, {9, 10, 0}, {150, 80, 80}, {-5, 80, 0}, {9, 0, 0}, {NAN, 100, 0}, {50, 1e300, INT64_MAX}};
    for (const auto& c : cases) EXPECT_EQ(ownBurnDamage(c.pct, c.maxHp), c.damage) << c.pct << " of " << c.maxHp;
}

TEST(ProjectileRules, QueuedSoundsAreCapped) {
    int32_t hits = 0, crates = 0;
    for (int i = 0; i < 30; ++i) {
        queueCapped(hits, kMaxQueuedHitSounds);
        queueCapped(crates, kMaxQueuedCrateSounds);
    }
    EXPECT_EQ(hits, 24);
    EXPECT_EQ(crates, 6);
}
