// The sample camp: three gladiators (two owned), armour and weapons, alloys, item configurations,
// a running happy hour and the Halloween event. Equip, training, the pumpkin helmet and the
// gladiator switch change it, so the camp can be tried end to end. Its weapons are the ones the
// arena fights with, and what the market sells as equipment or gladiators lands here.
#include "media/mp4_writer.h"
#include "tests/fakes/camp_pictures.h"
#include "tests/fakes/fake_web.h"
#include "tests/fakes/sample_assets.h"
#include "tools/devserver/sample_data.h"
#include "tools/devserver/sample_players.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cctype>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>

namespace devserver {

namespace {

using fakes::Reply;
using Json = nlohmann::json;

// The repair prices the camp's extra data tells the client, and the server charges by the same
// rule: weapons by their share of a full repair, armour by its own full-repair price.
constexpr double kRepairCostMul = 1.0, kRepairLevelMul = 1.0;
constexpr double kWeaponRepairBase = 900, kWeaponRepairPieces = 2;
constexpr double kArmourRepairBase = 1100, kArmourRepairPieces = 3;
constexpr double kArmourRepairGoldFull = 40;

// What the camp's shops charge a unit (the alloys' price texts name ten units): tin in silver, the
// poison and fire alloys, an ability item and a shot of ammunition in gold.
constexpr double kAlloyUnitPrice[3] = {60, 35, 55};
constexpr double kAbilityUnitGold = 10;
constexpr double kAmmoUnitGold = 30;

// Every item's upgrade cost curve and the multiplier on it, as the camp's extra data tells the client.
constexpr double kUpgradeCostFirst = 100;
constexpr double kUpgradeCostTotal = 250000;
constexpr double kUpgradeCostMul = 1.0;

// An item's strength and protection grow along a straight line over its levels, by this share of
// its level-1 value per level, and its extra data names that line: the upgrade window's table
// continues the value its "Aktueller Schutz" line shows, and an upgrade brings what the table said.
constexpr double kLevelGrowth = 0.02;
double levelFactor(int level) { return 1 + (level - 1) * kLevelGrowth; }

struct Item {
    int64_t id;
    std::string name, image;
    int level;
    double durability; // a ranged weapon's: its shots
    bool equipped;
    bool weapon;
    double strength, defense;
    int keySlot = 0; // the arena's key for a weapon (1 to 9; 0: none)
    bool ranged = false;
    std::string model;     // a weapon's model in the arena
    double arenaDamage = 0; // a weapon's damage in the arena
    bool gold = false;
};

struct Gladiator {
    int id;
    std::string name;
    bool owned;
    int tier;
    std::vector<Item> items;
    std::string look; // the folder of its pictures and models
};

Item armourItem(int64_t id, const char* name, const char* image, int level, double durability, bool worn, double defense) {
    return {id, name, image, level, durability, worn, false, 0, defense};
}

// The arena's kit is the camp's: key 1 a blade in hand, key 2 a throwing spear (its durability is
// its stock), key 3 a second melee weapon, each with the figures the arena fights with.
Item blade(int64_t id, const char* name, int level, double durability, double strength, const char* model) {
    return {id, name, "assets/images/items/gladius.png", level, durability, true, true, strength, 0, 1, false, model, 20};
}
Item spear(int64_t id, const char* name, int level, double shots, double strength, const char* model) {
    return {id, name, kSpearPicture, level, shots, true, true, strength, 0, 2, true, model, 14};
}
Item sideArm(int64_t id, const char* name, const char* image, int level, double durability, double strength, const char* model) {
    return {id, name, image, level, durability, false, true, strength, 0, 3, false, model, 15};
}

// A recruit's set (a newly registered account's, a gladiator bought in the market), its inventory
// ids counted from base.
std::vector<Item> recruitItems(int64_t base) {
    return {armourItem(base + 1, "Filzkappe", "assets/images/items/helm.png", 1, 100, true, 20),
            armourItem(base + 2, "Tunika", "assets/images/items/brust.png", 1, 90, true, 30),
            blade(base + 11, "Holzschwert", 1, 100, 40, "/assets/models/silbergladius.glb"),
            sideArm(base + 12, "Knüppel", "assets/images/items/axt.png", 1, 75, 45, "/assets/models/blutkeule.glb"),
            spear(base + 13, "Holzspeer", 1, 20, 20, "/assets/models/pilum.glb")};
}

std::vector<Item> sampleItems(int64_t base) {
    return {
        armourItem(base + 1, "Eisenhelm", "assets/images/items/helm.png", 12, 100, true, 140),
        armourItem(base + 2, "Brustpanzer", "assets/images/items/brust.png", 8, 62, true, 260),
        armourItem(base + 3, "Holzschild", "assets/images/items/schild.png", 3, 35, false, 90),
        blade(base + 11, "Gladius", 20, 88, 320, "/assets/models/silbergladius.glb"),
        sideArm(base + 12, "Streitaxt", "assets/images/items/axt.png", 15, 0.3, 410, "/assets/models/halbmondaxt.glb"),
        spear(base + 13, "Wurfspeer", 9, 12, 180, "/assets/models/pilum.glb"),
    };
}

// Every other account's own armour and weapons, so the camp shows whose it is: the same inventory
// ids and weapon keys as gladius's, each set with worn armour and a worn weapon. corvus's
// wear is that of gladius's set (his short purse pays for the armour's repair, 42 gold, and not for
// the weapons'). A newly registered recruit starts with a recruit's set.
std::vector<Item> itemsOf(const SamplePlayer& p) {
    const char *helm = "assets/images/items/helm.png", *chest = "assets/images/items/brust.png",
               *shield = "assets/images/items/schild.png", *sword = "assets/images/items/gladius.png",
               *axe = "assets/images/items/axt.png";
    if (p.username == "corvus")
        return {armourItem(101, "Lederkappe", helm, 12, 100, true, 60),
                armourItem(102, "Lederwams", chest, 8, 62, true, 120),
                armourItem(103, "Weidenschild", shield, 3, 35, false, 40),
                blade(111, "Kurzschwert", 6, 88, 140, "/assets/models/silbergladius.glb"),
                sideArm(112, "Kampfbeil", axe, 4, 0.3, 170, "/assets/models/kampfbeils.glb"),
                spear(113, "Speer", 3, 37.9, 60, "/assets/models/pilum.glb")};
    if (p.username == "cassius")
        return {armourItem(101, "Schattenhelm", helm, 16, 100, true, 190),
                armourItem(102, "Kettenhemd", chest, 14, 90, true, 300),
                armourItem(103, "Turmschild", shield, 10, 75, true, 150),
                blade(111, "Falcataklinge", 18, 95, 360, "/assets/models/falcataklinge.glb"),
                sideArm(112, "Barbarenschwert", sword, 12, 70, 300, "/assets/models/barbarenschwertsilber.glb"),
                spear(113, "Lanze", 11, 24, 210, "/assets/models/lanze.glb")};
    if (p.username == "zweifaktor")
        return {armourItem(101, "Zenturionenhelm", helm, 13, 100, true, 160),
                armourItem(102, "Schuppenpanzer", chest, 11, 85, true, 280),
                armourItem(103, "Rundschild", shield, 7, 60, false, 110),
                blade(111, "Kriegs-Gladius", 14, 92, 330, "/assets/models/silbergladius.glb"),
                sideArm(112, "Halbmond-Axt", axe, 9, 55, 290, "/assets/models/halbmondaxt.glb"),
                spear(113, "Tonat-Speere", 8, 30, 170, "/assets/models/pilum.glb")};
    if (p.username == "praetor")
        return {armourItem(101, "Prätorianerhelm", helm, 22, 100, true, 240),
                armourItem(102, "Goldene Brustplatte", chest, 21, 96, true, 380),
                armourItem(103, "Prätorianerschild", shield, 18, 90, true, 200),
                blade(111, "Prätorianerschwert", 24, 100, 450, "/assets/models/goldgladius.glb"),
                sideArm(112, "Wuthammer", axe, 20, 80, 420, "/assets/models/wuthammer.glb"),
                spear(113, "Prätorianerspeer", 15, 45, 240, "/assets/models/pilum.glb")};
    return recruitItems(100);
}

struct CampState {
    std::mutex mutex;
    SamplePlayer player;
    double gold = 75000;
    double silver = 250000;
    int active = 1;
    bool helmOwned = false; // the Halloween helm, bought in the Halloween arena
    bool helmWorn = false;
    int alloys[3] = {4, 2, 0}; // tin, poison, fire
    int abilityCharges = 5;
    int64_t inHand = 0;          // the arena's weapon in hand (0: the blade of key 1)
    int64_t nextItemId = 5001;   // for what the market sells into the camp
    std::vector<Gladiator> gladiators = {
        {1, "Magnus", true, 1, sampleItems(100), "magnus"},
        {2, "Priscus", true, 2, sampleItems(200), "priscus"},
        {3, "Versus", false, 1, {}, "versus"},
    };

    Gladiator& current() {
        for (Gladiator& g : gladiators)
            if (g.id == active) return g;
        return gladiators.front();
    }
};

// The figure a gladiator bought in the market looks like.
std::string boughtGladiatorLook(int id) {
    static const char* const kLooks[] = {"versus", "priscus", "magnus"};
    return kLooks[(id % 3 + 3) % 3];
}

std::string portrait(const std::string& look) { return "assets/images/chars/" + look + "/thumb.png"; }

// Every account's camp: gladius owns the sample world's gladiators, any other account its own one
// (a newly registered account its fresh recruit), made when the account first asks.
struct Camps {
    std::mutex mutex;
    std::map<int64_t, std::shared_ptr<CampState>> byUser;

    std::shared_ptr<CampState> asker() {
        const SamplePlayer p = askingPlayer();
        std::lock_guard<std::mutex> lock(mutex);
        std::shared_ptr<CampState>& s = byUser[p.userId];
        if (!s) {
            s = std::make_shared<CampState>();
            s->player = p;
            if (p.userId != world::kUserId) s->gladiators = {{1, p.gladiator, true, 1, itemsOf(p), p.look}};
        }
        return s;
    }
};

Json snapshot(CampState& s) {
    Gladiator& g = s.current();
    Json chars = Json::array();
    for (const Gladiator& o : s.gladiators)
        chars.push_back({{"id", o.id},
                         {"name", o.name},
                         {"image_path", portrait(o.look)},
                         {"is_owned", o.owned},
                         {"is_active", o.id == s.active},
                         {"price_silver", o.owned ? 0 : 250000}});
    Json armour = Json::array(), weapons = Json::array();
    double defense = 0, defenseNow = 0;
    bool armourWorn = false, weaponWorn = false;
    for (const Item& i : g.items) {
        Json j = {{"inventory_id", i.id},       {"name", i.name},          {"level", i.level},
                  {"durability", i.durability}, {"is_equipped", i.equipped}, {"is_gold_item", i.gold || i.level >= 20},
                  {"image_path", i.image},      {"base_strength", i.strength}, {"base_defense", i.defense}};
        if (i.weapon) {
            weapons.push_back(j);
            weaponWorn = weaponWorn || (!i.ranged && i.durability < 100);
        } else {
            armour.push_back(j);
            if (i.equipped) {
                defense += i.defense;
                defenseNow += i.defense * i.durability / 100;
                armourWorn = armourWorn || i.durability < 100;
            }
        }
    }
    return {{"ok", true},
            {"character_id", g.id},
            {"character_name", g.name},
            {"character_display", g.name},
            {"char_level", standing().level},
            {"training_tier", g.tier},
            {"player_title", s.player.title},
            {"league_name", "Bronzeliga"},
            {"siegpunkte", standing().victoryPoints},
            {"total_defense", defense},
            {"total_defense_cur", defenseNow},
            {"char_image", "assets/images/chars/" + g.look + "/full_ostrel.webp"},
            {"all_chars", chars},
            {"armor_items", armour},
            {"weapon_items", weapons},
            {"armor_needs_repair", armourWorn},
            {"weapon_needs_repair", weaponWorn},
            {"merc_arena_blocked", false},
            {"premium_active", hasPremium(s.player)},
            {"alloys", {{"ice", s.alloys[0]}, {"poison", s.alloys[1]}, {"ruby", s.alloys[2]}}},
            {"clan_id", s.player.clanId},
            {"frame",
             {{"username", s.player.username},
              {"rank", s.player.rank},
              {"silver", s.silver},
              {"gold", s.gold},
              {"clan_tag", sampleClan(s.player.clanId).tag},
              {"is_admin", s.player.admin},
              {"footer_registered", 1337},
              {"footer_online", 12}}}};
}

// The happy hour's end on the wall clock, which names this happy hour: a notice the player chose no
// longer to see stays away for this one only, and the next run of the server brings a new one.
// Worked out once, so every reply names the same end.
std::string happyHourEndsAt() {
    static const std::string text = [] {
        const std::time_t end = std::chrono::system_clock::to_time_t(
            std::chrono::system_clock::now() + std::chrono::seconds(world::secondsLeft(devSwitches().happyHourSeconds)));
        std::tm at{};
        gmtime_r(&end, &at);
        char out[32];
        std::strftime(out, sizeof out, "%Y-%m-%d %H:%M:%S", &at);
        return std::string(out);
    }();
    return text;
}

Json extraData(CampState& s) {
    Gladiator& g = s.current();
    Json weapons = Json::array(), armour = Json::array(), items = Json::array();
    // What the camp shows of an item's strength and protection.
    auto shownStrength = [](const Item& i) { return i.strength * 1.1; };
    auto shownDefense = [](const Item& i) { return i.defense * 1.05; };
    // The weapons from the last to the first: the extra data's order is the list's, not the keys'.
    for (auto it = g.items.rbegin(); it != g.items.rend(); ++it) {
        const Item& i = *it;
        if (i.weapon)
            weapons.push_back({{"inventory_id", i.id},
                               {"key_slot", i.keySlot},
                               {"display_strength", shownStrength(i)},
                               {"ranged", i.ranged},
                               {"ammo_gold", i.ranged ? kAmmoUnitGold : 0},
                               {"ui_name", std::string(i.name) + (i.ranged ? "" : " +" + std::to_string(i.level))}});
    }
    for (const Item& i : g.items) {
        if (!i.weapon) armour.push_back({{"inventory_id", i.id}, {"display_defense", shownDefense(i)}, {"ui_name", i.name}});
        items.push_back({{"inventory_id", i.id},
                         {"name", i.name},
                         {"is_weapon", i.weapon},
                         {"is_gold", false},
                         {"currency", "silber"},
                         {"cost_l1", kUpgradeCostFirst},
                         {"cost_l250", kUpgradeCostTotal},
                         {"step_base", 500},
                         {"str_l1", shownStrength(i) / levelFactor(i.level)},
                         {"str_l250", shownStrength(i) * levelFactor(250) / levelFactor(i.level)},
                         {"def_l1", shownDefense(i) / levelFactor(i.level)},
                         {"def_l250", shownDefense(i) * levelFactor(250) / levelFactor(i.level)},
                         {"dur", i.weapon ? 100.0 : i.durability},
                         {"repair_gold_full", kArmourRepairGoldFull},
                         {"armor_suite", false},
                         {"desc", std::string("Ein solides Stück: ") + i.name + "."}});
    }
    return {{"ok", true},
            {"jackpot", s.player.jackpot},
            {"unread_messages", 3},
            {"clan_name", sampleClan(s.player.clanId).name},
            {"clan_tag", sampleClan(s.player.clanId).tag},
            {"clan_id", s.player.clanId},
            {"two_fa", usesTwoFactor(s.player.userId)},
            {"player_title", s.player.title},
            {"name_color", "#e0b040"},
            // The gladiator's own ability, named as the arena names it.
            {"spec_name", s.player.ability},
            {"spec_icon", abilityIcon(s.player.ability)},
            {"spec_count", s.abilityCharges},
            {"alloy_prices", {{"tin", "600 Silber"}, {"poison", "350 Gold"}, {"fire", "550 Gold"}}},
            {"weapons", weapons},
            {"armor", armour},
            {"items", items},
            {"alloy_info",
             {{"tin", {{"title", "Zinn-Legierung"}, {"video", "assets/videos/alloys/tin.mp4"},
                       {"description", "Verdoppelt die Waffenstärke.\nWende den Staub in der Arena mit der Taste 0 an."}}},
              {"poison", {{"title", "Gift-Legierung"}, {"video", ""}, {"description", "Vergiftet den Gegner."}}},
              {"fire", {{"title", "Feuer-Legierung"}, {"video", ""}, {"description", "Setzt den Gegner in Brand."}}}}},
            {"halloween", {{"event", true}, {"can", s.helmOwned}, {"worn", s.helmWorn}, {"candy", 17}}},
            // A premium player chooses a target level in the upgrade window, any other buys one or ten levels.
            {"upgrade_cfg", {{"premium", hasPremium(s.player)}, {"cost_mul", kUpgradeCostMul}, {"gold_armor_ramp_level", 100}}},
            {"repair_cfg",
             {{"cost_mul", kRepairCostMul}, {"gold_player_level_mul", kRepairLevelMul}, {"armor_base", kArmourRepairBase},
              {"armor_pieces", kArmourRepairPieces}, {"weapon_base", kWeaponRepairBase}, {"weapon_pieces", kWeaponRepairPieces}}},
            // Over once its time has run out: a camp opened later no longer reports it.
            {"happy_hour",
             {{"active", world::secondsLeft(devSwitches().happyHourSeconds) > 0},
              {"remaining_sec", world::secondsLeft(devSwitches().happyHourSeconds)},
              {"ends_at", happyHourEndsAt()}}}};
}

// Form fields of a POST body (names and values percent-decoded).
std::map<std::string, std::string> formFields(const std::string& body) {
    auto decode = [](const std::string& text) {
        std::string out;
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '+') out += ' ';
            else if (text[i] == '%' && i + 2 < text.size()) {
                out += char(std::stoi(text.substr(i + 1, 2), nullptr, 16));
                i += 2;
            } else out += text[i];
        }
        return out;
    };
    std::map<std::string, std::string> fields;
    size_t start = 0;
    while (start < body.size()) {
        size_t end = body.find('&', start);
        if (end == std::string::npos) end = body.size();
        const std::string part = body.substr(start, end - start);
        const size_t eq = part.find('=');
        if (eq != std::string::npos) fields[decode(part.substr(0, eq))] = decode(part.substr(eq + 1));
        start = end + 1;
    }
    return fields;
}

Reply json(const Json& j) { return Reply{200, j.dump()}; }

// The upgrade prices of every item: a cost curve through the first step's price and the price of all
// steps from level 1 to 250 (each step dearer than the last by the same amount), times a multiplier.
double curveSlope() { return (kUpgradeCostTotal - 249.0 * kUpgradeCostFirst) / 30876.0; }
// The price of the step that reaches level.
double upgradeStepPrice(int level) {
    const int n = std::clamp(level, 2, 250);
    return std::ceil(kUpgradeCostMul * std::max(0.0, kUpgradeCostFirst + (n - 2) * curveSlope()));
}
// The price of all steps from level 1 to level, unrounded.
double upgradeCurveSum(int level) {
    const int e = std::clamp(level, 1, 250) - 1;
    return e <= 0 ? 0.0 : e / 2.0 * (2 * kUpgradeCostFirst + (e - 1) * curveSlope());
}
// Level by level, each step rounded up on its own.
double upgradeStepsPrice(int from, int to) {
    double sum = 0;
    for (int l = from + 1; l <= to; ++l) sum += upgradeStepPrice(l);
    return sum;
}
// The stretch at once, rounded up once.
double upgradeStretchPrice(int from, int to) {
    return std::ceil(std::max(0.0, upgradeCurveSum(to) - upgradeCurveSum(from)) * kUpgradeCostMul);
}

// The gold a repair of gain percent points costs, as the repair window works it out from the
// extra data's repair configuration (every armour piece has its own full-repair price there).
double repairPrice(const Item& i, double gain) {
    if (gain <= 0) return 0;
    if (i.weapon)
        return std::ceil(kWeaponRepairBase * (gain / (kWeaponRepairPieces * 100)) * kRepairCostMul * kRepairLevelMul);
    return std::ceil(gain / 100 * kArmourRepairGoldFull * kRepairCostMul * kRepairLevelMul);
}

// The camp spends from the same purse as the market, so either's purchases reach the other and
// the hub's header; and it reads the account as it stands now (premium bought in the bank shows at
// once). Held while the camp's lock is.
struct SharedPurse {
    CampState& state;
    explicit SharedPurse(CampState& s) : state(s) {
        state.player = askingPlayer();
        const Balances b = balances();
        state.silver = b.silver;
        state.gold = b.gold;
    }
    ~SharedPurse() { setBalances(Balances{state.silver, state.gold}); }
};

} // namespace

namespace {
// The camps the last installed camp pages answer with: the arena's weapons and rewards and the
// market's purchases are theirs too. Made at the first ask when no camp pages are installed.
std::mutex g_campsMutex;
std::shared_ptr<Camps> g_camps;

std::shared_ptr<CampState> askersCamp() {
    std::shared_ptr<Camps> camps;
    {
        std::lock_guard<std::mutex> lock(g_campsMutex);
        if (!g_camps) g_camps = std::make_shared<Camps>();
        camps = g_camps;
    }
    return camps->asker();
}
} // namespace

HelmState helmOfTheAsker() {
    const std::shared_ptr<CampState> state = askersCamp();
    std::lock_guard<std::mutex> lock(state->mutex);
    return {state->helmOwned, state->helmWorn};
}

void helmBoughtByTheAsker() {
    const std::shared_ptr<CampState> state = askersCamp();
    std::lock_guard<std::mutex> lock(state->mutex);
    state->helmOwned = state->helmWorn = true;
}

void addAbilityCharges(int amount) {
    const std::shared_ptr<CampState> state = askersCamp();
    std::lock_guard<std::mutex> lock(state->mutex);
    state->abilityCharges += amount;
}

void withSampleWeapons(const std::function<void(std::vector<SampleWeapon>& weapons, int64_t& inHand)>& change) {
    const std::shared_ptr<CampState> state = askersCamp();
    std::lock_guard<std::mutex> lock(state->mutex);
    std::vector<Item>& items = state->current().items;
    std::vector<SampleWeapon> weapons;
    for (const Item& i : items)
        if (i.weapon && i.keySlot >= 1 && i.keySlot <= 9)
            weapons.push_back({i.keySlot, i.id, i.name, i.image, i.model, i.arenaDamage, int(i.durability), i.ranged});
    // In key order, as the bottom bar shows them.
    std::stable_sort(weapons.begin(), weapons.end(), [](const SampleWeapon& a, const SampleWeapon& b) { return a.slot < b.slot; });
    // After a gladiator switch the one in hand belongs to the other gladiator: take the blade.
    const auto held = [&](int64_t id) {
        return std::any_of(weapons.begin(), weapons.end(), [&](const SampleWeapon& w) { return w.invId == id; });
    };
    if (!held(state->inHand)) {
        state->inHand = weapons.empty() ? 0 : weapons.front().invId;
        for (const SampleWeapon& w : weapons)
            if (w.slot == 1) {
                state->inHand = w.invId;
                break;
            }
    }
    change(weapons, state->inHand);
    // Wear, throws and repairs in the arena are the camp's: only a changed figure is written back,
    // so a blade at 0.3 % stays at 0.3 % until the arena wears it further.
    for (const SampleWeapon& w : weapons)
        for (Item& i : items)
            if (i.id == w.invId && int(i.durability) != w.durability) i.durability = w.durability;
}

bool campOwns(const std::string& itemName) {
    const std::shared_ptr<CampState> state = askersCamp();
    std::lock_guard<std::mutex> lock(state->mutex);
    const std::vector<Item>& items = state->current().items;
    return std::any_of(items.begin(), items.end(), [&](const Item& i) { return i.name == itemName; });
}

void campItemBought(const CampPurchase& bought) {
    const std::shared_ptr<CampState> state = askersCamp();
    std::lock_guard<std::mutex> lock(state->mutex);
    Gladiator& g = state->current();
    Item item{state->nextItemId++, bought.name, bought.image, 1, 100, false, bought.weapon, bought.strength, bought.defense};
    item.gold = bought.gold;
    if (bought.weapon) {
        // The first key the arena has free, from 4 on (1 to 3 hold the sample kit); none past 9.
        for (int key = 4; key <= 9 && item.keySlot == 0; ++key)
            if (std::none_of(g.items.begin(), g.items.end(), [&](const Item& i) { return i.weapon && i.keySlot == key; }))
                item.keySlot = key;
        item.ranged = bought.ranged;
        item.durability = bought.ranged ? 10 : 100;
        item.model = bought.model;
        item.arenaDamage = bought.arenaDamage;
    }
    g.items.push_back(item);
}

bool campHasGladiator(int id) {
    const std::shared_ptr<CampState> state = askersCamp();
    std::lock_guard<std::mutex> lock(state->mutex);
    return std::any_of(state->gladiators.begin(), state->gladiators.end(),
                       [&](const Gladiator& g) { return g.id == id && g.owned; });
}

void campGladiatorBought(int id, const std::string& name) {
    const std::shared_ptr<CampState> state = askersCamp();
    std::lock_guard<std::mutex> lock(state->mutex);
    state->gladiators.push_back({id, name, true, 1, recruitItems(int64_t(id) * 100), boughtGladiatorLook(id)});
}

void installCampData(fakes::FakeWeb& web, const std::string& api) {
    auto camps = std::make_shared<Camps>();
    {
        std::lock_guard<std::mutex> lock(g_campsMutex);
        g_camps = camps;
    }
    web.onHandler("GET", api + "arena_client_lager.php", [camps](const fakes::RecordedRequest&) {
        const std::shared_ptr<CampState> state = camps->asker();
        std::lock_guard<std::mutex> lock(state->mutex);
        SharedPurse purse(*state);
        return json(snapshot(*state));
    });
    web.onHandler("GET", api + "client/lager_extra.php", [camps](const fakes::RecordedRequest&) {
        const std::shared_ptr<CampState> state = camps->asker();
        std::lock_guard<std::mutex> lock(state->mutex);
        SharedPurse purse(*state);
        return json(extraData(*state));
    });
    web.onHandler("POST", api + "arena_client_lager.php", [camps](const fakes::RecordedRequest& r) {
        const std::shared_ptr<CampState> state = camps->asker();
        const Json body = Json::parse(r.body, nullptr, false);
        if (!body.is_object() || body.value("action", "") != "switch_char" || !body["char_id"].is_number_integer())
            return json({{"ok", false}, {"message", "Unbekannte Aktion."}});
        std::lock_guard<std::mutex> lock(state->mutex);
        SharedPurse purse(*state);
        const int id = body["char_id"].get<int>();
        for (const Gladiator& g : state->gladiators)
            if (g.id == id) {
                if (!g.owned) return json({{"ok", false}, {"message", "Dieser Gladiator gehört dir nicht."}});
                state->active = id;
                return json({{"ok", true}});
            }
        return json({{"ok", false}, {"message", "Gladiator nicht gefunden."}});
    });
    // Camp actions: equip answers like the web page (a redirect back to the camp), the others JSON.
    web.onHandler("POST", "index.php?page=lager", [camps](const fakes::RecordedRequest& r) {
        const std::shared_ptr<CampState> state = camps->asker();
        auto fields = formFields(r.body);
        std::lock_guard<std::mutex> lock(state->mutex);
        SharedPurse purse(*state);
        Gladiator& g = state->current();
        const std::string action = fields["action"];
        if (action == "equip") {
            const int64_t id = std::atoll(fields["inventory_id"].c_str());
            // Weapons are taken in hand in the arena, by their keys: the page wears armour only.
            for (Item& i : g.items)
                if (i.id == id && !i.weapon) i.equipped = true;
            Reply reply{302, "<html><body>Weiter</body></html>", "text/html"};
            reply.redirectTo = "index.php?page=lager";
            return reply;
        }
        if (action == "train_char") {
            const int target = std::atoi(fields["target_level"].c_str());
            const double cost = target == 2 ? 60000 : target == 3 ? 320000 : 0;
            if (cost == 0 || target != g.tier + 1) return json({{"ok", false}, {"message", "Diese Stufe ist nicht trainierbar."}});
            if (state->gold < cost) return json({{"ok", false}, {"message", "<b>Zu wenig Gold.</b>"}});
            state->gold -= cost;
            g.tier = target;
            return json({{"ok", true}, {"message", "Ausbildung abgeschlossen."}});
        }
        if (action == "buy_alloy") {
            static const char* const types[3] = {"tin", "poison", "fire"};
            const int amount = std::atoi(fields["amount"].c_str());
            for (int k = 0; k < 3; ++k)
                if (fields["alloy_type"] == types[k] && amount > 0 && amount <= 500) {
                    // Tin is paid in silver, the others in gold: a purse short of the price buys nothing.
                    double& purse = k == 0 ? state->silver : state->gold;
                    const double price = kAlloyUnitPrice[k] * amount;
                    if (price > purse) return json({{"ok", false}, {"message", k == 0 ? "Nicht genug Silber." : "Nicht genug Gold."}});
                    purse -= price;
                    state->alloys[k] += amount;
                    return json({{"ok", true}});
                }
            return json({{"ok", false}, {"message", "Unbekannte Legierung."}});
        }
        if (action == "buy_ability") {
            const int amount = std::atoi(fields["amount"].c_str());
            if (amount < 1 || amount > 500) return json({{"ok", false}, {"message", "Ungültige Menge."}});
            const double price = kAbilityUnitGold * amount;
            if (price > state->gold) return json({{"ok", false}, {"message", "Nicht genug Gold."}});
            state->gold -= price;
            state->abilityCharges += amount;
            return json({{"ok", true}});
        }
        if (action == "buy_speer") {
            const int64_t id = std::atoll(fields["inventory_id"].c_str());
            const int amount = std::atoi(fields["amount"].c_str());
            for (Item& i : g.items)
                if (i.id == id && i.ranged && amount >= 1 && amount <= 10000) {
                    const double price = kAmmoUnitGold * amount;
                    if (price > state->gold) return json({{"ok", false}, {"message", "Nicht genug Gold."}});
                    state->gold -= price;
                    i.durability += amount;
                    return json({{"ok", true}, {"message", std::to_string(amount) + " Schuss gekauft."}});
                }
            return json({{"ok", false}, {"message", "Keine Fernkampfwaffe."}});
        }
        if (action == "repair_all_armor" || action == "repair_all_weapons") {
            const bool weapons = action == "repair_all_weapons";
            auto worn = [&](const Item& i) { return i.weapon == weapons && !i.ranged && i.durability < 100; };
            // All or nothing: a purse short of the whole repair repairs nothing.
            double price = 0;
            for (const Item& i : g.items)
                if (worn(i)) price += repairPrice(i, 100 - i.durability);
            if (price > state->gold) return json({{"ok", false}, {"message", "Nicht genug Gold."}});
            state->gold -= price;
            for (Item& i : g.items)
                if (worn(i)) i.durability = 100;
            Reply reply{302, "<html><body>Weiter</body></html>", "text/html"};
            reply.redirectTo = "index.php?page=lager";
            return reply;
        }
        if (action == "repair_weapon" || action == "repair_armor") {
            const int64_t id = std::atoll(fields["inventory_id"].c_str());
            const int pct = std::clamp(std::atoi(fields["repair_percent"].c_str()), 1, 100);
            for (Item& i : g.items)
                if (i.id == id && i.weapon == (action == "repair_weapon")) {
                    const double gain = std::min(100.0 - i.durability, double(pct));
                    const double price = repairPrice(i, gain);
                    if (price > state->gold) return json({{"ok", false}, {"message", "Nicht genug Gold."}});
                    state->gold -= price;
                    i.durability += gain;
                    return json({{"ok", true}, {"gold", state->gold}});
                }
            return json({{"ok", false}, {"message", "Gegenstand nicht gefunden."}});
        }
        if (action == "upgrade_item") {
            const int64_t id = std::atoll(fields["inventory_id"].c_str());
            for (Item& i : g.items)
                if (i.id == id) {
                    // One or ten levels at the price of each step; a premium player's chosen target
                    // at the price of the whole stretch.
                    const bool chosen = !fields["upgrade_target_level"].empty();
                    int target = i.level + std::max(1, std::atoi(fields["upgrade_amount"].c_str()));
                    if (chosen) {
                        if (!hasPremium(state->player)) return json({{"ok", false}, {"message", "Nur für Premium-Mitglieder."}});
                        target = std::atoi(fields["upgrade_target_level"].c_str());
                    }
                    target = std::clamp(target, i.level, 250);
                    const double cost = chosen ? upgradeStretchPrice(i.level, target) : upgradeStepsPrice(i.level, target);
                    if (cost > state->silver) return json({{"ok", false}, {"message", "Nicht genug Silber."}});
                    state->silver -= cost;
                    i.strength *= levelFactor(target) / levelFactor(i.level);
                    i.defense *= levelFactor(target) / levelFactor(i.level);
                    i.level = target;
                    return json({{"ok", true}, {"message", "Level " + std::to_string(target) + " erreicht."},
                                 {"gold", state->gold}, {"silver", state->silver}, {"level", target}});
                }
            return json({{"ok", false}, {"message", "Gegenstand nicht gefunden."}});
        }
        if (action == "halloween_helm_wear") {
            if (!state->helmOwned) return json({{"ok", false}, {"message", "Skin nicht freigeschaltet"}});
            state->helmWorn = fields["worn"] == "1";
            return json({{"ok", true}});
        }
        return json({{"ok", false}, {"message", "Diese Aktion gibt es hier noch nicht."}});
    });
}

namespace {

// Two seconds of grey dust swirling onto a blade: the tin alloy's clip.
void writeAlloyClip(const std::string& file) {
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(file).parent_path(), ec);
    const int w = 320, h = 180, frames = 60;
    media::Mp4Writer writer;
    std::string error;
    if (!writer.open(file, w, h, 2000000, error)) {
        std::fprintf(stderr, "devserver: alloy clip not written: %s\n", error.c_str());
        return;
    }
    std::vector<uint8_t> px(size_t(w) * h * 4);
    for (int n = 0; n < frames; ++n) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                uint8_t* p = &px[(size_t(y) * w + size_t(x)) * 4];
                const bool blade = y > h / 2 - 6 && y < h / 2 + 6 && x > 40 && x < 280;
                const float a = std::atan2(float(y - h / 2), float(x - w / 2)) + float(n) * 0.15f;
                const float r = std::hypot(float(x - w / 2), float(y - h / 2));
                const bool dust = std::fmod(std::fabs(a * 3 + r * 0.08f), 1.0f) < 0.12f && r < 60 + n;
                // B, G, R, A
                p[0] = blade ? 210 : dust ? 200 : uint8_t(40 + 30 * y / h);
                p[1] = blade ? 210 : dust ? 200 : uint8_t(28 + 20 * y / h);
                p[2] = blade ? 220 : dust ? 190 : uint8_t(20 + 16 * y / h);
                p[3] = 255;
            }
        if (!writer.write(px.data(), n)) return;
    }
    writer.finish();
}

// The repair window's picture: an anvil on a forge's glow, for a weapon on a warm ground, for
// armour on a cool one.
void writeRepairPicture(const std::filesystem::path& file, uint32_t from, uint32_t to) {
    const int w = 400, h = 200;
    std::vector<uint8_t> px = fakes::gradientImage(w, h, from, to);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const bool top = y >= 90 && y < 112 && x >= 120 && x < 300;
            const bool horn = y >= 90 && y < 102 && x >= 80 && x < 120 && (x - 80) * 12 > (101 - y) * 40 - 40;
            const bool foot = y >= 112 && y < 160 && x >= 170 && x < 250;
            const bool base = y >= 160 && y < 176 && x >= 140 && x < 280;
            if (top || horn || foot || base) {
                uint8_t* p = &px[(size_t(y) * w + size_t(x)) * 4];
                p[0] = p[1] = p[2] = uint8_t(top ? 70 : 40);
            }
        }
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    std::ofstream(file, std::ios::binary) << fakes::encodePng(px, w, h);
}

} // namespace

void writeCampAssets(const std::string& folder, const std::string& modelsDir) {
    namespace fs = std::filesystem;
    fakes::writeCampPictures(folder);
    // The training tiers show the camp's gladiator by his name: every sample account's gladiator
    // and the recruit of a new account have their own, drawn like the figure they look like.
    // So do the gladiators the market sells.
    std::vector<std::pair<std::string, std::string>> gladiators; // name, look
    for (const SampleAccount& a : sampleAccounts()) gladiators.emplace_back(a.player.gladiator, a.player.look);
    gladiators.emplace_back(freshPlayer(0, "").gladiator, freshPlayer(0, "").look);
    for (const MarketGladiator& g : marketGladiators()) gladiators.emplace_back(g.name, boughtGladiatorLook(g.id));
    std::error_code ec;
    for (const auto& [name, look] : gladiators) {
        std::string stem;
        for (char c : name) stem += char(std::tolower(static_cast<unsigned char>(c)));
        if (stem == look) continue;
        for (int tier = 1; tier <= 3; ++tier) {
            const std::string suffix = "stufe" + std::to_string(tier) + ".png";
            fs::copy_file(fs::path(folder) / "assets/images/chars" / (look + suffix),
                          fs::path(folder) / "assets/images/chars" / (stem + suffix), fs::copy_options::overwrite_existing, ec);
        }
    }
    writeSpearPicture(folder);
    writeRepairPicture(fs::path(folder) / "assets/images/repair/repair.webp", 0x5A2A08, 0xF0A040);
    writeRepairPicture(fs::path(folder) / "assets/images/repair/repair2.webp", 0x1A2A4A, 0x80A8D0);
    // The generated figure and helmet under the names the camp asks for.
    auto copy = [&](const char* from, const std::string& to) {
        fs::create_directories((fs::path(folder) / to).parent_path(), ec);
        fs::copy_file(fs::path(modelsDir) / from, fs::path(folder) / to, fs::copy_options::overwrite_existing, ec);
    };
    for (const char* name : {"magnus", "priscus", "versus"})
        for (int tier = 1; tier <= 3; ++tier) {
            const std::string t = std::string(name) + "_tier" + std::to_string(tier);
            copy("gladiator.glb", "assets/models/" + t + "/" + t + "_idle.glb");
        }
    copy("helmet.glb", "assets/models/khelm.glb");
    writeAlloyClip((fs::path(folder) / "assets/videos/alloys/tin.mp4").string());
}

} // namespace devserver
