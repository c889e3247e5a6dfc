/*
 * Feeds JSON replies into a HudState and checks what the state holds afterwards. A reply is a
 * partial update: members it leaves out keep their value, numbers are clamped, and lists are
 * swapped as a whole. Several rules depend on whether a reply is the first one for that state, so
 * tests that apply two replies to one state rely on their order. Other tests start from a prepared
 * state to show what a reply may and may not overwrite.
 */
#include "arena/play/hud_state.h"

#include <gtest/gtest.h>

namespace {

// The state is taken by value, so a prepared one can be passed to several calls without one reply
// leaking into the next. Without a second argument the reply meets a fresh HudState and counts as
// its first.
HudState applied(const char* reply, HudState s = {}) {
    applyHudState(s, Json::parse(reply));
    return s;
}

// Level 1 next to 0 SP is not taken as a real level, so level 5 survives; with 10 SP the same
// level is accepted. A known 80 SP is likewise not lowered by a reply of 50.
TEST(HudState, LevelOneNeedsSpAndSpNeverFalls) {
    HudState five;
    five.level = 5;
    EXPECT_EQ(applied(R"({"level": 1, "current_sp": 0})", five).level, 5);
    EXPECT_EQ(applied(R"({"level": 1, "current_sp": 10})", five).level, 1);
    HudState known;
    known.currentSp = 80;
    known.spKnown = true;
    const HudState s = applied(R"({"current_sp": 50})", known);
    EXPECT_DOUBLE_EQ(s.currentSp, 80);
}

TEST(HudState, LevelsAsArrayOrObjectGiveOneTableAndClampTheLevel) {
    // Of the two thresholds, 150 SP passes 100 but not 300, so the reply's level 1 becomes 2. The
    // second reply holds the same table as an object keyed by level, with one threshold written as
    // text, and must give equal entries.
    const HudState a = applied(R"({"current_sp": 150, "level": 1, "levels": [{"level": 2, "min_siegpunkte": 100}, {"level": 3, "min_siegpunkte": 300}], "max_level": 40})");
    const HudState b = applied(R"({"current_sp": 150, "level": 1, "levels": {"2": 100, "3": "300"}, "max_level": 40})");
    EXPECT_EQ(a.table.minSp, b.table.minSp);
    EXPECT_EQ(a.table.minSp.size(), 2u);
    EXPECT_EQ(a.table.maxLevel, 40);
    EXPECT_EQ(a.level, 2); // raised to what the SP reaches
    EXPECT_EQ(b.level, 2);
}

// Out-of-range values land on the nearest bound: an opening time of 2 becomes 5 and 9000 becomes
// 3600. The jackpot factor differs: 4 falls back to 1 instead of stopping at 3, and 2.9 is cut to
// 2. The empty reply in the last row shows the defaults.
TEST(HudState, TimersAndRatesAreClamped) {
    struct Case {
        const char* reply;
        double exitDelay, silverPct, holeOpen;
        int32_t jackpot;
    } cases[] = {
        {R"({"kill_silver_bonus_pct": 150, "hole_open_sec": 2, "exit_delay_seconds": 0, "jackpot_coin_mul": 4})", 1, 100, 5, 1},
        {R"({"kill_silver_bonus_pct": -3, "hole_open_sec": 9000, "exit_delay_seconds": 7, "jackpot_coin_mul": "3"})", 7, 0, 3600, 3},
        {R"({"jackpot_coin_mul": 2.9})", 10, 0.9, 35, 2},
        {R"({})", 10, 0.9, 35, 1},
    };
    for (const Case& c : cases) {
        const HudState s = applied(c.reply);
        EXPECT_DOUBLE_EQ(s.exitDelaySeconds, c.exitDelay) << c.reply;
        EXPECT_DOUBLE_EQ(s.killSilverBonusPct, c.silverPct) << c.reply;
        EXPECT_DOUBLE_EQ(s.holeOpenSeconds, c.holeOpen) << c.reply;
        EXPECT_EQ(s.jackpotCoinMul, c.jackpot) << c.reply;
    }
    // A running hole timer follows the new delay; one that opened the holes does not.
    HudState timer;
    // The timer began at 100 and was due at 135, which is the default delay of 35. With a delay of
    // 60 the due time is worked out again from the start: 100 + 60 = 160.
    timer.holeTimerStart = 100;
    timer.holeOpenAt = 135;
    EXPECT_DOUBLE_EQ(applied(R"({"hole_open_sec": 60})", timer).holeOpenAt, 160);
    // Once the server has opened the holes, the stored time stays at 135 whatever delay the reply
    // brings.
    timer.holesOpenedByServer = true;
    EXPECT_DOUBLE_EQ(applied(R"({"hole_open_sec": 60})", timer).holeOpenAt, 135);
}

// Premium alone brings a duration of 42 and a combat cooldown of 15, against 21 and 25 without it.
// A skill_duration in the same reply wins over the premium value, so 30 stays 30.
TEST(HudState, PremiumSetsDurationAndSwitchCooldown) {
    const HudState p = applied(R"({"premium": true})");
    EXPECT_DOUBLE_EQ(p.skillDuration, 42);
    EXPECT_DOUBLE_EQ(p.switchCooldownCombat, 15);
    EXPECT_TRUE(p.isPremium);
    const HudState d = applied(R"({"premium": 1, "skill_duration": 30})");
    EXPECT_DOUBLE_EQ(d.skillDuration, 30);
    const HudState n = applied(R"({"premium": false})");
    EXPECT_DOUBLE_EQ(n.switchCooldownCombat, 25);
    EXPECT_DOUBLE_EQ(n.skillDuration, 21);
    // A running ability takes the change of its length.
    HudState active;
    // The time left moves by the difference between the new and the old duration. From 21 to 31 is
    // 10 more, so 5 left becomes 15; a new duration of 1 takes away more than the 5 left, and the
    // result stops at 0.
    active.skillActive = true;
    active.skillActiveLeft = 5;
    EXPECT_DOUBLE_EQ(applied(R"({"skill_duration": 31})", active).skillActiveLeft, 15);
    EXPECT_DOUBLE_EQ(applied(R"({"skill_duration": 1})", active).skillActiveLeft, 0);
}

// The first reply is taken but clamped from 5 to 3. After a use has been spent locally, a later 5
// must not give it back, whereas a lower count such as 1 is still accepted.
TEST(HudState, UsesRiseOnlyOnTheFirstReply) {
    HudState s = applied(R"({"skill_uses_remaining": 5})");
    EXPECT_EQ(s.uses.left, 3);
    s.uses.left = 2;
    applyHudState(s, Json::parse(R"({"skill_uses_remaining": 5})"));
    EXPECT_EQ(s.uses.left, 2);
    applyHudState(s, Json::parse(R"({"skill_uses_remaining": 1})"));
    EXPECT_EQ(s.uses.left, 1);
}

// Without a usable name in the reply, the character's name decides the skill. A number in
// skill_name is not text and therefore counts as no name.
TEST(HudState, SkillNameFromReplyOrCharacter) {
    HudState s;
    s.characterName = "Priscus";
    EXPECT_EQ(applied(R"({})", s).skillName, "Akute Stärke");
    EXPECT_EQ(applied(R"({"skill_name": "Mutige Abwehr"})", s).skillName, "Mutige Abwehr");
    EXPECT_EQ(applied(R"({"skill_name": 5})", s).skillName, "Akute Stärke");
    EXPECT_EQ(applied(R"({"skill_icon": "/assets/images/icons/x.png"})").skillIcon, "assets/images/icons/x.png");
}

// Entries are judged one by one, so a bad one is dropped without losing its neighbours. The belt
// loses slot 11 and the entry with inventory id 0, the weapons lose the one without a model, and
// the vendor loses the offer without an id. Numbers given as text are accepted.
TEST(HudState, ListsAreReplacedOnlyByArraysAndKeepValidEntries) {
    HudState s = applied(R"({
        "belt": [{"slot": 1, "inv_id": 5, "name": "Heiltrank", "qty": 0, "image": "/assets/images/items/heil.png"},
                 {"slot": 11, "inv_id": 6}, {"slot": 2, "inv_id": 0}, {"slot": "3", "inv_id": "7", "qty": 4}],
        "weapons": [{"inv_id": 9, "name": "Gladius", "model": "/assets/models/gladius.glb", "transform": {"bone": "Hand", "x": 1}},
                    {"inv_id": 10, "name": "ohne Modell"}],
        "vendor": [{"offer": "o1", "label": "Helm", "coin": "25", "icon": "assets/images/items/helm.png"}, {"label": "ohne Id"}],
        "vendor_open": false})");
    ASSERT_EQ(s.belt.size(), 2u);
    // A quantity of 0 is raised to 1; the entry is not dropped for it.
    EXPECT_EQ(s.belt[0].quantity, 1);
    EXPECT_EQ(s.belt[0].image, "assets/images/items/heil.png");
    EXPECT_EQ(s.belt[1].slot, 3);
    EXPECT_EQ(s.belt[1].inventoryId, 7);
    EXPECT_EQ(s.belt[1].quantity, 4);
    ASSERT_EQ(s.hudWeapons.size(), 1u);
    EXPECT_EQ(s.hudWeapons[0].model, "assets/models/gladius.glb");
    EXPECT_EQ(s.hudWeapons[0].bone, "Hand");
    EXPECT_FLOAT_EQ(s.hudWeapons[0].x, 1);
    // The transform names no y, so the default of 0.08 applies.
    EXPECT_FLOAT_EQ(s.hudWeapons[0].y, 0.08f);
    ASSERT_EQ(s.vendorOffers.size(), 1u);
    EXPECT_DOUBLE_EQ(s.vendorOffers[0].coin, 25);
    EXPECT_FALSE(s.vendorAvailable);
    // Without arrays the lists stay; an empty array empties them.
    applyHudState(s, Json::parse(R"({"belt": {"slot": 1}, "vendor": null})"));
    EXPECT_EQ(s.belt.size(), 2u);
    EXPECT_EQ(s.vendorOffers.size(), 1u);
    const HudApplied r = applyHudState(s, Json::parse(R"({"belt": []})"));
    EXPECT_TRUE(s.belt.empty());
    EXPECT_EQ(r.beltKept, 0);
}

// A leading "/" names the web root: the path without it is kept, unless it still leaves the public
// root or names another host.
TEST(HudState, ServerPathsAreReadFromTheWebRootAndKeptUnderIt) {
    struct Case {
        const char* path;
        const char* kept; // "" = refused
    } cases[] = {
        {"/etc/passwd", "etc/passwd"},
        {"//img/items/a.png", "img/items/a.png"},
        {"/files/assets/img/a.png", "files/assets/img/a.png"},
        {"../../etc/passwd", ""},
        {"http://example.org/a.png", ""},
        {"assets/../x.png", ""},
        {"\\assets\\models\\lanze.glb", "assets/models/lanze.glb"},
        {"assets\\..\\x.png", ""},
        // The query names no file: a ":" in it is kept, not judged as a drive.
        {"/icon.png?v=2024-05-01T10:00", "icon.png?v=2024-05-01T10:00"},
    };
    for (const Case& c : cases) {
        // One path goes through belt, weapon, vendor and skill icon in a single reply, so the four
        // readers cannot drift apart in what they accept.
        Json reply{{"belt", Json::array({Json{{"slot", 1}, {"inv_id", 3}, {"image", c.path}}})},
                   {"weapons", Json::array({Json{{"model", c.path}}})},
                   {"vendor", Json::array({Json{{"offer", "o"}, {"icon", c.path}}})},
                   {"skill_icon", c.path}};
        HudState s;
        applyHudState(s, reply);
        // A refused picture costs only the picture: the belt entry stays, with an empty image, and
        // so does the vendor offer.
        ASSERT_EQ(s.belt.size(), 1u);
        EXPECT_EQ(s.belt[0].image, c.kept) << c.path;
        // A weapon without a usable model is dropped, so an empty list stands for the refused path
        // here. Without this check, reading element 0 would go past the end.
        EXPECT_EQ(s.hudWeapons.empty() ? "" : s.hudWeapons[0].model, c.kept) << c.path;
        EXPECT_EQ(s.vendorOffers[0].icon, c.kept) << c.path;
        EXPECT_EQ(s.skillIcon, c.kept) << c.path;
    }
}

// The session totals merge upward: 9 local kills win over 4 from the server, 2 crates replace 0,
// and a negative SP total leaves 0. Only the first reply may do this, so the 40 kills of the
// second are ignored.
TEST(HudState, TalliesAreTakenOnceForAFreshVisit) {
    HudState s;
    s.tallies.kills = 9;
    const HudApplied first = applyHudState(s, Json::parse(R"({"session": {"kills": 4, "crates": "2", "gold": 12.5, "sp": -3}})"));
    EXPECT_TRUE(first.firstReply);
    EXPECT_EQ(s.tallies.kills, 9); // never lowered
    EXPECT_EQ(s.tallies.crates, 2);
    EXPECT_DOUBLE_EQ(s.tallies.gold, 12.5);
    EXPECT_DOUBLE_EQ(s.tallies.sp, 0);
    const HudApplied second = applyHudState(s, Json::parse(R"({"session": {"kills": 40}})"));
    EXPECT_FALSE(second.firstReply);
    EXPECT_EQ(s.tallies.kills, 9);
    HudState carried;
    // With this flag set beforehand, even the first reply's session block is skipped, and kills
    // stay at 0 instead of jumping to 40.
    carried.sessionTalliesAtEntry = true;
    applyHudState(carried, Json::parse(R"({"session": {"kills": 40}})"));
    EXPECT_EQ(carried.tallies.kills, 0);
}

// The dust object names only tin and poison, so the 4 fire dust from before stays. Limits apply
// here too: 0 alloy hits become 1 and a throw range of 300 becomes 100.
TEST(HudState, DustPlatinAndRanges) {
    HudState s;
    s.dustFire = 4;
    applyHudState(s, Json::parse(R"({"dust": {"tin": 2, "poison": "3"}, "alloy_hits_max": 0, "range_brand_throw_m": 300,
        "range_net_throw_m": 20, "sp_rewards_disabled": 1,
        "platin": {"equipped_count": 2, "set_active": "true", "effective_pct": 7.5, "effective_pct_without_set": 2.5,
                   "pieces": [{"name": "Platinhelm", "level": 3, "bonus_pct": 1.25}, 7]}})"));
    EXPECT_EQ(s.dustTin, 2);
    EXPECT_EQ(s.dustPoison, 3);
    EXPECT_EQ(s.dustFire, 4);
    EXPECT_EQ(s.alloyHitsMax, 1);
    EXPECT_FLOAT_EQ(s.fireBombRange, 100);
    EXPECT_FLOAT_EQ(s.ranges.net, 20);
    EXPECT_TRUE(s.spRewardsDisabled);
    EXPECT_EQ(s.platinEquippedCount, 2);
    EXPECT_TRUE(s.platinSetActive);
    // The set bonus is the difference between the two percentages, 7.5 - 2.5 = 5. The pieces' sum
    // is the value without the set, 2.5, and is not added up from the list, whose one valid piece
    // has 1.25.
    EXPECT_DOUBLE_EQ(s.platinSetBonusPct, 5);
    EXPECT_DOUBLE_EQ(s.platinPiecesSumPct, 2.5);
    // The bare 7 in the list is no object and is skipped.
    ASSERT_EQ(s.platinPieces.size(), 1u);
    EXPECT_EQ(s.platinPieces[0].level, 3);
    // The SP reward setting is taken once per screen.
    applyHudState(s, Json::parse(R"({"sp_rewards_disabled": false})"));
    EXPECT_TRUE(s.spRewardsDisabled);
}

} // namespace
