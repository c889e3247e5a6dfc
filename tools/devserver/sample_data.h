#pragma once
// What a new user meets on the development server, one function per screen.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tests/fakes/clan_site.h"
#include "tools/devserver/sample_world.h"

namespace fakes {
class FakeWeb;
}

namespace devserver {

// The asking player's balances (each account has its own purse). The camp's snapshot and the
// market's replies both show them, so a purchase in the market reaches the hub's header.
struct Balances {
    double silver = 0;
    double gold = 0;
};
Balances balances();
void setBalances(const Balances& value);
// Any known account's purse, as his own pages show it (false for an id no account has).
bool balancesOf(int64_t userId, Balances& out);
void setBalancesOf(int64_t userId, const Balances& value);

// The asking player's victory points and level: the arena's kills raise them, and the sign-in,
// the camp and the arena's HUD show them.
struct Standing {
    double victoryPoints = world::kVictoryPoints;
    int level = world::kLevel;
};
Standing standing();
Standing standingOf(int64_t userId);
void setStanding(const Standing& value);

// What the server's command line turns on: the version it announces (a newer one than the
// client's shows the update banner), the arena's maintenance banner and a closed vendor.
struct DevSwitches {
    std::string version = "0.1.89";
    bool maintenance = false;
    bool vendorClosed = false; // the arena's vendor is closed
    int64_t happyHourSeconds = 3725; // the happy hour on gold packs runs this long from the start
    double maintenanceKickSec = 0; // this long after entering the arena, maintenance sends the player out (0: never)
    // The practice week's banner stays down: the arena's timed session end and forced logout put
    // their notice where the banner stands, above which the banner would be drawn.
    bool eventBannerOff = false;
};
DevSwitches devSwitches();
void setDevSwitches(const DevSwitches& value);

// The staff application form with its captcha, the skin switch and the newbie event.
void installHubData(fakes::FakeWeb& web, const std::string& api);
// The sample camp (gladiators, equipment, training, happy hour) and its actions.
void installCampData(fakes::FakeWeb& web, const std::string& api);
// The camp's pictures and its gladiator and helmet models (copied from the generated ones).
void writeCampAssets(const std::string& folder, const std::string& modelsDir);
// The market: merchant offers of every category, each account's depot, item belt and messages, the
// auction house with its rounds and the gladiator market, with their item pictures written under
// folder. Weapons, armour and gladiators bought there go into the buyer's camp.
void installMarketData(fakes::FakeWeb& web, const std::string& api, const std::string& folder);
// The league page's arena cards (one playable) with the arena pictures, and the mercenary view.
void installLeagueData(fakes::FakeWeb& web, const std::string& api, const std::string& folder);
// The mercenary view: gladiators, budget, a running and a ready mission, history; its actions.
void installMercenaryData(fakes::FakeWeb& web, const std::string& api);
// The bank: balances, premium and mercenary time, a happy hour, packs of every kind with their
// pictures written under folder; exchange, gift code, name colour and pack checkouts.
void installBankData(fakes::FakeWeb& web, const std::string& api, const std::string& folder);
// The rankings: sample players and clans in every list, with paging, search and filter.
void installRankData(fakes::FakeWeb& web, const std::string& api);
// Loader description with the practice arena's level, entry grant and join token.
void installLoaderData(fakes::FakeWeb& web, const std::string& api);
// One weapon of the sample gladiator (for a throwing weapon the durability is its stock).
struct SampleWeapon {
    int slot = 1;
    int64_t invId = 0;
    std::string name, image, model;
    double damage = 0;
    int durability = 100;
    bool thrown = false;
};
// The gladiator's base damage, sent with the weapon figures.
constexpr double kSampleBaseDamage = 12;
// The asking account's weapons in the arena: those of his camp's active gladiator that have a key
// (at first his blade in hand, his throwing spear with its stock, a second melee weapon; gladius's
// axe worn down to nothing), and the inventory id in hand. The loader reply shows them, the game
// loop's switch, throw and wear change them, and the camp shows what they left. change runs under
// the camp's lock.
void withSampleWeapons(const std::function<void(std::vector<SampleWeapon>& weapons, int64_t& inHand)>& change);
// The throwing spear's picture (relative to the public root), in the camp and on the arena's slot.
inline constexpr const char* kSpearPicture = "assets/images/items/speer.png";
void writeSpearPicture(const std::string& folder);
// A weapon or armour bought in the market: the asking account's active gladiator owns it from
// then on, not worn; a weapon takes the first free key from 4 on, with its figures for the arena.
struct CampPurchase {
    std::string name, image;
    bool weapon = false, ranged = false, gold = false;
    double strength = 0, defense = 0;
    std::string model;
    double arenaDamage = 0;
};
void campItemBought(const CampPurchase& item);
// Whether the asking account's active gladiator owns an item of that name (the market's "owned").
bool campOwns(const std::string& itemName);
// The gladiators the market sells; one bought joins the asking account's camp as an owned gladiator.
struct MarketGladiator {
    int id = 0;
    std::string name, ability;
};
std::vector<MarketGladiator> marketGladiators();
bool campHasGladiator(int id);
void campGladiatorBought(int id, const std::string& name);
// The practice arena's level document, and the pictures it names.
std::string practiceArenaLevel();
// The level of an arena of the list: the practice arena's, with the other arenas' names and weathers.
std::string arenaLevel(int arenaId);
void installArenaLevel(fakes::FakeWeb& web, const std::string& api);
void writeArenaLevelPictures(const std::string& folder);
// The arena's models under the names the client asks for (gladiator tiers, enemy, animal,
// weapons, crates, decor) and assets/config/weapon_attach.json, copied from the generated ones.
void writeArenaModels(const std::string& folder, const std::string& modelsDir);
std::string arenaWeaponAttachFile();
// What the arena screen asks for before and while it plays in the local arena: camp data, HUD
// state, the entry mark, clan relations, the arena list and its password check.
void installArenaData(fakes::FakeWeb& web, const std::string& api);
// The arena editor: access, a catalog of the generated decoration models, floor textures, weather
// with a storm, and the saved arena (kept while the server runs).
void installEditorData(fakes::FakeWeb& web, const std::string& api);
// The catalog's models (copies of the generated ones under catalog names), icons and floor textures.
void writeEditorAssets(const std::string& folder, const std::string& modelsDir);
// Where the arena's clan relations come from: the clan page's relations in force, as the clans'
// chiefs leave them (the arena asks every few seconds).
void readClanRelationsFrom(std::function<std::vector<fakes::ClanBond>()> source);
// Chat rosters of the arena HUD (clan members and chat team).
void installArenaHudData(fakes::FakeWeb& web, const std::string& api);
// The game loop's actions of the arena and the loading screen (credits, loot, notices, the entry
// grant, the death booking and the session finish, whose silver goes into the sample purse).
// Registered after installLoaderData, whose game loop knows only the entry grant.
void installArenaActions(fakes::FakeWeb& web, const std::string& api);
// The asking player is entering or switching to this arena of the list.
void arenaEntered(int arenaId);
// The asking account's dust coats by weapon slot, as the level document's "arena_alloy_slots"
// object (compact JSON): what use_alloy, alloy_hit_batch and set_alloy_state have left.
std::string alloySlotsOfTheAsker();
// A strike on a player with the coated weapon of that slot, as the local arena hears it: one hit of
// that account's coat is used (the game loop's batches carry only the hits on enemies and crates).
void coatedPlayerHit(int64_t userId, int weaponSlot);
// The asking account's Halloween candy (what the Halloween arena's level document tells him).
int candyOfTheAsker();
// The asking account's Halloween helm: bought from the Halloween arena's vendor, and worn (a purchase
// puts it on; the camp takes it off and on). His camp and his level documents say the same.
struct HelmState {
    bool owned = false;
    bool worn = false;
};
HelmState helmOfTheAsker();
// How many coins of that gold bomb this account has taken (the game loop's loot_gold_bomb).
int goldBombCoinsTaken(int64_t userId, const std::string& bombId);
void helmBoughtByTheAsker();
// The body of the last session finish booked (compact JSON), empty before the first.
std::string lastArenaFinish();
// Pictures of the hub skin and the loading screen (generated, no game asset exists here).
void writeScreenPictures(const std::string& folder);
// The generated sounds (tools/soundgen) under every path the client plays them from.
void writeSounds(const std::string& folder, const std::string& soundsDir);
std::vector<std::string> soundPaths();
// The icon of an ability by its name, as the arena and the camp show it (relative to the public root).
std::string abilityIcon(const std::string& ability);
// Adds ability items to the asking account's camp depot (the pig's reward).
void addAbilityCharges(int amount);
// Pictures of the arena HUD state's belt items, drops and ability icons.
void writeArenaItemPictures(const std::string& folder);
// Everything the server writes into its public folder at its start: the launcher's data tree, the
// generated models and sounds, and the pictures of every screen.
void writePublicFolder(const std::string& folder, const std::string& modelsDir, const std::string& soundsDir);

} // namespace devserver
