/*
 * Turns ability names into icons, models and rolls, and decides when an ability may be requested
 * and what a confirmation means. Names are lower-cased or folded first and then searched for word
 * parts, so extra text around a name does no harm in the icon lookups. The functions keep no state
 * of their own: the caller passes in its values, its JSON reply or its random engine. An
 * activation passes checkSkillTry first, then the three skillConfirm functions read the reply, and
 * skillProgress draws on the resulting times.
 */
#include "arena/play/skill_rules.h"

#include "app/ascii_text.h"

#include "arena/world/world_json.h"

#include <algorithm>
#include <cmath>

namespace {

// Numbers sent as text, NaN and infinity all fail, so callers fall back to their default instead
// of clamping a useless value.
bool isNumber(const Json& reply, const char* key) {
    const Json* v = jsonMember(reply, key);
    return v && v->is_number() && std::isfinite(v->get<double>());
}

const char* const kStrength = "assets/images/icons/strength_ability.png";

} // namespace

bool skillNameHas(const std::string& name, const std::string& word) {
    return toLower(name).find(toLower(word)) != std::string::npos;
}

std::string activeSkillName(bool active, double activeLeft, const std::string& roll, const std::string& pickupName,
                            const std::string& skillName) {
    // Either sign of activity is enough: with active false and 0.3 left the name is still
    // returned.
    if (!active && activeLeft <= 0) return {};
    if (!roll.empty()) return roll;
    return pickupName.empty() ? skillName : pickupName;
}

std::string abilityIconForSkill(const std::string& name) {
    const std::string n = toLower(name);
    if (textHas(n, "mutige") && textHas(n, "abwehr")) return "assets/images/icons/shield_ability.png";
    // toLower leaves the umlaut alone, so the spellings with ä, a and ae are each tested.
    if (textHas(n, "akute") && (textHas(n, "stärk") || textHas(n, "stark") || textHas(n, "staerk"))) return kStrength;
    if (textHas(n, "intuitive") && textHas(n, "agilit")) return "assets/images/icons/speed_ability.png";
    if (textHas(n, "ewige")) return "assets/images/icons/skill_ewige_macht.png";
    // Empty rather than a default, so that skillIconPath can go on to its next choice.
    return {};
}

std::string foldSkillName(const std::string& name) {
    std::string out;
    out.reserve(name.size() + 4);
    for (size_t i = 0; i < name.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        // In UTF-8 these four letters are two bytes, the first being 0xC3. The bounds test lets a
        // lone 0xC3 at the end be copied as it is. Each pair becomes two ASCII letters, so the
        // result is as long as the input.
        if (c == 0xC3 && i + 1 < name.size()) {
            const unsigned char d = static_cast<unsigned char>(name[i + 1]);
            const char* folded = d == 0xA4 ? "ae" : d == 0xB6 ? "oe" : d == 0xBC ? "ue" : d == 0x9F ? "ss" : nullptr;
            if (folded) {
                out += folded;
                // Steps over the second byte; the loop's own increment passes the first.
                ++i;
                continue;
            }
        }
        out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c);
    }
    return out;
}

std::string skillIconFor(const std::string& name) {
    const std::string n = foldSkillName(name);
    if (textHas(n, "mutige") && textHas(n, "abwehr")) return "assets/images/icons/shield_ability.png";
    if (textHas(n, "akute") && (textHas(n, "staerk") || textHas(n, "stark"))) return kStrength;
    if (textHas(n, "intuitive") && textHas(n, "agilit")) return "assets/images/icons/speed_ability.png";
    if (textHas(n, "ewige")) return "assets/images/icons/skill_ewige_macht.png";
    return kStrength;
}

// Stricter than skillIconFor: "Akute Stark" gets the strength icon but no model. On false, model
// and scale are left untouched.
bool skillModelFor(const std::string& name, std::string& model, float& scale) {
    const std::string n = foldSkillName(name);
    if (n.starts_with("akute staerke") || n == "strength" || textHas(n, "strength_ability")) {
        model = "assets/models/fleisch.glb";
        scale = 1.45f;
        return true;
    }
    if (n.starts_with("mutige abwehr") || n == "shield" || textHas(n, "shield_ability")) {
        model = "assets/models/schild.glb";
        scale = 1.45f;
        return true;
    }
    return false;
}

std::string skillNameForCharacter(const std::string& characterName) {
    // The first match wins. The names returned contain the words the icon lookups search for.
    const std::string n = toLower(characterName);
    if (textHas(n, "magnus")) return "Mutige Abwehr";
    if (textHas(n, "priscus")) return "Akute Stärke";
    if (textHas(n, "versus")) return "Intuitive Agilität";
    if (textHas(n, "valeri")) return "Ewige Macht";
    return {};
}

std::string rollEwigeMacht(std::mt19937& rng) {
    static const char* const kRolls[] = {"Akute Stärke", "Mutige Abwehr", "Intuitive Agilität"};
    // Both bounds are included, so 0..2 must be kept in step with the three entries.
    return kRolls[std::uniform_int_distribution<int>(0, 2)(rng)];
}

// The order decides which notice the player sees: with 5 seconds of cooldown and no uses left, the
// answer is Cooldown, not NoSkill.
SkillTry checkSkillTry(const SkillTryInput& in) {
    if (in.down || in.requestPending) return SkillTry::Ignore;
    if (!in.statusSet) return SkillTry::NeedStatus;
    if (!in.haveSkill) return SkillTry::NoSkill;
    if (in.ownActive) return SkillTry::Ignore;
    if (in.cooldownLeft > 0) return SkillTry::Cooldown;
    if (in.usesLeft <= 0) return SkillTry::NoSkill;
    if (!in.socketOpen) return SkillTry::NoServer;
    return SkillTry::Send;
}

bool skillConfirmSucceeded(const Json& reply, bool& lenient) {
    lenient = false;
    const Json* v = jsonMember(reply, "success");
    if (!v) return false;
    if (v->is_boolean()) return v->get<bool>();
    if (v->is_number()) return v->get<double>() != 0.0;
    // Any other type ends here, so even the text "0" counts as success.
    lenient = true;
    return true;
}

int32_t skillConfirmUses(const Json& reply, int32_t defaultUses) {
    const int32_t uses = isNumber(reply, "arena_uses_remaining") ? toInt32(jsonDoubleOr(reply, "arena_uses_remaining")) : defaultUses;
    // The default is clamped as well: 5 becomes 3.
    return std::clamp(uses, 0, 3);
}

double skillConfirmCooldown(const Json& reply, double current) {
    double c = current;
    if (isNumber(reply, "skill_cooldown"))
        c = jsonDoubleOr(reply, "skill_cooldown");
    else if (isNumber(reply, "skill_cooldown_remaining"))
        c = jsonDoubleOr(reply, "skill_cooldown_remaining");
    // Zero or less is passed through unclamped, because applySkillRoll takes it as "keep the old
    // length". Otherwise 0.2 becomes 1 and 7200 becomes 3600.
    return c > 0 ? std::clamp(c, 1.0, 3600.0) : c;
}

// The ring empties while an ability runs and fills during the cooldown: 7 left of 21 gives 0.33,
// and 15 left of a 60 cooldown gives 0.75. Each divisor is tested first, and with no usable pair
// the result is 0.
float skillProgress(const SkillClock& c) {
    double p = 0;
    if (c.active && c.pickupActive && c.pickupDuration > 0)
        p = c.activeLeft / c.pickupDuration;
    else if (c.active && c.duration > 0)
        p = c.activeLeft / c.duration;
    else if (c.cooldownLeft > 0 && c.cooldown > 0)
        p = 1 - c.cooldownLeft / c.cooldown;
    return static_cast<float>(std::clamp(p, 0.0, 1.0));
}
