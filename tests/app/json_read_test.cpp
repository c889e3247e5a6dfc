#include "app/json_read.h"

#include <gtest/gtest.h>

TEST(JsonRead, WrongShapesReadAsDefaults) {
    Json doc = jsonParse(R"({"b":true,"n":12.9,"s":"x","neg":-3,"ns":"17","big":1e300,"o":{"k":1},"a":[1],"z":null})");
    ASSERT_TRUE(doc.is_object());
    EXPECT_TRUE(jsonBool(doc, "b"));
    EXPECT_TRUE(jsonBool(doc, "n"));
    EXPECT_FALSE(jsonBool(doc, "s"));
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
        EXPECT_FALSE(jsonBool(j, "a", false));
    }
    EXPECT_TRUE(jsonParse("// note\n{\"a\":1}", true).is_object());
    EXPECT_TRUE(jsonParse("// note\n{\"a\":1}", false).is_discarded());
}
