/*
 * Pins the HUD's text, colour, timing and filter rules, mostly through tables of inputs and
 * expected results. The functions get time, widths and seeds as arguments, so no window, clock or
 * font is needed. The exceptions to plain input and output are the language, which must be set
 * before translated labels are compared, and the random state, which fxRandom advances in place.
 */
#include "arena/hud/hud_format.h"

#include "arena/session/arena_records.h"
#include "arena/world/arena_world.h"
#include "ui/localization.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Ten pixels per character (UTF-8 continuation bytes are free), so widths are easy to read.
float tenPerChar(const std::string& text) {
    float w = 0;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80) w += 10;
    return w;
}

TEST(HudFormat, EllipsizeKeepsWholeUtf8Characters) {
    struct Case {
        std::string text;
        float width;
        std::string want;
    };
    // The dots cost 30, so "Arena" at 49 has 19 left, enough for one letter, while at 50 it fits
    // exactly. "..." is returned even where it is wider than the space, as at width 5. The fourth
    // literal is split before "en!" because the hex escape would otherwise swallow the e as
    // another digit.
    const Case cases[] = {
        {"Arena", 50, "Arena"},
        {"Arena", 49, "A..."},
        {"Gr\xC3\xBC\xC3\x9F", 35, "..."},               // "Grüß": nothing but "..." fits 35
        {"Gr\xC3\xBC\xC3\x9F" "en!", 60, "Gr\xC3\xBC..."},  // the umlaut stays whole before "..."
        {"M\xC3\xBC", 5, "..."},                             // too narrow for anything
        {"", 0, ""},
        {"%s%n", 40, "%s%n"},                                // format characters are plain text
    };
    for (const Case& c : cases) EXPECT_EQ(ellipsizeText(c.text, c.width, tenPerChar), c.want) << c.text << " @" << c.width;
}

TEST(HudFormat, NumbersAndTimes) {
    // The last two arguments are the fewest and the most decimals: trailing zeros go until the
    // minimum is reached, so 3 with 0 to 2 gives "3" but 7 with 2 to 2 gives "7,00".
    EXPECT_EQ(formatTrimmed(2.5, 0, 2), "2,5");
    EXPECT_EQ(formatTrimmed(3, 0, 2), "3");
    EXPECT_EQ(formatTrimmed(3.10, 1, 2), "3,1");
    EXPECT_EQ(formatTrimmed(1234.5, 1, 2), "1.234,5");
    EXPECT_EQ(formatTrimmed(7, 2, 2), "7,00");

    EXPECT_EQ(formatDecimal2(12.5, "de"), "12,50");
    EXPECT_EQ(formatDecimal2(12.5, "en"), "12.50");
    // A small negative value that rounds to zero must lose its sign instead of showing "-0.00".
    EXPECT_EQ(formatDecimal2(-0.001, "en"), "0.00");
    EXPECT_EQ(formatDecimal(0.4, 0), "0");
    // 7.25 is exact in binary and thus a true tie, which goes to the even digit: 7.2, not 7.3.
    EXPECT_EQ(formatDecimal(7.25, 1), "7.2");

    struct Case {
        double left;
        std::string want;
    };
    // Seconds round up before the format is chosen, so 59.2 becomes 60 and shows as "1:00", and a
    // countdown reads "0s" only once it is over. Minutes are not split into hours.
    const Case countdowns[] = {{75, "1:15"}, {59, "59s"}, {59.2, "1:00"}, {0.001, "1s"}, {0, "0s"}, {-3, "0s"}, {3600, "60:00"}};
    for (const Case& c : countdowns) EXPECT_EQ(formatCountdown(100 + c.left, 100), c.want) << c.left;
    EXPECT_EQ(wholeSecondsLeft(11.2), 12);
    setLanguage("en");
    EXPECT_EQ(enterButtonLabel(11.2), "12s");
    EXPECT_EQ(enterButtonLabel(0), tr("arena.enter"));

    // The alloy panel's status line: hits left of a known alloy, else the hint to the dust key.
    const struct {
        const char* type;
        int hits;
        const char* want;
    } statusLines[] = {{"fire", 7, "Active: Fire Alloy — 7 hits"},
                       {"tin", 12, "Active: Tin Alloy — 12 hits"},
                       {"fire", 0, "No dust active (key 0)"},
                       {"", 12, "No dust active (key 0)"},
                       {"poison", -2, "No dust active (key 0)"}};
    for (const auto& c : statusLines) EXPECT_EQ(alloyStatusLine(c.type, c.hits), c.want) << c.type << " " << c.hits;
}

TEST(HudFormat, Colours) {
    struct Level {
        int own, level;
        std::string difficulty;
        uint32_t want;
    };
    // Without a difficulty the distance to the own level decides: 5 above is gold, 10 above red,
    // 11 above dark red, and level 0 grey. A difficulty name overrides that in any letter case, so
    // level 99 against 20 is still white for "silver".
    const Level levels[] = {
        {20, 14, "", 0xFFFFFFFF}, {20, 25, "", 0xFF00D7FF}, {20, 30, "", 0xFF4D4DFF}, {20, 31, "", 0xFF0000CC},
        {20, 0, "", 0xFFAAAAAA},  {20, 99, "Gold", 0xFF00D7FF}, {20, 1, "RED", 0xFF4D4DFF}, {20, 99, "silver", 0xFFFFFFFF},
    };
    for (const Level& c : levels) EXPECT_EQ(levelColor(c.own, c.level, c.difficulty), c.want) << c.level << c.difficulty;

    struct Hex {
        std::string text;
        uint32_t want;
    };
    // Only # followed by exactly six hex digits counts; anything else, even a trailing blank,
    // returns the fallback 7. Red lands in the lowest byte, so ff8800 becomes 0xFF0088FF.
    const Hex hexes[] = {{"#ff8800", 0xFF0088FF}, {"#FFFFFF", 0xFFFFFFFF}, {"ff8800", 7}, {"#ff88", 7}, {"#ff880g", 7}, {"#ff8800 ", 7}, {"", 7}};
    for (const Hex& c : hexes) EXPECT_EQ(parseHexColor(c.text, 7), c.want) << c.text;

    // Each colour channel doubles while the alpha of 0x80 stays.
    EXPECT_EQ(scaleColor(0x80102030, 2.0f), 0x80204060u);
    // 0xC0 times 1.5 is 288, which must stop at 255 or it would spill into the neighbouring
    // channel.
    EXPECT_EQ(scaleColor(0xFFC0C0C0, 1.5f), 0xFFFFFFFFu);
}

TEST(HudFormat, AlternatingTitleTakesTurnsPerPlayer) {
    // Three cases in which the name does not take turns: the flag is set, the title equals the
    // name, or the title is empty.
    EXPECT_EQ(alternatingTitle(true, "Max", "Held", 5, 7).text, "Max");
    EXPECT_EQ(alternatingTitle(false, "Max", "Max", 5, 7).text, "Max");
    EXPECT_EQ(alternatingTitle(false, "Max", "", 5, 7).text, "Max");
    // Seed 5 and 6 switch one second apart: at t = 4.5 player 6 is already at 0.5 s into its title.
    const FadingLabel a = alternatingTitle(false, "A", "Titel", 5, 4.5);
    // The seed shifts the time like seconds: 4.5 + 6 = 10.5 is half a second past a switch, while
    // 4.5 + 5 = 9.5 is still half a second before it.
    const FadingLabel b = alternatingTitle(false, "B", "Titel", 6, 4.5);
    EXPECT_EQ(a.text, "A");
    EXPECT_EQ(b.text, "Titel");
    EXPECT_NEAR(b.alpha, 1.0f, 1e-4);
    EXPECT_NEAR(alternatingTitle(false, "A", "T", 0, 5.25).alpha, 0.5f, 1e-4); // fading in at half
    EXPECT_NEAR(alternatingTitle(false, "A", "T", 0, 2.0).alpha, 1.0f, 1e-6);
}

TEST(HudFormat, EffectsRandomStepAndLevelUpCurve) {
    uint32_t state = 3;
    const float v = fxRandom(state);
    // The step wraps modulo 2^32 as uint32_t arithmetic does.
    EXPECT_EQ(state, 3u * 1664525u + 1013904223u);
    // Only the upper 24 bits are used, divided by 2^24. A float holds 24 bits exactly, so the
    // result cannot round up to 1.
    EXPECT_FLOAT_EQ(v, static_cast<float>(state >> 8) / 16777216.0f);
    for (int i = 0; i < 1000; ++i) {
        const float r = fxRandom(state);
        ASSERT_GE(r, 0.0f);
        ASSERT_LT(r, 1.0f);
    }
    struct Case {
        double t;
        bool shown;
        float scale, alpha;
    };
    // The label grows from 0.5 to 1.2 at 0.45 s, settles at 1.0 by 0.75 s and fades out by 3 s.
    // Both ends are inclusive: at 3.0 it still counts as shown although its alpha is 0.
    const Case cases[] = {{-0.1, false, 1, 0}, {0, true, 0.5f, 0}, {0.15, true, 0.5f + 0.7f / 3, 0.5f}, {0.45, true, 1.2f, 1},
                          {0.75, true, 1.0f, 1}, {2.7, true, 1.0f, 0.5f}, {3.0, true, 1.0f, 0}, {3.01, false, 1, 0}};
    for (const Case& c : cases) {
        const LevelUpLook look = levelUpLook(c.t);
        EXPECT_EQ(look.shown, c.shown) << c.t;
        // When nothing is shown, scale and alpha are not part of the contract, so the values in
        // those rows are fillers.
        if (!c.shown) continue;
        EXPECT_NEAR(look.scale, c.scale, 1e-4) << c.t;
        EXPECT_NEAR(look.alpha, c.alpha, 1e-4) << c.t;
    }
}

TEST(HudFormat, LeaveFigures) {
    // The bonus is 2.5 percent times 12 of 200, which is 60. After a fall it is dropped, but the
    // 200 remain.
    const LeaveFigures won = leaveFigures(2.5, 12, 200, false);
    EXPECT_DOUBLE_EQ(won.bonus, 60.0);
    EXPECT_DOUBLE_EQ(won.total, 260.0);
    EXPECT_EQ(won.pct, "2,5");
    const LeaveFigures fell = leaveFigures(2.5, 12, 200, true);
    EXPECT_DOUBLE_EQ(fell.bonus, 0.0);
    EXPECT_DOUBLE_EQ(fell.total, 200.0);
    EXPECT_DOUBLE_EQ(leaveFigures(0.9, 3, 0.5, false).total, 0.51); // 0.0135 + 0.5 to the cent
}

TEST(HudFormat, ChatLinesHiddenByTabLanguageAndBlockList) {
    auto line = [](std::string name, std::string scope, bool system = false, std::string lang = "") {
        ChatEntry e;
        e.name = std::move(name);
        e.scope = std::move(scope);
        e.system = system;
        e.lang = std::move(lang);
        return e;
    };
    // Blocked names are stored in lower case, so the sender's name must be folded before the
    // lookup for "TROLL" to match.
    const std::set<std::string> blocked = {"troll"};
    struct Case {
        ChatEntry entry;
        std::string tab;
        bool hidden;
    };
    // Private lines also show in the world tab, clan lines only in their own. System lines pass
    // the tab filter, yet a language line must match the chosen language even when it is a system
    // line.
    const Case cases[] = {
        {line("Max", "world"), "world", false},       {line("Max", "pn"), "world", false},
        {line("Max", "clan"), "world", true},         {line("Max", "clan"), "clan", false},
        {line("Max", "world"), "clan", true},         {line("TROLL", "world"), "world", true},
        {line("Troll", "pn"), "pn", true},            {line("", "world", true), "clan", false},
        {line("Max", "lang", false, "de"), "lang", false}, {line("Max", "lang", false, "fr"), "lang", true},
        {line("Max", "lang", false, "de"), "world", true}, {line("", "lang", true, "fr"), "lang", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(chatLineHidden(c.entry, c.tab, "de", blocked), c.hidden) << c.entry.name << " " << c.entry.scope << " in " << c.tab;
    EXPECT_EQ(chatLanguageName("es"), "Spanien");
    EXPECT_EQ(chatLanguageName("xx"), "Deutsch");
    EXPECT_EQ(trimBlanks("  /USERS \t"), "/USERS");
    EXPECT_EQ(trimBlanks("   "), "");
}

TEST(HudFormat, RosterFlagAndArenaListPaging) {
    const Json m = Json::parse(R"({"a":true,"b":1,"c":"1","d":"true","e":0,"f":null,"g":2.5,"h":[1]})");
    // A number counts when it is not zero, but a text only when it is "1"; the text "true" does
    // not.
    const std::pair<const char*, bool> flags[] = {{"a", true}, {"b", true}, {"c", true}, {"d", false}, {"e", false},
                                                  {"f", false}, {"g", true}, {"h", false}, {"missing", false}};
    for (const auto& [key, want] : flags) EXPECT_EQ(rosterFlag(m, key), want) << key;
    // Anything but an object yields false instead of throwing.
    EXPECT_FALSE(rosterFlag(Json::array(), "a"));

    std::vector<ArenaListEntry> list(5);
    const char* names[] = {"Sandgrube", "Sumpf", "GRUBE", "Wald", "Grubenhalle"};
    for (int i = 0; i < 5; ++i) list[static_cast<size_t>(i)].name = names[i];
    // The result holds indexes into the unfiltered list, in its order, for names containing the
    // text anywhere in any letter case.
    EXPECT_EQ(filterArenaList(list, "grube"), (std::vector<int>{0, 2, 4}));
    EXPECT_EQ(filterArenaList(list, "").size(), 5u);
    EXPECT_TRUE(filterArenaList(list, "zzz").empty());
    // An empty list still has one page, and a page size of 0 is treated as 1, which avoids a
    // division by zero and gives 3 pages for 3 entries.
    EXPECT_EQ(arenaListPages(0, 8), 1);
    EXPECT_EQ(arenaListPages(8, 8), 1);
    EXPECT_EQ(arenaListPages(9, 8), 2);
    EXPECT_EQ(arenaListPages(3, 0), 3);
}

} // namespace
