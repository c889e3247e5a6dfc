// The emitters of blood, splinters, debris, dust, smoke, heal marks, flame zones and spear fans:
// fixed sequences for a fixed seed, the caps of every list, and the blood setting.
#include "tests/arena/world/render/render_fixture.h"

#include "arena/world/effect_rules.h"
#include "tests/arena/decor_field.h"

#include <cmath>

using rendertest::RenderTest;

TEST_F(RenderTest, EffectSequenceIsFixedForAFixedSeed) {
    auto run = [&] {
        // Both the seed and the lists go back to their start. Without the seed the second run
        // would draw other numbers, and without the clearing the first run's entries would be
        // counted again. Blood comes first because the check on the splash size below relies on it
        // taking the first draw.
        screen->effectRng = 3;
        screen->bloodDrops.clear();
        screen->particles.clear();
        screen->emitBlood(1, 1.5f, 2);
        screen->emitHitParticles(-3, 4);
        // The pair holds copies, so the second run does not change the first result.
        return std::make_pair(screen->bloodDrops, screen->particles);
    };
    const auto [blood, chips] = run();
    const auto [blood2, chips2] = run();
    ASSERT_EQ(blood.size(), 24u); // one splash, 13 drops, 10 mist
    ASSERT_EQ(chips.size(), 11u);
    for (size_t i = 0; i < blood.size(); ++i) {
        EXPECT_EQ(blood[i].vx, blood2[i].vx);
        EXPECT_EQ(blood[i].lifetime, blood2[i].lifetime);
    }
    for (size_t i = 0; i < chips.size(); ++i) EXPECT_EQ(chips[i].spinY, chips2[i].spinY);
    // The first draw of seed 3 sizes the splash.
    uint32_t state = 3;
    EXPECT_FLOAT_EQ(blood[0].size, 0.95f + 0.35f * effectRandom(state));
    // The kinds follow the order of emission: index 0 is the splash, 1 to 13 are drops and 14 to
    // 23 are mist.
    EXPECT_EQ(blood[0].kind, 2);
    EXPECT_EQ(blood[1].kind, 1);
    EXPECT_EQ(blood[23].kind, 0);
    for (const BloodDrop& d : blood) EXPECT_LE(d.lifetime, 0.8f);
    for (const Particle& p : chips) {
        EXPECT_EQ(p.kind, 4);
        // The hit was at (-3, 4), so the chips start on a ring of radius 0.12 around it.
        EXPECT_NEAR(std::hypot(p.x + 3, p.z - 4), 0.12f, 1e-4);
    }
}

TEST_F(RenderTest, BloodSettingSuppressesBloodOnly) {
    app->config.hide_blood = true;
    screen->emitBlood(0, 1, 0);
    screen->emitBloodPool(0, 0, true);
    screen->emitHitParticles(0, 0);
    EXPECT_TRUE(screen->bloodDrops.empty());
    EXPECT_TRUE(screen->bloodPools.empty());
    EXPECT_EQ(screen->particles.size(), 11u);
}

TEST_F(RenderTest, BloodPoolsKeepTheNewestNinety) {
    // The x position doubles as a serial number, so the front entry tells how many pools have been
    // dropped.
    for (int i = 0; i < 90; ++i) screen->emitBloodPool(float(i), 0, false);
    EXPECT_EQ(screen->bloodPools.size(), 90u);
    screen->emitBloodPool(500, 0, false);
    ASSERT_EQ(screen->bloodPools.size(), 90u);
    EXPECT_EQ(screen->bloodPools.front().x, 1.0f); // the oldest went
    // Five entries push out five more, so the front moves from 1 to 6. The large pool is found at
    // the back, so it goes in after its splashes and cannot be dropped to make room for them.
    screen->emitBloodPool(600, 0, true);            // a large pool and its four splashes
    EXPECT_EQ(screen->bloodPools.size(), 90u);
    EXPECT_EQ(screen->bloodPools.front().x, 6.0f);
    EXPECT_TRUE(screen->bloodPools.back().large);
    EXPECT_EQ(screen->bloodPools.back().lifetime, 150.0f);
}

TEST_F(RenderTest, HealMarksKeepTheNewestSeven) {
    // Eight marks numbered from 0 leave 1 to 7.
    for (int i = 0; i < 8; ++i) screen->noteHealEffect(float(i), 0);
    ASSERT_EQ(screen->healMarks.size(), 7u);
    EXPECT_EQ(screen->healMarks.front().x, 1.0f);
    EXPECT_FLOAT_EQ(screen->healMarks.back().lifetime, 1.65f);
}

TEST_F(RenderTest, SplintersMakeRoomAndStopAtTheirCap) {
    struct Case {
        int landed, flying;
        size_t after;
    } cases[] = {{0, 200, 211}, {30, 200, 211}, {0, 241, 241}, {0, 230, 241}};
    for (const Case& c : cases) {
        screen->particles.clear();
        Particle landed;
        landed.kind = 4;
        landed.landed = true;
        Particle leaf;
        leaf.kind = 1;
        screen->particles.insert(screen->particles.end(), size_t(c.landed), landed);
        screen->particles.insert(screen->particles.end(), size_t(c.flying), leaf);
        screen->emitHitParticles(0, 0);
        EXPECT_EQ(screen->particles.size(), c.after) << c.landed << " landed, " << c.flying << " flying";
    }
}

TEST_F(RenderTest, DebrisAddsDustAlwaysAndFragmentsBelowTheirCap) {
    struct Case {
        int objectClass;
        bool light;
        size_t before;
        size_t fragments;
        int kind;
    } cases[] = {{1, false, 0, 19, 1}, {1, true, 0, 6, 1}, {2, false, 0, 7, 3}, {3, true, 0, 2, 3}, {2, false, 200, 0, 0}};
    for (const Case& c : cases) {
        screen->particles.assign(c.before, Particle{});
        screen->smokePuffs.clear();
        screen->emitDebris(5, 5, 1.0f, 2.0f, c.objectClass, c.light);
        EXPECT_EQ(screen->smokePuffs.size(), 7u);
        EXPECT_EQ(screen->particles.size() - c.before, c.fragments) << "class " << c.objectClass;
        // New fragments are appended, so the first one sits at the old size. Without fragments
        // that index would be past the end.
        if (c.fragments) {
            EXPECT_EQ(screen->particles[c.before].kind, c.kind);
        }
    }
}

TEST_F(RenderTest, ObjectChipsFindTheirDecorOrBurstWhereTheyWereSent) {
    ArenaDecor bush;
    bush.posX = 10;
    bush.posZ = 10;
    bush.scale = 1.5f;
    bush.modelPath = "assets/models/busch.glb";
    ArenaDecor cross;
    cross.posX = -10;
    cross.modelPath = "assets/models/kreuz.glb";
    screen->decor = {bush, cross};

    screen->emitObjectChips(0, 0, 1, 1.6f, 0, 1); // class 0: nothing at all
    screen->emitObjectChips(0, 0, 1, 1.6f, 4, 1);
    EXPECT_TRUE(screen->smokePuffs.empty());
    EXPECT_TRUE(screen->particles.empty());

    // The point is about 0.7 from the bush, near enough to count as a hit on it. The timer list
    // then has one entry for each decor object, in the same order.
    screen->emitObjectChips(10.5f, 10.5f, 1, 1.6f, 1, 0.3); // the bush, full burst
    ASSERT_EQ(screen->decorHitTimer.size(), 2u);
    EXPECT_FLOAT_EQ(screen->decorHitTimer[0], 0.3f);
    EXPECT_EQ(screen->particles.size(), 19u);
    EXPECT_NEAR(screen->smokePuffs[0].x, 10, 1.5);

    screen->particles.clear();
    screen->emitObjectChips(10, 10, 1, 1.6f, 1, 0.9); // hit timer capped at 0.5
    EXPECT_FLOAT_EQ(screen->decorHitTimer[0], 0.5f);
    screen->particles.clear();
    // The timer cannot rise any further, so the bush sheds 6 fragments instead of 19, the same
    // number as the light burst of its class.
    screen->emitObjectChips(10, 10, 1, 1.6f, 1, 0.9); // already at 0.5: reduced burst
    EXPECT_EQ(screen->particles.size(), 6u);

    screen->particles.clear();
    screen->smokePuffs.clear();
    // The cross stands at (-10, 0), which is 50 units from this point. The burst still has the
    // full 7 fragments of class 2.
    screen->emitObjectChips(30, 30, 2, 3, 2, 0); // no cross near: at the event's own point
    EXPECT_EQ(screen->particles.size(), 7u);
    EXPECT_NEAR(screen->smokePuffs[0].x, 30, 1.5);
}

// Chips the server sends on a level of forty thousand bushes and two crosses find the nearest object
// of their kind among the cells around their point; of two crosses equally near, the first listed.
TEST_F(RenderTest, ObjectChipsOnALargeLevelFindTheNearestDecorOfTheirKind) {
    std::vector<ArenaDecor> decor = arenatest::decorField("assets/models/busch.glb");
    ArenaDecor cross;
    cross.modelPath = "assets/models/kreuz.glb";
    // The crosses lie 0.3 to either side of z 5, so the point (5, 5) is a tie that list order
    // decides. From z 4.8 the distances are 0.5 and 0.1, and the second cross wins.
    cross.posX = 5;
    cross.posZ = 5.3f;
    decor.push_back(cross); // 40000
    cross.posZ = 4.7f;
    decor.push_back(cross); // 40001
    screen->decor = decor;
    // A bush's index is its row along z times 200 plus its column along x. The corner at x -74.9
    // and z 74.9 is column 0 of row 199, which gives 39800.
    const struct {
        float x, z;
        int objectClass;
        int hit; // the entry chipped, -1 none
    } cases[] = {
        {0.1f, 0.2f, 1, 100 * 200 + 100}, // the bush at (0.375, 0.375)
        {-74.9f, 74.9f, 1, 199 * 200},    // the far corner
        {5, 5, 2, 40000},
        {5, 4.8f, 2, 40001},
        {30, 30, 2, -1}, // no cross near: a burst at the point
    };
    for (const auto& c : cases) {
        // Timers from the case before would look like extra hits, so they are set to zero first.
        screen->decorHitTimer.assign(screen->decor.size(), 0.0f);
        // The event carries the object class in its count field and the hit time in amount. 0.25
        // is exact in binary, so the timers can be compared without a tolerance.
        screen->world.gameEvents.push_back(
            Json{{"t", "object_chip"}, {"id", 5}, {"x", c.x}, {"z", c.z}, {"count", c.objectClass}, {"amount", 0.25}});
        screen->processEventQueue();
        // The whole list is checked, so a second object hit by mistake fails too. No index equals
        // -1, so that case demands zero everywhere.
        for (size_t i = 0; i < screen->decorHitTimer.size(); ++i)
            EXPECT_EQ(screen->decorHitTimer[i], int(i) == c.hit ? 0.25f : 0.0f) << c.x << " " << c.z << " entry " << i;
    }
}

TEST_F(RenderTest, DustComesAtMostEveryTenthSecond) {
    screen->emitDust(0, 0);
    screen->emitDust(0, 0);
    EXPECT_EQ(screen->smokePuffs.size(), 2u);
    // The last dust is moved 0.2 s into the past instead of waiting. The second call above came
    // too soon and added nothing.
    screen->lastDustTime = ImGui::GetTime() - 0.2;
    screen->emitDust(0, 0);
    EXPECT_EQ(screen->smokePuffs.size(), 4u);
    // Transform smoke adds 14 puffs right after a dust burst, so the pause between dust bursts
    // does not hold it back.
    screen->emitTransformSmoke(1, 1);
    EXPECT_EQ(screen->smokePuffs.size(), 18u);
    for (const SmokePuff& s : screen->smokePuffs) EXPECT_LE(s.lifetime, 1.8f);
}

TEST_F(RenderTest, SpearFansAreClampedAndSpread) {
    struct Case {
        int count;
        std::vector<float> angles;
    } cases[] = {{0, {0}}, {1, {0}}, {2, {-0.13f, 0.13f}}, {9, {-0.39f, -0.13f, 0.13f, 0.39f}}};
    for (const Case& c : cases) {
        screen->projectiles.clear();
        screen->spawnSpears(0, 0, 0, 2, 3, c.count, 0, true, true, "v1", "assets/models/lanze.glb");
        ASSERT_EQ(screen->projectiles.size(), c.angles.size()) << c.count;
        for (size_t i = 0; i < c.angles.size(); ++i) {
            const Projectile& p = screen->projectiles[i];
            // Aim (0, 1) turned by theta: (sin theta, cos theta).
            EXPECT_NEAR(std::atan2(p.dirX, p.dirZ), c.angles[i], 1e-4) << c.count;
            EXPECT_FLOAT_EQ(p.range, 6.0f); // a short throw still flies 6 units
            EXPECT_TRUE(p.plainSpear);
            // Spears are numbered from 1 when the fan has three or more; smaller throws keep 0.
            EXPECT_EQ(p.volleyIndex, c.angles.size() >= 3 ? int(i) + 1 : 0);
        }
    }
    screen->projectiles.clear();
    screen->spawnSpears(0, 0, 1, 0, 20, 1, 2, true, false, "", "http://elsewhere/assets/models/spear.glb");
    ASSERT_EQ(screen->projectiles.size(), 1u);
    EXPECT_FALSE(screen->projectiles[0].plainSpear);                         // a cornu is never a plain spear
    EXPECT_EQ(screen->projectiles[0].modelPath, "assets/models/spear.glb"); // an address is cut to its assets path
    screen->projectiles.clear();
    // The spear is still thrown; what it loses is its model path.
    screen->spawnSpears(0, 0, 1, 0, 20, 1, 2, true, false, "", "assets/../../spear.glb");
    ASSERT_EQ(screen->projectiles.size(), 1u);
    EXPECT_EQ(screen->projectiles[0].modelPath, ""); // a path climbing out of the assets is refused
}

TEST_F(RenderTest, ListsWithoutARuleOfTheirOwnStopAtACapWithOneLogLine) {
    // 136 of the 200 calls find the list full, yet the log has a single line about it.
    for (int i = 0; i < 200; ++i) screen->spawnFlameZone(0, 0, 9);
    EXPECT_EQ(screen->flameZones.size(), 64u);
    EXPECT_DOUBLE_EQ(screen->flameZones[0].endTime - screen->flameZones[0].startTime, 20.0);
    for (int i = 0; i < 100; ++i) screen->spawnSpears(0, 0, 1, 0, 20, 4, 0, false, false, "", "");
    EXPECT_LE(screen->projectiles.size(), 64u);
    for (int i = 0; i < 100; ++i) screen->emitBlood(0, 1, 0);
    // The bound leaves room for one burst past 600: a burst of 24 that starts at 599 drops ends at
    // 623.
    EXPECT_LE(screen->bloodDrops.size(), 600u + 23u);
    EXPECT_EQ(testsupport::occurrences(log.text(), "Effektliste voll (Flammenfelder"), 1u);
    EXPECT_EQ(testsupport::occurrences(log.text(), "Effektliste voll (Speere"), 1u);
}
