#pragma once
// The development server's own program and a client window configured as a new user's first run:
// the development defaults (no settings file), the server's ports, and a client folder of its own
// that starts empty, so every picture, model and sound arrives through the download path.
// The test program names the server's binary (VRL_DEVSERVER_BINARY).
#include "app/assets.h"
#include "app/config.h"
#include "app/key_queue.h"
#include "screens/login_screen.h"
#include "shell/app.h"
#include "tests/fakes/dev_server_process.h"
#include "tests/fakes/frame_time.h"
#include "tests/fakes/temp_files.h"
#include "tests/fakes/test_support.h"
#include "tests/fakes/window_bound.h"
#include "ui/texture_cache.h"
#include "ui/widgets.h"

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace fakes {

using testsupport::haveDisplay;

// A left click as the window delivers it: press and release at one place.
inline void click(ImVec2 at) {
    const double t = glfwGetTime();
    keyqueue::onMouseButton(GLFW_MOUSE_BUTTON_LEFT, GLFW_PRESS, at.x, at.y, t);
    keyqueue::onMouseButton(GLFW_MOUSE_BUTTON_LEFT, GLFW_RELEASE, at.x, at.y, t + 0.08);
}

// Whether the picture at this asset path has been loaded and drawn at least once.
inline bool textureShown(const char* path) {
    const CachedTexture* t = getTexture(assetPath(path));
    return t && t->drawId && t->height > 0;
}

struct DevSiteRun {
    // First: it counts from the server's start on and still watches the shutdown.
    WindowBound bound;
    DevServerProcess server;
    testsupport::TempFolder dir;
    testsupport::ScopedEnv dataHome{"XDG_DATA_HOME", (dir / "data").string()};
    testsupport::ScopedEnv configHome{"XDG_CONFIG_HOME", (dir / "config").string()};
    std::unique_ptr<App> app;
    bool vulkan = false; // the client draws through Vulkan (--renderer=vulkan)

    // beforeClient runs once the server answers and before the client's window is made.
    bool start(const std::vector<std::string>& switches = {}, const std::function<void(DevSiteRun&)>& beforeClient = {}) {
        server.copyWrittenFolder = true;
        if (!server.start(switches) || !server.serving()) return false;
        if (beforeClient) beforeClient(*this);
        Config c = loadConfig((dir / "no-settings" / "client_settings.json").string());
        c.api_base = server.api();
        c.web_base = server.base();
        c.arena_ws_url = server.arenaUrl();
        c.public_root = (dir / "client").string();
        c.settings_path = (dir / "launcher_settings.json").string();
        c.window_width = 1600;
        c.window_height = 900;
        c.vulkan = vulkan;
        assets::init(c.public_root, c.web_base.c_str(), c.public_root);
        app = std::make_unique<App>(std::move(c));
        return true;
    }
    ~DevSiteRun() {
        if (app) app->shutdown();
        assets::shutdown();
    }

    // The login card's form filled and sent, as a player does.
    static void signIn(App& a, const char* user, const char* password) {
        copyToBuffer(a.loginScreen->userName, sizeof a.loginScreen->userName, user);
        copyToBuffer(a.loginScreen->password, sizeof a.loginScreen->password, password);
        a.loginScreen->submitLogin();
    }
};

// Runs the window until step says it is done or the test's bound is reached; step runs after every
// frame with the seconds since the first one, counted as FrameTime counts them: a step's waits
// stretch over as many frames as a slow machine's client needs. With frameClock the
// screens' clock reads the time their frame began, so a step sees the time the screens saw in the
// frame it follows (a timer that ran out, what is left of one), however long the frame took.
inline void runUntil(App& app, const std::function<bool(App&, double)>& step, bool frameClock = false) {
    FrameTime time;
    double frameBegan = glfwGetTime();
    if (frameClock) app.clock = [&frameBegan] { return frameBegan; };
    app.afterDraw = [&](App& a) {
        const double t = time.tick();
        if (!boundReached(a.window) && step(a, t)) glfwSetWindowShouldClose(a.window, GLFW_TRUE);
        frameBegan = glfwGetTime();
    };
    EXPECT_EQ(app.run(), 0);
    if (frameClock) app.clock = [] { return glfwGetTime(); };
}

} // namespace fakes
