// The arena's 3D frame: pass order, frame settings, background, weather tint and lightning flash,
// and what a repeated frame (no time passing) leaves alone.
#include "tests/arena/world/render/render_fixture.h"

#include "arena/world/effect_rules.h"
#include "tests/fakes/http_environment.h"

using rendertest::RenderTest;
using Kind = gfx::SceneCall::Kind;

namespace {

// Draws whole world frames and checks them through two records: the scene calls kept by the
// recorder, and the window's own rectangles, where the background comes first and the weather
// overlays follow. Settings and world state are put on the screen or the configuration before each
// frame, and worldFrame clears the recorder, so what is read belongs to the latest frame. A frame
// time of 0 stands for a repeated frame, which must not move time-driven state on.
const ImU32 kPlainBackground = IM_COL32(0x45, 0x30, 0x20, 255);
const ImU32 kBarsBackground = IM_COL32(0x0A, 0x08, 0x06, 255);

} // namespace

TEST_F(RenderTest, FrameRecordsItsPassesInOrderBetweenBeginAndEnd) {
    screen->floorTexture = "";
    screen->playerPlaced = true;
    screen->weatherEffect = "rain";
    screen->noteHealEffect(3, 3);
    worldFrame();
    const auto& calls = recorder->calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front().kind, Kind::Begin);
    const int floor = recorder->indexOf(Kind::Quad, "");
    const int ring = recorder->indexOf(Kind::Quad, ":ground_ring");
    const int rain = recorder->indexOf(Kind::Quad, ":rain");
    const int shadows = recorder->indexOf(Kind::PrepareShadows);
    const int end = recorder->indexOf(Kind::End);
    // A quad that was not drawn has a negative index, which would pass the "less than" checks
    // below; these assertions rule that out first.
    ASSERT_GE(floor, 0);
    ASSERT_GE(ring, 0);
    ASSERT_GE(rain, 0);
    EXPECT_LT(floor, ring);       // floor before actors
    EXPECT_LT(ring, rain);        // actors before weather
    EXPECT_LT(rain, shadows);     // weather before the shadow preparation
    EXPECT_EQ(end, int(calls.size()) - 1);
    EXPECT_EQ(recorder->of(Kind::Commit).size(), 0u); // no upscaler on this renderer
}

TEST_F(RenderTest, FrameSettingsFollowTheConfiguration) {
    app->config.graphics = "ultra";
    app->config.raytracing = true;
    app->config.vulkan = true;
    // Away from the origin, so that the shadow focus checked below can only match if it follows
    // the player.
    screen->playerX = 4;
    screen->playerZ = -7;
    worldFrame();
    const gfx::FrameState* f = recorder->frame();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->lights.size(), 2u);
    // The length of the difference covers all three components in one check; the direction must
    // arrive normalized.
    EXPECT_NEAR(glm::length(f->lights[0].direction - glm::normalize(glm::vec3(55, 95, 40))), 0, 1e-5);
    EXPECT_NEAR(f->lights[0].colour.r, gfx::hexToLinear(0xFFF6EA, app->config.sunIntensity()).r, 1e-5);
    EXPECT_NEAR(f->lights[1].colour.g, gfx::hexToLinear(0xFFEED8, 0.38f).g, 1e-5);
    EXPECT_NEAR(f->ambient.r, gfx::hexToLinear(0xFFF8F0, 0.72f).r, 1e-6);
    EXPECT_NEAR(f->hemiGround.b, gfx::hexToLinear(0x6B5038, 0.32f).b, 1e-6);
    EXPECT_TRUE(f->aces);
    EXPECT_EQ(f->shadowFocus, glm::vec3(4, 0, -7));
    EXPECT_FLOAT_EQ(f->shadowHalfExtent, app->config.sceneRange());
    EXPECT_EQ(f->shadowMapSize, app->config.shadowMapSize());
    EXPECT_FLOAT_EQ(f->exposure, app->config.exposure());
    EXPECT_TRUE(f->rtShadows);
    EXPECT_TRUE(f->pointLights.empty());

    // Ray tracing and Vulkan stay switched on, so performance mode alone must turn the ray-traced
    // shadows off.
    app->config.performance_mode = true;
    worldFrame();
    EXPECT_FALSE(recorder->frame()->rtShadows);
}

TEST_F(RenderTest, LowHealthDesaturatesOnlyBelowHalfHealth) {
    // The effect grows in a straight line from half health down to none: 25 of 100 is halfway and
    // gives 0.5, 0 of 100 gives 1, and 50 or more gives 0. A maximum of -1 or 1 gives 0 even at
    // zero health, and so does the setting when it is off.
    struct Case {
        double hp, max;
        bool setting;
        float expected;
    } cases[] = {{0, -1, true, 0}, {0, 1, true, 0}, {50, 100, true, 0}, {25, 100, true, 0.5f},
                 {0, 100, true, 1}, {0, 100, false, 0}, {80, 100, true, 0}};
    for (const Case& c : cases) {
        screen->world.serverHp = c.hp;
        screen->world.serverMaxHp = c.max;
        app->config.low_health_desat = c.setting;
        worldFrame();
        EXPECT_NEAR(recorder->frame()->desaturation, c.expected, 1e-5) << c.hp << "/" << c.max;
    }
}

TEST_F(RenderTest, BackgroundShowsInTheBarsOfALetterboxedScene) {
    worldFrame();
    ASSERT_FALSE(rectColours().empty());
    EXPECT_EQ(rectColours().front(), kPlainBackground);
    // A view from 100 to 700 in a window 800 wide leaves a bar of 100 on each side, where the
    // background stays visible.
    screen->viewRectMin = {100, 0};
    screen->viewRectMax = {700, 600};
    worldFrame();
    EXPECT_EQ(rectColours().front(), kBarsBackground);
}

TEST_F(RenderTest, WeatherTintAndLightningFlashOverTheScene) {
    // The overlay colours are packed with alpha in the top byte, the tint before the flash. The
    // flash's alpha is 70 times its strength: 0.5 gives 35, 3.0 is held at 70 as if it were 1, and
    // 0.02 would give only 1.4 and adds no rectangle.
    struct Case {
        const char* weather;
        float flash;
        bool hide;
        std::vector<ImU32> overlays;
    } cases[] = {
        {"fog", 0, false, {0x5028384Au}},
        {"storm", 1, true, {}},
        {"storm", 1, false, {0x2E38302Au}}, // only a thunderstorm keeps a flash
        {"thunder", 3.0f, false, {0x5A160E0Au, 70u << 24 | 0xFFE1D2u}},
        {"thunder", 0.5f, false, {0x5A160E0Au, 35u << 24 | 0xFFE1D2u}},
        {"thunder", 0.02f, false, {0x5A160E0Au}},
        {"sandstorm", 0, false, {0x465A94B8u}},
        {"snowstorm", 0, false, {0x28B8A89Au}},
        {"autumn_storm", 0, false, {0x2430405Au}},
        {"rain", 0, false, {}},
        {"", 0, false, {}},
    };
    for (const Case& c : cases) {
        screen->weatherEffect = c.weather;
        app->config.hide_weather = c.hide;
        screen->weatherParams.flash = c.flash;
        worldFrame(0); // a repeated frame: the weather does not decay the flash
        std::vector<ImU32> colours = rectColours();
        // Erasing from an empty vector is undefined, so a frame without a background has to stop
        // the test here.
        ASSERT_FALSE(colours.empty());
        colours.erase(colours.begin()); // the background
        EXPECT_EQ(colours, c.overlays) << c.weather << " flash " << c.flash;
    }
}

TEST_F(RenderTest, RepeatedFrameDrawsTheWorldButNoEffectRecord) {
    screen->playerPlaced = true;
    screen->noteHealEffect(1, 1);
    screen->spawnFlameZone(2, 2, 5);
    screen->emitHitParticles(0, 0);
    // A copy taken before the frame, so that any movement of the live particle shows up against
    // it.
    const Particle before = screen->particles.front();
    worldFrame(0);
    // The ring is drawn even when no time passes, while the flame zone's glow and the splinters
    // are left out and the ages stand still.
    EXPECT_GE(recorder->indexOf(Kind::Quad, ":ground_ring"), 0);
    EXPECT_EQ(recorder->count(":brand_glow"), 0u);
    EXPECT_EQ(recorder->count(":splinter"), 0u);
    EXPECT_EQ(screen->particles.front().y, before.y);
    EXPECT_EQ(screen->healMarks.front().age, 0.0f);
    // The effects held back above were kept, not lost: the first frame with time passing draws one
    // glow and 11 splinters, and the heal mark begins to age.
    worldFrame(0.016f);
    EXPECT_EQ(recorder->count(":brand_glow"), 1u);
    EXPECT_EQ(recorder->count(":splinter"), 11u);
    EXPECT_GT(screen->healMarks.front().age, 0.0f);
}
