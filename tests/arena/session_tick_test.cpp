#include "tests/arena/arena_fixture.h"

#include "ui/localization.h"
#include "tests/fakes/http_environment.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include "tests/fakes/wait_limit.h"

using arenatest::ArenaTest;
using fakes::FakeArena;

namespace {

std::vector<std::string> types(const std::vector<Json>& messages) {
    std::vector<std::string> out;
    for (const Json& m : messages) out.push_back(m.value("t", ""));
    return out;
}

// Texts queued in the socket, read or not.
size_t inboxSize(ArenaSocket& socket) {
    std::lock_guard<std::mutex> lock(socket.inboxMutex);
    return socket.inbox.size() + socket.received.size();
}

} // namespace

TEST_F(ArenaTest, JoinGoesOutOnceLevelCampDataAndHudAreInWithEveryField) {
    joinArena();
    EXPECT_EQ(web.count("api/arena_ws_join_token.php"), 0u); // the token at hand is used
    EXPECT_EQ(web.count("api/get_level.php?league=3"), 1u);
    // The join, the forced state and the helmet go out together; the keep-alive once.
    std::vector<std::string> sent = types(received());
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "client_ping"), 1);
    std::erase(sent, "client_ping");
    // The entry reply's uses go out once when it lands after the socket opened, which the machine
    // decides; TheEntryRepliesUsesReachTheArenaServerBeforeTheJoin checks them.
    EXPECT_LE(std::count(sent.begin(), sent.end(), "arena_skill_pig_refill"), 1);
    std::erase(sent, "arena_skill_pig_refill");
    EXPECT_EQ(sent, (std::vector<std::string>{"join", "state", "halloween_helm"}));

    std::string raw;
    const auto conns = arena.connections();
    for (const std::string& text : conns[0].received)
        if (text.find("\"t\":\"join\"") != std::string::npos) raw = text;
    ASSERT_FALSE(raw.empty());
    const Json join = Json::parse(raw);
    EXPECT_EQ(raw, join.dump()); // compact, keys in ascending byte order
    const Json expected = {{"t", "join"},
                           {"arena", 3},
                           {"name", "[ROM]gladius"},
                           {"login_name", "gladius"},
                           {"title", "Veteran"},
                           {"user_id", 77},
                           {"character_id", 770},
                           {"clan_id", 12},
                           {"char", "versus"},
                           {"level", 4},
                           {"training_tier", 2},
                           {"player_max_hp", 100},
                           {"name_color", "#ff8800"},
                           {"lang", "de"},
                           {"ws_token", "join-token-1"},
                           {"arena_display_name", "Sandgrube"}};
    EXPECT_EQ(join, expected);
    EXPECT_TRUE(log.contains("WS join gesendet (Arena=3)"));
    EXPECT_EQ(log.text().find("join-token-1"), std::string::npos);

    ASSERT_FALSE(receivedOfType("state").empty());
    const Json state = receivedOfType("state")[0];
    EXPECT_EQ(state["isMoving"], false);
    EXPECT_EQ(state["act"], "idle");
    EXPECT_EQ(state["hp"], 100);
    EXPECT_EQ(state["max"], 100);
    // A point on the level's spawn line from (-2, 4) to (2, 4).
    EXPECT_GE(state["x"].get<double>(), -2.0);
    EXPECT_LE(state["x"].get<double>(), 2.0);
    EXPECT_EQ(state["z"], 4.0);
    EXPECT_TRUE(screen->statusText.empty());
}

TEST_F(ArenaTest, JoinTokenOlderThan480SecondsIsRenewedBeforeTheJoin) {
    struct Case {
        double age;
        bool renewed;
    } cases[] = {{479, false}, {481, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.age);
        web.clearRequests();
        app->session.wsJoinToken = "join-token-1";
        app->session.joinTokenFresh = true;
        now = 1000;
        open();
        EXPECT_EQ(screen->lastJoinTokenAt, 1000);
        now = 1000 + c.age;
        ASSERT_TRUE(framesUntil([&] { return screen->joined; }));
        EXPECT_EQ(web.count("api/arena_ws_join_token.php"), c.renewed ? 1u : 0u);
        ASSERT_TRUE(FakeArena::waitUntil([&] { return !receivedOfType("join", arena.connections().size() - 1).empty(); }));
        const Json join = receivedOfType("join", arena.connections().size() - 1)[0];
        EXPECT_EQ(join["ws_token"], c.renewed ? "fresh-token-2" : "join-token-1");
        if (c.renewed) {
            EXPECT_EQ(web.last("api/arena_ws_join_token.php")->body, R"({"arena_id":3})");
            EXPECT_TRUE(log.contains("WS join-token erneuert"));
        }
        screen.reset();
    }
}

TEST_F(ArenaTest, WithoutHudTheJoinWaitsTwoAndAHalfSeconds) {
    web.on("GET", "api/client/arena_hud.php", fakes::Reply{200, R"({"ok":false,"message":"später"})"});
    open();
    // The wait starts once level and camp data are in, whether the HUD's refusal is in yet or not.
    ASSERT_TRUE(framesUntil([&] { return screen->joinWaitUntil > 0 && log.contains("arena_hud.php: später"); }));
    EXPECT_EQ(screen->joinWaitUntil, 1002.5);
    now = 1002.4;
    frame();
    EXPECT_FALSE(screen->joined);
    now = 1002.5;
    frame();
    EXPECT_TRUE(screen->joined);
}

// The HUD reply's "ok" is read as the arena reads its flags: the texts "1" and "true" are true too.
TEST_F(ArenaTest, AHudReplyWhoseOkIsWrittenAsTextIsTaken) {
    for (const char* ok : {"true", "1"}) {
        SCOPED_TRACE(ok);
        web.on("GET", "api/client/arena_hud.php", fakes::Reply{200, Json{{"ok", ok}, {"skill_name", "Wut"}}.dump()});
        open();
        ASSERT_TRUE(framesUntil([&] { return screen->hudLoaded; }));
        EXPECT_EQ(screen->skillName, "Wut");
        EXPECT_FALSE(log.contains("arena_hud.php:"));
        screen.reset();
    }
    // A refusal's "message" is read by the arena's own text reader too: a number is named as sent.
    web.on("GET", "api/client/arena_hud.php", fakes::Reply{200, R"({"ok":"0","message":503})"});
    open();
    ASSERT_TRUE(framesUntil([&] { return log.contains("arena_hud.php: 503"); }));
    EXPECT_FALSE(log.contains("arena_hud.php: HTTP"));
}

TEST_F(ArenaTest, StateIsRepeatedUntilTheServerSendsItsEnemyState) {
    struct Case {
        bool enemyState;
        size_t states;
    } cases[] = {{true, 2}, {false, 6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.enemyState);
        now = 1000;
        const size_t conn = arena.connections().size();
        open();
        ASSERT_TRUE(framesUntil([&] { return screen->joined; }));
        now = 1000.35;
        frame();
        if (c.enemyState) {
            // The client may see its handshake finish before the server has taken the connection on.
            ASSERT_TRUE(FakeArena::waitUntil([&] {
                const auto all = arena.connections();
                return all.size() > conn && all[conn].open;
            }));
            arena.sendToAll(R"({"t":"enemy_state","list":[]})");
            now = 1000.5;
            ASSERT_TRUE(framesUntil([&] { return screen->enemyStateSeen; }));
        }
        for (double t = 1000.5; t < 1010; t += 0.05) {
            now = t;
            frame();
        }
        ASSERT_TRUE(allSentArrived());
        EXPECT_EQ(receivedOfType("state", conn).size(), c.states);
        screen.reset();
    }
}

TEST_F(ArenaTest, ReconnectDelaysGrowToFiveSeconds) {
    // A port held without listening: every connect is refused at once, and no server another test
    // starts meanwhile can take the port (a stopped server's port could be taken and answer).
    const int held = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(held, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(held, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::getsockname(held, reinterpret_cast<sockaddr*>(&address), &length), 0);
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{held};
    app->config.arena_ws_url = "ws://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/arena";
    open();
    const double expected[] = {0.35, 1.75, 2.5, 3.25, 4.0, 4.75, 5.0, 5.0};
    for (double delay : expected) {
        ASSERT_TRUE(framesUntil([&] { return screen->reconnectAt > 0; }));
        EXPECT_NEAR(screen->reconnectAt - now, delay, 1e-9);
        EXPECT_EQ(screen->statusText, tr("arena.wsDrop"));
        now = screen->reconnectAt - 0.01;
        frame();
        EXPECT_GT(screen->reconnectAt, 0); // not yet
        now = screen->reconnectAt;
        frame();
        EXPECT_EQ(screen->reconnectAt, 0);
    }
    EXPECT_EQ(screen->reconnectCount, 8);
}

TEST_F(ArenaTest, AHangingConnectIsGivenUpAfterTwelveSecondsAndTriedAgain) {
    arena.setHandshakeDelay(60000);
    open();
    ASSERT_TRUE(FakeArena::waitUntil([&] { return arena.connections().size() == 1; }));
    frame();
    ASSERT_EQ(screen->socket.state, 1);
    EXPECT_EQ(screen->connectStartedAt, 1000);
    now = 1012;
    frame();
    EXPECT_FALSE(log.contains("Connect-Timeout"));
    now = 1012.01;
    frame();
    EXPECT_EQ(testsupport::occurrences(log.text(), "Arena-WS Connect-Timeout — neuer Versuch"), 1u);
    EXPECT_EQ(screen->statusText, tr("arena.wsHang"));
    EXPECT_EQ(screen->reconnectAt, 1013.01);
    EXPECT_EQ(screen->reconnectCount, 1);
    now = 1013.01;
    frame();
    EXPECT_EQ(screen->socket.state, 1);
    ASSERT_TRUE(FakeArena::waitUntil([&] { return arena.connections().size() == 2; }));
    frame();
    now += 12.5;
    frame();
    EXPECT_EQ(testsupport::occurrences(log.text(), "Arena-WS Connect-Timeout — neuer Versuch"), 2u);
}

TEST_F(ArenaTest, AtMostThirtyTwoMessagesAFrame) {
    joinArena();
    for (int i = 0; i < 40; ++i) arena.sendToAll(R"({"t":"system_notice","text":"n)" + std::to_string(i) + R"("})");
    ASSERT_TRUE(FakeArena::waitUntil([&] { return inboxSize(screen->socket) == 40; }));
    screen->handleSocket();
    EXPECT_EQ(screen->world.chat.size(), 32u);
    EXPECT_EQ(inboxSize(screen->socket), 8u);
    screen->handleSocket();
    EXPECT_EQ(screen->world.chat.size(), 40u);
    EXPECT_EQ(screen->world.chat.back().text, "n39");
}

// A flood while nothing drains (a minimised window): the bounded inbox keeps the last state of a
// player who stopped and the snapshot the server sent once, so the world shows both afterwards.
TEST_F(ArenaTest, AFloodThatNobodyDrainsKeepsEachPlayersLastStateAndTheSnapshot) {
    joinArena();
    const auto arrived = [&] {
        ArenaSocket& socket = screen->socket;
        std::lock_guard<std::mutex> lock(socket.inboxMutex);
        return socket.inbox.size() + socket.inboxOverflow + socket.received.size() + socket.received.dropped();
    };
    const uint64_t before = arrived();
    std::vector<std::string> flood{
        R"({"t":"object_sync","enemies":[],"crates":[{"id":4,"x":1,"z":2,"hp":3,"max":3}],"expected_total_crates":1})",
        R"({"t":"state","id":5,"name":"Stella","x":40,"z":-3})"};
    const size_t runs = kArenaInboxLimits.count + 1000;
    for (size_t i = 0; i < runs; ++i)
        flood.push_back(R"({"t":"state","id":7,"name":"Cursor","x":)" + std::to_string(i % 50) + R"(,"z":)" + std::to_string(i) + "}");
    for (const std::string& text : flood) arena.sendToAll(text);
    ASSERT_TRUE(FakeArena::waitUntil([&] { return arrived() >= before + flood.size(); }));
    ASSERT_TRUE(framesUntil([&] { return screen->world.players.count(7) && screen->world.players[7].z == float(runs - 1); }));
    ASSERT_EQ(screen->world.players.count(5), 1u);
    EXPECT_EQ(screen->world.players[5].x, 40);
    EXPECT_EQ(screen->world.players[5].z, -3);
    ASSERT_EQ(screen->world.crates.count(4), 1u);
    EXPECT_EQ(screen->world.crates[4].x, 1);
}

TEST_F(ArenaTest, ATokenRefusalIsAnsweredOnceWithAFreshToken) {
    arena.setReplies([](const std::string& text) -> std::vector<std::string> {
        if (Json::parse(text).value("t", "") == "join") return {R"({"t":"join_denied","message":"Token abgelaufen"})"};
        return {};
    });
    open();
    ASSERT_TRUE(framesUntil([&] { return receivedOfType("join").size() == 2 && !screen->world.denyReason.empty(); }));
    EXPECT_EQ(web.count("api/arena_ws_join_token.php"), 1u);
    EXPECT_EQ(receivedOfType("join")[1]["ws_token"], "fresh-token-2");
    EXPECT_EQ(testsupport::occurrences(log.text(), "join_denied wegen Token — Retry mit frischem Token"), 1u);
    // The second refusal stands: no further join, no reconnect.
    arena.closeAll(1000, "bye");
    ASSERT_TRUE(FakeArena::waitUntil([&] { return screen->socket.state == 3 || screen->socket.state == 4; }));
    for (int i = 0; i < 20; ++i) {
        now += 1;
        frame();
    }
    EXPECT_EQ(screen->reconnectAt, 0);
    EXPECT_EQ(arena.connections().size(), 1u);
    EXPECT_EQ(screen->world.denyReason, "Token abgelaufen");
}

TEST_F(ArenaTest, OtherRefusalsStopTheSession) {
    arena.setReplies([](const std::string& text) -> std::vector<std::string> {
        if (Json::parse(text).value("t", "") == "join") return {R"({"t":"join_denied","reason":"Arena voll"})"};
        return {};
    });
    open();
    ASSERT_TRUE(framesUntil([&] { return !screen->world.denyReason.empty(); }));
    EXPECT_EQ(web.count("api/arena_ws_join_token.php"), 0u);
    EXPECT_EQ(receivedOfType("join").size(), 1u);
}

// A refusal whose "message" is present but empty: the empty text is the reason (not "reason", not
// the fixed text), so nothing stops the session and the dropped connection is opened again.
TEST_F(ArenaTest, ARefusalWithAnEmptyMessageDoesNotStopTheReconnects) {
    arena.setReplies([](const std::string& text) -> std::vector<std::string> {
        if (Json::parse(text).value("t", "") == "join") return {R"({"t":"join_denied","message":"","reason":"Arena voll"})"};
        return {};
    });
    open();
    ASSERT_TRUE(framesUntil([&] { return log.contains("WARN  join_denied: \n"); })) << log.text();
    EXPECT_EQ(screen->world.denyReason, "");
    arena.closeAll(1000, "bye");
    ASSERT_TRUE(FakeArena::waitUntil([&] { return screen->socket.state == 3 || screen->socket.state == 4; }));
    ASSERT_TRUE(framesUntil([&] {
        now += 0.5;
        return !receivedOfType("join", 1).empty();
    }));
}

TEST_F(ArenaTest, SkillResultsForOtherRequestsAreIgnored) {
    joinArena();
    screen->skillRequestId = "r1";
    screen->skillReplyDeadline = 1001.8;
    arena.sendToAll(R"({"t":"skill_try_use_result","request_id":"r2","success":true})");
    arena.sendToAll(R"({"t":"skill_try_use_result","request_id":"r1","success":false,"message":"Nicht jetzt"})");
    ASSERT_TRUE(framesUntil([&] { return screen->skillRequestId.empty(); }));
    EXPECT_EQ(screen->skillReplyDeadline, 0);
    ASSERT_EQ(screen->combatTexts.size(), 1u);
    EXPECT_EQ(screen->combatTexts.back().text, "Nicht jetzt");
    EXPECT_EQ(screen->combatTexts.back().color, 0xFF44AAFFu);
}

// The entry reply may land after the socket opened and before the join: the refill notice goes
// out then, not never.
TEST_F(ArenaTest, TheEntryRepliesUsesReachTheArenaServerBeforeTheJoin) {
    gameLoop.answer("arena_join_bundle", R"({"success":true,"arena_uses_remaining":2})");
    open();
    ASSERT_TRUE(FakeArena::waitUntil([&] { return screen->socket.state == 2 && arena.connections().size() == 1; }));
    // Only the replies are taken: no join goes out meanwhile.
    const auto deadline = testsupport::waitDeadline();
    while (!screen->skillUsesConfirmed && std::chrono::steady_clock::now() < deadline) {
        screen->pumpRequests();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(screen->skillUsesConfirmed);
    EXPECT_FALSE(screen->joined);
    ASSERT_TRUE(FakeArena::waitUntil([&] { return !receivedOfType("arena_skill_pig_refill").empty(); }));
    EXPECT_EQ(receivedOfType("arena_skill_pig_refill"), (std::vector<Json>{Json{{"t", "arena_skill_pig_refill"}, {"uses_remaining", 2}}}));
}

// The arena server's report of the own uses: before the entry reply a 0 against a full count is
// taken for a fresh arena and ignored; after it, or for any count below the agreed one, the agreed
// count stays and the arena server is told it again.
TEST_F(ArenaTest, TheArenaServersUseReportsKeepTheAgreedCount) {
    struct Case {
        const char* what;
        const char* bundle;
        std::vector<int> reports;
        std::vector<int> refills; // uses_remaining of the notices after the entry's own
        int uses;
    } cases[] = {
        {"after the entry reply", R"({"success":true})", {0}, {3}, 3},
        {"after the entry reply, below its count", R"({"success":true,"arena_uses_remaining":2})", {1, 2}, {2}, 2},
        {"entry refused", R"({"success":false})", {0, 1}, {3}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gameLoop.answer("arena_join_bundle", c.bundle);
        joinArena();
        ASSERT_TRUE(framesUntil([&] { return !screen->entryMarkPending && gameLoop.count("arena_join_bundle") > 0; }));
        ASSERT_TRUE(allSentArrived()); // the entry's own notice included
        const size_t conn = arena.connections().size() - 1;
        const size_t before = receivedOfType("arena_skill_pig_refill", conn).size();
        for (int n : c.reports) arena.sendToAll(Json{{"t", "skill_use_state"}, {"id", 77}, {"uses_remaining", n}}.dump());
        arena.sendToAll(R"({"t":"skill_use_state","id":5,"uses_remaining":0})"); // another's: no effect
        arena.sendToAll(R"({"t":"arena_current","range_net_throw_m":42})");        // read after the reports
        ASSERT_TRUE(framesUntil([&] { return screen->throwRanges[3] == 42; }));
        ASSERT_TRUE(allSentArrived());
        std::vector<int> refills;
        const auto sent = receivedOfType("arena_skill_pig_refill", conn);
        for (size_t i = before; i < sent.size(); ++i) refills.push_back(sent[i]["uses_remaining"]);
        EXPECT_EQ(refills, c.refills);
        EXPECT_EQ(screen->skillUsesRemaining, c.uses);
        screen.reset();
        gameLoop.clear();
    }
}

TEST_F(ArenaTest, PositionRestoresAndTeleports) {
    joinArena();
    screen->lingerIgnoreUntil = 1004;
    arena.sendToAll(R"({"t":"linger_restore","have_pos":1,"x":9,"z":9})");
    ASSERT_TRUE(FakeArena::waitUntil([&] { return inboxSize(screen->socket) == 1; }));
    frame();
    EXPECT_EQ(screen->playerZ, 4.0f); // ignored until 1004
    now = 1004;
    const struct {
        const char* message;
        float x, z;
    } cases[] = {
        {R"({"t":"linger_restore","have_pos":1,"x":9,"z":8})", 9, 8},
        {R"({"t":"linger_restore","have_pos":1,"x":1,"z":1,"dead":1})", 9, 8},
        {R"({"t":"linger_restore","have_pos":1,"x":1,"z":1,"hp":0})", 9, 8},
        {R"({"t":"linger_restore","have_pos":0,"x":1,"z":1})", 9, 8},
        {R"({"t":"admin_teleport","x":"-3.5"})", -3.5f, 8},
    };
    for (const auto& c : cases) {
        arena.sendToAll(c.message);
        ASSERT_TRUE(FakeArena::waitUntil([&] { return inboxSize(screen->socket) == 1; }));
        frame();
        EXPECT_EQ(screen->playerX, c.x) << c.message;
        EXPECT_EQ(screen->playerZ, c.z) << c.message;
    }
    EXPECT_TRUE(FakeArena::waitUntil([&] { return receivedOfType("state").back()["x"] == -3.5; }));
}

TEST_F(ArenaTest, MinimisedOnlyRequestsRunAndNothingIsDrainedOrSent) {
    joinArena();
    // The entry mark's reply tells the arena the ability's uses; let it land before counting.
    ASSERT_TRUE(framesUntil([&] { return !screen->entryMarkPending; }));
    ASSERT_TRUE(allSentArrived()); // what the entry sent is counted before the minimised ticks
    const size_t sent = received().size();
    for (int i = 0; i < 5; ++i) arena.sendToAll(R"({"t":"system_notice","text":"x"})");
    ASSERT_TRUE(FakeArena::waitUntil([&] { return inboxSize(screen->socket) == 5; }));
    bool replied = false;
    screen->postRequest("client/arena_hud.php", Json(), [&](const Json&, const HttpResponse&) { replied = true; });
    const auto end = testsupport::waitDeadline();
    for (int i = 0; !replied && std::chrono::steady_clock::now() < end; ++i) {
        now += 1; // a minute passes, no ping and no state is due to go out
        screen->tickWhileMinimized();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_TRUE(replied);
    EXPECT_EQ(inboxSize(screen->socket), 5u);
    EXPECT_TRUE(screen->world.chat.empty());
    ASSERT_TRUE(allSentArrived());
    EXPECT_EQ(received().size(), sent);
    now += 10;
    frame(); // restored: the backlog is handled and the keep-alive goes out
    EXPECT_EQ(screen->world.chat.size(), 5u);
    ASSERT_TRUE(FakeArena::waitUntil([&] { return receivedOfType("client_ping").size() == 2; }));
}

TEST_F(ArenaTest, KeepAliveEveryFiveSeconds) {
    joinArena();
    for (double t = 1000; t <= 1016; t += 0.5) {
        now = t;
        frame();
    }
    // 1000 (first open frame), then every time more than 5 s have passed.
    ASSERT_TRUE(allSentArrived());
    EXPECT_EQ(receivedOfType("client_ping").size(), 3u); // 1000, 1005.5, 1011; the next is due after 1016
}
