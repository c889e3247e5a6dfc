// The real program walks the gladiator by keys against the development server's practice arena:
// it turns, walks north into the generated stone wall and stops there, next to a coin. The frame
// is saved as PNG for looking at.
#include "app/assets.h"
#include "app/shell/app.h"
#include "arena/session/arena_screen.h"
#include "tests/fakes/fake_arena.h"
#include "tests/fakes/fake_web.h"
#include "tests/fakes/sample_assets.h"
#include "tests/fakes/test_support.h"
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
    std::error_code ec;
    fs::create_directories(fs::path(folder) / "assets/models", ec);
    for (const char* model : {"steinwand.glb", "box.glb", "gladiator.glb"})
        fs::copy_file(fs::path(VRL_MODELS_DIR) / model, fs::path(folder) / "assets/models" / model,
                      fs::copy_options::overwrite_existing, ec);
    fakes::FakeWeb web;
    fakes::installShellDefaults(web, "api/");
    devserver::installLoaderData(web, "api/");
    devserver::installArenaData(web, "api/");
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
    float stoppedZ = 0;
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
        if (t - phaseAt > 40) glfwSetWindowShouldClose(a.window, GLFW_TRUE);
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
        } else if (phase == 2 && t - phaseAt > 2.5) {
            io.KeysDown[GLFW_KEY_W] = false;
            stoppedZ = s->playerZ;
            for (uint8_t cls : s->obstacleCells) wallBuilt = wallBuilt || cls == 1;
            phase = 3;
            phaseAt = t;
        } else if (phase == 3 && t - phaseAt > 0.3) {
            glfwGetFramebufferSize(a.window, &width, &height);
            std::vector<uint8_t> flipped(size_t(width) * height * 4);
            glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, flipped.data());
            rgba.resize(flipped.size());
            const size_t row = size_t(width) * 4;
            for (int y = 0; y < height; ++y)
                std::copy_n(&flipped[size_t(height - 1 - y) * row], row, &rgba[size_t(y) * row]);
            glfwSetWindowShouldClose(a.window, GLFW_TRUE);
        }
    };
    EXPECT_EQ(app.run(), 0);
    ASSERT_FALSE(rgba.empty()) << "phase " << phase;
    EXPECT_TRUE(wallBuilt);
    // The gladiator walked north and the wall's capsule (0.22 around z = -22) stopped it short.
    EXPECT_GT(stoppedZ, -28.0f);
    EXPECT_LT(stoppedZ, -22.2f);
    fs::create_directories(VRL_SCREENSHOT_DIR);
    std::ofstream(std::string(VRL_SCREENSHOT_DIR) + "/arena_play.png", std::ios::binary)
        << fakes::encodePng(rgba, width, height);
}
