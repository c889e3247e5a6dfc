// The real program in a living development arena: the Clan-Halle's level under thunder and
// lightning with the maintenance banner switched on, a gold rain and a gold bomb on the ground, and
// an enemy that strikes the gladiator standing beside it until he falls and his death is booked.
// The HUD's top bar carries the sample gladiator's full platinum set.
// The frames are saved as PNG for looking at.
#include "app/http.h"
#include "app/tasks.h"
#include "arena/session/arena_screen.h"
#include "arena/world/effect_rules.h"
#include "gfx/model.h"
#include "ui/fonts.h"
#include "ui/widgets.h"
#include "tests/arena/local_arena_window.h"
#include "tests/fakes/window_bound.h"
#include "tests/fakes/window_shot.h"
#include "tests/fakes/frame_time.h"
#include "tools/devserver/sample_data.h"

#include <GLFW/glfw3.h>
#include <glad/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <vector>

// The public folder the development server itself writes, written once for every run of this
// file: making its pictures takes seconds, copying them a fraction of that.
static const std::filesystem::path& developmentPublicFolder() {
    static testsupport::TempFolder written;
    static const std::filesystem::path folder = [] {
        const std::filesystem::path public_ = written / "public";
        devserver::writePublicFolder(public_.string(), VRL_MODELS_DIR, VRL_SOUNDS_DIR);
        return public_;
    }();
    return folder;
}

// The real program against the development server's arena data, with the public folder the server
// itself writes.
static bool startDevelopmentArena(arenatest::LocalArenaWindow& run) {
    return run.start(
        [](fakes::FakeWeb& web) { arenatest::installDevServerArena(web, true); },
        [](Config& c) { c.language = "en"; },
        [](const std::string& folder) {
            std::error_code ec;
            std::filesystem::copy(developmentPublicFolder(), folder,
                                  std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing, ec);
            ASSERT_FALSE(ec) << ec.message();
        });
}

TEST(LivingArenaScreenshot, ThunderMaintenanceGoldRainAndADeathByAnEnemy) {
    if (!arenatest::haveDisplay()) GTEST_SKIP() << "needs a display (run under xvfb-run)";
    devserver::DevSwitches switches;
    switches.maintenance = true;
    devserver::setDevSwitches(switches);
    arenatest::LocalArenaWindow run;
    ASSERT_TRUE(startDevelopmentArena(run));
    devserver::LocalArena::Timers timers;
    timers.goldBombSec = 2;
    timers.goldRainSec = 2;
    timers.rainLifeSec = 120;
    timers.holeOpenSec = 600;
    timers.strikeGapSec = 0.4;
    timers.blowShare = 0.25;
    run.local->setTimers(timers);
    fakes::phase("the banner up and gold on the ground");
    App& app = *run.app;
    // From the fall on the test drives the screen's clock, a fixed step a frame, up to a second
    // after the fall, and holds it there until the death is booked: the fallen summary is shot
    // then, before the leave three seconds after the fall takes the gladiator back to the camp,
    // however slowly the frames and the booking come.
    constexpr double kScreenStep = 1.0 / 30;
    double screenClock = -1;
    app.clock = [&screenClock] { return screenClock >= 0 ? screenClock : glfwGetTime(); };

    int frames = 0, phase = 0;
    double phaseAt = 0, fellAt = 0;
    bool fallenSummary = false, pvpDeath = true, stillInArena = false;
    std::map<std::string, fakes::Shot> shots;
    std::string weather;
    int platinPieces = 0;
    bool platinSet = false;
    // The coins of the rain and the bomb are drawn as coins, not as the flat squares of a missing model.
    std::map<std::string, bool> coinModels;
    fakes::FrameTime frameTime; // the test's waits: as much of the client's time on a slow machine
    app.afterDraw = [&](App& a) {
        ++frames;
        const double t = frameTime.tick();
        if (frames == 1) {
            a.session.loaderReplyText = Http::get(a.config.api_base + "client/loader.php").body;
            arenatest::LocalArenaWindow::enterAsGladius(a, 3);
            phaseAt = t;
            return;
        }
        if (fakes::boundReached(a.window)) return;
        if (screenClock >= 0 && screenClock < fellAt + 1.0) screenClock += kScreenStep;
        ArenaScreen* s = a.screen == 3 ? a.arenaScreen : nullptr;
        if (!s) return;
        switch (phase) {
        case 0: // in, the banner up, gold on the ground
            if (s->joined && s->levelReady && s->spawnPlaced && s->maintenanceShown && !s->world.goldRainDrops.empty() &&
                !s->world.goldBombCoins.empty() && t - phaseAt > 1.0) {
                weather = s->weatherEffect;
                platinPieces = s->platinEquippedCount;
                platinSet = s->platinSetActive;
                for (const char* type : {"gold", "silver", "jackpot"})
                    coinModels[type] = gfx::Model::get(assetPath(coinModelPath(type)))->ready();
                shots["weather"] = fakes::grab(a.window);
                // No more bombs and rains: on a slow machine their coins would pile up with every
                // second the fight takes, and every frame would draw them all.
                devserver::LocalArena::Timers fight = timers;
                fight.goldBombSec = fight.goldRainSec = 1e6;
                run.local->setTimers(fight);
                phase = 1;
                phaseAt = t;
                fakes::phase("beside the bandit until the gladiator falls");
            }
            break;
        case 1: { // beside the bandit until it has felled the gladiator
            if (s->isDead) {
                screenClock = fellAt = s->now();
                phase = 2;
                fakes::phase("the death booked");
                break;
            }
            const auto bandit = s->world.enemies.find(101);
            if (bandit != s->world.enemies.end()) {
                s->playerX = bandit->second.x + 1.2f;
                s->playerZ = bandit->second.z;
                s->sendState(false, true);
            }
            break;
        }
        case 2: // fallen: the death booked, the fallen summary up a second later
            if (s->deathBooked && screenClock >= fellAt + 1.0) {
                fallenSummary = s->leaveSummaryOpen && s->isDead && !s->leaving;
                pvpDeath = s->pvpDeath;
                stillInArena = a.screen == 3;
                shots["death"] = fakes::grab(a.window);
                phase = 3;
                glfwSetWindowShouldClose(a.window, GLFW_TRUE);
            }
            break;
        }
    };
    EXPECT_EQ(app.run(), 0);
    devserver::setDevSwitches({});
    for (const auto& [name, shot] : shots) fakes::saveScreenshot(shot, "arena_living_" + name + ".png");
    ASSERT_EQ(phase, 3) << "stopped in phase " << phase;
    // The shot shows the fall: still in the arena, the fallen summary up, felled by an enemy.
    EXPECT_TRUE(stillInArena);
    EXPECT_TRUE(fallenSummary);
    EXPECT_FALSE(pvpDeath);
    EXPECT_EQ(weather, "thunder");
    EXPECT_EQ(platinPieces, 4);
    EXPECT_TRUE(platinSet);
    for (const char* type : {"gold", "silver", "jackpot"}) EXPECT_TRUE(coinModels[type]) << type << " coin model";
    EXPECT_EQ(arenatest::actionsPosted(run.web, "player_died"), 1u);
}

// An arena of the list entered as the sample gladiator, drawn some seconds after its level, the
// gladiator and its crates are in (the weather's particles fill the air meanwhile).
struct ListArenaShot {
    fakes::Shot shot;
    std::string weather, name;
    bool halloween = false;
    int candy = 0;
    // Each crate standing in the arena: the middle of its model on the screen (when it is in front
    // of the camera) and the model's size.
    struct Crate {
        bool onScreen = false;
        ImVec2 middle;
        glm::vec3 size{0};
    };
    std::vector<Crate> crates;
};
static ListArenaShot shootListArena(int arenaId) {
    ListArenaShot out;
    arenatest::LocalArenaWindow run;
    EXPECT_TRUE(startDevelopmentArena(run));
    if (!run.app) return out;
    int frames = 0, quietFrames = 0;
    double readyAt = 0;
    fakes::FrameTime frameTime; // the test's waits: as much of the client's time on a slow machine
    run.app->afterDraw = [&](App& a) {
        ++frames;
        const double t = frameTime.tick();
        if (frames == 1) {
            a.session.loaderReplyText = Http::get(a.config.api_base + "client/loader.php").body;
            arenatest::LocalArenaWindow::enterAsGladius(a, arenaId);
            return;
        }
        if (fakes::boundReached(a.window)) return;
        ArenaScreen* s = a.screen == 3 ? a.arenaScreen : nullptr;
        if (!s || !(s->joined && s->levelReady && s->spawnPlaced && !s->world.crates.empty())) return;
        if (readyAt == 0) readyAt = t;
        // Drawn once what the arena fetched and decoded is in: every crate's model ready and no
        // download or decode left for some frames in a row (what the last one made has been drawn
        // by then); at the latest 2.5 s after the arena was in.
        bool cratesReady = true;
        for (const auto& [id, crate] : s->world.crates)
            cratesReady = cratesReady && gfx::Model::get(assetPath(s->crateModelFor(id).path))->ready();
        quietFrames = cratesReady && tasks::pending() == 0 ? quietFrames + 1 : 0;
        if (quietFrames < 5 && t - readyAt < 2.5) return;
        out.halloween = s->halloweenEvent;
        out.candy = s->halloweenCandy;
        out.weather = s->weatherEffect;
        out.name = s->arenaDisplayName;
        for (const auto& [id, crate] : s->world.crates) {
            const CrateModel c = s->crateModelFor(id);
            auto model = gfx::Model::get(assetPath(c.path));
            ListArenaShot::Crate seen;
            if (model->ready()) {
                seen.size = (model->boundsMax() - model->boundsMin()) * c.scale;
                const float middle = c.height + 0.5f * (model->boundsMin().y + model->boundsMax().y) * c.scale;
                seen.onScreen = s->scene.projectToScreen(glm::vec3(crate.x, middle, crate.z), seen.middle);
            }
            out.crates.push_back(seen);
        }
        out.shot = fakes::grab(a.window);
        glfwSetWindowShouldClose(a.window, GLFW_TRUE);
    };
    EXPECT_EQ(run.app->run(), 0);
    return out;
}

// The Halloween event arena of the arena list: its own level in the rain, pumpkin crates, the bats
// on the bars and the candy counter.
TEST(LivingArenaScreenshot, TheHalloweenArenaWithItsCandyCounter) {
    if (!arenatest::haveDisplay()) GTEST_SKIP() << "needs a display (run under xvfb-run)";
    const ListArenaShot arena = shootListArena(4);
    ASSERT_FALSE(arena.shot.rgba.empty());
    fakes::saveScreenshot(arena.shot, "arena_halloween.png");
    EXPECT_TRUE(arena.halloween);
    EXPECT_EQ(arena.candy, 13);
    EXPECT_EQ(arena.weather, "rain");
    // The crates are pumpkins: round and squat, not a barrel standing taller than wide, and orange
    // where one stands in the open arena (away from the HUD's panels).
    ASSERT_FALSE(arena.crates.empty());
    const fakes::Shot& shot = arena.shot;
    const float s = uiScale();
    int seen = 0;
    for (const ListArenaShot::Crate& c : arena.crates) {
        EXPECT_GT(std::min(c.size.x, c.size.z), c.size.y) << "the crate model stands taller than wide";
        if (!c.onScreen || c.middle.x < 130 * s || c.middle.x > shot.width - 300 * s || c.middle.y < 60 * s ||
            c.middle.y > shot.height - 80 * s)
            continue;
        ++seen;
        const int x = int(c.middle.x), y = int(c.middle.y), r = int(std::max(4 * s, 3.0f));
        size_t orange = 0;
        for (int py = y - r; py <= y + r; ++py)
            for (int px = x - r; px <= x + r; ++px) {
                if (px < 0 || py < 0 || px >= shot.width || py >= shot.height) continue;
                const uint32_t rgb = shot.at(px, py);
                const float R = float(rgb >> 16 & 0xFF), G = float(rgb >> 8 & 0xFF), B = float(rgb & 0xFF);
                orange += R > 120 && G > 0.3f * R && G < 0.68f * R && B < 0.3f * R;
            }
        const size_t patch = size_t((2 * r + 1) * (2 * r + 1));
        EXPECT_GT(orange, patch / 2) << "no pumpkin orange at the crate on the screen at " << x << "," << y;
    }
    EXPECT_GT(seen, 0) << "no crate in the open arena";
}

// The arenas of the list that show the other weathers, each drawn in its own level.
TEST(LivingArenaScreenshot, TheListsArenasUnderTheirOwnWeathers) {
    if (!arenatest::haveDisplay()) GTEST_SKIP() << "needs a display (run under xvfb-run)";
    struct Case {
        int arenaId;
        const char* name;
        const char* weather;
    };
    const Case cases[] = {{5, "Nebelsumpf", "fog"},
                          {6, "Sturmfeld", "storm"},
                          {7, "Herbstwald", "autumn_storm"},
                          {8, "Sonnenhang", "sunny_storm"},
                          {9, "Eisfeld", "snowstorm"}};
    fakes::WindowBound bound; // one for all the arenas' windows
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fakes::phase(c.name);
        const ListArenaShot arena = shootListArena(c.arenaId);
        ASSERT_FALSE(arena.shot.rgba.empty());
        fakes::saveScreenshot(arena.shot, std::string("arena_weather_") + c.weather + ".png");
        EXPECT_EQ(arena.weather, c.weather);
        EXPECT_EQ(arena.name, c.name);
        EXPECT_FALSE(arena.halloween);
    }
}
