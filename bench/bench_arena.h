#pragma once
// An arena screen for the benchmarks that run it without a window: the fake web back end (serving
// levelReply as the level) and the fake arena server on 127.0.0.1, a signed-in player in arena 3,
// and a clock the benchmark drives. With a public folder, the screen reads its files from there.
#include "app/app_context.h"
#include "app/assets.h"
#include "app/http.h"
#include "app/tasks.h"
#include "arena/session/arena_screen.h"
#include "tests/fakes/fake_arena.h"
#include "tests/fakes/fake_web.h"
#include "ui/widgets.h"

#include <memory>
#include <string>

namespace bench {

struct BenchArena {
    fakes::FakeWeb web;
    fakes::FakeArena server;
    std::unique_ptr<AppContext> app;
    std::unique_ptr<ArenaScreen> screen;
    double now = 100;

    explicit BenchArena(const std::string& levelReply, const std::string& publicRoot = "") {
        fakes::installShellDefaults(web, "api/");
        web.on("GET", "api/get_level.php", fakes::Reply{200, levelReply});
        web.on("POST", "api/gameloop.php", fakes::Reply{200, R"({"ok":true})"});
        web.start();
        server.start();
        Config c;
        c.api_base = web.baseUrl() + "api/";
        c.web_base = web.baseUrl();
        c.arena_ws_url = server.url();
        c.settings_path = "/dev/null";
        c.public_root = publicRoot;
        app = std::make_unique<AppContext>(std::move(c));
        app->clock = [this] { return now; };
        app->session.loggedIn = true;
        app->session.userId = 1;
        app->session.arenaId = 3;
        app->session.wsJoinToken = "join-bench";
        if (!publicRoot.empty()) {
            assets::init(publicRoot, "", publicRoot);
            setAssetRoot(&app->config);
        }
        screen = std::make_unique<ArenaScreen>(*app);
        screen->sound = ArenaSound{[](const std::string&, float) {}, [](const std::string&, float) {}, [](bool) {}};
    }
    ~BenchArena() {
        screen.reset();
        if (!app->config.public_root.empty()) setAssetRoot(nullptr);
    }
    BenchArena(const BenchArena&) = delete;
    BenchArena& operator=(const BenchArena&) = delete;
};

// Ends the requests still running, then the workers, at the end of a benchmark's run.
inline void endRequestsAndWorkers() {
    assets::shutdown();
    Http::abortAll(true);
    tasks::shutdown();
    Http::abortAll(false);
    Http::globalCleanup();
}

} // namespace bench
