// The launcher's texts by language, upper-casing, file names, colours and line wrapping.
#include "launcher/launcher_texts.h"

#include <gtest/gtest.h>

#include <set>

namespace {

// The other languages' texts reach uiText by two routes: English, French and Spanish are passed in
// by the caller, while Turkish and Russian come from the launcher's table with the German text as
// key. A key the table lacks, or an unknown language code such as "xx", gives the German text
// back.
TEST(LauncherTexts, LanguageChoiceAndTable) {
    struct Case {
        const char* lang;
        const char* german;
        std::string expected;
    };
    const Case cases[] = {
        {"tr", "Auto", "Auto"},           // not in the table: German
        {"ru", "Spielen", "Играть"},
        {"tr", "Spielen", "Oyna"},
        {"xx", "Spielen", "Spielen"},
        {"en", "Spielen", "Play"},
        {"fr", "Spielen", "Jouer"},
        {"es", "Spielen", "Jugar"},
        {"de", "Spielen", "Spielen"},
        {"ru", "Fortschritt: ", "Прогресс: "}, // trailing blank belongs to the key
        {"ru", "Fortschritt:", "Fortschritt:"},
    };
    for (const Case& c : cases) {
        // Only "Spielen" has texts of its own here. For the other keys the German text stands in
        // for all three, so those rows can only check the table lookup.
        const char* en = std::string(c.german) == "Spielen" ? "Play" : c.german;
        const char* fr = std::string(c.german) == "Spielen" ? "Jouer" : c.german;
        const char* es = std::string(c.german) == "Spielen" ? "Jugar" : c.german;
        EXPECT_EQ(uiText(c.lang, c.german, en, fr, es), c.expected) << c.lang << " " << c.german;
    }
    // Every row has both columns and a unique key.
    std::set<std::string> keys;
    // set::insert reports false in second when the key was already there, which is how a doubled
    // row is found.
    for (const LauncherTextRow& row : launcherTextTable()) {
        EXPECT_TRUE(keys.insert(row.german).second) << row.german;
        // The pointer is tested before it is dereferenced, so a row with a null column fails the
        // check and does not crash the test.
        EXPECT_TRUE(row.turkish && *row.turkish && row.russian && *row.russian) << row.german;
    }
}

TEST(LauncherTexts, QualityNamesAndLanguageNames) {
    struct Case {
        const char* lang;
        const char* key;
        const char* shown;
    };
    // An empty or unknown quality key is shown as "Hoch" in German. A broken setting therefore
    // still has a readable name.
    const Case cases[] = {
        {"de", "legend", "Legend"}, {"ru", "ultra", "Ultra"},      {"de", "medium", "Mittel"},
        {"en", "low", "Low"},       {"fr", "verylow", "Très faible"}, {"tr", "verylow", "Çok düşük"},
        {"de", "", "Hoch"},         {"de", "bogus", "Hoch"},        {"es", "high", "Alto"},
    };
    for (const Case& c : cases) EXPECT_EQ(qualityDisplayName(c.lang, c.key), c.shown) << c.lang << " " << c.key;
    EXPECT_STREQ(languageName("ru"), "Русский");
    EXPECT_STREQ(languageName("tr"), "Türkçe");
    EXPECT_STREQ(languageName("zz"), "Deutsch");
    EXPECT_EQ(launcherLanguages().size(), 6u);
}

TEST(LauncherTexts, UpperCaseFileNameAndColour) {
    // The upper-casing works on code points, not bytes: é and à are two bytes each in UTF-8. ß has
    // no single capital in this scheme and stays, and Cyrillic is left as it is.
    EXPECT_EQ(toUpperLatin("Schließen"), "SCHLIEßEN");
    EXPECT_EQ(toUpperLatin("qualité graphique"), "QUALITÉ GRAPHIQUE");
    // The division sign lies at U+00F7, in the middle of the small letters U+00E0 to U+00FE.
    // Shifting the whole range by 0x20 would turn it into a multiplication sign.
    EXPECT_EQ(toUpperLatin("à÷þ"), "À÷Þ");
    EXPECT_EQ(toUpperLatin("играть"), "играть");
    EXPECT_EQ(fileName("assets/data/x.json"), "x.json");
    EXPECT_EQ(fileName("a\\b\\c.png"), "c.png");
    EXPECT_EQ(fileName("plain"), "plain");
    EXPECT_EQ(fileName(""), "");
    // The colour goes in as 0xRRGGBB and comes out as 0xAABBGGRR, so 0x123456 becomes 563412 below
    // the alpha byte. Alpha is clamped to 0..1 and cut, not rounded: 0.5 * 255 = 127.5 gives 0x7F.
    EXPECT_EQ(colorWithAlpha(0x123456, 1.0f), 0xFF563412u);
    EXPECT_EQ(colorWithAlpha(0x123456, 0.5f), 0x7F563412u);
    EXPECT_EQ(colorWithAlpha(0xFFFFFF, 7.0f), 0xFFFFFFFFu);
    EXPECT_EQ(colorWithAlpha(0xFFFFFF, -1.0f), 0x00FFFFFFu);
}

// Every code point is 10 units wide: lines are easy to predict.
float tenPerCodePoint(std::string_view text) {
    float w = 0;
    // Stepping by code point length makes a two-byte umlaut count once, as wrapText must when it
    // measures.
    for (size_t i = 0; i < text.size(); i += codePointLength(text, i)) w += 10;
    return w;
}

TEST(LauncherTexts, WrapText) {
    using Lines = std::vector<std::string>;
    struct Case {
        const char* text;
        float width;
        Lines lines;
    };
    // A line may be exactly as wide as the limit: "one two" is 7 code points, 70 units, and fits
    // in 70. The blank at a break is dropped, blanks inside a line are kept, and a line feed at
    // the end opens an empty last line.
    const Case cases[] = {
        {"one two", 100, {"one two"}},
        {"one\n\ntwo", 100, {"one", "", "two"}},
        {"one two three", 70, {"one two", "three"}},
        {"abcdefghij", 40, {"abcd", "efgh", "ij"}},
        {"äöüäöü", 20, {"äö", "üä", "öü"}},
        {"abc", 5, {"a", "b", "c"}}, // one code point always goes, even when wider than the line
        {"line\r\nnext", 100, {"line", "next"}},
        {"end\n", 100, {"end", ""}},
        {"a  b", 100, {"a  b"}},
        {"", 100, {""}},
    };
    for (const Case& c : cases) EXPECT_EQ(wrapText(c.text, c.width, tenPerCodePoint), c.lines) << c.text;

    // A word of 100,000 code points is cut into whole lines of seven and the rest.
    const std::string word(100000, 'x');
    // The long word does not fit behind "ab", so "ab" stands alone. 100000 / 7 gives 14285 full
    // lines with 5 code points left over, 14287 lines in all.
    const Lines cut = wrapText("ab " + word, 70, tenPerCodePoint);
    ASSERT_EQ(cut.size(), 1u + 100000 / 7 + 1);
    EXPECT_EQ(cut.front(), "ab");
    EXPECT_EQ(cut[1], std::string(7, 'x'));
    EXPECT_EQ(cut[cut.size() - 2], std::string(7, 'x'));
    EXPECT_EQ(cut.back(), std::string(100000 % 7, 'x'));
}

} // namespace
