#pragma once
// Wear of the weapon in hand and of the armour, counted on the client and reported in batches:
// every fifth own hit costs one durability point, every fifth hit taken one armour post.
#include <cstdint>

constexpr int32_t kWearHitsPerPoint = 5;
constexpr double kWeaponDecayDelaySec = 1.2;
constexpr double kWornNoticeGapSec = 2.5;

struct WeaponWearResult {
    bool pointLost = false;     // durability fell by one
    bool decayScheduled = false; // a decay post became due
};

// Counts one own hit that was sent. The fifth hit's point is lost for a thrown hit, with a spear
// in hand or at durability below 1; a point that falls while a post is due joins that post.
WeaponWearResult countWeaponWear(int32_t& wearHits, int32_t& durability, double& decayDueAt, bool thrown, bool spearInHand,
                                 double now);

// Counts one hit taken; true when the armour post is due (every fifth).
bool countArmorWear(int32_t& armorHits);

// The worn-weapon notice shows at most every 2.5 s; true (and the time taken) when it may show.
bool wornNoticeDue(double now, double& noticeAt);
