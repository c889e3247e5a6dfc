// Writes a seed corpus for every fuzz target, one folder each under the given folder: a small
// valid picture per format (behind the selector byte the decoder target reads first), replies
// and settings files, server texts and log lines, models and the launcher's lists. Each target
// also gets the shapes of the hostile payloads it has met (crowds, marks, nested pictures, models
// whose counts have no data, planted paths), at sizes that keep a run small: the fuzzer varies
// the numbers.
#include "image_test_support.h"
#include "tools/modelgen/models.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace {

void writeSeed(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

using Seeds = std::vector<std::pair<std::string, std::string>>;

// A seed behind the selector byte its target reads first.
std::string selected(char selector, const std::string& rest) { return std::string(1, selector) + rest; }

using nlohmann::json;

// n combining acute accents (U+0301) on one base letter.
std::string marks(size_t n) {
    std::string out = "a";
    for (size_t i = 0; i < n; ++i) out += "\xCC\x81";
    return out;
}

std::string base64(const std::vector<uint8_t>& bytes) {
    static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        const uint32_t n = uint32_t(bytes[i]) << 16 | (i + 1 < bytes.size() ? uint32_t(bytes[i + 1]) << 8 : 0) |
                           (i + 2 < bytes.size() ? uint32_t(bytes[i + 2]) : 0);
        out += digits[n >> 18 & 63];
        out += digits[n >> 12 & 63];
        out += i + 1 < bytes.size() ? digits[n >> 6 & 63] : '=';
        out += i + 2 < bytes.size() ? digits[n & 63] : '=';
    }
    return out;
}

std::string text(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// The same model as a glTF text document, its binary chunk carried in a data: address.
std::string asGltfText(const modelgen::GlbBuilder& g) {
    json doc = g.doc;
    doc["buffers"] = json::array({{{"byteLength", g.bin.size()},
                                   {"uri", "data:application/octet-stream;base64," + base64(g.bin)}}});
    return doc.dump();
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_seeds <folder>\n");
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    const auto rgba = imgtest::quadrantImage(16, 12);
    const Seeds images = {
        {"png", imgtest::encodePng(rgba, 16, 12)},
        {"jpeg", imgtest::encodeJpeg(rgba, 16, 12)},
        {"webp", imgtest::encodeWebP(rgba, 16, 12)},
        {"svg", imgtest::quadrantSvg(16, 12)},
        {"svg-clip", "<svg xmlns='http://www.w3.org/2000/svg' width='8' height='8'><clipPath id='c'>"
                     "<circle cx='4' cy='4' r='2'/></clipPath><rect width='8' height='8' fill='red'/>"
                     "<use href='#r' x='1'/><rect id='r' width='4' height='4' clip-path='url(#c)'/></svg>"},
    };
    for (const auto& [name, bytes] : images) writeSeed(folder / "image" / name, std::string(1, '\0') + bytes);

    // The JSON target's first byte switches comments on (odd) or off.
    const Seeds replies = {
        {"reply", selected(0, "{\"ok\":true,\"version\":\"0.1.89\",\"blocked\":false,\"n\":\"12\",\"list\":[1,2.5,null,{\"a\":[]}]}")},
        {"comments", selected(1, "// by hand\n{\"a\": /* note */ [[[1]]], \"s\": \"[\\\"{\"}")},
        {"deep", selected(0, std::string(513, '[') + std::string(513, ']'))},
        // Selector 6: lists cut to three entries.
        {"wide", selected(6, "{\"cards\":[0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0],"
                             "\"a\":[[1,2,3,4,5],[{\"b\":[1,2,3,4,5,6,7,8]}]]}")},
    };
    for (const auto& [name, bytes] : replies) writeSeed(folder / "json" / name, bytes);

    const Seeds settings = {
        {"launcher", R"({"fullscreen":true,"renderer":"vulkan","graphics":"Ultra","dlss":"Leistung","show_fps":1,)"
                     R"("music_volume":45,"floor_brightness":120,"key_num_3":90,"language":"fr","hide_blood":2,)"
                     R"("clan_voice_mic":2.9,"minimap_pct":"big","launcher_only":{"x":[1]}})"},
        {"gamepad", R"({"confirm":3,"prev":4,"weapon":[14,8,-1,100],"item":[1,2,101]})"},
        // "prev" loses 3 to "skill" and takes back 14, which weapon slot 1 holds.
        {"gamepad_shared", R"({"prev":3,"weapon":[14,8,-1,100],"item":[1,2,101]})"},
        {"client", "// local\n{\"api_base\":\"http://u:p@127.0.0.1:9/api/\",\"window_width\":1e20,\"language\":5}"},
    };
    for (const auto& [name, bytes] : settings) writeSeed(folder / "settings" / name, bytes);

    // The server text target's first byte picks the language.
    const Seeds texts = {
        {"prefixes", "\x01Rezept: Neue Belohnung: 5 SILBER 2 GOLD"},
        {"number", "\x05Zerst\xC3\xB6re 12 Kisten"},
        {"phrase", "\x02Ring. Aktivierung: Taste 1"},
        {"league", "\x03LIGA 7"},
    };
    for (const auto& [name, bytes] : texts) writeSeed(folder / "server_text" / name, bytes);

    const Seeds lines = {
        {"query", "HTTP http://h/api/client/presence.php?token=abc&x=1;sid=2#f -> Timeout"},
        {"json", R"({"action":"ping","Token" : "a\"b","session_id":"s","level":3})"},
        {"url", "API: https://user:pass@host:8780/api/  WS: ws://a@b@h/arena \xC3\xA4\xFF"},
    };
    for (const auto& [name, bytes] : lines) writeSeed(folder / "log_text" / name, bytes);

    // This round's shapes for the targets above: a picture of a wide empty area, nested groups
    // with ids around many leaves, a turbulence filter; marks in server and log texts; wide lists.
    std::string nested = "<svg xmlns='http://www.w3.org/2000/svg' width='64' height='64'>";
    for (int i = 0; i < 12; ++i) nested += "<g id='g" + std::to_string(i) + "'>";
    for (int i = 0; i < 300; ++i) nested += "<rect width='1' height='1' x='" + std::to_string(i % 64) + "'/>";
    for (int i = 0; i < 12; ++i) nested += "</g>";
    nested += "<use href='#g0'/></svg>";
    const std::vector<unsigned char> wide(size_t(1024) * 1024 * 4, 0);
    const Seeds hostileImages = {
        {"png-wide-zeros", imgtest::encodePng(wide, 1024, 1024)},
        {"svg-nested-ids", nested},
        {"svg-turbulence", "<svg xmlns='http://www.w3.org/2000/svg' width='32' height='32'><filter id='t'>"
                           "<feTurbulence baseFrequency='0.05' numOctaves='3'/></filter>"
                           "<rect width='32' height='32' filter='url(#t)'/></svg>"},
    };
    for (const auto& [name, bytes] : hostileImages) writeSeed(folder / "image" / name, std::string(1, '\0') + bytes);
    writeSeed(folder / "server_text" / "marks", "\x01" + marks(2000));
    writeSeed(folder / "log_text" / "marks", "Chat: " + marks(2000));
    json crowd = json::array();
    for (int i = 0; i < 600; ++i) crowd.push_back({{"id", i + 1}, {"x", i % 40}, {"z", 1}, {"name", "P"}});
    writeSeed(folder / "json" / "crowd", selected(6, json{{"t", "states_batch"}, {"list", crowd}}.dump()));
    writeSeed(folder / "settings" / "window", R"({"window_width":32767,"window_height":32767,"ui_scale":64})");

    // The arena world decoder: crowds beyond the world's limits, texts of combining marks.
    json coins = json::array();
    for (int i = 0; i < 1100; ++i) coins.push_back({{"id", i + 1}, {"drop_type", "gold"}, {"x", 1}, {"z", 2}, {"drop_gen", 1}});
    const Seeds arena = {
        {"players-crowd", json{{"t", "states_batch"}, {"list", crowd}}.dump()},
        {"coins-crowd", json{{"t", "arena_coins"}, {"coins", coins}}.dump()},
        {"chat-marks", json{{"t", "chat"}, {"id", 5}, {"name", marks(50)}, {"text", marks(3000)}}.dump()},
        {"feed-marks", json::array({{{"t", "kill_feed"}, {"killer_name", marks(500)}, {"target_name", "B"}},
                                    {{"t", "system_notice"}, {"text", marks(500)}}})
                           .dump()},
    };
    for (const auto& [name, bytes] : arena) writeSeed(folder / "arena_world" / name, bytes);

    // Page documents: a text run of marks beyond what a text item keeps.
    writeSeed(folder / "web_document" / "marks",
              json{{"ok", true}, {"doc", json::array({{{"t", "text"}, {"r", json::array({{{"x", marks(2500)}}})}}})}}.dump());

    // Models: the generator's own (plain, Draco, textured, skinned and animated), one as a text
    // document, and accessors whose counts no data backs.
    // A text document of positions only, without any buffer: its count alone says how many.
    modelgen::GlbBuilder unbacked = modelgen::triangle();
    unbacked.doc.erase("buffers");
    unbacked.doc.erase("bufferViews");
    unbacked.doc["accessors"] = json::array({unbacked.doc["accessors"][0]});
    unbacked.doc["accessors"][0].erase("bufferView");
    unbacked.doc["accessors"][0]["count"] = 65536;
    for (json& mesh : unbacked.doc["meshes"])
        for (json& primitive : mesh["primitives"]) primitive.erase("indices");
    modelgen::GlbBuilder unbackedIndices = modelgen::triangle();
    unbackedIndices.doc["accessors"].back().erase("bufferView");
    unbackedIndices.doc["accessors"].back()["count"] = 65536;
    // A Draco file cut short: its binary chunk runs past the end of the file.
    std::vector<uint8_t> cutDraco = modelgen::dracoBox().bytes();
    cutDraco.resize(cutDraco.size() - 8);
    const Seeds models = {
        {"triangle.glb", text(modelgen::triangle().bytes())},
        {"draco_box-cut.glb", text(cutDraco)},
        {"draco_box.glb", text(modelgen::dracoBox().bytes())},
        {"helmet.glb", text(modelgen::helmet().bytes())},
        {"coin.glb", text(modelgen::coin(modelgen::CoinKind::Gold).bytes())},
        {"gladiator_walk.glb", text(modelgen::gladiatorWalk().bytes())},
        {"triangle.gltf", asGltfText(modelgen::triangle())},
        {"draco_box.gltf", asGltfText(modelgen::dracoBox())},
        {"unbacked.gltf", unbacked.doc.dump()},
        {"unbacked-indices.glb", text(unbackedIndices.bytes())},
    };
    for (const auto& [name, bytes] : models) writeSeed(folder / "model" / name, bytes);

    // The launcher's lists (selector byte: even manifest, odd patch index): plain and general
    // forms, paths through planted links and out of the data folder, repeated members.
    json files = json::array();
    for (int i = 0; i < 200; ++i) files.push_back({"assets/f" + std::to_string(i) + ".png", i, std::string(32, 'a')});
    files.push_back({"assets/lnkdir/evil1.txt", 7, std::string(32, 'b')});
    files.push_back({"evil2.txt", 7, std::string(32, 'c')});
    files.push_back({"../escape.txt", 7, std::string(32, 'd')});
    const Seeds lists = {
        {"manifest", selected(0, json{{"files", files}, {"version", 3}}.dump())},
        {"manifest-spaced", selected(0, R"({ "files" : [ ["aä.txt", 1.0, "x"], ["b", -1, "y"] ], "files2": {} })")},
        {"manifest-repeated", selected(0, R"({"files":[["a",1,"m"]],"x":[1,{"y":2}],"files":[["b",2,"n",4]]})")},
        {"index", selected(1, R"({"assets/a.png":[12,133000000000000000,"0123456789abcdef0123456789abcdef"],"b":[1,2,"c"]})")},
        {"index-general", selected(1, R"({"a":[1,2,"m"],"a":"gone","b" : [1, 2, "n", 5],"c":[1,2.5e3,"o"]})")},
    };
    for (const auto& [name, bytes] : lists) writeSeed(folder / "update_lists" / name, bytes);

    // Small real faces with basic Latin (selector byte: even the faces' ranges, odd the launcher's).
    for (const char* face : {"LiberationSansNarrow-Regular.ttf", "LiberationMono-Bold.ttf"}) {
        std::ifstream in(std::string("/usr/share/fonts/truetype/liberation/") + face, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (bytes.empty()) continue;
        writeSeed(folder / "font_file" / (std::string("faces-") + face), std::string(1, '\0') + bytes);
        writeSeed(folder / "font_file" / (std::string("launcher-") + face), std::string(1, '\1') + bytes);
    }
    return 0;
}
