// The real program walks the gladiator by keys against the development server's practice arena:
// it turns, walks north into the stone wall and stops there, next to a coin, with the 3D world and
// the HUD around it. The frame is saved as PNG for looking at.
#include "app/assets.h"
#include "app/shell/app.h"
#include "arena/session/arena_screen.h"
#include "tests/fakes/fake_arena.h"
#include "tests/fakes/fake_web.h"
#include "tests/fakes/sample_assets.h"
#include "tests/fakes/test_support.h"
#include "tests/fakes/window_shot.h"
#include "tools/devserver/local_arena.h"
#include "tools/devserver/sample_data.h"

#include <GLFW/glfw3.h>
#include <glad/gl.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

bool haveDisplay() { return std::getenv("DISPLAY") && *std::getenv("DISPLAY"); }

} // namespace

TEST(PlayScreenshot, WalksIntoTheWallBesideACoin) {
    if (!haveDisplay()) GTEST_SKIP() << "needs a display (run under xvfb-run)";
    namespace fs = std::filesystem;
    testsupport::TempFolder dir;
    const std::string folder = (dir / "public").string();
    fakes::writeSamplePublicFolder(folder);
    devserver::writeArenaLevelPictures(folder);
    devserver::writeArenaModels(folder, VRL_MODELS_DIR);
    fakes::FakeWeb web;
    fakes::installShellDefaults(web, "api/");
    devserver::installLoaderData(web, "api/");
    devserver::installArenaData(web, "api/");
    devserver::installArenaHudData(web, "api/");
    web.serveFolder("", folder);
    ASSERT_TRUE(web.start());
    fakes::FakeArena server;
    ASSERT_TRUE(server.start());
    devserver::LocalArena local(server, 1);
    local.start(50);

    Config c;
    c.api_base = web.baseUrl() + "api/";
    c.web_base = web.baseUrl();
    c.arena_ws_url = server.url();
    c.public_root = folder;
    c.settings_path = (dir / "launcher_settings.json").string();
    c.window_width = 1280;
    c.window_height = 720;
    assets::init(folder, c.web_base.c_str(), folder);
    App app(std::move(c));

    int frames = 0;
    int phase = 0;
    double phaseAt = 0;
    float stoppedZ = 0, lastZ = 0;
    int stillFrames = 0;
    bool wallBuilt = false;
    std::vector<uint8_t> rgba;
    int width = 0, height = 0;
    app.afterDraw = [&](App& a) {
        ++frames;
        const double t = glfwGetTime();
        ImGuiIO& io = ImGui::GetIO();
        if (frames == 1) {
            a.session.loggedIn = true;
            a.session.username = "gladius";
            a.session.characterName = "Gladius";
            a.session.userId = 1001;
            a.setScreen(1);
            a.enterArena(1, "dev-join-token");
            phaseAt = t;
            return;
        }
        ArenaScreen* s = a.screen == 3 ? a.arenaScreen : nullptr;
        if (t - phaseAt > 120) glfwSetWindowShouldClose(a.window, GLFW_TRUE);
        if (!s) return;
        if (phase == 0 && s->joined && s->spawnPlaced && s->levelReady && s->world.coinDrops.size() == 3) {
            // Turn half a circle to the left (A), then walk (W): the wall stands 8 north of the spawn.
            phase = 1;
            phaseAt = t;
            s->playerX = 1.5f; // the spawn line is 60 wide: start in front of the wall
            s->playerZ = -30.0f;
            io.KeysDown[GLFW_KEY_A] = true;
        } else if (phase == 1 && s->playerYaw >= 0.0f && std::fabs(s->playerYaw) > 0.01f) {
            io.KeysDown[GLFW_KEY_A] = false;
            s->playerYaw = 0; // straight north (+z) for a clean check
            io.KeysDown[GLFW_KEY_W] = true;
            phase = 2;
            phaseAt = t;
        } else if (phase == 2) {
            // Walk until the gladiator has stood still for ten frames: a software-rendered frame
            // may take long, and a frame walks at most 0.1 s.
            stillFrames = std::fabs(s->playerZ - lastZ) < 1e-4f ? stillFrames + 1 : 0;
            lastZ = s->playerZ;
            if (stillFrames < 10) return;
            io.KeysDown[GLFW_KEY_W] = false;
            stoppedZ = s->playerZ;
            for (uint8_t cls : s->obstacleCells) wallBuilt = wallBuilt || cls == 1;
            phase = 3;
            phaseAt = t;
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
