#include "tests/fakes/fake_web.h"
#include "tests/fakes/sample_assets.h"
#include "tools/devserver/sample_data.h"
#include "tools/devserver/sample_players.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <cstdlib>
#include <fstream>
#include <vector>

namespace devserver {

using fakes::Reply;
using nlohmann::json;

namespace {

// The loader's combat figures and weapon list as this run has left them.
std::string loaderCombatAndWeapons() {
    json combat, list = json::array();
    withSampleWeapons([&](std::vector<SampleWeapon>& weapons, int64_t& inHand) {
        for (const SampleWeapon& w : weapons) {
            list.push_back({{"slot", w.slot},
                            {"inv_id", w.invId},
                            {"name", w.name},
                            {"image", w.image},
                            {"dmg", w.damage},
                            {"durability", w.durability},
                            {"level", 1},
                            {"active", w.invId == inHand ? 1 : 0}});
            if (w.invId == inHand)
                combat = {{"static_base_damage", kSampleBaseDamage},
                          {"active_weapon_damage", w.damage},
                          {"active_weapon_slot", w.slot},
                          {"weapon_durability", w.durability},
                          {"crit_chance_pct", 5}};
        }
    });
    return R"("combat":)" + combat.dump() + R"(,"weapons":)" + list.dump();
}

} // namespace

void installLoaderData(fakes::FakeWeb& web, const std::string& api) {
    // The weapons and combat figures follow what the arena has worn and thrown in this run.
    // The briefing's figure is the asker's own gladiator (his look at his training tier).
    web.onHandler("GET", api + "client/loader.php", [](const fakes::RecordedRequest&) {
        const std::string set = askingPlayer().look + "_tier" + std::to_string(world::kTrainingTier);
        const std::string clip = "assets/models/" + set + "/" + set;
        const std::string loader = R"({"ok":true,"arena_id":1,"training_tier":)" + std::to_string(world::kTrainingTier) + R"(,
"glb":{"idle":")" + clip + R"(_idle.glb","walk":")" + clip + R"(_walk.glb",
"attack":")" + clip + R"(_attack.glb","dead":")" + clip + R"(_dead.glb"},
"crate_icon":"assets/images/items/kiste.webp",
"texts":{"welcome":"Willkommen, Gladiator, in einer Welt voller Arenen,"},
"gate":{"grad_pos_y":"40%","color_inner":"#3a2414"},
"boot_assets":["assets/images/items/kiste.webp","assets/images/items/gold.webp",")" + clip + R"(_walk.glb"],
"protection":{"cur":48000,"max":48000},
)" + loaderCombatAndWeapons() + "}";
        return Reply{200, loader};
    });
    installArenaLevel(web, api);
    web.onHandler("POST", api + "gameloop.php", [](const fakes::RecordedRequest& r) {
        if (r.body.find("refresh_arena_entry_grant") != std::string::npos) return Reply{200, R"({"ok":true})"};
        return Reply{200, R"({"ok":false,"message":"unbekannte Aktion"})"};
    });
    // A join token is asked for the arena one enters or switches to: the game loop then knows where
    // the player is.
    web.onHandler("POST", api + "arena_ws_join_token.php", [](const fakes::RecordedRequest& r) {
        const nlohmann::json body = nlohmann::json::parse(r.body, nullptr, false);
        const auto it = body.is_object() ? body.find("arena_id") : body.end();
        if (it != body.end() && it->is_number_integer()) arenaEntered(it->get<int>());
        // A token of the asker's own: the local arena takes his id and clan from it.
        const std::string token = freshToken("dev-join-");
        bindJoinToken(token, askingUserId());
        return Reply{200, nlohmann::json{{"ok", true}, {"ws_join_token", token}}.dump()};
    });
}

void writeScreenPictures(const std::string& folder) {
    namespace fs = std::filesystem;
    // The briefing's gladiator is the generated one under the name the loading screen asks for.
    std::error_code ec;
    fs::create_directories(fs::path(folder) / "assets/models/neu", ec);
    fs::copy_file(fs::path(folder) / "assets/models/gladiator.glb", fs::path(folder) / "assets/models/neu/neu_idle.glb",
                  fs::copy_options::overwrite_existing, ec);
    auto write = [&](const std::string& rel, const std::string& data) {
        const fs::path path = fs::path(folder) / rel;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << data;
    };
    auto picture = [&](const std::string& rel, int w, int h, uint32_t from, uint32_t to) {
        // PNG content: the decoder goes by the content, not the name.
        write(rel, fakes::encodePng(fakes::gradientImage(w, h, from, to), w, h));
    };
    // A logo as a real one is drawn: on a transparent ground, a wide golden ring with dark rims around
    // two crossed swords, so what lies beneath (the arena's name plate and notice, a dialog's title)
    // shows through. The swords leave the middle band free, where such a line of text lies.
    auto emblem = [](int w, int h, uint32_t rgb) {
        std::vector<uint8_t> px = fakes::gradientImage(w, h, rgb, 0x6A4A12);
        const float cx = w / 2.0f, cy = h / 2.0f, rx = w * 0.46f, ry = h * 0.44f;
        // Distance of (x, y) from the segment a-b, in pixels.
        auto segment = [](float x, float y, float ax, float ay, float bx, float by) {
            const float vx = bx - ax, vy = by - ay;
            const float t = std::clamp(((x - ax) * vx + (y - ay) * vy) / (vx * vx + vy * vy), 0.0f, 1.0f);
            return std::hypot(x - (ax + t * vx), y - (ay + t * vy));
        };
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                uint8_t* p = &px[(static_cast<size_t>(y) * w + x) * 4];
                const float r = std::hypot((x - cx) / rx, (y - cy) / ry);
                const float blade = std::min(segment(float(x), float(y), cx - h * 0.45f, cy + ry * 0.95f, cx + h * 0.45f, cy - ry * 0.95f),
                                             segment(float(x), float(y), cx + h * 0.45f, cy + ry * 0.95f, cx - h * 0.45f, cy - ry * 0.95f));
                const float band = std::abs(y - cy) < h * 0.18f ? h : 0.0f;
                const bool ring = r > 0.9f && r < 1.0f, rim = ring && (r < 0.915f || r > 0.985f);
                if (rim || (blade + band < h * 0.05f && blade + band >= h * 0.035f)) p[0] = p[1] = p[2] = 40;
                else if (!ring && blade + band >= h * 0.035f) p[3] = 0;
            }
        return fakes::encodePng(px, w, h);
    };
    // A side curtain reaches over the page's edge by 6 of its 78 units: its inner edge is a soft,
    // transparent fringe, so the curtain frames the page and hides none of it. Of its 40 columns the
    // 5 at the inner edge (9.75 units) are clear and the 7 before them fade in.
    auto curtain = [&](const std::string& rel, bool innerEdgeRight) {
        const int w = 40, h = 256, clear = 5, fade = 7;
        std::vector<uint8_t> px = fakes::gradientImage(w, h, 0x5A0808, 0x2A0404);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const int fromInner = innerEdgeRight ? w - 1 - x : x;
                uint8_t& alpha = px[(static_cast<size_t>(y) * w + x) * 4 + 3];
                if (fromInner < clear) alpha = 0;
                else if (fromInner < clear + fade) alpha = static_cast<uint8_t>(255 * (fromInner - clear + 1) / (fade + 1));
            }
        write(rel, fakes::encodePng(px, w, h));
    };
    for (const char* skin : {"assets/ostrel-reference/", "assets/ostrel-reference/dark/"}) {
        const bool dark = std::string(skin).find("dark") != std::string::npos;
        write(std::string(skin) + "logo.webp", emblem(420, 118, dark ? 0xB8A58A : 0xF0D070));
        picture(std::string(skin) + "curtain-top.webp", 256, 24, 0x3A0606, 0x7A1010);
        curtain(std::string(skin) + "curtain-left.webp", true);
        curtain(std::string(skin) + "curtain-right.webp", false);
        picture(std::string(skin) + "header-bg.webp", 256, 32, dark ? 0x30221A : 0x4878A0, dark ? 0x54423A : 0x80B0D0);
        picture(std::string(skin) + "navigation-bg.webp", 256, 16, dark ? 0x40302A : 0x6894B8, dark ? 0x54423A : 0x9AC0D8);
        picture(std::string(skin) + "market-panel.webp", 256, 32, dark ? 0x30221A : 0x4878A0, dark ? 0x40302A : 0x80B0D0);
        // Light parchment: the buttons' labels are dark ink.
        picture(std::string(skin) + "button-normal.webp", 64, 16, 0xE6D3A8, 0xBFA36E);
        picture(std::string(skin) + "button-hover.webp", 64, 16, 0xF4E6C4, 0xD4BA86);
    }
    // The arena's logo below its top bar.
    write("assets/ostrel-reference/logo.png", emblem(420, 118, 0xF0D070));
    // The login screen draws this logo 550 s wide from 3.4 % of the height, over everything: a wide
    // banner (at least 4:1) ends above the support form's card, which starts 170 s down at 900 pixels.
    write("assets/images/newlogo.webp", emblem(560, 132, 0xF0D070));
    write("assets/images/newlogo4433.webp", emblem(420, 118, 0xB8A58A));
    picture("assets/images/items/silber.webp", 32, 32, 0x909090, 0xE0E0E0);
    picture("assets/images/items/gold.webp", 32, 32, 0xB08020, 0xF0D060);
    picture("assets/images/items/jackpot.webp", 32, 32, 0x803010, 0xF09040);
    picture("assets/images/items/kiste.webp", 32, 32, 0x5A3A18, 0xA07040);
    picture("assets/images/chatmod_apply.png", 72, 72, 0x2A4A6A, 0x78D8F0);
    picture("assets/images/promoter_apply.png", 72, 72, 0x6A2A4A, 0xF078D8);
    picture("assets/images/events/newbie_sp_event.webp", 520, 160, 0x3A1A08, 0xD09040);
    picture("assets/images/loader/eingangarena.webp", 256, 256, 0x2A1E14, 0x0A0806);
    picture("assets/images/loader/floor.webp", 64, 64, 0x4A3A28, 0x6A5A40);
    // The archway in front of the figure: an opaque frame with a transparent opening.
    {
        const int s = 256;
        std::vector<uint8_t> px = fakes::gradientImage(s, s, 0x6A5A48, 0x3A2E22);
        for (int y = 0; y < s; ++y)
            for (int x = 0; x < s; ++x) {
                const float dx = static_cast<float>(x - s / 2) / (s * 0.34f), dy = static_cast<float>(y - s * 0.45f) / (s * 0.36f);
                const bool opening = (y > s * 0.45f && std::abs(x - s / 2) < s * 0.34f && y < s * 0.95f) ||
                                     (y <= s * 0.45f && dx * dx + dy * dy < 1);
                if (opening) px[(static_cast<size_t>(y) * s + x) * 4 + 3] = 0;
            }
        write("assets/images/loader/eingang.png", fakes::encodePng(px, s, s));
    }
    std::string bars;
    for (int i = 0; i < 8; ++i)
        bars += "<rect x=\"" + std::to_string(8 + i * 31) + "\" y=\"0\" width=\"8\" height=\"256\" fill=\"#3a3a3a\"/>";
    for (int i = 0; i < 6; ++i)
        bars += "<rect x=\"0\" y=\"" + std::to_string(20 + i * 42) + "\" width=\"256\" height=\"6\" fill=\"#2e2e2e\"/>";
    write("assets/images/loader/portcullis.svg",
          "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"256\" height=\"256\" viewBox=\"0 0 256 256\">" + bars + "</svg>");
    auto icon = [&](const std::string& rel, const std::string& body, int w, int h) {
        write(rel, "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(w) + "\" height=\"" +
                       std::to_string(h) + "\" viewBox=\"0 0 " + std::to_string(w) + " " + std::to_string(h) + "\">" +
                       body + "</svg>");
    };
    icon("assets/images/loader/controls/icon_mouse.svg",
         "<rect x=\"3\" y=\"2\" width=\"22\" height=\"34\" rx=\"11\" fill=\"#e8dcc0\" stroke=\"#5a4a38\" stroke-width=\"2\"/>"
         "<line x1=\"14\" y1=\"2\" x2=\"14\" y2=\"14\" stroke=\"#5a4a38\" stroke-width=\"2\"/>",
         28, 38);
    icon("assets/images/loader/controls/icon_crystal_red.svg",
         "<polygon points=\"10,0 20,10 10,24 0,10\" fill=\"#d02020\" stroke=\"#701010\"/>", 20, 24);
    icon("assets/images/loader/controls/ui_guard_bar.svg",
         "<rect x=\"0\" y=\"0\" width=\"56\" height=\"12\" rx=\"3\" fill=\"#202020\"/>"
         "<rect x=\"2\" y=\"2\" width=\"34\" height=\"8\" rx=\"2\" fill=\"#4a90d0\"/>",
         56, 12);
    icon("assets/images/loader/controls/icon_map_scroll.svg",
         "<rect x=\"4\" y=\"4\" width=\"32\" height=\"24\" fill=\"#e0cc98\" stroke=\"#7a6040\" stroke-width=\"2\"/>"
         "<circle cx=\"4\" cy=\"16\" r=\"4\" fill=\"#a08050\"/><circle cx=\"36\" cy=\"16\" r=\"4\" fill=\"#a08050\"/>",
         40, 32);
}

} // namespace devserver
