#pragma once
// A sample clan and profile for the catacombs page (client/page.php?page=katakomben), the
// reinforcements (clan_reinforce.php) and the clan level (clan_level.php). The signed-in player
// (user 101, "gladius") leads the clan "Ferrum Legio" with a co-leader, applications, a wall, a
// treasury, relations and reinforcements; other players can be found by letter and by name. Each
// clan's chief (or a co-leader with the right) keeps his own clan's relations.
// Actions change the state and answer with a message. Used by the development server and tests.
#include "tests/fakes/fake_web.h"

#include <functional>
#include <string>
#include <vector>

namespace fakes {

// The signed-in player's silver and gold. The development server hands in its one purse, so the
// clan page shows and spends what every other page does; without it the site keeps its own.
struct ClanPurse {
    std::function<void(double& silver, double& gold)> read;
    std::function<void(double silver, double gold)> write;
    // Another player's silver, which his profile shows and a payout adds to; false for a player
    // the purse does not keep (the site's own figure stands).
    std::function<bool(int userId, double& silver)> readOf;
    std::function<void(int userId, double silver)> writeOf;
};

// Who is signed in. The development server names the account of each request, so every sample
// user sees his own profile and clan (an account the site does not know yet joins it clanless);
// without it the site answers for gladius.
struct ClanSiteUser {
    int id = 0;
    std::string name, charName;
    int level = 1;
    int rank = 0; // the ranking's place, which his profile names
};

// A clan a player founded on the site: the development server's other pages learn of it.
struct ClanFounding {
    int userId = 0;
    int clanId = 0;
    std::string name, tag;
};

// A relation in force between two clans: "war", "alliance", "peace" or "neutral".
struct ClanBond {
    std::string kind;
    int clanA = 0, clanB = 0;
};

// Routes under apiPrefix; the portraits the snapshot names are written under publicFolder (empty:
// none are written). Returns the reader of the relations in force as the clans' actions leave them
// (the arena colours its players by them).
std::function<std::vector<ClanBond>()> installClanSite(FakeWeb& web, const std::string& publicFolder,
                                                       const std::string& apiPrefix = "api/", ClanPurse purse = {},
                                                       std::function<ClanSiteUser()> asker = {},
                                                       std::function<void(const ClanFounding&)> founded = {});

// The pictures alone (portraits of the sample players), relative to folder.
void writeClanPictures(const std::string& folder);

} // namespace fakes
