// The development server's own program and the real client as a new user's first run starts them,
// shared by the screenshot tests that follow the README's rows against it.
#pragma once
#include "app/assets.h"
#include "app/config.h"
#include "screens/login_screen.h"
#include "shell/app.h"
#include "tests/fakes/dev_server_process.h"
#include "tests/fakes/temp_files.h"

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

inline bool haveDisplay() { return std::getenv("DISPLAY") && *std::getenv("DISPLAY"); }

// The development server's program and a client window configured as a new user's first run: the
// development defaults (no settings file), the server's ports, and a client folder of its own that
// starts empty.
struct DevSiteRun {
    fakes::DevServerProcess server;
    testsupport::TempFolder dir;
    testsupport::ScopedEnv dataHome{"XDG_DATA_HOME", (dir / "data").string()};
    testsupport::ScopedEnv configHome{"XDG_CONFIG_HOME", (dir / "config").string()};
    std::unique_ptr<App> app;

    bool start(const std::vector<std::string>& switches = {}) {
        if (!server.start(switches) || !server.serving()) return false;
        Config c = loadConfig((dir / "no-settings" / "client_settings.json").string());
        c.api_base = server.api();
        c.web_base = server.base();
        c.arena_ws_url = server.arenaUrl();
        c.public_root = (dir / "client").string();
        c.settings_path = (dir / "launcher_settings.json").string();
        c.window_width = 1600;
        c.window_height = 900;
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

// Runs the window until step says it is done or the time limit has passed; step runs after every
// frame with the seconds since the first one.
inline void runUntil(App& app, const std::function<bool(App&, double)>& step, double limitSeconds = 120) {
    double startedAt = -1;
    app.afterDraw = [&](App& a) {
        const double t = glfwGetTime();
        if (startedAt < 0) startedAt = t;
        if (step(a, t - startedAt) || t - startedAt > limitSeconds) glfwSetWindowShouldClose(a.window, GLFW_TRUE);
    };
    EXPECT_EQ(app.run(), 0);
}
