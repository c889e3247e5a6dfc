#include "tests/fakes/fake_web.h"
#include "tools/devserver/sample_data.h"
#include "tools/devserver/sample_players.h"

#include <nlohmann/json.hpp>

#include "tests/fakes/sample_assets.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

namespace devserver {

using fakes::Reply;

void installArenaHudData(fakes::FakeWeb& web, const std::string& api) {
    // The asker's clan as the clan page lists its members, in the chat's Members tab; the online marks
    // come from the local arena. A player without a clan has no members.
    web.onHandler("GET", api + "clan_member_roster.php", [](const fakes::RecordedRequest&) {
        const SamplePlayer me = askingPlayer();
        nlohmann::json members = nlohmann::json::array();
        for (const SamplePlayer& p : knownPlayers())
            if (me.clanId > 0 && p.clanId == me.clanId)
                members.push_back({{"user_id", p.userId}, {"username", p.username},
                                   {"is_owner", p.userId == world::kUserId || p.username == "cassius" ? 1 : 0},
                                   {"is_co_leader", p.coLeader ? 1 : 0}});
        // Members of the sample clan who never sign in here.
        if (me.clanId == world::kClanId) {
            members.push_back({{"user_id", 104}, {"username", "brutus"}, {"is_owner", 0}, {"is_co_leader", 0}});
            members.push_back({{"user_id", 105}, {"username", "bellona"}, {"is_owner", "0"}, {"is_co_leader", "0"}});
        }
        return Reply{200, nlohmann::json{{"ok", true}, {"members", members}}.dump()};
    });
    web.on("GET", api + "chat_team_roster.php", Reply{200, R"({"ok":true,"members":[
{"username":"Lanista","role":"admin","online":true},
{"username":"Praetor","role":"mod","online":"0"},
{"username":"Scriba","role":"chatmod","online":1}]})"});
}

namespace {

// 5×7 glyphs, one string per row, for the figures and letters the sample pictures carry.
struct Glyph {
    char c;
    const char* rows[7];
};
const Glyph kGlyphs[] = {
    {'x', {".....", ".....", "X...X", ".X.X.", "..X..", ".X.X.", "X...X"}},
    {'2', {".XXX.", "X...X", "....X", "...X.", "..X..", ".X...", "XXXXX"}},
    {'3', {"XXXXX", "...X.", "..X..", "...X.", "....X", "X...X", ".XXX."}},
    {'A', {".XXX.", "X...X", "X...X", "XXXXX", "X...X", "X...X", "X...X"}},
    {'S', {".XXXX", "X....", "X....", ".XXX.", "....X", "....X", "XXXX."}},
    {'M', {"X...X", "XX.XX", "X.X.X", "X.X.X", "X...X", "X...X", "X...X"}},
    {'I', {"XXXXX", "..X..", "..X..", "..X..", "..X..", "..X..", "XXXXX"}},
    {'E', {"XXXXX", "X....", "X....", "XXXX.", "X....", "X....", "XXXXX"}},
    {'Z', {"XXXXX", "....X", "...X.", "..X..", ".X...", "X....", "XXXXX"}},
    {'z', {".....", ".....", "XXXXX", "...X.", "..X..", ".X...", "XXXXX"}},
};

// An RGBA picture being drawn: a width and its pixels.
struct Canvas {
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;
    Canvas(int w, int h) : width(w), height(h), rgba(size_t(w) * size_t(h) * 4, 0) {}
    void fill(int x0, int y0, int w, int h, uint32_t rgb) {
        for (int y = std::max(y0, 0); y < std::min(y0 + h, height); ++y)
            for (int x = std::max(x0, 0); x < std::min(x0 + w, width); ++x) {
                uint8_t* px = &rgba[(size_t(y) * size_t(width) + size_t(x)) * 4];
                px[0] = uint8_t(rgb >> 16), px[1] = uint8_t(rgb >> 8), px[2] = uint8_t(rgb), px[3] = 255;
            }
    }
    // Text in the 5×7 glyphs, each cell scale pixels square, one cell between letters; with an
    // outline colour, a dark rim one cell wide around every stroke first.
    void text(const std::string& letters, int x, int y, int scale, uint32_t rgb, int64_t outline = -1) {
        for (int pass = outline >= 0 ? 0 : 1; pass < 2; ++pass) {
            int at = x;
            for (char c : letters) {
                for (const Glyph& g : kGlyphs) {
                    if (g.c != c) continue;
                    for (int row = 0; row < 7; ++row)
                        for (int col = 0; col < 5; ++col) {
                            if (g.rows[row][col] != 'X') continue;
                            const int px = at + col * scale, py = y + row * scale;
                            if (pass == 0) fill(px - scale, py - scale, 3 * scale, 3 * scale, uint32_t(outline));
                            else fill(px, py, scale, scale, rgb);
                        }
                }
                at += 6 * scale;
            }
        }
    }
    void save(const std::filesystem::path& path) const {
        std::error_code ec;
        std::filesystem::create_directories(path.parent_path(), ec);
        std::ofstream(path, std::ios::binary) << fakes::encodePng(rgba, width, height);
    }
};

// A jackpot badge: "x2" or "x3" in gold on a framed plate, 2:1 as the label draws it, with strokes
// two pixels wide so that they stay sharp at half size.
void writeJackpotBadge(const std::filesystem::path& path, const char* figure, uint32_t plate) {
    const int k = 2;
    Canvas badge(22 * k, 11 * k);
    badge.fill(k, 0, 20 * k, 11 * k, 0xFFD040);
    badge.fill(0, k, 22 * k, 9 * k, 0xFFD040);
    badge.fill(k, k, 20 * k, 9 * k, plate);
    badge.text(figure, 5 * k, 2 * k, k, 0xFFD040);
    badge.save(path);
}

// An ability icon: its colours and the ability's initials, so the orb tells which one is active.
void writeAbilityIcon(const std::filesystem::path& path, uint32_t from, uint32_t to, const char* initials) {
    Canvas icon(48, 48);
    icon.rgba = fakes::gradientImage(48, 48, from, to);
    icon.text(initials, 3, 10, 4, 0xFFFFFF, 0x101010);
    icon.save(path);
}

} // namespace

void writeArenaItemPictures(const std::string& folder) {
    namespace fs = std::filesystem;
    // Belt items, the drop of a kill and dust of the sample HUD state: a coloured square each, so
    // the belt shows what it holds.
    const struct {
        const char* path;
        uint32_t from, to;
    } pictures[] = {
        {"assets/images/items/heiltrank.png", 0x8A1010, 0xF05050},   {"assets/images/items/netztrank.png", 0x204060, 0x90B0D0},
        {"assets/images/items/brandtrank.png", 0x803010, 0xF0A030},  {"assets/images/items/3wurf.png", 0x404040, 0xC0C0B0},
        {"assets/images/items/eisenerz.png", 0x303030, 0x8A7A6A},    {"assets/images/items/potions/staub.png", 0x806020, 0xE0C080},
        {"assets/images/items/crafting/platin.png", 0x6A7A86, 0xE8F0F8},
        {"assets/images/items/verwandlungstrank.png", 0x3A1060, 0xB070F0}, {"assets/images/items/loewenrolle.png", 0x806010, 0xF0D070},
        {"assets/images/items/weitwurf.png", 0x104060, 0x60D0F0},          {"assets/images/items/peitsche.png", 0x402010, 0xB07040},
        {"assets/images/items/baerenrolle.png", 0x402010, 0xA07850},       {"assets/images/items/schleifstein.png", 0x303840, 0xA0B0C0},
        {"assets/images/items/kuerbishelm.png", 0x803000, 0xF09020},
        {"assets/images/items/schlaftrank.png", 0x201060, 0x8080F0},       {"assets/images/items/blendtrank.png", 0x808060, 0xFFFFE0},
        {"assets/images/items/kleopatra_goldgift.png", 0x206010, 0xE0D040}, {"assets/images/items/halloween_suessigkeit.png", 0xA04000, 0xFFA030},
        {"assets/images/items/silberbeutel.png", 0x505860, 0xD8E0E8},
        {"assets/images/items/waffenoel.png", 0x4A3A08, 0xE0C040},         {"assets/images/items/rezept.png", 0x6A5030, 0xF0E0B0},
        // The shut stall the vendor window shows while the vendor is closed.
        {"assets/images/items/arena_vendor_closed.png", 0x2A1808, 0x8A6438},
    };
    for (const auto& p : pictures) {
        const fs::path path = fs::path(folder) / p.path;
        std::error_code ec;
        fs::create_directories(path.parent_path(), ec);
        std::ofstream(path, std::ios::binary) << fakes::encodePng(fakes::gradientImage(48, 48, p.from, p.to), 48, 48);
    }
    // The leave summary's picture beside the figures: the arena's gate when leaving, a dark ground
    // after a fall.
    for (const auto& [path, from, to] : {std::tuple{"assets/images/verlassenimg.webp", 0x3A2A18u, 0xD0A060u},
                                         std::tuple{"assets/images/tod.webp", 0x200404u, 0x6A1010u}}) {
        const fs::path file = fs::path(folder) / path;
        std::error_code ec;
        fs::create_directories(file.parent_path(), ec);
        std::ofstream(file, std::ios::binary) << fakes::encodePng(fakes::gradientImage(108, 180, from, to), 108, 180);
    }
    // The jackpot badges beside the gladiator's life bar.
    writeJackpotBadge(fs::path(folder) / "assets/images/ui/jackpot_x2.png", "x2", 0x8A1020);
    writeJackpotBadge(fs::path(folder) / "assets/images/ui/jackpot_x3.png", "x3", 0x601060);
    // The abilities: Akute Stärke, Mutige Abwehr, Intuitive Agilität and Ewige Macht, whose roll
    // the orb then shows as one of the other three.
    writeAbilityIcon(fs::path(folder) / "assets/images/icons/strength_ability.png", 0x701010, 0xF0A040, "AS");
    writeAbilityIcon(fs::path(folder) / "assets/images/icons/shield_ability.png", 0x103070, 0x70A0F0, "MA");
    writeAbilityIcon(fs::path(folder) / "assets/images/icons/speed_ability.png", 0x106030, 0x80F0A0, "IA");
    writeAbilityIcon(fs::path(folder) / "assets/images/icons/skill_ewige_macht.png", 0x401060, 0xD080F0, "EM");
    // The sleep mark over a sleeper (2:1, as it is drawn): "Zzz" in white with a dark rim.
    Canvas zzz(64, 32);
    zzz.text("Z", 4, 6, 3, 0xFFFFFF, 0x202040);
    zzz.text("z", 26, 10, 2, 0xFFFFFF, 0x202040);
    zzz.text("z", 42, 4, 2, 0xFFFFFF, 0x202040);
    zzz.save(fs::path(folder) / "assets/images/items/zzz.png");
    // The net over a caught player or enemy: light ropes in a square mesh on a transparent ground.
    Canvas net(64, 64);
    for (int i = 2; i < 64; i += 10) {
        net.fill(i, 0, 2, 64, 0xD8C8A0);
        net.fill(0, i, 64, 2, 0xD8C8A0);
    }
    net.save(fs::path(folder) / "assets/images/items/netz.png");
    // The throwing spear's slot picture: a shaft from corner to corner with an iron head.
    const int s = 48;
    std::vector<uint8_t> spear = fakes::gradientImage(s, s, 0x8A6A40, 0xB89060);
    for (int y = 0; y < s; ++y)
        for (int x = 0; x < s; ++x) {
            uint8_t* px = &spear[(static_cast<size_t>(y) * s + x) * 4];
            const int across = std::abs(x - (s - 1 - y));
            const bool head = x + (s - 1 - y) > 2 * s - 20 && across <= (2 * s - 2 - x - (s - 1 - y)) / 2;
            if (head) px[0] = px[1] = px[2] = 0xC8;
            else if (across > 2) px[3] = 0;
        }
    const fs::path spearPath = fs::path(folder) / "assets/images/items/speer.png";
    std::ofstream(spearPath, std::ios::binary) << fakes::encodePng(spear, s, s);
    // The Halloween bars' bat: a lilac silhouette with a dark rim and amber eyes, spread wings with
    // scalloped lower edges, ears and a body. The bars are dark red and blue and their buttons pale,
    // and a bat is drawn only 14 to 30 units wide: the light fill shows it on the bars, the rim on
    // the buttons, and the shape is kept plain so that it still reads at that size.
    const int bw = 64, bh = 36;
    auto batShape = [](float x, float y) {
        const float cx = 31.5f, dx = std::abs(x - cx);
        if ((x - cx) * (x - cx) + (y - 12) * (y - 12) <= 4.5f * 4.5f) return true; // head
        for (float ear : {cx - 3, cx + 3})
            if (y >= 4 && y <= 10 && std::abs(x - ear) <= (y - 4) / 6 * 2.2f) return true;
        if ((x - cx) * (x - cx) / 25.0f + (y - 20) * (y - 20) / 64.0f <= 1) return true; // body
        if (dx < 3 || dx > 31) return false;
        const float top = 13 - 9 * std::pow(dx / 31, 1.3f);
        const float bottom = 25.5f - 10 * (dx / 31) - 3.5f * std::abs(std::sin(3.14159265f * (dx - 3) / 7));
        return y >= top && y <= bottom; // wings
    };
    std::vector<uint8_t> bat(size_t(bw) * bh * 4, 0);
    for (int y = 0; y < bh; ++y)
        for (int x = 0; x < bw; ++x) {
            if (!batShape(x + 0.5f, y + 0.5f)) continue;
            bool rim = false;
            for (int oy = -1; oy <= 1; ++oy)
                for (int ox = -1; ox <= 1; ++ox) {
                    const int nx = x + ox, ny = y + oy;
                    rim = rim || nx < 0 || ny < 0 || nx >= bw || ny >= bh || !batShape(nx + 0.5f, ny + 0.5f);
                }
            const bool eye = (x == 28 || x == 35) && (y == 11 || y == 12);
            uint8_t* px = &bat[(size_t(y) * bw + x) * 4];
            const uint32_t rgb = eye ? 0xFFC828 : rim ? 0x1A0A24 : 0xB48CE6;
            px[0] = uint8_t(rgb >> 16), px[1] = uint8_t(rgb >> 8), px[2] = uint8_t(rgb), px[3] = 255;
        }
    std::ofstream(fs::path(folder) / "assets/images/halloween_bat.png", std::ios::binary) << fakes::encodePng(bat, bw, bh);
    // The victory points' icon beside every SP text: a gold laurel medal with a star.
    std::ofstream(fs::path(folder) / "assets/images/sp_icon.svg", std::ios::binary)
        << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"64\" height=\"64\" viewBox=\"0 0 64 64\">"
           "<circle cx=\"32\" cy=\"32\" r=\"29\" fill=\"#8b6914\"/>"
           "<circle cx=\"32\" cy=\"32\" r=\"25\" fill=\"#d4af37\" stroke=\"#fff0a8\" stroke-width=\"2\"/>"
           "<path d=\"M14 38 Q12 24 22 14 M50 38 Q52 24 42 14\" fill=\"none\" stroke=\"#5a7a20\" stroke-width=\"4\" "
           "stroke-linecap=\"round\"/>"
           "<polygon points=\"32,15 36.7,27.5 50,28 39.6,36.3 43.2,49 32,41.6 20.8,49 24.4,36.3 14,28 27.3,27.5\" "
           "fill=\"#fff6d0\" stroke=\"#7a5010\" stroke-width=\"1.5\"/>"
           "</svg>";
}

} // namespace devserver
