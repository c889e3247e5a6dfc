// Layout of server documents in the headless UI: the element walk and its depth limit, text runs,
// cards and grids, malformed documents that must draw without failing, and the pictures they name.
#include "app/assets.h"
#include "pages/web/web_document.h"
#include "tests/pages/web_page_fixture.h"
#include "tests/fakes/fake_textures.h"
#include "tests/fakes/http_environment.h"
#include "tests/fakes/sample_assets.h"
#include "ui/row_view.h"
#include "ui/texture_cache.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

namespace {

struct Bounds {
    float minX = FLT_MAX, minY = FLT_MAX, maxX = -FLT_MAX, maxY = -FLT_MAX;
    bool any() const { return minX <= maxX; }
};

Bounds boundsOf(const std::vector<ImDrawVert>& verts, ImU32 colour) {
    Bounds b;
    for (const ImDrawVert& v : verts) {
        if (v.col != colour) continue;
        b.minX = std::min(b.minX, v.pos.x), b.maxX = std::max(b.maxX, v.pos.x);
        b.minY = std::min(b.minY, v.pos.y), b.maxY = std::max(b.maxY, v.pos.y);
    }
    return b;
}

constexpr ImU32 kRed = 0xff4040ff; // "red" of the documents: 255, 64, 64
constexpr ImU32 kLime = 0xff00ff00;
constexpr ImU32 kHeadingGold = 0xff00d7ff;

class WebDrawTest : public WebPageTest {
protected:
    std::vector<ImDrawVert> drawDoc(const Json& doc, float width = 780) {
        return drawn([&] { page->drawChildren(doc, width); });
    }
};

TEST_F(WebDrawTest, ElementsOutsideTheFormatTakeNoSpace) {
    float y0 = 0, y1 = 0;
    frame([&] {
        y0 = ImGui::GetCursorPosY();
        page->drawChildren(Json::parse(R"([1, "text", {"x":1}, {"t":"blink"}, {"t":5}])"), 780);
        y1 = ImGui::GetCursorPosY();
    });
    EXPECT_EQ(y0, y1);
    EXPECT_TRUE(drawDoc(Json::parse(R"([1, "text", {"t":"blink"}])")).empty());
}

TEST_F(WebDrawTest, ElementsBelowTheDepthLimitAreDropped) {
    for (int levels : {49, 50}) {
        Json el = {{"t", "h"}, {"text", "Tief"}};
        for (int i = 1; i < levels; ++i) el = {{"t", "box"}, {"c", Json::array({el})}};
        EXPECT_EQ(hasColour(drawDoc(Json::array({el})), kHeadingGold), levels == 49) << levels;
    }
}

TEST_F(WebDrawTest, TrailingSpacesDoNotSeparateRuns) {
    auto right = [&](const char* first, const char* second) {
        const Json doc = Json::array({{{"t", "text"},
                                       {"r", Json::array({{{"x", first}, {"c", "red"}}, {{"x", second}, {"c", "lime"}}})}}});
        const auto verts = drawDoc(doc);
        return boundsOf(verts, kLime).minX - boundsOf(verts, kRed).maxX;
    };
    const float joined = right("Gold: ", "500");
    const float spaced = right("Gold:", " 500");
    EXPECT_NEAR(spaced - joined, ImGui::GetFont()->GetCharAdvance(' '), 0.5f);
}

TEST_F(WebDrawTest, WordsWrapToTheStartOfTheNextLine) {
    float eins = 0;
    frame([&] { eins = ImGui::CalcTextSize("Eins").x; });
    const Json doc = Json::array({{{"t", "text"},
                                   {"r", Json::array({{{"x", "Eins"}, {"c", "red"}}, {{"x", " Zwei"}, {"c", "lime"}}})}}});
    const auto verts = drawDoc(doc, eins + 4);
    const Bounds red = boundsOf(verts, kRed), lime = boundsOf(verts, kLime);
    ASSERT_TRUE(red.any() && lime.any());
    EXPECT_NEAR(lime.minX, red.minX, 2.0f);
    EXPECT_GT(lime.minY, red.maxY - 2.0f);

    // A word wider than the whole width breaks inside itself and stays within it.
    const Json wide = Json::array({{{"t", "text"}, {"r", Json::array({{{"x", std::string(60, 'W')}, {"c", "red"}}})}}});
    const Bounds broken = boundsOf(drawDoc(wide, 200), kRed);
    EXPECT_LE(broken.maxX, 8 + 200 + 1.0f);
    EXPECT_GT(broken.maxY - broken.minY, 2 * ImGui::GetFontSize() - 1);
}

// Every word of a paragraph and of a heading longer than one text item may hold is drawn.
TEST_F(WebDrawTest, LongParagraphsAndHeadingsAreDrawnWhole) {
    ImGui::GetIO().DisplaySize = ImVec2(800, 2400); // everything in view
    auto words = [](const char* word, size_t bytes) {
        std::string text;
        for (int i = 0; text.size() < bytes; ++i) text += (i ? " " : "") + std::string(word) + std::to_string(i);
        return text;
    };
    const std::string paragraph = words("Wort", 4330), heading = words("Zeile", 6000);
    const auto verts = drawDoc(Json::array({{{"t", "text"}, {"r", Json::array({{{"x", paragraph}, {"c", "lime"}}})}},
                                            {{"t", "h"}, {"l", 3}, {"text", heading}}}));
    auto glyphVertices = [](const std::string& text) { return 4 * size_t(std::count_if(text.begin(), text.end(), [](char c) { return c != ' '; })); };
    auto counted = [&](ImU32 colour) { return size_t(std::count_if(verts.begin(), verts.end(), [&](const ImDrawVert& v) { return v.col == colour; })); };
    EXPECT_EQ(counted(kLime), glyphVertices(paragraph));
    EXPECT_EQ(counted(kHeadingGold), glyphVertices(heading));
}

// A word, a link and a button label of 20,000 bytes: the word is broken into as many lines as it
// needs, and only what is in view is drawn (the fixture fails a frame that drops vertices).
TEST_F(WebDrawTest, EndlessWordsAndLabelsTakeTheirWholeSpace) {
    const std::string word(20000, 'W');
    float height = 0, advance = 0;
    frame([&] {
        advance = ImGui::GetFont()->GetCharAdvance('W');
        const float y0 = ImGui::GetCursorPosY();
        page->drawChildren(Json::array({{{"t", "text"}, {"r", Json::array({{{"x", word}}})}}}), 780);
        height = ImGui::GetCursorPosY() - y0;
    });
    const float lines = std::ceil(float(word.size()) / std::floor(780 / advance));
    EXPECT_NEAR(height, lines * ImGui::GetFontSize(), 2 * ImGui::GetFontSize());
    drawDoc(Json::array({{{"t", "a"}, {"q", "page=x"}, {"c", Json::array({{{"t", "text"}, {"r", Json::array({{{"x", word}}})}}})}},
                         {{"t", "btn"}, {"label", word}},
                         {{"t", "h"}, {"text", word}}}));
}

TEST_F(WebDrawTest, CardsAndGrids) {
    constexpr ImU32 kClassCardBg = 0xc80a162b;
    constexpr ImU32 kGridCardBg = 0xeb080f1c;
    // A card class at nesting level 10 is a card; at level 11 the box is plain.
    for (int level : {10, 11}) {
        Json el = {{"t", "box"}, {"cls", "item-card"}, {"c", Json::array({{{"t", "hr"}}})}};
        for (int i = 1; i < level; ++i) el = {{"t", "box"}, {"c", Json::array({el})}};
        EXPECT_EQ(hasColour(drawDoc(Json::array({el})), kClassCardBg), level == 10) << level;
    }

    // Three blocks in a row: two columns of 246 in 500, all three side by side in 1000.
    const Json row = Json::parse(R"([{"t":"box","row":true,"c":[
        {"t":"box","c":[{"t":"hr"}]},{"t":"box","c":[{"t":"hr"}]},{"t":"box","c":[{"t":"hr"}]}]}])");
    const Bounds narrow = boundsOf(drawDoc(row, 500), kGridCardBg);
    const Bounds wide = boundsOf(drawDoc(row, 1000), kGridCardBg);
    EXPECT_NEAR(narrow.maxX - narrow.minX, 500, 1.0f);
    EXPECT_NEAR(wide.maxX - wide.minX, 1000, 1.0f);
    EXPECT_GT(narrow.maxY - narrow.minY, 1.8f * (wide.maxY - wide.minY)); // a second row of cards
}

Json textCell(const char* word, const char* colour, bool header) {
    Json cell = {{"c", Json::array({{{"t", "text"}, {"r", Json::array({{{"x", word}, {"c", colour}}})}}})}};
    if (header) cell["h"] = true;
    return cell;
}

// A table has as many columns as its longest row (at most 32): cells beyond them are not drawn.
// Only a row whose cells are all header cells gets the header background; rows alternate theirs.
TEST_F(WebDrawTest, TableColumnsAndHeaderRows) {
    constexpr ImU32 kHeaderRowBg = 0xff12294a, kRowBg = 0x5a000000, kRowBgAlt = 0x6e0a162b;
    auto table = [](const Json& rows) { return Json::array({{{"t", "table"}, {"rows", rows}}}); };
    const Json one = Json::array({textCell("A", "white", false)});
    const Json three = Json::array({textCell("A", "white", false), textCell("B", "white", false), textCell("C", "lime", false)});
    const Json two = Json::array({textCell("A", "white", false), textCell("B", "white", false)});
    const auto verts = drawDoc(table(Json::array({one, three, two})));
    EXPECT_TRUE(hasColour(verts, kLime)) << "rows of 1, 3 and 2 cells have three columns";
    EXPECT_TRUE(hasColour(verts, kRowBg));
    EXPECT_TRUE(hasColour(verts, kRowBgAlt));
    EXPECT_FALSE(hasColour(verts, kHeaderRowBg));

    Json wide = Json::array();
    for (int i = 0; i < 33; ++i) wide.push_back(textCell("X", i == 31 ? "red" : i == 32 ? "lime" : "white", false));
    const auto cut = drawDoc(table(Json::array({wide})));
    EXPECT_TRUE(hasColour(cut, kRed)) << "the 32nd cell is drawn";
    EXPECT_FALSE(hasColour(cut, kLime)) << "the 33rd is not";

    const Json headers = Json::array({textCell("Name", "white", true), textCell("Wert", "white", true)});
    const Json mixed = Json::array({textCell("Name", "white", true), textCell("Wert", "white", false)});
    EXPECT_TRUE(hasColour(drawDoc(table(Json::array({headers}))), kHeaderRowBg));
    EXPECT_FALSE(hasColour(drawDoc(table(Json::array({mixed}))), kHeaderRowBg));
}

// A pill link whose "q" is the page's query draws selected. A click on a link navigates to its "q";
// a hovered group link is outlined in gold. A link with "ext" is never outlined and never navigates.
TEST_F(WebDrawTest, LinksNavigateUnlessExternal) {
    constexpr ImU32 kSelectedPillTop = 0xff2c588a;
    const std::string hereDoc = R"({"ok":true,"doc":[{"t":"a","q":"page=hier","c":[{"t":"text","r":[{"x":"Hier"}]}]}]})";
    const std::string thereDoc = R"({"ok":true,"doc":[{"t":"a","q":"page=hier","c":[{"t":"text","r":[{"x":"Zurück"}]}]}]})";
    serve("page=hier", hereDoc);
    serve("page=dort", thereDoc);
    page->navigate("page=hier");
    ASSERT_TRUE(settle());
    EXPECT_TRUE(hasColour(drawn([&] { page->draw(780); }), kSelectedPillTop));
    clickFirstItem();
    ASSERT_TRUE(settle());
    EXPECT_EQ(page->currentQuery(), "page=hier") << "its own page again";
    page->navigate("page=dort");
    ASSERT_TRUE(settle());
    EXPECT_FALSE(hasColour(drawn([&] { page->draw(780); }), kSelectedPillTop));

    struct Case {
        const char* name;
        const char* link;
        int outlined; // -1: a hovered pill draws its label in gold anyway
        const char* after;
    } cases[] = {
        {"group link", R"({"t":"a","q":"page=dort","c":[{"t":"hr"}]})", 1, "page=dort"},
        {"external group link", R"({"t":"a","q":"page=dort","ext":"https://example.invalid/","c":[{"t":"hr"}]})", 0,
         "page=start"},
        {"external pill link", R"({"t":"a","q":"page=dort","ext":"https://example.invalid/","c":[{"t":"text","r":[{"x":"Weg"}]}]})",
         -1, "page=start"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        serve("page=start", std::string(R"({"ok":true,"doc":[)") + c.link + "]}");
        page->navigate("page=start");
        ASSERT_TRUE(settle());
        ImGui::GetIO().MousePos = ImVec2(14, 11);
        drawPage();
        const bool gold = hasColour(drawn([&] { page->draw(780); }), kHeadingGold);
        if (c.outlined >= 0) EXPECT_EQ(gold, c.outlined == 1);
        const size_t before = pageRequests();
        clickFirstItem();
        ASSERT_TRUE(settle());
        EXPECT_EQ(page->currentQuery(), c.after);
        EXPECT_EQ(pageRequests(), before + (std::string(c.after) == "page=start" ? 0 : 1));
    }
}

// Every document of the malformed corpus is refused with a message or drawn without failing.
TEST_F(WebDrawTest, MalformedDocumentsNeverFail) {
    const char* source = std::getenv("VRL_TEST_SOURCE_DIR");
    ASSERT_NE(source, nullptr);
    const std::filesystem::path folder = std::filesystem::path(source) / "tests/pages/fixtures/malformed_docs";
    assets::init(root.path().string(), web.baseUrl().c_str(), root.path().string());
    ASSERT_TRUE(std::filesystem::is_directory(folder));
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream body;
        body << in.rdbuf();
        const std::string name = entry.path().filename().string();
        const std::string q = "page=" + entry.path().stem().string();
        serve(q, body.str());
        page->navigate(q);
        ASSERT_TRUE(settle()) << name;
        for (int i = 0; i < 3; ++i) drawPage();
        EXPECT_TRUE(page->isLoaded() || !page->error().empty()) << name;
    }
    assets::shutdown();
}

// Pictures the last frame drew, by texture: how many each (the font atlas left out).
std::map<ImTextureID, size_t> picturesDrawn() {
    std::map<ImTextureID, size_t> out;
    const ImDrawData* data = ImGui::GetDrawData();
    for (int l = 0; data && l < data->CmdListsCount; ++l)
        for (const ImDrawCmd& cmd : data->CmdLists[l]->CmdBuffer)
            if (cmd.TextureId != ImGui::GetIO().Fonts->TexID && cmd.ElemCount > 0) out[cmd.TextureId] += cmd.ElemCount / 6;
    return out;
}

// Regular files below folder, relative to it.
std::vector<std::string> filesBelow(const std::filesystem::path& folder) {
    std::vector<std::string> out;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        if (it->is_regular_file()) out.push_back(std::filesystem::relative(it->path(), folder).generic_string());
    std::sort(out.begin(), out.end());
    return out;
}

// A server page may name one picture many ways (case, "./" and "//", the web root's "public/" and a
// query): the server is asked for it once, one file is stored, and every spelling is drawn with the
// one texture made of it.
TEST_F(WebDrawTest, OnePictureHoweverThePageSpellsItIsOneDownloadOneFileAndOneTexture) {
    const std::vector<std::string> spellings = {
        "/assets/images/Zaun.png", "assets/images/zaun.PNG",          "./assets/images/zaun.png",
        "assets//images/zaun.png", "/public/ASSETS/Images/ZAUN.png?v=2",
    };
    web.on("GET", "assets/images/Zaun.png",
           fakes::Reply{200, fakes::encodePng(fakes::gradientImage(8, 8, 0x336699, 0x99CC33), 8, 8), "image/png"});
    assets::init(root.path().string(), web.baseUrl().c_str(), root.path().string());
    fakes::FakeTextures textures;
    Json doc = Json::array();
    for (const std::string& s : spellings) doc.push_back({{"t", "img"}, {"src", s}});
    std::map<ImTextureID, size_t> drawn;
    for (const auto end = testsupport::waitDeadline(); std::chrono::steady_clock::now() < end;) {
        uploadDecodedTextures();
        drawDoc(doc);
        drawn = picturesDrawn();
        size_t pictures = 0;
        for (const auto& [texture, count] : drawn) pictures += count;
        if (pictures >= spellings.size()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_EQ(drawn.size(), 1u) << "one texture for every spelling";
    EXPECT_EQ(drawn.begin()->second, spellings.size()) << "every spelling drawn";
    EXPECT_EQ(fakes::texturesMade(), 1);
    ASSERT_EQ(web.requests().size(), 1u);
    EXPECT_EQ(web.requests()[0].path, "assets/images/Zaun.png");
    EXPECT_EQ(filesBelow(root.path() / "assets"), std::vector<std::string>{"images/Zaun.png"});
    assets::shutdown();
}

// A page's pictures are asked for by their names as written: a "#" and a "%" are letters of a
// name, sent percent-encoded like any other, and each name is its own picture.
TEST_F(WebDrawTest, PicturesAreAskedForByTheirNamesAsWritten) {
    web.matchNamesExactly(true);
    const std::pair<const char*, uint32_t> served[] = {
        {"items/sword#2.png", 0x336699}, {"items/sword.png", 0x993366}, {"items/a%41.png", 0x669933}, {"items/A.png", 0x999999}};
    for (const auto& [name, colour] : served)
        web.on("GET", name, fakes::Reply{200, fakes::encodePng(fakes::gradientImage(4, 4, colour, colour), 4, 4), "image/png"});
    assets::init(root.path().string(), web.baseUrl().c_str(), root.path().string());
    fakes::FakeTextures textures;
    const Json doc = Json::array({{{"t", "img"}, {"src", "/items/sword#2.png"}}, {{"t", "img"}, {"src", "items/a%41.png"}}});
    std::map<ImTextureID, size_t> drawn;
    for (const auto end = testsupport::waitDeadline(); std::chrono::steady_clock::now() < end;) {
        uploadDecodedTextures();
        drawDoc(doc);
        drawn = picturesDrawn();
        if (drawn.size() >= 2) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(drawn.size(), 2u);
    std::vector<std::string> sent;
    for (const fakes::RecordedRequest& r : web.requests()) sent.push_back(r.rawPath);
    std::sort(sent.begin(), sent.end());
    EXPECT_EQ(sent, (std::vector<std::string>{"items/a%2541.png", "items/sword%232.png"}));
    EXPECT_EQ(filesBelow(root.path() / "items"), (std::vector<std::string>{"a%41.png", "sword#2.png"}));
    assets::shutdown();
}

} // namespace

// A document of thousands of elements: those out of view keep their place without being laid out
// again, so every frame after the first draws the same page (the same vertices, the same height).
TEST_F(WebDrawTest, ElementsOutOfViewKeepTheirPlace) {
    Json doc = Json::array();
    for (int i = 0; i < 3000; ++i) {
        if (i % 3 == 0) doc.push_back({{"t", "h"}, {"l", 3}, {"text", "Zeile " + std::to_string(i)}});
        else if (i % 3 == 1) doc.push_back({{"t", "text"}, {"r", Json::array({{{"x", "Wort " + std::to_string(i) + "\nzwei"}, {"c", "lime"}}})}});
        else doc.push_back({{"t", "box"}, {"c", Json::array({{{"t", "text"}, {"r", Json::array({{{"x", "innen"}, {"c", "red"}}})}}})}});
    }
    for (float width : {780.0f, 500.0f}) {
        SCOPED_TRACE(width);
        std::vector<float> ends;
        std::vector<std::vector<ImDrawVert>> frames;
        for (int f = 0; f < 3; ++f) {
            float end = 0;
            frames.push_back(drawn([&] {
                page->drawChildren(doc, width);
                end = ImGui::GetCursorPosY();
            }));
            ends.push_back(end);
        }
        ASSERT_FALSE(frames[0].empty());
        for (int f = 1; f < 3; ++f) {
            EXPECT_EQ(ends[f], ends[0]);
            ASSERT_EQ(frames[f].size(), frames[0].size());
            for (size_t v = 0; v < frames[0].size(); ++v) {
                EXPECT_EQ(frames[f][v].pos.x, frames[0][v].pos.x);
                EXPECT_EQ(frames[f][v].pos.y, frames[0][v].pos.y);
            }
        }
    }
}

namespace {

// Tables laid out in the last frame.
size_t tablesLaidOut() {
    ImGuiContext& g = *ImGui::GetCurrentContext();
    size_t n = 0;
    for (int i = 0; i < g.Tables.GetMapSize(); ++i)
        if (const ImGuiTable* t = g.Tables.TryGetMapData(i)) n += t->LastFrameActive == g.FrameCount;
    return n;
}

// A row of a table: count cells, the first holding content.
Json tableRow(const Json& content, int count) {
    Json row = Json::array({{{"c", Json::array({content})}}});
    for (int i = 1; i < count; ++i) row.push_back(Json::object());
    return row;
}

} // namespace

// A page of 190,000 elements from the server: once laid out, a frame lays out only what is in view,
// at the top and scrolled to its end, and the page keeps its whole height.
TEST_F(WebDrawTest, AHugePageLaysOutOnlyWhatIsInView) {
    const Json lime = {{"t", "text"}, {"r", Json::array({{{"x", "Ende"}, {"c", "lime"}}})}};
    const Json small = {{"t", "table"}, {"rows", Json::array({Json::array({Json::object()})})}};
    Json tables = Json::array(); // 5000 tables of one row of 37 cells
    for (int i = 0; i < 5000; ++i) tables.push_back({{"t", "table"}, {"rows", Json::array({tableRow(small, 37)})}});
    tables.back()["rows"][0][0]["c"].push_back(lime);
    Json rows = Json::array(); // one table of 5000 rows of 38 cells, a small table in each row
    for (int i = 0; i < 5000; ++i) rows.push_back(tableRow(small, 38));
    rows.back()[0]["c"].push_back(lime);
    const struct {
        const char* name;
        Json doc;
        size_t whole; // tables laid out when everything is
    } cases[] = {
        {"5000 tables of 37 cells", tables, 2 * 5000},
        {"a table of 5000 rows of 38 cells", Json::array({{{"t", "table"}, {"rows", rows}}}), 1 + 5000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string body = Json{{"ok", true}, {"doc", c.doc}}.dump();
        ASSERT_LE(body.size(), kWebDocumentMaxBytes);
        serve("page=riesig", body);
        page->navigate("page=riesig");
        ASSERT_TRUE(settle());
        EXPECT_EQ(tablesLaidOut(), c.whole) << "the first frames lay the page out whole";
        float scrollMax = 0;
        // A new table settles its columns in its second frame: the page is trusted after that.
        const auto at = [&](bool end) {
            for (int f = 0; f < 4; ++f)
                frame([&] {
                    scrollMax = ImGui::GetScrollMaxY();
                    ImGui::SetScrollY(end ? scrollMax : 0);
                    page->draw(780);
                });
        };
        at(false);
        const float wholeHeight = scrollMax;
        EXPECT_GT(wholeHeight, 5000 * 6.0f);
        EXPECT_LT(tablesLaidOut(), 200u);
        EXPECT_FALSE(frameHasColour(kLime));
        at(true);
        EXPECT_EQ(scrollMax, wholeHeight);
        EXPECT_LT(tablesLaidOut(), 200u);
        EXPECT_TRUE(frameHasColour(kLime)) << "the last row is drawn at the end";
    }
}

// Scrolled into the middle of a long page of every kind of element, the frames that lay out only
// what is in view draw what laying the page out whole draws, vertex for vertex.
TEST_F(WebDrawTest, APageLaidOutInPartsDrawsAsWhole) {
    assets::init(root.path().string(), web.baseUrl().c_str(), root.path().string());
    Json doc = Json::array();
    Json rows = Json::array();
    for (int i = 0; i < 60; ++i)
        rows.push_back(Json::array({textCell(("Zeile " + std::to_string(i)).c_str(), i % 2 ? "red" : "white", i % 7 == 0),
                                    textCell(i % 3 ? "kurz" : "ein etwas längerer Text", "lime", i % 7 == 0)}));
    for (int i = 0; i < 120; ++i) {
        switch (i % 8) {
        case 0: doc.push_back({{"t", "h"}, {"l", 1 + i % 4}, {"text", "Kopf " + std::to_string(i)}}); break;
        case 1: doc.push_back({{"t", "text"}, {"r", Json::array({{{"x", "Wort " + std::to_string(i) + " und\nnoch mehr Worte"}, {"c", "lime"}}})}}); break;
        case 2: doc.push_back({{"t", "hr"}}); break;
        case 3: doc.push_back({{"t", "box"}, {"cls", "item-card"}, {"c", Json::array({{{"t", "h"}, {"text", "Karte"}}})}}); break;
        case 4: doc.push_back(Json::parse(R"({"t":"box","row":true,"c":[{"t":"box","c":[{"t":"hr"}]},{"t":"box","c":[{"t":"hr"}]},{"t":"box","c":[{"t":"hr"}]}]})")); break;
        case 5: doc.push_back({{"t", "table"}, {"rows", rows}}); break;
        case 6: doc.push_back(Json::parse(R"({"t":"form","m":"post","c":[{"t":"in","name":"a","v":"x"},{"t":"in","type":"checkbox","name":"c","chk":true},{"t":"sel","name":"s","o":[{"l":"Eins","v":"1"}]},{"t":"btn","label":"Los","sub":1}]})")); break;
        default: doc.push_back(Json::parse(R"({"t":"box","row":true,"c":[{"t":"btn","label":"Knopf"},{"t":"text","r":[{"x":"daneben"}]},{"t":"in","name":"n"}]})")); break;
        }
    }
    std::vector<Json> copies; // each a document the page has never laid out
    const auto frameAt = [&](const Json& d, float scroll) {
        return drawn([&] {
            ImGui::SetScrollY(scroll);
            page->drawChildren(d, 760);
        });
    };
    std::vector<ImDrawVert> whole, parts;
    for (float scroll : {0.0f, 4000.0f, 9000.0f}) {
        SCOPED_TRACE(scroll);
        for (int f = 0; f < 6; ++f) {
            copies.push_back(doc);
            whole = frameAt(copies.back(), scroll);
        }
        for (int f = 0; f < 4; ++f) parts = frameAt(doc, scroll);
        // Out of view a table laid out whole still draws its borders; what is in view is compared.
        const auto inView = [](std::vector<ImDrawVert> v) {
            v.erase(std::remove_if(v.begin(), v.end(), [](const ImDrawVert& d) { return d.pos.y < 0 || d.pos.y > 600; }), v.end());
            return v;
        };
        whole = inView(whole);
        parts = inView(parts);
        ASSERT_FALSE(whole.empty());
        ASSERT_EQ(parts.size(), whole.size());
        for (size_t v = 0; v < whole.size(); ++v) {
            EXPECT_EQ(parts[v].col, whole[v].col) << v;
            EXPECT_NEAR(parts[v].pos.x, whole[v].pos.x, 0.01f) << v;
            EXPECT_NEAR(parts[v].pos.y, whole[v].pos.y, 0.01f) << v;
        }
    }
    assets::shutdown();
}

// A form of 5000 fields: a value typed at its end, scrolled out of view, and every field the
// player never saw go to the server whole, in document order.
TEST_F(WebDrawTest, AFormSendsItsFieldsOutOfView) {
    Json rows = Json::array();
    for (int i = 0; i < 5000; ++i)
        rows.push_back(Json::array({{{"c", Json::array({{{"t", "in"}, {"name", "f"}, {"v", std::to_string(i)}}})}}}));
    const Json form = {{"t", "form"},
                       {"m", "post"},
                       {"c", Json::array({{{"t", "btn"}, {"label", "Senden"}, {"sub", 1}, {"name", "go"}, {"v", "1"}},
                                          {{"t", "table"}, {"rows", rows}},
                                          Json::parse(R"({"t":"in","type":"checkbox","name":"agb","chk":true})"),
                                          Json::parse(R"({"t":"sel","name":"s","o":[{"l":"A","v":"a"},{"l":"B","v":"b","sel":1}]})")})}};
    serve("page=liste", Json{{"ok", true}, {"doc", Json::array({form})}}.dump());
    servePost("page=liste", R"({"ok":true,"doc":[{"t":"hr"}]})");
    page->navigate("page=liste");
    ASSERT_TRUE(settle());
    const auto scrollTo = [&](bool end) {
        for (int f = 0; f < 3; ++f)
            frame([&] {
                ImGui::SetScrollY(end ? ImGui::GetScrollMaxY() : 0);
                page->draw(780);
            });
    };
    // At the end: click into the last field and type.
    scrollTo(true);
    ImGuiIO& io = ImGui::GetIO();
    float y = 0;
    for (float probe = 596; probe > 300 && y == 0; probe -= 2) {
        io.MousePos = ImVec2(100, probe);
        drawPage();
        const ImGuiID hovered = ImGui::GetCurrentContext()->HoveredId;
        if (hovered != 0 && ImGui::GetCurrentContext()->HoveredIdPreviousFrame == hovered && probe < 560) y = probe;
    }
    ASSERT_GT(y, 0.0f);
    click(ImVec2(100, y), [&] {
        page->draw(780);
        return false;
    });
    io.AddInputCharactersUTF8("Ende");
    drawPage();
    drawPage();
    // Back at the top, where the button is: the last field is far out of view.
    scrollTo(false);
    clickFirstItem();
    ASSERT_TRUE(settle());
    const auto post = web.last(kPagePath);
    ASSERT_TRUE(post);
    ASSERT_EQ(post->method, "POST");
    std::string expected;
    for (int i = 0; i < 5000; ++i) expected += "f=" + std::to_string(i) + (i == 4999 ? "Ende" : "") + "&";
    expected += "agb=on&s=b&go=1";
    EXPECT_EQ(post->body.size(), expected.size());
    EXPECT_EQ(post->body, expected);
}

namespace {

// A table whose one row holds a chain of tables depth deep (the leaf text at its bottom) and,
// beside it at every level, side - 1 small tables of their own.
Json nestedTables(int depth, int side, const Json& leaf) {
    const Json neighbour = {{"t", "table"},
                            {"rows", Json::array({Json::array({{{"c", Json::array({{{"t", "text"}, {"r", Json::array({{{"x", "daneben"}}})}}})}}})})}};
    Json inner = leaf;
    for (int level = 0; level < depth; ++level) {
        Json row = Json::array({{{"c", Json::array({inner})}}});
        for (int k = 1; k < side; ++k) row.push_back({{"c", Json::array({neighbour})}});
        inner = {{"t", "table"}, {"rows", Json::array({row})}};
    }
    return inner;
}

Json colouredText(const std::string& text, const char* colour) {
    return {{"t", "text"}, {"r", Json::array({{{"x", text}, {"c", colour}}})}};
}

} // namespace

// Tables inside table cells, 1 to 40 deep, with tables beside them at every level: each new
// table the page begins may move every table the UI library holds, and the page draws and
// scrolls through them all, from the top to the end and back, on a fresh client and after.
TEST_F(WebDrawTest, TablesInsideTablesDrawAndScroll) {
    const struct {
        const char* name;
        int from, to; // the depths of the page's chains
        int side;     // tables side by side at every level
    } cases[] = {
        {"eight deep on a fresh client", 8, 8, 1},
        {"1 to 40 deep", 1, 40, 1},
        {"1 to 24 deep, two side by side", 1, 24, 2},
        {"1 to 12 deep, four side by side", 1, 12, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Json doc = Json::array();
        for (int d = c.from; d <= c.to; ++d) {
            const char* colour = d == c.to ? "lime" : d == c.from ? "red" : "white";
            doc.push_back(nestedTables(d, c.side, colouredText("Tief " + std::to_string(d), colour)));
            doc.push_back(colouredText("Zwischen " + std::to_string(d), "white"));
        }
        const std::string q = "page=tabellen" + std::to_string(c.to) + "x" + std::to_string(c.side);
        serve(q, Json{{"ok", true}, {"doc", doc}}.dump());
        page->navigate(q);
        ASSERT_TRUE(settle());
        float scrollMax = 0;
        const auto at = [&](float scroll, int frames) {
            for (int f = 0; f < frames; ++f)
                frame([&] {
                    scrollMax = ImGui::GetScrollMaxY();
                    ImGui::SetScrollY(std::min(scroll, scrollMax));
                    page->draw(780);
                });
        };
        at(0, 4);
        const bool chains = c.from < c.to;
        if (chains) {
            EXPECT_TRUE(frameHasColour(kRed)) << "the shallowest chain's text at the top";
        }
        const float height = scrollMax;
        for (float scroll = 0; scroll <= height + 200; scroll += 150) at(scroll, 2);
        at(height, 3);
        if (chains && height > 600) {
            EXPECT_FALSE(frameHasColour(kRed));
        }
        EXPECT_TRUE(frameHasColour(kLime)) << "the deepest chain's text at the end";
        for (float scroll = height; scroll > 0; scroll -= 230) at(scroll, 1);
        at(0, 3);
        if (chains) {
            EXPECT_TRUE(frameHasColour(kRed));
        }
        // Tables side by side in ever narrower cells settle their columns as they come into view.
        if (c.side == 1) {
            EXPECT_EQ(scrollMax, height) << "the page keeps its height";
        }
    }
}

// A field being typed into keeps the keyboard while the page scrolls it out of view: the letters
// typed before, during and after the scroll all reach the server, wherever the field stands (in
// a long list of elements, in a row of a long table, in a table inside a table).
TEST_F(WebDrawTest, AFieldTypedIntoAcrossAScrollSendsEveryLetter) {
    const Json field = {{"t", "in"}, {"name", "feld"}};
    Json list = Json::array({field});
    Json rows = Json::array({Json::array({{{"c", Json::array({field})}}})});
    for (int i = 0; i < 300; ++i) {
        list.push_back(colouredText("Zeile " + std::to_string(i), "white"));
        rows.push_back(Json::array({{{"c", Json::array({colouredText("Zeile " + std::to_string(i), "white")})}}}));
    }
    const Json table = {{"t", "table"}, {"rows", rows}};
    const Json inner = {{"t", "table"}, {"rows", Json::array({Json::array({{{"c", Json::array({table})}}})})}};
    const struct {
        const char* name;
        Json content;
    } cases[] = {
        {"a list of elements", {{"t", "box"}, {"c", list}}},
        {"a table's row", table},
        {"a table inside a table", inner},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Json form = {{"t", "form"},
                           {"m", "post"},
                           {"c", Json::array({{{"t", "btn"}, {"label", "Senden"}, {"sub", 1}, {"name", "go"}, {"v", "1"}},
                                              c.content})}};
        serve("page=tippen", Json{{"ok", true}, {"doc", Json::array({form})}}.dump());
        servePost("page=tippen", R"({"ok":true,"doc":[{"t":"hr"}]})");
        page->navigate("page=tippen");
        ASSERT_TRUE(settle());
        const auto scrollTo = [&](bool end) {
            frame([&] {
                ImGui::SetScrollY(end ? ImGui::GetScrollMaxY() : 0);
                page->draw(780);
            });
        };
        for (int f = 0; f < 4; ++f) scrollTo(false);
        // The field stands below the button.
        ImGuiIO& io = ImGui::GetIO();
        float y = 0;
        for (float probe = 36; probe < 120 && y == 0; probe += 2) {
            io.MousePos = ImVec2(100, probe);
            drawPage();
            const ImGuiContext& g = *ImGui::GetCurrentContext();
            if (g.HoveredId != 0 && g.HoveredIdPreviousFrame == g.HoveredId) y = probe;
        }
        ASSERT_GT(y, 0.0f);
        click(ImVec2(100, y), [&] {
            page->draw(780);
            return false;
        });
        ASSERT_NE(ImGui::GetActiveID(), 0u);
        ASSERT_EQ(ImGui::GetCurrentContext()->InputTextState.ID, ImGui::GetActiveID()) << "the field has the keyboard";
        io.AddInputCharactersUTF8("ab");
        drawPage();
        scrollTo(true);
        io.AddInputCharactersUTF8("cd");
        for (int f = 0; f < 3; ++f) scrollTo(true);
        io.AddInputCharactersUTF8("ef");
        for (int f = 0; f < 3; ++f) scrollTo(true);
        scrollTo(false);
        io.AddInputCharactersUTF8("gh");
        for (int f = 0; f < 2; ++f) scrollTo(false);
        clickFirstItem();
        ASSERT_TRUE(settle());
        const auto post = web.last(kPagePath);
        ASSERT_TRUE(post);
        ASSERT_EQ(post->method, "POST");
        EXPECT_EQ(post->body, "feld=abcdefgh&go=1");
    }
}

