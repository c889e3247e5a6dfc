// The HUD state reply, the ability's round trip over both servers, belt uses, alloy hits and a
// kill credit, run through the arena screen against the fake web back end and arena server.
#include "arena/play/kill_reward.h"
#include "tests/arena/arena_fixture.h"
#include "ui/localization.h"
#include "tests/fakes/http_environment.h"

#include <algorithm>
#include <functional>

using arenatest::ArenaTest;
using fakes::Reply;

namespace {

// Fixture whose screen has taken in a full HUD reply, so belt, vendor, ability and level table are
// filled before a test begins. Several values in that reply are deliberately out of range or
// incomplete, and the tests below check what becomes of them.
class ItemSkillFlowTest : public ArenaTest {
protected:
    void SetUp() override {
        ArenaTest::SetUp();
        // Registered before joining, because the HUD is fetched once the arena is joined.
        web.on("GET", "api/client/arena_hud.php", Reply{200, R"({"ok":true,"current_sp":1200,"level":3,
            "levels":[{"level":3,"min_siegpunkte":900},{"level":4,"min_siegpunkte":1210}],
            "skill_name":"Ewige Macht","skill_uses_remaining":3,"kill_silver_bonus_pct":150,"hole_open_sec":2,
            "dust":{"tin":2,"fire":1},
            "belt":[{"slot":1,"inv_id":21,"name":"Heiltrank","qty":3},{"slot":2,"inv_id":22,"name":"Netztrank","qty":2},
                    {"slot":11,"inv_id":23,"name":"Brandtrank"}],
            "vendor":[{"offer":"dust_fire","label":"Feuerstaub","price_label":"40 Gold"},{"label":"ohne Id"}],
            "session":{"kills":4}})"});
        joinArena();
        // Frames have to run for the reply to be taken in; a belt slot used earlier would still be
        // empty.
        ASSERT_TRUE(framesUntil([&] { return screen->hudLoaded; }));
        screen->world.serverMaxHp = 100;
        screen->world.serverHp = 90;
    }
};

// Numbers in the vendor's offers are read as the reply writes them: the id 3.0 goes back in the
// purchase as "3.0", and a label 1.5 is drawn as 1.5.
TEST_F(ArenaTest, VendorOfferNumbersGoBackAsTheReplyWroteThem) {
    // Numbers stand here where the other replies have strings.
    web.on("GET", "api/client/arena_hud.php", Reply{200, R"({"ok":true,"belt":[{"slot":1,"inv_id":21,"name":"Trank","type":2.0}],
        "vendor":[{"offer":3.0,"label":1.5,"qty_label":2,"price_label":40.0,"currency":1e2,"coin_currency":0.5}]})"});
    joinArena();
    ASSERT_TRUE(framesUntil([&] { return screen->hudLoaded; }));
    ASSERT_EQ(screen->vendorOffers.size(), 1u);
    const VendorOffer& offer = screen->vendorOffers[0];
    EXPECT_EQ(offer.offer, "3.0");
    EXPECT_EQ(offer.label, "1.5");
    EXPECT_EQ(offer.qtyLabel, "2");
    EXPECT_EQ(offer.priceLabel, "40.0");
    // 1e2 was read as a floating-point number, so its text is "100.0" and not the spelling of the
    // reply.
    EXPECT_EQ(offer.currency, "100.0");
    EXPECT_EQ(offer.coinCurrency, "0.5");
    ASSERT_EQ(screen->belt.size(), 1u);
    EXPECT_EQ(screen->belt[0].type, "2.0");
    // The answer is set up before the purchase, since the request may go out with the next frame.
    gameLoop.answer("arena_vendor_buy", R"({"success":true})");
    screen->vendorBuy(offer);
    ASSERT_TRUE(actionAnswered("arena_vendor_buy", 1));
    // The id has to keep its ".0" on the way back, as a "3" would be a different text to whoever
    // compares it.
    EXPECT_EQ(gameLoop.received("arena_vendor_buy").back()["offer"], "3.0");
}

TEST_F(ItemSkillFlowTest, HudReplyFillsBeltVendorAbilityAndLevelTable) {
    // Three entries came in; the one at slot 11, which also lacks a quantity, is left out.
    ASSERT_EQ(screen->belt.size(), 2u);
    EXPECT_EQ(screen->belt[1].name, "Netztrank");
    EXPECT_EQ(screen->belt[1].quantity, 2);
    // The offer without an id is dropped, as a purchase would have nothing to name.
    ASSERT_EQ(screen->vendorOffers.size(), 1u);
    EXPECT_EQ(screen->vendorOffers[0].offer, "dust_fire");
    EXPECT_EQ(screen->skillName, "Ewige Macht");
    EXPECT_EQ(screen->dustTin, 2);
    // 150 percent in the reply is held at 100, and below it the 2 seconds for the hole are raised
    // to 5.
    EXPECT_DOUBLE_EQ(screen->killSilverBonusPct, 100);
    EXPECT_DOUBLE_EQ(screen->holeOpenSec, 5);
    EXPECT_EQ(screen->spLevels.size(), 2u);
    // Level and kill count go into the session, not just the screen.
    EXPECT_EQ(app->session.level, 3);
    EXPECT_EQ(app->session.sessionCounters.kills, 4);
    EXPECT_TRUE(log.contains("Gürtel geladen: 2 Items"));
}

// The press asks the arena server first. Its result makes the client post to the back end, and
// only the back end's answer starts the ability and is announced to the arena as skill_used.
TEST_F(ItemSkillFlowTest, AbilityRoundTripRollsAndConfirms) {
    screen->entryMarked = true;
    // A fixed seed makes the roll the same in every run; the check below still accepts each of the
    // three names.
    screen->skillRollRng.seed(5);
    gameLoop.answer("skill_try_use", R"({"success":true,"arena_uses_remaining":2,"skill_cooldown":5000})");
    screen->trySkill();
    screen->trySkill(); // a second press while waiting sends nothing
    ASSERT_TRUE(fakes::FakeArena::waitUntil([&] { return !receivedOfType("skill_try_use").empty(); }));
    const Json ask = receivedOfType("skill_try_use").front();
    EXPECT_EQ(receivedOfType("skill_try_use").size(), 1u);
    EXPECT_EQ(ask["skill_name"], "Ewige Macht");
    // The result has to repeat the request id of the question, which is how it is matched to the
    // waiting press.
    arena.sendToAll(Json{{"t", "skill_try_use_result"}, {"request_id", ask["request_id"]}, {"success", true}, {"uses_remaining", 7}}.dump());
    ASSERT_TRUE(actionAnswered("skill_try_use", 1));
    const Json post = gameLoop.received("skill_try_use").front();
    EXPECT_EQ(post["go_skill_reserved"], true);
    // The post carries the HUD's 3 uses, not the 7 the arena server just named.
    EXPECT_EQ(post["go_uses_remaining"], 3);
    ASSERT_TRUE(fakes::FakeArena::waitUntil([&] { return !receivedOfType("skill_used").empty(); }));
    const Json used = receivedOfType("skill_used").front();
    EXPECT_EQ(used["request_id"], ask["request_id"]);
    // After the round trip the back end's count of 2 is the one passed on.
    EXPECT_EQ(used["arena_uses_remaining"], 2);
    const std::string roll = used.value("skill_roll", "");
    EXPECT_TRUE(roll == "Akute Stärke" || roll == "Mutige Abwehr" || roll == "Intuitive Agilität") << roll;
    EXPECT_TRUE(screen->skillActive);
    // The 5000 seconds of the reply are held at one hour.
    EXPECT_DOUBLE_EQ(screen->skillCooldownSec, 3600);
    // The floating text must name the same roll as the broadcast, so the draw is made once and
    // used for both.
    EXPECT_EQ(textsWith("Ewige Macht: " + roll), 1u);
}

TEST_F(ItemSkillFlowTest, UnansweredAbilityRequestIsDroppedAfterTheWatchdog) {
    screen->entryMarked = true;
    screen->trySkill();
    ASSERT_TRUE(fakes::FakeArena::waitUntil([&] { return receivedOfType("skill_try_use").size() == 1; }));
    // The arena never answers. After 1.9 seconds the wait is over and the lock is released by the
    // timer update alone.
    now += 1.9;
    screen->updateSkillTimers(0.016f);
    EXPECT_FALSE(screen->skillLocked);
    // Two seconds have now gone by since the first press, and the next one is sent again.
    now += 0.1;
    screen->trySkill();
    ASSERT_TRUE(fakes::FakeArena::waitUntil([&] { return receivedOfType("skill_try_use").size() == 2; }));
    const auto asks = receivedOfType("skill_try_use");
    // A new id per question keeps a late answer to the dropped one from passing for the answer to
    // the second.
    EXPECT_NE(asks[0]["request_id"], asks[1]["request_id"]);
}

TEST_F(ItemSkillFlowTest, NetIsAimedAtTheEnemyInFrontAndTheBeltShrinks) {
    // The enemy stands 6 metres ahead: with yaw 0 the gladiator at the origin looks along +z. The
    // reply below allows 12 metres, so it is in reach.
    ArenaEnemy wolf;
    wolf.id = 5;
    wolf.x = wolf.drawX = 0;
    wolf.z = wolf.drawZ = 6;
    wolf.hp = 40;
    screen->world.enemies[5] = wolf;
    screen->playerX = 0;
    screen->playerZ = 0;
    screen->playerYaw = 0;
    // A net takes two posts. The first reply only asks for a target and gives the range, the
    // second confirms the hit and tells what is left in the slot.
    gameLoop.script("use_item", {Reply{200, R"({"success":true,"effect":"apply_net_select","net_apply_range_m":12})"},
                                 Reply{200, R"({"success":true,"effect":"net_applied","consumed":true,"slot_remaining":1})"}});
    // The target is chosen when the first reply arrives, not at this press.
    screen->useBeltItem(2);
    screen->useBeltItem(1); // waits for the net's replies
    ASSERT_TRUE(actionAnswered("use_item", 2));
    const auto posts = gameLoop.received("use_item");
    EXPECT_EQ(posts[0]["inventory_id"], 22);
    EXPECT_EQ(posts[0]["is_in_combat"], 0);
    // Only the second post names the target, the enemy's id 5.
    EXPECT_EQ(posts[1]["net_target_enemy_id"], 5);
    ASSERT_TRUE(fakes::FakeArena::waitUntil([&] { return !receivedOfType("belt_update").empty(); }));
    // The arena learns the slot and the remaining count as the back end gave them, so 2 pieces
    // become 1.
    EXPECT_EQ(receivedOfType("belt_update").front(), Json::parse(R"({"t":"belt_update","slot":2,"remaining":1})"));
    // The queued heal potion went out once the belt was released.
    ASSERT_TRUE(actionAnswered("use_item", 3));
    EXPECT_EQ(gameLoop.received("use_item")[2]["inventory_id"], 21);
}

// A net is aimed where the enemies are drawn, as the player sees them: an enemy whose network
// position lies ahead but is drawn behind the gladiator is not the target.
// Enemies are tested at their own position, not where they are still drawn on the way there.
TEST_F(ItemSkillFlowTest, NetIsAimedAtTheEnemyWhereItIs) {
    // The two enemies have their spots swapped: this one is in front by x and z but drawn behind,
    // the other is the reverse.
    ArenaEnemy ahead;
    ahead.id = 5;
    ahead.x = 0, ahead.z = 6;         // the server's spot, in front
    ahead.drawX = 0, ahead.drawZ = -6; // still drawn behind
    ahead.hp = 40;
    // A copy, so hit points and flags are equal and only the positions can decide.
    ArenaEnemy behind = ahead;
    behind.id = 7;
    behind.x = 0, behind.z = -6;
    // At 3 metres it would beat the other's 6 if the drawn position were used.
    behind.drawX = 0.5f, behind.drawZ = 3; // drawn in front, nearer than the other's spot
    screen->world.enemies[5] = ahead;
    screen->world.enemies[7] = behind;
    screen->playerX = screen->playerZ = screen->playerYaw = 0;
    gameLoop.script("use_item", {Reply{200, R"({"success":true,"effect":"apply_net_select","net_apply_range_m":12})"},
                                 Reply{200, R"({"success":true,"effect":"net_applied","consumed":true,"slot_remaining":1})"}});
    screen->useBeltItem(2);
    ASSERT_TRUE(actionAnswered("use_item", 2));
    const auto posts = gameLoop.received("use_item");
    // x and z decide: enemy 5 is netted although it is drawn behind the gladiator.
    EXPECT_EQ(posts[1]["net_target_enemy_id"], 5);
}

TEST_F(ItemSkillFlowTest, AlloyHitsShareOneBatchAndTheLastChargeRefreshes) {
    screen->activeAlloy = "fire";
    // Two charges for two hits, so the second one uses up the alloy.
    screen->alloyHitsLeft = 2;
    screen->recordAlloyHit(true, 8);
    // A short gap between the hits, still inside the time in which they are collected for one
    // batch.
    now += 0.1;
    screen->recordAlloyHit(false, 0);
    // Using up the last charge takes the alloy off at once but does not drop or send the waiting
    // hits.
    EXPECT_EQ(screen->pendingAlloyHits.size(), 2u);
    EXPECT_EQ(screen->alloyHitsLeft, 0);
    EXPECT_TRUE(screen->activeAlloy.empty());
    ASSERT_TRUE(fakes::FakeArena::waitUntil([&] { return !receivedOfType("alloy_refresh").empty(); }));
    // The first hit is now 0.3 seconds old, and the frames that follow send both together.
    now += 0.2;
    ASSERT_TRUE(actionAnswered("alloy_hit_batch", 1));
    EXPECT_EQ(gameLoop.received("alloy_hit_batch").front()["hits"].size(), 2u);
    // The session's saved alloy is emptied as well, so the spent one is not kept there.
    EXPECT_EQ(app->session.alloySnapshot, "{}");
}

TEST_F(ItemSkillFlowTest, KillCreditRaisesSpLevelAndPlacesOneGoldBomb) {
    // The numbers are chosen to hit limits: the table's level 4 starts at 1210 SP, the reply
    // claims level 9, and the bomb asks for 20 coins.
    const Json reply = Json::parse(R"({"success":true,"amount":12,"new_sp":1212,"new_level":9,
        "drops":[{"name":"Eisenerz","amount":2,"rarity":"rare"}],"gold_bomb_id":"gb-1","gold_bomb_total_gold":30,"gold_bomb_count":20})");
    screen->applyKillReward(reply, {1, 0, 2});
    EXPECT_EQ(app->session.level, 4); // capped by what the table gives for 1212 SP
    EXPECT_DOUBLE_EQ(screen->sp, 1212);
    // One bomb places at most 12 coins, whatever count it names.
    EXPECT_EQ(screen->world.goldBombCoins.size(), 12u);
    // The same bomb told a second time must not place coins again, so its id is remembered.
    screen->spawnGoldBomb("gb-1", 6, 0, 0);
    EXPECT_EQ(screen->world.goldBombCoins.size(), 12u);
    // The drop's text appears some frames later, with the rarity "rare" shown by its German word.
    ASSERT_TRUE(framesUntil([&] { return textsWith("+2 Eisenerz [Selten]") == 1; }));
}

// A kill reply's gold bomb id is read as the events read it, also a number: its coins are placed,
// and each coin carries the id in the number's JSON form.
TEST_F(ItemSkillFlowTest, AKillRepliesNumericGoldBombIdPlacesItsCoins) {
    const struct {
        // Held as Json so that one table can mix text and numbers.
        Json id;
        const char* placed;
    } cases[] = {{"gb-1", "gb-1"}, {77, "77"}, {7.5, "7.5"}, {3.0, "3.0"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.placed);
        // Coins and remembered ids go together: with the coins alone cleared, an id seen before
        // would still be refused.
        screen->world.goldBombCoins.clear();
        screen->world.goldBombIds.clear();
        // Six coins stay below the limit per bomb, so the count must match exactly.
        screen->applyKillReward(Json{{"success", true}, {"gold_bomb_id", c.id}, {"gold_bomb_total_gold", 30}, {"gold_bomb_count", 6}},
                                {1, 0, 2});
        ASSERT_EQ(screen->world.goldBombCoins.size(), 6u);
        for (const auto& coin : screen->world.goldBombCoins) EXPECT_EQ(coin.bombId, c.placed);
    }
}

// A credit that takes the SP below 0 drops a level only when the table has a row for it: level 3
// (900 SP) falls to 1, level 7, which the table does not list, stays.
TEST_F(ItemSkillFlowTest, ACreditBelowZeroDropsOnlyALevelTheTableLists) {
    struct Case {
        int32_t level, expected;
    } cases[] = {{7, 7}, {3, 1}};
    for (const Case& c : cases) {
        app->session.level = c.level;
        screen->sp = 50;
        // There is no new_sp in this reply, so the total comes from the amount: 50 - 150 = -100.
        // It is not held at 0.
        screen->applyKillReward(Json::parse(R"({"success":true,"amount":-150})"), {1, 0, 2});
        EXPECT_DOUBLE_EQ(screen->sp, -100);
        // The session's copy of the points has to follow the screen's.
        EXPECT_DOUBLE_EQ(app->session.xp, -100);
        EXPECT_EQ(app->session.level, c.expected) << c.level;
    }
}

// Kill replies place gold bombs as the socket's events do: together they stop at the cap of coins
// lying at once, and of the bytes of their ids, with a log line; a bomb fits again once coins were
// picked up.
TEST_F(ItemSkillFlowTest, GoldBombsOfKillRepliesAndEventsStopAtTheCoinCap) {
    // The same checks run over both ways a bomb can arrive, so neither may go round the shared
    // limit.
    const struct {
        const char* source;
        std::function<void(const std::string&)> place;
    } cases[] = {
        {"kill replies",
         [&](const std::string& id) {
             screen->applyKillReward(Json{{"success", true}, {"gold_bomb_id", id}, {"gold_bomb_total_gold", 5}, {"gold_bomb_count", 500}},
                                     {0, 0, 0});
         }},
        {"socket events",
         [&](const std::string& id) {
             // Put into the queue as if it had come from the socket and processed at once, without
             // waiting for a frame.
             screen->world.gameEvents.push_back(Json{{"t", "gold_bomb_spawn"}, {"bomb_id", id}, {"count", 500}, {"x", 1}, {"z", 1}});
             screen->processEventQueue();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        screen->world.goldBombCoins.clear();
        screen->world.goldBombIds.clear();
        // A fresh capture per source, so the log line found must come from this round.
        testsupport::LogCapture capture;
        // The running number makes each id new; a repeated id would be refused as known, and the
        // coin limit would never be reached.
        for (int i = 0; i < 300; ++i) c.place(std::string(c.source) + std::to_string(i));
        EXPECT_LE(screen->world.goldBombCoins.size(), kMaxGoldBombCoinsLying);
        // The lower bound shows that the coins really piled up, since refusing every bomb would
        // pass the upper one.
        EXPECT_GT(screen->world.goldBombCoins.size(), kMaxGoldBombCoinsLying / 2);
        EXPECT_TRUE(capture.contains("Goldbombe verworfen: schon")) << capture.text();
        // Removing 100 coins stands for picking them up, which leaves room for one more bomb.
        screen->world.goldBombCoins.erase(screen->world.goldBombCoins.begin(), screen->world.goldBombCoins.begin() + 100);
        c.place(std::string(c.source) + "-after-pickup");
        // New coins are added at the end, so the last one tells whether the bomb was accepted.
        EXPECT_EQ(screen->world.goldBombCoins.back().bombId, std::string(c.source) + "-after-pickup");

        // Ids of a quarter megabyte, each coin holding its bomb's id whole: the bytes stop at theirs.
        screen->world.goldBombCoins.clear();
        screen->world.goldBombIds.clear();
        // Remembers how long the log is, because the coin limit has already written the same line
        // above.
        const size_t logged = capture.text().size();
        // The leading digit keeps the ids apart. Each is 262,145 bytes long, so a bomb of 12 coins
        // holds about 3 MB, and the bytes run out long before the number of coins does.
        for (int i = 0; i < 8; ++i) c.place(std::to_string(i) + std::string(256 << 10, 'i'));
        size_t bytes = 0;
        for (const GoldBombCoin& coin : screen->world.goldBombCoins) bytes += coin.bombId.size();
        // The sum is taken over the coins, not over the bombs, as every coin has its own copy of
        // the id.
        EXPECT_LE(bytes, kMaxGoldBombIdBytesLying);
        EXPECT_GT(bytes, kMaxGoldBombIdBytesLying / 2);
        EXPECT_NE(capture.text().find("Goldbombe verworfen: schon", logged), std::string::npos) << capture.text().substr(logged);
    }
}

// The pig reward's item name goes back to the back end as the kill reply gave it, however long,
// and the floating text carries it whole: a kill told by the arena server, booked, rewarded.
TEST_F(ItemSkillFlowTest, PigRewardItemNameIsSentWhole) {
    std::string name;
    for (int i = 0; i < 60; ++i) name += "Schwein\xC3\xA4 "; // 540 bytes, an "ä" across every 80th
    // Both answers are in place before the kill is told, because the second request follows from
    // the first one's reply without a further step here.
    gameLoop.answer("kill_enemy", Json{{"success", true}, {"pig_reward", 1}, {"pig_skill_items_amount", 2},
                                       {"pig_skill_item_id", 5}, {"pig_skill_item_name", name}}.dump());
    gameLoop.answer("credit_skill_items", R"({"success":true})");
    arena.sendToAll(R"({"t":"enemy_kill_credit","enemy_id":12,"kill_uid":"k12"})");
    ASSERT_TRUE(actionAnswered("credit_skill_items", 1));
    // The full body is compared, so a shortened name or an added field fails.
    EXPECT_EQ(gameLoop.received("credit_skill_items").front(),
              (Json{{"action", "credit_skill_items"}, {"item_id", 5}, {"item_name", name}, {"amount", 2}}));
    ASSERT_TRUE(framesUntil([&] {
        // The blank before and the bracket after the name make sure that it is not cut at either
        // end.
        return std::any_of(screen->combatTexts.begin(), screen->combatTexts.end(),
                           [&](const CombatText& t) { return t.text.find(" " + name + " (") != std::string::npos; });
    }));
}

} // namespace

TEST_F(ItemSkillFlowTest, TheNetsAimSkipsClanMatesStreamedOutAndTransformedTargets) {
    // The tag alone makes a clan mate: a name starting with [ROM] is enough to be skipped.
    app->session.clanTag = "ROM";
    BeltItem net;
    net.slot = 2;
    net.inventoryId = 22;
    net.name = "Netztrank";
    // Most targets are put 6 metres ahead, inside the range of 12, so that the property named in
    // the case is what decides and not the distance.
    const struct {
        const char* what;
        std::function<void(ArenaWorld&)> place;
        const char* text; // nullptr: the net is posted at user 5
    } cases[] = {
        {"a stranger in front", [](ArenaWorld& w) { w.players[5].hasPosition = true; w.players[5].drawZ = 6; }, nullptr},
        {"a clan mate by tag",
         [](ArenaWorld& w) {
             w.players[5].hasPosition = true;
             w.players[5].drawZ = 6;
             w.players[5].name = "[ROM]Brutus";
         },
         "fight.noRange"},
        {"a streamed-out enemy",
         [](ArenaWorld& w) {
             w.enemies[9].id = 9;
             w.enemies[9].z = 6;
             w.enemies[9].hp = 40;
             // Position and hit points would make it a valid target; this flag alone rules it out.
             w.enemies[9].streamedOut = true;
         },
         "fight.noRange"},
        {"a player whose transformation shows",
         [](ArenaWorld& w) {
             w.players[5].hasPosition = true;
             w.players[5].drawZ = 6;
             // Such a player is refused with a message of its own instead of the one for nobody in
             // range.
             w.players[5].transformShown = true;
         },
         "fight.targetTrans"},
        {"a player without a position is where the network says",
         [](ArenaWorld& w) {
             // hasPosition stays false, so the drawn 6 is ignored and the 30 from the network
             // counts, which is out of reach.
             w.players[5].drawZ = 6;
             w.players[5].z = 30;
         },
         "fight.noRange"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        screen->world.players.clear();
        screen->world.enemies.clear();
        // Player 5 exists in every case; the case then only changes what matters to it.
        screen->world.players[5].id = 5;
        c.place(screen->world);
        // Requests and texts of the case before would otherwise be counted again.
        screen->requestQueue.clear();
        screen->combatTexts.clear();
        screen->playerX = screen->playerZ = screen->playerYaw = 0;
        screen->aimBeltItem("net", net, 2, 12, 0, 0, true);
        bool posted = false;
        // No frame has run since the call, so a post is still found in the queue.
        for (const PendingRequest& r : screen->requestQueue) posted |= r.body.find("\"net_target_user_id\":5") != std::string::npos;
        if (c.text) {
            EXPECT_FALSE(posted);
            EXPECT_EQ(textsWith(tr(c.text)), 1u);
        } else {
            EXPECT_TRUE(posted);
        }
    }
}

TEST_F(ItemSkillFlowTest, TheTripleThrowItemSwitchesTheArmedThrowOffOnBothServers) {
    BeltItem triple;
    triple.slot = 3;
    triple.inventoryId = 24;
    triple.name = "Arma Praesterno";
    triple.quantity = 1;
    // Added beside the two items of the HUD reply, at a slot they leave free.
    screen->belt.push_back(triple);
    // An armed throw is the starting point; using the item now switches it off instead of arming
    // it.
    screen->tripleThrow.active = true;
    screen->tripleThrow.armed = 2;
    screen->useBeltItem(3);
    // The screen's own state changes at once, before either server has answered.
    EXPECT_FALSE(screen->tripleThrow.active);
    EXPECT_EQ(screen->tripleThrow.armed, 0);
    EXPECT_EQ(textsWith(tr("fight.tripleOff")), 1u);
    ASSERT_TRUE(actionAnswered("deactivate_3wurf", 1));
    // Waits until everything sent has arrived, so that a second item_used would be seen by the
    // count below.
    ASSERT_TRUE(allSentArrived());
    const auto used = receivedOfType("item_used");
    ASSERT_EQ(used.size(), 1u);
    EXPECT_EQ(used[0]["effect"], "activate_3wurf");
    EXPECT_EQ(used[0]["active"], false);
}

// A swing holds back the heal potion. A hostile act holds back the net but leaves the potion free.
TEST_F(ItemSkillFlowTest, TheCombatWindowCountsSwingsAndHostileActs) {
    const struct {
        const char* what;
        // A pointer to the member, so that the table can say which of the two times the case sets.
        double ArenaScreen::*stamp;
        int slot;
        bool refused;
    } cases[] = {
        {"heal potion after a swing", &ArenaScreen::lastSwingAt, 1, true},
        {"net after a hostile act", &ArenaScreen::lastHostileActAt, 2, true},
        {"heal potion after a hostile act", &ArenaScreen::lastHostileActAt, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Both are cleared first, so the time set next is the only one that can refuse the use.
        screen->lastSwingAt = screen->lastHostileActAt = 0;
        (*screen).*c.stamp = now - 9.5;
        screen->requestQueue.clear();
        screen->combatTexts.clear();
        // An accepted use leaves the belt busy, and the next press would wait instead of being
        // judged.
        screen->beltAimActive = false;
        screen->useBeltItem(c.slot);
        // An act 9.5 seconds old still refuses, and the wait is shown as 1 second, not as 0.
        EXPECT_EQ(textsWith(std::string(tr("fight.itemWait")) + "1" + tr("fight.sec")), c.refused ? 1u : 0u);
        bool posted = false;
        for (const PendingRequest& r : screen->requestQueue) posted |= r.body.find("\"action\":\"use_item\"") != std::string::npos;
        EXPECT_EQ(posted, !c.refused);
    }
}
