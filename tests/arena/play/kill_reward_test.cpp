/*
 * Checks what a kill reply does to SP, level and the session total, and how gold bombs and gold
 * rain are laid out. A reply is first judged as refused, duplicate or credited; only then may it
 * change the SpState and the session SP, both of which are passed by reference. The outcome
 * carries what the screen shows. The layout tests need no reply and work on counts, positions and
 * ids alone.
 */
#include "arena/play/kill_reward.h"

#include <gtest/gtest.h>

namespace {

// Each level is paired with the least SP it needs, so 1200 SP means level 5: past 1000 but short
// of 2000.
SpLevelTable table() {
    SpLevelTable t;
    t.minSp = {{1, 0}, {2, 100}, {3, 250}, {4, 500}, {5, 1000}, {6, 2000}};
    return t;
}

KillOutcome apply(SpState& s, const SpLevelTable& t, const char* reply, double& sessionSp) {
    return applyKillReply(s, t, Json::parse(reply), sessionSp);
}

// Amounts and levels in a refused reply are ignored, even new_level 9. The unknown-opponent
// message stops the reply too, but shows no notice. Its text contains a bracket followed by a
// quote, which would end a plain raw string early, hence the j delimiter.
TEST(KillReward, RefusalsShowTheirNoticeAndStop) {
    struct Case {
        const char* reply;
        const char* notice;
        uint32_t color;
    } cases[] = {
        {R"({"success": false, "message": "arena_ws_required", "amount": 5})", "fight.killLater", 0xff44aaff},
        {R"({"success": false, "message": "event_token_required"})", "fight.killToken", 0xff6688ff},
        {R"({"success": false, "message": "rate_limited", "new_level": 9})", "fight.rate", 0xff6688ff},
        {R"({"success": null})", "fight.rewardFail", 0xff6688ff},
        {R"j({"success": false, "message": "Gegner unbekannt (Arena neu laden)"})j", "", 0},
    };
    for (const Case& c : cases) {
        SpState s{40, true, 1};
        double sessionSp = 0;
        const KillOutcome out = apply(s, table(), c.reply, sessionSp);
        EXPECT_TRUE(out.stopped) << c.reply;
        EXPECT_EQ(out.notice, c.notice) << c.reply;
        EXPECT_EQ(out.noticeColor, c.color) << c.reply;
        EXPECT_EQ(s.level, 1);
        EXPECT_DOUBLE_EQ(sessionSp, 0);
    }
}

// A duplicate has "success" false but is not a refusal: the level rises to 3 and the bomb is
// placed, while SP and paragon are neither shown nor added to the session.
TEST(KillReward, DuplicateAppliesLevelAndBombButShowsNothing) {
    SpState s{40, true, 1};
    double sessionSp = 0;
    const KillOutcome out = apply(s, SpLevelTable{},
                                  R"({"success": false, "duplicate_kill_ignored": true, "message": "dup", "amount": 5,
                                      "amount_paragon": 2, "new_level": 3, "gold_bomb_id": "b1", "gold_bomb_total_gold": 40})",
                                  sessionSp);
    EXPECT_FALSE(out.stopped);
    EXPECT_TRUE(out.notice.empty());
    EXPECT_EQ(s.level, 3);
    EXPECT_DOUBLE_EQ(out.spShown, 0);
    EXPECT_EQ(out.paragonShown, 0);
    EXPECT_DOUBLE_EQ(sessionSp, 0);
    EXPECT_EQ(out.goldBombId, "b1");
    // The reply gives no count, so the default of 6 applies.
    EXPECT_EQ(out.goldBombCount, 6);
}

// The SP decide how far new_level may go: 6 is offered, but 1200 SP reach only 5. With 300 SP the
// table even lowers level 4 to 3, and levelUp stays false for that. Without new_sp the amount is
// added to the 40 SP at hand.
TEST(KillReward, NewLevelIsCappedByTheTableAndNeverLowers) {
    struct Case {
        const char* reply;
        int32_t levelBefore, levelAfter;
        bool levelUp;
    } cases[] = {
        {R"({"success": true, "new_level": 6, "new_sp": 1200})", 2, 5, true},
        {R"({"success": true, "new_level": 2, "new_sp": 600})", 4, 4, false},
        {R"({"success": true, "new_level": 2, "new_sp": 300})", 4, 3, false}, // the SP table lowers, new_level never does
        {R"({"success": true, "new_level": 0})", 1, 1, false},
        {R"({"success": true, "amount": 70})", 1, 2, true}, // 40 + 70 passes 100
    };
    for (const Case& c : cases) {
        SpState s{40, true, c.levelBefore};
        double sessionSp = 0;
        const KillOutcome out = apply(s, table(), c.reply, sessionSp);
        EXPECT_EQ(s.level, c.levelAfter) << c.reply;
        EXPECT_EQ(out.levelUp, c.levelUp) << c.reply;
    }
}

TEST(KillReward, SuccessCreditsSpAndDamage) {
    SpState s{40, true, 1};
    double sessionSp = 3;
    const KillOutcome out = apply(s, table(),
                                  R"({"success": true, "amount": 12.5, "amount_paragon": "2", "new_level": 2, "new_sp": 120,
                                      "static_base_damage": 14, "active_weapon_damage": 22})",
                                  sessionSp);
    // The session total grows by the amount, 3 + 12.5 = 15.5, whereas the current SP are set to
    // the server's 120 and not to 40 + 12.5.
    EXPECT_DOUBLE_EQ(sessionSp, 15.5);
    EXPECT_DOUBLE_EQ(s.currentSp, 120);
    EXPECT_DOUBLE_EQ(out.spShown, 12.5);
    EXPECT_EQ(out.paragonShown, 2);
    EXPECT_TRUE(out.damageChanged);
    EXPECT_DOUBLE_EQ(out.activeWeaponDamage, 22);
}

TEST(KillReward, SetSpWithoutTableOnlyCounts) {
    SpState s{10, false, 4};
    // The -1 stands for no new total, so the gain is added: 10 + 5000 = 5010. With an empty table
    // no level can be derived, so level 4 stays and the call reports no level-up.
    EXPECT_FALSE(setSp(s, SpLevelTable{}, -1, 5000));
    EXPECT_DOUBLE_EQ(s.currentSp, 5010);
    EXPECT_TRUE(s.spKnown);
    EXPECT_EQ(s.level, 4);
}

TEST(GoldBomb, RingHoldsAtMostTwelveCoins) {
    struct Case {
        int32_t count;
        size_t coins;
    } cases[] = {{6, 6}, {20, 12}, {0, 0}};
    for (const Case& c : cases) EXPECT_EQ(goldBombRing(c.count, 0, 0).size(), c.coins) << c.count;
    // Four coins stand a quarter turn apart at a distance of 3.5 from (10, -5): the first at x =
    // 13.5, the second at z = -5 + 3.5 = -1.5, the third at half a turn.
    const std::vector<RingCoin> ring = goldBombRing(4, 10, -5);
    EXPECT_NEAR(ring[0].x, 13.5f, 1e-4f);
    EXPECT_NEAR(ring[1].z, -1.5f, 1e-4f);
    EXPECT_NEAR(ring[2].angle, 3.14159f, 1e-4f);

    SpState s;
    double sessionSp = 0;
    // The outcome keeps the full count of 20; the limit of twelve belongs to the ring. A bomb
    // without any gold is not placed at all.
    EXPECT_EQ(apply(s, {}, R"({"gold_bomb_id": "b", "gold_bomb_total_gold": 5, "gold_bomb_count": 20})", sessionSp).goldBombCount, 20);
    EXPECT_TRUE(apply(s, {}, R"({"gold_bomb_id": "b", "gold_bomb_total_gold": 0})", sessionSp).goldBombId.empty());
    // A numeric id is read as the events read it, in its JSON form; only an empty one places nothing.
    EXPECT_EQ(apply(s, {}, R"({"gold_bomb_id": 7, "gold_bomb_total_gold": 5})", sessionSp).goldBombId, "7");
    EXPECT_TRUE(apply(s, {}, R"({"gold_bomb_id": "", "gold_bomb_total_gold": 5})", sessionSp).goldBombId.empty());
}

TEST(GoldRain, StartFollowsTheIdHash) {
    // These are the published FNV-1a test values; the empty text gives the start value of the
    // hash.
    EXPECT_EQ(fnv1a32(""), 2166136261u);
    EXPECT_EQ(fnv1a32("a"), 0xe40c292cu);
    EXPECT_EQ(fnv1a32("foobar"), 0xbf9cf968u);
    // Height and phase depend on the id alone, so the same drop starts the same way each time. The
    // remainders bound them: the height adds at most 6.999 to 14, and the phase ends at 6.27, just
    // short of a full turn.
    const uint32_t h = fnv1a32("drop-17");
    EXPECT_FLOAT_EQ(goldRainStartHeight("drop-17"), 14.0f + static_cast<float>(h % 7000) / 1000.0f);
    EXPECT_FLOAT_EQ(goldRainPhase("drop-17"), static_cast<float>(h % 628) / 100.0f);
    for (const char* id : {"a", "b", "drop-1", "xyz"}) {
        EXPECT_GE(goldRainStartHeight(id), 14.0f);
        EXPECT_LT(goldRainStartHeight(id), 21.0f);
    }
}

} // namespace
