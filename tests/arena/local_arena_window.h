#pragma once
// The arena screenshot tests' common setup: the development server's sample public folder and web
// routes on loopback, its local arena, and an App window (1280×720) configured against them, which
// signs in as the sample player and enters the arena on its first frame. The client's own public
// folder starts empty: every asset arrives through the download path.
#include "app/assets.h"
#include "app/http.h"
#include "arena/session/arena_screen.h"
#include "shell/app.h"
#include "tests/fakes/fake_arena.h"
#include "tests/fakes/fake_web.h"
#include "tests/fakes/frame_time.h"
#include "tests/fakes/sample_assets.h"
#include "tests/fakes/test_support.h"
#include "tests/fakes/window_bound.h"
#include "tools/devserver/local_arena.h"
#include "tools/devserver/sample_data.h"

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

namespace arenatest {

using testsupport::haveDisplay;

// The development server's arena, HUD, camp and loader routes in the server's own order (the camp's
// answers, registered after the arena's, give the arena the sample gladiator's title and clan), and
// with actions its game-loop actions.
inline void installDevServerArena(fakes::FakeWeb& web, bool actions) {
    devserver::installArenaData(web, "api/");
    devserver::installArenaHudData(web, "api/");
    devserver::installCampData(web, "api/");
    devserver::installLoaderData(web, "api/");
    if (actions) devserver::installArenaActions(web, "api/");
}

// The game loop posts of one action, as the web back end received them.
inline size_t actionsPosted(const fakes::FakeWeb& web, const std::string& action) {
    size_t n = 0;
    for (const fakes::RecordedRequest& r : web.requests())
        if (r.path == "api/gameloop.php" && r.body.find("\"action\":\"" + action + "\"") != std::string::npos) ++n;
    return n;
}

class LocalArenaWindow {
public:
    // routes installs the web routes the picture needs; tune adjusts the client's settings; files
    // adds to the public folder. False when a server did not start.
    bool start(const std::function<void(fakes::FakeWeb&)>& routes, const std::function<void(Config&)>& tune = {},
               const std::function<void(const std::string&)>& files = {}) {
        folder = (dir / "public").string();
        fakes::writeSamplePublicFolder(folder);
        if (files) files(folder);
        fakes::installShellDefaults(web, "api/");
        routes(web);
        web.serveFolder("", folder);
        if (!web.start() || !server.start()) return false;
        local = std::make_unique<devserver::LocalArena>(server, 1);
        local->start(50);
        Config c;
        c.api_base = web.baseUrl() + "api/";
        c.web_base = web.baseUrl();
        c.arena_ws_url = server.url();
        // The client starts with an empty folder of its own and downloads what it asks for, as
        // in a new user's first run against the development server.
        c.public_root = (dir / "client").string();
        c.settings_path = (dir / "launcher_settings.json").string();
        c.window_width = 1280;
        c.window_height = 720;
        if (tune) tune(c);
        assets::init(c.public_root, c.web_base.c_str(), c.public_root);
        app = std::make_unique<App>(std::move(c));
        return true;
    }
    // The first frame's step: gladius signed in, the hub behind, an arena of the list entered.
    // The loading screen hands the arena its loader reply (his life, weapons and clips); a run
    // that has not set one gets the server's, so the arena starts with what a new user's has.
    static void enterAsGladius(App& a, int arenaId = 1) {
        if (a.session.loaderReplyText.empty()) a.session.loaderReplyText = Http::get(a.config.api_base + "client/loader.php").body;
        a.session.loggedIn = true;
        a.session.username = "gladius";
        a.session.characterName = "Gladius";
        a.session.userId = 1001;
        a.setScreen(1);
        a.enterArena(arenaId, "dev-join-token");
    }
    ~LocalArenaWindow() {
        if (app) app->shutdown();
        assets::shutdown();
    }

    // First: it counts from the set-up on and still watches the shutdown.
    fakes::WindowBound bound;
    testsupport::TempFolder dir;
    std::string folder;
    fakes::FakeWeb web;
    fakes::FakeArena server;
    std::unique_ptr<devserver::LocalArena> local;
    std::unique_ptr<App> app;
};

// The start of a screenshot test's frame hook: the first frame enters the arena as gladius, and the
// window is closed once the test's bound is reached, whatever it waits for. Its seconds are counted
// as FrameTime counts them, so each wait gives a slow machine's client as much of its own time as a
// fast one's.
struct ArenaEntry {
    int frames = 0;
    double enteredAt = 0;
    double now = 0;
    fakes::FrameTime time;

    // The arena screen once it has joined and `settle` seconds have passed since the entry (and,
    // with placed, once the gladiator stands on the spawn line); null before.
    ArenaScreen* next(App& a, double settle = 1.0, bool placed = false) {
        ++frames;
        now = time.tick();
        if (frames == 1) {
            LocalArenaWindow::enterAsGladius(a);
            enteredAt = now;
            return nullptr;
        }
        ArenaScreen* s = a.screen == 3 ? a.arenaScreen : nullptr;
        if (fakes::boundReached(a.window)) return nullptr;
        if (!s || !s->joined || (placed && !s->spawnPlaced) || now - enteredAt < settle) return nullptr;
        return s;
    }
};

} // namespace arenatest
