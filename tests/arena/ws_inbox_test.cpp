#include "arena/session/ws_inbox.h"
#include "tests/fakes/test_support.h"

#include <gtest/gtest.h>

using testsupport::LogCapture;
using testsupport::occurrences;

namespace {

std::string state(int i) { return R"({"t":"state","id":)" + std::to_string(i) + R"(,"x":1})"; }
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
    for (int i = 0; i < 1000; ++i) q.push(state(i));
    q.push(chat(0));
    q.push(reply(1));
    EXPECT_LE(q.size(), 100u);
    std::vector<std::string> kept = all(q);
    EXPECT_EQ(kept.front(), reply(0));
    EXPECT_NE(std::find(kept.begin(), kept.end(), reply(1)), kept.end());
    EXPECT_NE(std::find(kept.begin(), kept.end(), chat(0)), kept.end());
    // What is left of the states is the newest, in order.
    EXPECT_EQ(kept[kept.size() - 3], state(999));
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
    for (int i = 1; i < 40; ++i) q.push(state(i), false, 1);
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
