// The hub and the loading screen drawn by the real program's OpenGL path against the development
// server's sample data; the frames are saved as PNG files for looking at, and checked for the
// colours each screen must show.
#include "app/assets.h"
#include "screens/loader_screen.h"
#include "screens/login_screen.h"
#include "ui/fonts.h"
#include "ui/texture_cache.h"
#include "screens/main_frame.h"
#include "tests/fakes/fake_arena.h"
#include "tests/fakes/sample_assets.h"
#include "tests/screens/screens_support.h"
#include "tools/devserver/sample_data.h"

#include <GLFW/glfw3.h>
#include <glad/gl.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

namespace {

bool haveDisplay() { return std::getenv("DISPLAY") && *std::getenv("DISPLAY"); }

struct Shot {
    int width = 0, height = 0;
    std::vector<uint8_t> rgba; // top row first

    uint32_t at(int x, int y) const {
        const uint8_t* p = &rgba[(static_cast<size_t>(y) * width + x) * 4];
        return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    }
};

Shot grab(GLFWwindow* window) {
    Shot s;
    glfwGetFramebufferSize(window, &s.width, &s.height);
    std::vector<uint8_t> flipped(static_cast<size_t>(s.width) * s.height * 4);
    glReadPixels(0, 0, s.width, s.height, GL_RGBA, GL_UNSIGNED_BYTE, flipped.data());
    s.rgba.resize(flipped.size());
    const size_t row = static_cast<size_t>(s.width) * 4;
    for (int y = 0; y < s.height; ++y)
        std::copy_n(&flipped[static_cast<size_t>(s.height - 1 - y) * row], row, &s.rgba[static_cast<size_t>(y) * row]);
    return s;
}

void save(const Shot& s, const std::string& name) {
    std::filesystem::create_directories(VRL_SCREENSHOT_DIR);
    std::ofstream(std::string(VRL_SCREENSHOT_DIR) + "/" + name, std::ios::binary)
        << fakes::encodePng(s.rgba, s.width, s.height);
}

} // namespace

TEST(Screenshots, HubAndLoadingScreen) {
    if (!haveDisplay()) GTEST_SKIP() << "needs a display (run under xvfb-run)";
    testsupport::TempFolder dir;
    const std::string folder = (dir / "public").string();
    fakes::writeSamplePublicFolder(folder);
    std::filesystem::create_directories(dir / "public/assets/models");
    for (const auto& entry : std::filesystem::directory_iterator(VRL_MODELS_DIR))
        std::filesystem::copy_file(entry.path(), dir / "public/assets/models" / entry.path().filename());
    devserver::writeScreenPictures(folder);
    fakes::FakeWeb web;
    fakes::installShellDefaults(web, "api/");
    devserver::installHubData(web, "api/");
    devserver::installLoaderData(web, "api/");
    web.serveFolder("", folder);
    ASSERT_TRUE(web.start());
    fakes::FakeArena arena;
    ASSERT_TRUE(arena.start());

    Config c;
    c.api_base = web.baseUrl() + "api/";
    c.web_base = web.baseUrl();
    c.arena_ws_url = arena.url();
    c.public_root = folder;
    c.settings_path = (dir / "launcher_settings.json").string();
    c.window_width = 1600;
    c.window_height = 900;
    assets::init(folder, c.web_base.c_str(), folder);
    App app(std::move(c));

    int frames = 0;
    double loaderOpenedAt = 0;
    Shot login, hub, welcome, brief;
    float cardLeft = 0, cardBottom = 0;
    double firstFrameAt = 0;
    int loginFrame = 0;
    app.afterDraw = [&](App& a) {
        ++frames;
        const double t = glfwGetTime();
        if (frames == 1) firstFrameAt = t;
        if (login.rgba.empty() && t - firstFrameAt < 3.0) {
            // The sample server runs a newbie event: its notice opens over the login screen.
        } else if (login.rgba.empty()) {
            loginFrame = frames;
            login = grab(a.window);
            if (a.loginScreen && a.loginScreen->eventNoticeVisible) {
                const float s = uiScale(), W = float(login.width), H = float(login.height);
                const float cw = std::min(W - 40 * s, 520 * s);
                CachedTexture* picture = getTexture(assets::normalizePath(a.config, a.loginScreen->eventImage));
                const float ph = picture->width > 1 ? float(picture->height) * cw / float(picture->width) : 0.0f;
                const float ch = std::min(H - 40 * s, 250 * s + ph);
                cardLeft = (W - cw) / 2;
                cardBottom = (H + ch) / 2;
            }
            a.session.loggedIn = true;
            a.session.username = "tester";
            a.session.userId = 1;
            a.setScreen(1);
        } else if (frames == loginFrame + 60 && a.screen == 1) {
            hub = grab(a.window);
            a.mainFrame->openPage("page=arena");
            loaderOpenedAt = t;
        } else if (a.screen == 2 && welcome.rgba.empty() && t - loaderOpenedAt > 1.0) {
            welcome = grab(a.window);
        } else if (a.screen == 2 && a.loaderScreen && a.loaderScreen->briefShown &&
                   a.loaderScreen->clock() - a.loaderScreen->briefShownAt > 1.0) {
            brief = grab(a.window);
            glfwSetWindowShouldClose(a.window, GLFW_TRUE);
        } else if (t - loaderOpenedAt > 30 && loaderOpenedAt > 0) {
            glfwSetWindowShouldClose(a.window, GLFW_TRUE);
        }
    };
    EXPECT_EQ(app.run(), 0);
    ASSERT_FALSE(login.rgba.empty());
    save(login, "login_newbie_event.png");
    ASSERT_GT(cardLeft, 0.0f) << "the newbie notice is open";
    // The card's own colour near its lower left corner, the darkened landing page beside it.
    EXPECT_EQ(login.at(int(cardLeft) + 8, int(cardBottom) - 8), 0x1a1008u);
    EXPECT_NE(login.at(int(cardLeft) - 8, int(cardBottom) - 8), 0x1a1008u);
    ASSERT_FALSE(hub.rgba.empty());
    save(hub, "hub.png");
    // The stage is centred with its gold-skin backdrop; the navigation bar spans the stage.
    EXPECT_LT(hub.at(2, hub.height / 2) >> 16, 40u);
    EXPECT_NE(hub.at(hub.width / 2, 2), hub.at(2, 2));
    ASSERT_FALSE(welcome.rgba.empty());
    save(welcome, "loader_welcome.png");
    ASSERT_FALSE(brief.rgba.empty());
    save(brief, "loader_brief.png");
    // The briefing panel is narrower than the welcome panel: at a fifth of the width both show
    // the drapes, at the centre the panel.
    EXPECT_NE(brief.at(brief.width / 2, brief.height / 2), brief.at(brief.width / 5, brief.height / 2));
    app.shutdown();
    assets::shutdown();
}
