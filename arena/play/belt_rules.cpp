/*
 * Sorts belt items into classes by pieces of their German or English names and decides whether
 * pressing a slot may become a `use_item` request. checkBeltUse runs the guards on the belt, the
 * player's condition, the in-flight flag and the combat stamps. Once a request is answered,
 * applyBeltUpdate brings the belt in line with the reply. The stamps are compared with the
 * caller's clock, so both must use the same time base. pickAimTarget stands apart and works on
 * positions alone.
 */
#include "arena/play/belt_rules.h"

#include "app/ascii_text.h"

#include "arena/world/world_json.h"

#include <algorithm>
#include <cmath>

namespace {

// Expects a name already lowered. Whetstones are ruled out first, so they wait out combat even if
// the name also mentions oil.
bool isWeaponOil(const std::string& n) {
    if (textHas(n, "schleifstein") || textHas(n, "whetstone")) return false;
    // "waffen-Öl": the capital umlaut is not lowered, so it is listed as it is written.
    return textHas(n, "waffen-öl") || textHas(n, "waffen-Öl") || textHas(n, "waffenöl") || textHas(n, "waffen-oel") || textHas(n, "waffen-ol") ||
           textHas(n, "weapon oil");
}

double healStamp(const CombatStamps& s) { return std::max({s.lastAttackAt, s.lastSwingAt, s.lastEnemyHitAt}); }
// Swings are left out here: a swing at 100 blocks a heal potion at 105, but by itself no other
// item.
double combatStamp(const CombatStamps& s) { return std::max({s.lastAttackAt, s.lastEnemyHitAt, s.lastNetAt, s.lastHostileActAt}); }

} // namespace

bool isTransformationItem(const std::string& name) {
    const std::string n = toLower(name);
    return textHas(n, "verwandlung") || textHas(n, "seaquoiadendron");
}
bool isWeaponCareItem(const std::string& name) {
    const std::string n = toLower(name);
    return textHas(n, "waffen-öl") || textHas(n, "waffen-oel") || textHas(n, "waffen-ol") || textHas(n, "schleifstein");
}
bool isHealPotion(const std::string& name) {
    const std::string n = toLower(name);
    return textHas(n, "heiltrank") || textHas(n, "heal potion") || (textHas(n, "heal") && textHas(n, "trank"));
}
bool isTripleThrowItem(const std::string& name) {
    const std::string n = toLower(name);
    return textHas(n, "3wurf") || textHas(n, "3 wurf") || textHas(n, "arma praesterno");
}
bool isCombatExemptItem(const std::string& name) {
    const std::string n = toLower(name);
    return isWeaponOil(n) || isTripleThrowItem(n) || textHas(n, "brandtrank") || textHas(n, "firebomb") ||
           (textHas(n, "brand") && textHas(n, "trank")) || textHas(n, "reichweiten") || textHas(n, "longus");
}
bool isRecipeItem(const std::string& name) { return toLower(name).starts_with("rezept:"); }

bool inCombat(const CombatStamps& s, double now) {
    const double m = combatStamp(s);
    // Without the test for 0, "never" would read as combat during the first 10 s of the clock.
    // Exactly 10 s after the stamp the window is over.
    return m > 0 && now - m < 10;
}

bool itemOnCooldown(const CombatStamps& s, const std::string& name, double now) {
    if (isHealPotion(name)) {
        const double m = healStamp(s);
        return m > 0 && now - m < 10;
    }
    return inCombat(s, now) && !isCombatExemptItem(name);
}

// Picks the same stamp as itemOnCooldown, so the number fits the refusal: a stamp at 100 and now
// 103.4 leave 6.6 s, shown as 7.
int32_t itemCooldownLeft(const CombatStamps& s, const std::string& name, double now) {
    const double m = isHealPotion(name) ? healStamp(s) : combatStamp(s);
    return std::max(static_cast<int32_t>(std::ceil(10 - (now - m))), 1);
}

// The first guard that applies decides, so their order sets which message the player sees. Besides
// the result it changes flight, and it fills itemOut even when the use is refused.
BeltRefusal checkBeltUse(const std::vector<BeltItem>& belt, int32_t slot, const BeltUseInput& in, BeltFlight& flight,
                         double now, const BeltItem** itemOut) {
    const BeltItem* item = nullptr;
    for (const BeltItem& b : belt)
        if (b.slot == slot) {
            item = &b;
            break;
        }
    if (itemOut) *itemOut = item;
    if (in.transformed) return BeltRefusal::Transformed;
    // A transformation item gets past sleep; an empty slot does not, and answers Asleep rather
    // than NoSlot.
    if (in.asleep && !(item && isTransformationItem(item->name))) return BeltRefusal::Asleep;
    if (in.netted) return BeltRefusal::Netted;
    // Dropped before the flag is tested, so a reply that never came blocks the belt for 3 s at
    // most.
    if (flight.inFlight && now - flight.sentAt > 3) flight.inFlight = false; // a lost reply
    if (flight.inFlight) {
        // One slot is remembered, and a later press replaces it. It is queued before the item is
        // checked, so it may be an empty slot.
        flight.queuedSlot = slot;
        return BeltRefusal::Queued;
    }
    if (!item) return BeltRefusal::NoSlot;
    const std::string& name = item->name;
    if (isRecipeItem(name)) return BeltRefusal::Silent;
    if (in.itemCooldownUntil > now) return BeltRefusal::ItemCooldown;
    if (isTransformationItem(name) && (in.inSafeZone || in.blinded)) return BeltRefusal::Silent;
    if (isWeaponCareItem(name)) {
        // Tested before the spear, so a spear at 100 or more answers DurabilityFull instead of
        // staying silent.
        if (in.weaponDurability >= 100) return BeltRefusal::DurabilityFull;
        if (in.spearInHand) return BeltRefusal::Silent;
    }
    if (isTripleThrowItem(name)) {
        // Comes before the spear and combat checks, so a running triple throw can be switched off
        // with any weapon and in combat.
        if (in.tripleActive && in.tripleCharges > 0) return BeltRefusal::TripleOff;
        if (!in.spearInHand) return BeltRefusal::TripleNeedsSpear;
    }
    if (itemOnCooldown(in.stamps, name, now)) return BeltRefusal::CombatWindow;
    return BeltRefusal::None;
}

Json useItemBody(const BeltItem& item, int32_t slot, double maxHp, double hp, bool inCombatFlag) {
    return Json{{"action", "use_item"},
                {"inventory_id", item.inventoryId},
                {"belt_slot", slot},
                {"player_max_hp", maxHp},
                {"current_protection", std::max(hp, 0.0)},
                {"is_in_combat", inCombatFlag ? 1 : 0}};
}

AimResult pickAimTarget(const std::vector<AimCandidate>& candidates, float px, float pz, float yaw, float range) {
    AimResult r;
    const float fx = std::sin(yaw), fz = std::cos(yaw);
    float best = 1e9f;
    for (const AimCandidate& c : candidates) {
        const float dx = c.x - px, dz = c.z - pz;
        const float d = std::sqrt(dx * dx + dz * dz);
        // Counted at any angle and even closer than 0.2, but not taken as a target.
        if (c.transformed) {
            if (d <= range) ++r.transformedInRange;
            continue;
        }
        // The lower limit also keeps the division by d below away from zero.
        if (d > range || d < 0.2f) continue;
        // The dot product of two unit vectors is the cosine of the angle, and 0.5 is 60 degrees.
        // Facing +z, an offset of (4, 3) gives 0.6 and passes; (4, 2) gives about 0.45 and is
        // skipped.
        if ((dx / d) * fx + (dz / d) * fz < 0.5f) continue;
        if (d < best) {
            best = d;
            r.found = true;
            r.target = c;
        }
    }
    return r;
}

bool applyBeltUpdate(std::vector<BeltItem>& belt, int32_t slot, const Json& reply, int32_t& remaining) {
    // remaining is left untouched here, so it means something only after a true result.
    if (!jsonFlag(reply, "consumed")) return false;
    remaining = std::max(toInt32(jsonDoubleOr(reply, "slot_remaining")), 0);
    auto it = std::find_if(belt.begin(), belt.end(), [&](const BeltItem& b) { return b.slot == slot; });
    // The slot may have been emptied meanwhile; remaining is still set, and the result is still
    // true.
    if (it != belt.end()) {
        if (remaining > 0)
            it->quantity = remaining;
        else
            belt.erase(it);
    }
    return true;
}
