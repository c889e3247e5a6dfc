// The hub pages' lenient reply readers in their four forms, the query reader and wrapped text in
// fixed boxes.
#include "pages/page_common.h"
#include "pages/page_json.h"

#include "tests/fakes/headless_ui.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>

namespace {

// One shared read-only object feeds the getter tables below. Its numbers sit on purpose around the
// edges: 9999999999 is beyond int but within 64 bits, 18446744073709551615 fits only an unsigned
// 64-bit integer, and 1e30 can be held only as floating point. The key "missing" used in the
// tables must stay absent here.
const Json kValues = Json::parse(R"({"five":5,"neg":-3,"f29":2.9,"fneg":-3.9,"f25":2.5,"t":true,"no":false,
    "s5":"5","nul":null,"arr":[1,2],"obj":{"a":1},"big":9999999999,"small":-9999999999,
    "huge":18446744073709551615,"fbig":1e30,"fsmall":-1e30,"zero":0,"fzero":0.0})");

// The market and league forms keep integers exact and print fractions with six decimals. The bank
// form prints every number as floating point, so 18446744073709551615, which a double cannot hold,
// comes out one higher, ending in 616. The rank form goes through int: 2.9 becomes "2" and values
// out of range stop at the int limits. Booleans, null and containers give an empty text in all
// four.
TEST(PageJson, StringFormsDifferByPage) {
    struct Case {
        const char* key;
        const char* market;
        const char* bank;
        const char* rank;
    } cases[] = {
        {"five", "5", "5.000000", "5"},
        {"neg", "-3", "-3.000000", "-3"},
        {"f29", "2.900000", "2.900000", "2"},
        {"f25", "2.500000", "2.500000", "2"},
        {"fneg", "-3.900000", "-3.900000", "-3"},
        {"s5", "5", "5", "5"},
        {"t", "", "", ""},
        {"nul", "", "", ""},
        {"arr", "", "", ""},
        {"obj", "", "", ""},
        {"missing", "", "", ""},
        {"huge", "18446744073709551615", "18446744073709551616.000000", "2147483647"},
        {"fsmall", "-1000000000000000019884624838656.000000", "-1000000000000000019884624838656.000000",
         "-2147483648"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(market_json::stringAt(kValues, c.key), c.market) << c.key;
        EXPECT_EQ(league_json::stringAt(kValues, c.key), c.market) << c.key;
        EXPECT_EQ(bank_json::stringAt(kValues, c.key), c.bank) << c.key;
        EXPECT_EQ(rank_json::stringAt(kValues, c.key), c.rank) << c.key;
    }
}

// Fractions are cut towards zero (-3.9 gives -3) and values out of range saturate instead of
// wrapping. The forms part on booleans: market reads true as 1 and false as 0, league falls back
// to the default, bank and rank give 0. The default 42 matches no stored value, so a fallback
// cannot be mistaken for a reading.
TEST(PageJson, IntFormsDifferByPageAndSaturate) {
    struct Case {
        const char* key;
        int market; // default 42
        int league; // default 42
        int bank;
    } cases[] = {
        {"five", 5, 5, 5},
        {"f29", 2, 2, 2},
        {"fneg", -3, -3, -3},
        {"t", 1, 42, 0},
        {"no", 0, 42, 0},
        {"s5", 42, 42, 0},
        {"nul", 42, 42, 0},
        {"arr", 42, 42, 0},
        {"missing", 42, 42, 0},
        {"big", INT_MAX, INT_MAX, INT_MAX},
        {"small", INT_MIN, INT_MIN, INT_MIN},
        {"huge", INT_MAX, INT_MAX, INT_MAX},
        {"fbig", INT_MAX, INT_MAX, INT_MAX},
        {"fsmall", INT_MIN, INT_MIN, INT_MIN},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(market_json::intAt(kValues, c.key, 42), c.market) << c.key;
        EXPECT_EQ(league_json::intAt(kValues, c.key, 42), c.league) << c.key;
        EXPECT_EQ(bank_json::intAt(kValues, c.key), c.bank) << c.key;
        // Rank is held to the bank column: the two differ in their string forms but not in their
        // int forms.
        EXPECT_EQ(rank_json::intAt(kValues, c.key), c.bank) << c.key;
    }
}

// The numeric getters here take numbers only, so even true falls back to the default 7, or to 0
// for the bank form. A flag is true for the boolean true and for non-zero numbers; the string "5"
// does not count.
TEST(PageJson, NumbersBoolsAndArrays) {
    struct Case {
        const char* key;
        double market; // default 7
        double bank;
        bool flag;
        bool isArray;
    } cases[] = {
        {"five", 5, 5, true, false},  {"f29", 2.9, 2.9, true, false}, {"t", 7, 0, true, false},
        {"no", 7, 0, false, false},   {"s5", 7, 0, false, false},     {"nul", 7, 0, false, false},
        {"zero", 0, 0, false, false}, {"fzero", 0, 0, false, false},  {"arr", 7, 0, false, true},
        {"obj", 7, 0, false, false},  {"missing", 7, 0, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(market_json::numberAt(kValues, c.key, 7), c.market) << c.key;
        EXPECT_DOUBLE_EQ(bank_json::numberAt(kValues, c.key), c.bank) << c.key;
        EXPECT_EQ(boolAt(kValues, c.key), c.flag) << c.key;
        // An array comes back even for a missing key or a value of another type, so callers can
        // loop over the result without a check.
        EXPECT_EQ(arrayAt(kValues, c.key).is_array(), true) << c.key;
        EXPECT_EQ(arrayAt(kValues, c.key).size(), c.isArray ? 2u : 0u) << c.key;
    }
    EXPECT_TRUE(boolAt(Json::parse(R"({"ok":1})"), "ok"));
    EXPECT_FALSE(boolAt(Json::parse(R"({"ok":"1"})"), "ok"));
    // Any getter on something that is not an object gives its default.
    for (const Json& notObject : {Json::array({1}), Json("x"), Json(), Json(3)}) {
        // The loop covers an array, a string, null and a number. The defaults 9 and 1.5 are
        // non-zero, so a getter that returned a plain zero would fail.
        EXPECT_EQ(market_json::intAt(notObject, "a", 9), 9);
        EXPECT_EQ(market_json::stringAt(notObject, "a"), "");
        EXPECT_FALSE(boolAt(notObject, "a"));
        EXPECT_TRUE(arrayAt(notObject, "a").empty());
        EXPECT_DOUBLE_EQ(market_json::numberAt(notObject, "a", 1.5), 1.5);
    }
}

// The first entry with the exact key and a "=" wins: "cat&cat=x" skips the bare "cat" and gives
// "x". Only the first "=" splits, so "k=a=b" gives "a=b". A leading "?" counts as part of the key.
// An absent key and an empty value both give an empty text, so callers cannot tell them apart.
TEST(PageJson, QueryParamMatchesWholeKeysWithoutDecoding) {
    struct Case {
        const char* query;
        const char* key;
        const char* value;
    } cases[] = {
        {"page=markt&cat=gold_waffen", "cat", "gold_waffen"},
        {"page=markt&cat=", "cat", ""},
        {"cat&cat=x", "cat", "x"},
        {"a=1&a=2", "a", "1"},
        {"x=%41", "x", "%41"},
        {"x=a+b", "x", "a+b"},
        {"?page=markt", "page", ""},
        {"k=a=b", "k", "a=b"},
        {"xcat=1&cat=2", "cat", "2"},
        {"cat", "cat", ""},
        {"", "cat", ""},
        {"a=1&&cat=3", "cat", "3"},
    };
    for (const Case& c : cases) EXPECT_EQ(queryParam(c.query, c.key), c.value) << c.query;
}

class WrappedText : public testsupport::HeadlessUiTest {
protected:
    // Height returned and number of glyph quads drawn.
    std::pair<float, size_t> wrap(float width, float maxY, const std::string& text) {
        // No real height is negative, so -1 in a failure means the draw callback did not run.
        float height = -1;
        size_t glyphs = 0;
        const auto verts = drawn([&] {
            height = drawWrappedText(ImGui::GetWindowDrawList(), ImVec2(10, 10), width, maxY, 0xff00ff00, text);
        });
        // ImGui emits four vertices for each glyph quad.
        glyphs = verts.size() / 4;
        return {height, glyphs};
    }
    float lineHeight() {
        float s = 0;
        // The font size is read inside a frame, where ImGui has a current window and font.
        frame([&] { s = ImGui::GetFontSize(); });
        return s;
    }
};

TEST_F(WrappedText, BreaksLinesAndStopsAtTheLowerLimit) {
    const float s = lineHeight();
    struct Case {
        const char* name;
        float width;
        float maxY;
        std::string text;
        int lines; // expected height in lines
    } cases[] = {
        {"empty", 200, 500, "", 0},
        {"too narrow", 3.9f, 500, "abc", 0},
        {"no room for a line", 200, 10 + s - 1, "abc", 0},
        {"one line", 400, 500, "kurzer Text", 1},
        {"two words", 7 * 6 + 3, 500, "abcdef ghijkl", 2},
        {"newline breaks", 400, 500, "eins\nzwei", 2},
        {"no empty lines", 400, 500, "\n\neins\n\n\nzwei\n", 2},
        {"cut at the limit", 7 * 6 + 3, 10 + 2 * s, "aaaa bbbb cccc dddd", 2},
        // Wider than the box: broken inside the word, never looping.
        {"long word", 30, 5000, std::string(40, 'W'), 0},
        {"nothing fits", 4, 5000, "\xC3\xA4\xC3\xB6\xC3\xBC", 3},
    };
    for (const Case& c : cases) {
        const auto [height, glyphs] = wrap(c.width, c.maxY, c.text);
        // The line count of this case depends on the glyph widths, so its 0 in the table is not
        // used. Instead the height must be more than one line and a whole number of lines, and all
        // 40 letters must have been drawn.
        if (std::string(c.name) == "long word") {
            EXPECT_GT(height, s) << c.name;
            EXPECT_EQ(std::fmod(height, s), 0.0f) << c.name;
            EXPECT_GE(glyphs, 40u) << c.name;
        } else {
            EXPECT_FLOAT_EQ(height, c.lines * s) << c.name;
        }
    }
}

} // namespace
