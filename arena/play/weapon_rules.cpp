/*
 * Converts between server text and weapon data in both directions and keeps no state between
 * calls. readLoaderCombat turns the loader reply into a LoadedCombat, and readSwitchReply sorts
 * the answer to a switchWeaponBody request into confirmed, retry later or refused. Both take some
 * of their numbers through jsonDouble, which falls back on leadingDecimal when the server sends a
 * number as text. In the other direction, writeWeaponFields copies a display record, lets
 * adjustWeaponDisplay correct the copy and writes it into an outgoing message.
 */
#include "arena/play/weapon_rules.h"

#include "app/asset_path.h"
#include "arena/play/json_tolerant.h"
#include "arena/world/world_json.h"

#include <algorithm>
#include <cctype>
#include <cmath>

bool isSpearName(const std::string& text) {
    return text.find("speer") != std::string::npos || text.find("lanze") != std::string::npos ||
           text.find("cornu") != std::string::npos;
}

// Marks out the longest plain decimal form first and hands only that piece to the number parser,
// so text behind it does no harm: "2.5 Sek" gives 2.5. out is written only on success, so a
// caller's default survives a failure.
bool leadingDecimal(const std::string& text, double& out) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r')) ++i;
    // Only plain decimal forms: no hexadecimal, infinity or NaN spellings.
    size_t j = i;
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
    size_t digits = 0;
    while (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j]))) ++j, ++digits;
    if (j < text.size() && text[j] == '.') {
        ++j;
        while (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j]))) ++j, ++digits;
    }
    // At least one digit is needed before or after the point, so "-", "." and an empty text all
    // fail here.
    if (digits == 0) return false;
    // An exponent counts only when a digit follows it: "3e2x" reads as 300, while "3em" ends
    // before the e and reads as 3.
    if (j < text.size() && (text[j] == 'e' || text[j] == 'E')) {
        size_t k = j + 1;
        if (k < text.size() && (text[k] == '+' || text[k] == '-')) ++k;
        if (k < text.size() && std::isdigit(static_cast<unsigned char>(text[k]))) {
            while (k < text.size() && std::isdigit(static_cast<unsigned char>(text[k]))) ++k;
            j = k;
        }
    }
    double v = 0;
    if (!arena::parseNumberPrefix(text.substr(i, j - i), v) || !std::isfinite(v)) return false;
    out = v;
    return true;
}

double jsonDouble(const Json& obj, const char* key) {
    const Json* v = jsonMember(obj, key);
    if (!v) return 0;
    if (v->is_number()) return v->get<double>();
    double d = 0;
    if (v->is_string() && leadingDecimal(v->get_ref<const std::string&>(), d)) return d;
    return 0;
}

std::string switchWeaponBody(int64_t inventoryId) {
    return Json{{"action", "switch_weapon"}, {"inventory_id", inventoryId}}.dump();
}

double switchRetryDelay(const std::string& message) {
    double delay = 0.4;
    const size_t at = message.find(" in ");
    double named = 0;
    // Only the first " in " is looked at. "... in 2.5 ..." gives 2.5 + 0.08 = 2.58 s; a named 0.01
    // or 60 is out of range, so the default applies and the result is 0.48 s.
    if (at != std::string::npos && leadingDecimal(message.substr(at + 4), named) && named >= 0.05 && named <= 10.0)
        delay = named;
    return delay + 0.08;
}

SwitchReply readSwitchReply(const HttpResponse& response, int32_t retriesLeft) {
    SwitchReply r;
    // A transport error becomes a null document, which is no object, so it ends below as Refused
    // with an empty notice.
    const Json body = response.error.empty() ? jsonParse(response.body) : Json();
    const bool object = body.is_object();
    if (object && jsonDoubleOr(body, "success") != 0) {
        r.kind = SwitchReply::Confirmed;
        // Each figure is set only when the reply carries it; an empty optional tells the caller to
        // keep its own value.
        if (jsonMember(body, "static_base_damage")) r.staticBaseDamage = jsonDouble(body, "static_base_damage");
        if (jsonMember(body, "active_weapon_damage")) r.activeWeaponDamage = jsonDouble(body, "active_weapon_damage");
        if (jsonMember(body, "durability")) r.durability = toInt32(jsonDouble(body, "durability"));
        return r;
    }
    const std::string message = object ? jsonStringOr(body, "message") : std::string();
    // Once the retries are used up, the same message falls through to Refused and its text is
    // shown to the player. The caller does the counting down.
    if (message.find("Nach dem Wurf") != std::string::npos && retriesLeft > 0) {
        r.kind = SwitchReply::RetryLater;
        r.retryDelay = switchRetryDelay(message);
        return r;
    }
    r.kind = SwitchReply::Refused;
    r.notice = message;
    return r;
}

LoadedCombat readLoaderCombat(const std::string& loaderText) {
    LoadedCombat c;
    const Json doc = jsonParse(loaderText);
    if (!doc.is_object()) return c;
    c.valid = true;
    const Json& glb = jsonObject(doc, "glb");
    c.glbIdle = confineAssetPath(jsonStringOr(glb, "idle"), "Eigenes Modell", webAssetPath);
    c.glbWalk = confineAssetPath(jsonStringOr(glb, "walk"), "Eigenes Modell", webAssetPath);
    c.glbAttack = confineAssetPath(jsonStringOr(glb, "attack"), "Eigenes Modell", webAssetPath);
    c.glbDead = confineAssetPath(jsonStringOr(glb, "dead"), "Eigenes Modell", webAssetPath);
    // The combat figures go through 32-bit floats, as the loader has always read them.
    const Json& combat = jsonObject(doc, "combat");
    c.staticBaseDamage = jsonFloatOr(combat, "static_base_damage", 0.0f);
    c.activeWeaponDamage = jsonFloatOr(combat, "active_weapon_damage", 0.0f);
    c.activeWeaponSlot = toInt32(jsonFloatOr(combat, "active_weapon_slot", 1.0f));
    c.weaponDurability = toInt32(jsonFloatOr(combat, "weapon_durability", 100.0f));
    c.critChancePct = jsonFloatOr(combat, "crit_chance_pct", 0.0f);
    const Json* list = jsonMember(doc, "weapons");
    if (list && list->is_array())
        for (const Json& e : *list) {
            LoadedWeapon w;
            w.slot = toInt32(jsonFloatOr(e, "slot", 0.0f));
            w.inventoryId = jsonIntOr(e, "inv_id");
            w.name = jsonStringOr(e, "name");
            w.image = confineAssetPath(jsonStringOr(e, "image"), "Waffenbild", webAssetPath);
            w.damage = toInt32(jsonFloatOr(e, "dmg", 0.0f));
            w.durability = toInt32(jsonFloatOr(e, "durability", 100.0f));
            w.level = toInt32(jsonFloatOr(e, "level", 1.0f));
            // This runs before the range check below, so an active entry in slot 12 still becomes
            // the active slot although it is not kept. With several active entries the last one
            // wins; one without a slot changes nothing.
            if (jsonDoubleOr(e, "active") != 0) c.activeWeaponSlot = jsonPresent(e, "slot") ? w.slot : c.activeWeaponSlot;
            if (w.slot >= 1 && w.slot <= 9) c.weapons.push_back(std::move(w));
        }
    // The durability of the first kept weapon in the active slot replaces the figure from the
    // combat block, which stands only when no kept weapon matches.
    for (const LoadedWeapon& w : c.weapons)
        if (w.slot == c.activeWeaponSlot) {
            c.weaponDurability = w.durability;
            break;
        }
    const Json& protection = jsonObject(doc, "protection");
    c.protectionMax = std::max(jsonDouble(protection, "max"), 0.0);
    c.protectionCur = std::max(jsonDouble(protection, "cur"), 0.0);
    // The current value is capped only when a maximum is known: 130 of 100 becomes 100, but 30
    // with a maximum of 0 stays 30.
    if (c.protectionMax > 0) c.protectionCur = std::min(c.protectionCur, c.protectionMax);
    return c;
}

void adjustWeaponDisplay(WeaponDisplay& d) {
    const std::string model = toLower(d.model);
    if (model.size() >= 8 && model.find("1axt.glb") != std::string::npos) {
        // Only small scales are enlarged: 0.05 becomes 2, while 12 is left as it is.
        if (d.scale < 10) d.scale *= 40;
        if (d.y < 1) d.y += 0.25f;
        d.x += 0.02f;
    } else if (model.find("speer") != std::string::npos) {
        d.scale *= 3.5f;
        d.y += 0.02f;
        d.z += 0.35f;
    }
}

void writeWeaponFields(Json& message, const WeaponDisplay* display, int32_t slot, int32_t alloyHitsLeft,
                       const std::string& alloyType) {
    message["hasWeapon"] = display != nullptr;
    if (!display) return;
    // The correction is not repeatable, since a spear's scale grows by 3.5 on each call. It must
    // therefore work on a copy, or every message sent would enlarge the caller's record further.
    WeaponDisplay d = *display;
    adjustWeaponDisplay(d);
    Json transform{{"x", d.x}, {"y", d.y}, {"z", d.z}, {"rx", d.rx}, {"ry", d.ry}, {"rz", d.rz}, {"scale", d.scale}};
    if (!d.bone.empty()) transform["bone"] = d.bone;
    message["weapon_transform"] = std::move(transform);
    message["special_weapon"] = d.model;
    message["weapon_name"] = d.name;
    message["weapon_slot"] = slot;
    message["weapon_scale"] = d.scale;
    message["scale"] = d.scale;
    // The alloy is named only while it has hits left; otherwise the key is still sent, as null.
    message["dust"] = alloyHitsLeft > 0 && !alloyType.empty() ? Json(alloyType) : Json(nullptr);
}
