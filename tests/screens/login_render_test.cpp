// The login screen drawn by the real client window through OpenGL, with the landing pictures
// served by the fake back end. Set VRL_SCREENSHOT_DIR to keep the frame as login_screen.png.
#include "app/assets.h"
#include "shell/app.h"
#include "screens/login_screen.h"
#include "tests/fakes/fake_web.h"
#include "tests/fakes/landing_pictures.h"
#include "tests/fakes/test_support.h"
#include "tests/fakes/window_shot.h"
#include "ui/texture_cache.h"
#include "tests/fakes/http_environment.h"

#include <GLFW/glfw3.h>
#include <glad/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

using testsupport::haveDisplay;

struct Rgb {
    int r, g, b;
};

bool near(Rgb a, Rgb b, int tolerance) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

// The landing pictures served by the fake back end, and a client configuration that reads them.
struct LandingSite {
    testsupport::TempFolder site, local, data;
    testsupport::ScopedEnv dataHome{"XDG_DATA_HOME", data.path().string()};
    fakes::FakeWeb web;

    bool start() {
        fakes::writeLandingPictures(site.path().string());
        if (!web.start()) return false;
        fakes::installShellDefaults(web, "api/");
        web.serveFolder("", site.path().string());
        assets::init(local.path().string(), web.baseUrl().c_str(), local.path().string());
        return true;
    }
    Config config() const {
        Config c;
        c.api_base = web.baseUrl() + "api/";
        c.web_base = web.baseUrl();
        c.public_root = local.path().string();
        return c;
    }
};

} // namespace

TEST(LoginRender, CardNavigationFooterAndPicturesAreDrawn) {
    if (!haveDisplay()) GTEST_SKIP() << "needs a display (run under xvfb-run)";
    LandingSite landing;
    ASSERT_TRUE(landing.start());
    App app(landing.config());

    int frames = 0;
    fakes::Shot window;
    app.afterDraw = [&](App& a) {
        ++frames;
        CachedTexture* bg = getTexture(landingImagePath(a.config, "bg_login.webp"));
        CachedTexture* logo = getTexture(landingImagePath(a.config, "newlogo.webp"));
        CachedTexture* shot = getTexture(landingImagePath(a.config, "screen2.webp"));
        // Pictures arrive over a few frames (download, decode, upload); then one more frame.
        static int readyAt = -1;
        if (readyAt < 0 && bg->drawId && logo->drawId && shot->drawId) readyAt = frames;
        if ((readyAt < 0 || frames < readyAt + 2) && frames < 600) return;
        window = fakes::grab(a.window);
        glfwSetWindowShouldClose(a.window, GLFW_TRUE);
    };
    ASSERT_EQ(app.run(), 0);
    app.shutdown();
    assets::shutdown();
    const int width = window.width, height = window.height;
    ASSERT_EQ(width, 1600);
    ASSERT_EQ(height, 900);
    ASSERT_LT(frames, 600) << "the landing pictures never arrived";

    if (const char* dir = std::getenv("VRL_SCREENSHOT_DIR"); dir && *dir)
        fakes::save(window, std::filesystem::path(dir) / "login_screen.png");
    auto at = [&](int x, int y) {
        const uint32_t c = window.at(x, y);
        return Rgb{int(c >> 16 & 0xFF), int(c >> 8 & 0xFF), int(c & 0xFF)};
    };

    // Stage geometry at scale 1 on 1600×900: the card starts at x≈327, y≈368 and is 267 wide.
    const int cardLeft = 327, cardTop = 368;
    // Inside the card's inner border, left of its contents: the warm body gradient.
    Rgb body = at(cardLeft + 7, cardTop + 60);
    EXPECT_GT(body.r, body.b) << body.r << "," << body.g << "," << body.b;
    EXPECT_GT(body.r, 30);
    EXPECT_LT(body.r, 110);

    // Navigation bar: its border colour appears in the column below the card.
    bool navBorder = false;
    for (int y = 600; y < height && !navBorder; ++y) navBorder = near(at(330, y), Rgb{0x8a, 0x62, 0x30}, 14);
    EXPECT_TRUE(navBorder);

    // The background picture fills the display: its centre is not the clear colour.
    Rgb centre = at(width / 2, height / 2);
    EXPECT_FALSE(near(centre, Rgb{11, 2, 2}, 3));

    // The logo's gold letters at the top centre.
    bool gold = false;
    for (int y = 20; y < 140 && !gold; ++y)
        for (int x = 600; x < 1000 && !gold; ++x) {
            Rgb p = at(x, y);
            gold = p.r > 200 && p.g > 120 && p.b < 120;
        }
    EXPECT_TRUE(gold);
}

// A long refusal on the card as the player sees it: the error box holds every line of it, far more
// than six, and the fields follow below it. Saved as login_long_error.png.
TEST(LoginRender, LongRefusalFillsTheErrorBoxWhole) {
    if (!haveDisplay()) GTEST_SKIP() << "needs a display (run under xvfb-run)";
    LandingSite landing;
    ASSERT_TRUE(landing.start());
    App app(landing.config());
    std::string refusal = "Dein Zugang ist gesperrt.";
    for (int i = 1; i <= 12; ++i) refusal += " Grund " + std::to_string(i) + ": Verstoß gegen die Arenaregeln.";
    refusal += " ENDE";
    app.pendingMessage = refusal;

    int frames = 0;
    fakes::Shot window;
    app.afterDraw = [&](App& a) {
        if (++frames < 30) return;
        window = fakes::grab(a.window);
        glfwSetWindowShouldClose(a.window, GLFW_TRUE);
    };
    ASSERT_EQ(app.run(), 0);
    app.shutdown();
    assets::shutdown();
    ASSERT_FALSE(window.rgba.empty());
    fakes::saveScreenshot(window, "login_long_error.png");

    // The error box (a dark red fill over the card's warm brown) in a column right of its text: the
    // card starts at x≈327, its box ends 10 px before the card's right edge at x≈594, the text 8 px
    // before that. Its longest run down the card: twelve reasons take well over six lines.
    auto boxFill = [&](int y) {
        const uint32_t c = window.at(580, y);
        const int r = int(c >> 16 & 0xFF), g = int(c >> 8 & 0xFF), b = int(c & 0xFF);
        return r > g + 30 && r > b + 30;
    };
    int longest = 0, run = 0;
    for (int y = 368; y < window.height; ++y) {
        run = boxFill(y) ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    EXPECT_GT(longest, 12 * 12);
}
