// The arena editor's pure rules: readers and number texts, the save body, the placed objects of
// a saved arena, the local model probe, model paths and heights, floor tiling, filters, weather
// choices, and the view's ground mapping with placing, zoom and pan.
#include "arena/world/storm_weather.h"
#include "gfx/model.h"
#include "pages/editor/editor_catalog.h"
#include "pages/editor/editor_readers.h"
#include "pages/editor/editor_view.h"
#include "tests/fakes/temp_files.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

namespace {

// Feeds hand-written inputs to the editor's free functions and compares the results with fixed
// values, so the tables double as a record of the accepted limits and fallbacks. The reader tests
// follow data from loosely typed JSON and typed-in numbers to the text that is saved. The catalog
// tests add model files found on disk to the server's list, then look up paths, icons and heights
// by file name. The view test maps between screen pixels and ground units and checks the limits on
// placing, zoom and pan. The tests share no state, so their order does not matter.
TEST(EditorReaders, IntAndNumberReadNumbersAndTexts) {
    const Json v = Json::parse(R"({"i":12,"f":-3.9,"s":"12","sp":" 7 Stück","neg":"-4","bad":"abc","huge":"99999999999",
        "t":true,"n":null,"arr":[1],"fs":"2.5m","inf":"inf"})");
    // Both readers take the number a text starts with, so " 7 Stück" gives 7. The int reader cuts
    // towards zero (-3.9 becomes -3) and gives 0 for 99999999999, which does not fit an int, while
    // the double reader keeps it. Booleans, null, arrays, "inf" and a missing key read as 0.
    struct Case {
        const char* key;
        int i;
        double n;
    } cases[] = {{"i", 12, 12},  {"f", -3, -3.9}, {"s", 12, 12},    {"sp", 7, 7},   {"neg", -4, -4},
                 {"bad", 0, 0},  {"huge", 0, 99999999999.0},        {"t", 0, 0},    {"n", 0, 0},
                 {"arr", 0, 0},  {"fs", 2, 2.5},  {"inf", 0, 0},    {"missing", 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(editor_json::intAt(v, c.key), c.i);
        EXPECT_DOUBLE_EQ(editor_json::numberAt(v, c.key), c.n);
    }
    // A JSON number read as text comes out with six decimals, so a whole number does not survive
    // as "12".
    EXPECT_EQ(editor_json::stringAt(v, "i"), "12.000000");
    // A document that is not an object behaves like one without the key.
    EXPECT_EQ(editor_json::intAt(Json::array(), "i"), 0);
}

TEST(EditorReaders, NumberTextsAndFixedPrinting) {
    EXPECT_EQ(editor::readNumber("90"), 90.0);
    EXPECT_EQ(editor::readNumber("  -1.5abc"), -1.5);
    EXPECT_EQ(editor::readNumber("+3"), 3.0);
    // Unreadable text gives a result that tests false. That covers blank text, the words "nan" and
    // "inf", a value too large for a double (1e999) and a leading decimal comma.
    for (const char* bad : {"", "   ", "abc", "nan", "inf", "1e999", ",5"}) EXPECT_FALSE(editor::readNumber(bad)) << bad;
    EXPECT_EQ(editor::formatFixed2(4), "4.00");
    EXPECT_EQ(editor::formatFixed2(-0.126), "-0.13");
    EXPECT_EQ(editor::formatFixed2(90.0), "90.00");
}

TEST(EditorReaders, SaveBodyIsCompactSortedAndFillsScale) {
    // The first object has scale 0, which is saved as 5.0. Neither has a rotation, so 0.0 is
    // written. The "type" and "extra" members are left out, and the entry that is not an object is
    // skipped.
    const Json objects = Json::parse(R"([{"file":"Fels.glb","x":3,"z":-4,"scale":0,"type":"deco","extra":1},
        {"file":"Baum.glb","x":1.5,"z":2,"scale":2.5},"not an object"])");
    // The wind direction is matched exactly: "LEFT" in capitals is saved as "right", and only the
    // lower-case "left" checked below stays left.
    const std::string body = editor::saveBody("Meine Arena", "assets/t.png", "storm", "LEFT", "geheim", objects);
    EXPECT_EQ(body, R"({"join_password":"geheim","name":"Meine Arena","objects":[)"
                    R"({"file":"Fels.glb","rotation":0.0,"scale":5.0,"x":3.0,"z":-4.0},)"
                    R"({"file":"Baum.glb","rotation":0.0,"scale":2.5,"x":1.5,"z":2.0}],)"
                    R"("publish":1,"texture":"assets/t.png","weather_effect":"storm","weather_wind_dir":"right"})");
    EXPECT_NE(editor::saveBody("x", "", "", "left", "", Json::array()).find(R"("weather_wind_dir":"left")"),
              std::string::npos);
    // Bytes that are not UTF-8 are replaced, not thrown on.
    const std::string broken = editor::saveBody("Arena \xff", "", "", "", "", Json::array());
    // The lone byte ff comes back as ef bf bd, the UTF-8 form of the replacement character U+FFFD.
    EXPECT_NE(broken.find("Arena \xef\xbf\xbd"), std::string::npos);
    EXPECT_NE(editor::saveBody("Bärenhöhle", "", "", "", "", Json::array()).find("Bärenhöhle"), std::string::npos);
}

TEST(EditorReaders, PlacedObjectsFromArrayOrText) {
    const char* list = R"([{"file":"a.glb","x":1},{"file":"b.glb","type":"deco"},{"file":"c.glb","type":"enemy"},
        {"x":2},{"file":""},5,{"file":"d.glb","type":""}])";
    const Json fromArray = editor::readPlacedObjects(Json::parse(list));
    // Json(list) wraps the text as one JSON string without parsing it, so this call covers a list
    // that was stored as text.
    const Json fromText = editor::readPlacedObjects(Json(list));
    // Three of the seven entries stay: a.glb without a type, b.glb as deco and d.glb with an empty
    // type. The enemy, the entries with a missing or empty file and the bare 5 are dropped.
    ASSERT_EQ(fromArray.size(), 3u);
    EXPECT_EQ(fromArray, fromText);
    EXPECT_EQ(fromArray[0], Json::parse(R"({"file":"a.glb","x":1})"));
    EXPECT_EQ(fromArray[1]["type"], "deco"); // kept while it stays in the arena
    EXPECT_EQ(fromArray[2]["file"], "d.glb");
    // Text that does not parse, and anything that is not a list, gives an empty list instead of an
    // error.
    for (const Json& garbage : {Json("{not json"), Json("{\"a\":1}"), Json(5), Json(nullptr), Json::object()})
        EXPECT_TRUE(editor::readPlacedObjects(garbage).empty()) << garbage.dump();
}

TEST(EditorCatalog, LocalProbeOrderAndDuplicates) {
    const auto names = editor::localDecoNames();
    // The names run letter by letter across the kinds: four A models, then Wildgras B. The last
    // two are both Wildgras, because not every kind has a G or H. The order matters, as added
    // models appear in the catalog in this order.
    ASSERT_EQ(names.size(), 22u);
    EXPECT_EQ(names[0], "Wildgras A.glb");
    EXPECT_EQ(names[1], "Bandgras A.glb");
    EXPECT_EQ(names[2], "Schwarzerle A.glb");
    EXPECT_EQ(names[3], "Salweide A.glb");
    EXPECT_EQ(names[4], "Wildgras B.glb");
    EXPECT_EQ(names[20], "Wildgras G.glb");
    EXPECT_EQ(names[21], "Wildgras H.glb");

    testsupport::TempFolder root;
    const auto folder = root / "assets/modele/objekte";
    // Without the folder the catalog stays the server's.
    Json snapshot = {{"deco", "not a list"}};
    editor::addLocalDecoModels(snapshot, root.path().string());
    EXPECT_EQ(snapshot["deco"], "not a list");

    std::filesystem::create_directories(folder);
    for (const char* name : {"Wildgras A.glb", "Bandgras A.glb", "schwarzerle a.glb", "Salweide B.glb", "Other.glb"})
        testsupport::writeText(folder / name, "glb");
    std::filesystem::create_directories(folder / "Wildgras B.glb"); // a folder is not a model
    snapshot = {{"deco", Json::array({{{"name", "Gras"}, {"file", "Wildgras A.glb"}, {"scale", 9}},
                                      {{"name", "Band"}, {"file", "assets/modele/objekte/Bandgras A.glb"}}})}};
    editor::addLocalDecoModels(snapshot, root.path().string());
    const Json& deco = snapshot["deco"];
    // Two server entries plus Bandgras A, Schwarzerle A and Salweide B. Other.glb is on disk but
    // not among the probed names, so it is not added.
    ASSERT_EQ(deco.size(), 5u);
    // The bare name the server already lists is not added again; its full path does not block the bare one.
    EXPECT_EQ(deco[2], Json::parse(R"({"name":"Bandgras A","file":"Bandgras A.glb","icon":"assets/ui/icon_baum.png",
        "scale":4.0,"yOffset":0.0})"));
    // The entry carries the spelling of the probed name, not that of the file on disk.
    EXPECT_EQ(deco[3]["file"], "Schwarzerle A.glb"); // found in another letter case
    // The default scale depends on the model: 1.0 here, 4.0 for Bandgras A.
    EXPECT_EQ(deco[3]["scale"], 1.0);
    EXPECT_EQ(deco[4]["file"], "Salweide B.glb");

    // A catalog without a "deco" member gets a new list. Nothing is listed yet, so Wildgras A is
    // added as well, which makes four.
    Json noDeco = Json::object();
    editor::addLocalDecoModels(noDeco, root.path().string());
    EXPECT_EQ(noDeco["deco"].size(), 4u);
}

TEST(EditorCatalog, ModelPathsKeysAndIcons) {
    // Leading slashes and backslashes are removed first. A path that then starts with assets/ is
    // kept, and anything else is cut to its file name and put in the object folder. The key is the
    // file name without its last extension, so "c.v2.glb" gives "c.v2" and ".glb" gives an empty
    // key.
    struct Case {
        const char* file;
        const char* path;
        const char* key;
    } cases[] = {{"Wildgras A.glb", "assets/modele/objekte/Wildgras A.glb", "Wildgras A"},
                 {"assets/modele/objekte/Wildgras A.glb", "assets/modele/objekte/Wildgras A.glb", "Wildgras A"},
                 {"//\\assets/deko/baum.glb", "assets/deko/baum.glb", "baum"},
                 {"/models/x/Fels.glb", "assets/modele/objekte/Fels.glb", "Fels"},
                 {"a\\b\\c.v2.glb", "assets/modele/objekte/c.v2.glb", "c.v2"},
                 {"noext", "assets/modele/objekte/noext", "noext"},
                 {".glb", "assets/modele/objekte/.glb", ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(editor::objectModelPath(c.file), c.path);
        EXPECT_EQ(editor::modelKey(c.file), c.key);
    }
    const Json catalog = Json::parse(R"([{"file":"a.glb","icon":"assets/ui/a.png"},{"file":"b.glb"},
        {"file":"a.glb","icon":"second.png"}])");
    const editor::CatalogIcons icons = editor::catalogIcons(catalog);
    // When a file is listed twice, the first icon wins.
    EXPECT_EQ(editor::catalogIcon(icons, "a.glb"), "assets/ui/a.png");
    EXPECT_EQ(editor::catalogIcon(icons, "b.glb"), "");
    // Icons are looked up by the exact file text, so the full path misses "a.glb" and gets the
    // default icon. A listed file without an icon gives empty text instead.
    EXPECT_EQ(editor::catalogIcon(icons, "assets/modele/objekte/a.glb"), "assets/ui/icon_baum.png");
}

TEST(EditorCatalog, HeightOfAPlacedModel) {
    const Json catalog = Json::parse(R"([{"file":"assets/modele/objekte/Stein.glb","yOffset":0.4},
        {"file":"Baum.glb","yOffset":0}])");
    // The catalog lists the full path, yet the bare name finds it. A catalog offset is used as it
    // stands, not multiplied by the scale of 7.
    EXPECT_FLOAT_EQ(editor::modelYOffset(catalog, "Stein.glb", 7, nullptr), 0.4f);

    gfx::CpuModel cpu;
    cpu.ok = true;
    cpu.boundsMin = glm::vec3(-1, -0.5f, -1);
    cpu.boundsMax = glm::vec3(1, 2, 1);
    auto model = gfx::Model::fromCpu("baum", cpu);
    ASSERT_TRUE(model->ready());
    // With a catalog offset of 0 the model is lifted until its lowest point touches the ground:
    // 0.5 below the origin times scale 2 gives 1.0. Without a loaded model there are no bounds, so
    // the next line expects 0.
    EXPECT_FLOAT_EQ(editor::modelYOffset(catalog, "Baum.glb", 2, model.get()), 1.0f);
    EXPECT_FLOAT_EQ(editor::modelYOffset(catalog, "Baum.glb", 2, nullptr), 0.0f);
    // A catalog offset other than 0 wins over the bounds, which would give 1.0 here.
    EXPECT_FLOAT_EQ(editor::modelYOffset(catalog, "Stein.glb", 2, model.get()), 0.4f);
}

TEST(EditorCatalog, FloorTilingFiltersAndWeather) {
    EXPECT_TRUE(editor::isRepeatedFloorTexture("assets/texture-pack-2-ground/textures/grass.png"));
    EXPECT_TRUE(editor::isRepeatedFloorTexture("assets/Texture-Pack-2-Ground/Textures/Sand.png"));
    EXPECT_TRUE(editor::isRepeatedFloorTexture("x/ARENA_FLOOR_AOG_1.webp"));
    EXPECT_TRUE(editor::isRepeatedFloorTexture("assets/boden/Lavagestein.png"));
    // The folder assets/boden alone does not make a texture repeat; the file name decides there.
    EXPECT_FALSE(editor::isRepeatedFloorTexture("assets/boden/marmor.png"));

    EXPECT_TRUE(editor::matchesFilter("Wildgras A", ""));
    EXPECT_TRUE(editor::matchesFilter("Wildgras A", "GRAS"));
    EXPECT_FALSE(editor::matchesFilter("Wildgras A", "baum"));
    EXPECT_TRUE(editor::matchesFilter("Äpfel", "Äp")); // bytes beyond ASCII compare as they are
    EXPECT_FALSE(editor::matchesFilter("Äpfel", "äp"));

    // Lengths count bytes. Up to 12 stay whole; a longer name keeps at most 11 bytes before the
    // ellipsis.
    EXPECT_EQ(editor::gridLabel("Schwarzerle1"), "Schwarzerle1");          // 12 bytes
    EXPECT_EQ(editor::gridLabel("Schwarzerle A"), "Schwarzerle…");         // 13 bytes
    EXPECT_EQ(editor::gridLabel("Säulenhalle B"), "Säulenhall…");          // 11 bytes, "ä" counting two
    // Byte 11 is the first half of "ä", so the cut moves back to 10 bytes to keep the text valid
    // UTF-8.
    EXPECT_EQ(editor::gridLabel("abcdefghij\xc3\xa4xyz"), "abcdefghij…"); // cut before a split character

    EXPECT_EQ(editor::floorTexturePath(Json("a.png")), "a.png");
    EXPECT_EQ(editor::floorTexturePath(Json{{"path", "b.png"}}), "b.png");
    EXPECT_EQ(editor::floorTextureThumb(Json{{"path", "b.png"}, {"thumb", "t.png"}}), "t.png");
    // An empty thumb counts as missing and falls back to the path.
    EXPECT_EQ(editor::floorTextureThumb(Json{{"path", "b.png"}, {"thumb", ""}}), "b.png");

    const Json weather = Json::parse(R"([{"id":"","label":"Nichts"},{"id":"rain","label":"Regen"},{"id":"storm","label":"Sturm"}])");
    EXPECT_EQ(editor::weatherPreview(weather, "storm"), "Sturm");
    // The empty id shows the editor's own "Keiner", not the server's label "Nichts"; an unknown id
    // does the same.
    EXPECT_EQ(editor::weatherPreview(weather, ""), "Keiner");
    EXPECT_EQ(editor::weatherPreview(weather, "fog"), "Keiner");
    const auto items = editor::weatherItems(weather, "rain");
    // "Keiner" takes the place of the server's entry with the empty id, so there are three items
    // and not four.
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].label, "Keiner");
    EXPECT_TRUE(items[1].selected);
    const auto none = editor::weatherItems(Json(), "");
    ASSERT_EQ(none.size(), 1u);
    EXPECT_TRUE(none[0].selected);
    EXPECT_EQ(none[0].label, "Keiner");

    for (const char* storm : {"storm", "autumn_storm", "sunny_storm", "sandstorm", "thunder", "snowstorm"})
        EXPECT_TRUE(isStormWeather(storm)) << storm;
    // Names are compared exactly, so a capital letter or a trailing space is enough to miss.
    for (const char* calm : {"", "rain", "Storm", "storm ", "snow"}) EXPECT_FALSE(isStormWeather(calm)) << calm;
}

TEST(EditorView, GroundMappingPlacingZoomAndPan) {
    const editor::EditorView v = editor::makeEditorView(ImVec2(0, 0), ImVec2(1200, 800), 0, 0, 1);
    // At zoom 1 a 1200 pixel wide view spans 60 units, or 20 pixels per unit. The 800 pixels of
    // height would be 40 units, stretched by the square root of two to 56.57.
    EXPECT_FLOAT_EQ(v.halfWidth * 2, 60.0f);
    EXPECT_NEAR(v.halfDepth * 2, 56.57, 0.01);
    const editor::GroundPoint centre = editor::groundFromScreen(v, ImVec2(600, 400));
    EXPECT_FLOAT_EQ(centre.x, 0);
    EXPECT_FLOAT_EQ(centre.z, 0);
    EXPECT_LT(editor::groundFromScreen(v, ImVec2(600, 0)).z, 0); // the top edge is the far side

    // An offset window, a moved centre and a zoom other than 1 together show that the two mappings
    // undo each other, from the first pixel to the last one inside.
    const editor::EditorView moved = editor::makeEditorView(ImVec2(10, 20), ImVec2(900, 500), 12, -7, 2.5f);
    for (const ImVec2 s : {ImVec2(10, 20), ImVec2(300, 411), ImVec2(909, 519)}) {
        const editor::GroundPoint g = editor::groundFromScreen(moved, s);
        const ImVec2 back = editor::screenFromGround(moved, g.x, g.z);
        EXPECT_NEAR(back.x, s.x, 1e-3);
        EXPECT_NEAR(back.y, s.y, 1e-3);
    }
    // A view with no width and a negative height can still be made, and zoom 9 is held to 4.
    EXPECT_FLOAT_EQ(editor::makeEditorView(ImVec2(0, 0), ImVec2(0, -5), 0, 0, 9).zoom, 4.0f);

    // Halves round away from zero (12.5 to 13, -3.5 to -4), and the result is held within 75
    // either side of the origin.
    EXPECT_FLOAT_EQ(editor::placedCoordinate(12.5f), 13);
    EXPECT_FLOAT_EQ(editor::placedCoordinate(-3.5f), -4);
    EXPECT_FLOAT_EQ(editor::placedCoordinate(80.2f), 75);
    EXPECT_FLOAT_EQ(editor::placedCoordinate(-99), -75);

    // Zero and unreadable text fall back to 5, and a minus sign is dropped. The result is then
    // held between 0.01 and 50.
    struct Scale {
        const char* text;
        double value;
    } scales[] = {{"5", 5},    {"0", 5},      {"abc", 5},      {"", 5},   {"-3", 3},
                  {"500", 50}, {"0.001", 0.01}, {"2.5x", 2.5}, {"2.3", 2.3}};
    // The exact comparison matters for 2.3: a detour through float would change its value.
    for (const Scale& s : scales) EXPECT_EQ(editor::placementScale(s.text), s.value) << s.text;

    float in = 1, out = 1;
    // Only the sign of the wheel value counts: -3 moves one step, as otherwise the lower limit
    // would be reached well before notch 12. A ratio of 1.12 per notch would fit, with 3.90 after
    // 12 notches and the limit of 4 at the 13th.
    for (int notch = 1; notch <= 13; ++notch) {
        in = editor::zoomStep(in, 1);
        out = editor::zoomStep(out, -3);
        if (notch == 12) {
            EXPECT_LT(in, 4.0f);
            EXPECT_GT(out, 0.25f);
        }
    }
    EXPECT_FLOAT_EQ(in, 4.0f);
    EXPECT_FLOAT_EQ(out, 0.25f);
    EXPECT_FLOAT_EQ(editor::zoomStep(2, 0), 2);

    const editor::GroundPoint dragged = editor::panAfterDrag({0, 0}, ImVec2(120, 80), ImVec2(1200, 800), 1);
    // 120 of 1200 pixels is a tenth of the 60 units across, so x moves by 6.
    EXPECT_FLOAT_EQ(dragged.x, -6); // the ground follows the mouse to the right
    EXPECT_NEAR(dragged.z, 5.657, 1e-3);
    // The drag would carry x far past the edge, 250 units from 30, so the centre is held at 40.
    const editor::GroundPoint far = editor::panAfterDrag({30, -30}, ImVec2(-5000, -5000), ImVec2(1200, 800), 1);
    EXPECT_FLOAT_EQ(far.x, 40);
    EXPECT_FLOAT_EQ(far.z, -40);
}

} // namespace
