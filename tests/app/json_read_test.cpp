#include "app/json_read.h"
#include "tests/fakes/test_support.h"

#include <gtest/gtest.h>

TEST(JsonRead, WrongShapesReadAsDefaults) {
    Json doc = jsonParse(R"({"b":true,"n":12.9,"s":"x","neg":-3,"ns":"17","big":1e300,"o":{"k":1},"a":[1],"z":null})");
    ASSERT_TRUE(doc.is_object());
    EXPECT_TRUE(jsonBooleanOr(doc, "b"));
    EXPECT_TRUE(jsonBooleanOr(doc, "n"));
    EXPECT_FALSE(jsonBooleanOr(doc, "s"));
    EXPECT_EQ(jsonInt(doc, "n"), 12);
    EXPECT_EQ(jsonInt(doc, "neg"), -3);
    EXPECT_EQ(jsonInt(doc, "ns"), 17);
    EXPECT_EQ(jsonInt(doc, "big", -1), -1);
    EXPECT_EQ(jsonInt(doc, "s", 4), 4);
    EXPECT_EQ(jsonInt(doc, "z", 4), 4);
    EXPECT_DOUBLE_EQ(jsonNumber(doc, "n"), 12.9);
    EXPECT_EQ(jsonString(doc, "s"), "x");
    EXPECT_EQ(jsonString(doc, "n", "d"), "d");
    EXPECT_EQ(jsonObject(doc, "o").size(), 1u);
    EXPECT_TRUE(jsonObject(doc, "a").is_object());
    EXPECT_TRUE(jsonArray(doc, "o").empty());
    EXPECT_EQ(jsonArray(doc, "a").size(), 1u);

    // Not an object at all: every getter gives its default.
    for (const char* text : {"[1,2]", "42", "\"x\"", "null"}) {
        Json j = jsonParse(text);
        EXPECT_EQ(jsonInt(j, "n", 7), 7) << text;
        EXPECT_EQ(jsonString(j, "s", "d"), "d") << text;
    }
}

TEST(JsonRead, BrokenTextIsDiscardedNotThrown) {
    for (const char* text : {"", "{", "{\"a\":}", "<html>", "{\"a\":1} trailing"}) {
        Json j = jsonParse(text);
        EXPECT_TRUE(j.is_discarded()) << text;
        EXPECT_FALSE(jsonBooleanOr(j, "a", false));
    }
    EXPECT_TRUE(jsonParse("// note\n{\"a\":1}", true).is_object());
    EXPECT_TRUE(jsonParse("// note\n{\"a\":1}", false).is_discarded());
}

namespace {

std::string nested(size_t depth, const std::string& inner = "1") {
    return std::string(depth, '[') + inner + std::string(depth, ']');
}

} // namespace

TEST(JsonRead, DepthLimitRefusesBeforeBuilding) {
    EXPECT_TRUE(jsonParse(nested(kJsonMaxDepth)).is_array());
    std::string why;
    EXPECT_TRUE(jsonParse(nested(kJsonMaxDepth + 1), false, &why).is_discarded());
    EXPECT_EQ(why, "nested deeper than 512 levels");

    // 16 MiB of openers: refused by the scan; the parser would build a 1 GB tree first.
    EXPECT_TRUE(jsonParse(std::string(16u << 20, '[')).is_discarded());
    EXPECT_TRUE(jsonParse("{\"a\":" + std::string(1u << 20, '{')).is_discarded());

    // Any other fault still names itself.
    EXPECT_TRUE(jsonParse("{\"a\":}", false, &why).is_discarded());
    EXPECT_NE(why.find("parse error"), std::string::npos) << why;
}

TEST(JsonRead, NestingDepthSkipsStringsAndComments) {
    struct Case {
        const char* text;
        bool comments;
        int depth;
    };
    const Case cases[] = {
        {"[]", false, 1},
        {"{\"a\":[{},[[]]]}", false, 4},
        {"[\"[[[[\"]", false, 1},
        {"[\"\\\"[[[\"]", false, 1},           // an escaped quote does not end the string
        {"[\"\\\\\",[[]]]", false, 3},          // an escaped backslash does
        {"// [[[[\n[1]", true, 1},
        {"/* [[[ */ [1] /* ]]] */", true, 1},
        {"// [[[[\n[1]", false, 5},             // without comments the brackets count (and parsing fails)
        {"[[1]]]]]]]", false, 2},
        {"\"unterminated [[[", false, 0},
    };
    // The parser stops at a zero byte; brackets after one are never built.
    EXPECT_EQ(jsonNestingDepth(std::string_view("[1]\0[[[[", 8), false), 1);
    EXPECT_TRUE(jsonParse(std::string("7\0", 2) + std::string(1000, '[')).is_number());
    for (const Case& c : cases) EXPECT_EQ(jsonNestingDepth(c.text, c.comments), c.depth) << c.text;

    // Brackets inside strings and comments never make a valid document too deep.
    const std::string inString = "{\"s\":\"" + std::string(5000, '[') + "\"}";
    EXPECT_TRUE(jsonParse(inString).is_object());
    const std::string inComment = "/*" + std::string(5000, '{') + "*/ {\"a\": 1}";
    EXPECT_TRUE(jsonParse(inComment, true).is_object());
}

TEST(JsonRead, CapArraysCutsEveryLongListWithOneLine) {
    struct Case {
        const char* in;
        const char* out;
        const char* line; // empty: nothing cut, nothing logged
    } cases[] = {
        {"[1,2,3]", "[1,2,3]", ""},
        {"[1,2,3,4]", "[1,2,3]", "doc: Liste mit 4 Einträgen, nur 3 übernommen"},
        {R"({"a":[[1,2,3,4],[5]],"b":{"c":[1,2,3,4,5]}})", R"({"a":[[1,2,3],[5]],"b":{"c":[1,2,3]}})",
         "doc: Liste mit 5 Einträgen, nur 3 übernommen"},
        {R"([[1,2,3,4],[1,2,3,4],[1,2,3,4],[1,2,3,4]])", R"([[1,2,3],[1,2,3],[1,2,3]])",
         "doc: Liste mit 4 Einträgen, nur 3 übernommen"},
        {"7", "7", ""},
    };
    for (const Case& c : cases) {
        testsupport::LogCapture log;
        Json doc = jsonParse(c.in);
        jsonCapArrays(doc, 3, "doc");
        EXPECT_EQ(doc, Json::parse(c.out)) << c.in;
        const std::string text = log.text();
        if (*c.line) {
            EXPECT_NE(text.find(c.line), std::string::npos) << c.in << "\n" << text;
            EXPECT_EQ(text.find("übernommen"), text.rfind("übernommen")) << c.in << ": one line";
        } else {
            EXPECT_EQ(text.find("übernommen"), std::string::npos) << c.in;
        }
    }
    Json discarded = jsonParse("[");
    jsonCapArrays(discarded, 3, "doc");
    EXPECT_TRUE(discarded.is_discarded());
}
