#include "arena/session/arena_socket.h"
#include "arena/session/ws_client.h"
#include "tests/fakes/fake_arena.h"
#include "tests/fakes/test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

using fakes::FakeArena;
using testsupport::LogCapture;
using testsupport::ScopedEnv;
using testsupport::TempFolder;

namespace {

// The server side has registered the connection (it may lag the client's open event).
bool serverOpen(const FakeArena& server, size_t count = 1) {
    return FakeArena::waitUntil([&] {
        auto conns = server.connections();
        return conns.size() >= count && conns[count - 1].open;
    });
}

bool waitState(const ArenaSocket& socket, int32_t wanted) {
    return FakeArena::waitUntil([&] { return socket.state == wanted; });
}

// Texts that reached the socket so far, queued or dropped by its bounds (main thread).
uint64_t arrived(ArenaSocket& socket) {
    std::lock_guard<std::mutex> lock(socket.inboxMutex);
    return socket.inbox.size() + socket.inboxOverflow + socket.received.size() + socket.received.dropped();
}

std::string enemyList(std::initializer_list<int> ids, int x) {
    std::string list;
    for (int id : ids) list += std::string(list.empty() ? "" : ",") + R"({"id":)" + std::to_string(id) + R"(,"x":)" + std::to_string(x) + "}";
    return R"({"t":"enemy_state","list":[)" + list + "]}";
}

bool holds(const std::vector<Json>& got, const std::string& text) {
    return std::find(got.begin(), got.end(), Json::parse(text)) != got.end();
}

// Everything queued in the socket, drained until count objects arrived.
std::vector<Json> drainAll(ArenaSocket& socket, size_t count) {
    std::vector<Json> out;
    FakeArena::waitUntil([&] {
        for (Json& v : socket.drain(32)) out.push_back(std::move(v));
        return out.size() >= count;
    });
    return out;
}

} // namespace

TEST(ArenaOrigin, SchemeHostAndPortOnly) {
    struct Case {
        const char* url;
        const char* origin;
    } cases[] = {
        {"wss://arena.example.org:8443/ws/arena?x=1", "https://arena.example.org:8443"},
        {"ws://arena.example.org", "http://arena.example.org"},
        {"ws://127.0.0.1:8781/arena", "http://127.0.0.1:8781"},
        {"http://other/x", "http://other"},
        {"no-scheme/path", "no-scheme/path"},
    };
    for (const Case& c : cases) EXPECT_EQ(arenaOrigin(c.url), c.origin) << c.url;
}

TEST(WsUrl, PartsOfArenaUrls) {
    WsUrl a = parseWsUrl("wss://h.example:8443/p?q=1");
    EXPECT_TRUE(a.ok && a.tls);
    EXPECT_EQ(a.host, "h.example");
    EXPECT_EQ(a.port, "8443");
    EXPECT_EQ(a.target, "/p?q=1");
    WsUrl b = parseWsUrl("ws://[::1]");
    EXPECT_TRUE(b.ok);
    EXPECT_EQ(b.host, "::1");
    EXPECT_EQ(b.port, "80");
    EXPECT_EQ(b.target, "/");
    for (const char* bad : {"http://x/", "ws://", "ws://h:8a/", "ws://user@h/"}) EXPECT_FALSE(parseWsUrl(bad).ok) << bad;
}

class ArenaSocketTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.start()); }
    FakeArena server;
    LogCapture log;
};

TEST_F(ArenaSocketTest, OpensWithOriginAndQueuesObjectsInOrder) {
    server.setGreeting({R"({"t":"a","n":1})", "[1,2]", "7", "not json", "{}", R"({"t":"b","n":2})"});
    ArenaSocket socket;
    socket.connect(server.url());
    ASSERT_TRUE(waitState(socket, 2));
    EXPECT_TRUE(socket.takeJustOpened());
    EXPECT_FALSE(socket.takeJustOpened());

    std::vector<Json> got = drainAll(socket, 3);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0]["t"], "a");
    EXPECT_TRUE(got[1].is_object() && got[1].empty());
    EXPECT_EQ(got[2]["t"], "b");

    auto conns = server.connections();
    ASSERT_EQ(conns.size(), 1u);
    EXPECT_EQ(conns[0].headers["origin"], "http://127.0.0.1:" + std::to_string(server.port()));
    EXPECT_EQ(conns[0].target, "/arena");
    // No per-message compression is offered.
    EXPECT_EQ(conns[0].headers.count("sec-websocket-extensions"), 0u);
    EXPECT_TRUE(log.contains("Arena-WS verbinde: " + server.url()));
    EXPECT_TRUE(log.contains("Arena-WS verbunden"));
}

TEST_F(ArenaSocketTest, DrainTakesAtMostMax) {
    std::vector<std::string> many;
    for (int i = 0; i < 40; ++i) many.push_back(R"({"t":"n","i":)" + std::to_string(i) + "}");
    server.setGreeting(many);
    ArenaSocket socket;
    socket.connect(server.url());
    ASSERT_TRUE(FakeArena::waitUntil([&] {
        std::lock_guard<std::mutex> lock(socket.inboxMutex);
        return socket.inbox.size() == 40;
    }));
    EXPECT_EQ(socket.drain(32).size(), 32u);
    std::vector<Json> rest = socket.drain(32);
    ASSERT_EQ(rest.size(), 8u);
    EXPECT_EQ(rest.back()["i"], 39);
}

TEST_F(ArenaSocketTest, FloodThatNobodyDrainsStaysBoundedAndKeepsReplies) {
    std::vector<std::string> flood{R"({"t":"join_ok","id":7})"};
    const std::string pad(2000, 'x');
    for (int i = 0; i < 6000; ++i) // twenty players, each moving on
        flood.push_back(R"({"t":"state","id":)" + std::to_string(i % 20) + R"(,"x":)" + std::to_string(i) + R"(,"name":")" + pad + "\"}");
    flood.push_back(R"({"t":"join_denied","reason":"full"})");
    server.setGreeting(flood);
    ArenaSocket socket;
    socket.connect(server.url());
    // Nothing drains while the briefing shows: the network thread keeps the texts unread, within
    // its ceiling. Every frame has arrived before anything is drained, so what the drain gives is
    // only what the bounds kept.
    ASSERT_TRUE(FakeArena::waitUntil([&] { return arrived(socket) == flood.size(); }));
    {
        std::lock_guard<std::mutex> lock(socket.inboxMutex);
        EXPECT_LE(socket.inboxBytes, kArenaArrivalCeiling.bytes);
    }
    std::vector<Json> got = drainAll(socket, 2);
    EXPECT_TRUE(log.contains("Arena-WS Eingang voll"));
    ASSERT_TRUE(FakeArena::waitUntil([&] {
        for (Json& v : socket.drain(32)) got.push_back(std::move(v));
        return !got.empty() && got.back()["t"] == "join_denied";
    }));
    EXPECT_LE(got.size(), kArenaInboxLimits.count + 2);
    EXPECT_EQ(got.front()["t"], "join_ok");
    EXPECT_EQ(got[got.size() - 2]["x"], 5999);
}

// The network thread copies what arrives and reads none of it; the drain on the main thread sorts
// it in with the bounds' rules: over them an enemy list goes only for a newer list of the same
// enemies, the newest state of a sender and every reply stay.
TEST_F(ArenaSocketTest, APushOnlyCopiesAndTheDrainKeepsTheBoundsRules) {
    ArenaSocket socket;
    socket.connect(server.url());
    ASSERT_TRUE(waitState(socket, 2));
    ASSERT_TRUE(serverOpen(server));
    std::vector<std::string> frames{R"({"t":"join_ok","id":7})", enemyList({1, 2}, 0), enemyList({3, 4}, 0), enemyList({1, 2}, 1)};
    const size_t states = kArenaInboxLimits.count + 500;
    for (size_t i = 0; i < states; ++i) frames.push_back(R"({"t":"state","id":9,"x":)" + std::to_string(i) + "}");
    frames.push_back(R"({"t":"join_denied","reason":"full"})");
    const uint64_t parsesBefore = jsonParseCount();
    for (const std::string& text : frames) server.sendToAll(text);
    ASSERT_TRUE(FakeArena::waitUntil([&] { return arrived(socket) == frames.size(); }));
    EXPECT_EQ(jsonParseCount(), parsesBefore); // not one text was parsed on the way in

    std::vector<Json> got;
    ASSERT_TRUE(FakeArena::waitUntil([&] {
        for (Json& v : socket.drain(32)) got.push_back(std::move(v));
        return !got.empty() && got.back()["t"] == "join_denied";
    }));
    EXPECT_TRUE(log.contains("Arena-WS Eingang voll"));
    EXPECT_LE(got.size(), kArenaInboxLimits.count);
    EXPECT_EQ(got.front()["t"], "join_ok");
    EXPECT_TRUE(holds(got, enemyList({3, 4}, 0)));
    EXPECT_TRUE(holds(got, enemyList({1, 2}, 1)));
    EXPECT_FALSE(holds(got, enemyList({1, 2}, 0)));
    EXPECT_EQ(got[got.size() - 2]["x"], states - 1);
}

// Should the main thread not take the arrivals for long, the network thread lets the oldest go
// past its ceiling, still without reading them; the drain says so once.
TEST(ArenaSocketInbox, TheUnreadPileStopsAtItsCeiling) {
    LogCapture log;
    ArenaSocket socket;
    const size_t total = kArenaArrivalCeiling.count + 100;
    const uint64_t parsesBefore = jsonParseCount();
    for (size_t i = 0; i < total; ++i) {
        const std::string text = i % 2 ? enemyList({int(i)}, 1) : R"({"t":"join_ok","n":)" + std::to_string(i) + "}";
        socket.onSocketEvent(WsEvent{WsEvent::Message, text, 0}); // as the network thread does
    }
    EXPECT_EQ(jsonParseCount(), parsesBefore);
    EXPECT_EQ(socket.inbox.size(), kArenaArrivalCeiling.count);
    std::vector<Json> got;
    for (std::vector<Json> part; !(part = socket.drain(SIZE_MAX)).empty();) got.insert(got.end(), part.begin(), part.end());
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.front()["n"], 100);
    EXPECT_EQ(got.back()["list"][0]["id"], total - 1);
    EXPECT_EQ(testsupport::occurrences(log.text(), "Arena-WS Eingang voll"), 1u);
}

TEST_F(ArenaSocketTest, LongRunOfTrafficDrainedAsTheScreenDrainsKeepsEveryChatLine) {
    ArenaSocket socket;
    socket.connect(server.url());
    ASSERT_TRUE(waitState(socket, 2));
    ASSERT_TRUE(serverOpen(server));
    // Twice the inbox's byte bound of states and chat, in bursts drained in between as the arena
    // screen drains (32 messages, 256 KB a frame):
    // what it handed over no longer counts, so the inbox is never full.
    const std::string pad(3000, 'p');
    int sent = 0, seen = 0;
    for (int burst = 0; burst < 60; ++burst) {
        for (int i = 0; i < 100; ++i) {
            if (i % 10 == 0) server.sendToAll(R"({"t":"chat","name":"P","text":"line )" + std::to_string(sent++) + "\"}");
            else server.sendToAll(R"({"t":"state","id":)" + std::to_string(i % 20) + R"(,"x":)" + std::to_string(burst) + R"(,"pad":")" + pad + "\"}");
        }
        server.sendToAll(R"({"t":"burst_end","n":)" + std::to_string(burst) + "}");
        bool ended = false;
        ASSERT_TRUE(FakeArena::waitUntil([&] {
            for (const Json& v : socket.drain(32, 256u << 10)) {
                if (v["t"] == "chat") EXPECT_EQ(v["text"], "line " + std::to_string(seen++));
                if (v["t"] == "burst_end") ended = v["n"] == burst;
            }
            return ended;
        }));
    }
    EXPECT_EQ(seen, sent);
    EXPECT_FALSE(log.contains("Arena-WS Eingang voll"));
}

TEST_F(ArenaSocketTest, OversizedFrameEndsTheConnection) {
    server.setGreeting({R"({"t":"chat","text":")" + std::string(kMaxArenaFrameBytes + 16, 'a') + "\"}"});
    ArenaSocket socket;
    socket.connect(server.url());
    ASSERT_TRUE(waitState(socket, 4));
    EXPECT_TRUE(socket.drain(32).empty());
    EXPECT_TRUE(log.contains("Arena-WS Fehler: read"));
}

TEST_F(ArenaSocketTest, DrainKeepsToItsByteBudget) {
    const std::string pad(100000, 'x');
    std::vector<std::string> big;
    for (int i = 0; i < 6; ++i) big.push_back(R"({"t":"chat","i":)" + std::to_string(i) + R"(,"p":")" + pad + "\"}");
    server.setGreeting(big);
    ArenaSocket socket;
    socket.connect(server.url());
    ASSERT_TRUE(FakeArena::waitUntil([&] {
        std::lock_guard<std::mutex> lock(socket.inboxMutex);
        return socket.inbox.size() == 6;
    }));
    EXPECT_EQ(socket.drain(32, 256u << 10).size(), 2u);
    EXPECT_EQ(socket.drain(32, 1).size(), 1u);
    EXPECT_EQ(socket.drain(32).size(), 3u);
}

TEST_F(ArenaSocketTest, SendsCompactSortedUtf8AndOnlyWhileOpen) {
    server.setHandshakeDelay(300);
    ArenaSocket socket;
    socket.connect(server.url());
    Json msg = {{"t", "chat"}, {"b", "Grüße"}, {"a", 1}};
    EXPECT_FALSE(socket.send(msg)); // still connecting: nothing is kept for later
    ASSERT_TRUE(waitState(socket, 2));
    ASSERT_TRUE(socket.send(msg));
    ASSERT_TRUE(FakeArena::waitUntil([&] { return !server.connections()[0].received.empty(); }));
    auto received = server.connections()[0].received;
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0], "{\"a\":1,\"b\":\"Grüße\",\"t\":\"chat\"}");
}

TEST_F(ArenaSocketTest, ServerCloseAndFailedConnectStayPut) {
    ArenaSocket socket;
    socket.connect(server.url());
    ASSERT_TRUE(waitState(socket, 2));
    ASSERT_TRUE(serverOpen(server));
    // The server's reason reaches the log on one line, its control characters spelled out.
    server.closeAll(4001, "bye\n[arena] \x1b[2Jforged");
    ASSERT_TRUE(waitState(socket, 3));
    EXPECT_TRUE(FakeArena::waitUntil([&] { return log.contains("Arena-WS geschlossen: 4001 bye\\x0A[arena] \\x1B[2Jforged"); }));
    EXPECT_FALSE(log.contains("bye\n"));
    EXPECT_FALSE(socket.send(Json{{"t", "x"}}));

    ArenaSocket refused;
    FakeArena closed; // a port nobody listens on any more
    ASSERT_TRUE(closed.start());
    const std::string url = closed.url();
    closed.stop();
    refused.connect(url);
    ASSERT_TRUE(waitState(refused, 4));
    EXPECT_FALSE(refused.lastErrorText().empty());
    EXPECT_TRUE(log.contains("Arena-WS Fehler: "));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(refused.state, 4); // no reconnect of its own
}

// After a protocol error the socket sent its close and waited half a minute on a peer that never
// answered, saying nothing; the session saw no drop to reconnect from.
TEST_F(ArenaSocketTest, ProtocolErrorOfASilentPeerIsADropAtOnce) {
    server.setBreakProtocol(true);
    ArenaSocket socket;
    socket.connect(server.url());
    EXPECT_TRUE(FakeArena::waitUntil([&] { return socket.state == 4; }));
    EXPECT_TRUE(socket.takeJustOpened());
    EXPECT_TRUE(log.contains("Arena-WS Fehler: read"));
}

TEST_F(ArenaSocketTest, RoundTripTime) {
    ArenaSocket socket;
    // Pong arithmetic, fed to the event handler the network thread calls.
    socket.pingSentUs = steadyClockMicros() - 120600;
    socket.onSocketEvent(WsEvent{WsEvent::Pong, "other", 0});
    EXPECT_EQ(socket.rttMs, -1);
    socket.onSocketEvent(WsEvent{WsEvent::Pong, "vrl-rtt", 0});
    EXPECT_GE(socket.rttMs, 121);
    EXPECT_LE(socket.rttMs, 140);
    EXPECT_EQ(socket.pingSentUs, 0);

    socket.connect(server.url());
    ASSERT_TRUE(waitState(socket, 2));
    socket.rttMs = -1;
    socket.sendRttPing();
    ASSERT_TRUE(FakeArena::waitUntil([&] { return socket.rttMs >= 0; }));
    EXPECT_EQ(server.connections()[0].pings, std::vector<std::string>{"vrl-rtt"});

    // At most one step every 2 s.
    socket.sendRttPing();
    EXPECT_EQ(socket.pingSentUs, 0);

    // An unanswered ping older than 5 s shows its age and is replaced. The server answers pings
    // only while it reads, so a reply that waits keeps the new ping unanswered while we look.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    server.setReplies([released](const std::string&) {
        released.wait();
        return std::vector<std::string>{};
    });
    ASSERT_TRUE(socket.send(Json{{"t", "hold"}}));
    ASSERT_TRUE(FakeArena::waitUntil([&] { return server.connections()[0].received.size() == 1; }));
    const int64_t old = steadyClockMicros() - 6000000;
    socket.pingSentUs = old;
    socket.nextPingUs = 0;
    socket.sendRttPing();
    EXPECT_GE(socket.rttMs, 6000);
    EXPECT_GT(socket.pingSentUs, old);

    // A younger outstanding ping is waited for.
    const int64_t young = steadyClockMicros() - 1000000;
    socket.pingSentUs = young;
    socket.nextPingUs = 0;
    socket.sendRttPing();
    EXPECT_EQ(socket.pingSentUs, young);
    release.set_value();
}

TEST_F(ArenaSocketTest, StopClosesWith1000AndClearsInbox) {
    server.setGreeting({R"({"t":"left"})"});
    ArenaSocket socket;
    socket.connect(server.url());
    ASSERT_TRUE(waitState(socket, 2));
    ASSERT_TRUE(FakeArena::waitUntil([&] {
        std::lock_guard<std::mutex> lock(socket.inboxMutex);
        return !socket.inbox.empty();
    }));
    socket.stop();
    EXPECT_EQ(socket.state, 0);
    EXPECT_EQ(socket.ws, nullptr);
    EXPECT_TRUE(socket.drain(32).empty());
    ASSERT_TRUE(FakeArena::waitUntil([&] { return server.connections()[0].closeCode == 1000; }));
}

TEST_F(ArenaSocketTest, StopDuringAHangingHandshakeReturns) {
    server.setHandshakeDelay(60000);
    ArenaSocket socket;
    socket.connect(server.url());
    ASSERT_TRUE(FakeArena::waitUntil([&] { return !server.connections().empty(); }));
    const auto begin = std::chrono::steady_clock::now();
    socket.stop();
    // Leaving the loading screen must not wait for the server's handshake.
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(10));
    EXPECT_EQ(socket.state, 0);
}

TEST_F(ArenaSocketTest, TakeOverOfAnOpenConnection) {
    ArenaSocket pre;
    pre.connect(server.url());
    ASSERT_TRUE(waitState(pre, 2));
    ASSERT_TRUE(serverOpen(server));
    server.sendToAll(R"({"t":"before"})");
    ASSERT_TRUE(FakeArena::waitUntil([&] {
        std::lock_guard<std::mutex> lock(pre.inboxMutex);
        return !pre.inbox.empty();
    }));

    ArenaSocket member;
    ArenaSocket::takeOver(member, pre);
    EXPECT_EQ(pre.state, 0);
    EXPECT_EQ(pre.ws, nullptr);
    EXPECT_EQ(member.state, 2);
    EXPECT_TRUE(member.takeJustOpened());
    EXPECT_TRUE(log.contains("Arena-WS steht beim Betreten"));

    server.sendToAll(R"({"t":"after"})");
    std::vector<Json> got = drainAll(member, 2);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0]["t"], "before");
    EXPECT_EQ(got[1]["t"], "after");
    EXPECT_TRUE(member.send(Json{{"t", "join"}}));
}

TEST_F(ArenaSocketTest, TakeOverWhileConnectingAndOfNothing) {
    server.setHandshakeDelay(300);
    ArenaSocket pre;
    pre.connect(server.url());
    ArenaSocket member;
    ArenaSocket::takeOver(member, pre);
    EXPECT_EQ(member.state, 1);
    EXPECT_TRUE(log.contains("Arena-WS Handshake läuft beim Betreten"));
    ASSERT_TRUE(waitState(member, 2));
    EXPECT_TRUE(member.takeJustOpened());

    // Itself, or a socket without a connection: nothing changes.
    ArenaSocket::takeOver(member, member);
    EXPECT_EQ(member.state, 2);
    ArenaSocket empty;
    ArenaSocket::takeOver(member, empty);
    EXPECT_EQ(member.state, 2);
    EXPECT_NE(member.ws, nullptr);
}

TEST_F(ArenaSocketTest, TakeOverKeepsOrderWhileMessagesArrive) {
    ArenaSocket pre;
    pre.connect(server.url());
    ASSERT_TRUE(waitState(pre, 2));
    ASSERT_TRUE(serverOpen(server));
    constexpr int total = 600;
    std::thread sender([&] {
        for (int i = 0; i < total; ++i) {
            server.sendToAll(R"({"t":"seq","i":)" + std::to_string(i) + "}");
            if (i % 50 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    FakeArena::waitUntil([&] {
        std::lock_guard<std::mutex> lock(pre.inboxMutex);
        return pre.inbox.size() >= 100;
    });
    pre.tend(); // some sorted in already, more unread behind them
    FakeArena::waitUntil([&] {
        std::lock_guard<std::mutex> lock(pre.inboxMutex);
        return !pre.inbox.empty();
    });
    ArenaSocket member;
    ArenaSocket::takeOver(member, pre);
    sender.join();
    std::vector<Json> got = drainAll(member, total);
    ASSERT_EQ(got.size(), static_cast<size_t>(total));
    for (int i = 0; i < total; ++i) ASSERT_EQ(got[static_cast<size_t>(i)]["i"], i) << "at " << i;
}

TEST(WsClient, SendsTransportPingsAtItsInterval) {
    FakeArena server;
    ASSERT_TRUE(server.start());
    std::atomic<bool> open{false};
    WsClient client(server.url());
    client.setPingInterval(1);
    client.setCallback([&](const WsEvent& e) {
        if (e.kind == WsEvent::Open) open = true;
    });
    client.start();
    ASSERT_TRUE(FakeArena::waitUntil([&] { return !server.connections().empty() && !server.connections()[0].pings.empty(); }));
    EXPECT_EQ(server.connections()[0].pings[0], "");
    EXPECT_TRUE(open);
}

class ArenaSocketTlsTest : public ::testing::Test {
protected:
    // A CA and a server certificate for the given names; the client trusts the CA unless told not to.
    void serve(const std::vector<std::string>& dns, const std::vector<std::string>& ips, bool trust = true) {
        fakes::TestCertificates certs = fakes::makeTestCertificates(dns, ips);
        const std::string other = fakes::makeTestCertificates({"x"}, {}).caPem;
        testsupport::writeText(dir / "ca.pem", trust ? certs.caPem : other);
        env.emplace("SSL_CERT_FILE", (dir / "ca.pem").string());
        ASSERT_TRUE(server.startTls(certs));
    }
    TempFolder dir;
    std::optional<ScopedEnv> env;
    FakeArena server;
    LogCapture log;
};

TEST_F(ArenaSocketTlsTest, TrustedCertificateOpensWithHttpsOriginAndSni) {
    serve({"localhost"}, {"127.0.0.1"});
    ArenaSocket socket;
    socket.connect(server.url("/arena", "localhost"));
    ASSERT_TRUE(waitState(socket, 2)) << socket.lastErrorText();
    auto conn = server.connections().back();
    EXPECT_EQ(conn.serverName, "localhost");
    EXPECT_EQ(conn.headers["origin"], "https://localhost:" + std::to_string(server.port()));

    ArenaSocket byAddress;
    byAddress.connect(server.url());
    ASSERT_TRUE(waitState(byAddress, 2)) << byAddress.lastErrorText();
    EXPECT_EQ(server.connections().back().serverName, ""); // no address literal in SNI
}

TEST_F(ArenaSocketTlsTest, UntrustedCertificateIsRefused) {
    serve({"localhost"}, {"127.0.0.1"}, false);
    ArenaSocket socket;
    socket.connect(server.url());
    ASSERT_TRUE(waitState(socket, 4));
    EXPECT_NE(socket.lastErrorText().find("certificate verify failed"), std::string::npos) << socket.lastErrorText();
}

TEST_F(ArenaSocketTlsTest, CertificateForAnotherHostIsRefused) {
    serve({"arena.example.org"}, {});
    ArenaSocket socket;
    socket.connect(server.url("/arena", "localhost"));
    ASSERT_TRUE(waitState(socket, 4));
    EXPECT_TRUE(server.connections().empty() || !server.connections()[0].open);
}
