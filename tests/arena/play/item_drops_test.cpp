/*
 * Checks how loot replies become on-screen lines, message keys and session counters. Drops and
 * event items are turned into texts with a start delay each, so that they appear one after
 * another. Coin replies go through applyCoinLoot, which changes the tallies in place and returns
 * what to show; a refused reply must leave the tallies as they were. The coin tables build new
 * tallies for each row, so no row sees the result of another.
 */
#include "arena/play/item_drops.h"
#include "arena/world/arena_world.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// A missing or zero amount is shown as 1. The bracket prefers rarity_label over rarity, so
// "Episch" wins over "rare", and ordinary rarities get none. A refused picture path empties the
// icon but keeps the line.
TEST(ItemDrops, LinesAreStaggeredLabelledAndConfined) {
    const Json drops = Json::parse(R"([
        {"name": "Eisenerz", "amount": 2, "rarity": "legendary", "image_path": "/assets/images/items/erz.png"},
        {"name": "Leder", "amount": 0, "rarity_label": "Normal", "image_path": "../../etc/passwd"},
        {"name": "Fell", "rarity": "rare", "rarity_label": "Episch", "image_path": "http://evil.example/x.png"},
        {"name": "Stein", "rarity": "common", "image_path": "/img/items/stein.png"}
    ])");
    const std::vector<DropLine> lines = itemDropLines(drops);
    ASSERT_EQ(lines.size(), 4u);
    const char* texts[] = {"+2 Eisenerz [Legendär]", "+1 Leder", "+1 Fell [Episch]", "+1 Stein"};
    for (size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].text, texts[i]);
        // Lines start 0.22 apart, so the fourth one comes at 0.66.
        EXPECT_DOUBLE_EQ(lines[i].delay, 0.22 * static_cast<double>(i));
    }
    EXPECT_EQ(lines[0].icon, "assets/images/items/erz.png");
    EXPECT_EQ(lines[1].icon, "");
    EXPECT_EQ(lines[2].icon, "");
    EXPECT_EQ(lines[3].icon, "img/items/stein.png"); // from the web root
}

// Only the number of lines is bounded: a long name is kept whole, the frame that draws it bounds it.
TEST(ItemDrops, RepliesAreCappedInCountNamesKeptWhole) {
    // 500 entries lie well above the cap, and each has a long name and label, so a cut in either
    // the count or the text would show.
    Json drops = Json::array();
    for (int i = 0; i < 500; ++i) drops.push_back({{"name", std::string(300, 'x')}, {"rarity_label", std::string(60, 'y')}});
    const std::vector<DropLine> lines = itemDropLines(drops);
    ASSERT_EQ(lines.size(), kMaxDropLines);
    EXPECT_EQ(lines[0].text, "+1 " + std::string(300, 'x') + " [" + std::string(60, 'y') + "]");
    std::string longName;
    // Each "ä" takes two bytes in UTF-8, so a limit counted in bytes could split a letter as well
    // as shorten the name.
    for (int i = 0; i < 100; ++i) longName += "ä";
    EXPECT_EQ(eventItemLines(Json::array({{{"name", longName}}})).at(0).text, kEventItemPrefix + longName);
    EXPECT_EQ(creditFailureKey(std::string(300, 'm')), std::string(300, 'm'));
    // An object in place of the array yields no lines and no error.
    EXPECT_TRUE(itemDropLines(Json::object()).empty());
}

// An entry without a name, or with null for it, still gets a line, with "Item" as its text. The
// first line waits 0.4 and each further one 0.3 more, so the third starts at 0.4 + 2 * 0.3 = 1.0.
TEST(ItemDrops, EventItemsWaitThenFollowEachOther) {
    const std::vector<DropLine> lines = eventItemLines(Json::parse(R"([{"name": "Zahn"}, {}, {"name": null}])"));
    ASSERT_EQ(lines.size(), 3u);
    // The package pictograph (U+1F4E6) and a blank in front of each name.
    EXPECT_EQ(lines[0].text, "\xF0\x9F\x93\xA6 Zahn");
    EXPECT_EQ(lines[1].text, "\xF0\x9F\x93\xA6 Item");
    EXPECT_EQ(lines[2].text, "\xF0\x9F\x93\xA6 Item");
    EXPECT_DOUBLE_EQ(lines[0].delay, 0.4);
    EXPECT_DOUBLE_EQ(lines[2].delay, 1.0);
}

// Amounts add up per kind, with 0 counted as 1 and text such as "3" read as a number. The items
// may also come as an object, whose keys do not matter. A name that fits both kinds counts only as
// a tooth, and a bare string counts as nothing.
TEST(ItemDrops, EventItemsCountTeethAndPigNoses) {
    struct Case {
        const char* items;
        int32_t teeth, noses;
    } cases[] = {
        {R"([{"name": "Zahn", "amount": 0}])", 1, 0},
        {R"([{"name": "Wolfszähne", "amount": "3"}])", 3, 0},
        {R"({"a": {"name": "Schweinenase", "amount": 2}, "b": {"name": "Eisen"}})", 0, 2},
        {R"([{"name": "Schweinenase mit Zahn"}])", 1, 0},
        {R"("Zahn")", 0, 0},
    };
    for (const Case& c : cases) {
        const EventItemTally t = countEventItems(Json::parse(c.items));
        EXPECT_EQ(t.teeth, c.teeth) << c.items;
        EXPECT_EQ(t.pigNoses, c.noses) << c.items;
    }
}

// Known messages map to a text key, and two of them share "fight.tooFast". An unknown message is
// passed through unchanged, while an empty one gets the general failure key.
TEST(ItemDrops, FailureTextsByMessage) {
    struct Case {
        const char* message;
        const char* text;
    } cases[] = {
        {"", "fight.rewardFail"},           {"arena_ws_required", "fight.wsMissing"},
        {"event_token_required", "fight.tokenFail"}, {"rate_limited", "fight.rate"},
        {"farm_rate_limited", "fight.tooFast"}, {"activity_cooldown", "fight.tooFast"},
        {"activity_pattern_blocked", "fight.tooEven"}, {"Kiste schon geleert", "Kiste schon geleert"},
    };
    for (const Case& c : cases) EXPECT_EQ(creditFailureKey(c.message), c.text);
    EXPECT_TRUE(isCoinType("jackpot"));
    // Coin types are compared with their case, so "Gold" is not one.
    EXPECT_FALSE(isCoinType("Gold"));
}

// A numeric session total replaces the counter; without one the amount is added. The text "120"
// does not count as a total, so gold goes from 20 to 20 + 5 = 25. An unknown type such as
// "diamond" falls back to the expected one. The last two rows, a duplicate and a reply without
// "success", change no counter, yet are not refusals.
TEST(CoinLoot, CountersFollowTheReply) {
    struct Case {
        const char* reply;
        const char* expected;
        double gold, silver, jackpot, lastSilver;
        const char* type;
    } cases[] = {
        {R"({"success": true, "amount": 5, "session_gold": 120})", "gold", 120, 10, 0, 4, "gold"},
        {R"({"success": true, "amount": 5, "session_gold": "120"})", "gold", 25, 10, 0, 4, "gold"},
        {R"({"success": true, "amount": 7, "type": "silver"})", "gold", 20, 17, 0, 7, "silver"},
        {R"({"success": true, "amount": 2, "session_silver": 90})", "silver", 20, 90, 0, 4, "silver"},
        {R"({"success": true, "amount": 3, "type": "jackpot"})", "silver", 20, 10, 3, 4, "jackpot"},
        {R"({"success": true, "amount": 3, "type": "diamond"})", "jackpot", 20, 10, 3, 4, "jackpot"},
        {R"({"success": false, "duplicate_loot_ignored": true, "amount": 9})", "gold", 20, 10, 0, 4, "gold"},
        {R"({"amount": 9})", "gold", 20, 10, 0, 4, "gold"},
    };
    for (const Case& c : cases) {
        // The values stand for silver, gold, jackpot, last silver loot and SP, in that order.
        // Silver and gold start at different values, so a mix-up of the two would fail.
        CoinTallies t{10, 20, 0, 4, 0};
        const CoinLootOutcome out = applyCoinLoot(t, Json::parse(c.reply), c.expected, 0);
        EXPECT_FALSE(out.refused) << c.reply;
        EXPECT_EQ(out.coinType, c.type) << c.reply;
        EXPECT_DOUBLE_EQ(t.sessionGold, c.gold) << c.reply;
        EXPECT_DOUBLE_EQ(t.sessionSilver, c.silver) << c.reply;
        EXPECT_DOUBLE_EQ(t.sessionJackpot, c.jackpot) << c.reply;
        EXPECT_DOUBLE_EQ(t.lastSilverLoot, c.lastSilver) << c.reply;
    }
}

// A "success" of null refuses just as false does, unlike a reply that lacks the member. The amount
// of 5 in both replies must not reach any tally.
TEST(CoinLoot, RefusalsChangeNothing) {
    for (const char* reply : {R"({"success": false, "message": "rate_limited", "amount": 5})", R"({"success": null, "amount": 5})"}) {
        CoinTallies t{10, 20, 30, 4, 50};
        const CoinLootOutcome out = applyCoinLoot(t, Json::parse(reply), "gold", 0);
        EXPECT_TRUE(out.refused) << reply;
        EXPECT_DOUBLE_EQ(t.sessionGold, 20);
        EXPECT_DOUBLE_EQ(t.sessionSp, 50);
    }
    CoinTallies t;
    EXPECT_EQ(applyCoinLoot(t, Json::parse(R"({"success": false, "message": "rate_limited"})"), "gold", 0).failureText, "fight.rate");
}

// The SP before the reply is 40. When amount_sp is 0, empty or absent, the gain comes from the new
// total: 50 - 40 = 10. A total of 30 lies below 40, so it gives no gain and newSp stays -1, which
// marks that there is no total to take over.
TEST(CoinLoot, SpGainFromAmountOrNewTotal) {
    struct Case {
        const char* reply;
        double gain, newSp;
    } cases[] = {
        {R"({"success": true, "amount_sp": 0, "new_sp": 50})", 10, 50},
        {R"({"success": true, "new_sp": 30})", 0, -1},
        {R"({"success": true, "amount_sp": 2.5})", 2.5, -1},
        {R"({"success": true, "amount_sp": 3, "new_sp": 43})", 3, 43},
        {R"({"success": true, "amount_sp": "", "new_sp": 41})", 1, 41},
        {R"({"success": false, "duplicate_loot_ignored": true, "amount_sp": 3})", 0, -1},
    };
    for (const Case& c : cases) {
        CoinTallies t;
        const CoinLootOutcome out = applyCoinLoot(t, Json::parse(c.reply), "silver", 40);
        EXPECT_DOUBLE_EQ(out.spGain, c.gain) << c.reply;
        EXPECT_DOUBLE_EQ(out.newSp, c.newSp) << c.reply;
        EXPECT_DOUBLE_EQ(t.sessionSp, c.gain) << c.reply;
    }
    CoinTallies t;
    // JSON text cannot express infinity, so the reply is built directly. The amount must come out
    // as 0, since an infinite one would spoil every later sum.
    EXPECT_DOUBLE_EQ(applyCoinLoot(t, Json{{"success", true}, {"amount", INFINITY}}, "silver", 0).amount, 0);
}

} // namespace
