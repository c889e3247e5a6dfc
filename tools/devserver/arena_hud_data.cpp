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
#include <utility>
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
    // Every pixel whose middle lies inside the shape (a test of x and y) takes the colour.
    template <class Inside>
    void shape(Inside inside, uint32_t rgb) {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                if (inside(float(x) + 0.5f, float(y) + 0.5f)) fill(x, y, 1, 1, rgb);
    }
    void disc(float cx, float cy, float r, uint32_t rgb) {
        shape([=](float x, float y) { return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r; }, rgb);
    }
    void ellipse(float cx, float cy, float rx, float ry, uint32_t rgb) {
        shape([=](float x, float y) { return (x - cx) * (x - cx) / (rx * rx) + (y - cy) * (y - cy) / (ry * ry) <= 1; }, rgb);
    }
    // A stroke from one point to another, w wide, with round ends.
    void line(float x0, float y0, float x1, float y1, float w, uint32_t rgb) {
        shape([=](float x, float y) {
                  const float dx = x1 - x0, dy = y1 - y0, len2 = dx * dx + dy * dy;
                  const float t = len2 > 0 ? std::clamp(((x - x0) * dx + (y - y0) * dy) / len2, 0.0f, 1.0f) : 0.0f;
                  const float ex = x - (x0 + t * dx), ey = y - (y0 + t * dy);
                  return ex * ex + ey * ey <= w * w / 4;
              },
              rgb);
    }
    // A filled polygon (even-odd rule) through the points x0, y0, x1, y1, ...
    void polygon(std::vector<float> xy, uint32_t rgb) {
        shape([&](float x, float y) {
                  bool in = false;
                  const size_t n = xy.size() / 2;
                  for (size_t i = 0, j = n - 1; i < n; j = i++) {
                      const float xi = xy[2 * i], yi = xy[2 * i + 1], xj = xy[2 * j], yj = xy[2 * j + 1];
                      if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi) in = !in;
                  }
                  return in;
              },
              rgb);
    }
    bool opaque(int x, int y) const {
        return x >= 0 && y >= 0 && x < width && y < height && rgba[(size_t(y) * size_t(width) + size_t(x)) * 4 + 3] != 0;
    }
    // A dark rim one pixel wide around everything drawn, so the shape reads on any ground.
    void rim(uint32_t rgb) {
        std::vector<std::pair<int, int>> edge;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                if (!opaque(x, y) && (opaque(x - 1, y) || opaque(x + 1, y) || opaque(x, y - 1) || opaque(x, y + 1)))
                    edge.emplace_back(x, y);
        for (const auto& [x, y] : edge) fill(x, y, 1, 1, rgb);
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

std::string abilityIcon(const std::string& ability) {
    if (ability == "Mutige Abwehr") return "assets/images/icons/shield_ability.png";
    if (ability == "Intuitive Agilität") return "assets/images/icons/speed_ability.png";
    if (ability == "Ewige Macht") return "assets/images/icons/skill_ewige_macht.png";
    return "assets/images/icons/strength_ability.png";
}

namespace {

// A glass flask with a cork, filled two thirds with a liquid: the potions.
void flask(Canvas& c, uint32_t liquid) {
    c.fill(25, 4, 14, 8, 0x8A5A2A);               // cork
    c.fill(27, 11, 10, 14, 0xC8D8E0);             // neck
    c.disc(32, 41, 19, 0xC8D8E0);                 // glass
    c.shape([](float x, float y) { return (x - 32) * (x - 32) + (y - 41) * (y - 41) <= 16 * 16 && y > 34; }, liquid);
    c.disc(24, 35, 3, 0xFFFFFF);                  // shine
}

// A rolled parchment with a seal: the companions' scrolls.
void scroll(Canvas& c, uint32_t seal) {
    c.fill(12, 14, 40, 36, 0xE8D8A8);
    c.ellipse(12, 32, 6, 20, 0xC8B078);
    c.ellipse(52, 32, 6, 20, 0xC8B078);
    for (int y = 20; y <= 42; y += 6) c.fill(20, y, 24, 2, 0x8A7048);
    c.disc(40, 42, 7, seal);
}

// A leather pouch tied at the neck.
void pouch(Canvas& c, uint32_t leather, uint32_t tie) {
    c.ellipse(32, 42, 20, 17, leather);
    c.polygon({22, 14, 42, 14, 38, 28, 26, 28}, leather);
    c.fill(24, 24, 16, 4, tie);
}

// One picture per belt item, drop and dust: a drawing of the thing itself on a transparent ground.
void drawItem(Canvas& c, const std::string& name) {
    if (name == "heiltrank") {
        flask(c, 0xD02020);
        c.fill(29, 36, 6, 14, 0xFFFFFF);
        c.fill(25, 40, 14, 6, 0xFFFFFF); // a white cross on the red
    } else if (name == "netztrank") {
        flask(c, 0x3070B0);
        for (int i = 16; i <= 48; i += 8) {
            c.line(float(i), 28, float(i), 58, 1.5f, 0xE8E0C0);
            c.line(14, float(i + 12), 50, float(i + 12), 1.5f, 0xE8E0C0);
        }
    } else if (name == "brandtrank") {
        c.disc(32, 40, 18, 0x404040); // a bomb with a burning fuse
        c.disc(26, 34, 4, 0x909090);
        c.line(40, 24, 48, 12, 3, 0x8A5A2A);
        c.disc(50, 9, 6, 0xF08020);
        c.disc(50, 10, 3, 0xFFE040);
    } else if (name == "3wurf") {
        for (const float dx : {-14.0f, 0.0f, 14.0f}) { // three spears fanned out
            c.line(32, 60, 32 + dx, 14, 3, 0x8A6A40);
            c.polygon({32 + dx * 1.08f - 5, 16, 32 + dx * 1.2f, 2, 32 + dx * 1.08f + 5, 16}, 0xC8C8C8);
        }
    } else if (name == "eisenerz") {
        c.polygon({10, 44, 16, 22, 30, 14, 46, 18, 56, 34, 50, 52, 28, 56}, 0x5A5450);
        const std::pair<float, float> grains[] = {{24, 30}, {38, 26}, {42, 42}, {26, 46}};
        for (const auto& [x, y] : grains) c.disc(x, y, 4, 0xB07050); // rusty grains of iron
    } else if (name == "staub") {
        pouch(c, 0x8A6A3A, 0x4A3018);
        for (int i = 0; i < 9; ++i) c.disc(float(14 + (i * 37) % 40), float(8 + (i * 23) % 14), 2, 0xE0C080);
    } else if (name == "platin") {
        c.polygon({8, 46, 16, 26, 48, 26, 56, 46}, 0xC8D4DC); // an ingot
        c.polygon({16, 26, 48, 26, 44, 20, 20, 20}, 0xE8F0F8);
    } else if (name == "verwandlungstrank") {
        flask(c, 0x7030C0);
        c.line(22, 48, 42, 40, 3, 0xE0B0FF);
    } else if (name == "loewenrolle") {
        scroll(c, 0xE0A020);
    } else if (name == "baerenrolle") {
        scroll(c, 0x6A4020);
    } else if (name == "weitwurf") {
        c.ellipse(32, 44, 20, 12, 0x2A6A9A); // a tin of salve
        c.fill(12, 30, 40, 14, 0x2A6A9A);
        c.ellipse(32, 30, 20, 8, 0x70D0F0);
        c.line(10, 18, 50, 6, 3, 0xF0F0F0); // and how far a throw goes now
        c.polygon({50, 0, 58, 5, 48, 12}, 0xF0F0F0);
    } else if (name == "peitsche") {
        c.line(8, 56, 22, 40, 6, 0x5A3018); // the handle, then the lash
        float px = 22, py = 40;
        for (int i = 1; i <= 12; ++i) {
            const float a = float(i) * 0.42f, x = 22 + 26 * std::sin(a * 0.9f), y = 40 - 30 * std::sin(a * 0.5f) + 6 * std::sin(a * 1.7f);
            c.line(px, py, x, y, std::max(1.5f, 4 - float(i) * 0.2f), 0xA0683A);
            px = x, py = y;
        }
    } else if (name == "schleifstein") {
        c.polygon({8, 40, 44, 18, 56, 26, 20, 48}, 0x8A9098);
        c.polygon({8, 40, 20, 48, 20, 54, 8, 46}, 0x5A6068);
        c.line(22, 36, 40, 26, 2, 0xC0C8D0);
    } else if (name == "kuerbishelm") {
        c.ellipse(32, 38, 24, 20, 0xE07818); // a pumpkin with its ribs and stem
        c.ellipse(32, 38, 8, 20, 0xF09030);
        c.fill(29, 12, 6, 8, 0x4A6A20);
        c.polygon({20, 34, 28, 34, 24, 28}, 0x2A1000);
        c.polygon({36, 34, 44, 34, 40, 28}, 0x2A1000);
        c.fill(22, 44, 20, 4, 0x2A1000);
    } else if (name == "schlaftrank") {
        flask(c, 0x3030A0);
        c.text("z", 26, 38, 2, 0xFFFFFF);
    } else if (name == "blendtrank") {
        flask(c, 0xF0F0A0);
        for (int i = 0; i < 8; ++i) {
            const float a = float(i) * 0.785f;
            c.line(32 + 22 * std::cos(a), 41 + 22 * std::sin(a), 32 + 30 * std::cos(a), 41 + 30 * std::sin(a), 2, 0xFFF8C0);
        }
    } else if (name == "kleopatra_goldgift") {
        flask(c, 0x30A020);
        c.fill(25, 4, 14, 8, 0xE0C040); // a golden stopper
    } else if (name == "halloween_suessigkeit") {
        c.polygon({6, 22, 20, 32, 6, 42}, 0xF0A030); // a wrapped sweet
        c.polygon({58, 22, 44, 32, 58, 42}, 0xF0A030);
        c.disc(32, 32, 14, 0xE05010);
        c.line(24, 26, 40, 38, 3, 0xFFD080);
    } else if (name == "silberbeutel") {
        pouch(c, 0x9098A0, 0x505860);
        c.disc(32, 44, 7, 0xE8F0F8);
    } else if (name == "waffenoel") {
        c.polygon({20, 24, 44, 24, 48, 58, 16, 58}, 0xC09020); // a bottle of oil and its drop
        c.fill(27, 10, 10, 14, 0xC09020);
        c.fill(26, 6, 12, 5, 0x5A3A10);
        c.disc(50, 16, 5, 0xE0C040);
        c.polygon({46, 14, 54, 14, 50, 6}, 0xE0C040);
    } else if (name == "rezept") {
        c.polygon({12, 6, 46, 6, 52, 12, 52, 58, 12, 58}, 0xF0E0B0); // a written sheet
        for (int y = 16; y <= 48; y += 6) c.fill(18, y, y == 16 ? 20 : 28, 2, 0x6A5030);
        c.line(34, 50, 48, 36, 3, 0xB03020);
    } else if (name == "arena_vendor_closed") {
        c.fill(8, 20, 48, 36, 0x6A4420); // a stall boarded up
        c.polygon({4, 20, 32, 6, 60, 20}, 0x9A2A1A);
        c.line(10, 26, 54, 52, 4, 0x3A2410);
        c.line(54, 26, 10, 52, 4, 0x3A2410);
    }
    c.rim(0x181008);
}

// The leave summary's picture: the arena's gate, open under a evening sky, when leaving.
void writeGatePicture(const std::filesystem::path& path) {
    const int w = 108, h = 180;
    Canvas c(w, h);
    c.rgba = fakes::gradientImage(w, h, 0x304870, 0xE0A060);
    c.fill(0, 40, w, h - 40, 0x8A7458); // the arena's wall of dressed stone
    for (int y = 52; y < h; y += 14)
        for (int x = (y / 14) % 2 * 9; x < w; x += 18) c.fill(x, y, 1, 14, 0x5A4A38);
    for (int y = 52; y < h; y += 14) c.fill(0, y, w, 1, 0x5A4A38);
    c.fill(0, 34, w, 8, 0x6A5840);
    for (int x = 2; x < w; x += 14) c.fill(x, 24, 8, 12, 0x6A5840); // battlements
    // The gate: an arch with the light of the sand beyond and the portcullis drawn up.
    c.shape([](float x, float y) { return (x > 24 && x < 84 && y > 100) || (x - 54) * (x - 54) + (y - 100) * (y - 100) < 30 * 30; }, 0x2A1E14);
    c.shape([](float x, float y) { return (x > 30 && x < 78 && y > 102) || (x - 54) * (x - 54) + (y - 102) * (y - 102) < 24 * 24; }, 0xF0D090);
    c.fill(30, 150, 48, 30, 0xD8B070);
    for (int x = 34; x < 78; x += 8) c.fill(x, 78, 3, 22, 0x3A3030);
    c.fill(30, 96, 48, 3, 0x3A3030);
    c.save(path);
}

// After a fall: a sword planted in dark ground, a helmet at its foot.
void writeFallPicture(const std::filesystem::path& path) {
    const int w = 108, h = 180;
    Canvas c(w, h);
    c.rgba = fakes::gradientImage(w, h, 0x200404, 0x6A1010);
    c.fill(0, 140, w, 40, 0x2A1410);
    c.line(54, 30, 54, 146, 8, 0xB8B8C0);   // blade
    c.fill(36, 40, 36, 7, 0x8A6A30);         // crossguard
    c.fill(50, 14, 8, 28, 0x5A3018);          // grip
    c.disc(54, 12, 6, 0x8A6A30);              // pommel
    c.ellipse(30, 142, 20, 14, 0x707078);      // the helmet
    c.fill(10, 142, 40, 6, 0x2A1410);
    c.fill(22, 132, 16, 4, 0x202020);
    c.save(path);
}

} // namespace

// The throwing spear's picture: a shaft from corner to corner with an iron head.
void writeSpearPicture(const std::string& folder) {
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
    const std::filesystem::path path = std::filesystem::path(folder) / kSpearPicture;
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    std::ofstream(path, std::ios::binary) << fakes::encodePng(spear, s, s);
}

void writeArenaItemPictures(const std::string& folder) {
    namespace fs = std::filesystem;
    // Belt items, the drop of a kill and dust of the sample HUD state, each drawn as what it is.
    const char* const items[] = {
        "items/heiltrank.png",       "items/netztrank.png",         "items/brandtrank.png",
        "items/3wurf.png",           "items/eisenerz.png",          "items/potions/staub.png",
        "items/crafting/platin.png", "items/verwandlungstrank.png", "items/loewenrolle.png",
        "items/weitwurf.png",        "items/peitsche.png",          "items/baerenrolle.png",
        "items/schleifstein.png",    "items/kuerbishelm.png",       "items/schlaftrank.png",
        "items/blendtrank.png",      "items/kleopatra_goldgift.png", "items/halloween_suessigkeit.png",
        "items/silberbeutel.png",    "items/waffenoel.png",         "items/rezept.png",
        // The shut stall the vendor window shows while the vendor is closed.
        "items/arena_vendor_closed.png",
    };
    for (const char* item : items) {
        const std::string file = item;
        const std::string stem = fs::path(file).stem().string();
        Canvas c(64, 64);
        drawItem(c, stem);
        c.save(fs::path(folder) / "assets/images" / file);
    }
    // The leave summary's picture beside the figures: the arena's gate when leaving, a fallen
    // gladiator's sword after a fall.
    writeGatePicture(fs::path(folder) / "assets/images/verlassenimg.webp");
    writeFallPicture(fs::path(folder) / "assets/images/tod.webp");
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
    writeSpearPicture(folder);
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
