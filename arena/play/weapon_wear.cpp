/*
 * Counts hits in counters owned by the caller and reports when a durability point, an armour post
 * or a notice falls due; nothing is sent from here.
 */
#include "arena/play/weapon_wear.h"

WeaponWearResult countWeaponWear(int32_t& wearHits, int32_t& durability, double& decayDueAt, bool thrown, bool spearInHand,
                                 double now) {
    WeaponWearResult r;
    if (++wearHits < kWearHitsPerPoint) return r;
    wearHits = 0;
    // The counter is already reset, so a fifth hit that is exempt uses up the four before it.
    if (thrown || spearInHand || durability < 1) return r;
    --durability;
    r.pointLost = true;
    if (decayDueAt <= 0) {
        decayDueAt = now + kWeaponDecayDelaySec;
        r.decayScheduled = true;
    }
    return r;
}

bool countArmorWear(int32_t& armorHits) {
    if (++armorHits < kWearHitsPerPoint) return false;
    armorHits = 0;
    return true;
}

bool wornNoticeDue(double now, double& noticeAt) {
    if (!(now - noticeAt > kWornNoticeGapSec)) return false;
    noticeAt = now;
    return true;
}
