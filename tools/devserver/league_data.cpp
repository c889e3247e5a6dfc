// The development server's league page: arena cards in the four card views (the first gladiator
// league is playable and opens the loading screen); the mercenary view is in mercenary_data.cpp.
#include "tests/fakes/fake_web.h"
#include "tests/fakes/sample_assets.h"
#include "tools/devserver/sample_data.h"
#include "tools/devserver/sample_players.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <string>

namespace devserver {

namespace {

using Json = nlohmann::json;

// The description is a JSON array with one string per line of text. The button text is always
// empty, and the caller decides about locking: nothing here ties playable to status or footer.
Json card(const std::string& name, const std::string& image, const std::string& level, Json desc, bool playable,
          bool active, int enter, const std::string& status, const std::string& footer) {
    return {{"name", name},     {"image", image},       {"level_text", level}, {"desc", std::move(desc)},
            {"playable", playable}, {"active", active}, {"enter", enter},      {"status", status},
            {"footer", footer}, {"button", ""}};
}

// The asker's clan under the clan battle's card.
std::string clanFooter() {
    // Looked up on each request, so the footer follows whoever asks; a clan id of 0 stands for
    // having no clan.
    const SampleClan clan = sampleClan(askingPlayer().clanId);
    if (clan.id == 0) return "Kein Clan";
    return std::string("[") + clan.tag + "] " + clan.name;
}

// Expects one of the four names the route below lets through; another name would give a reply
// without subheader or cards. A new view therefore needs a branch here and an entry in that check.
Json viewReply(const std::string& view) {
    Json r = {{"ok", true}, {"view", view}};
    if (view == "gladiator") {
        r["subheader"] = "GLADIATOREN-ARENA:";
        // A league opens at its lowest level: the sample player's level decides which cards he may play.
        const int level = standing().level;
        // The image number serves twice, as the picture's file number and as the card's enter
        // value, and number 1 is also the active card.
        auto league = [level](const std::string& name, int image, const std::string& band, Json desc, int minLevel,
                              const std::string& footer) {
            // Only the lower bound counts; the band is mere text. At level 12 the first two
            // leagues open (12 >= 1, 12 >= 10), while the third shows "Ab Stufe 25" and "Noch
            // gesperrt". At level 30 all three are open, the "Stufe 1 - 10" one included.
            const bool open = level >= minLevel;
            return card(name, "assets/images/league/arena-" + std::to_string(image) + ".webp", band, std::move(desc), open,
                        image == 1, image, open ? "" : "Ab Stufe " + std::to_string(minLevel), open ? footer : "Noch gesperrt");
        };
        r["cards"] = {league("Übungsarena", 1, "Stufe 1 - 10", {"Kampf gegen alle im Sand", "Kisten mit Silber und Tränken"}, 1,
                             "12 Gladiatoren kämpfen"),
                      league("Arena von Capua", 2, "Stufe 10 - 25", {"Stärkere Gegner", "Mehr Gold in den Kisten"}, 10,
                             "5 Gladiatoren kämpfen"),
                      league("Kolosseum", 3, "Stufe 25+", {"Nur für die Besten"}, 25, "2 Gladiatoren kämpfen")};
    } else if (view == "clan") {
        r["subheader"] = "CLAN-ARENA:";
        r["cards"] = {card("Clan-Schlacht", "assets/images/league/arena-2.webp", "Clans", {"Dein Clan gegen einen anderen"},
                           false, false, 0, "Keine Schlacht geplant",
                           clanFooter())};
    } else if (view == "missions") {
        r["subheader"] = "MISSIONEN:";
        r["cards"] = {card("Die verlorene Kiste", "assets/images/league/arena-3.webp", "Stufe 1+",
                           {"Finde die Kiste vor den anderen"}, true, false, 0, "", "Mission")};
    } else if (view == "turnier") {
        r["subheader"] = "TURNIER:";
        // An explicit empty array, since empty braces would store null instead of a list without
        // cards.
        r["cards"] = Json::array();
        r["note"] = "Das nächste Turnier beginnt am Sonntag.";
    }
    return r;
}

} // namespace

// The pictures are written before the route is registered, so the paths named in the cards already
// exist when the first reply goes out.
void installLeagueData(fakes::FakeWeb& web, const std::string& api, const std::string& folder) {
    const uint32_t colours[3][2] = {{0x5A3A1A, 0xC89050}, {0x3A2A1A, 0x907050}, {0x4A4A5A, 0xB0B0C8}};
    for (int i = 0; i < 3; ++i) {
        // The index plus one gives arena-1 to arena-3, the numbers the league cards use; the clan
        // and mission cards borrow 2 and 3.
        const std::filesystem::path path =
            std::filesystem::path(folder) / ("assets/images/league/arena-" + std::to_string(i + 1) + ".webp");
        // The output stream does not create missing folders, so they must exist first. An existing
        // folder is no error, but a real failure throws here.
        std::filesystem::create_directories(path.parent_path());
        // The temporary stream closes at the end of the statement, which flushes the file; an
        // earlier picture is overwritten. Binary mode keeps the image bytes free of newline
        // translation.
        std::ofstream(path, std::ios::binary)
            << fakes::encodePng(fakes::gradientImage(236, 160, colours[i][0], colours[i][1]), 236, 160);
    }
    web.onHandler("GET", api + "client/liga.php", [](const fakes::RecordedRequest& r) {
        const std::string view = r.param("view");
        if (view != "gladiator" && view != "clan" && view != "missions" && view != "turnier")
            return fakes::Reply{200, R"({"ok":false,"message":"Unbekannte Ansicht."})"};
        return fakes::Reply{200, viewReply(view).dump()};
    });
    installMercenaryData(web, api);
}

} // namespace devserver
