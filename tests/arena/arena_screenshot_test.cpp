// The arena screen drawn by the real program against the development server's sample data and
// its local arena; the frame is saved as PNG for looking at and checked for what it must show.
#include "arena/session/arena_screen.h"
#include "tests/arena/local_arena_window.h"
#include "tools/devserver/sample_data.h"

#include <GLFW/glfw3.h>
#include <glad/gl.h>
#include "tests/fakes/window_shot.h"
#include "tests/fakes/frame_time.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

using fakes::Shot;
using fakes::grab;

} // namespace

TEST(ArenaScreenshot, JoinedArenaWithEnemiesAndAnotherPlayer) {
    if (!arenatest::haveDisplay()) GTEST_SKIP() << "needs a display (run under xvfb-run)";
    arenatest::LocalArenaWindow run;
    ASSERT_TRUE(run.start([](fakes::FakeWeb& web) {
        devserver::installLoaderData(web, "api/");
        devserver::installArenaData(web, "api/");
    }));
    App& app = *run.app;

    // A second player in the same arena, run beside the window's own client.
    Config otherConfig = app.config;
    otherConfig.settings_path = (run.dir / "other_settings.json").string();
    App other(std::move(otherConfig));
    other.session.loggedIn = true;
    other.session.userId = 1002;
    other.session.characterName = "Aulus";
    std::unique_ptr<ArenaScreen> otherScreen;
    int frames = 0;
    double enteredAt = 0;
    Shot shot;
    fakes::FrameTime frameTime; // the test's waits: as much of the client's time on a slow machine
    app.afterDraw = [&](App& a) {
        ++frames;
        const double t = frameTime.tick();
        if (frames == 1) {
            arenatest::LocalArenaWindow::enterAsGladius(a);
            enteredAt = t;
            other.session.arenaId = 1;
            other.session.wsJoinToken = "join-other";
            otherScreen = std::make_unique<ArenaScreen>(other);
        }
        if (otherScreen) {
            otherScreen->loadLevel();
            otherScreen->pumpRequests();
            otherScreen->handleSocket();
            otherScreen->processEventQueue();
            if (otherScreen->joined && frames % 20 == 0) {
                otherScreen->playerX = 12;
                otherScreen->playerZ = 6;
                otherScreen->sendState(false, true);
            }
        }
        if (a.screen == 3 && a.arenaScreen && a.arenaScreen->joined && a.arenaScreen->world.enemies.size() == 3 &&
                   a.arenaScreen->world.players.count(1002) && frames % 30 == 0 && t - enteredAt > 1.0) {
            shot = grab(a.window);
            glfwSetWindowShouldClose(a.window, GLFW_TRUE);
        } else {
            fakes::boundReached(a.window);
        }
    };
    EXPECT_EQ(app.run(), 0);
    ASSERT_FALSE(shot.rgba.empty());
    fakes::saveScreenshot(shot, "arena.png");
    // The 3D world fills the view: its backdrop (the floor's picture is not among this test's
    // files) lies behind everything the world render draws; the enemies and the other player are
    // in the world (the grab waits for them), their markers are checked by the HUD's minimap tests.
    EXPECT_GT(shot.count(0x453020), size_t(shot.width) * size_t(shot.height) / 3);
    otherScreen.reset();
}
