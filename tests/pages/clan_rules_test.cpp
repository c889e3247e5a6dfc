// The catacombs page's layout and text rules: profile columns and box heights, the relations
// picker, reinforcement cards and the SP bar.
#include "pages/clan/clan_lists.h"
#include "pages/clan/clan_rules.h"

#include <gtest/gtest.h>

namespace {

TEST(ClanRules, ProfileColumnsAndHeights) {
    // Widths 700 and 1200 are split exactly: 140 + 196 + 364 and 140 + 250 + 810. The statistics
    // are 28 % of 700 and of 400, but at 1200, where that would be 336, 250 is expected. At 400
    // the three add up to 412, so the middle column keeps its 160 and the overlap comes off the
    // statistics.
    struct Case {
        float width, stats, middle;
    } cases[] = {{700, 196, 364}, {1200, 250, 810}, {400, 112, 160}};
    for (const Case& c : cases) {
        const clan::ProfileColumns got = clan::profileColumns(c.width);
        EXPECT_FLOAT_EQ(got.stats, c.stats) << c.width;
        EXPECT_FLOAT_EQ(got.middle, c.middle) << c.width;
    }
    // At 400 the statistics keep only what is left of the page: 400 - 140 - 160.
    EXPECT_FLOAT_EQ(400 - 140 - clan::profileColumns(400).middle, 100);

    // The rename flag adds 60 only in the settings view; "overview" with the flag set stays at
    // 214, and an unknown view gets that same height.
    struct Height {
        const char* view;
        bool rename;
        float height;
    } heights[] = {{"settings", false, 460}, {"settings", true, 520}, {"battles", false, 230},
                   {"avatar", false, 214},   {"overview", true, 214}, {"members", false, 214}, {"??", false, 214}};
    for (const Height& h : heights) EXPECT_FLOAT_EQ(clan::profileBoxHeight(h.view, h.rename), h.height) << h.view;
}

TEST(ClanRules, RelationPickerLeavesOutTheOwnClanAndBadIds) {
    // Ids 1 (the own clan), 0 and -4 and the bare string must drop out, while the id sent as text
    // "7" counts as 7. A missing level and level 0 both read as 1.
    const Json snapshot = Json::parse(R"({"clan_id":1,"clans":[{"id":1,"name":"Eigen","tag":"EIG","level":3},
        {"id":2,"name":"Umbra","tag":"UMB","level":6},{"id":0,"name":"Null"},{"id":-4,"name":"Minus"},
        {"id":"7","name":"Text","tag":"TXT"},{"id":8,"name":"Leer","tag":"L","level":0},"kein Objekt"]})");
    const clan::ClanLists lists = clan::deriveClanLists(snapshot, 0, "");
    std::vector<std::pair<int, std::string>> choices;
    // The entries are positions in the snapshot's clan array, here 1, 4 and 5, so the same index
    // must fit both clanIds and the JSON.
    for (const uint32_t i : lists.otherClans)
        choices.emplace_back(lists.clanIds[i], clan::relationRowText(snapshot["clans"][i]));
    ASSERT_EQ(choices.size(), 3u);
    EXPECT_EQ(choices[0], std::make_pair(2, std::string("[UMB] Umbra (Lv.6)")));
    EXPECT_EQ(choices[1], std::make_pair(7, std::string("[TXT] Text (Lv.1)")));
    EXPECT_EQ(choices[2], std::make_pair(8, std::string("[L] Leer (Lv.1)")));
    // An object in place of the clan array gives an empty list.
    EXPECT_TRUE(clan::deriveClanLists(Json::parse(R"({"clans":{}})"), 0, "").otherClans.empty());
}

TEST(ClanRules, ReinforcementCards) {
    // One material row adds 16 to the open card's 108; locked cards and those without can_donate
    // shrink to 58. A lock message replaces the effect, and without one the effect stays. Level 3
    // of 3 adds the maximum note, but 0 of 0 does not count as reached.
    struct Case {
        const char* json;
        float height;
        const char* effect;
    } cases[] = {
        {R"({"can_donate":true,"current_effect":"+2","upgrade_cost":{"mats":[{"item_name":"Eisen"}]}})", 124, "+2"},
        {R"({"can_donate":true,"current_effect":"+2","upgrade_cost":{"mats":[]}})", 108, "+2"},
        {R"({"can_donate":true,"current_effect":"+2"})", 108, "+2"},
        {R"({"can_donate":true,"locked_by_clan_level":true,"lock_message":"Ab Level 6","current_effect":"+2"})", 58,
         "Ab Level 6"},
        {R"({"locked_by_clan_level":true,"current_effect":"+2","level":1,"max_level":3})", 58, "+2"},
        {R"({"can_donate":false,"current_effect":"+15% Verteidigung","level":3,"max_level":3})", 58,
         "+15% Verteidigung   ·   Maximale Stufe erreicht"},
        {R"({"can_donate":false,"level":3,"max_level":3})", 58, "Maximale Stufe erreicht"},
        {R"({"can_donate":false,"current_effect":"x","level":0,"max_level":0})", 58, "x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        const Json r = Json::parse(c.json);
        EXPECT_FLOAT_EQ(clan::reinforcementCardHeight(r), c.height);
        EXPECT_EQ(clan::reinforcementEffect(r), c.effect);
    }
}

TEST(ClanRules, SpBarFill) {
    // The fill is held between 0 and 1, and a cost of zero or less gives 0 instead of a division.
    struct Case {
        int progress, cost;
        float fill;
    } cases[] = {{150, 100, 1}, {25, 100, 0.25f}, {0, 100, 0}, {-5, 100, 0}, {10, 0, 0}, {10, -3, 0}, {1350, 3000, 0.45f}};
    for (const Case& c : cases) EXPECT_FLOAT_EQ(clan::spFraction(c.progress, c.cost), c.fill) << c.progress << "/" << c.cost;
}

} // namespace
