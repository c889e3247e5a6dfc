// Pure rules of play: thousands, hit volume, the camera view, obstacles and holes.
#include "arena/play/camera.h"
#include "arena/play/combat_text.h"
#include "arena/play/holes.h"
#include "arena/play/walkability.h"
#include "app/asset_path.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(CombatRules, FormatThousands) {
    const struct {
        double value;
        const char* text;
    } cases[] = {{0, "0"}, {999, "999"}, {1000, "1.000"}, {1234567, "1.234.567"}, {-1234, "-1.234"},
                 {-999, "-999"}, {100000, "100.000"}, {12.6, "13"}};
    for (const auto& c : cases) EXPECT_EQ(formatThousands(c.value), c.text) << c.value;
}

TEST(CombatRules, HitSoundVolume) {
    EXPECT_EQ(hitSoundVolume(0), 1.0f);
    EXPECT_EQ(hitSoundVolume(7), 1.0f);
    EXPECT_NEAR(hitSoundVolume(20), std::pow(1 - 13.0f / 19, 2.0f), 1e-6);
    EXPECT_NEAR(hitSoundVolume(20), 0.0997f, 0.001f);
    EXPECT_GT(hitSoundVolume(22.1f), 0.0f);
    EXPECT_EQ(hitSoundVolume(22.3f), 0.0f);
    EXPECT_EQ(hitSoundVolume(23), 0.0f);
    EXPECT_EQ(hitSoundVolume(26), 0.0f);
}

TEST(CameraRules, ViewRectangleAndHeight) {
    const struct {
        float w, h;
        bool ultra;
        float left, right, viewHeight;
    } cases[] = {
        {2560, 1080, false, 320, 2240, 40 * 2.0317461f / 1.7777778f},
        {2560, 1080, true, 0, 2560, 40},
        {1920, 1080, false, 0, 1920, 40 * 2.0317461f / 1.7777778f},
        {800, 600, false, 0, 800, 40 * 2.0317461f / (800.0f / 600.0f)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        const ArenaView v = arenaViewFor(c.w, c.h, c.ultra);
        EXPECT_NEAR(v.left, c.left, 0.01f);
        EXPECT_NEAR(v.right, c.right, 0.01f);
        EXPECT_EQ(v.bottom, c.h);
        EXPECT_NEAR(v.viewHeight, c.viewHeight, 0.001f);
        EXPECT_NEAR(v.proj[5], 2.0f / v.viewHeight, 1e-6f);
        EXPECT_NEAR(v.proj[0], 2.0f / (v.viewHeight * v.aspect), 1e-6f);
        EXPECT_NEAR(v.proj[10], -0.002002002f, 1e-7f);
        EXPECT_NEAR(v.proj[14], -1.002002f, 1e-6f);
    }
    EXPECT_EQ(arenaViewFor(100, 0.2f, true).aspect, 100.0f); // a height below 1 counts as 1
}

TEST(CameraRules, LookAtFromAboveAndBehind) {
    const auto m = arenaViewMatrix(3, 10);
    // The eye (3, 50, 10) maps to the origin of view space; the centre lies straight ahead.
    const float eye[3] = {3, 50, 10}, centre[3] = {3, 0, -40};
    auto apply = [&](const float* p, int row) { return m[row] * p[0] + m[4 + row] * p[1] + m[8 + row] * p[2] + m[12 + row]; };
    for (int r = 0; r < 3; ++r) EXPECT_NEAR(apply(eye, r), 0.0f, 1e-4f);
    EXPECT_NEAR(apply(centre, 0), 0.0f, 1e-4f);
    EXPECT_NEAR(apply(centre, 1), 0.0f, 1e-4f);
    EXPECT_NEAR(apply(centre, 2), -50.0f * std::sqrt(2.0f), 1e-3f);
}

TEST(Walkability, CrateRadius) {
    EXPECT_NEAR(obstacleRadiusFromBounds(false, 0, 0, 0, 0, 1), 1.19f, 1e-6f);
    EXPECT_NEAR(obstacleRadiusFromBounds(true, -2, 2, -2, 2, 1), 2.34f, 1e-6f);
    EXPECT_NEAR(obstacleRadiusFromBounds(true, -0.1f, 0.1f, -0.1f, 0.1f, 1), 1.05f + 0.14f, 1e-6f);
    EXPECT_NEAR(obstacleRadiusFromBounds(true, -9, 9, -1, 1, 1), 2.4f + 0.14f, 1e-6f);
}

TEST(Walkability, CapsulesOfWallsTreesAndPlainModels) {
    ArenaDecor wall;
    const ObstacleShape w = capsuleFor(wall, "assets/models/mauer.glb", -5, 5, -0.3f, 0.3f);
    EXPECT_TRUE(w.alongX);
    EXPECT_NEAR(w.radius, 0.22f, 1e-4f);
    EXPECT_NEAR(w.halfLength, 3.6f - 0.3f * 0.62f * 0.72f * 0.55f, 1e-4f);
    EXPECT_NEAR(w.halfLength, 3.53f, 0.005f);

    ArenaDecor tree;
    const ObstacleShape t = capsuleFor(tree, "assets/models/baum.glb", -1, 1, -1, 1);
    EXPECT_NEAR(t.radius, 0.14f + 0.32f, 1e-5f);
    EXPECT_NEAR(t.halfLength, 0.38f - 0.32f, 1e-5f);

    ArenaDecor bush;
    const ObstacleShape b = capsuleFor(bush, "assets/models/busch.glb", -1, 1, -2, 2);
    EXPECT_FALSE(b.alongX);
    EXPECT_NEAR(b.radius, 0.14f + 0.26f, 1e-5f);
}

TEST(Walkability, CapsuleTestFollowsPlacement) {
    ArenaDecor e;
    e.posX = 10;
    e.posZ = -4;
    e.rotation = 1.5707964f; // the wall's length now runs along z
    e.scale = 2;
    const ObstacleShape s = capsuleFor(e, "wall", -5, 5, -0.3f, 0.3f);
    // Half length 3.53 and radius 0.22 in model space, scaled by 2 in the world.
    EXPECT_TRUE(capsuleContains(s, 10, -4));
    EXPECT_TRUE(capsuleContains(s, 10, -4 + 7.0f));
    EXPECT_FALSE(capsuleContains(s, 10, -4 + 7.6f));
    // The radius is the 0.08 floor plus the 0.14 margin carried through the scale: 0.15 x 2.
    EXPECT_TRUE(capsuleContains(s, 10.28f, -4));
    EXPECT_FALSE(capsuleContains(s, 10.32f, -4));

    float x = 10.1f, z = -2;
    EXPECT_TRUE(pushOutOfCapsule(s, x, z));
    EXPECT_FALSE(capsuleContains(s, x, z));
    EXPECT_NEAR(z, -2, 1e-4f);
    EXPECT_NEAR(std::fabs(x - 10), (s.radius + 0.05f) * 2, 1e-3f);
    float cx = 10, cz = -4; // at the very axis: pushed to one side, never left inside
    EXPECT_TRUE(pushOutOfCapsule(s, cx, cz));
    EXPECT_FALSE(capsuleContains(s, cx, cz));
}

TEST(Walkability, GridEdgesAndSizes) {
    std::vector<uint8_t> grid(10 * 10, 0);
    grid[0] = 255;        // row 0, column 0: x, z in -75..-60
    grid[5 * 10 + 9] = 41; // row 5, column 9
    grid[5 * 10 + 8] = 40; // not above 40
    const struct {
        float x, z;
        bool blocked;
    } cases[] = {
        {-75, -75, true},        // the -75 edge is column 0
        {-75.1f, -75.1f, true},  // truncation toward zero, and the samples beside it
        {-59.9f, -70, true},     // a sample 0.14 to the left lands in column 0
        {-59.8f, -70, false},
        {74.9f, 5, true},
        {50, 5, false},           // 40 does not block
        {75.2f, 5, false},        // x = 75 is column = width: outside (only the left sample is inside)
        {0, 0, false},
    };
    for (const auto& c : cases) EXPECT_EQ(gridBlocks(grid, 10, 10, c.x, c.z), c.blocked) << c.x << "," << c.z;
    EXPECT_FALSE(gridBlocks({}, 0, 0, -75, -75));
    // A grid whose bytes do not cover its size blocks nothing (and is never read past its end).
    const std::vector<uint8_t> tooShort(99, 255);
    EXPECT_FALSE(gridBlocks(tooShort, 10, 10, 0, 0));
    EXPECT_FALSE(gridBlocks(grid, -10, 10, 0, 0));
}

TEST(Walkability, FlatImageMasks) {
    ArenaDecor e;
    e.isImage = e.blocksWalk = true;
    e.posX = 2;
    e.posZ = 3;
    e.scale = 4;
    e.maskWidth = e.maskHeight = 3;
    e.mask = {1, 0, 0, 0, 0, 0, 0, 0, 0}; // image row 0, column 0: the -x, -z corner when unrotated
    EXPECT_TRUE(maskBlocks(e, 1, 2 - 1.5f, 3 - 1.5f));
    EXPECT_FALSE(maskBlocks(e, 1, 2 + 1.5f, 3 + 1.5f));
    EXPECT_FALSE(maskBlocks(e, 1, 2 - 3, 3 - 3)); // outside the footprint
    ArenaDecor turned = e;
    turned.rotation = 3.14159265f; // half a turn puts the blocking corner at +x, +z
    EXPECT_TRUE(maskBlocks(turned, 1, 2 + 1.5f, 3 + 1.5f));
    EXPECT_FALSE(maskBlocks(turned, 1, 2 - 1.5f, 3 - 1.5f));
    ArenaDecor clear = e;
    clear.mask.assign(9, 0);
    EXPECT_FALSE(maskBlocks(clear, 1, 2, 3));
    ArenaDecor broken = e;
    broken.mask = {1, 1, 1}; // fewer bytes than 3 x 3: blocks nothing, read nowhere past its end
    EXPECT_FALSE(maskBlocks(broken, 1, 2 - 1.5f, 3 - 1.5f));

    std::vector<unsigned char> rgba(4 * 4 * 4, 0);
    EXPECT_EQ(alphaMask128(rgba, 4, 4), std::vector<uint8_t>(128 * 128, 0)); // transparent: nothing blocks
    rgba[3] = 20;                                                           // pixel (0, 0) just above 19
    const auto mask = alphaMask128(rgba, 4, 4);
    EXPECT_EQ(mask[0], 1);
    EXPECT_EQ(mask[31], 1);
    EXPECT_EQ(mask[32], 0);
    EXPECT_TRUE(alphaMask128(std::vector<unsigned char>(10), 4, 4).empty());
}

TEST(Holes, NormalisedPaths) {
    EXPECT_EQ(normalizeAssetPath("/files/assets/img/x.png"), "assets/img/x.png");
    EXPECT_EQ(normalizeAssetPath("//img/x.png"), "img/x.png");
    EXPECT_EQ(normalizeAssetPath("/a.png"), "a.png");
    EXPECT_EQ(normalizeAssetPath("assets/x"), "assets/x");
}

TEST(Holes, ReachAndChoice) {
    std::vector<ArenaDecor> decor(2);
    decor[0].isHole = true; // size 0 counts as 1: within 0.5
    decor[1].isHole = true;
    decor[1].posX = 10;
    decor[1].scale = 0.2f; // counts as 0.5: within 0.25
    EXPECT_EQ(holeAt(decor, 0.5f, 0), &decor[0]);
    EXPECT_EQ(holeAt(decor, 0.51f, 0), nullptr);
    EXPECT_EQ(holeAt(decor, 10.25f, 0), &decor[1]);
    EXPECT_EQ(holeAt(decor, 10.26f, 0), nullptr);

    auto first = [](size_t) { return size_t(0); };
    auto last = [](size_t n) { return n - 1; };
    EXPECT_EQ(chooseHoleArena({1, 2}, 1, 2, first), 2); // only the previous arena is left
    EXPECT_EQ(chooseHoleArena({1, 2, 3}, 1, 2, first), 3);
    EXPECT_EQ(chooseHoleArena({1, 2, 3}, 1, 2, last), 3);
    EXPECT_EQ(chooseHoleArena({1, 2, 3}, 1, 0, last), 3);
    EXPECT_EQ(chooseHoleArena({1, 0, -4}, 1, 0, first), 0);
    EXPECT_EQ(chooseHoleArena({}, 1, 2, first), 0);
}
