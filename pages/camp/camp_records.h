#pragma once
// What the camp's two GET replies hold, the readers that fill it, and the message an action's reply
// becomes. A member of the wrong JSON type counts as missing, so an odd reply degrades to defaults
// instead of failing the page.
#include "app/http.h"
#include "app/json_read.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

class CampPage;
struct SessionState;

struct CampCharacter {
    int32_t id = 0;
    std::string name;
    std::string image_path;
    bool is_owned = false;
    bool is_active = false;
    double price_silver = 0;
};

struct CampItem {
    int64_t inventory_id = 0;
    std::string name;
    int32_t level = 1;
    double durability = 100.0;
    bool is_equipped = false;
    bool is_gold_item = false;
    std::string image_path;
    double base_strength = 0;
    double base_defense = 0;
};

// The active gladiator as arena_client_lager.php reports it.
struct CampSnapshot {
    int64_t character_id = 0;
    std::string character_display;
    int32_t char_level = 1;
    int32_t training_tier = 1;
    std::string player_title;
    std::string league_name;
    double siegpunkte = 0;
    double total_defense = 0;
    double total_defense_cur = 0;
    std::string char_image;
    std::vector<CampCharacter> all_chars;
    std::vector<CampItem> armor_items;
    std::vector<CampItem> weapon_items;
    bool armor_needs_repair = false;
    bool weapon_needs_repair = false;
    bool merc_arena_blocked = false;
    bool premium_active = false;
    int32_t alloys_ice = 0;
    int32_t alloys_poison = 0;
    int32_t alloys_ruby = 0;
    int32_t footer_registered = 0;
    int32_t footer_online = 0;
};

// Upgrade curves, repair values and description of one inventory item.
struct CampItemConfig {
    std::string name;
    bool is_weapon = false;
    bool is_gold = false;
    bool currency_gold = false;
    std::optional<double> cost_l1;
    std::optional<double> cost_l250;
    int32_t step_base = 500;
    std::optional<double> str_l1, str_l250;
    std::optional<double> def_l1, def_l250;
    std::optional<double> iron_def_l1, iron_def_l250;
    double dur = 100.0;
    double repair_gold_full = 0;
    bool armor_suite = false;
    std::string desc;
};

struct CampWeaponInfo {
    int32_t key_slot = 0;
    double display_strength = 0;
    bool ranged = false;
    int32_t ammo_gold = 25;
    std::string ui_name;
};

struct CampAlloyInfo {
    std::string title;
    std::string video;
    std::string description;
};

// Everything beyond the snapshot, from client/lager_extra.php.
struct CampExtra {
    std::map<int64_t, CampItemConfig> items;
    std::map<std::string, CampAlloyInfo> alloy_info;
    bool upgrade_premium = false;
    double upgrade_cost_mul = 1.0;
    int32_t gold_armor_ramp_level = 100;
    double repair_cost_mul = 1.0;
    double gold_player_level_mul = 1.0;
    int32_t armor_base = 1100;
    int32_t armor_pieces = 1;
    int32_t weapon_base = 900;
    int32_t weapon_pieces = 1;
    double jackpot = 0;
    int32_t unread_messages = 0;
    std::string clan_name;
    bool two_fa = false;
    std::string player_title;
    std::string spec_name;
    std::string spec_icon;
    int32_t spec_count = 0;
    std::string alloy_price_tin = "600 Silber";
    std::string alloy_price_poison = "350 Gold";
    std::string alloy_price_fire = "550 Gold";
    std::vector<int64_t> weapon_order;
    std::map<int64_t, CampWeaponInfo> weapons;
    std::map<int64_t, double> armor_defense;
    std::map<int64_t, std::string> armor_names;
    bool halloween_event = false;
    bool halloween_can = false;
    bool halloween_worn = false;
    int32_t halloween_candy = 0;
    bool happy_hour_active = false;
    int32_t happy_hour_remaining_sec = 0;
    std::string happy_hour_ends_at;
};

// Replaces the page's snapshot and the session's identity and header values from a reply, or
// sets only loadError when the reply is not usable.
void parseCampSnapshot(CampPage& page, const std::string& body, long status);
// The same for a reply parsed on the worker (a discarded value is the unreadable reply).
void applyCampSnapshot(CampPage& page, const Json& reply, long status);
// What both take from the reply: snapshot and the session replaced (the purse only while
// purseStamp is the latest, SessionState::takePurse) and true, or only loadError set and false.
bool readCampSnapshot(const Json& reply, long status, SessionState& session, uint64_t purseStamp,
                      CampSnapshot& snapshot, std::string& loadError);
// Appends one CampItem per element of list (elements that are not objects are skipped).
void parseCampItem(const Json& list, std::vector<CampItem>& out);
// Replaces the page's extra data and updates the session; an unusable reply changes nothing.
void parseCampExtra(CampPage& page, const std::string& body);
void applyCampExtra(CampPage& page, const Json& reply);
// What both take from the reply: extra and the session replaced and true; false, nothing changed,
// for an unusable reply.
bool readCampExtra(const Json& reply, SessionState& session, CampExtra& extra);

struct CampMessage {
    std::string text;
    bool isError = false;
};

// The message an action reply becomes. kind 3 is a form action (a redirect counts as success),
// anything else the JSON gladiator switch.
CampMessage campActionMessage(int32_t kind, const HttpResponse& reply, const std::string& successText,
                              bool equipWeaponHint);
// Text without <...> tags, trimmed of blanks; empty when nothing but blanks remains.
std::string stripMarkup(const std::string& text);

// Strictly typed readers of the camp replies: a missing member or one of another JSON type gives
// the default. Whole numbers saturate into their field instead of wrapping.
namespace camp {
bool boolAt(const Json& obj, const char* key, bool def = false);
int32_t intAt(const Json& obj, const char* key, int32_t def = 0);
int64_t int64At(const Json& obj, const char* key, int64_t def = 0);
double numberAt(const Json& obj, const char* key, double def = 0);
std::string stringAt(const Json& obj, const char* key, const std::string& def = {});
// Present only when the member is a JSON number.
std::optional<double> optionalNumberAt(const Json& obj, const char* key);
// The member when it is an object, else null.
const Json* objectAt(const Json& obj, const char* key);
// '#' and six hexadecimal digits.
} // namespace camp
