#pragma once
// Spear, lance and horn throws: how many spears fly, what kind they are, how far, and the web back
// end's answers to the stock use and to the triple-throw charge.
#include "app/json_read.h"

#include <cstdint>
#include <string>

constexpr double kSpearLaunchGapSec = 1.5;

// Spears of one throw: 1, or 3 with the triple throw armed and a spear in hand, 4 when the draw
// u100 (in [0, 100)) falls below the quad chance.
int32_t volleySize(bool tripleActive, int32_t tripleCharges, bool spearInHand, double quadChancePct, double u100);
// The volley draw: (output >> 8) / 2^24 x 100.
double launchDraw100(uint32_t output);

struct ThrowKind {
    int32_t horn = 0; // 0 none, 1 horn, 2 golden horn
    bool lance = false;
};
// From the lower-cased names (weapon, display record and its model) of the weapon in hand.
ThrowKind throwKindOf(const std::string& lowerText);

// Range of a throw in metres: 14 + the ranged bonus (0..4) + an active range boost, kept in 6..24.
float spearRange(double rangedRangeBonus, float boostMeters, int32_t boostThrows);

struct LaunchReply {
    bool success = false;
    bool hasDurability = false;
    int64_t newDurability = 0; // the stock left
    std::string message;
};
// A reply that is not an object (transport failure, not JSON) is a refusal without message.
LaunchReply readLaunchReply(const Json& reply);

// The answer to a triple-throw charge use.
struct TripleReply {
    bool keepArmed = false;   // the triple throw stays on with `charges`
    int32_t charges = 0;      // at least 1 while armed
    int32_t beltSlot = 0;     // belt slot of the item (the current one when the reply names none)
    int64_t stack = -1;       // the item's stack left; -1 when the reply does not say
    bool removeItem = false;  // the item is used up and leaves the belt
    bool sendConsumed = false; // tell the arena "consume_3wurf"
};
TripleReply readTripleReply(const Json& reply, int32_t currentBeltSlot);
