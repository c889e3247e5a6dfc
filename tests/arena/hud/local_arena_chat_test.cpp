// Chat and the online list through the development server's local arena, with two real clients.
#include "tests/arena/arena_fixture.h"
#include "tools/devserver/local_arena.h"
#include "tests/fakes/http_environment.h"
#include "tests/fakes/wait_limit.h"

namespace {

// Runs two game clients in one process against a fake web back end and a socket server driven by
// the local arena, and checks what each sees of the other. client() builds a logged-in App with
// its own settings file and a screen on top of it. The test steps the screens by hand through
// frames(), so whatever has to cross the socket is waited for there.
class LocalArenaChatTest : public testsupport::HeadlessUiTest {
protected:
    void SetUp() override {
        HeadlessUiTest::SetUp();
        arenatest::installArenaBackEnd(web);
        ASSERT_TRUE(web.start());
        ASSERT_TRUE(server.start());
        local.start(50);
    }
    void TearDown() override {
        // The screens go first because each was built on a reference to its App; the servers stop
        // once no client is left.
        screens.clear();
        apps.clear();
        server.stop();
        local.stop();
        HeadlessUiTest::TearDown();
    }
    // Needs both servers running, since it reads their addresses. The returned reference outlives
    // later calls: the vector may move its pointers, but not the screens they own.
    ArenaScreen& client(int64_t userId, const std::string& name) {
        Config c;
        c.api_base = web.baseUrl() + "api/";
        c.web_base = web.baseUrl();
        c.arena_ws_url = server.url();
        c.settings_path = (dir / ("settings" + std::to_string(userId) + ".json")).string();
        apps.push_back(std::make_unique<App>(std::move(c)));
        App& app = *apps.back();
        // A clock that stands still; the deadline in frames() uses steady_clock instead.
        app.clock = [] { return 1000.0; };
        app.session.loggedIn = true;
        app.session.userId = userId;
        app.session.username = name;
        app.session.characterName = name;
        app.session.arenaId = 1;
        app.session.wsJoinToken = "dev-join-token";
        screens.push_back(std::make_unique<ArenaScreen>(app));
        return *screens.back();
    }
    bool frames(const std::function<bool()>& done) {
        const auto end = testsupport::waitDeadline();
        while (std::chrono::steady_clock::now() < end) {
            // Every client gets a turn before the condition is asked, so a line sent by one can be
            // picked up by the other.
            for (auto& s : screens) {
                s->loadLevel();
                s->pumpRequests();
                s->handleSocket();
                s->processEventQueue();
            }
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }
    static bool heard(const ArenaScreen& s, const std::string& text, const std::string& scope) {
        for (const ChatEntry& e : s.world.chat)
            if (e.text == text && e.scope == scope) return true;
        return false;
    }

    testsupport::TempFolder dir;
    fakes::FakeWeb web;
    fakes::FakeArena server;
    devserver::LocalArena local{server, 1};
    std::vector<std::unique_ptr<App>> apps;
    std::vector<std::unique_ptr<ArenaScreen>> screens;
};

TEST_F(LocalArenaChatTest, RelaysChatByScopeAndListsTheOnlineUsers) {
    ArenaScreen& a = client(1, "Aurelius");
    ArenaScreen& b = client(2, "Brutus");
    // The server's own count is awaited too, so the first line is not sent before both players are
    // in.
    ASSERT_TRUE(frames([&] { return a.joined && b.joined && local.joinedCount() == 2; }));

    // The %s must arrive literally, not be taken as a format.
    a.submitChatLine("Ave %s!");
    ASSERT_TRUE(frames([&] { return heard(b, "Ave %s!", "world") && heard(a, "Ave %s!", "world"); }));

    a.chatScope = "pn";
    // The lower-case name still reaches Brutus, and the @ part is cut from the text he gets.
    a.submitChatLine("@brutus nur fuer dich");
    ASSERT_TRUE(frames([&] { return heard(b, "nur fuer dich", "pn"); }));

    b.openUserList();
    ASSERT_TRUE(frames([&] { return b.onlineUsersLoaded; }));
    bool listed = false;
    for (const OnlineUser& u : b.onlineUsers) listed |= u.name.find("Aurelius") != std::string::npos;
    EXPECT_TRUE(listed);
    EXPECT_GE(b.onlineUsers.size(), 4u); // both players and the two sample players
}

} // namespace
