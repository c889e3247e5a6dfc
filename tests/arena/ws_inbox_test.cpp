#include "arena/session/ws_inbox.h"
#include "tests/fakes/test_support.h"

#include <gtest/gtest.h>

using testsupport::LogCapture;
using testsupport::occurrences;

namespace {

std::string state(int id, int x = 1) { return R"({"t":"state","id":)" + std::to_string(id) + R"(,"x":)" + std::to_string(x) + "}"; }
std::string chat(int i) { return R"({"t":"chat","text":"spam )" + std::to_string(i) + R"("})"; }
std::string reply(int i) { return R"({"t":"join_ok","n":)" + std::to_string(i) + "}"; }

std::vector<std::string> all(BoundedFrames& q) {
    std::deque<std::string> d = q.take(SIZE_MAX, SIZE_MAX);
    return {d.begin(), d.end()};
}

} // namespace

TEST(FrameType, TopLevelTypeOnly) {
    struct Case {
        const char* text;
        const char* type;
    } cases[] = {
        {R"({"t":"state","x":1})", "state"},
        {R"(  { "a" : {"t":"inner"} , "t" : "chat" })", "chat"},
        {R"({"name":"\"t\":\"x\"","t":"kill_feed"})", "kill_feed"},
        {R"({"list":["t","t"],"t":"presence"})", "presence"},
        {R"({"t":5})", ""},
        {R"([{"t":"state"}])", ""},
        {R"({"a":{"t":"state"}})", ""},
        {R"({"t":"unterminated)", ""},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(frameType(c.text), c.type) << c.text;
    EXPECT_EQ(frameTier(state(1)), FrameTier::RelayedState);
    EXPECT_EQ(frameTier(chat(1)), FrameTier::Chatter);
    EXPECT_EQ(frameTier(reply(1)), FrameTier::Kept);
}

TEST(BoundedFrames, FloodDropsOldestStatesThenChatterAndKeepsReplies) {
    LogCapture log;
    BoundedFrames q({100, 1u << 20}, "Eingang");
    q.push(reply(0));
    for (int i = 0; i < 1000; ++i) q.push(state(i % 10, i)); // ten players, each moving on
    q.push(chat(0));
    q.push(reply(1));
    EXPECT_LE(q.size(), 100u);
    std::vector<std::string> kept = all(q);
    EXPECT_EQ(kept.front(), reply(0));
    EXPECT_NE(std::find(kept.begin(), kept.end(), reply(1)), kept.end());
    EXPECT_NE(std::find(kept.begin(), kept.end(), chat(0)), kept.end());
    // What is left of the states is the newest, in order.
    EXPECT_EQ(kept[kept.size() - 3], state(9, 999));
    EXPECT_GT(q.dropped(), 900u);
    EXPECT_EQ(occurrences(log.text(), "Eingang voll"), 1u);

    // Chatter goes once no state is left; a new episode after the queue emptied logs again.
    for (int i = 0; i < 200; ++i) q.push(chat(i));
    q.push(reply(2));
    kept = all(q);
    EXPECT_LE(kept.size(), 100u);
    EXPECT_EQ(kept.back(), reply(2));
    EXPECT_EQ(occurrences(log.text(), "Eingang voll"), 2u);
}

TEST(FrameMember, TopLevelStringsAndNumbers) {
    struct Case {
        const char* text;
        const char* id;
    } cases[] = {
        {R"({"t":"state","id":17,"x":1})", "17"},
        {R"({"t":"state", "id" : "p-9"})", "p-9"},
        {R"({"t":"state","id":-4.5e1})", "-4.5e1"},
        {R"({"t":"state","p":{"id":3}})", ""},
        {R"({"t":"state","ids":3})", ""},
        {R"({"t":"state","id":null})", ""},
        {R"({"t":"state","id":[1]})", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(frameMember(c.text, "id"), c.id) << c.text;
}

// Over the bounds, a relayed state goes only when a newer frame of the same type and sender waits
// behind it: the last state of a player who stopped and a snapshot sent once reach the world.
TEST(BoundedFrames, AStateGoesOnlyForANewerOneOfItsSender) {
    const std::string sync = R"({"t":"object_sync","enemies":[],"crates":[{"id":4}]})";
    const std::string batch1 = R"({"t":"states_batch","list":[{"id":3,"x":1}]})";
    const std::string batch2 = R"({"t":"states_batch","list":[{"id":3,"x":2}]})";
    const std::string enemies = R"({"t":"enemy_state","list":[{"id":8}]})";
    const std::string presence = R"({"t":"presence","id":7})"; // another type than the player's states
    BoundedFrames q({10, 1u << 20}, "Eingang");
    q.push(sync);
    q.push(state(5, 40)); // a player who then stands still
    q.push(batch1);
    q.push(enemies);
    q.push(presence);
    for (int i = 0; i < 40; ++i) q.push(state(7, i)); // one who keeps moving
    q.push(batch2);
    for (int i = 40; i < 50; ++i) q.push(state(7, i));
    EXPECT_LE(q.size(), 10u);
    const std::vector<std::string> kept = all(q);
    for (const std::string& frame : {sync, state(5, 40), enemies, presence, state(7, 49), batch2})
        EXPECT_NE(std::find(kept.begin(), kept.end(), frame), kept.end()) << frame;
    EXPECT_EQ(std::find(kept.begin(), kept.end(), batch1), kept.end()); // a newer batch followed
    EXPECT_EQ(std::find(kept.begin(), kept.end(), state(7, 0)), kept.end());

    // Two snapshots of the same kind: the older goes, the newer stays.
    const std::string sync2 = R"({"t":"object_sync","enemies":[],"crates":[]})";
    q.push(sync);
    for (int i = 0; i < 12; ++i) q.push(state(7, i));
    q.push(sync2);
    for (int i = 12; i < 24; ++i) q.push(state(7, i));
    const std::vector<std::string> after = all(q);
    EXPECT_EQ(std::find(after.begin(), after.end(), sync), after.end());
    EXPECT_NE(std::find(after.begin(), after.end(), sync2), after.end());
    EXPECT_EQ(after.back(), state(7, 23));
}

TEST(BoundedFrames, AnEnemyListGoesOnlyForANewerListOfTheSameEnemies) {
    // A server that sends its enemies in parts: each part is a sender of its own.
    auto enemies = [](std::initializer_list<int> ids, int x) {
        std::string list;
        for (int id : ids) list += std::string(list.empty() ? "" : ",") + R"({"id":)" + std::to_string(id) + R"(,"x":)" + std::to_string(x) + "}";
        return R"({"t":"enemy_state","list":[)" + list + "]}";
    };
    BoundedFrames q({10, 1u << 20}, "Eingang");
    q.push(enemies({1, 2}, 0));
    q.push(enemies({3, 4}, 0));
    q.push(enemies({1, 2}, 1));
    for (int i = 0; i < 40; ++i) q.push(state(7, i));
    const std::vector<std::string> kept = all(q);
    EXPECT_NE(std::find(kept.begin(), kept.end(), enemies({3, 4}, 0)), kept.end());
    EXPECT_NE(std::find(kept.begin(), kept.end(), enemies({1, 2}, 1)), kept.end());
    EXPECT_EQ(std::find(kept.begin(), kept.end(), enemies({1, 2}, 0)), kept.end());
}

TEST(BoundedFrames, ManySendersStopAtTheHardCeilingWithRepliesKept) {
    BoundedFrames q({10, 1u << 20}, "Eingang");
    q.push(reply(0));
    for (int i = 0; i < 1000; ++i) q.push(state(i));
    EXPECT_LE(q.size(), 40u);
    const std::vector<std::string> kept = all(q);
    EXPECT_EQ(kept.front(), reply(0));
    EXPECT_EQ(kept.back(), state(999));
}

TEST(BoundedFrames, BytesBoundAndHardCeiling) {
    LogCapture log;
    BoundedFrames q({1000, 4096}, "Puffer");
    const std::string big = R"({"t":"state","pad":")" + std::string(1000, 'x') + "\"}";
    for (int i = 0; i < 50; ++i) q.push(big);
    EXPECT_LE(q.bytes(), 4096u);
    q.clear();
    // Replies alone are kept up to four times the bounds, then the oldest go as well.
    for (int i = 0; i < 10000; ++i) q.push(reply(i));
    EXPECT_LE(q.size(), 4000u);
    EXPECT_EQ(all(q).back(), reply(9999));
}

TEST(BoundedFrames, PinnedFrontStaysAndTakeKeepsToItsBudget) {
    BoundedFrames q({10, 1u << 20}, "Puffer");
    // A write in flight reads the front frame's bytes: trimming must not move it (a short text
    // lives inside the string itself).
    const std::string shortState = R"({"t":"state"})";
    q.push(shortState);
    const char* inFlight = q.front().text.data();
    for (int i = 1; i < 40; ++i) q.push(state(1, i), false, 1);
    EXPECT_EQ(q.front().text, shortState);
    EXPECT_EQ(q.front().text.data(), inFlight);
    EXPECT_LE(q.size(), 10u);

    BoundedFrames r({100, 1u << 20}, "Eingang");
    const std::string large(5000, ' ');
    r.push(large + reply(0));
    r.push(reply(1));
    r.push(reply(2));
    // One frame at least, even when it alone passes the budget; then only what fits.
    EXPECT_EQ(r.take(32, 1000).size(), 1u);
    EXPECT_EQ(r.take(32, 1000).size(), 2u);
    EXPECT_TRUE(r.empty());
}
