// The real program walks the gladiator by keys against the development server's practice arena:
// it turns, walks north into the stone wall and stops there, next to a coin, with the 3D world and
// the HUD around it. The frame is saved as PNG for looking at.
#include "arena/session/arena_screen.h"
#include "tests/arena/local_arena_window.h"
#include "tests/fakes/window_shot.h"
#include "tests/fakes/frame_time.h"
#include "tools/devserver/sample_data.h"

#include <GLFW/glfw3.h>
#include <glad/gl.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

TEST(PlayScreenshot, WalksIntoTheWallBesideACoin) {
    if (!arenatest::haveDisplay()) GTEST_SKIP() << "needs a display (run under xvfb-run)";
    namespace fs = std::filesystem;
    arenatest::LocalArenaWindow run;
    ASSERT_TRUE(run.start(
        [](fakes::FakeWeb& web) { arenatest::installDevServerArena(web, false); },
        {},
        [](const std::string& folder) {
            devserver::writeArenaLevelPictures(folder);
            devserver::writeArenaModels(folder, VRL_MODELS_DIR);
        }));
    App& app = *run.app;

    int frames = 0;
    int phase = 0;
    double phaseAt = 0;
    float stoppedZ = 0, lastZ = 0;
    int stillFrames = 0;
    bool wallBuilt = false;
    std::vector<uint8_t> rgba;
    int width = 0, height = 0;
    fakes::FrameTime frameTime; // the test's waits: as much of the client's time on a slow machine
    app.afterDraw = [&](App& a) {
        ++frames;
        const double t = frameTime.tick();
        ImGuiIO& io = ImGui::GetIO();
        if (frames == 1) {
            arenatest::LocalArenaWindow::enterAsGladius(a);
            phaseAt = t;
            return;
        }
        ArenaScreen* s = a.screen == 3 ? a.arenaScreen : nullptr;
        if (fakes::boundReached(a.window)) return;
        if (!s) return;
        if (phase == 0 && s->joined && s->spawnPlaced && s->levelReady && s->world.coinDrops.size() == 3) {
            // Turn half a circle to the left (A), then walk (W): the wall stands 8 north of the spawn.
            phase = 1;
            phaseAt = t;
            fakes::phase("the turn");
            s->playerX = 1.5f; // the spawn line is 60 wide: start in front of the wall
            s->playerZ = -30.0f;
            io.KeysDown[GLFW_KEY_A] = true;
        } else if (phase == 1 && !(s->playerYaw >= 0.0f && std::fabs(s->playerYaw) > 0.01f)) {
            io.KeysDown[GLFW_KEY_A] = true; // held: a focus change of the display may have let it go
        } else if (phase == 1) {
            io.KeysDown[GLFW_KEY_A] = false;
            s->playerYaw = 0; // straight north (+z) for a clean check
            io.KeysDown[GLFW_KEY_W] = true;
            phase = 2;
            phaseAt = t;
            fakes::phase("the walk to the wall");
        } else if (phase == 2) {
            // Walk until the gladiator has stood still for ten frames: a software-rendered frame
            // may take long, and a frame walks at most 0.1 s.
            // W stays held as a player would hold it; the count starts once the walk has begun.
            io.KeysDown[GLFW_KEY_W] = true;
            const bool started = s->playerZ > -29.9f;
            stillFrames = started && std::fabs(s->playerZ - lastZ) < 1e-4f ? stillFrames + 1 : 0;
            lastZ = s->playerZ;
            if (stillFrames < 10) return;
            io.KeysDown[GLFW_KEY_W] = false;
            stoppedZ = s->playerZ;
            for (uint8_t cls : s->obstacleCells) wallBuilt = wallBuilt || cls == 1;
            phase = 3;
            phaseAt = t;
            fakes::phase("stopped at the wall");
        } else if (phase == 3 && t - phaseAt > 0.3) {
            const fakes::Shot shot = fakes::grab(a.window);
            width = shot.width;
            height = shot.height;
            rgba = shot.rgba;
            glfwSetWindowShouldClose(a.window, GLFW_TRUE);
        }
    };
    EXPECT_EQ(app.run(), 0);
    ASSERT_FALSE(rgba.empty()) << "phase " << phase;
    EXPECT_TRUE(wallBuilt);
    // The gladiator walked north and the wall's capsule around z = -22 stopped it short.
    EXPECT_GT(stoppedZ, -28.0f);
    EXPECT_LT(stoppedZ, -22.0f);
    fs::create_directories(VRL_SCREENSHOT_DIR);
    std::ofstream(std::string(VRL_SCREENSHOT_DIR) + "/arena_play.png", std::ios::binary)
        << fakes::encodePng(rgba, width, height);
}
