// Writes a seed corpus for every fuzz target, one folder each under the given folder: a small
// valid picture per format (behind the selector byte the decoder target reads first), replies
// and settings files, server texts and log lines, models and the launcher's lists. Each target
// also gets the shapes of the hostile payloads it has met (crowds, marks, nested pictures, models
// whose counts have no data, planted paths), at sizes that keep a run small: the fuzzer varies
// the numbers.
#include "image_test_support.h"
#include "tools/modelgen/models.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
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


std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Every list of objects in a reply grown to n entries (ids counted on), as a server with many
// players, items or members sends it; lists inside the entries grow less.
void inflate(json& value, size_t n) {
    if (value.is_object()) {
        for (auto& [key, member] : value.items()) inflate(member, n);
    } else if (value.is_array()) {
        for (json& element : value) inflate(element, n / 16);
        if (!value.empty() && value.front().is_object()) {
            const json first = value.front();
            for (size_t i = value.size(); i < n; ++i) {
                json copy = first;
                for (const char* key : {"id", "user_id", "item_id", "offer_id", "inventory_id"})
                    if (copy.contains(key) && copy[key].is_number_integer()) copy[key] = copy[key].get<int64_t>() + int64_t(i);
                value.push_back(std::move(copy));
            }
        }
    }
}

// The reply grown as far as a seed of half a megabyte allows: larger ones take most of the 30 s an
// input may take under the sanitizers on a busy machine.
std::string grownReply(const json& reply) {
    for (size_t n = 2000;; n /= 2) {
        json grown = reply;
        inflate(grown, n);
        std::string text = grown.dump();
        if (text.size() <= (size_t(1) << 19) || n <= 2) return text;
    }
}

// A server document's text run, link and table cell.
json textElement(const std::string& text, const std::string& colour = "white") {
    return {{"t", "text"}, {"r", json::array({{{"x", text}, {"c", colour}}})}};
}
json cell(const json& children, bool header = false) {
    json c = {{"c", children}};
    if (header) c["h"] = 1;
    return c;
}

// Tables inside table cells, depth deep, side by side in each row.
json nestedTable(int depth, int across) {
    json inner = json::array({textElement("Zelle")});
    for (int level = 0; level < depth; ++level) {
        json row = json::array();
        for (int i = 0; i < across; ++i) row.push_back(cell(json::array({{{"t", "table"}, {"rows", json::array({json::array({cell(inner)})})}}})));
        inner = json::array({{{"t", "table"}, {"rows", json::array({json::array({cell(json::array({textElement("Kopf")}), true), cell(json::array({textElement("Wert")}))}), row})}}});
    }
    return inner;
}

// A long page of every element kind: headings, runs, links, pictures, boxes in rows and grids,
// tables with header rows, and a form of every field, rows times over.
json largeDocument(int rows) {
    json doc = json::array();
    json form = {{"t", "form"}, {"q", "page=fuzz&do=send"}, {"m", "post"}, {"hid", {{"csrf", "c1"}, {"n", 5}}}};
    json fields = json::array({{{"t", "btn"}, {"label", "Senden"}, {"sub", 1}, {"name", "go"}, {"value", "1"}},
                               {{"t", "in"}, {"type", "text"}, {"name", "name"}, {"value", "Marcus"}},
                               {{"t", "in"}, {"type", "password"}, {"name", "pw"}},
                               {{"t", "in"}, {"type", "checkbox"}, {"name", "agb"}, {"value", "1"}, {"checked", 1}},
                               {{"t", "in"}, {"type", "radio"}, {"name", "r"}, {"value", "a"}},
                               {{"t", "in"}, {"type", "radio"}, {"name", "r"}, {"value", "b"}, {"checked", true}},
                               {{"t", "in"}, {"type", "number"}, {"name", "n"}, {"value", 3}},
                               {{"t", "sel"}, {"name", "s"}, {"o", json::array({{{"l", "Eins"}, {"v", "1"}}, {{"l", "Zwei"}, {"v", "2"}, {"sel", 1}}})}}});
    form["c"] = fields;
    doc.push_back(form);
    doc.push_back({{"t", "h"}, {"l", 1}, {"text", "Forum"}});
    json table = json::array({json::array({cell(json::array({textElement("Name")}), true), cell(json::array({textElement("Beitrag")}), true),
                                           cell(json::array({textElement("Bild")}), true)})});
    for (int i = 0; i < rows; ++i) {
        const std::string n = std::to_string(i);
        table.push_back(json::array({cell(json::array({{{"t", "a"}, {"q", "page=profil&id=" + n}, {"c", json::array({textElement("Spieler " + n, "#ffd700")})}}})),
                                     cell(json::array({textElement("Ein Beitrag mit etwas Text, der umbricht, Nummer " + n), {{"t", "hr"}}})),
                                     cell(json::array({{{"t", "img"}, {"src", "assets/images/items/item" + std::to_string(i % 7) + ".png"}, {"w", 32}, {"h", 32}}}))}));
    }
    doc.push_back({{"t", "table"}, {"rows", table}});
    json grid = json::array();
    for (int i = 0; i < rows / 4; ++i)
        grid.push_back({{"t", "box"}, {"cls", "item-card"}, {"c", json::array({{{"t", "h"}, {"l", 3}, {"text", "Karte " + std::to_string(i)}}, textElement("Preis: 10 Silber")})}});
    doc.push_back({{"t", "box"}, {"row", true}, {"c", grid}});
    doc.push_back(form);
    return doc;
}

std::string pageReply(const json& doc) { return json{{"ok", true}, {"doc", doc}}.dump(); }

// A hub page's seed: the page, the mouse's steering, the reply.
std::string hub(int page, const std::string& reply, const std::string& steer = std::string("\x08\x80\x60\x03", 4)) {
    return std::string(1, char(page)) + steer + reply;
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
    // Blocking pictures' walk masks, made on the first walk test (as a PNG) and on a worker first
    // (a WebP picture's selector byte names it by its extension).
    writeSeed(folder / "image" / "walk-png", std::string(1, '\4') + imgtest::encodePng(rgba, 16, 12));
    writeSeed(folder / "image" / "walk-worker-webp", std::string(1, '\x0d') + imgtest::encodeWebP(rgba, 16, 12));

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
    // document, accessors whose counts no data backs, and a file refused after its picture.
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
    // A textured primitive before one whose index passes its vertices: refused after a picture.
    modelgen::GlbBuilder texturedThenBroken = modelgen::texturedFirst(modelgen::triangle());
    texturedThenBroken.doc["meshes"][0]["primitives"][1]["indices"] = texturedThenBroken.addIndices({0, 1, 7});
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
        {"textured-then-broken.glb", text(texturedThenBroken.bytes())},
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

    // Sounds, clips and voice packets (selector byte: 0 sound, 1 clip, 2 voice): a short WAV of
    // 16-bit PCM, a two-frame raw video stream of 16x16 pictures, and one packet of each kind.
    std::string wav = "RIFF";
    const auto le = [](uint32_t v, int bytes) {
        std::string out;
        for (int i = 0; i < bytes; ++i) out += char((v >> (8 * i)) & 0xFF);
        return out;
    };
    std::string pcm;
    for (int i = 0; i < 400; ++i) pcm += le(uint32_t(int16_t((i % 40) * 800 - 16000)) & 0xFFFF, 2);
    wav += le(uint32_t(36 + pcm.size()), 4) + "WAVEfmt " + le(16, 4) + le(1, 2) + le(1, 2) + le(8000, 4) +
           le(16000, 4) + le(2, 2) + le(16, 2) + "data" + le(uint32_t(pcm.size()), 4) + pcm;
    std::string y4m = "YUV4MPEG2 W16 H16 F30:1 Ip A1:1 C420jpeg\n";
    for (int f = 0; f < 2; ++f) y4m += "FRAME\n" + std::string(16 * 16 + 2 * 8 * 8, char(40 + 80 * f));
    const Seeds media = {
        {"sound-wav", selected(0, wav)},
        {"clip-y4m", selected(1, y4m)},
        {"voice-adpcm", selected(2, "UTEAAAAA" + std::string(40, 'A'))},
        {"voice-opus", selected(2, "UTIBAAMA+P/+")},
        {"voice-mulaw", selected(2, "gICAgH9/f38=")},
    };
    for (const auto& [name, bytes] : media) writeSeed(folder / "media" / name, bytes);

    // The arena session's replies (selector byte: 0 frames, 1 HUD state, 2 kill or coin, 3 actions).
    const Seeds arenaReplies = {
        {"frames", selected(0, "{\"t\":\"state\",\"id\":7,\"x\":1}\n{\"t\":\"chat\",\"text\":\"hi\"}\n"
                               "{\"t\":\"enemies\",\"list\":[{\"id\":1},{\"id\":2}]}\n{\"t\":\"state\",\"id\":7}")},
        {"hud", selected(1, json{{"ok", true}, {"current_sp", 120}, {"level", 3},
                                 {"levels", json::array({json{{"level", 1}, {"min_siegpunkte", 0}},
                                                         json{{"level", 2}, {"min_siegpunkte", 100}}})},
                                 {"belt", json::array({json{{"slot", 1}, {"inventory_id", 5}, {"name", "Trank"}, {"stack", 2}}})},
                                 {"weapons", json::array({json{{"slot", 1}, {"model", "schwert.glb"}}})},
                                 {"vendor_offers", json::array({json{{"offer_id", 4}, {"price", 10}}})},
                                 {"skill_uses_remaining", 2}}
                                .dump())},
        {"kill", selected(2, json{{"success", true}, {"sp_gained", 12}, {"new_sp", 130}, {"gold_bomb_id", "b1"},
                                  {"gold_bomb_count", 12}, {"levels", json{{"1", 0}, {"2", 100}}},
                                  {"drops", json::array({json{{"name", "Helm"}, {"rarity_label", "selten"}}})}}
                                 .dump())},
        {"coin", selected(2, R"({"success":true,"coin_type":"gold","amount":"3.5","new_sp":"12"})")},
        {"switch", selected(3, R"({"success":false,"message":"Nach dem Wurf in 0.3 s"})")},
        {"loader", selected(3, R"({"weapons":[{"slot":1,"inventory_id":3,"damage":"12.5"},{"slot":12}],"active_weapon_slot":1})")},
        {"triple", selected(3, R"({"success":true,"charges":2,"belt_slot":3,"stack":4})")},
    };
    for (const auto& [name, bytes] : arenaReplies) writeSeed(folder / "arena_replies" / name, bytes);

    // The launcher's and the login's files and replies (selector byte: 0 settings, 1 settings
    // rewritten, 2 signature, 3 newbie event, 4 editor and clan readers, 5 news, 6 landing scene,
    // 7 block list, 8 happy-hour file, 9 newbie notice key, 10 and 11 the remembered sign-in).
    const Seeds clientFiles = {
        {"settings", selected(0, R"({"fullscreen":true,"renderer":"vulkan","graphics":"ultra","music_volume":0.4,"effects_volume":250,"language":"en"})")},
        {"news", selected(5, json{{"title", "T"}, {"lead", "L"}, {"news", json::array({json{{"title", "a"}, {"date", "d"}, {"body", "b"}}})},
                                  {"changelog", json::array({json{{"title", "c"}}})}}
                                 .dump())},
        {"settings-client", selected(1, R"({"graphics":"high","window_width":1280,"language":"tr","keys":{"up":87}})")},
        {"signature", selected(2, "-----BEGIN PUBLIC KEY-----MCowBQYDK2VwAyEAGb9ECWmEzf6FQbrBZ9w7lshQhqowtrbLDFw4rXAxZuE=-----END PUBLIC KEY-----\n" +
                                      std::string(64, 'S') + "program bytes")},
        {"newbie", selected(3, R"({"ok":true,"active":true,"sp_pct":50,"remaining_sec":90061,"ends_at":"2026-01-01","image":"a.png"})")},
        {"editor", selected(4, R"([{"type":"model","model_path":"Kiste.glb","x":"1.5","z":2,"rotation":90,"scale":1}])")},
        {"amount", selected(4, "1.234,50")},
        {"blade", selected(6, R"({"hiltX":0.44,"hiltY":0.5,"tipX":0.43,"tipY":2,"poolX":-1,"poolY":0.6})")},
        {"block-list", selected(7, R"({"7":["Corvus","ALBA",3,""],"9":["x"]})")},
        {"happy-hour", selected(8, R"({"hide":["2026-01-01 20:00:00",7],"other":true})")},
        {"newbie-hide", selected(9, R"({"language":"en","newbie_event_hide":"2026-01-01"})")},
        {"sign-in-file", selected(10, std::string(12, '\0') + "sealed bytes" + std::string(16, 'T'))},
        {"sign-in", selected(11, R"({"u":"gladius","p":"arena123"})")},
    };
    for (const auto& [name, bytes] : clientFiles) writeSeed(folder / "client_files" / name, bytes);

    // The pages' and screens' replies beyond the development server's own (tests/fuzz/page_seeds),
    // by the selector byte of page_replies_fuzz.
    const Seeds pageReplies = {
        {"bank-checkout", selected(1, R"({"success":true,"url":"https://checkout.example/pay/1"})")},
        {"bank-refused", selected(0, R"({"json":{"ok":false,"message":"Bank geschlossen"}})")},
        {"mercenary-action", selected(3, R"({"ok":true,"message":"Einsatz gestartet"})")},
        {"clan-donation", selected(7, R"({"ok":false,"message":"Zu wenig SP"})")},
        {"clan-redirect", selected(6, R"({"redirect":"index.php?page=katakomben"})")},
        {"camp-refused", selected(8, R"({"ok":false,"message":"Nicht angemeldet"})")},
        {"loader-gate", selected(12, R"({"ok":true,"arena_id":"2","training_tier":true,"gate":{"char_left":"12px","border_a":9,"grad_pos_x":"1e400"},"boot_assets":["assets/a.webp",3,"../x"]})")},
        {"entry-grant-maintenance", selected(16, R"({"ok":true,"maintenance":true,"message":"Wartungsarbeiten"})")},
        {"join-token-number", selected(17, R"({"ok":true,"ws_join_token":12345})")},
        {"editor-text", selected(13, R"({"success":1,"arena":{"arena_name":"A","objects_data":"[{\"file\":\"Fels.glb\",\"x\":1}]"}})")},
    };
    for (const auto& [name, bytes] : pageReplies) writeSeed(folder / "page_replies" / name, bytes);


    // The screens driven whole (tests/fuzz/client): the hub's pages with the development server's
    // replies (tests/fuzz/page_seeds, after their selector byte) as they are and grown to a full
    // server's lists, server documents of every element kind up to the size a page may have, tables
    // in tables, and both captchas.
    const std::filesystem::path source = VRL_SOURCE_DIR;
    const std::pair<const char*, int> hubReplies[] = {{"bank", 4},   {"league", 2}, {"mercenary", 2}, {"market", 3},
                                                      {"market-auction", 3}, {"clan", 5}, {"camp", 1}, {"camp-extra", 1},
                                                      {"rank", 6},   {"editor-access", 7}};
    for (const auto& [name, page] : hubReplies) {
        const std::string reply = readFile(source / "tests/fuzz/page_seeds" / name).substr(1);
        writeSeed(folder / "hub_pages" / name, hub(page, reply));
        const json parsed = json::parse(reply, nullptr, false);
        if (parsed.is_discarded()) continue;
        writeSeed(folder / "hub_pages" / (std::string(name) + "-grown"), hub(page, grownReply(parsed)));
    }
    for (const auto& entry : std::filesystem::directory_iterator(source / "tests/pages/fixtures/malformed_docs"))
        writeSeed(folder / "hub_pages" / ("doc-" + entry.path().filename().string()), hub(0, readFile(entry.path())));
    writeSeed(folder / "hub_pages" / "doc-large", hub(0, pageReply(largeDocument(1500))));
    writeSeed(folder / "hub_pages" / "doc-form", hub(0, pageReply(largeDocument(3)), std::string("\x02\x10\x08\x01", 4)));
    json tables = json::array();
    for (const int depth : {1, 2, 8, 40}) tables.push_back({{"t", "box"}, {"c", nestedTable(depth, depth >= 8 ? 1 + (depth == 8) : 3)}});
    writeSeed(folder / "hub_pages" / "doc-nested-tables", hub(0, pageReply(tables)));
    writeSeed(folder / "hub_pages" / "doc-redirect", hub(0, R"({"ok":true,"redirect":"page=fuzz&x=2"})"));
    writeSeed(folder / "hub_pages" / "doc-action", hub(0, R"({"ok":true,"result":{"ok":false,"message":"<b>Nein</b>"}})"));
    std::string captcha = "<svg xmlns='http://www.w3.org/2000/svg' width='160' height='50'><rect width='160' height='50' fill='#223'/>";
    for (int i = 0; i < 6; ++i)
        captcha += "<text x='" + std::to_string(10 + 24 * i) + "' y='34' font-size='28' fill='#eed' transform='rotate(" +
                   std::to_string(i * 7 - 15) + " 20 20)'>" + std::string(1, char('A' + i)) + "</text>";
    captcha += "<path d='M0 10 L160 40' stroke='#fff'/></svg>";
    std::string manyLetters = "<svg xmlns='http://www.w3.org/2000/svg' width='160' height='50'>";
    for (int i = 0; i < 4000; ++i) manyLetters += "<text x='" + std::to_string(i % 160) + "' y='30'>\xC3\xA4x</text>";
    manyLetters += "</svg>";
    const auto captchaRgba = imgtest::quadrantImage(160, 50);
    writeSeed(folder / "hub_pages" / "staff-captcha-svg", hub(8, captcha));
    writeSeed(folder / "hub_pages" / "staff-captcha-png", hub(8, imgtest::encodePng(captchaRgba, 160, 50)));
    writeSeed(folder / "hub_pages" / "staff-captcha-letters", hub(8, manyLetters));
    writeSeed(folder / "hub_pages" / "support-captcha", hub(9, "<?xml version='1.0'?>" + captcha));
    writeSeed(folder / "hub_pages" / "support-captcha-letters", hub(9, manyLetters));

    // The arena screen (arena_screen_fuzz, lines of events, messages and replies; the events of the
    // tests are in tests/fuzz/client/seeds/arena_screen): a full arena's crowds and floods.
    {
        std::string script = "r" + json{{"ok", true}, {"success", true}, {"current_sp", 120}, {"level", 3}}.dump() + "\nh\n";
        json users = json::array(), drops = json::array(), members = json::array(), belt = json::array(), offers = json::array();
        for (int i = 0; i < 600; ++i) users.push_back({{"id", i + 1}, {"name", "Spieler" + std::to_string(i)}, {"clan_id", i % 7}, {"level", i % 50}});
        for (int i = 0; i < 1000; ++i) drops.push_back({{"id", i + 1}, {"amount", 1 + i % 5}, {"x", i % 40}, {"z", i / 40}});
        for (int i = 0; i < 500; ++i) members.push_back({{"user_id", i + 1}, {"name", "Mitglied" + std::to_string(i)}, {"is_owner", i == 0}});
        for (int i = 1; i <= 12; ++i) belt.push_back({{"slot", i}, {"inventory_id", 100 + i}, {"name", "Trank " + std::to_string(i)}, {"stack", i}, {"effect", i % 2 ? "heal" : "speed"}});
        for (int i = 0; i < 200; ++i) offers.push_back({{"offer_id", "o" + std::to_string(i)}, {"price", 10 + i}, {"name", "Angebot " + std::to_string(i)}, {"currency", i % 2 ? "gold" : "silver"}});
        script += "r" + json{{"ok", true}, {"success", true}, {"members", members}, {"belt", belt}, {"vendor_offers", offers}, {"levels", json{{"1", 0}, {"2", 100}}}}.dump() + "\nh\nc\nt\nk\nn\nf\n";
        // The credits' claims get a small reply: each claim's reply is read whole.
        script += "r" + json{{"success", true}, {"sp_gained", 12}, {"new_sp", 130}, {"amount", "3"}}.dump() + "\n";
        script += "e" + json{{"t", "users_list"}, {"users", users}}.dump() + "\n";
        script += "e" + json{{"t", "arena_gold_rain_drops"}, {"drops", drops}}.dump() + "\n";
        // Each credit sends a claim whose reply is the reply above: a few dozen keep a run short.
        for (int i = 0; i < 12; ++i) {
            script += "e" + json{{"t", "enemy_kill_credit"}, {"enemy_id", i + 1}, {"sp", 5}, {"gold_bomb_id", "b" + std::to_string(i)}}.dump() + "\n";
            script += "e" + json{{"t", "coin_pickup_credit"}, {"crate_id", i + 1}, {"type", i % 2 ? "gold" : "silver"}, {"drop_gen", 1}}.dump() + "\n";
        }
        script += "u3\naeisen\nv\nf\n";
        writeSeed(folder / "arena_screen" / "crowds", script);
    }

    // Pictures after their decode and streamed sounds (pictures_sounds_fuzz: way, steering, file):
    // the largest sides the client takes, small budgets and bands, mip levels; a sound longer than
    // a clip keeps.
    {
        const std::vector<unsigned char> zeros(size_t(2048) * 2048 * 4, 40);
        const auto photo = imgtest::quadrantImage(1024, 768);
        const std::string sides[] = {imgtest::encodePng(zeros, 2048, 2048), imgtest::encodeJpeg(photo, 1024, 768),
                                     imgtest::encodeWebP(photo, 1024, 768), imgtest::quadrantSvg(640, 480),
                                     imgtest::encodePng(imgtest::quadrantImage(4096, 3), 4096, 3)};
        const char* names[] = {"png-2048", "jpeg-1024", "webp-1024", "svg-640", "png-thin"};
        const uint8_t extension[] = {0, 1, 2, 3, 0};
        for (size_t i = 0; i < 5; ++i) {
            writeSeed(folder / "pictures_sounds" / (std::string("ui-") + names[i]), std::string(1, '\0') + char(extension[i] | 4 | 8) + sides[i]);
            writeSeed(folder / "pictures_sounds" / (std::string("scene-") + names[i]), std::string(1, '\1') + char(4 | 8) + sides[i]);
        }
        writeSeed(folder / "pictures_sounds" / "scene-flat", std::string(1, '\1') + char(16) + imgtest::encodePng(photo, 1024, 768));
        std::string samples;
        for (int i = 0; i < 48000 * 2; ++i) {
            const int16_t v = int16_t((i % 100) * 600 - 30000);
            samples += le(uint32_t(v) & 0xFFFF, 2) + le(uint32_t(v) & 0xFFFF, 2);
        }
        std::string longWav = "RIFF" + le(uint32_t(36 + samples.size()), 4) + "WAVEfmt " + le(16, 4) + le(1, 2) + le(2, 2) +
                              le(48000, 4) + le(192000, 4) + le(4, 2) + le(16, 2) + "data" + le(uint32_t(samples.size()), 4) + samples;
        writeSeed(folder / "pictures_sounds" / "sound-long", std::string(1, '\2') + char(0) + longWav);
        writeSeed(folder / "pictures_sounds" / "sound-short", std::string(1, '\2') + char(2) + wav);
    }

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
