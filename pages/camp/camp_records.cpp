/*
 * Turns the camp's server replies into records and user messages. The typed getters replace a
 * missing or mistyped member with a default, so one odd field does not spoil a whole reply. Both
 * readers first reject a reply that failed to parse or is not ok, then fill a local record and
 * move it over the caller's at the end; on the way they also update the session, which is shared
 * beyond this page. Action replies take a separate path, where the kind of request, the HTTP
 * status and the JSON body together decide the text and whether it is an error.
 */
#include "pages/camp/camp_records.h"

#include "app/log.h"
#include "app/session_state.h"
#include "pages/page_json.h"
#include "ui/translate.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>

namespace camp {

namespace {

// The pointer leads into obj and lives only as long as it does. Anything but an object has no
// members here, so the getters can be called on any JSON value.
const Json* member(const Json& obj, const char* key) {
    if (!obj.is_object()) return nullptr;
    auto it = obj.find(key);
    return it == obj.end() ? nullptr : &*it;
}

} // namespace

// Only a JSON true or false counts; a number such as 1 or the text "true" gives def.
bool boolAt(const Json& obj, const char* key, bool def) {
    const Json* v = member(obj, key);
    return v && v->is_boolean() ? v->get<bool>() : def;
}

int64_t int64At(const Json& obj, const char* key, int64_t def) {
    const Json* v = member(obj, key);
    if (!v || !v->is_number()) return def;
    // is_number_integer is also true for unsigned values, so this test has to come first: above
    // the signed maximum, a plain int64_t read would wrap to a negative number.
    if (v->is_number_unsigned()) {
        const uint64_t u = v->get<uint64_t>();
        return u > uint64_t(std::numeric_limits<int64_t>::max()) ? std::numeric_limits<int64_t>::max() : int64_t(u);
    }
    if (v->is_number_integer()) return v->get<int64_t>();
    const double d = v->get<double>();
    if (std::isnan(d)) return def;
    // 2^63 is the first double past the range; the comparison keeps the cast defined.
    if (d >= 9223372036854775807.0) return std::numeric_limits<int64_t>::max();
    if (d <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
    // Fractions are cut towards zero: 7.9 becomes 7 and -7.9 becomes -7.
    return int64_t(d);
}

int32_t intAt(const Json& obj, const char* key, int32_t def) {
    const Json* v = member(obj, key);
    if (!v || !v->is_number()) return def;
    // Reads in 64 bits first and then saturates, so 3000000000 becomes 2147483647 rather than
    // wrapping to a negative number.
    const int64_t wide = int64At(obj, key, def);
    if (wide > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (wide < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return int32_t(wide);
}

double numberAt(const Json& obj, const char* key, double def) {
    const Json* v = member(obj, key);
    return v && v->is_number() ? v->get<double>() : def;
}

std::string stringAt(const Json& obj, const char* key, const std::string& def) {
    const Json* v = member(obj, key);
    return v && v->is_string() ? v->get<std::string>() : def;
}

// Keeps "not given" apart from a real 0. The price rules depend on this: an absent curve end
// selects their fallback, while a 0 is a valid point of the curve.
std::optional<double> optionalNumberAt(const Json& obj, const char* key) {
    const Json* v = member(obj, key);
    if (!v || !v->is_number()) return std::nullopt;
    return v->get<double>();
}

const Json* objectAt(const Json& obj, const char* key) {
    const Json* v = member(obj, key);
    return v && v->is_object() ? v : nullptr;
}

} // namespace camp

using namespace camp;

// Appends to out without clearing it, so the caller passes an empty list for a fresh result.
// Entries that are not objects are skipped; an item without level or durability counts as level 1
// with 100 durability.
void parseCampItem(const Json& list, std::vector<CampItem>& out) {
    if (!list.is_array()) return;
    for (const Json& e : list) {
        if (!e.is_object()) continue;
        CampItem item;
        item.inventory_id = int64At(e, "inventory_id", 0);
        item.name = stringAt(e, "name");
        item.level = intAt(e, "level", 1);
        item.durability = numberAt(e, "durability", 100.0);
        item.is_equipped = camp::boolAt(e, "is_equipped");
        item.is_gold_item = camp::boolAt(e, "is_gold_item");
        item.image_path = assetAt(e, "image_path", "Lager-Gegenstand");
        item.base_strength = numberAt(e, "base_strength");
        item.base_defense = numberAt(e, "base_defense");
        out.push_back(std::move(item));
    }
}

namespace {

const Json& arrayOrEmpty(const Json& obj, const char* key) {
    // Static, so that the returned reference stays valid after the call and callers can loop over
    // a missing list without a test of their own.
    static const Json empty = Json::array();
    if (!obj.is_object()) return empty;
    auto it = obj.find(key);
    return it != obj.end() && it->is_array() ? *it : empty;
}

} // namespace

bool readCampSnapshot(const Json& reply, long status, SessionState& session, uint64_t purseStamp,
                      CampSnapshot& snapshot, std::string& loadError) {
    // The text does more than inform: while nothing is loaded, CampPage::tick starts a load only
    // if loadError is empty, so a failed load is not repeated on every tick. The next load that
    // starts clears it.
    if (reply.is_discarded()) {
        loadError = std::string(trText("Lagerstätte nicht ladbar (HTTP ")) + std::to_string(status) + ")";
        logWarn("[camp] Lagerstätte nicht ladbar (HTTP " + std::to_string(status) + ")");
        return false;
    }
    if (!camp::boolAt(reply, "ok")) {
        loadError = stringAt(reply, "message", trText("Lagerstätte nicht ladbar."));
        logWarn("[camp] Lagerstätte abgelehnt: " + printableForLog(loadError));
        return false;
    }

    // Filled apart from the caller's snapshot, so members the reply lacks fall back to defaults
    // instead of keeping values from the previous load.
    CampSnapshot s;
    s.character_id = int64At(reply, "character_id");
    s.character_display = stringAt(reply, "character_display");
    s.char_level = intAt(reply, "char_level", 1);
    s.training_tier = intAt(reply, "training_tier", 1);
    s.player_title = stringAt(reply, "player_title", trText("Anfänger"));
    s.league_name = stringAt(reply, "league_name");
    s.siegpunkte = numberAt(reply, "siegpunkte");
    s.total_defense = numberAt(reply, "total_defense");
    s.total_defense_cur = numberAt(reply, "total_defense_cur");
    s.char_image = assetAt(reply, "char_image", "Lager-Gladiator");
    s.armor_needs_repair = camp::boolAt(reply, "armor_needs_repair");
    s.weapon_needs_repair = camp::boolAt(reply, "weapon_needs_repair");
    s.merc_arena_blocked = camp::boolAt(reply, "merc_arena_blocked");
    s.premium_active = camp::boolAt(reply, "premium_active");
    if (const Json* alloys = objectAt(reply, "alloys")) {
        s.alloys_ice = intAt(*alloys, "ice");
        s.alloys_poison = intAt(*alloys, "poison");
        s.alloys_ruby = intAt(*alloys, "ruby");
    }
    for (const Json& e : arrayOrEmpty(reply, "all_chars")) {
        if (!e.is_object()) continue;
        CampCharacter c;
        c.id = intAt(e, "id");
        c.name = stringAt(e, "name");
        c.image_path = assetAt(e, "image_path", "Lager-Charakter");
        c.is_owned = camp::boolAt(e, "is_owned");
        c.is_active = camp::boolAt(e, "is_active");
        c.price_silver = numberAt(e, "price_silver");
        s.all_chars.push_back(std::move(c));
    }
    parseCampItem(arrayOrEmpty(reply, "armor_items"), s.armor_items);
    parseCampItem(arrayOrEmpty(reply, "weapon_items"), s.weapon_items);

    // The frame carries the header values that belong to the session. A missing username keeps the
    // current one.
    if (const Json* frame = objectAt(reply, "frame")) {
        session.username = stringAt(*frame, "username", session.username);
        session.rank = intAt(*frame, "rank");
        // The stamp was drawn when this request started. The session decides by it whether the
        // balances of this reply may replace the ones it holds; the other frame values are taken
        // either way.
        if (session.takePurse(purseStamp)) {
            session.silver = numberAt(*frame, "silver");
            session.gold = numberAt(*frame, "gold");
        }
        const std::string tag = stringAt(*frame, "clan_tag");
        // An empty tag leaves the known one in place, as the extra reply may also have supplied
        // it.
        if (!tag.empty()) session.clanTag = tag;
        session.isAdmin = camp::boolAt(*frame, "is_admin");
        s.footer_registered = intAt(*frame, "footer_registered");
        s.footer_online = intAt(*frame, "footer_online");
    }

    // From here on s has been moved from, so the session lines below read from snapshot.
    snapshot = std::move(s);

    session.characterId = snapshot.character_id;
    session.characterName = stringAt(reply, "character_name", session.characterName);
    session.level = snapshot.char_level;
    session.trainingTier = snapshot.training_tier;
    const int64_t clan = int64At(reply, "clan_id");
    // Only a positive id is taken over; 0 or a negative number leaves the session's clan as it is.
    if (clan > 0) session.clanId = clan;
    return true;
}

bool readCampExtra(const Json& reply, SessionState& session, CampExtra& extra) {
    // A reply that does not parse or says no keeps the previous record, without a word.
    if (reply.is_discarded() || !camp::boolAt(reply, "ok")) return false;
    // Starts from the record's own defaults. Nothing below returns early, so the session changes
    // made along the way always go with a completed record.
    CampExtra x;
    x.jackpot = numberAt(reply, "jackpot");
    x.unread_messages = intAt(reply, "unread_messages");
    x.clan_name = stringAt(reply, "clan_name");
    x.two_fa = camp::boolAt(reply, "two_fa");
    x.player_title = stringAt(reply, "player_title");
    // The snapshot's title is kept in its own record; only this one reaches the session, and only
    // if it is not empty.
    if (!x.player_title.empty()) session.playerTitle = x.player_title;

    // A colour of the form #RRGGBB is kept; any other text clears the old one.
    if (auto it = reply.find("name_color"); it != reply.end() && it->is_string()) {
        const std::string colour = it->get<std::string>();
        // "#FFAA00" is kept, while "red" or an empty text clears the colour.
        session.nameColor = colour.size() == 7 && colour[0] == '#' ? colour : std::string();
        // Set for a cleared colour too. A reply without this text leaves both the colour and the
        // flag untouched.
        session.nameColorSet = true;
    }
    const std::string tag = stringAt(reply, "clan_tag");
    if (!tag.empty()) session.clanTag = tag;
    const int64_t clan = int64At(reply, "clan_id");
    if (clan > 0) session.clanId = clan;

    x.spec_name = stringAt(reply, "spec_name");
    x.spec_icon = assetAt(reply, "spec_icon", "Lager-Spezialisierung");
    x.spec_count = intAt(reply, "spec_count");
    if (const Json* prices = objectAt(reply, "alloy_prices")) {
        // The prices are texts, and x is still fresh here, so the fallback is the record's default
        // and not the price of an earlier reply.
        x.alloy_price_tin = stringAt(*prices, "tin", x.alloy_price_tin);
        x.alloy_price_poison = stringAt(*prices, "poison", x.alloy_price_poison);
        x.alloy_price_fire = stringAt(*prices, "fire", x.alloy_price_fire);
    }
    for (const Json& e : arrayOrEmpty(reply, "weapons")) {
        if (!e.is_object()) continue;
        const int64_t id = int64At(e, "inventory_id");
        CampWeaponInfo w;
        w.key_slot = intAt(e, "key_slot");
        w.display_strength = numberAt(e, "display_strength");
        w.ranged = camp::boolAt(e, "ranged");
        w.ammo_gold = intAt(e, "ammo_gold");
        // Negative prices are stored as 0, so readers of the record have a single value for "no
        // positive price".
        if (w.ammo_gold < 1) w.ammo_gold = 0;
        w.ui_name = stringAt(e, "ui_name");
        // The order list keeps the sequence of the reply, which a lookup by id does not need to
        // preserve. A repeated id is listed twice here but has one record, the last one;
        // CampPage::orderedWeapons ignores the repetition.
        x.weapon_order.push_back(id);
        x.weapons[id] = std::move(w);
    }
    for (const Json& e : arrayOrEmpty(reply, "armor")) {
        if (!e.is_object()) continue;
        const int64_t id = int64At(e, "inventory_id");
        // Value and name lie in two lookups under the same id and are filled together, so an id
        // found in one is in the other as well.
        x.armor_defense[id] = numberAt(e, "display_defense");
        x.armor_names[id] = stringAt(e, "ui_name");
    }
    for (const Json& e : arrayOrEmpty(reply, "items")) {
        if (!e.is_object()) continue;
        CampItemConfig c;
        c.name = stringAt(e, "name");
        c.is_weapon = camp::boolAt(e, "is_weapon");
        c.is_gold = camp::boolAt(e, "is_gold");
        // Only the exact text "gold" sets this; any other currency, or none, counts as not gold.
        c.currency_gold = stringAt(e, "currency") == "gold";
        // Each curve works only with both of its ends. If one is missing, upgradeStepCost takes
        // level times step_base: with the default of 500, the step to level 10 costs 5000 before
        // the multiplier.
        c.cost_l1 = optionalNumberAt(e, "cost_l1");
        c.cost_l250 = optionalNumberAt(e, "cost_l250");
        c.step_base = intAt(e, "step_base", 500);
        c.str_l1 = optionalNumberAt(e, "str_l1");
        c.str_l250 = optionalNumberAt(e, "str_l250");
        c.def_l1 = optionalNumberAt(e, "def_l1");
        c.def_l250 = optionalNumberAt(e, "def_l250");
        c.iron_def_l1 = optionalNumberAt(e, "iron_def_l1");
        c.iron_def_l250 = optionalNumberAt(e, "iron_def_l250");
        c.dur = numberAt(e, "dur", 100.0);
        c.repair_gold_full = numberAt(e, "repair_gold_full");
        c.armor_suite = camp::boolAt(e, "armor_suite");
        c.desc = stringAt(e, "desc");
        // The id is the key and is not stored in the record itself; a later entry with the same id
        // replaces the earlier one.
        x.items[int64At(e, "inventory_id")] = std::move(c);
    }
    if (const Json* info = objectAt(reply, "alloy_info")) {
        for (auto it = info->begin(); it != info->end(); ++it) {
            if (!it->is_object()) continue;
            // The member names of the object serve as keys, so new alloy types need no change
            // here.
            x.alloy_info[it.key()] =
                CampAlloyInfo{stringAt(*it, "title"), assetAt(*it, "video", "Legierungsvideo"), stringAt(*it, "description")};
        }
    }
    if (const Json* h = objectAt(reply, "halloween")) {
        x.halloween_event = camp::boolAt(*h, "event");
        x.halloween_candy = intAt(*h, "candy");
        x.halloween_can = camp::boolAt(*h, "can");
        x.halloween_worn = camp::boolAt(*h, "worn");
        // Copied only when the block is present; without it the session keeps its earlier event
        // values.
        session.eventActive = x.halloween_event;
        session.eventCandy = x.halloween_candy;
    }
    if (const Json* u = objectAt(reply, "upgrade_cfg")) {
        x.upgrade_premium = camp::boolAt(*u, "premium");
        // A multiplier of 1 leaves prices unchanged, so a block without this member still gives
        // the plain curve price.
        x.upgrade_cost_mul = numberAt(*u, "cost_mul", 1.0);
        x.gold_armor_ramp_level = intAt(*u, "gold_armor_ramp_level", 100);
    }
    if (const Json* r = objectAt(reply, "repair_cfg")) {
        x.repair_cost_mul = numberAt(*r, "cost_mul", 1.0);
        x.gold_player_level_mul = numberAt(*r, "gold_player_level_mul", 1.0);
        x.armor_base = intAt(*r, "armor_base", 1100);
        // repairQuote divides by the piece counts, so they must be at least 1. With a count of 0,
        // any positive gain would give an infinite cost, shown as the largest 32-bit number.
        x.armor_pieces = std::max(intAt(*r, "armor_pieces", 1), 1);
        x.weapon_base = intAt(*r, "weapon_base", 900);
        x.weapon_pieces = std::max(intAt(*r, "weapon_pieces", 1), 1);
    }
    if (const Json* h = objectAt(reply, "happy_hour")) {
        x.happy_hour_active = camp::boolAt(*h, "active");
        // A negative remainder, as from a period already over, is stored as 0.
        x.happy_hour_remaining_sec = std::max(intAt(*h, "remaining_sec"), 0);
        // Also the key under which the page looks up whether the player has hidden this notice, so
        // it is kept as the server's text.
        x.happy_hour_ends_at = stringAt(*h, "ends_at");
    }
    extra = std::move(x);
    return true;
}

// Drops everything from "<" to the next ">" and trims blanks at both ends: " <b>Zu wenig</b> Gold"
// becomes "Zu wenig Gold". A "<" that is never closed swallows the rest of the text, and a stray
// ">" is left out.
std::string stripMarkup(const std::string& text) {
    std::string out;
    bool inTag = false;
    for (char c : text) {
        if (inTag) {
            if (c == '>') inTag = false;
        } else if (c == '<') {
            inTag = true;
        } else if (c != '>') {
            out += c;
        }
    }
    const char* blanks = " \t\r\n";
    const size_t first = out.find_first_not_of(blanks);
    // Nothing but tags and blanks gives an empty text, which campActionMessage replaces with its
    // own wording.
    if (first == std::string::npos) return {};
    return out.substr(first, out.find_last_not_of(blanks) - first + 1);
}

CampMessage campActionMessage(int32_t kind, const HttpResponse& r, const std::string& successText, bool weaponHint) {
    // A transport error is settled first, because status and body say nothing useful without a
    // completed reply.
    if (!r.error.empty()) return {trText("Verbindung fehlgeschlagen: ") + r.error, true};
    const std::string n = std::to_string(r.status);
    const Json body = jsonParse(r.body);
    // ok and message decide; a missing (or mistyped) message falls back by ok.
    auto byOk = [&](const Json& reply) -> CampMessage {
        const bool ok = camp::boolAt(reply, "ok");
        std::string text = stripMarkup(camp::stringAt(reply, "message"));
        // Tested after stripping, so a message such as "<br>" falls back too and the player never
        // gets a blank line.
        if (text.empty()) text = ok ? successText : std::string(trText("Fehlgeschlagen."));
        return {text, !ok};
    };
    if (kind == 3) {
        // JSON with an ok member outranks the status: a refusal sent with a redirect status is
        // still reported as a refusal.
        if (body.is_object() && body.contains("ok")) return byOk(body);
        // The web page answers a form it took with a redirect, wherever that leads.
        if (r.status >= 300 && r.status <= 399) {
            // With the hint set, the redirect is not reported as success; the player is told about
            // the arena keys instead. pollReplies clears the hint once such a reply has arrived.
            if (weaponHint) return {trText("Waffen werden in der Arena über die Tasten 1–9 ausgerüstet."), true};
            return {successText, false};
        }
        // A plain page with status 200 ends here as well: for a form, only a redirect or an ok
        // member shows that the action was taken.
        return {trText("Aktion nicht ausgeführt (HTTP ") + n + ").", true};
    }
    // The other kinds expect JSON, so a redirect or a web page counts as a failure for them.
    if (body.is_discarded()) return {trText("Unerwartete Antwort (HTTP ") + n + ").", true};
    return byOk(body);
}
