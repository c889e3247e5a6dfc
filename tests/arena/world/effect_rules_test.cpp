// The pure rules of the arena picture: effect random numbers, decor name tests, coins and the
// weather tables.
#include "arena/world/effect_rules.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(EffectRandom, LcgAndHashAreStable) {
    uint32_t state = 3;
    const float first = effectRandom(state);
    // The state moves on by one multiplication and one addition in 32 bits: 3 becomes 1018897798.
    // The upper 24 bits of it, 3980069, divided by 2 to the power 24 give about 0.237. A float
    // holds 24 bits exactly, so the result cannot round up to 1.
    EXPECT_EQ(state, 3u * 1664525u + 1013904223u);
    EXPECT_FLOAT_EQ(first, float(state >> 8) / 16777216.0f);
    EXPECT_LT(first, 1.0f);
    EXPECT_EQ(hash01(0, 0), 0.0f);
    EXPECT_EQ(hash01(12, 7), hash01(12, 7));
    // The order of the two inputs matters, so swapped cell coordinates do not share a value. Here,
    // unlike for effectRandom, the checks allow 1 itself.
    EXPECT_NE(hash01(12, 7), hash01(7, 12));
    for (uint32_t i = 0; i < 100; ++i) {
        const float h = hash01(i, i * 3 + 1);
        EXPECT_GE(h, 0.0f);
        EXPECT_LE(h, 1.0f);
    }
}

TEST(EffectRandom, HitShakeFadesWithTheFlash) {
    float x = 0, z = 0;
    // The flash ended at 9.0, before the time 10.0, so there is no shake.
    hitShake(10.0, 9.0, x, z);
    EXPECT_EQ(x, 0.0f);
    // With 0.16 left of the flash the swing is 0.15. The angles come from the time alone, 10 x 70
    // and 10 x 90, so x and z swing at different speeds.
    hitShake(10.0, 10.16, x, z);
    EXPECT_NEAR(x, std::sin(700.0) * 0.15, 1e-4);
    EXPECT_NEAR(z, std::cos(900.0) * 0.15, 1e-4);
}

TEST(DecorNames, WallsGatesPlantsGrassAndCover) {
    // The answers overlap: wildgras both sways and is tall, Baum_Eiche sways and is cover, while
    // grass_patch only sways.
    struct Case {
        const char* path;
        bool wall, gate, sway, tall, cover;
    } cases[] = {
        {"assets/models/Steinwand_Gross.glb", true, false, false, false, false},
        {"assets/models/tor_gitter.glb", false, true, false, false, false},
        {"assets/models/Baum_Eiche.glb", false, false, true, false, true},
        {"assets/models/grass3.glb", false, false, true, false, true},
        {"assets/models/grass_patch.glb", false, false, true, false, false},
        {"assets/models/wildgras.glb", false, false, true, true, false},
        {"assets/models/BandGras_lang.glb", false, false, true, true, false},
        {"assets/models/tree_stumpf.glb", false, false, true, false, true},
        {"assets/models/kreuz.glb", false, false, false, false, false},
        {"assets/models/statue.glb", false, false, false, false, false},
        {"assets/models/kiste.glb", false, false, false, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isWallPiece(c.path), c.wall) << c.path;
        EXPECT_EQ(isGatePiece(c.path), c.gate) << c.path;
        EXPECT_EQ(isSwayingPlant(c.path), c.sway) << c.path;
        EXPECT_EQ(isTallGrass(c.path), c.tall) << c.path;
        EXPECT_EQ(isBirdCover(c.path), c.cover) << c.path;
    }
}

TEST(CoinLooks, ModelAndPlaceholderColour) {
    EXPECT_EQ(coinModelPath("gold"), "assets/models/items/gold.glb");
    EXPECT_EQ(coinModelPath("jackpot"), "assets/models/items/jackpot.glb");
    EXPECT_EQ(coinModelPath("silber"), "assets/models/items/silber.glb");
    EXPECT_EQ(coinColour("gold"), 0xFFD700u);
    EXPECT_EQ(coinColour("jackpot"), 0xC41E3Au);
    // An empty kind gets the silver grey. Colours are written as 0xRRGGBB.
    EXPECT_EQ(coinColour(""), 0xC0C0C0u);
}

TEST(WeatherTables, CountsStormsAndTints) {
    // The performance count is a quarter of the full one, rounded down: 150 gives 37. Storm, rain
    // and tint are independent of each other, so sunny_storm is a storm without a tint and fog has
    // a tint but no particles. Names must be in lower case, since "Rain" matches nothing;
    // parseLevel lowers them.
    struct Case {
        const char* name;
        int count, performanceCount;
        bool storm, rain;
        uint32_t tint;
    } cases[] = {
        {"rain", 520, 130, false, true, 0},           {"storm", 700, 175, true, true, 0x2E38302Au},
        {"thunder", 700, 175, true, true, 0x5A160E0Au}, {"snow", 140, 35, false, false, 0},
        {"snowstorm", 120, 30, true, false, 0x28B8A89Au}, {"dust", 100, 25, false, false, 0},
        {"sandstorm", 200, 50, true, false, 0x465A94B8u}, {"autumn_storm", 150, 37, true, false, 0x2430405Au},
        {"sunny_storm", 150, 37, true, false, 0},      {"fog", 0, 0, false, false, 0x5028384Au},
        {"Rain", 0, 0, false, false, 0},               {"", 0, 0, false, false, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(weatherParticleCount(c.name, false), c.count) << c.name;
        EXPECT_EQ(weatherParticleCount(c.name, true), c.performanceCount) << c.name;
        EXPECT_EQ(isStormWeather(c.name), c.storm) << c.name;
        EXPECT_EQ(isRainLike(c.name), c.rain) << c.name;
        EXPECT_EQ(weatherTint(c.name), c.tint) << c.name;
    }
    // The top byte is 70 times the strength, which stops at 1: 0.5 gives 35 and 3.0 gives 70. A
    // strength as small as 0.02 gives no colour at all.
    EXPECT_EQ(lightningFlashColour(0.02f), 0u);
    EXPECT_EQ(lightningFlashColour(3.0f) >> 24, 70u);
    EXPECT_EQ(lightningFlashColour(0.5f), 35u << 24 | 0xFFE1D2u);
}

TEST(GrassPush, StrongestMoverWins) {
    // These three carry the best push found so far from one call to the next. A call returns true
    // and overwrites them only if its mover beats that, so they must start at 0 for each blade of
    // grass or patch.
    float strength = 0, px = 0, pz = 0;
    EXPECT_FALSE(grassPushFrom(0, 0, 0.5f, 0, 0, 0, 1, strength, px, pz)); // too slow
    EXPECT_TRUE(grassPushFrom(0, 0, 6, 0, 0, 0, 1, strength, px, pz));
    EXPECT_FLOAT_EQ(strength, 1.0f);
    EXPECT_FLOAT_EQ(px, 0.55f);
    EXPECT_FALSE(grassPushFrom(0.5f, 0, 0, 6, 0, 0, 1, strength, px, pz)); // weaker
    EXPECT_FALSE(grassPushFrom(2, 0, 6, 0, 0, 0, 1, strength, px, pz));    // too far
}

TEST(LowHealth, DesaturationSmoothstep) {
    // A maximum of 0 or less gives no effect, which also keeps the division out of trouble.
    EXPECT_EQ(lowHealthDesaturation(0, -1), 0.0f);
    EXPECT_EQ(lowHealthDesaturation(0, 1), 0.0f);
    EXPECT_EQ(lowHealthDesaturation(50, 100), 0.0f);
    // The effect begins below half health. A quarter is the middle of that range, t = 0.5, and the
    // smoothstep t x t x (3 - 2t) gives 0.5 there.
    EXPECT_FLOAT_EQ(lowHealthDesaturation(25, 100), 0.5f);
    EXPECT_FLOAT_EQ(lowHealthDesaturation(0, 100), 1.0f);
}
