/*
 * Checks how the lenient JSON readers turn loosely typed members into numbers, texts and flags,
 * and where they clamp or fall back. One constant document is parsed at start-up, and tables of
 * keys run its members through several readers side by side, so a row shows where their rules
 * part. The locale test changes process-wide state and puts it back itself.
 */
#include "arena/world/world_json.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>

namespace {

// The "id" value is 2^53 + 1, which a double cannot hold, so an integer reading that went through
// double would come back one off.
const Json kDoc = Json::parse(R"({
  "int": 12, "neg": -7, "float": 12.0, "half": 2.5, "text": "12abc", "spaced": "  +3.5x",
  "word": "abc", "yes": true, "no": false, "nul": null, "obj": {}, "arr": [1],
  "one": "1", "truetext": "true", "TRUE": "TRUE", "zero": 0, "huge": "1e999", "big": 1e300,
  "inf": "inf", "ninf": "-infinity", "nan": "nan", "far": 1e308, "nfar": -1e308,
  "fartext": "1e308", "bigint": 9000000000000000000, "damage": 12345678, "id": 9007199254740993
})");

TEST(WorldJson, NumbersReadLeniently) {
    constexpr int64_t kMaxInt = std::numeric_limits<int64_t>::max();
    const float kFar = static_cast<float>(kArenaDoubleLimit);
    struct Case {
        const char* key;
        double dbl;
        float flt;
        float coord;
        // jsonIntOr is called without a default, so its fallback is 0 while the other columns fall
        // back to -1. It drops fractions (2.5 gives 2) and, unlike the others, does not count true
        // as 1.
        int64_t integer;
    } cases[] = {
        {"int", 12, 12, 12, 12},       {"neg", -7, -7, -7, -7},      {"float", 12, 12, 12, 12},
        {"half", 2.5, 2.5f, 2.5f, 2},  {"text", 12, 12, 12, 12},     {"spaced", 3.5, 3.5f, 3.5f, 3},
        {"word", -1, -1, -1, 0},       {"yes", 1, 1, 1, 0},          {"no", 0, 0, 0, 0},
        {"nul", -1, -1, -1, 0},        {"obj", -1, -1, -1, 0},       {"arr", -1, -1, -1, 0},
        {"missing", -1, -1, -1, 0},    {"huge", -1, -1, -1, 1},
        // Infinity and NaN read as the default; the rest stops at the double reading's limit.
        // Figures are read whole; only places and sizes of the world stop at the coordinate limit.
        {"inf", -1, -1, -1, 0},        {"ninf", -1, -1, -1, 0},      {"nan", -1, -1, -1, 0},
        {"far", kArenaDoubleLimit, kFar, kArenaCoordLimit, kMaxInt},
        {"nfar", -kArenaDoubleLimit, -kFar, -kArenaCoordLimit, -kMaxInt - 1},
        {"fartext", kArenaDoubleLimit, kFar, kArenaCoordLimit, 1},
        {"bigint", kArenaDoubleLimit, kFar, kArenaCoordLimit, 9'000'000'000'000'000'000},
        {"damage", 12'345'678, 12'345'678, kArenaCoordLimit, 12'345'678},
        {"id", kArenaDoubleLimit, kFar, kArenaCoordLimit, 9'007'199'254'740'993},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(jsonDoubleOr(kDoc, c.key, -1), c.dbl) << c.key;
        EXPECT_EQ(jsonFloatOr(kDoc, c.key, -1), c.flt) << c.key;
        EXPECT_EQ(jsonCoordOr(kDoc, c.key, -1), c.coord) << c.key;
        // An empty optional becomes -1 here, so both float readers must agree on the same column.
        EXPECT_EQ(jsonFloatAt(kDoc, c.key).value_or(-1), c.flt) << c.key;
        EXPECT_EQ(jsonIntOr(kDoc, c.key), c.integer) << c.key;
    }
    // "1e999" is out of range as a double, but its leading integer is 1.
    // A value that is not an object reads as all defaults.
    EXPECT_EQ(jsonDoubleOr(Json::array({1, 2}), "0", 4), 4);
    EXPECT_EQ(jsonDoubleOr(kDoc, "big", 0), kArenaDoubleLimit);
    // A member without a number is no reading at all, so a value it would set stays as it is.
    for (const char* key : {"nul", "obj", "arr", "word", "missing", "nan"}) EXPECT_FALSE(jsonFloatAt(kDoc, key)) << key;
}

TEST(WorldJson, TextsReadLeniently) {
    struct Case {
        const char* key;
        const char* text;   // jsonTextOr with default "d"
        // The two readers format floats differently: 12.0 becomes "12.000000" in the first and
        // "12.0" in the second. Neither turns true into text.
        const char* string; // jsonStringOr
    } cases[] = {
        {"int", "12", "12"},     {"float", "12.000000", "12.0"}, {"half", "2.500000", "2.5"},
        {"word", "abc", "abc"},  {"yes", "d", ""},               {"nul", "d", ""},
        {"obj", "d", ""},        {"missing", "d", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(jsonTextOr(kDoc, c.key, "d"), c.text) << c.key;
        EXPECT_EQ(jsonStringOr(kDoc, c.key), c.string) << c.key;
    }
}

TEST(WorldJson, FlagsAndPresence) {
    struct Case {
        const char* key;
        bool flag;
        // Read with the third argument true, which ignores case; only the "TRUE" row tells it
        // apart from the plain reading.
        bool folded;
        bool present;
    } cases[] = {
        {"yes", true, true, true},      {"no", false, false, true},    {"one", true, true, true},
        {"truetext", true, true, true}, {"TRUE", false, true, true},   {"zero", false, false, true},
        {"int", true, true, true},      {"word", false, false, true},  {"nul", false, false, false},
        {"missing", false, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(jsonFlag(kDoc, c.key), c.flag) << c.key;
        EXPECT_EQ(jsonFlag(kDoc, c.key, true), c.folded) << c.key;
        EXPECT_EQ(jsonPresent(kDoc, c.key), c.present) << c.key;
    }
    EXPECT_TRUE(jsonValueFlag(Json(std::nan(""))));
}

TEST(WorldJson, TextOfAFloatIgnoresTheLocale) {
    // setlocale with a null pointer only asks, and later calls may overwrite the returned text,
    // hence the copy.
    const std::string saved = std::setlocale(LC_NUMERIC, nullptr);
    const bool switched = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") || std::setlocale(LC_NUMERIC, "de_DE");
    const std::string text = jsonTextOr(kDoc, "half");
    // Put back before the check and before the skip can return, so later tests do not run with a
    // decimal comma.
    std::setlocale(LC_NUMERIC, saved.c_str());
    EXPECT_EQ(text, "2.500000");
    if (!switched) GTEST_SKIP() << "no German locale installed; read in the C locale only";
}

// The bytes C3 84 are a capital A umlaut in UTF-8; they must come through unchanged while the
// ASCII letters are folded.
TEST(WorldJson, ToLowerTouchesOnlyAscii) { EXPECT_EQ(toLower("DE-At \xC3\x84"), "de-at \xC3\x84"); }

// 3e10 lies beyond the int32 range, where a plain cast from double is undefined, so the nearest
// end of the range is expected. Fractions go toward zero: -2.9 gives -2, not -3.
TEST(WorldJson, IntegerConversionsSaturate) {
    EXPECT_EQ(toInt32(3e10), std::numeric_limits<int32_t>::max());
    EXPECT_EQ(toInt32(-3e10), std::numeric_limits<int32_t>::min());
    EXPECT_EQ(toInt32(std::nan("")), 0);
    EXPECT_EQ(toInt32(-2.9), -2);
    EXPECT_EQ(toInt64(1e30), std::numeric_limits<int64_t>::max());
}

} // namespace
