#pragma once
// The camp's price and value rules for upgrades and repairs. The server decides what is charged;
// these give the player the same figures beforehand. Results saturate instead of overflowing.
#include "pages/camp/camp_records.h"

#include <cstdint>
#include <string>
#include <vector>

// Price before the multiplier of every upgrade from level 1 to level (clamped to 1..250) along
// the curve through c1 (the step to level 2) and c250 (the sum of all steps).
double upgradeCost(double c1, double c250, int32_t level);
// Price of the step that reaches level, multiplier applied and rounded up.
double upgradeStepCost(const CampItemConfig& cfg, double costMul, int32_t level);
// Strength (weapon) or protection (armour) at level, from the item's curves; previous + 5 without one.
double upgradeLevelValue(const CampItemConfig& cfg, bool weapon, int32_t goldArmorRampLevel, int32_t level,
                         double previous);

struct UpgradeRow {
    int32_t level = 0;
    double value = 0;
    double cumulativeCost = 0;
};

// What the upgrade window offers for an item at level with the current value.
struct UpgradePlan {
    std::vector<UpgradeRow> rows; // the next ten levels at most
    double onePrice = 0;          // the step to level + 1 (at 250: the step to 250)
    double tenPrice = 0;          // the rows' total; 0 without rows
    int32_t minTarget = 250;      // premium mode: lowest target
    int32_t target = 250;         // the requested target within minTarget..250
    double targetPrice = 0;       // premium mode: closed form rounded once
    double targetValue = 0;
};
UpgradePlan planUpgrade(const CampExtra& extra, const CampItemConfig& cfg, bool weapon, int32_t level, double current,
                        int32_t target);

struct RepairQuote {
    double gain = 0; // durability points the repair adds
    int32_t cost = 0;
};
// The gold a repair of share percent of an item at durability costs.
RepairQuote repairQuote(const CampExtra& extra, const CampItemConfig* cfg, bool weapon, int32_t level,
                        double durability, int32_t share);

// Both formats have the same printf conversions in the same order.
bool sameConversions(const char* a, const char* b);
// A translated printf format only when its conversions are those of the German one; else the German.
const char* matchingFormat(const char* german);
