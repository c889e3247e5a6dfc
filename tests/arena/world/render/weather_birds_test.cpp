// Weather particles, splashes, bolts and strikes with their time-step clamp, and the bird swarms
// with their start, cover and cell rules.
#include "tests/arena/world/render/render_fixture.h"

#include "arena/world/effect_rules.h"

#include <cmath>

using rendertest::RenderTest;

// Calls the screen's weather and bird functions directly with chosen time steps, then reads the
// particle, splash, bolt, fire and bird lists they leave on the screen; the recorder shows what
// was drawn. These lists carry over from call to call, so the order of steps within a test
// matters. Values that vary from run to run are checked as ranges or averages.
TEST_F(RenderTest, WeatherKeepsItsParticleCount) {
    // Performance mode keeps a quarter: storm falls from 700 to 175. Names match by exact case, so
    // "Rain" gets no particles. All cases share one screen, so each change of weather must also
    // replace the particles of the case before.
    struct Case {
        const char* weather;
        bool performance;
        size_t count;
    } cases[] = {{"rain", false, 520}, {"storm", false, 700}, {"storm", true, 175}, {"snow", false, 140},
                 {"autumn_storm", true, 37}, {"fog", false, 0}, {"Rain", false, 0}};
    for (const Case& c : cases) {
        screen->weatherEffect = c.weather;
        app->config.performance_mode = c.performance;
        screen->drawWeather(0.016f);
        EXPECT_EQ(screen->weatherLayers.particles.size(), c.count) << c.weather;
    }
}

TEST_F(RenderTest, WeatherNeverAdvancesMoreThanAHundredthOfASecondTwentieth) {
    screen->weatherEffect = "snow";
    screen->drawWeather(0.016f);
    // A copy, because the next call moves the particle in place; the reference taken after that
    // call sees the moved one.
    const WeatherParticle before = screen->weatherLayers.particles[0];
    screen->drawWeather(0.3f); // clamped to 0.05 s
    const WeatherParticle& after = screen->weatherLayers.particles[0];
    // The phase grows by the step itself, so 0.05 here shows the clamp; an unclamped step would
    // give 0.3.
    EXPECT_NEAR(after.phase - before.phase, 0.05f, 1e-5);
    EXPECT_NEAR(after.y - before.y, before.vy * 0.05f, 1e-4);
    const WeatherParticle frozen = after;
    screen->drawWeather(-1.0f); // a negative frame advances nothing
    EXPECT_EQ(screen->weatherLayers.particles[0].phase, frozen.phase);
    EXPECT_EQ(screen->weatherLayers.particles[0].y, frozen.y);
}

TEST_F(RenderTest, RainDriftsWithTheWindAndSplashesAreCapped) {
    screen->weatherEffect = "rain";
    screen->windDir = -1;
    screen->drawWeather(0.016f);
    // The speed is averaged over all drops, and its sign follows windDir: about -2.2 for rain and
    // -7.5 for storm.
    double vx = 0;
    for (const WeatherParticle& p : screen->weatherLayers.particles) vx += p.vx;
    EXPECT_NEAR(vx / double(screen->weatherLayers.particles.size()), -2.2, 0.15);
    for (int i = 0; i < 200; ++i) {
        // Cleared on each pass, so the counts after the loop belong to the last frame alone.
        recorder->clear();
        screen->drawWeather(0.05f);
        EXPECT_LE(screen->weatherLayers.splashes.size(), 70u);
    }
    EXPECT_GT(recorder->count(":splash"), 0u);
    EXPECT_GT(recorder->count(":rain"), 0u);

    screen->weatherEffect = "storm";
    // Starts from empty layers, so that no rain drop is left to pull the storm's average towards
    // -2.2.
    screen->weatherLayers = {};
    screen->drawWeather(0.016f);
    vx = 0;
    for (const WeatherParticle& p : screen->weatherLayers.particles) vx += p.vx;
    EXPECT_NEAR(vx / double(screen->weatherLayers.particles.size()), -7.5, 0.15);
}

TEST_F(RenderTest, HiddenWeatherFreezesEverything) {
    screen->weatherEffect = "thunder";
    app->config.hide_weather = true;
    // Thunder lets a flash stand where rain would clear it, so a value still at 1 after a 0.05 s
    // step shows that neither decay nor clearing took place.
    screen->weatherParams.flash = 1;
    screen->drawWeather(0.05f);
    EXPECT_TRUE(screen->weatherLayers.particles.empty());
    EXPECT_EQ(screen->weatherParams.flash, 1.0f);
    EXPECT_TRUE(recorder->calls().empty());
}

TEST_F(RenderTest, ThunderBoltsFlashAndStrikesBurnOneFireAtATime) {
    screen->weatherEffect = "thunder";
    // Shorter than the 0.05 s step, so bolts are due within the very next call.
    screen->weatherParams.boltInterval = 0.04f;
    screen->drawWeather(0.05f);
    EXPECT_GE(screen->weatherLayers.bolts.size(), 2u);
    EXPECT_LE(screen->weatherLayers.bolts.size(), 4u);
    EXPECT_FLOAT_EQ(screen->weatherParams.flash, 0.85f);
    // Each bolt is drawn as two quads.
    EXPECT_EQ(recorder->count(":bolt"), 2 * screen->weatherLayers.bolts.size());

    // No decor between 4 and 32 units: the strike hits the open floor and burns for 3.5 s.
    screen->weatherParams.strikeTimer = 0;
    // With the timer at 0 and an interval below the step, the strike falls due in the next call.
    screen->weatherParams.strikeInterval = 0.01f;
    screen->drawWeather(0.05f);
    ASSERT_EQ(screen->weatherLayers.fires.size(), 1u);
    const LightningFire fire = screen->weatherLayers.fires[0];
    EXPECT_FLOAT_EQ(fire.lifetime, 3.5f);
    // On open floor the strike lands in a ring of 6 to 20 units around the player.
    const float d = std::hypot(fire.x - screen->playerX, fire.z - screen->playerZ);
    EXPECT_GE(d, 6.0f);
    EXPECT_LE(d, 20.0f);
    // While it burns no new strike starts, however long the interval has run.
    screen->weatherParams.strikeInterval = 0.01f;
    recorder->clear();
    screen->drawWeather(0.05f);
    EXPECT_EQ(screen->weatherLayers.fires.size(), 1u);
    EXPECT_EQ(recorder->count(":fire"), 1u);
    EXPECT_EQ(recorder->of(gfx::SceneCall::Kind::PointLight).size(), 1u);

    // With decor in reach the strike sets it burning for 6.5 s.
    screen->weatherLayers.fires.clear();
    ArenaDecor tree;
    tree.posX = 10;
    tree.scale = 2;
    tree.modelPath = "assets/models/baum.glb";
    screen->decor = {tree};
    screen->weatherParams.strikeTimer = 0;
    screen->weatherParams.strikeInterval = 0.01f;
    screen->drawWeather(0.05f);
    ASSERT_EQ(screen->weatherLayers.fires.size(), 1u);
    // The fire sits exactly on the tree instead of at a chosen spot in the ring.
    EXPECT_FLOAT_EQ(screen->weatherLayers.fires[0].x, 10);
    EXPECT_FLOAT_EQ(screen->weatherLayers.fires[0].lifetime, 6.5f);

    screen->weatherEffect = "rain"; // another weather clears bolts, fires and the flash
    screen->drawWeather(0.016f);
    EXPECT_TRUE(screen->weatherLayers.bolts.empty());
    EXPECT_TRUE(screen->weatherLayers.fires.empty());
    EXPECT_EQ(screen->weatherParams.flash, 0.0f);
}

TEST_F(RenderTest, SwarmsStartOncePerCellAndNotBeyondTheirCap) {
    EXPECT_TRUE(screen->birdSwarm(5, 5, false));
    const size_t n = screen->birdSwarms.size();
    EXPECT_GE(n, 10u);
    EXPECT_LE(n, 15u);
    EXPECT_FALSE(screen->birdSwarm(5.1f, 5.1f, false)); // same cell, within 26 s
    // 27 s is just past the cell's wait of 26 s, so the same spot may start a swarm again.
    now += 27;
    EXPECT_TRUE(screen->birdSwarm(5, 5, false));

    // The cap is tested before a swarm is added, not after: 119 birds still let in a whole swarm
    // of at least 10, giving 129 or more, while 120 refuse one. Both calls use places not used
    // before, so a cell's wait cannot be the cause of a refusal.
    screen->birdSwarms.assign(119, Bird{});
    EXPECT_TRUE(screen->birdSwarm(-20, -20, false));
    EXPECT_GE(screen->birdSwarms.size(), 129u);
    screen->birdSwarms.assign(120, Bird{});
    EXPECT_FALSE(screen->birdSwarm(-30, -30, false));
}

TEST_F(RenderTest, BirdsRiseFromCoverNearALivingPlayer) {
    ArenaDecor bush;
    bush.posX = 2;
    bush.modelPath = "assets/models/busch.glb";
    ArenaDecor grass;
    grass.posX = -2;
    grass.modelPath = "assets/models/wildgrass.glb";
    screen->decor = {bush, grass};
    screen->world.serverMaxHp = 100;
    screen->world.serverHp = 0; // down: walking starts nothing
    screen->birdsNearBushes(0.016f);
    EXPECT_TRUE(screen->birdSwarms.empty());
    screen->world.serverHp = 50;
    screen->birdsNearBushes(0.016f);
    ASSERT_FALSE(screen->birdSwarms.empty());
    const size_t one = screen->birdSwarms.size();
    EXPECT_LE(one, 15u); // only the bush: plain grass is no cover
    // These 60 steps make 3 s and the 400 below another 20 s, which age the birds. The loops leave
    // the test's clock alone, so the cell's wait cannot run out and start a new swarm.
    for (int i = 0; i < 60; ++i) screen->birdsNearBushes(0.05f);
    EXPECT_EQ(screen->birdSwarms.size(), one); // the bush's cell waits 26 s
    for (int i = 0; i < 400; ++i) screen->birdsNearBushes(0.05f);
    EXPECT_TRUE(screen->birdSwarms.empty()); // gone after 20 s or out of the arena

    float x = 0, z = 0;
    // The bush at x = 2 is 3 units from x = 5 and so within 5.5; its position comes back through x
    // and z. The grass at -2 would be 7 away.
    EXPECT_TRUE(screen->decorNear(5, 0, 5.5f, x, z));
    EXPECT_EQ(x, 2.0f);
    EXPECT_FALSE(screen->decorNear(40, 40, 5.5f, x, z));
}
