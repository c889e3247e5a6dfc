// Writes a seed corpus for every fuzz target, one folder each under the given folder: a small
// valid picture per format (behind the selector byte the decoder target reads first), replies
// and settings files, server texts and log lines.
#include "image_test_support.h"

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
    const Seeds json = {
        {"reply", selected(0, "{\"ok\":true,\"version\":\"0.1.89\",\"blocked\":false,\"n\":\"12\",\"list\":[1,2.5,null,{\"a\":[]}]}")},
        {"comments", selected(1, "// by hand\n{\"a\": /* note */ [[[1]]], \"s\": \"[\\\"{\"}")},
        {"deep", selected(0, std::string(513, '[') + std::string(513, ']'))},
        // Selector 6: lists cut to three entries.
        {"wide", selected(6, "{\"cards\":[0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0],"
                             "\"a\":[[1,2,3,4,5],[{\"b\":[1,2,3,4,5,6,7,8]}]]}")},
    };
    for (const auto& [name, bytes] : json) writeSeed(folder / "json" / name, bytes);

    const Seeds settings = {
        {"launcher", R"({"fullscreen":true,"renderer":"vulkan","graphics":"Ultra","dlss":"Leistung","show_fps":1,)"
                     R"("music_volume":45,"floor_brightness":120,"key_num_3":90,"language":"fr","hide_blood":2,)"
                     R"("clan_voice_mic":2.9,"minimap_pct":"big","launcher_only":{"x":[1]}})"},
        {"gamepad", R"({"confirm":3,"prev":4,"weapon":[14,8,-1,100],"item":[1,2,101]})"},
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
    return 0;
}
