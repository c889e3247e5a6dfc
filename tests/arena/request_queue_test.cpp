/*
 * Runs the arena's HTTP request queue against a fake web server and checks what is sent, logged
 * and handed to callbacks. A test registers replies, enqueues requests and then pumps: a pump
 * starts requests that are due and completes those whose reply is ready, running their callbacks
 * on the test's thread, while replies are parsed on worker threads. The queue's clock is a plain
 * number moved by hand, so delays need no waiting; only the network waits use real time. The
 * fixture shares the server, the queue, that clock, a maintenance counter and the captured log.
 */
#include "arena/session/request_queue.h"

#include "app/json_texts.h"

#include "tests/fakes/fake_web.h"
#include "tests/fakes/test_support.h"
#include "tests/fakes/http_environment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include "tests/fakes/wait_limit.h"

using fakes::Reply;
using testsupport::LogCapture;

namespace {

// Polls every 2 ms and gives up with false at the deadline, so a reply that never comes fails the
// test instead of hanging it.
bool waitFor(const std::function<bool()>& condition) {
    const auto end = testsupport::waitDeadline();
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

class RequestQueueTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running without a server.
    void SetUp() override { ASSERT_TRUE(web.start()); }
    std::string base() const { return web.baseUrl() + "api/"; }
    // The delay counts from the hand-moved clock at the time of this call, not from real time.
    void enqueue(const std::string& path, const Json& body, ReplyCallback cb, double delay = 0) {
        enqueueRequest(queue, base(), path, body, std::move(cb), now, delay);
    }
    void pump() { pumpRequestQueue(queue, now, [this] { ++maintenance; }); }
    // Pumps at the current clock until the queue is empty.
    bool drain() {
        // The clock stands still in here. A request delayed past the current time would never
        // start, and drain would return false at the deadline, so move the clock forward first.
        const auto end = testsupport::waitDeadline();
        while (!queue.empty() && std::chrono::steady_clock::now() < end) {
            pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return queue.empty();
    }
    // Every request has been answered by the fake (their futures are ready).
    bool allAnswered(size_t count) {
        // Waits without pumping, so all replies can be ready before one single pump completes
        // them. The requests must have been started by an earlier pump, otherwise the second wait
        // runs out.
        return waitFor([&] { return web.requests().size() >= count; }) &&
               waitFor([&] {
                   // The started flag is checked first, because wait_for may only be called on a
                   // future that has a shared state. A wait of zero seconds just asks whether the
                   // reply is ready.
                   for (const PendingRequest& r : queue)
                       if (!r.started || r.response.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return false;
                   return true;
               });
    }

    // Members are destroyed in reverse order, so the queue goes before the server its requests
    // talk to.
    fakes::FakeWeb web;
    RequestQueue queue;
    double now = 50;
    int maintenance = 0;
    LogCapture log;
};

// Where each reply was parsed: its source and whether on the test's own (main) thread.
std::mutex parsesMutex;
std::thread::id mainThread;
// One entry per parse under each source, so the length of the list tells how often a reply was
// parsed.
std::map<std::string, std::vector<bool>> parses;

// Runs on whichever thread does the parsing, and several replies may be parsed at once, hence the
// lock.
void noteParse(const std::string& source) {
    std::lock_guard<std::mutex> lock(parsesMutex);
    parses[source].push_back(std::this_thread::get_id() == mainThread);
}

} // namespace

TEST_F(RequestQueueTest, EachReplyIsParsedOnceOnItsWorkerWithTheCapsOfEveryReply) {
    Json longList = Json::array();
    for (int i = 0; i < 6000; ++i) longList.push_back(i);
    Json keptList = Json::array();
    for (int i = 0; i < int(kReplyMaxArrayLength); ++i) keptList.push_back(i);
    // 5000 bytes over the cap; the callback must see exactly the first kReplyTextMaxBytes bytes.
    const std::string longText(kReplyTextMaxBytes + 5000, 'a');
    struct Case {
        const char* path;
        Json body; // null: a GET
        std::string reply;
        // An array or broken JSON reaches the callback as an empty object, so callbacks can look
        // up keys without checking the type first.
        Json callbackSees;
    } cases[] = {
        {"list.php", Json(), Json{{"list", longList}}.dump(), Json{{"list", keptList}}},
        {"text.php", Json{{"action", "events_calendar"}}, Json{{"banner", longText}}.dump(),
         Json{{"banner", longText.substr(0, kReplyTextMaxBytes)}}},
        {"plain.php", Json{{"action", "current_sp"}}, R"({"success":true,"sp":12})", Json{{"success", true}, {"sp", 12}}},
        {"refused.php", Json(), R"({"success":false})", Json{{"success", false}}},
        {"array.php", Json(), "[1,2,3]", Json::object()},
        {"broken.php", Json{{"action", "x"}}, "{\"a\":", Json::object()},
    };
    // Set before any request starts, since the workers read it without a lock.
    mainThread = std::this_thread::get_id();
    parses.clear();
    replyParseWatch = noteParse;
    std::map<std::string, Json> seen;
    for (const Case& c : cases) {
        web.on(c.body.is_null() ? "GET" : "POST", std::string("api/") + c.path, Reply{200, c.reply});
        enqueue(c.path, c.body, [&seen, path = std::string(c.path)](const Json& r, const HttpResponse&) { seen[path] = r; });
    }
    const bool drained = drain();
    // Unhooked before the assertion, because a failing ASSERT leaves the function and the global
    // hook would stay set for later tests.
    replyParseWatch = nullptr;
    ASSERT_TRUE(drained);
    for (const Case& c : cases) {
        EXPECT_EQ(seen[c.path], c.callbackSees) << c.path;
        std::lock_guard<std::mutex> lock(parsesMutex);
        // A list holding a single false means parsed exactly once, and not on the main thread.
        EXPECT_EQ(parses[base() + c.path], std::vector<bool>{false}) << c.path;
    }
    EXPECT_TRUE(log.contains(base() + "list.php: Liste mit 6000 Einträgen, nur " + std::to_string(kReplyMaxArrayLength)))
        << log.text();
}

// The choice hangs on null, not on emptiness: an empty object is still posted, as the body {}.
TEST_F(RequestQueueTest, NullBodyIsAGetAndAnyObjectAPost) {
    web.on("GET", "api/a.php", Reply{200, R"({"ok":true})"});
    web.on("POST", "api/b.php", Reply{200, R"({"ok":true})"});
    std::vector<std::string> seen;
    enqueue("a.php?x=1", Json(), [&](const Json& r, const HttpResponse&) { seen.push_back("a" + r.dump()); });
    enqueue("b.php", Json::object(), [&](const Json& r, const HttpResponse&) { seen.push_back("b" + r.dump()); });
    // A null callback is allowed. The body goes out as plain UTF-8 with the ü unescaped.
    enqueue("b.php", Json{{"action", "ümlaut"}, {"n", 2}}, nullptr);
    ASSERT_TRUE(drain());
    EXPECT_EQ(web.last("api/a.php")->method, "GET");
    EXPECT_EQ(web.last("api/a.php")->query, "x=1");
    // The three run at once, so the server may see them in any order.
    std::multiset<std::string> bodies;
    for (const auto& r : web.requests())
        if (r.path == "api/b.php") bodies.insert(r.body);
    EXPECT_EQ(bodies, (std::multiset<std::string>{"{}", "{\"action\":\"ümlaut\",\"n\":2}"}));
    std::sort(seen.begin(), seen.end()); // replies finishing in different pumps come in their own order
    EXPECT_EQ(seen, (std::vector<std::string>{R"(a{"ok":true})", R"(b{"ok":true})"}));
}

// Enqueued at 50 with a delay of 2.5, so due at 52.5: the pump at 52.4 leaves it alone and the one
// at 52.5 starts it.
TEST_F(RequestQueueTest, DelayedRequestStartsAtItsTimeAndNotBefore) {
    web.on("GET", "api/late.php", Reply{200, "{}"});
    enqueue("late.php", Json(), nullptr, 2.5);
    now += 2.4;
    pump();
    EXPECT_FALSE(queue.front().started);
    now += 0.1;
    pump();
    EXPECT_TRUE(queue.front().started);
    ASSERT_TRUE(drain());
    EXPECT_EQ(web.count("api/late.php"), 1u);
}

// The first reply is held back 150 ms, so the second is ready earlier. Waiting for both before the
// next pump lets that one pump complete them, and it must go by place in the queue. Replies
// completed in different pumps have no such order.
TEST_F(RequestQueueTest, CallbacksRunInQueueOrderEvenWhenTheLaterFinishedFirst) {
    web.on("GET", "api/slow.php", Reply{200, R"({"n":1})", "application/json", 150});
    web.on("GET", "api/fast.php", Reply{200, R"({"n":2})"});
    std::vector<int> order;
    auto note = [&](const Json& r, const HttpResponse&) { order.push_back(static_cast<int>(r.value("n", 0))); };
    enqueue("slow.php", Json(), note);
    enqueue("fast.php", Json(), note);
    pump(); // starts both
    ASSERT_TRUE(allAnswered(2));
    pump();
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    EXPECT_TRUE(queue.empty());
}

// The callback adds to the queue while the pump is still working through it. The new request must
// survive that and stay unstarted until the following pump, so a callback that keeps retrying
// cannot hold one pump forever.
TEST_F(RequestQueueTest, ARetryEnqueuedByACallbackStartsInTheNextPump) {
    web.on("GET", "api/first.php", Reply{200, "{}"});
    web.on("GET", "api/retry.php", Reply{200, "{}"});
    enqueue("first.php", Json(), [&](const Json&, const HttpResponse&) { enqueue("retry.php", Json(), nullptr); });
    pump();
    ASSERT_TRUE(allAnswered(1));
    pump(); // the first completes, its callback queues the retry
    ASSERT_EQ(queue.size(), 1u);
    EXPECT_FALSE(queue.front().started);
    pump();
    EXPECT_TRUE(queue.front().started);
    ASSERT_TRUE(drain());
}

// A success value that reads as false is logged, including the text "0". A reply with no success
// key is not, nor is an array sent with status 200, though its callback gets only an empty object.
// Logged or not, the callback runs and sees the reply.
TEST_F(RequestQueueTest, FailuresAreLoggedAndTheCallbackStillDecides) {
    std::string html(900, 'h');
    struct Case {
        Reply reply;
        bool logged;
        Json callbackSees;
    } cases[] = {
        {{200, R"({"success":false,"message":"nein"})"}, true, Json{{"success", false}, {"message", "nein"}}},
        {{500, "<html>" + html}, true, Json::object()},
        {{200, "[1,2]"}, false, Json::object()},
        {{200, R"({"ok":true})"}, false, Json{{"ok", true}}},
        {{200, R"({"success":"0"})"}, true, Json{{"success", "0"}}},
        // Success as the arena reads it: the texts "1" and "true" are true too.
        {{200, R"({"success":"1"})"}, false, Json{{"success", "1"}}},
        {{200, R"({"success":"true"})"}, false, Json{{"success", "true"}}},
    };
    for (const Case& c : cases) {
        web.on("POST", "api/gameloop.php", c.reply);
        Json seen;
        // No reply has status -1, so a callback that never ran shows up below.
        long status = -1;
        enqueue("gameloop.php", Json{{"action", "kill_enemy"}}, [&](const Json& r, const HttpResponse& h) {
            seen = r;
            status = h.status;
        });
        // The log keeps growing over the cases, so each one is measured against the count before
        // it.
        const size_t before = testsupport::occurrences(log.text(), "POST fehlgeschlagen");
        ASSERT_TRUE(drain());
        EXPECT_EQ(seen, c.callbackSees) << c.reply.body.substr(0, 40);
        EXPECT_EQ(status, c.reply.status);
        EXPECT_EQ(testsupport::occurrences(log.text(), "POST fehlgeschlagen"), before + (c.logged ? 1 : 0)) << c.reply.body.substr(0, 40);
    }
    // The logged reply is cut at 600 bytes: the 6 of <html> and 594 of the 900 letters. The line
    // break in the check below proves that nothing follows.
    const std::string line = "POST fehlgeschlagen " + base() + "gameloop.php HTTP 500 req={\"action\":\"kill_enemy\"} resp=<html>" +
                             html.substr(0, 594);
    EXPECT_TRUE(log.contains(line + "\n")) << log.text();
}

TEST_F(RequestQueueTest, ATransportFailureReachesTheCallbackWithStatusZero) {
    // Taken while the server still runs, as base() asks it for its address.
    const std::string deadBase = base();
    web.stop();
    // Starts as an array, so the empty object expected below can only come from the callback.
    Json seen = Json::array();
    HttpResponse response;
    enqueueRequest(queue, deadBase, "x.php", Json::object(), [&](const Json& r, const HttpResponse& h) {
        seen = r;
        response = h;
    }, now, 0);
    ASSERT_TRUE(drain());
    EXPECT_EQ(seen, Json::object());
    EXPECT_EQ(response.status, 0);
    EXPECT_FALSE(response.error.empty());
    EXPECT_TRUE(log.contains("POST fehlgeschlagen " + deadBase + "x.php HTTP 0 req={} resp="));
}

// Only the JSON value true means maintenance; the number 1 in b.php does not, and its callback
// runs as usual. The reply of a.php calls the maintenance handler once in place of its own
// callback, and the other replies of the same pump are still delivered.
TEST_F(RequestQueueTest, MaintenanceSkipsOnlyItsOwnCallback) {
    web.on("GET", "api/a.php", Reply{200, R"({"maintenance":true})"});
    web.on("GET", "api/b.php", Reply{200, R"({"maintenance":1})"});
    web.on("GET", "api/c.php", Reply{200, R"({"ok":true})"});
    std::vector<std::string> ran;
    enqueue("a.php", Json(), [&](const Json&, const HttpResponse&) { ran.push_back("a"); });
    enqueue("b.php", Json(), [&](const Json&, const HttpResponse&) { ran.push_back("b"); });
    enqueue("c.php", Json(), [&](const Json&, const HttpResponse&) { ran.push_back("c"); });
    pump();
    ASSERT_TRUE(allAnswered(3));
    pump();
    EXPECT_EQ(ran, (std::vector<std::string>{"b", "c"}));
    EXPECT_EQ(maintenance, 1);
    EXPECT_TRUE(log.contains("Wartungsmodus: Arena wird verlassen."));
}

// Secrets sit in both the request and the reply. The control bytes after the closing brace make
// the reply invalid JSON, so its token has to be kept out of the log without a parsed object to go
// by.
TEST_F(RequestQueueTest, LoggedBodiesCarryNoSecretsNorControlCharacters) {
    web.on("POST", "api/gameloop.php",
           Reply{500, "{\"success\":false,\"message\":\"bad\",\"ws_join_token\":\"srv-secret\"}\x01\x1b[31m"});
    enqueue("gameloop.php",
            Json{{"action", "loot_crate"}, {"event_token", "ev-secret"}, {"kill_sig", "sig-secret"}, {"loot_token", "loot-secret"},
                 {"password", "pw-secret"}, {"ws_token", "ws-secret"}},
            nullptr);
    ASSERT_TRUE(drain());
    const std::string text = log.text();
    for (const char* secret : {"ev-secret", "sig-secret", "loot-secret", "pw-secret", "ws-secret", "srv-secret"})
        EXPECT_EQ(text.find(secret), std::string::npos) << secret;
    // The key stays readable and only its value is masked.
    EXPECT_NE(text.find("\"kill_sig\":\"***\""), std::string::npos);
    EXPECT_EQ(text.find('\x01'), std::string::npos);
    // The control byte is written out as the four characters \x01, so the log shows that it was
    // there.
    EXPECT_NE(text.find("\\x01"), std::string::npos);
}

TEST_F(RequestQueueTest, DroppingTheQueueNeverWaitsForASlowRequest) {
    web.on("GET", "api/slow.php", Reply{200, "{}", "application/json", 20000});
    bool ran = false;
    enqueue("slow.php", Json(), [&](const Json&, const HttpResponse&) { ran = true; });
    pump();
    // Makes sure the request has reached the server; clearing one that was never sent would prove
    // nothing.
    ASSERT_TRUE(waitFor([&] { return web.count("api/slow.php") == 1; }));
    const auto before = std::chrono::steady_clock::now();
    // Destroying a pending request must not wait for its worker. A future from std::async would
    // block here in its destructor until the reply came.
    queue.clear();
    // The reply is 20 s away; clearing returned long before it could have arrived.
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(10));
    EXPECT_FALSE(ran);
}

// Calls a server's events start are held to the queue's bounds in count and bytes, with one line
// for a run of refusals; the player's own calls always find room; however many wait, no more than
// the bound are sent and unanswered at once, and every call admitted is sent once, in order.
TEST_F(RequestQueueTest, EventCallsAreHeldToTheBoundsAndCallsInFlightAreCapped) {
    web.on("POST", "api/credit.php", Reply{200, R"({"success":true})", "application/json", 20});
    int answered = 0;
    auto note = [&](const Json&, const HttpResponse&) { ++answered; };
    auto eventCall = [&](const Json& body) {
        // The origin is what puts a call under the bounds; the player's call below leaves it at
        // the default.
        return enqueueRequest(queue, base(), "credit.php", body, note, now, 0, RequestOrigin::ServerEvent);
    };
    size_t admitted = 0;
    // Nothing is pumped in this loop, so the queue only fills. Each admitted call adds 1, and the
    // last 40 are refused.
    for (size_t i = 0; i < kMaxQueuedRequests + 40; ++i) admitted += eventCall(Json{{"n", i}});
    EXPECT_EQ(admitted, kMaxQueuedRequests);
    // Admitted although the queue is already full, which brings it to one more than the bound.
    EXPECT_TRUE(enqueueRequest(queue, base(), "credit.php", Json{{"n", "player"}}, note, now, 0)) << "the player's own call";
    EXPECT_EQ(testsupport::occurrences(log.text(), "Warteschlange voll"), 1u);

    size_t mostInFlight = 0;
    const auto end = testsupport::waitDeadline();
    while (!queue.empty() && std::chrono::steady_clock::now() < end) {
        pump();
        size_t inFlight = 0;
        // A started request stays in the queue until its reply is completed, so counting the
        // started ones after a pump gives the number in flight.
        for (const PendingRequest& r : queue) inFlight += r.started;
        mostInFlight = std::max(mostInFlight, inFlight);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(queue.empty());
    EXPECT_EQ(answered, int(kMaxQueuedRequests + 1));
    EXPECT_LE(mostInFlight, kMaxRequestsInFlight);
    // Answers and requests seen by the server both come to the bound plus the player's one call,
    // so no call was lost or sent twice.
    EXPECT_EQ(web.count("api/credit.php"), kMaxQueuedRequests + 1);

    // Bytes: of bodies of a megabyte each, the fourth does not fit.
    const std::string big(size_t(1) << 20, 'b');
    admitted = 0;
    // Each body is a little over a megabyte with its key and braces. The count bound is far off
    // here, so the refusals come from the byte bound.
    for (int i = 0; i < 6; ++i) admitted += eventCall(Json{{"token", big}});
    EXPECT_EQ(admitted, 3u);
    EXPECT_LE(queuedRequestBytes(queue), kMaxQueuedRequestBytes);
    // The calls admitted since the first refusals ended that run, so the next refusal gets a line
    // of its own.
    EXPECT_EQ(testsupport::occurrences(log.text(), "Warteschlange voll"), 2u) << "a new run, said once";
    ASSERT_TRUE(drain());
}
