#include "arena/play/sp_levels.h"

#include <gtest/gtest.h>

namespace {

SpLevelTable sampleTable(int32_t maxLevel = 0) {
    SpLevelTable t;
    t.minSp = {{1, 0}, {2, 100}, {3, 250}, {4, 500}, {5, 1000}};
    t.maxLevel = maxLevel;
    return t;
}

TEST(SpLevels, LevelForSpWalksTheTableWithSlackAndCap) {
    struct Case {
        double sp;
        int32_t maxLevel;
        int32_t level;
    } cases[] = {
        {0, 0, 1},        {99.99, 0, 1},   {100 - 0.0001, 0, 2}, {100 - 0.001, 0, 1},
        {260, 0, 3},      {5000, 0, 5},    {5000, 4, 4},         {-50, 0, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(levelForSp(sampleTable(c.maxLevel), c.sp), c.level) << "sp " << c.sp << " cap " << c.maxLevel;
    EXPECT_EQ(levelForSp(SpLevelTable{}, 1e9), 1);
}

TEST(SpLevels, ClampRaisesAtOnceAndDropsOnlyBelowTheOwnMinimum) {
    const SpLevelTable t = sampleTable();
    struct Case {
        double sp;
        int32_t level, expected;
    } cases[] = {
        {300, 1, 3},  // earned more: rise
        {300, 5, 3},  // level 5 needs 1000: fall back to what the SP gives
        {999.99995, 5, 5}, // within the slack: keep
        {300, 7, 7},  // no row for level 7: keep the server's level
    };
    for (const Case& c : cases) EXPECT_EQ(clampSpLevel(t, c.sp, c.level), c.expected) << c.sp << " at " << c.level;
    EXPECT_EQ(clampSpLevel(SpLevelTable{}, 5000, 2), 2); // no table, no local levels
}

// A level without a row: the HUD reply counts it as needing 0 SP, a change of the SP keeps it.
TEST(SpLevels, ALevelWithoutARowFallsOnlyInTheHudReply) {
    const SpLevelTable t = sampleTable();
    struct Case {
        double sp;
        int32_t level, hud, change;
    } cases[] = {
        {-50, 7, 1, 7},  // below 0: the HUD's 0 is above the SP
        {0, 7, 7, 7},    // 0 reaches the HUD's 0
        {-50, 3, 1, 1},  // a row of its own: both fall
        {300, 7, 7, 7},
        {600, 2, 4, 4},  // rising is the same
    };
    for (const Case& c : cases) {
        EXPECT_EQ(clampSpLevel(t, c.sp, c.level), c.hud) << c.sp << " at " << c.level;
        EXPECT_EQ(levelAfterSpChange(t, c.sp, c.level), c.change) << c.sp << " at " << c.level;
    }
    EXPECT_EQ(levelAfterSpChange(SpLevelTable{}, -50, 7), 7);
}

TEST(SpLevels, ProgressInsideTheTableAndAtItsEnds) {
    const SpLevelTable t = sampleTable();
    SpProgress p = spLevelProgress(t, 175, 2);
    EXPECT_DOUBLE_EQ(p.intoLevel, 75);
    EXPECT_DOUBLE_EQ(p.levelSpan, 150);
    EXPECT_FALSE(p.atLastLevel);

    p = spLevelProgress(t, 1200, 5);
    EXPECT_TRUE(p.atLastLevel);
    EXPECT_DOUBLE_EQ(p.intoLevel, 200);
    EXPECT_DOUBLE_EQ(p.levelSpan, 200);

    // The level says 4 but the SP only reach level 2: the table wins.
    p = spLevelProgress(t, 120, 4);
    EXPECT_DOUBLE_EQ(p.intoLevel, 20);
    EXPECT_DOUBLE_EQ(p.levelSpan, 150);
}

TEST(SpLevels, ProgressWithAnEmptyTableCountsAllSpIntoTheLastLevel) {
    struct Case {
        double sp, into, span;
    } cases[] = {{0, 0, 1}, {0.5, 0.5, 1}, {340, 340, 340}, {-20, 0, 1}};
    for (const Case& c : cases) {
        const SpProgress p = spLevelProgress(SpLevelTable{}, c.sp, 3);
        EXPECT_TRUE(p.atLastLevel);
        EXPECT_DOUBLE_EQ(p.intoLevel, c.into) << c.sp;
        EXPECT_DOUBLE_EQ(p.levelSpan, c.span) << c.sp;
    }
}

TEST(SpLevels, RowsFromArrayAndObjectGiveOneTable) {
    const Json asArray = Json::parse(R"([{"level": 2, "min_siegpunkte": 100}, {"level": "3", "min_siegpunkte": "250"}])");
    const Json asObject = Json::parse(R"({"2": 100, "3": "250abc"})");
    const std::map<int32_t, double> expected{{2, 100}, {3, 250}};
    EXPECT_EQ(readSpLevelRows(asArray), expected);
    EXPECT_EQ(readSpLevelRows(asObject), expected);

    // Unreadable object rows are skipped; a later key ("4b" after "04") replaces an earlier one.
    const Json odd = Json::parse(R"({"x": 5, "4": [1], "4b": 400, "04": 450, "5": null})");
    EXPECT_EQ(readSpLevelRows(odd), (std::map<int32_t, double>{{4, 400}}));
    EXPECT_TRUE(readSpLevelRows(Json("levels")).empty());
}

TEST(SpLevels, RowsAreCapped) {
    Json big = Json::array();
    for (int i = 1; i <= 5000; ++i) big.push_back({{"level", i}, {"min_siegpunkte", i * 10}});
    EXPECT_EQ(readSpLevelRows(big).size(), kMaxSpLevelRows);
}

} // namespace
