/*
 * Checks how nets, blindness, sleeps and other timed effects are kept in lists owned by the
 * caller, and how potion ranges and crate effects are read and rolled. Times are plain numbers
 * passed in, so no clock is needed. Applying an effect either extends a running entry or appends
 * one, and the returned notice says whether a text is due. Queries and clearing then work on the
 * same list, so the order of calls within a test matters.
 */
#include "arena/play/status_effects.h"

#include <gtest/gtest.h>

namespace {

TEST(StatusEffects, RepeatedNetsExtendOneEntryAndNameANewCaster) {
    std::vector<StatusEffect> list;
    double blind = 0;
    EffectNotice a = applyStatusEffect(list, 1, 7, 42, 1, 2, 15, 0, "", 42, 100, blind);
    EXPECT_TRUE(a.show && a.added);
    EffectNotice b = applyStatusEffect(list, 1, 7, 42, 3, 4, 15, 0, "", 42, 103, blind);
    EXPECT_FALSE(b.show || b.added);
    ASSERT_EQ(list.size(), 1u);
    // The second net restarts the duration from its own time: 103 + 15 = 118. Position moves along
    // with it, and a radius passed as 0 becomes 3.5.
    EXPECT_DOUBLE_EQ(list[0].expiresAt, 118);
    EXPECT_FLOAT_EQ(list[0].x, 3);
    EXPECT_FLOAT_EQ(list[0].radius, 3.5f);
    EXPECT_TRUE(applyStatusEffect(list, 1, 7, 42, 3, 4, 15, 0, "Brutus", 42, 104, blind).show);
    EXPECT_EQ(list[0].source, "Brutus");
    // After it ran out, a new entry stands beside the old one.
    EXPECT_TRUE(applyStatusEffect(list, 1, 7, 42, 0, 0, 15, 0, "", 42, 200, blind).added);
    EXPECT_EQ(list.size(), 2u);
    // The net thrown at 200 runs until 215. The expired entry still comes first in the list, so
    // the search must not stop there.
    EXPECT_TRUE(effectRunning(list, 1, 42, 210));
    EXPECT_FALSE(effectRunning(list, 1, 42, 216));
}

TEST(StatusEffects, TextsOnlyForNewPoisonBlindAndOwnNets) {
    struct Case {
        int32_t kind;
        int64_t target;
        bool show;
    } cases[] = {
        {0, 5, true}, {1, 5, false}, {1, 42, true}, {2, 42, false}, {3, 5, true}, {4, 42, false},
    };
    for (const Case& c : cases) {
        std::vector<StatusEffect> list;
        double blind = 0;
        EXPECT_EQ(applyStatusEffect(list, c.kind, 0, c.target, 0, 0, 5, 0, "", 42, 10, blind).show, c.show) << c.kind;
        // The repeat comes one second into a five-second effect, so it extends the entry silently
        // for every kind.
        EXPECT_FALSE(applyStatusEffect(list, c.kind, 0, c.target, 0, 0, 5, 0, "", 42, 11, blind).show) << c.kind;
    }
}

TEST(StatusEffects, BlindnessOnTheOwnGladiatorMovesBlindUntil) {
    std::vector<StatusEffect> list;
    double blind = 0;
    applyStatusEffect(list, 3, 0, 5, 0, 0, 12, 0, "", 42, 10, blind);
    // Target 5 is not the own player 42, so the entry is stored but the own blindness stays
    // untouched.
    EXPECT_DOUBLE_EQ(blind, 0);
    applyStatusEffect(list, 3, 0, 42, 0, 0, 0.2, 4.5f, "", 42, 10, blind);
    EXPECT_DOUBLE_EQ(blind, 11); // at least one second
    EXPECT_FLOAT_EQ(list[1].radius, 4.5f);
    applyStatusEffect(list, 3, 0, 42, 0, 0, 12, 0, "", 42, 10.5, blind);
    EXPECT_DOUBLE_EQ(blind, 22.5);
}

TEST(StatusEffects, SleepsExtendAndClearByVictimOrCaster) {
    std::vector<TimedEffect> list;
    EXPECT_TRUE(addTimedEffect(list, 7, 42, 0, 0, 8, "", 42, 10).show);
    EXPECT_FALSE(addTimedEffect(list, 7, 42, 1, 1, 3, "", 42, 12).show);
    // A shorter sleep never cuts a longer one: 12 + 3 = 15 is before 10 + 8 = 18, so 18 stays.
    EXPECT_DOUBLE_EQ(list[0].expiresAt, 18);
    addTimedEffect(list, 7, 5, 0, 0, 8, "", 42, 10);
    addTimedEffect(list, 3, 6, 0, 0, 8, "", 42, 10);
    EXPECT_TRUE(asleep(list, 42, 15));
    clearSleeps(list, 0, 7); // every sleep cast by enemy 7, on anyone
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].playerId, 6);
    // A 0 leaves that side out of the match: here only the victim counts, above only the caster.
    clearSleeps(list, 6, 0);
    EXPECT_TRUE(list.empty());
}

TEST(StatusEffects, PotionRangesTakeOnlyOneToHundred) {
    // Values outside 1 to 100 are dropped, not clamped: 150 leaves the default 12. Numeric strings
    // are accepted, unlike for the arena ids below.
    struct Case {
        const char* doc;
        float net;
    } cases[] = {
        {R"({"range_net_throw_m": 150})", 12}, {R"({"range_net_throw_m": 100})", 100}, {R"({"range_net_throw_m": "12.5"})", 12.5f},
        {R"({"range_net_throw_m": null})", 12}, {R"({"range_net_throw_m": 0.5})", 12}, {R"({"range_net_throw_m": "x"})", 12},
        {R"([1, 2])", 12},
    };
    for (const Case& c : cases) {
        PotionRanges r;
        applyPotionRanges(r, Json::parse(c.doc));
        EXPECT_FLOAT_EQ(r.net, c.net) << c.doc;
        EXPECT_FLOAT_EQ(r.sleep, 17);
    }
}

// Fractions are cut off (42.9 gives 42). Strings, booleans and missing keys all read as 0, so 0
// cannot be told apart from an absent id.
TEST(StatusEffects, ArenaIdsAreReadAsNumbersOnly) {
    struct Case {
        const char* doc;
        int64_t value;
    } cases[] = {
        {R"({"v": 42})", 42}, {R"({"v": 42.9})", 42}, {R"({"v": "42"})", 0}, {R"({"v": true})", 0}, {R"({})", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(jsonInt64Number(Json::parse(c.doc), "v"), c.value) << c.doc;
}

TEST(StatusEffects, CrateRollDrawsOncePerEntryWithAChance) {
    std::vector<CrateEffect> table(3);
    table[0] = {"net", "Netz!", 100, 0, 15, 1};
    table[1] = {"sleep", "", 0, 0, 8, 3}; // no chance: no draw
    table[2] = {"sleep", "Schlaf", 100, 6, 8, 3};
    uint32_t state = 3;
    EXPECT_EQ(rollCrateEffects(table, state), (std::vector<size_t>{0, 2}));
    // Replays the generator by hand, wrapping at 32 bits: two steps for three entries, since the
    // entry without a chance must not use up a draw. An extra draw would shift every later roll
    // from the same state.
    uint32_t twice = 3;
    twice = twice * 1664525u + 1013904223u;
    twice = twice * 1664525u + 1013904223u;
    EXPECT_EQ(state, twice);

    // A tiny chance still takes its draw and here loses it, leaving only the third entry.
    table[0].chance = 0.0001f;
    uint32_t again = 3;
    EXPECT_EQ(rollCrateEffects(table, again), (std::vector<size_t>{2}));

    EXPECT_EQ(crateEffectMessage(table[2], 1.5f, 2, 42),
              Json::parse(R"({"t":"sleep_spawn","halloween_crate":true,"duration_sec":8,"x":1.5,"z":2.0,"target":42,
                              "face_fx":0,"face_fz":1,"sleep_hits":3,"range_m":6.0})"));
    // An unknown effect name falls back to the net's message type.
    EXPECT_STREQ(crateEffectMessageType("whatever"), "net_apply");
    EXPECT_STREQ(crateEffectIcon("blend"), "assets/images/items/blendtrank.png");
}

} // namespace
