#include "tests/fakes/fake_web.h"
#include "tools/devserver/sample_data.h"
#include "tools/devserver/sample_players.h"

#include <nlohmann/json.hpp>

#include "tests/fakes/sample_assets.h"

#include <cstdlib>
#include <string>
#include <filesystem>
#include <fstream>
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

void writeArenaItemPictures(const std::string& folder) {
    namespace fs = std::filesystem;
    // Belt items, the drop of a kill, dust and the ability icons of the sample HUD state: a
    // coloured square each, so the belt and the ability orb show what they hold.
    const struct {
        const char* path;
        uint32_t from, to;
    } pictures[] = {
        {"assets/images/items/heiltrank.png", 0x8A1010, 0xF05050},   {"assets/images/items/netztrank.png", 0x204060, 0x90B0D0},
        {"assets/images/items/brandtrank.png", 0x803010, 0xF0A030},  {"assets/images/items/3wurf.png", 0x404040, 0xC0C0B0},
        {"assets/images/items/eisenerz.png", 0x303030, 0x8A7A6A},    {"assets/images/items/potions/staub.png", 0x806020, 0xE0C080},
        {"assets/images/icons/strength_ability.png", 0x701010, 0xF0A040}, {"assets/images/icons/shield_ability.png", 0x103070, 0x70A0F0},
        {"assets/images/icons/speed_ability.png", 0x106030, 0x80F0A0}, {"assets/images/icons/skill_ewige_macht.png", 0x401060, 0xD080F0},
        {"assets/images/items/crafting/platin.png", 0x6A7A86, 0xE8F0F8},
        {"assets/images/items/verwandlungstrank.png", 0x3A1060, 0xB070F0}, {"assets/images/items/loewenrolle.png", 0x806010, 0xF0D070},
        {"assets/images/items/weitwurf.png", 0x104060, 0x60D0F0},          {"assets/images/items/peitsche.png", 0x402010, 0xB07040},
        {"assets/images/items/baerenrolle.png", 0x402010, 0xA07850},       {"assets/images/items/schleifstein.png", 0x303840, 0xA0B0C0},
        {"assets/images/items/kuerbishelm.png", 0x803000, 0xF09020},
        {"assets/images/items/schlaftrank.png", 0x201060, 0x8080F0},       {"assets/images/items/blendtrank.png", 0x808060, 0xFFFFE0},
        {"assets/images/items/kleopatra_goldgift.png", 0x206010, 0xE0D040}, {"assets/images/items/halloween_suessigkeit.png", 0xA04000, 0xFFA030},
        {"assets/images/ui/jackpot_x2.png", 0x8A1020, 0xFFD040},           {"assets/images/ui/jackpot_x3.png", 0x601060, 0xFFD040},
        {"assets/images/items/silberbeutel.png", 0x505860, 0xD8E0E8},
    };
    for (const auto& p : pictures) {
        const fs::path path = fs::path(folder) / p.path;
        std::error_code ec;
        fs::create_directories(path.parent_path(), ec);
        std::ofstream(path, std::ios::binary) << fakes::encodePng(fakes::gradientImage(48, 48, p.from, p.to), 48, 48);
    }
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
    // The Halloween bars' bat: a dark body with two pointed wings on a transparent ground.
    const int bw = 48, bh = 24;
    std::vector<uint8_t> bat(size_t(bw) * bh * 4, 0);
    for (int y = 0; y < bh; ++y)
        for (int x = 0; x < bw; ++x) {
            const int dx = std::abs(x - bw / 2);
            const bool body = dx <= 3 && y >= 6 && y <= 18;
            const bool wing = dx > 3 && y >= 4 + dx / 4 && y <= 16 - (dx % 8) / 2;
            if (!body && !wing) continue;
            uint8_t* px = &bat[(size_t(y) * bw + x) * 4];
            px[0] = 0x20, px[1] = 0x14, px[2] = 0x28, px[3] = 255;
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
