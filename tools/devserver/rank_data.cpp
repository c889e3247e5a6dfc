// The development server's rankings: 180 sample players and 24 clans ranked by every list, with
// paging, the name search and the gladiator-type filter; the sample player appears as "gladius".
#include "tests/fakes/fake_web.h"
#include "tools/devserver/sample_data.h"
#include "tools/devserver/sample_players.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace devserver {

namespace {

using Json = nlohmann::json;

// One row of a ranking, for players and clans alike. Clans carry gladType 0, outside the players'
// 1..4.
struct Entrant {
    std::string name;
    int gladType;               // 1..4
    std::vector<int64_t> score; // one per ranking key, in kKeys order
};

// The position here is the index into Entrant::score and into the handler's labels, so the three
// change together.
const char* const kKeys[] = {"bester", "clan", "siegpunkte", "kisten", "silber", "kills", "quests", "achievements",
                             "jackpot_battle"};
// Kept by hand in step with kKeys, because the loops over keys, scores and labels all run to it.
constexpr int kKeyCount = 9;
constexpr int kPageStep = 50;

// Folds ASCII letters only. The bytes of UTF-8 umlauts pass unchanged, so no multi-byte character
// is broken.
std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// Builds the player list, already in "bester" order with the sample users at their fixed ranks.
std::vector<Entrant> samplePlayers() {
    const char* const first[] = {"Marcus", "Tertia", "Varro", "Nubia", "Crixus", "Livia", "Brutus", "Aulus", "Flamma",
                                 "Spiculus", "Priscus", "Verus", "Carpophorus", "Hilarus", "Aurelia"};
    const char* const last[] = {"", " der Bär", " Ferox", " die Schnelle", " Magnus", " Invictus", " der Ältere",
                                " Celer", " Rufus", " Niger", " Felix", " Audax"};
    std::vector<Entrant> out;
    // A fixed seed and wrapping 32-bit arithmetic give the same scores at every start.
    uint32_t seed = 20261213;
    auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
    for (int i = 0; i < 180; ++i) {
        // The first name changes every row and the surname every 15, so 15 x 12 gives 180 distinct
        // names; row 16 is "Tertia der Bär" with type 1.
        Entrant e{std::string(first[i % 15]) + last[(i / 15) % 12], int(i % 4) + 1, {}};
        for (int k = 0; k < kKeyCount; ++k) e.score.push_back(int64_t(next() % 100000));
        out.push_back(e);
    }
    // The header's rank of each sample user is his row among the best players: that list is ordered
    // anew around them, with one score per row so nobody shares a place.
    std::vector<SamplePlayer> ranked;
    // A rank beyond the list gets no row: "wartung" with 640 is left out.
    for (const SampleAccount& a : sampleAccounts())
        if (a.player.rank > 0 && a.player.rank <= int(out.size())) ranked.push_back(a.player);
    // Ascending order matters for the inserts below: a later one lands behind the earlier ones and
    // cannot push them off their place. With distinct ranks the insert position also never passes
    // the end.
    std::sort(ranked.begin(), ranked.end(), [](const SamplePlayer& a, const SamplePlayer& b) { return a.rank < b.rank; });
    // Leaves out as many generated rows at the end as sample users come in, so the total stays
    // 180.
    std::vector<Entrant> best(out.begin(), out.end() - std::ptrdiff_t(ranked.size()));
    std::stable_sort(best.begin(), best.end(), [](const Entrant& a, const Entrant& b) { return a.score[0] > b.score[0]; });
    for (size_t i = 0; i < ranked.size(); ++i) {
        // The left-out rows lend the sample users their type and their scores for the other lists.
        Entrant e = out[out.size() - 1 - i];
        e.name = ranked[i].username;
        best.insert(best.begin() + (ranked[i].rank - 1), e);
    }
    // Strictly falling scores make the handler's sort reproduce this order: rank 3 gets 99999 - 2
    // * 97 = 99805.
    for (size_t i = 0; i < best.size(); ++i) best[i].score[0] = 99999 - int64_t(i) * 97;
    return best;
}

std::vector<Entrant> clanEntrants() {
    const char* const names[] = {"Die Löwen", "Sand und Blut", world::kClanName, "Eiserne Wölfe", "Die Kaiserlichen",
                                 "Schwarze Schilde", "Rote Adler", "Ludus Magnus", "Die Unbesiegten", "Arena-Füchse",
                                 "Capuaner", "Goldene Helme", "Nordwind", "Die Letzten", "Feuerklingen", "Tiberbande",
                                 "Bronzefaust", "Stahlherz", "Morgenstern", "Die Zwölf", "Staubläufer",
                                 "Gladii", "Hammerschlag", "Ostwall"};
    std::vector<Entrant> out;
    int64_t v = 980000;
    for (const char* n : names) {
        // The same value under every key, so the clans stand in the order of names in whichever
        // list is asked.
        out.push_back({n, 0, std::vector<int64_t>(kKeyCount, v)});
        v -= 27113;
    }
    return out;
}

// The factor for silver touches only the text (1000 shows as "37000 S"); sorting uses the raw
// score.
std::string valueText(const std::string& type, int64_t v) {
    if (type == "silber") return std::to_string(v * 37) + " S";
    return std::to_string(v);
}

} // namespace

// Both lists are built once here; the handler's shared pointers keep them alive after this
// returns.
void installRankData(fakes::FakeWeb& web, const std::string& api) {
    const auto players = std::make_shared<std::vector<Entrant>>(samplePlayers());
    const auto clans = std::make_shared<std::vector<Entrant>>(clanEntrants());
    web.onHandler("GET", api + "client/page.php?page=rank", [players, clans](const fakes::RecordedRequest& r) {
        std::string type = r.param("type");
        int key = -1;
        for (int k = 0; k < kKeyCount; ++k)
            if (type == kKeys[k]) key = k;
        // An unknown or missing type becomes "bester" in the reply too, so the client sees which
        // list it got.
        if (key < 0) {
            type = "bester";
            key = 0;
        }
        int start = 1;
        try {
            // stoi throws on empty or non-numeric text, which leaves the default 1; zero and
            // negatives are raised to 1.
            start = std::max(1, std::stoi(r.param("start")));
        } catch (...) {
        }
        int glad = 0;
        try {
            // Clans have no type, so a filter would empty their list; 0 means no filter.
            glad = type == "clan" ? 0 : std::max(0, std::stoi(r.param("glad_type")));
        } catch (...) {
        }
        const std::string player = r.param("player");
        const std::string me = askingPlayer().username;
        // A copy, since the sort below reorders it and later requests need the shared list
        // unchanged.
        std::vector<Entrant> list = type == "clan" ? *clans : *players;
        // Stable, so equal scores keep their places from one page request to the next.
        std::stable_sort(list.begin(), list.end(),
                         [key](const Entrant& a, const Entrant& b) { return a.score[size_t(key)] > b.score[size_t(key)]; });
        Json rows = Json::array();
        int rank = 0;
        for (const Entrant& e : list) {
            // Counted before the filters, so a filtered row shows its place in the whole list;
            // start is compared with that place too, not with the number of matches.
            ++rank;
            if (glad > 0 && e.gladType != glad) continue;
            if (!player.empty() && lower(e.name).find(lower(player)) == std::string::npos) continue;
            if (rank < start) continue;
            // As many rows as a step moves ("<<", ">>"), so the next page begins after this one's last.
            if (rows.size() >= size_t(kPageStep)) break;
            rows.push_back({{"rank", rank},
                            {"name", e.name},
                            {"value", valueText(type, e.score[size_t(key)])},
                            {"me", e.name == me}});
        }
        Json types = Json::array();
        const char* const labels[] = {"Beste Spieler", "Bester Clan", "Siegpunkte", "Zerstörte Kisten", "Ges. Silber",
                                      "Getötete Gegner", "Quests erledigt", "Achievement-Punkte", "JACKPOT BATTLE"};
        for (int k = 0; k < kKeyCount; ++k) types.push_back({{"id", kKeys[k]}, {"label", labels[k]}});
        Json reply = {{"ok", true},
                      {"type", type},
                      {"start", start},
                      {"step", kPageStep},
                      {"glad_type", glad},
                      {"player", player},
                      {"types", types},
                      {"glad_types",
                       {{{"id", 0}, {"name", "Alle Klassen"}},
                        {{"id", 1}, {"name", "Schwertkämpfer"}},
                        {{"id", 2}, {"name", "Speerträger"}},
                        {{"id", 3}, {"name", "Bogenschütze"}},
                        {{"id", 4}, {"name", "Axtkämpfer"}}}},
                      {"rows", rows}};
        // An empty result still has ok true and an empty rows array; only this text tells it
        // apart.
        if (rows.empty()) reply["error"] = "Keine Einträge gefunden.";
        return fakes::Reply{200, Json{{"json", reply}}.dump()};
    });
}

} // namespace devserver
