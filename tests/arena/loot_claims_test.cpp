// Crate coin, gold bomb and gold rain claims against the fake game loop: keys, retries, pending
// sets and what the replies add to the session's totals.
#include "tests/arena/arena_fixture.h"
#include "ui/localization.h"
#include "tests/fakes/http_environment.h"

#include <algorithm>

using arenatest::ArenaTest;
using fakes::Reply;

namespace {

// The tests call the arena screen's fetch methods directly instead of walking the player over a
// pickup. The fake game loop holds the answer for each action, and actionAnswered waits until the
// given number of them has been answered. Retries land in the screen's deferredCalls and come due
// by the fixture's clock, now, which a test moves by hand, so no test sits out a delay in real
// time.
class LootTest : public ArenaTest {
protected:
    // Joined first: a new connection starts the world afresh.
    void SetUp() override {
        ArenaTest::SetUp();
        joinArena();
    }
    // Due times of the waiting retries, relative to now.
    std::vector<double> deferredIn() const {
        std::vector<double> out;
        for (const DeferredCall& c : screen->deferredCalls) out.push_back(c.due - now);
        return out;
    }
    // Runs the next deferred call (moving the clock to it) and waits for its reply.
    bool nextRetry(const std::string& action) {
        // With nothing waiting this gives false, so the caller's assertion fails instead of
        // front() reading an empty list.
        if (screen->deferredCalls.empty()) return false;
        now = screen->deferredCalls.front().due;
        // Counted before the queue runs, so the wait below is for this retry's own answer and not
        // for one that came earlier.
        const size_t before = gameLoop.count(action);
        screen->processEventQueue();
        return actionAnswered(action, before + 1);
    }
    const std::array<float, 3> at{1, 0, 2};
};

// Delays are differences of two clock values, which lose their last digits in floating point, so
// they are compared within a millionth of a second.
bool nearly(double a, double b) { return std::abs(a - b) < 1e-6; }

} // namespace

TEST_F(LootTest, ACrateCoinIsClaimedOnceUnderItsKey) {
    gameLoop.answer("loot_crate", R"({"success":true,"amount":12.5,"type":"silver"})");
    // The drop has to exist in the world, or its removal after the answer would prove nothing.
    screen->world.coinDrops[812].type = "silver";
    screen->fetchCoinLoot(812, "silver", "", "", "", at[0], at[1], at[2], 0, 3);
    screen->fetchCoinLoot(812, "silver", "", "", "", at[0], at[1], at[2], 0, 3); // picked up again before the answer
    // Both calls give the same key, built from the crate id and the coin type because the sequence
    // argument is empty. The key stays pending until the reply arrives, and that holds back the
    // second call.
    EXPECT_EQ(screen->lootPendingKeys, (SeenIds{"812:silver"}));
    ASSERT_TRUE(actionAnswered("loot_crate", 1));
    // The whole body is compared: the key travels as pickup_seq and the last argument as
    // crate_drop_gen, while the empty token and uid are left out altogether.
    EXPECT_EQ(gameLoop.received("loot_crate").at(0),
              Json::parse(R"({"action":"loot_crate","db_id":812,"pickup_coin_type":"silver","pickup_seq":"812:silver","crate_drop_gen":3})"));
    // The reply moves the key from the pending set to the finished one, takes the coin off the
    // ground and books the amount.
    EXPECT_EQ(screen->lootKeys, (SeenIds{"812:silver"}));
    EXPECT_TRUE(screen->lootPendingKeys.empty());
    EXPECT_EQ(screen->world.coinDrops.count(812), 0u);
    EXPECT_EQ(app->session.sessionCounters.silver, 12.5);
    // Finished: never claimed again, not even with a token.
    screen->fetchCoinLoot(812, "silver", "tok", "", "", at[0], at[1], at[2], 0, 3);
    // A frame runs before the count, so that a claim queued by the call above has a chance to go
    // out and be noticed.
    frame();
    EXPECT_EQ(gameLoop.count("loot_crate"), 1u);
}

TEST_F(LootTest, AnEventTokenSendsASecondClaimWhileTheFirstRuns) {
    // The first claim must still be open when the second is made: once its key is finished, even a
    // token sends nothing, as the test above shows.
    gameLoop.script("loot_crate", {Reply{200, R"({"success":true,"amount":1,"delayed":1})", "application/json", 150},
                                   Reply{200, R"({"duplicate_loot_ignored":true,"amount":1})"}});
    screen->fetchCoinLoot(5, "gold", "", "", "seq-5", at[0], at[1], at[2], 0, 1);
    frame();
    screen->fetchCoinLoot(5, "gold", "tok", "uid", "seq-5", at[0], at[1], at[2], 0, 1);
    ASSERT_TRUE(actionAnswered("loot_crate", 2));
    // The two run at once and may reach the back end in either order.
    const auto claims = gameLoop.received("loot_crate");
    // Counted over all claims rather than read by position. The default "" makes a claim without
    // the fields a plain mismatch instead of an exception.
    const auto withToken = std::count_if(claims.begin(), claims.end(), [](const Json& c) {
        return c.value("event_token", "") == "tok" && c.value("event_uid", "") == "uid";
    });
    EXPECT_EQ(withToken, 1);
    EXPECT_EQ(app->session.sessionCounters.gold, 1); // the back end answers the second as a duplicate
}

// Each reply either ends the claim at once or is retried with a growing delay. Another coin type
// waits 0.35 s plus 0.3 s per attempt, the token word 0.4 s plus 0.35 s per attempt. After four
// retries the claim is given up and the failure is shown.
TEST_F(LootTest, CrateCoinRepliesAndTheirRetries) {
    struct Case {
        const char* what;
        const char* reply;
        std::vector<double> delays; // retries scheduled, attempt 0 to 3
        bool credited;
        std::string finalText;      // shown after the last reply
    } cases[] = {
        {"another type", R"({"duplicate_loot_ignored":true,"type":"gold","amount":0})", {0.35, 0.65, 0.95, 1.25}, false,
         tr("fight.rewardFail")},
        {"token word", R"({"success":false,"message":"loot_token_required"})", {0.4, 0.75, 1.1, 1.45}, false,
         tr("fight.rewardFail") /* not shown: the word itself is */},
        {"duplicate credit", R"({"duplicate_loot_ignored":true,"amount":5})", {}, true, "5,00 Silber erhalten!"},
        {"zero amount", R"({"success":true,"amount":0})", {}, false, ""},
        {"refused", R"({"success":false,"message":"farm_rate_limited"})", {}, false, tr("fight.tooFast")},
    };
    // Every case gets a crate of its own, from 101 on, because lootKeys is not cleared between
    // cases and a finished key would block the next claim.
    int crate = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gameLoop.clear();
        screen->combatTexts.clear();
        screen->deferredCalls.clear();
        gameLoop.answer("loot_crate", c.reply);
        const std::string key = std::to_string(++crate) + ":silver";
        screen->fetchCoinLoot(crate, "silver", "", "", "", at[0], at[1], at[2], 0, 1);
        ASSERT_TRUE(actionAnswered("loot_crate", 1));
        std::vector<double> delays;
        while (!screen->deferredCalls.empty()) {
            // Measured before nextRetry moves the clock to the due time; afterwards the difference
            // would be 0.
            delays.push_back(screen->deferredCalls.front().due - now);
            ASSERT_TRUE(nextRetry("loot_crate"));
        }
        // The sizes must match before the loop below indexes the expected delays.
        ASSERT_EQ(delays.size(), c.delays.size());
        for (size_t i = 0; i < delays.size(); ++i) EXPECT_TRUE(nearly(delays[i], c.delays[i])) << i << " " << delays[i];
        // The first claim plus its retries, so 5 requests for the two retried replies and 1 for
        // the others.
        EXPECT_EQ(gameLoop.count("loot_crate"), c.delays.size() + 1);
        // Only a credited pickup is finished. The zero amount counts as success for the back end,
        // yet its key is not kept. The pending key is gone in every case.
        EXPECT_EQ(screen->lootKeys.count(key), c.credited ? 1u : 0u);
        EXPECT_EQ(screen->lootPendingKeys.count(key), 0u);
        // Compared as std::string, since == on the char pointers would compare addresses. This
        // case shows the server's word itself in place of finalText.
        if (std::string(c.what) == "token word") EXPECT_EQ(textsWith("loot_token_required"), 1u);
        else if (!c.finalText.empty()) EXPECT_EQ(textsWith(c.finalText), 1u);
    }
    EXPECT_EQ(app->session.sessionCounters.silver, 0); // a duplicate credits the pickup but books nothing twice
}

TEST_F(LootTest, GoldBombCoins) {
    // Lays n coins with indexes from 0, already marked as picked up now, the state in which a
    // claim is under way. That lets the test see a failure take the mark back.
    auto coins = [&](const std::string& bomb, int n) {
        for (int i = 0; i < n; ++i) {
            GoldBombCoin c;
            c.bombId = bomb;
            c.index = i;
            c.pickupSent = true;
            c.pickupSentAt = now;
            screen->world.goldBombCoins.push_back(c);
        }
    };
    coins("b17", 2);
    // Empty or unknown: asked four times, 0.3, 0.5 and 0.7 s apart, then removed and finished.
    gameLoop.answer("loot_gold_bomb", R"({"success":false,"message":"gold_bomb_empty_or_unknown"})");
    // Claims the coin with index 1; index 0 must come through untouched.
    screen->fetchGoldBombLoot("b17", 1, at[0], at[1], at[2], 0);
    ASSERT_TRUE(actionAnswered("loot_gold_bomb", 1));
    std::vector<double> delays;
    while (!screen->deferredCalls.empty()) {
        delays.push_back(screen->deferredCalls.front().due - now);
        ASSERT_TRUE(nextRetry("loot_gold_bomb"));
    }
    ASSERT_EQ(delays.size(), 3u);
    EXPECT_TRUE(nearly(delays[0], 0.3) && nearly(delays[1], 0.5) && nearly(delays[2], 0.7));
    // The body names only the bomb. Which coin it was is known to the client alone, through the
    // index at the end of its key.
    EXPECT_EQ(gameLoop.received("loot_gold_bomb").at(0), Json::parse(R"({"action":"loot_gold_bomb","bomb_id":"b17"})"));
    // Finished although nothing was gained, unlike a crate coin, whose key is not kept when its
    // retries run out.
    EXPECT_EQ(screen->lootKeys.count("gb:b17:1"), 1u);
    ASSERT_EQ(screen->world.goldBombCoins.size(), 1u);
    EXPECT_EQ(screen->world.goldBombCoins[0].index, 0);

    // Another failure: the coin stays and may be picked up again.
    gameLoop.answer("loot_gold_bomb", R"({"success":false,"message":"busy"})");
    screen->fetchGoldBombLoot("b17", 0, at[0], at[1], at[2], 0);
    // The fifth answer: the four of the first coin are still counted, as the game loop is not
    // cleared in this test.
    ASSERT_TRUE(actionAnswered("loot_gold_bomb", 5));
    // With the mark taken back and no finished key, the same coin can be claimed again, which the
    // next step does with success.
    EXPECT_FALSE(screen->world.goldBombCoins[0].pickupSent);
    EXPECT_EQ(screen->lootKeys.count("gb:b17:0"), 0u);

    gameLoop.answer("loot_gold_bomb", R"({"success":true,"amount":7})");
    screen->fetchGoldBombLoot("b17", 0, at[0], at[1], at[2], 0);
    ASSERT_TRUE(actionAnswered("loot_gold_bomb", 6));
    EXPECT_TRUE(screen->world.goldBombCoins.empty());
    EXPECT_EQ(app->session.sessionCounters.gold, 7);
}

TEST_F(LootTest, AGoldRainDropIsClaimedOnceWhateverTheAnswer) {
    screen->addGoldRainDrop("r1", 0, 0, 1);
    ASSERT_EQ(screen->world.goldRainDrops.size(), 1u);
    gameLoop.answer("loot_gold_rain_drop", R"({"success":false})");
    screen->socket.stop();
    screen->fetchGoldRainLoot("r1", at[0], at[1], at[2]); // the socket is closed: the claim still goes out
    // The first claim is still pending, so this one sends nothing.
    screen->fetchGoldRainLoot("r1", at[0], at[1], at[2]);
    ASSERT_TRUE(actionAnswered("loot_gold_rain_drop", 1));
    EXPECT_EQ(screen->lootKeys.count("gr:r1"), 1u);
    EXPECT_TRUE(screen->world.goldRainDrops.empty());
    screen->fetchGoldRainLoot("r1", at[0], at[1], at[2]);
    // An empty drop id is not claimed at all. Of the four calls in this test only the first
    // reaches the back end.
    screen->fetchGoldRainLoot("", at[0], at[1], at[2]);
    frame();
    EXPECT_EQ(gameLoop.count("loot_gold_rain_drop"), 1u);
}

TEST_F(LootTest, AGoldRainClaimWhoseCallBrokeIsFinishedWithoutGain) {
    screen->addGoldRainDrop("r2", 0, 0, 1);
    ASSERT_EQ(screen->world.goldRainDrops.size(), 1u);
    // The second reply is a trap: if the claim were sent again, it would book 2.5 gold and both
    // the count and the total below would show it.
    gameLoop.script("loot_gold_rain_drop", {Reply{.dropConnection = true}, Reply{200, R"({"success":true,"amount":2.5})"}});
    screen->fetchGoldRainLoot("r2", at[0], at[1], at[2]);
    ASSERT_TRUE(actionAnswered("loot_gold_rain_drop", 1));
    EXPECT_EQ(screen->lootKeys.count("gr:r2"), 1u);
    EXPECT_TRUE(screen->lootPendingKeys.empty());
    EXPECT_TRUE(screen->world.goldRainDrops.empty());
    // Never sent again, neither by the failure nor by a later pickup.
    screen->fetchGoldRainLoot("r2", at[0], at[1], at[2]);
    frame();
    // The queue is searched as well, because a repeat still waiting there would not have reached
    // the game loop's count yet.
    EXPECT_TRUE(std::none_of(screen->requestQueue.begin(), screen->requestQueue.end(), [](const PendingRequest& r) {
        return r.body.find("loot_gold_rain_drop") != std::string::npos;
    }));
    EXPECT_EQ(gameLoop.count("loot_gold_rain_drop"), 1u);
    EXPECT_EQ(app->session.sessionCounters.gold, 0);
}

TEST_F(LootTest, GoldRainPickupsAreAnnouncedOnAnOpenSocket) {
    // No drop r9 lies in the world: the announcement is made from the id alone. It travels over a
    // socket, so the test waits for it to arrive.
    screen->fetchGoldRainLoot("r9", at[0], at[1], at[2]);
    ASSERT_TRUE(fakes::FakeArena::waitUntil([&] { return !receivedOfType("gold_rain_pickup").empty(); }));
    EXPECT_EQ(receivedOfType("gold_rain_pickup").at(0), Json::parse(R"({"t":"gold_rain_pickup","arena":3,"drop_id":"r9"})"));
}

TEST_F(LootTest, EventItemsOfALootReplyFollowInTime) {
    gameLoop.answer("loot_crate", R"({"success":true,"amount":1,"event_items":[{"name":"Zahn"},{},{"name":"Nase"}]})");
    screen->fetchCoinLoot(40, "silver", "", "", "", at[0], at[1], at[2], 0, 1);
    ASSERT_TRUE(actionAnswered("loot_crate", 1));
    // Here the deferred calls are the items' texts, not retries: the first after 0.4 s, each
    // further one 0.3 s later. The item without a name keeps its place and is shown as "Item".
    const auto due = deferredIn();
    ASSERT_EQ(due.size(), 3u);
    EXPECT_TRUE(nearly(due[0], 0.4) && nearly(due[1], 0.7) && nearly(due[2], 1.0));
    now += 1.0;
    screen->processEventQueue();
    // Each behind the package pictograph (U+1F4E6) and a blank.
    EXPECT_EQ(textsWith("\xF0\x9F\x93\xA6 Zahn"), 1u);
    EXPECT_EQ(textsWith("\xF0\x9F\x93\xA6 Item"), 1u);
    // Looked up by its text, since the order of the combat texts is not what is tested here.
    const auto nose = std::find_if(screen->combatTexts.begin(), screen->combatTexts.end(),
                                   [](const CombatText& c) { return c.text == "\xF0\x9F\x93\xA6 Nase"; });
    ASSERT_NE(nose, screen->combatTexts.end());
    EXPECT_FLOAT_EQ(nose->y, 2.4f);
    EXPECT_EQ(nose->color, 0xff0b86b8u);
}

// A numeric id must keep its spelling: 3.0 stays "3.0" and does not become "3". It goes back as a
// JSON string, even for the plain number 41.
TEST_F(LootTest, IdsOfArenaEventsGoBackAsTheEventWroteThem) {
    struct Case {
        const char* event;
        bool bomb;             // a gold bomb's coins, else a gold rain drop
        const char* id;        // kept and sent back
    } cases[] = {
        {R"({"t":"gold_bomb_spawn","bomb_id":7.5,"count":2,"x":1,"z":2})", true, "7.5"},
        {R"({"t":"gold_bomb_spawn","bomb_id":3.0,"count":2,"x":1,"z":2})", true, "3.0"},
        {R"({"t":"gold_bomb_spawn","bomb_id":41,"count":2,"x":1,"z":2})", true, "41"},
        {R"({"t":"gold_bomb_spawn","bomb_id":"b 9","count":2,"x":1,"z":2})", true, "b 9"},
        {R"({"t":"gold_rain_spawn","drop_id":2.5,"amount":3,"x":1,"z":2})", false, "2.5"},
        {R"({"t":"arena_gold_rain_drops","drops":[{"id":4.0,"amount":1,"x":1,"z":2}]})", false, "4.0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.event);
        gameLoop.clear();
        // Emptied so that the wait below can only end with this case's own event.
        screen->world.goldBombCoins.clear();
        screen->world.goldRainDrops.clear();
        arena.sendToAll(c.event);
        ASSERT_TRUE(framesUntil([&] { return !screen->world.goldBombCoins.empty() || !screen->world.goldRainDrops.empty(); }));
        if (c.bomb) {
            EXPECT_EQ(screen->world.goldBombCoins.at(0).bombId, c.id);
            gameLoop.answer("loot_gold_bomb", R"({"success":true,"amount":1})");
            // Claims with the id the world kept, not the table's, so the whole way from event to
            // request is covered.
            screen->fetchGoldBombLoot(screen->world.goldBombCoins.at(0).bombId, 0, at[0], at[1], at[2], 0);
            ASSERT_TRUE(actionAnswered("loot_gold_bomb", 1));
            // The outer parentheses are needed: the preprocessor would otherwise split the macro's
            // argument at the commas inside the braces.
            EXPECT_EQ(gameLoop.received("loot_gold_bomb").at(0), (Json{{"action", "loot_gold_bomb"}, {"bomb_id", c.id}}));
        } else {
            EXPECT_EQ(screen->world.goldRainDrops.at(0).dropId, c.id);
            gameLoop.answer("loot_gold_rain_drop", R"({"success":true,"amount":1})");
            screen->fetchGoldRainLoot(screen->world.goldRainDrops.at(0).dropId, at[0], at[1], at[2]);
            ASSERT_TRUE(actionAnswered("loot_gold_rain_drop", 1));
            EXPECT_EQ(gameLoop.received("loot_gold_rain_drop").at(0), (Json{{"action", "loot_gold_rain_drop"}, {"drop_id", c.id}}));
            // The announcement must have arrived before back() reads the list, which would be
            // undefined on an empty one. The last entry is taken because those of earlier drops
            // stay in it.
            ASSERT_TRUE(allSentArrived());
            EXPECT_EQ(receivedOfType("gold_rain_pickup").back().value("drop_id", ""), c.id);
        }
    }
}
