/*
 * Checks how single values of a HUD reply are read and merged into what the screen already holds.
 * The first two tests run tables in which each row starts afresh; the last one carries one
 * SkillUses through a chain of calls, so its steps depend on their order.
 */
#include "arena/play/hud_records.h"

#include <gtest/gtest.h>

namespace {

// Fractions are cut toward zero, so -7.9 gives -7. Digits beyond the int64 range give 0, not the
// nearest limit, while the largest int64 itself is still read exactly.
TEST(HudRecords, JsonInt64ReadsTextByItsLeadingInteger) {
    struct Case {
        const char* doc;
        int64_t value;
    } cases[] = {
        {R"({"v": 42})", 42},
        {R"({"v": -7.9})", -7},
        {R"({"v": "  123abc"})", 123},
        {R"({"v": "-15"})", -15},
        {R"({"v": "abc"})", 0},
        {R"({"v": "99999999999999999999"})", 0},
        {R"({"v": "9223372036854775807"})", 9223372036854775807},
        {R"({"v": true})", 0},
        {R"({"v": null})", 0},
        {R"({"w": 5})", 0},
        {R"([5])", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(jsonInt64(Json::parse(c.doc), "v"), c.value) << c.doc;
}

// A reply of 30 SP leaves 50 standing, even when the old value is not marked as known. Level 1
// with 0 SP does not replace level 5, but with 10 SP it does.
TEST(HudRecords, SpNeverFallsAndLevelOneNeedsSp) {
    struct Case {
        const char* reply;
        double spBefore;
        bool knownBefore;
        int32_t levelBefore;
        double spAfter;
        int32_t levelAfter;
    } cases[] = {
        {R"({"level": 1, "current_sp": 0})", 0, false, 5, 0, 5},
        {R"({"level": 1, "current_sp": 10})", 0, false, 5, 10, 1},
        {R"({"current_sp": 30})", 50, true, 3, 50, 3},
        {R"({"current_sp": 30})", 50, false, 3, 30, 3},
        {R"({"current_sp": -5, "level": 0})", 0, false, 2, 0, 2},
        {R"({"level": "4"})", 12, true, 2, 12, 4},
        {R"({"level": 1})", 0, true, 1, 0, 1},
    };
    for (const Case& c : cases) {
        double sp = c.spBefore;
        bool known = c.knownBefore;
        int32_t level = c.levelBefore;
        applyHudSpAndLevel(Json::parse(c.reply), sp, known, level);
        EXPECT_DOUBLE_EQ(sp, c.spAfter) << c.reply;
        EXPECT_EQ(level, c.levelAfter) << c.reply;
    }
}

TEST(HudRecords, UsesRiseOnlyWhenForcedOrFirstKnown) {
    SkillUses uses;
    setSkillUsesRemaining(uses, 5, false); // first value of the screen: taken, clamped
    EXPECT_EQ(uses.left, 3);
    uses.left = 2;
    setSkillUsesRemaining(uses, 5, false);
    EXPECT_EQ(uses.left, 2);
    setSkillUsesRemaining(uses, 1, false);
    EXPECT_EQ(uses.left, 1);
    // Only the forced call may raise the count again, here from 1 to 3.
    setSkillUsesRemaining(uses, 3, true);
    EXPECT_EQ(uses.left, 3);
    EXPECT_EQ(uses.synced, 3);
    setSkillUsesRemaining(uses, -4, false);
    EXPECT_EQ(uses.left, 0);
}

} // namespace
