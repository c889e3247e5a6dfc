// Reading server page documents and replies: lenient readers, colours, classes, layout figures and
// every branch of the reply envelope.
#include "app/http.h"
#include "pages/page_json.h"
#include "pages/web/web_document.h"
#include "pages/web/web_page.h"

#include <gtest/gtest.h>

namespace {

// These tests call the document, URL and colour functions directly, with no page and no UI frame.
// Inputs are mostly tables of cases, each compared with the exact value it must give and streamed
// into the failure message, so one failing row does not hide the others. The reader and layout
// tests parse their literals first through this helper, while the reply test hands over raw bodies
// because deciding whether they are JSON is part of what it checks.
Json doc(const char* text) { return Json::parse(text); }

TEST(WebDocumentReaders, ReadValuesLeniently) {
    const Json el = doc(R"({"t":5,"label":12,"neg":-3,"f":2.5,"s1":"1","n1":1,"n0":0,"b":true,"nul":null,
                          "arr":[1],"big":18446744073709551615})");
    struct Case {
        const char* key;
        std::string text;
        bool flag;
    } cases[] = {
        {"t", "5", true},       {"label", "12", true},   {"neg", "-3", true}, {"f", "2.500000", true},
        {"s1", "1", false},     {"n1", "1", true},       {"n0", "0", false},  {"b", "", true},
        {"nul", "", false},     {"arr", "", false},      {"missing", "", false},
        {"big", "18446744073709551615", true},
    };
    // The two readers disagree on purpose: the string "1" has text but is no set flag, and true is
    // a set flag but has no text. The largest unsigned 64-bit value must keep every digit, so it
    // cannot pass through a signed integer or a double.
    for (const Case& c : cases) {
        EXPECT_EQ(webdoc::text(el, c.key), c.text) << c.key;
        EXPECT_EQ(webdoc::flag(el, c.key), c.flag) << c.key;
    }
    EXPECT_EQ(webdoc::typeOf(el), webdoc::Type::None); // "t" 5 reads as "5", no type
    // A boolean counts as a number, so the fallback 7 is not used here.
    EXPECT_EQ(webdoc::number(el, "b", 7), 1.0);
    EXPECT_EQ(webdoc::number(el, "s1", 7), 7.0); // a string is read as absent
    EXPECT_EQ(webdoc::number(el, "missing", 3), 3.0);
    EXPECT_EQ(webdoc::text(Json::array(), "t"), "");
}

// The value comes back still percent-encoded. A missing key, a key without "=" and an empty value
// all give "", so a caller cannot tell them apart.
TEST(WebDocumentReaders, QueryParamTakesTheFirstExactKey) {
    EXPECT_EQ(queryParam("page=markt&cat=items", "cat"), "items");
    EXPECT_EQ(queryParam("xpage=1&page=a%20b&page=2", "page"), "a%20b");
    EXPECT_EQ(queryParam("page", "page"), "");
    EXPECT_EQ(queryParam("", "page"), "");
    EXPECT_EQ(queryParam("a=1&&page=", "page"), "");
}

// Results are packed with alpha in the top byte, then blue, green and red. "#fa0" doubles its
// digits to ff, aa, 00 and so becomes 0xff00aaff. The alpha of rgba() is ignored, components above
// 255 are clamped, and names match in lower case only. The well-formed "#102030" also yields the
// fallback.
TEST(WebDocumentColours, ParseRunColours) {
    constexpr uint32_t fb = kWebRunColour;
    struct Case {
        const char* text;
        uint32_t expected;
    } cases[] = {
        {"#f00", 0xff0000ff},          {"#fa0", 0xff00aaff},         {"#ff0000", 0xff0000ff},
        {"#ff0000zz", 0xff0000ff},     {"rgb(255,0,0)", 0xff0000ff}, {"rgba(255, 0, 0, 0.5)", 0xff0000ff},
        {"red", 0xff4040ff},           {"gold", 0xff00d7ff},         {"grey", 0xff999999},
        {"#102030", fb},               {"navy", fb},                 {"Red", fb},
        {"#12345", fb},                {"#ggg", fb},                 {"rgb(x,1,1)", fb},
        {"", fb},                     {"rgb", fb},
        {"rgb(999,999,999)", 0xffffffff},
    };
    for (const Case& c : cases) EXPECT_EQ(parseCssColor(c.text, fb), c.expected) << c.text;
}

TEST(WebDocumentClasses, CardClassesMatchWholeWords) {
    for (const char* yes : {"item-card", "Product_Tile", "shop-row", "big panel", "BOX"})
        EXPECT_TRUE(isCardClass(yes)) << yes;
    for (const char* no : {"", "cards", "boxed", "inventory", "itemize"}) EXPECT_FALSE(isCardClass(no)) << no;
    // The hyphens leave "card" standing as a whole word, so only the length limit can make this
    // false.
    EXPECT_FALSE(isCardClass(std::string(100000, '-') + "card")); // long lists never reach the regex
}

// A stray ">" is dropped even outside a tag, which leaves two blanks in "a  b ". An unclosed "<"
// swallows everything after it.
TEST(WebDocumentText, StripTagsDropsMarkup) {
    EXPECT_EQ(stripTags("<b>50</b> Gold erhalten"), "50 Gold erhalten");
    EXPECT_EQ(stripTags("a > b <unclosed rest"), "a  b ");
    EXPECT_EQ(stripTags("plain"), "plain");
}

TEST(WebDocumentText, WholeTextAndPillLabels) {
    const Json link = doc(R"({"t":"a","c":[{"t":"text","r":[{"x":"Zum\n"},{"x":"Markt","c":"red"}]},
                                           {"t":"box","c":[{"t":"text","r":[{"x":"!"}]}]}]})");
    // Runs are joined in document order, down into nested boxes, with no separator added. A pill
    // label differs in turning the line break into a blank.
    EXPECT_EQ(webdoc::wholeText(link), "Zum\nMarkt!");
    EXPECT_FALSE(webdoc::allText(link["c"]));
    const Json texts = doc(R"([{"t":"text","r":[{"x":"Zum\n"}]},{"t":"text","r":[{"x":"Markt"}]}])");
    EXPECT_TRUE(webdoc::allText(texts));
    EXPECT_EQ(webdoc::pillLabel(texts), "Zum Markt");
    // An empty list does not count as all text, although it holds nothing else.
    EXPECT_FALSE(webdoc::allText(Json::array()));

    // A nesting far deeper than the drawing goes stops at the same level instead of recursing on.
    Json deep = doc(R"({"t":"text","r":[{"x":"x"}]})");
    for (int i = 0; i < 200; ++i) deep = Json{{"t", "box"}, {"c", Json::array({deep})}};
    EXPECT_EQ(webdoc::wholeText(deep), "");
}

TEST(WebDocumentLayout, TablesRowsAndGrids) {
    Json rows = Json::array({Json::array({1, 2}), Json::array({1, 2, 3, 4, 5}), Json::array()});
    // The third row grows to 40 cells, so the longest row exceeds the cap and 32 comes back.
    for (int i = 0; i < 40; ++i) rows[2].push_back(i);
    EXPECT_EQ(webdoc::tableColumns(rows), 32);
    EXPECT_EQ(webdoc::tableColumns(doc(R"([[1],[1,2,3],[1,2]])")), 3);
    // Rows of the wrong type still count as one column, so the result does not drop to zero.
    EXPECT_EQ(webdoc::tableColumns(doc(R"("rows")")), 1);
    EXPECT_EQ(webdoc::tableColumns(doc(R"([5,{"a":1}])")), 1);

    EXPECT_TRUE(webdoc::isGrid(doc(R"([{"t":"box"},{"t":"box"},{"t":"text"}])")));
    EXPECT_FALSE(webdoc::isGrid(doc(R"([{"t":"box"},{"t":"text"},{"t":"text"},{"t":"text"}])")));
    EXPECT_TRUE(webdoc::isGrid(doc(R"([{"t":"form"},{"t":"table"}])")));
    EXPECT_FALSE(webdoc::isGrid(doc(R"([{"t":"box"}])")));

    // The width limits the columns first, then the number of blocks: 1000 gives three for three
    // blocks. Even a negative width leaves one.
    EXPECT_EQ(webdoc::gridColumns(500, 3, 1), 2);
    EXPECT_EQ(webdoc::gridColumns(1000, 3, 1), 3);
    EXPECT_EQ(webdoc::gridColumns(100, 3, 1), 1);
    EXPECT_EQ(webdoc::gridColumns(-50, 3, 1), 1);
}

TEST(WebDocumentLayout, ImageSizes) {
    // Without a usable size, the 400x200 picture is limited to 220 wide and its height follows as
    // 220 * 200 / 400 = 110. A narrower space wins, and small pictures are not enlarged. A height
    // of 50 alone gives the width 100. Zero, negative or text sizes count as absent, and two given
    // sizes need no ratio, so a texture height of 0 does no harm.
    struct Case {
        const char* element;
        int texW, texH;
        float width;
        float w, h;
    } cases[] = {
        {R"({"t":"img"})", 400, 200, 1000, 220, 110},
        {R"({"t":"img"})", 400, 200, 100, 100, 50},
        {R"({"t":"img"})", 40, 20, 1000, 40, 20},
        {R"({"t":"img","w":100})", 400, 200, 1000, 100, 50},
        {R"({"t":"img","h":50})", 400, 200, 1000, 100, 50},
        {R"({"t":"img","w":0,"h":-1})", 400, 200, 1000, 220, 110},
        {R"({"t":"img","w":"wide","h":50})", 400, 200, 1000, 100, 50},
        {R"({"t":"img","w":30,"h":30})", 400, 0, 1000, 30, 30},
    };
    for (const Case& c : cases) {
        const webdoc::Size size = webdoc::imageSize(doc(c.element), c.texW, c.texH, c.width, 1.0f);
        EXPECT_FLOAT_EQ(size.w, c.w) << c.element << " in " << c.width;
        EXPECT_FLOAT_EQ(size.h, c.h) << c.element << " in " << c.width;
    }
}

TEST(WebDocumentReply, EveryBranchOfTheEnvelope) {
    using R = webdoc::Reply;
    // A redirect that is not a string is passed over and the document is used. An action result
    // without "ok" counts as success. The 600 nested brackets are well-formed JSON, yet are
    // expected to be reported as not JSON.
    struct Case {
        std::string body;
        R::Kind kind;
        std::string text; // error, target or message
        bool failed = false;
    } cases[] = {
        {"<html>500</html>", R::NotJson, ""},
        {"", R::NotJson, ""},
        {"[1,2]", R::Refused, "Seite nicht verfügbar."},
        {R"({"ok":false})", R::Refused, "Seite nicht verfügbar."},
        {R"({"message":"Gesperrt"})", R::Refused, "Gesperrt"},
        {R"({"ok":true,"redirect":"index.php?page=markt"})", R::Redirect, "index.php?page=markt"},
        {R"({"ok":true,"redirect":5,"doc":[{"t":"hr"}]})", R::Document, ""},
        {R"({"ok":true,"json":{"ok":false}})", R::ActionResult, "Fehlgeschlagen.", true},
        {R"({"ok":true,"json":[1]})", R::ActionResult, "Erledigt."},
        {R"({"ok":true,"json":{"message":"<b>50</b> Gold erhalten"}})", R::ActionResult, "50 Gold erhalten"},
        {R"({"ok":true,"json":{"ok":0,"message":"Zu arm"}})", R::ActionResult, "Zu arm", true},
        {R"({"ok":true,"doc":{"t":"hr"}})", R::Document, ""},
        {R"({"ok":true})", R::Document, ""},
        {std::string(kWebDocumentMaxBytes + 1, ' '), R::TooLarge, ""},
        {std::string(600, '[') + std::string(600, ']'), R::NotJson, ""},
    };
    for (const Case& c : cases) {
        HttpResponse response;
        response.status = 200;
        response.body = c.body;
        const R r = webdoc::readReply(response);
        const std::string shown = c.body.substr(0, 60);
        EXPECT_EQ(r.kind, c.kind) << shown;
        if (c.kind == R::Refused) {
            EXPECT_EQ(r.error, c.text) << shown;
        }
        if (c.kind == R::Redirect) {
            EXPECT_EQ(r.target, c.text) << shown;
        }
        if (c.kind == R::ActionResult) {
            EXPECT_EQ(r.message, c.text) << shown;
            EXPECT_EQ(r.failed, c.failed) << shown;
        }
        // This also holds when "doc" is a single object or absent, so code that walks the document
        // can rely on an array.
        if (c.kind == R::Document) {
            EXPECT_TRUE(r.doc.is_array()) << shown;
        }
    }
    // Without the error text, this empty body would be reported as not JSON.
    HttpResponse broken;
    broken.error = "Timeout";
    EXPECT_EQ(webdoc::readReply(broken).kind, R::TransportError);
}

TEST(WebPageUrls, QueriesCannotBreakTheRequestLine) {
    EXPECT_EQ(safeQuery("page=markt&cat=items"), "page=markt&cat=items");
    // Blanks and control bytes go percent-encoded; a "#" stays as the query has it.
    EXPECT_EQ(safeQuery("page=x\r\nHost: evil#frag ment"), "page=x%0D%0AHost:%20evil#frag%20ment");
    // The explicit length of 9 keeps the zero byte and what follows; a plain C string would end
    // after "page=a".
    EXPECT_EQ(safeQuery(std::string("page=a\0b\x7f", 9)), "page=a%00b%7F");
}

// Of the first query only "page" survives, so "cat" is dropped, and a form field called "page"
// cannot replace it. Names are encoded as well as values, which keeps the "&" in "q&r" from
// starting a new parameter.
TEST(WebPageUrls, GetFormsKeepOnlyTheTargetPage) {
    EXPECT_EQ(getFormQuery("page=markt&cat=items", {{"page", "ignored"}, {"a", "x y"}}), "page=markt&a=x%20y");
    EXPECT_EQ(getFormQuery("", {{"q&r", "1=2"}}), "page=&q%26r=1%3D2");
}

} // namespace
