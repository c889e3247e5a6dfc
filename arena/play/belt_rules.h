#pragma once
// Belt items on the client side: what class an item is, whether it may be used now, the body of
// the `use_item` request, the target in front of the gladiator and the belt after a consumption.
// The screen shows the refusals and sends the requests.
#include "app/json_read.h"
#include "arena/session/arena_records.h"

#include <cstdint>
#include <string>
#include <vector>

bool isTransformationItem(const std::string& name);
bool isWeaponCareItem(const std::string& name); // oil or whetstone: refused at full durability
bool isHealPotion(const std::string& name);
bool isTripleThrowItem(const std::string& name);
bool isCombatExemptItem(const std::string& name); // weapon oil, triple throw, fire bomb, range potion
bool isRecipeItem(const std::string& name);

// Glfw-time stamps of the last combat acts; 0 = never.
struct CombatStamps {
    double lastAttackAt = 0;
    double lastSwingAt = 0;
    double lastEnemyHitAt = 0;
    double lastNetAt = 0;
    double lastHostileActAt = 0;
};
// Combat lasts 10 s after the last attack, enemy hit, net or hostile act.
bool inCombat(const CombatStamps& s, double now);
// Heal potions wait 10 s after an attack, swing or enemy hit (a net does not count); other items
// wait while in combat unless exempt.
bool itemOnCooldown(const CombatStamps& s, const std::string& name, double now);
// Whole seconds until the window ends, at least 1.
int32_t itemCooldownLeft(const CombatStamps& s, const std::string& name, double now);

// Why a belt slot press sends nothing, in the order the checks run.
enum class BeltRefusal {
    None,          // send use_item
    Transformed,   // "fight.transItems"
    Asleep,        // "fight.youSleep"
    Netted,        // "fight.netted"
    Queued,        // a use is in flight: the slot is remembered
    NoSlot,        // "fight.noSlot" + slot
    Silent,        // a recipe, a transformation in the safe zone or blind, weapon care with a spear
    ItemCooldown,  // "fight.itemCd" + seconds
    DurabilityFull,// "fight.durFull"
    TripleOff,     // the triple throw was switched off: "fight.tripleOff"
    TripleNeedsSpear, // "fight.tripleNeed"
    CombatWindow,  // "fight.itemWait" + seconds
};
struct BeltUseInput {
    bool transformed = false;
    bool asleep = false;
    bool netted = false;
    bool inSafeZone = false;
    bool blinded = false;
    double itemCooldownUntil = 0; // this item's lock, 0 = none
    int32_t weaponDurability = 100;
    bool spearInHand = false;
    bool tripleActive = false;
    int32_t tripleCharges = 0;
    CombatStamps stamps;
};
// The belt's in-flight flag: stale after 3 s; while set, the last pressed slot waits.
struct BeltFlight {
    bool inFlight = false;
    double sentAt = 0;
    int32_t queuedSlot = 0;
};
// Runs the guards for a slot. item receives the slot's entry (nullptr when there is none).
BeltRefusal checkBeltUse(const std::vector<BeltItem>& belt, int32_t slot, const BeltUseInput& in, BeltFlight& flight,
                         double now, const BeltItem** item);

// The `use_item` body; hp never below 0.
Json useItemBody(const BeltItem& item, int32_t slot, double maxHp, double hp, bool inCombatFlag);

// One possible target: a player (userId > 0) or an enemy (enemyId > 0).
struct AimCandidate {
    float x = 0, z = 0;
    int32_t enemyId = 0;
    int64_t userId = 0;
    bool transformed = false; // a transformed player only counts as "in range"
};
struct AimResult {
    bool found = false;
    AimCandidate target;
    int32_t transformedInRange = 0;
};
// The nearest candidate within range (at least 0.2 away) and at most 60 degrees off the facing
// (sin yaw, cos yaw); ties keep the earlier one.
AimResult pickAimTarget(const std::vector<AimCandidate>& candidates, float px, float pz, float yaw, float range);

// After a confirmed consumption: the slot's count, or the entry removed. remaining is the value
// for `belt_update`; false when the reply consumed nothing.
bool applyBeltUpdate(std::vector<BeltItem>& belt, int32_t slot, const Json& reply, int32_t& remaining);
