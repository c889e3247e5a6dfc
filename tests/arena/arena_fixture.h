#pragma once
// Shared by the arena screen tests: an App without a window against the fake web back end and
// the fake arena server, with the window clock in the test's hand, and one "frame" of the
// session steps the arena frame runs.
#include "arena/session/arena_screen.h"
#include "shell/app.h"
#include "tests/fakes/fake_arena.h"
#include "tests/fakes/fake_game_loop.h"
#include "tests/fakes/fake_web.h"
#include "tests/fakes/headless_ui.h"
#include "tests/fakes/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>
#include "tests/fakes/wait_limit.h"

namespace arenatest {

// An empty level, the camp data and the HUD state, all answered at once.
inline void installArenaBackEnd(fakes::FakeWeb& web) {
    fakes::installShellDefaults(web, "api/");
    web.on("GET", "api/get_level.php", fakes::Reply{200, R"({"arena_name":"Sandgrube","player_spawn_lines":[{"points":[{"x":-2,"z":4},{"x":2,"z":4}]}]})"});
    web.on("GET", "api/arena_client_lager.php", fakes::Reply{200, R"({"ok":true,"frame":{"clan_tag":"ROM"},"clan_id":12})"});
    web.on("GET", "api/client/lager_extra.php", fakes::Reply{200, R"({"ok":true,"player_title":"Veteran","name_color":"#ff8800"})"});
    web.on("GET", "api/client/arena_hud.php", fakes::Reply{200, R"({"ok":true})"});
    web.on("POST", "api/arena_ws_join_token.php", fakes::Reply{200, R"({"ok":true,"ws_join_token":"fresh-token-2"})"});
    web.on("POST", "api/arena_client_enter.php", fakes::Reply{200, R"({"ok":true})"});
    web.on("GET", "api/get_arena_list.php", fakes::Reply{200, R"({"success":true,"arenas":[]})"});
}

class ArenaTest : public testsupport::HeadlessUiTest {
protected:
    void SetUp() override {
        HeadlessUiTest::SetUp();
        installArenaBackEnd(web);
        ASSERT_TRUE(web.start());
        ASSERT_TRUE(arena.start());
        Config c;
        c.api_base = web.baseUrl() + "api/";
        c.web_base = web.baseUrl();
        c.arena_ws_url = arena.url();
        c.settings_path = (dir / "launcher_settings.json").string();
        c.public_root = (dir / "public").string();
        app = std::make_unique<App>(std::move(c));
        app->clock = [this] { return now; };
        SessionState& s = app->session;
        s.loggedIn = true;
        s.username = "gladius";
        s.characterName = "Marcus";
        s.userId = 77;
        s.characterId = 770;
        s.level = 4;
        s.trainingTier = 2;
        s.arenaId = 3;
        s.wsJoinToken = "join-token-1";
    }
    void TearDown() override {
        screen.reset();
        app.reset();
        // A request still in flight must not reach the game loop fake after it is gone: the web
        // fake stops (and waits for its handlers) before the members go.
        web.stop();
        HeadlessUiTest::TearDown();
    }

    void open() { screen = std::make_unique<ArenaScreen>(*app); }

    // The session steps of one arena frame, in the frame's order.
    void frame() {
        screen->loadLevel();
        screen->pumpRequests();
        screen->handleSocket();
        screen->processEventQueue();
    }
    // Frames at the current clock until done holds (replies and messages arrive on other threads).
    bool framesUntil(const std::function<bool()>& done) {
        const auto end = testsupport::waitDeadline();
        while (std::chrono::steady_clock::now() < end) {
            frame();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }
    // Frames (each first running extra, when given) until the game loop has had the action n times
    // and the screen has handled every reply to it.
    bool actionAnswered(const std::string& action, size_t n, const std::function<void()>& extra = {}) {
        return framesUntil([&] {
            if (extra) extra();
            if (gameLoop.count(action) < n) return false;
            return std::none_of(screen->requestQueue.begin(), screen->requestQueue.end(), [&](const PendingRequest& r) {
                return r.started && r.body.find("\"action\":\"" + action + "\"") != std::string::npos;
            });
        });
    }
    // The window clock at which a call of the action waits in the queue, or -1.
    double waitingRetry(const std::string& action) const {
        for (const PendingRequest& r : screen->requestQueue)
            if (!r.started && r.body.find("\"action\":\"" + action + "\"") != std::string::npos) return r.notBefore;
        return -1;
    }
    size_t textsWith(const std::string& text) const {
        return size_t(std::count_if(screen->combatTexts.begin(), screen->combatTexts.end(),
                                    [&](const CombatText& c) { return c.text == text; }));
    }
    // Texts the fake arena received on connection index, parsed; the test's markers left out.
    std::vector<Json> received(size_t index = 0) const {
        std::vector<Json> out;
        auto conns = arena.connections();
        if (index < conns.size())
            for (const std::string& text : conns[index].received) {
                Json m = Json::parse(text);
                if (m.value("t", "") != kMarker) out.push_back(std::move(m));
            }
        return out;
    }
    // True once everything the screen has sent so far has reached the fake arena on its connection
    // (the newest): the socket keeps its messages in order, so a marker sent now arrives after all of
    // them. What the screen did not send by then is not on its way either.
    bool allSentArrived() {
        const int n = ++markers_;
        if (!screen->socket.send(Json{{"t", kMarker}, {"n", n}})) return false;
        return fakes::FakeArena::waitUntil([&] {
            const auto conns = arena.connections();
            if (conns.empty()) return false;
            const size_t index = conns.size() - 1;
            const std::string marker = Json{{"t", kMarker}, {"n", n}}.dump();
            const auto& texts = conns[index].received;
            return std::find(texts.rbegin(), texts.rend(), marker) != texts.rend();
        });
    }
    std::vector<Json> receivedOfType(const std::string& t, size_t index = 0) const {
        std::vector<Json> out;
        for (Json& m : received(index))
            if (m.value("t", "") == t) out.push_back(std::move(m));
        return out;
    }
    // Opens the screen and runs frames until "join" went out and all the joining frame sent (the
    // state, the helmet, the keep-alive) has arrived.
    void joinArena() {
        open();
        ASSERT_TRUE(framesUntil([&] { return screen->joined; }));
        ASSERT_TRUE(allSentArrived());
        ASSERT_FALSE(receivedOfType("state", arena.connections().size() - 1).empty());
    }

    double now = 1000;
    testsupport::TempFolder dir;
    fakes::FakeWeb web;
    fakes::FakeGameLoop gameLoop{web};
    fakes::FakeArena arena;
    std::unique_ptr<App> app;
    std::unique_ptr<ArenaScreen> screen;
    testsupport::LogCapture log;

private:
    static constexpr const char* kMarker = "test_marker";
    int markers_ = 0;
};

} // namespace arenatest
