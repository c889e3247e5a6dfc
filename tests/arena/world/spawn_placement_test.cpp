/*
 * Checks where a gladiator spawns: at a random point on given lines, or just outside an edge of
 * the combat rectangle, along with the safe zone test and the log texts. Several tests run a
 * second generator from the same seed and repeat the draws by hand, so the number and order of
 * draws in the placement code are part of what they pin down. A draw added, dropped or swapped
 * there breaks them even if the spots still look right. The shared generators for lines and edges
 * are seeded together, and repeatable spots depend on that.
 */
#include "arena/world/spawn_placement.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

SpawnLine line(std::initializer_list<SpawnPoint> points) { return SpawnLine{std::vector<SpawnPoint>(points)}; }

TEST(SpawnPlacement, NoUsableLineGivesNothing) {
    std::mt19937 gen(1);
    EXPECT_FALSE(spawnOnLines({}, gen));
    // Neither line has a usable segment: the first is only 0.00005 long and the second has a
    // single point. The result is then empty, so callers must check it before dereferencing.
    EXPECT_FALSE(spawnOnLines({line({{5, 5}, {5, 5.00005f}}), line({{1, 1}})}, gen));
}

TEST(SpawnPlacement, PointOnALineFacesTheCentre) {
    const std::vector<SpawnLine> lines{line({{-10, 40}, {10, 40}})};
    for (uint32_t seed : {1u, 2u, 3u, 99u}) {
        std::mt19937 gen(seed);
        const SpawnSpot s = *spawnOnLines(lines, gen);
        // The same draws by hand: one for the segment, one for the point along it.
        std::mt19937 same(seed);
        // Thrown away, since choosing the segment costs a draw even when there is just one.
        spawnFraction(same);
        const float f = spawnFraction(same);
        EXPECT_FLOAT_EQ(s.x, -10 + 20 * f);
        EXPECT_FLOAT_EQ(s.z, 40);
        // Yaw is atan2 of the x and z direction towards the origin, so 0 looks along +z. With f =
        // 0.25 the spot is x = -5, z = 40 and the yaw atan2(5, -40).
        EXPECT_FLOAT_EQ(s.yaw, std::atan2(-s.x, -40.0f));
    }
}

TEST(SpawnPlacement, PointAtTheCentreLooksAlongTheLine) {
    // A line so short around the origin that every point counts as the centre.
    const std::vector<SpawnLine> lines{line({{0.005f, 0}, {-0.005f, 0}})};
    std::mt19937 gen(5);
    const SpawnSpot s = *spawnOnLines(lines, gen);
    // So close to the origin there is no useful direction to it, so the yaw comes from the
    // segment's own direction, -0.01 in x and 0 in z.
    EXPECT_FLOAT_EQ(s.yaw, std::atan2(-0.01f, 0.0f));
}

TEST(SpawnPlacement, SegmentsChosenByLength) {
    const std::vector<SpawnLine> lines{line({{0, 10}, {30, 10}}), line({{0, -10}, {10, -10}})};
    std::mt19937 gen(1234);
    int first = 0;
    const int n = 20000;
    for (int i = 0; i < n; ++i)
        if (spawnOnLines(lines, gen)->z > 0) ++first;
    // The lengths are 30 and 10, so the first line should get 30 / 40 of the spots. Only its
    // points have a positive z.
    EXPECT_NEAR(double(first) / n, 0.75, 0.02);
}

TEST(SpawnPlacement, EdgePlacement) {
    for (uint32_t seed = 0; seed < 64; ++seed) {
        std::mt19937 gen(seed);
        const SpawnSpot s = edgeSpawn({65, 65, 65, 65}, gen);
        std::mt19937 same(seed);
        // The top two bits of one 32-bit draw pick the side, 0 to 3 in the order -z, +z, -x, +x.
        // The next draw gives the place along it: u = 0.25 lands at -0.25 * 130 = -32.5.
        const uint32_t side = static_cast<uint32_t>(same()) >> 30;
        const float u = spawnFraction(same);
        struct Expect {
            float x, z, yaw;
        } const e[] = {{(u - 0.5f) * 130, -67, 0},
                       {(u - 0.5f) * 130, 67, 3.14159265f},
                       {-67, (u - 0.5f) * 130, -3.14159265f / 2},
                       {67, (u - 0.5f) * 130, 3.14159265f / 2}};
        EXPECT_FLOAT_EQ(s.x, e[side].x);
        EXPECT_FLOAT_EQ(s.z, e[side].z);
        EXPECT_FLOAT_EQ(s.yaw, e[side].yaw);
        EXPECT_TRUE(inSafeZoneArea({65, 65, 65, 65}, s.x, s.z));
    }
    // A combat rectangle of nothing: the edges sit at 2 and the spans stay 120.
    for (uint32_t seed = 0; seed < 32; ++seed) {
        std::mt19937 gen(seed);
        const SpawnSpot s = edgeSpawn({0, 0, 0, 0}, gen);
        EXPECT_TRUE(std::fabs(s.x) == 2 || std::fabs(s.z) == 2);
        EXPECT_LE(std::fabs(s.x), 60);
        EXPECT_LE(std::fabs(s.z), 60);
    }
}

TEST(SpawnPlacement, FixedSeedsRepeat) {
    const std::vector<SpawnLine> lines{line({{-10, 40}, {10, 40}, {10, 20}})};
    seedSpawnGenerators(7, 8);
    const SpawnSpot a = *spawnOnLines(lines, spawnGenerators().line);
    const SpawnSpot ea = edgeSpawn({}, spawnGenerators().edge);
    // Seeding again restarts both sequences; without it the second pair of spots would continue
    // them and differ.
    seedSpawnGenerators(7, 8);
    const SpawnSpot b = *spawnOnLines(lines, spawnGenerators().line);
    const SpawnSpot eb = edgeSpawn({}, spawnGenerators().edge);
    EXPECT_EQ(a.x, b.x);
    EXPECT_EQ(a.z, b.z);
    EXPECT_EQ(ea.x, eb.x);
    EXPECT_EQ(ea.z, eb.z);
}

TEST(SpawnPlacement, ZoneAndLogLines) {
    // Only the +z side is pulled in to 30. A point exactly on the limit still counts as combat
    // zone, and 30.01 is already outside.
    const CombatRect rect{65, 65, 30, 65};
    EXPECT_FALSE(inSafeZoneArea(rect, 0, 30));
    EXPECT_TRUE(inSafeZoneArea(rect, 0, 30.01f));
    EXPECT_TRUE(inSafeZoneArea(rect, -65.5f, 0));
    EXPECT_EQ(spawnLogLine(1.5f, -40, false), "Spawn x=1.500000 z=-40.000000 (Kampfzone)");
    EXPECT_EQ(spawnLogLine(0, 67, true), "Spawn x=0.000000 z=67.000000 (Safezone)");
    EXPECT_EQ(holeExitLogLine(-3.25f, 2), "Loch-Austritt x=-3.250000 z=2.000000");
}

} // namespace
