/*
 * Checks the belt rules as plain functions, without a screen or a server. Item classes are read
 * from the name, use times are compared with stamps, and checkBeltUse() returns the first refusal
 * that applies. The current time is passed in, so a test picks its moment instead of waiting.
 * checkBeltUse() and applyBeltUpdate() also write to the flight record and the belt they are
 * handed, which is why those tests look at the arguments after the call.
 */
#include "arena/play/belt_rules.h"

#include <gtest/gtest.h>

namespace {

TEST(BeltRules, ItemClassesByName) {
    // A row pins the classes that must not match as well as the one that does: Brandtrank is
    // exempt from the combat window but is no healing item, and Netztrank belongs to none of the
    // five.
    struct Case {
        const char* name;
        bool care, heal, triple, exempt, transform;
    } cases[] = {
        {"Waffen-öl", true, false, false, true, false},
        {"Waffen-Öl", false, false, false, true, false}, // the capital umlaut is not lowered
        {"Schleifstein", true, false, false, false, false},
        {"Großer Heiltrank", false, true, false, false, false},
        {"Heal Potion", false, true, false, false, false},
        {"Arma Praesterno (3Wurf)", false, false, true, true, false},
        {"Brandtrank", false, false, false, true, false},
        {"Reichweitentrank", false, false, false, true, false},
        {"Verwandlungstrank", false, false, false, false, true},
        {"Netztrank", false, false, false, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isWeaponCareItem(c.name), c.care) << c.name;
        EXPECT_EQ(isHealPotion(c.name), c.heal) << c.name;
        EXPECT_EQ(isTripleThrowItem(c.name), c.triple) << c.name;
        EXPECT_EQ(isCombatExemptItem(c.name), c.exempt) << c.name;
        EXPECT_EQ(isTransformationItem(c.name), c.transform) << c.name;
    }
    EXPECT_TRUE(isRecipeItem("Rezept: Heiltrank"));
}

TEST(BeltRules, CombatWindowCountsNetsOnlyForOtherItems) {
    // The window is ten seconds and its end lies outside it: a stamp at 100 still counts at 109.5
    // and no longer at 110. Time left is given in whole seconds, so 8.5 left read as 9 and 0.2
    // left as 1.
    CombatStamps hit;
    hit.lastEnemyHitAt = 100;
    CombatStamps net;
    net.lastNetAt = 100;
    const double now = 109.5;
    EXPECT_TRUE(itemOnCooldown(hit, "Heiltrank", now));
    EXPECT_EQ(itemCooldownLeft(hit, "Heiltrank", now), 1);
    // A net stamp holds back Netztrank but leaves Heiltrank free, so hit and net stamps must stay
    // separate times.
    EXPECT_FALSE(itemOnCooldown(net, "Heiltrank", now));
    EXPECT_TRUE(itemOnCooldown(net, "Netztrank", now));
    EXPECT_FALSE(itemOnCooldown(hit, "Brandtrank", now));
    EXPECT_EQ(itemCooldownLeft(hit, "Netztrank", 109.8), 1); // never 0
    EXPECT_EQ(itemCooldownLeft(hit, "Netztrank", 101.5), 9);
    EXPECT_FALSE(inCombat(hit, 110));
    // Unset stamps must not pass for a hit at time 0, which at 5 s would lie inside the window.
    EXPECT_FALSE(inCombat(CombatStamps{}, 5));
}

TEST(BeltRules, GuardsRunInOrder) {
    const std::vector<BeltItem> belt = {
        {1, 11, "Heiltrank", "potion", "", 2, 100},   {2, 12, "Verwandlungstrank", "", "", 1, 100},
        {3, 13, "Schleifstein", "", "", 1, 100},      {4, 14, "Arma Praesterno", "", "", 1, 100},
        {5, 15, "Rezept: Brandtrank", "", "", 1, 100}, {6, 16, "Netztrank", "", "", 1, 100},
    };
    // Rows with two reasons at once fix the order of the guards: transformed comes before netted,
    // and a recipe is refused silently before its running item lock matters. The transformation
    // potion gets past sleep, but not past a net, blindness or the safe zone.
    struct Case {
        const char* what;
        int32_t slot;
        void (*change)(BeltUseInput&);
        BeltRefusal result;
    } cases[] = {
        {"free", 1, [](BeltUseInput&) {}, BeltRefusal::None},
        {"transformed", 1, [](BeltUseInput& i) { i.transformed = true; i.netted = true; }, BeltRefusal::Transformed},
        {"asleep", 1, [](BeltUseInput& i) { i.asleep = true; }, BeltRefusal::Asleep},
        {"asleep transform potion", 2, [](BeltUseInput& i) { i.asleep = true; }, BeltRefusal::None},
        {"netted transform potion", 2, [](BeltUseInput& i) { i.netted = true; }, BeltRefusal::Netted},
        {"blind transform potion", 2, [](BeltUseInput& i) { i.blinded = true; }, BeltRefusal::Silent},
        {"safe zone transform potion", 2, [](BeltUseInput& i) { i.inSafeZone = true; }, BeltRefusal::Silent},
        {"empty slot", 9, [](BeltUseInput&) {}, BeltRefusal::NoSlot},
        {"recipe", 5, [](BeltUseInput& i) { i.itemCooldownUntil = 200; }, BeltRefusal::Silent},
        {"item lock", 1, [](BeltUseInput& i) { i.itemCooldownUntil = 200; }, BeltRefusal::ItemCooldown},
        {"whetstone full", 3, [](BeltUseInput&) {}, BeltRefusal::DurabilityFull},
        {"whetstone spear", 3, [](BeltUseInput& i) { i.weaponDurability = 50; i.spearInHand = true; }, BeltRefusal::Silent},
        {"whetstone in combat", 3, [](BeltUseInput& i) { i.weaponDurability = 50; i.stamps.lastAttackAt = 95; }, BeltRefusal::CombatWindow},
        {"triple off", 4, [](BeltUseInput& i) { i.tripleActive = true; i.tripleCharges = 2; }, BeltRefusal::TripleOff},
        {"triple no spear", 4, [](BeltUseInput&) {}, BeltRefusal::TripleNeedsSpear},
        {"triple in combat", 4, [](BeltUseInput& i) { i.spearInHand = true; i.stamps.lastAttackAt = 95; }, BeltRefusal::None},
        {"net in combat", 6, [](BeltUseInput& i) { i.stamps.lastHostileActAt = 95; }, BeltRefusal::CombatWindow},
    };
    // The clock stands at 100: a lock until 200 is still running, and a stamp at 95 is five
    // seconds old, inside the window. Input and flight are made afresh for each row, as the call
    // may change the flight.
    for (const Case& c : cases) {
        BeltUseInput in;
        c.change(in);
        BeltFlight flight;
        const BeltItem* item = nullptr;
        EXPECT_EQ(checkBeltUse(belt, c.slot, in, flight, 100, &item), c.result) << c.what;
    }
}

TEST(BeltRules, InFlightUseQueuesTheLastSlotUntilStale) {
    const std::vector<BeltItem> belt = {{3, 13, "Heiltrank", "", "", 1, 100}, {5, 15, "Netztrank", "", "", 1, 100}};
    // A use sent at 100 is in flight and no slot is queued yet. The queue holds one slot, so
    // pressing 5 after 3 replaces it.
    BeltFlight flight{true, 100, 0};
    EXPECT_EQ(checkBeltUse(belt, 3, {}, flight, 101, nullptr), BeltRefusal::Queued);
    EXPECT_EQ(checkBeltUse(belt, 5, {}, flight, 102, nullptr), BeltRefusal::Queued);
    EXPECT_EQ(flight.queuedSlot, 5);
    // A flag older than 3 s belongs to a lost reply.
    const BeltItem* item = nullptr;
    EXPECT_EQ(checkBeltUse(belt, 5, {}, flight, 103.5, &item), BeltRefusal::None);
    EXPECT_FALSE(flight.inFlight);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->inventoryId, 15);
}

TEST(BeltRules, UseItemBodiesCarryHpAndTheCombatFlag) {
    const BeltItem potion{2, 901, "Heiltrank", "", "", 1, 100};
    // Negative protection is sent as 0, and the combat flag goes out as the number 1 or 0, not as
    // a JSON boolean.
    EXPECT_EQ(useItemBody(potion, 2, 120, -4, true),
              Json::parse(R"({"action":"use_item","inventory_id":901,"belt_slot":2,"player_max_hp":120.0,"current_protection":0.0,"is_in_combat":1})"));
    EXPECT_EQ(useItemBody(potion, 2, 120, 55.5, false)["is_in_combat"], 0);
}

TEST(BeltRules, AimPicksTheNearestTargetInTheCone) {
    // Facing +z (yaw 0).
    struct Case {
        const char* what;
        std::vector<AimCandidate> candidates;
        bool found;
        int32_t enemyId;
        int64_t userId;
        int32_t transformed;
    } cases[] = {
        {"too close", {{0, 0.1f, 4, 0}}, false, 0, 0, 0},
        {"exactly at range", {{0, 10, 4, 0}}, true, 4, 0, 0},
        {"beyond range", {{0, 10.01f, 4, 0}}, false, 0, 0, 0},
        {"behind", {{0, -3, 4, 0}}, false, 0, 0, 0},
        {"61 degrees off", {{std::sin(1.07f) * 5, std::cos(1.07f) * 5, 4, 0}}, false, 0, 0, 0},
        {"nearest wins", {{0, 8, 4, 0}, {1, 3, 0, 42}, {0, 3.5f, 5, 0}}, true, 0, 42, 0},
        {"tie keeps first", {{0, 3, 6, 0}, {0, 3, 7, 0}}, true, 6, 0, 0},
        {"transformed in range", {{0, 3, 0, 9, true}}, false, 0, 0, 1},
        {"transformed beyond range", {{0, 30, 0, 9, true}}, false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        // The gladiator stands at the origin with a range of 10. In the nearest-wins row the
        // player at (1, 3) is about 3.16 away and beats the enemy at 3.5.
        const AimResult r = pickAimTarget(c.candidates, 0, 0, 0, 10);
        EXPECT_EQ(r.found, c.found) << c.what;
        EXPECT_EQ(r.target.enemyId, c.enemyId) << c.what;
        EXPECT_EQ(r.target.userId, c.userId) << c.what;
        EXPECT_EQ(r.transformedInRange, c.transformed) << c.what;
    }
}

TEST(BeltRules, BeltUpdateLowersOrRemovesTheSlot) {
    std::vector<BeltItem> belt = {{1, 11, "A", "", "", 3, 100}, {2, 12, "B", "", "", 1, 100}, {3, 13, "C", "", "", 1, 100}};
    int32_t remaining = -1;
    EXPECT_FALSE(applyBeltUpdate(belt, 1, Json::parse(R"({"consumed": false, "slot_remaining": 0})"), remaining));
    EXPECT_EQ(belt.size(), 3u);
    EXPECT_TRUE(applyBeltUpdate(belt, 1, Json::parse(R"({"consumed": true, "slot_remaining": 2})"), remaining));
    EXPECT_EQ(remaining, 2);
    EXPECT_EQ(belt[0].quantity, 2);
    // The text "true" counts as consumed too. This reply names no remaining quantity; the slot
    // held one item, ends at 0 and is removed.
    EXPECT_TRUE(applyBeltUpdate(belt, 2, Json::parse(R"({"consumed": "true"})"), remaining));
    EXPECT_EQ(remaining, 0);
    ASSERT_EQ(belt.size(), 2u);
    EXPECT_EQ(belt[1].name, "C"); // the others keep their order
}

} // namespace
