#include "tests/fakes/fake_web.h"
#include "tools/devserver/sample_data.h"
#include "tools/devserver/sample_players.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <ctime>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <vector>

namespace devserver {

using fakes::Reply;
using nlohmann::json;

namespace {

// One account's arena kit during this run of the server: its belt, its dust in stock and on each
// weapon slot, its kills and deaths (its SP and level are the account's standing). Every account
// starts with the sample kit and keeps what it has used from one visit to the next.
struct ArenaKit {
    std::map<int64_t, int> beltLeft{{21, 3}, {22, 2}, {23, 2}, {24, 1}, {25, 2}, {26, 2}, {27, 1}, {28, 1},
                                    {29, 2}, {30, 2}, {31, 2}, {32, 2}, {33, 2}, {34, 3}, {35, 2}, {36, 1}};
    int dustTin = 2, dustPoison = 1, dustFire = 3;
    // Weapon slot -> the dust coating it and its hits left; the level document hands it back.
    std::map<int, std::pair<std::string, int>> alloySlots{{1, {"tin", 5}}};
    int kills = 0;
    int deaths = 0;
    int tripleCharges = 0; // volleys left of the armed triple throw
    int pigItemsOwed = 0;  // the pig's reward not yet credited to the camp
};

// What the game loop has booked in this run of the server.
struct ArenaBook {
    std::mutex mutex;
    json lastFinish;
    int finishes = 0;
    std::map<int64_t, ArenaKit> kits; // user id -> his arena kit
    std::map<int64_t, int> arenaOf; // user id -> the arena of the list he is in
    std::map<int64_t, int> candy;   // user id -> Halloween candy
    std::map<std::pair<int64_t, std::string>, int> bombCoins; // (user id, gold bomb id) -> coins he took
};

// The Halloween event's arena of the arena list: kills and loot there bring candy.
constexpr int kHalloweenArena = 4;
// Ability items the pig's reward brings for the camp.
constexpr int kPigSkillItems = 3;
constexpr int kStartCandy = 13;
constexpr int kGoldBombCoins = 6;

// The SP a level needs; the sample gladiator starts in his level's band and reaches the next one
// with his third kill.
const std::map<int, double> kSpLevels{{1, 0},     {2, 100},   {3, 200},   {4, 350},   {5, 500},   {6, 700},
                                      {7, 900},   {8, 1100},  {9, 1210},  {10, 1600}, {11, 2400}, {12, 3300},
                                      {13, 4300}, {14, 5400}, {15, 6600}, {16, 8000}, {17, 9600}, {18, 11400},
                                      {19, 13400}, {20, 15600}};

int levelFor(double sp) {
    int level = 1;
    for (const auto& [l, min] : kSpLevels)
        if (min <= sp) level = l;
    return level;
}

// The belt of the HUD state: a heal potion, a net, a fire bomb, the triple throw, a transformation,
// a companion, the range salve and the whip; slots 9 and 10 hold the aimed potions. A second item
// moves up once the first of its slot is used up: the bear's scroll after the lion's, the
// whetstone after the range salve, dust after sleep and poison after blinding, a recipe (which no
// belt uses) after the triple throw and weapon oil after the whip.
struct BeltSample {
    int slot;
    int64_t invId;
    const char* name;
    const char* type;
    const char* image;
};
const BeltSample kBelt[] = {
    {1, 21, "Heiltrank", "heal", "assets/images/items/heiltrank.png"},
    {2, 22, "Netztrank", "net", "assets/images/items/netztrank.png"},
    {3, 23, "Brandtrank", "fire", "assets/images/items/brandtrank.png"},
    {4, 24, "Arma Praesterno (3Wurf)", "3wurf", "assets/images/items/3wurf.png"},
    {5, 25, "Verwandlungstrank", "transform", "assets/images/items/verwandlungstrank.png"},
    {6, 26, "Schriftrolle des Löwen", "companion_lion", "assets/images/items/loewenrolle.png"},
    {6, 33, "Schriftrolle des Bären", "companion_bear", "assets/images/items/baerenrolle.png"},
    {7, 27, "Weitwurfsalbe", "range_boost", "assets/images/items/weitwurf.png"},
    {7, 34, "Schleifstein", "repair_weapon", "assets/images/items/schleifstein.png"},
    {8, 28, "Peitsche des Magnus", "magnus_whip", "assets/images/items/peitsche.png"},
    {9, 29, "Schlaftrank", "sleep", "assets/images/items/schlaftrank.png"},
    {9, 31, "Staubtrank", "dust", "assets/images/items/potions/staub.png"},
    {10, 30, "Blendtrank", "blend", "assets/images/items/blendtrank.png"},
    {10, 32, "Kleopatras Goldgift", "kleopatra", "assets/images/items/kleopatra_goldgift.png"},
    {4, 36, "Rezept: Flammenschwert", "recipe", "assets/images/items/rezept.png"},
    {8, 35, "Waffen-Öl", "repair_weapon", "assets/images/items/waffenoel.png"},
};

// The aimed potions: like the net, the first use asks for a target, the second (naming it) throws.
struct AimedPotion {
    int64_t invId;
    const char* kind;
    double rangeM, durationSec;
};
const AimedPotion kAimed[] = {{29, "sleep", 12, 8}, {30, "blend", 12, 12}, {31, "dust", 17, 5}, {32, "kleopatra", 12, 5}};

ArenaBook& book() {
    static ArenaBook b;
    return b;
}

// The asking account's kit, the sample one on its first visit. Held under the book's lock.
ArenaKit& kit() { return book().kits[askingUserId()]; }

// A dust that can coat a weapon, and the most hits one coat gives.
bool isDust(const std::string& type) { return type == "tin" || type == "poison" || type == "fire"; }
constexpr int kAlloyHitsMax = 12;

Reply ok(const json& body) { return Reply{200, body.dump()}; }

SampleWeapon* weaponByInventory(std::vector<SampleWeapon>& weapons, int64_t invId) {
    for (SampleWeapon& w : weapons)
        if (w.invId == invId) return &w;
    return nullptr;
}

// The HUD's display record of a weapon: its model carried in the right hand's bone.
json hudWeapon(const SampleWeapon& w) {
    return {{"inv_id", w.invId},
            {"name", w.name},
            {"model", w.model},
            {"transform", {{"bone", "Hand.R"}, {"x", 0}, {"y", -0.05}, {"z", 0}, {"rx", 0}, {"ry", 0}, {"rz", 0}, {"scale", 1}}}};
}

// The banner of the practice week (shown in the practice arena only, which it is about, and not
// while a switch for the HUD's notice runs, see DevSwitches) and two
// events of the current month: one running since yesterday, one planned a few days ahead, so the
// arena's calendar shows both kinds.
json eventsCalendar(bool showBanner) {
    const std::time_t t = std::time(nullptr);
    std::tm now{};
    localtime_r(&t, &now);
    char ym[32];
    std::snprintf(ym, sizeof ym, "%04d-%02d", now.tm_year + 1900, now.tm_mon + 1);
    const int today = now.tm_mday, planned = today <= 20 ? today + 5 : 2;
    auto date = [&](int day) { return std::string(ym) + "-" + (day < 10 ? "0" : "") + std::to_string(day); };
    const int from = std::max(1, today - 1), to = std::min(today + 2, 28);
    json events = json::array();
    events.push_back({{"name", "Übungswoche"},
                      {"description", "Doppelte Beute in der Übungsarena"},
                      {"start", date(from) + " 00:00"},
                      {"end", date(to) + " 23:59"},
                      {"start_date", date(from)},
                      {"end_date", date(to) + " 23:59:59"},
                      {"effects", json::array({"Beute x2", "SP +10 %"})},
                      {"active", true}});
    events.push_back({{"name", "Goldregen"},
                      {"description", "Münzen fallen vom Himmel"},
                      {"start", date(planned) + " 18:00"},
                      {"end", date(planned + 1) + " 18:00"},
                      {"start_date", date(planned)},
                      {"end_date", date(planned + 1)},
                      {"effects", json::array()},
                      {"active", false}});
    return {{"success", true},
            {"banner_show", showBanner},
            {"banner", "Übungswoche: doppelte Beute in der Übungsarena"},
            {"events", events}};
}

double number(const json& body, const char* key) {
    const auto it = body.find(key);
    return it != body.end() && it->is_number() ? it->get<double>() : 0.0;
}

// In the Halloween arena every kill and every loot brings a piece of candy. Held under the book's lock.
void addCandy(ArenaBook& b, json& reply) {
    const int64_t me = askingUserId();
    const auto where = b.arenaOf.find(me);
    if (where == b.arenaOf.end() || where->second != kHalloweenArena) return;
    auto [it, fresh] = b.candy.emplace(me, kStartCandy);
    reply["halloween_candy"] = {{"gained", true}, {"total", ++it->second}};
}

// A kill: 4.5 SP, an iron ore drop, and the level the SP reaches. The second kill of every four
// sets off a gold bomb where the enemy fell; every fifth brings the pig's reward: the ability's
// uses in this arena filled up and three of its items for the camp.
Reply killReply() {
    std::lock_guard<std::mutex> lock(book().mutex);
    ArenaBook& b = book();
    ArenaKit& k = kit();
    Standing me = standing();
    me.victoryPoints += 4.5;
    ++k.kills;
    json reply{{"success", true}, {"amount", 4.5}, {"new_sp", me.victoryPoints},
               {"drops", json::array({{{"name", "Eisenerz"}, {"amount", 1 + k.kills % 2}, {"rarity", k.kills % 3 == 0 ? "rare" : "normal"},
                                       {"image_path", "/assets/images/items/eisenerz.png"}}})}};
    if (k.kills % 4 == 2) {
        reply["gold_bomb_id"] = "kill-bomb-" + std::to_string(askingUserId()) + "-" + std::to_string(k.kills);
        reply["gold_bomb_total_gold"] = 6;
        reply["gold_bomb_count"] = 6;
    }
    if (k.kills % 5 == 0) {
        reply["pig_reward"] = true;
        reply["pig_arena_session_refill"] = true;
        reply["arena_uses_remaining"] = 3;
        // Items of the gladiator's own ability, the one the camp sells and keeps in its depot.
        const SamplePlayer me = askingPlayer();
        reply["pig_skill_items_amount"] = kPigSkillItems;
        reply["pig_skill_item_id"] = 77;
        reply["pig_skill_item_name"] = me.ability;
        reply["pig_skill_item_image_path"] = "/" + abilityIcon(me.ability);
        k.pigItemsOwed += kPigSkillItems;
    }
    addCandy(b, reply);
    const int level = levelFor(me.victoryPoints);
    if (level > me.level) {
        me.level = level;
        reply["new_level"] = level;
    }
    setStanding(me);
    return ok(reply);
}

// The pig's reward reaches the camp's depot of ability items: as much as the kills granted, no more.
Reply creditSkillItemsReply(const json& body) {
    int amount = 0;
    {
        std::lock_guard<std::mutex> lock(book().mutex);
        ArenaKit& k = kit();
        amount = std::clamp(int(number(body, "amount")), 0, k.pigItemsOwed);
        k.pigItemsOwed -= amount;
    }
    if (amount <= 0) return ok({{"success", false}, {"message", "Keine Belohnung offen."}});
    addAbilityCharges(amount);
    return ok({{"success", true}, {"amount", amount}});
}

// A belt item: heal and fire at once, the net in two steps (choose a target, then throw), the
// triple throw arms three throws. Every confirmed use takes one from the slot.
Reply useItemReply(const json& body) {
    std::lock_guard<std::mutex> lock(book().mutex);
    ArenaKit& b = kit();
    const int64_t inv = body.value("inventory_id", int64_t(0));
    auto left = b.beltLeft.find(inv);
    if (left == b.beltLeft.end() || left->second <= 0) return ok({{"success", false}, {"message", "Item nicht im Gürtel"}});
    auto consume = [&](json reply) {
        left->second -= 1;
        reply["success"] = true;
        reply["consumed"] = true;
        reply["slot_remaining"] = left->second;
        return ok(reply);
    };
    if (inv == 21) {
        // A quarter of the gladiator's protection, so the potion is seen on any life; never past the full.
        const double max = std::max(number(body, "player_max_hp"), 0.0), current = std::max(number(body, "current_protection"), 0.0);
        const double amount = std::max(25.0, std::floor(max / 4));
        json reply{{"effect", "heal"}, {"amount", amount}, {"potion_cooldown_remaining", 20}};
        if (max > 0) reply["new_protection"] = std::min(current + amount, max);
        return consume(reply);
    }
    if (inv == 22) {
        if (!body.contains("net_target_user_id") && !body.contains("net_target_enemy_id"))
            return ok({{"success", true}, {"effect", "apply_net_select"}, {"net_apply_range_m", 12}, {"consumed", false}});
        return consume({{"effect", "net_applied"}, {"net_duration_sec", 15}, {"net_cooldown_sec", 120}});
    }
    if (inv == 23) return consume({{"effect", "throw_fire"}});
    for (const AimedPotion& a : kAimed) {
        if (a.invId != inv) continue;
        const std::string k = a.kind;
        if (!body.contains(k + "_target_user_id") && !body.contains(k + "_target_enemy_id"))
            return ok({{"success", true}, {"effect", "apply_" + k + "_select"}, {k + "_apply_range_m", a.rangeM}, {"consumed", false}});
        return consume({{"effect", k + "_applied"}, {k + "_duration_sec", a.durationSec}, {k + "_cooldown_sec", 30}});
    }
    if (inv == 25) return consume({{"effect", "transform"}, {"transform_duration_sec", 60}, {"transform_cooldown_sec", 180}});
    if (inv == 26) return consume({{"effect", "activate_companion_lion"}, {"companion_duration_sec", 60}});
    if (inv == 33) return consume({{"effect", "activate_companion_bear"}, {"companion_duration_sec", 30}});
    if (inv == 34 || inv == 35) {
        // The whetstone gives the weapon in hand back a quarter of its durability, weapon oil half.
        const int gain = inv == 34 ? 25 : 50;
        int now = -1;
        withSampleWeapons([&](std::vector<SampleWeapon>& list, int64_t& inHand) {
            SampleWeapon* w = weaponByInventory(list, inHand);
            if (!w || w->thrown) return;
            w->durability = std::min(100, w->durability + gain);
            now = w->durability;
        });
        if (now < 0) return ok({{"success", false}, {"message", "Keine Nahkampfwaffe in der Hand."}});
        return consume({{"effect", "repair_weapon"}, {"amount", gain}, {"new_durability", now}, {"potion_cooldown_remaining", 20}});
    }
    if (inv == 36) return ok({{"success", false}, {"message", "Ein Rezept wird nicht in der Arena benutzt."}});
    if (inv == 27) return consume({{"effect", "range_boost"}, {"range_bonus_m", 4}, {"throws_remaining", 10}});
    if (inv == 28) return consume({{"effect", "magnus_whip"}, {"whip_cooldown_sec", 120}});
    b.tripleCharges = 3;
    return consume({{"effect", "activate_3wurf"}, {"charges_remaining", 3}});
}

// The weapon slot a request names (1 to 9; the first when it names none).
int weaponSlotOf(const json& body) { return int(std::clamp(number(body, "weapon_slot"), 1.0, 9.0)); }

// Dust from stock coats the weapon of the slot named for 12 hits.
Reply useAlloyReply(const json& body) {
    std::lock_guard<std::mutex> lock(book().mutex);
    ArenaKit& b = kit();
    const auto it = body.find("type");
    const std::string type = it != body.end() && it->is_string() ? it->get<std::string>() : "";
    int* stock = type == "tin" ? &b.dustTin : type == "poison" ? &b.dustPoison : type == "fire" ? &b.dustFire : nullptr;
    const json inventory{{"tin", b.dustTin}, {"poison", b.dustPoison}, {"fire", b.dustFire}};
    if (!stock || *stock <= 0) return ok({{"success", false}, {"message", "Kein Staub mehr"}, {"dust_inventory", inventory}});
    *stock -= 1;
    b.alloySlots[weaponSlotOf(body)] = {type, kAlloyHitsMax};
    return ok({{"success", true}, {"alloy_hits_left", kAlloyHitsMax},
               {"dust_inventory", {{"tin", b.dustTin}, {"poison", b.dustPoison}, {"fire", b.dustFire}}}});
}

// The client's coats at a level's load: the slots it names are the account's coats from now on.
Reply setAlloyStateReply(const json& body) {
    const auto slots = body.find("slots");
    if (slots == body.end() || !slots->is_object()) return ok({{"success", false}, {"message", "Keine Staubplätze"}});
    std::map<int, std::pair<std::string, int>> coats;
    for (const auto& [key, value] : slots->items()) {
        const int slot = std::atoi(key.c_str());
        if (slot < 1 || slot > 9 || !value.is_object()) continue;
        const auto type = value.find("type");
        const int hits = int(std::min(number(value, "hits_left"), double(kAlloyHitsMax)));
        if (type == value.end() || !type->is_string() || !isDust(type->get<std::string>()) || hits < 1) continue;
        coats[slot] = {type->get<std::string>(), hits};
    }
    std::lock_guard<std::mutex> lock(book().mutex);
    kit().alloySlots = coats;
    return ok({{"success", true}});
}

// A hit with the coated weapon of a slot uses one of its coat's hits; the last one ends the coat.
// Held under the book's lock.
void useCoatHit(ArenaKit& k, int slot) {
    const auto coat = k.alloySlots.find(slot);
    if (coat == k.alloySlots.end()) return;
    if (--coat->second.second <= 0) k.alloySlots.erase(coat);
}

// The web's batches carry the hits on enemies and crates.
Reply alloyHitBatchReply(const json& body) {
    const auto hits = body.find("hits");
    if (hits == body.end() || !hits->is_array()) return ok({{"success", false}, {"message", "Keine Treffer"}});
    std::lock_guard<std::mutex> lock(book().mutex);
    ArenaKit& b = kit();
    for (const json& hit : *hits)
        if (hit.is_object()) useCoatHit(b, weaponSlotOf(hit));
    return ok({{"success", true}});
}

// The platinum pieces the asker's gladiator wears, in wearing order: all four make the set, whose
// bonus then adds to the pieces'.
json platinOf(const SamplePlayer& p) {
    static const struct {
        const char* name;
        int level;
        double bonus;
    } kPieces[] = {{"Platinhelm", 2, 1.5}, {"Platinpanzer", 1, 1}, {"Platinschild", 1, 1}, {"Platinklinge", 1, 1}};
    const int worn = std::clamp(p.platinPieces, 0, 4);
    json pieces = json::array();
    double sum = 0;
    for (int i = 0; i < worn; ++i) {
        pieces.push_back({{"name", kPieces[i].name}, {"level", kPieces[i].level}, {"bonus_pct", kPieces[i].bonus}});
        sum += kPieces[i].bonus;
    }
    const bool set = worn == 4;
    const double setBonus = 5;
    return {{"equipped_count", worn}, {"set_active", set}, {"effective_pct", sum + (set ? setBonus : 0)},
            {"set_bonus_pct", setBonus}, {"pieces_sum_pct", sum}, {"pieces", pieces}};
}

// The HUD state: SP and its level table, the ability, dust, the belt, one weapon and the vendor.
Reply hudReply() {
    std::lock_guard<std::mutex> lock(book().mutex);
    const ArenaKit& b = kit();
    json levels = json::array();
    for (const auto& [l, min] : kSpLevels) levels.push_back({{"level", l}, {"min_siegpunkte", min}});
    json weapons = json::array();
    withSampleWeapons([&](std::vector<SampleWeapon>& list, int64_t&) {
        for (const SampleWeapon& w : list) weapons.push_back(hudWeapon(w));
    });
    json belt = json::array();
    std::set<int> slotTaken;
    for (const BeltSample& s : kBelt) {
        const int left = b.beltLeft.at(s.invId);
        if (left > 0 && slotTaken.insert(s.slot).second)
            belt.push_back({{"slot", s.slot}, {"inv_id", s.invId}, {"name", s.name}, {"type", s.type}, {"image", s.image}, {"qty", left}});
    }
    json reply{{"ok", true},
               {"premium", hasPremium(askingPlayer())}, // as the camp and the bank tell it
               {"current_sp", standing().victoryPoints},
               {"level", standing().level},
               {"levels", levels},
               {"max_level", 60},
               {"skill_name", askingPlayer().ability},
               {"skill_uses_remaining", 3},
               {"skill_duration", 21},
               {"skill_cooldown", 60},
               {"hole_open_sec", 35},
               // The premium pack's promise: leaving takes 5 s with premium instead of 10 s.
               {"exit_delay_seconds", hasPremium(askingPlayer()) ? 5 : 10},
               {"alloy_hits_max", kAlloyHitsMax},
               {"dust", {{"tin", b.dustTin}, {"poison", b.dustPoison}, {"fire", b.dustFire}}},
               {"belt", belt},
               {"weapons", weapons},
               {"platin", platinOf(askingPlayer())},
               // Jackpot coins count twice this week: the badge over the jackpot coin.
               {"jackpot_coin_mul", 2},
               // Closed while the server runs with --vendor-closed: the vendor window says so.
               {"vendor_open", !devSwitches().vendorClosed},
               {"vendor", json::array({{{"offer", "dust_fire"}, {"label", "Feuerstaub"}, {"qty_label", "x1"},
                                        {"icon", "/assets/images/items/potions/staub.png"}, {"price_label", "40 Gold"}, {"currency", "gold"}},
                                       {{"offer", "silver_bag"}, {"label", "Silberbeutel"}, {"icon", "assets/images/items/silberbeutel.png"},
                                        {"price_label", "20 Gold"}, {"currency", "gold"},
                                        {"coin", 500}, {"coin_currency", "silver"}},
                                       // Offered in every arena: the client reads the offers once
                                       // per entry, whatever arena it switches to.
                                       {{"offer", "halloween_helm"}, {"label", "Kürbishelm"}, {"icon", "assets/images/items/kuerbishelm.png"},
                                        {"price_label", "15 Gold"}, {"currency", "gold"}}})}};
    return ok(reply);
}

// A switch takes the weapon in hand and answers its figures; a weapon not in the camp is refused.
Reply switchWeaponReply(const json& body) {
    json reply{{"success", false}, {"message", "Diese Waffe liegt nicht in deinem Lager."}};
    withSampleWeapons([&](std::vector<SampleWeapon>& list, int64_t& inHand) {
        const SampleWeapon* w = weaponByInventory(list, static_cast<int64_t>(number(body, "inventory_id")));
        if (!w) return;
        inHand = w->invId;
        reply = {{"success", true},
                 {"slot", w->slot},
                 {"static_base_damage", kSampleBaseDamage},
                 {"active_weapon_damage", w->damage},
                 {"durability", w->durability}};
    });
    return ok(reply);
}

// A throw takes spears from the stock of the throwing weapon in hand; without enough it is refused.
Reply spearStockReply(const json& body) {
    const int amount = static_cast<int>(std::clamp(number(body, "amount"), 1.0, 4.0));
    json reply{{"success", false}, {"message", "Kein Wurfspeer in der Hand."}};
    withSampleWeapons([&](std::vector<SampleWeapon>& list, int64_t& inHand) {
        SampleWeapon* w = weaponByInventory(list, inHand);
        if (!w || !w->thrown) return;
        if (w->durability < amount) {
            reply = {{"success", false}, {"message", "Dein Speervorrat ist aufgebraucht."}, {"new_durability", w->durability}};
            return;
        }
        w->durability -= amount;
        reply = {{"success", true}, {"new_durability", w->durability}};
    });
    return ok(reply);
}

// Five hits cost the melee weapon in hand one point of durability.
Reply weaponDecayReply() {
    json reply{{"success", false}, {"message", "Keine Waffe in der Hand."}};
    withSampleWeapons([&](std::vector<SampleWeapon>& list, int64_t& inHand) {
        SampleWeapon* w = weaponByInventory(list, inHand);
        if (!w) return;
        if (!w->thrown && w->durability > 0) --w->durability;
        reply = {{"success", true}, {"durability", w->durability}, {"new_durability", w->durability}};
    });
    return ok(reply);
}

// Each volley of the triple throw uses one of its three charges; the last one disarms it.
Reply consumeTripleReply() {
    std::lock_guard<std::mutex> lock(book().mutex);
    ArenaKit& b = kit();
    if (b.tripleCharges <= 0) return ok({{"success", false}, {"message", "Kein Dreifachwurf bereit."}});
    --b.tripleCharges;
    return ok({{"success", true}, {"charges_remaining", b.tripleCharges}, {"armed", b.tripleCharges > 0}, {"belt_slot", 4}});
}

// The vendor's offers are paid from the sample purse: fire dust goes into the pouch, the silver bag
// into the purse; a purse too small or an unknown offer is refused.
Reply vendorBuyReply(const json& body) {
    const auto it = body.find("offer");
    const std::string offer = it != body.end() && it->is_string() ? it->get<std::string>() : "";
    const double price = offer == "dust_fire" ? 40 : offer == "silver_bag" ? 20 : offer == "halloween_helm" ? 15 : 0;
    if (price <= 0) return ok({{"success", false}, {"message", "Dieses Angebot gibt es nicht."}});
    Balances purse = balances();
    if (purse.gold < price) return ok({{"success", false}, {"message", "Nicht genug Gold."}});
    purse.gold -= price;
    if (offer == "silver_bag") purse.silver += 500;
    setBalances(purse);
    if (offer == "silver_bag") return ok({{"success", true}, {"message", "500 Silber erhalten."}});
    if (offer == "halloween_helm") {
        // His from now on, and worn: the camp shows it so, and the arena's next level says so.
        helmBoughtByTheAsker();
        std::lock_guard<std::mutex> lock(book().mutex);
        auto [candy, fresh] = book().candy.emplace(askingUserId(), kStartCandy);
        return ok({{"success", true}, {"message", "Kürbishelm erhalten."}, {"halloween_helm", true}, {"halloween_candy", candy->second}});
    }
    std::lock_guard<std::mutex> lock(book().mutex);
    ++kit().dustFire;
    return ok({{"success", true}, {"message", "Feuerstaub gekauft."}, {"dust_type", "fire"}});
}

// The clan page's relations in force; none until the server names them.
std::mutex g_relationsMutex;
std::function<std::vector<fakes::ClanBond>()> g_relations;

std::vector<fakes::ClanBond> relationsInForce() {
    std::function<std::vector<fakes::ClanBond>()> source;
    {
        std::lock_guard<std::mutex> lock(g_relationsMutex);
        source = g_relations;
    }
    return source ? source() : std::vector<fakes::ClanBond>{};
}

// The asker's clan's relations, every relation of the world with both tags, and the tags of all
// clans; the asker's clan is adopted as the session's clan as well.
Reply relationsReply() {
    const SamplePlayer me = askingPlayer();
    json reply{{"error", false}};
    const struct {
        const char* kind;
        const char* mine;
        const char* global;
    } kinds[] = {{"war", "active_war_clan_ids", "active_wars_global"},
                 {"alliance", "active_alliance_clan_ids", "active_alliances_global"},
                 {"peace", "active_peace_clan_ids", "active_peace_global"},
                 {"neutral", "active_neutral_clan_ids", "active_neutral_global"}};
    const std::vector<fakes::ClanBond> bonds = relationsInForce();
    for (const auto& k : kinds) {
        json mine = json::array(), global = json::array();
        for (const fakes::ClanBond& p : bonds) {
            if (p.kind != k.kind) continue;
            global.push_back({{"clan_a", p.clanA}, {"clan_b", p.clanB}, {"clan_a_tag", sampleClan(p.clanA).tag},
                              {"clan_b_tag", sampleClan(p.clanB).tag}});
            if (me.clanId > 0 && p.clanA == me.clanId) mine.push_back(p.clanB);
            if (me.clanId > 0 && p.clanB == me.clanId) mine.push_back(p.clanA);
        }
        reply[k.mine] = mine;
        reply[k.global] = global;
    }
    json tags = json::array();
    for (const SampleClan& c : sampleClans()) tags.push_back({{"id", c.id}, {"tag", c.tag}});
    reply["clan_tags"] = tags;
    if (me.clanId > 0) {
        reply["viewer_clan_tag"] = sampleClan(me.clanId).tag;
        reply["clan_debug_clan_id"] = me.clanId;
    }
    return ok(reply);
}

// A coin picked up is booked at once: gold into the purse, a jackpot coin into the jackpot. Silver
// waits for the session's finish, which books the visit's silver with its kill bonus (the finish
// never carries gold).
void creditCoin(const std::string& type, double amount) {
    if (type == "gold") {
        Balances purse = balances();
        purse.gold += amount;
        setBalances(purse);
    } else if (type == "jackpot") {
        setJackpot(askingPlayer().jackpot + amount);
    }
}

// The maintenance kick: the switch's seconds after a player entered the arena, the next request of
// its arena is answered with maintenance, once per entry.
bool maintenanceKickDue(const std::string& action) {
    const double after = devSwitches().maintenanceKickSec;
    if (after <= 0) return false;
    static std::mutex mutex;
    static std::map<int64_t, double> due; // user id -> when the kick is due
    const double now = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    std::lock_guard<std::mutex> lock(mutex);
    if (action == "arena_join_bundle") {
        due[askingUserId()] = now + after;
        return false;
    }
    auto it = due.find(askingUserId());
    if (it == due.end() || now < it->second) return false;
    due.erase(it);
    // The client says so in its log only: the server's output says it too.
    std::printf("devserver: Wartungsmodus: %s wird aus der Arena geschickt (Antwort auf \"%s\")\n",
                askingPlayer().username.c_str(), action.c_str());
    std::fflush(stdout);
    return true;
}

// The arena's actions of "gameloop.php": credits and loot are granted, leaving books the session's
// silver into the sample player's purse, so the hub shows it after the return; the coins' gold
// and jackpot are booked as they are picked up.
Reply gameLoop(const fakes::RecordedRequest& r) {
    const json body = json::parse(r.body, nullptr, false);
    const std::string action = body.is_object() ? body.value("action", "") : "";
    if (maintenanceKickDue(action)) return ok({{"maintenance", true}});
    if (action == "refresh_arena_entry_grant") return ok({{"ok", true}});
    if (action == "maintenance_announce") {
        const bool on = devSwitches().maintenance;
        return ok({{"success", true}, {"show", on}, {"label", on ? "Wartungsarbeiten heute um 23:00 Uhr (ca. 30 Minuten)" : ""}});
    }
    if (action == "arena_vendor_buy") return vendorBuyReply(body);
    if (action == "events_calendar") {
        std::lock_guard<std::mutex> lock(book().mutex);
        const auto where = book().arenaOf.find(askingUserId());
        const bool practice = where == book().arenaOf.end() || where->second == 1;
        return ok(eventsCalendar(practice && !devSwitches().eventBannerOff));
    }
    if (action == "save_sp_rewards_setting")
        return ok({{"success", body.contains("disabled") && body["disabled"].is_boolean()}});
    if (action == "arena_switch_bundle") {
        // Where the player went: the Halloween arena's kills and loot bring candy.
        std::lock_guard<std::mutex> lock(book().mutex);
        book().arenaOf[askingUserId()] = int(number(body, "current_arena_id"));
        return ok({{"success", true}});
    }
    if (action == "arena_join_bundle") return ok({{"success", true}, {"arena_uses_remaining", 3}, {"skill_cooldown_remaining", 0}});
    if (action == "current_sp") {
        std::lock_guard<std::mutex> lock(book().mutex);
        return ok({{"success", true}, {"current_sp", standing().victoryPoints}});
    }
    if (action == "kill_enemy" || action == "pvp_kill") return killReply();
    if (action == "skill_try_use")
        return ok({{"success", true}, {"arena_uses_remaining", body.value("go_uses_remaining", 0)}, {"skill_cooldown", 60}});
    if (action == "use_item") return useItemReply(body);
    if (action == "use_alloy") return useAlloyReply(body);
    if (action == "set_alloy_state") return setAlloyStateReply(body);
    if (action == "alloy_hit_batch") return alloyHitBatchReply(body);
    if (action == "credit_skill_items") return creditSkillItemsReply(body);
    if (action == "crate_destroyed") {
        // The crate's SP are booked like the loot's, so the next total the player is told only grows.
        std::lock_guard<std::mutex> lock(book().mutex);
        Standing me = standing();
        me.victoryPoints += 1.5;
        setStanding(me);
        return ok({{"success", true}, {"amount", 1.5}, {"new_sp", me.victoryPoints}});
    }
    if (action == "loot_crate") {
        const std::string type = body.value("pickup_coin_type", "silver");
        const double amount = type == "jackpot" ? 50 : type == "gold" ? 2 : 25;
        creditCoin(type, amount);
        std::lock_guard<std::mutex> lock(book().mutex);
        Standing me = standing();
        me.victoryPoints += 0.5;
        setStanding(me);
        json reply{{"success", true}, {"type", type}, {"amount", amount}, {"amount_sp", 0.5},
                   {"new_sp", me.victoryPoints}, {"event_items", json::array({{{"name", "Wolfszahn"}, {"amount", 1}}})}};
        addCandy(book(), reply);
        return ok(reply);
    }
    if (action == "loot_gold_bomb") {
        // Every bomb of the sample world holds six coins, each one a player's once.
        {
            std::lock_guard<std::mutex> lock(book().mutex);
            const auto bomb = body.find("bomb_id");
            int& taken = book().bombCoins[{askingUserId(), bomb != body.end() && bomb->is_string() ? bomb->get<std::string>() : ""}];
            if (taken >= kGoldBombCoins) return ok({{"success", false}, {"message", "gold_bomb_empty_or_unknown"}});
            ++taken;
        }
        creditCoin("gold", 1);
        return ok({{"success", true}, {"type", "gold"}, {"amount", 1}});
    }
    if (action == "loot_gold_rain_drop") {
        creditCoin("gold", 1);
        return ok({{"success", true}, {"type", "gold"}, {"amount", 1}});
    }
    if (action == "switch_weapon") return switchWeaponReply(body);
    if (action == "spear_stock_use") return spearStockReply(body);
    if (action == "weapon_decay") return weaponDecayReply();
    if (action == "player_died") {
        std::lock_guard<std::mutex> lock(book().mutex);
        ++kit().deaths;
        std::printf("devserver: Gladiator gefallen%s\n", number(body, "pvp_death") == 1 ? " (durch einen Spieler)" : "");
        std::fflush(stdout);
        return ok({{"success", true}});
    }
    if (action == "consume_3wurf") return consumeTripleReply();
    if (action == "deactivate_3wurf") {
        std::lock_guard<std::mutex> lock(book().mutex);
        kit().tripleCharges = 0;
        return ok({{"success", true}});
    }
    if (action == "armor_decay") return ok({{"success", true}});
    if (action == "mark_arena_exit_intent" || action == "save_protection" || action == "net_used_on_enemy" ||
        action == "update_arena_position")
        return ok({{"success", true}});
    if (action == "finish_arena_session") {
        Balances purse = balances();
        purse.silver += number(body, "session_silver");
        setBalances(purse);
        std::lock_guard<std::mutex> lock(book().mutex);
        book().lastFinish = body;
        ++book().finishes;
        std::printf("devserver: Arena-Sitzung gebucht: %s\n", body.dump().c_str());
        std::fflush(stdout);
        return ok({{"success", true}});
    }
    return ok({{"success", false}, {"message", "unbekannte Aktion"}});
}

} // namespace

void arenaEntered(int arenaId) {
    std::lock_guard<std::mutex> lock(book().mutex);
    book().arenaOf[askingUserId()] = arenaId;
}

void readClanRelationsFrom(std::function<std::vector<fakes::ClanBond>()> source) {
    std::lock_guard<std::mutex> lock(g_relationsMutex);
    g_relations = std::move(source);
}

void coatedPlayerHit(int64_t userId, int weaponSlot) {
    std::lock_guard<std::mutex> lock(book().mutex);
    useCoatHit(book().kits[userId], std::clamp(weaponSlot, 1, 9));
}

std::string alloySlotsOfTheAsker() {
    std::lock_guard<std::mutex> lock(book().mutex);
    json slots = json::object();
    for (const auto& [slot, coat] : kit().alloySlots)
        slots[std::to_string(slot)] = {{"type", coat.first}, {"hits_left", coat.second}};
    return slots.dump();
}

int candyOfTheAsker() {
    std::lock_guard<std::mutex> lock(book().mutex);
    const auto it = book().candy.find(askingUserId());
    return it != book().candy.end() ? it->second : kStartCandy;
}

int goldBombCoinsTaken(int64_t userId, const std::string& bombId) {
    std::lock_guard<std::mutex> lock(book().mutex);
    const auto it = book().bombCoins.find({userId, bombId});
    return it == book().bombCoins.end() ? 0 : it->second;
}

std::string lastArenaFinish() {
    std::lock_guard<std::mutex> lock(book().mutex);
    return book().lastFinish.is_null() ? std::string() : book().lastFinish.dump();
}

void installArenaData(fakes::FakeWeb& web, const std::string& api) {
    // The camp data the arena waits for before it joins: the asker's clan, title and name colour
    // (the camp's routes, registered later, answer the same for him).
    web.onHandler("GET", api + "arena_client_lager.php", [](const fakes::RecordedRequest&) {
        const SamplePlayer me = askingPlayer();
        return ok({{"ok", true}, {"frame", {{"clan_tag", sampleClan(me.clanId).tag}}}, {"clan_id", me.clanId}});
    });
    web.onHandler("GET", api + "client/lager_extra.php", [](const fakes::RecordedRequest&) {
        const SamplePlayer me = askingPlayer();
        return ok({{"ok", true}, {"player_title", me.title}, {"name_color", "#e0c060"},
                   {"clan_tag", sampleClan(me.clanId).tag}, {"clan_id", me.clanId}});
    });
    // The HUD state follows what the arena run has booked so far.
    web.onHandler("GET", api + "client/arena_hud.php", [](const fakes::RecordedRequest&) { return hudReply(); });
    web.onHandler("POST", api + "client/arena_hud.php", [](const fakes::RecordedRequest&) {
        return ok({{"ok", true}, {"current_sp", standing().victoryPoints}});
    });
    // The entry mark: the asker is in the arena it names.
    web.onHandler("POST", api + "arena_client_enter.php", [](const fakes::RecordedRequest& r) {
        const json body = json::parse(r.body, nullptr, false);
        const int arena = body.is_object() ? int(number(body, "arena_id")) : 0;
        if (arena > 0) arenaEntered(arena);
        return ok({{"ok", true}, {"success", true}});
    });
    web.onHandler("GET", api + "get_level.php?relations_only=1", [](const fakes::RecordedRequest&) { return relationsReply(); });
    // The arenas a player may switch to; the third asks for the password "ostia", the fourth is the
    // Halloween event's, the rest show the other weathers.
    web.on("GET", api + "get_arena_list.php", Reply{200, R"({"success":true,"arenas":[
{"id":1,"name":"Übungsarena","author":"Ostrel","max_players":35,"min_level":1},
{"id":2,"name":"Sandgrube","author":"Ostrel","max_players":20,"min_level":1},
{"id":3,"name":"Clan-Halle","author":")" + std::string(world::kUsername) + R"(","clan":")" + world::kClanTag +
                                               R"(","max_players":10,"min_level":1,"password_required":true},
{"id":4,"name":"Halloween-Arena","author":"Ostrel","max_players":30,"min_level":1},
{"id":5,"name":"Nebelsumpf","author":"Ostrel","max_players":20,"min_level":1},
{"id":6,"name":"Sturmfeld","author":"Ostrel","max_players":20,"min_level":1},
{"id":7,"name":"Herbstwald","author":"Ostrel","max_players":20,"min_level":1},
{"id":8,"name":"Sonnenhang","author":"Ostrel","max_players":20,"min_level":1},
{"id":9,"name":"Eisfeld","author":"Ostrel","max_players":20,"min_level":1}]})"});
    web.onHandler("POST", api + "arena_join_password_verify.php", [](const fakes::RecordedRequest& r) {
        if (r.field("arena_id") == "3" && r.field("password") == "ostia") return Reply{200, R"({"success":true})"};
        return Reply{200, R"({"success":false,"message":"Falsches Passwort."})"};
    });
}

namespace {

// Every coin of the Halloween arena brings candy: the gold bomb's and the gold rain's as well as
// the crates' (which the loot itself counts).
Reply withCoinCandy(const fakes::RecordedRequest& r) {
    Reply reply = gameLoop(r);
    const json body = json::parse(r.body, nullptr, false);
    const std::string action = body.is_object() ? body.value("action", "") : "";
    if (action != "loot_gold_bomb" && action != "loot_gold_rain_drop") return reply;
    json loot = json::parse(reply.body, nullptr, false);
    if (!loot.is_object() || !loot.value("success", false)) return reply;
    {
        std::lock_guard<std::mutex> lock(book().mutex);
        addCandy(book(), loot);
    }
    reply.body = loot.dump();
    return reply;
}

} // namespace

void installArenaActions(fakes::FakeWeb& web, const std::string& api) { web.onHandler("POST", api + "gameloop.php", withCoinCandy); }

} // namespace devserver
