/*
 * Runs four tolerant readers over one table of JSON kinds, and does so twice: under the current
 * locale and under a German one with a decimal comma. Each row turns into an object with at most
 * one member, which all four readers then see. The remaining tests cover roots that are no
 * objects, the exact match of keys, and infinite or NaN numbers.
 */
#include "arena/play/json_tolerant.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <string>



namespace {

// The defaults -7 and "def" occur as no row's own value, so a fallback cannot be mistaken for a
// value that was read.
struct Row {
    const char* what;
    Json value; // the member "k"; discarded (absent) when it is the marker "<absent>"
    bool has;
    double number;    // with default -7
    std::string text; // with default "def"
    bool flag;
};

Json objectWith(const Json& v) {
    if (v.is_string() && v.get<std::string>() == "<absent>") return Json::object();
    return Json{{"k", v}};
}

// Empty text counts as not there for jsonHas, yet jsonString returns it instead of the default.
// Numbers in text are read as far as they go, so "12abc" gives 12, but "1e999" overflows to the
// default. As flags, only the texts "1" and "true" hold, while any number other than 0 does.
void checkTable() {
    const Row rows[] = {
        {"absent", "<absent>", false, -7, "def", false},
        {"null", nullptr, false, -7, "def", false},
        {"empty text", "", false, -7, "", false},
        {"text 42.5", "42.5", true, 42.5, "42.5", false},
        {"leading blank", " 7", true, 7, " 7", false},
        {"prefix 12abc", "12abc", true, 12, "12abc", false},
        {"letters", "abc", true, -7, "abc", false},
        {"hex text", "0x10", true, 16, "0x10", false},
        {"overflow text", "1e999", true, -7, "1e999", false},
        {"text 1", "1", true, 1, "1", true},
        {"text true", "true", true, -7, "true", true},
        {"text TRUE", "TRUE", true, -7, "TRUE", false},
        {"text yes", "yes", true, -7, "yes", false},
        {"integer 12", 12, true, 12, "12", true},
        {"integer -3", -3, true, -3, "-3", true},
        {"integer 0", 0, true, 0, "0", false},
        {"integer 2", 2, true, 2, "2", true},
        {"unsigned big", uint64_t(18446744073709551615ull), true, 18446744073709551615.0, "18446744073709551615", true},
        {"float 1.5", 1.5, true, 1.5, "1.5", true},
        {"float 3", 3.0, true, 3, "3.0", true},
        {"float 5", 5.0, true, 5, "5.0", true},
        {"float quarter", 0.25, true, 0.25, "0.25", true},
        {"float 0", 0.0, true, 0, "0.0", false},
        {"true", true, true, 1, "def", true},
        {"false", false, true, 0, "def", false},
        {"array", Json::array({1, 2}), true, -7, "def", false},
        {"object", Json{{"a", 1}}, true, -7, "def", false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const Json obj = objectWith(r.value);
        EXPECT_EQ(arena::jsonHas(obj, "k"), r.has);
        EXPECT_DOUBLE_EQ(arena::jsonNumber(obj, "k", -7), r.number);
        EXPECT_EQ(arena::jsonString(obj, "k", "def"), r.text);
        EXPECT_EQ(arena::jsonBool(obj, "k"), r.flag);
    }
}

} // namespace

TEST(JsonTolerant, EveryKindOfMember) { checkTable(); }

TEST(JsonTolerant, EveryKindOfMemberUnderADecimalCommaLocale) {
    // The name is copied because a later setlocale call may overwrite the text behind the returned
    // pointer.
    const std::string before = std::setlocale(LC_ALL, nullptr);
    const bool switched = std::setlocale(LC_ALL, "de_DE.UTF-8") || std::setlocale(LC_ALL, "de_DE");
    checkTable();
    // The locale belongs to the whole process, so it is put back before the test can leave through
    // the skip below.
    std::setlocale(LC_ALL, before.c_str());
    if (!switched) GTEST_SKIP() << "no German locale installed; the table ran in the C locale";
}

TEST(JsonTolerant, NonObjectsAndKeysAreExact) {
    const Json arr = Json::array({1, 2});
    EXPECT_FALSE(arena::jsonHas(arr, "0"));
    EXPECT_EQ(arena::jsonNumber(arr, "0", 3), 3);
    EXPECT_FALSE(arena::jsonBool(Json("1"), "k"));
    const Json obj{{"Key", 1}};
    EXPECT_FALSE(arena::jsonHas(obj, "key"));
    EXPECT_TRUE(arena::jsonHas(obj, "Key"));
}

TEST(JsonTolerant, SpecialFloatForms) {
    EXPECT_TRUE(std::isinf(arena::jsonNumber(Json{{"k", "inf"}}, "k", 0)));
    EXPECT_TRUE(std::isnan(arena::jsonNumber(Json{{"k", "nan"}}, "k", 0)));
    // NaN is not equal to 0, so it counts as true like other non-zero numbers.
    EXPECT_TRUE(arena::jsonBool(Json{{"k", std::numeric_limits<double>::quiet_NaN()}}, "k"));
}
