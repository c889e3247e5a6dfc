/*
 * Stateless decisions for close combat: the functions judge the positions, times and ids passed
 * in, so the caller owns the clock and the stored values. Two of them serve repeated calls:
 * offerSwingTarget keeps the nearest offer in the caller's choice, and nextChipAmount returns the
 * next step for the caller to store. chooseChipTarget takes its range for each candidate from
 * chipReach, and restingInSafeZone starts from inCombatRect.
 */
#include "arena/play/melee_rules.h"

#include <algorithm>
#include <cmath>

bool inCombatRect(const CombatRect& rect, float x, float z) {
    return x >= -rect.left && x <= rect.right && z >= -rect.bottom && z <= rect.top;
}

bool inStrikeReach(float px, float pz, float cx, float cz, float reach, float dirX, float dirZ) {
    const float dx = cx - px, dz = cz - pz;
    const float d = std::sqrt(dx * dx + dz * dz);
    // The negated comparison also turns away a NaN distance.
    if (!(d < reach) || d < 0.0001f) return false;
    if (d < 3.0f) return true;
    // Cosine of the angle to the strike direction, which must have unit length for 0.5 to mean 60
    // degrees. Offset (3, 4) against (0, 1) gives 4 / 5 = 0.8 and passes.
    return (dx * dirX + dz * dirZ) / d > 0.5f;
}

bool hitGateOpen(double now, double lastHitSentAt, double strikeStartedAt, bool volleyHit) {
    if (volleyHit) return true;
    if (strikeStartedAt > 0 && now - strikeStartedAt >= 0 && now - strikeStartedAt < 0.05) return true;
    // A lastHitSentAt of 0 means no hit yet and leaves the gate open.
    return !(lastHitSentAt > 0 && now - lastHitSentAt < kHitGapSec);
}

bool restingInSafeZone(const CombatRect& rect, float x, float z, bool serverSafe, int64_t lastHurtMs, int64_t nowMs,
                       double safeZoneDelaySec) {
    if (inCombatRect(rect, x, z)) return false;
    if (serverSafe) return true;
    // Without a known hurt time the delay cannot be measured, so the player counts as unprotected.
    if (lastHurtMs <= 0) return false;
    return nowMs - lastHurtMs >= static_cast<int64_t>(safeZoneDelaySec * 1000.0);
}

bool fallenPlayer(const std::string& anim, double hp, double maxHp) {
    return anim == "dead" || anim == "die" || (maxHp > 0 && hp <= 0);
}

bool sameClan(int64_t ownClanId, const std::string& ownTag, int64_t playerClanId, const std::string& playerName,
              const std::unordered_map<int64_t, std::string>& clanTags) {
    if (ownClanId > 0 && ownClanId == playerClanId) return true;
    if (ownTag.empty()) return false;
    if (playerName.rfind("[" + ownTag + "]", 0) == 0) return true;
    if (playerClanId < 1) return false;
    auto it = clanTags.find(playerClanId);
    return it != clanTags.end() && it->second == ownTag;
}

bool lockMovesTo(int32_t lockedId, int32_t struckId, double lockedDistance, double lockedReach) {
    if (lockedId == 0 || lockedId == struckId) return true;
    return lockedDistance > lockedReach + 2.0;
}

void offerSwingTarget(SwingChoice& choice, SwingTarget kind, double distance) {
    // On equal distance the earlier offer stays.
    if (choice.kind == SwingTarget::None || choice.distance > distance) choice = {kind, distance};
}

// Scale 1 gives 2.7; scale 0 gives 1.8, raised to 2.4.
float chipReach(float scale) { return std::clamp(std::max(scale, 0.0f) * 0.9f + 1.8f, 2.4f, kChipReachMax); }

float chipHeight(float scale, float modelHeight) {
    const float s = std::max(scale, 0.6f);
    const float fromModel = modelHeight * s;
    return fromModel > 0.4f ? fromModel : std::max(2.1f * s, 1.2f);
}

int chooseChipTarget(const std::vector<ChipCandidate>& candidates, float px, float pz, float facingX, float facingZ) {
    int best = -1;
    float bestD = 0;
    for (size_t i = 0; i < candidates.size(); ++i) {
        const ChipCandidate& c = candidates[i];
        if (c.objectClass == 0) continue;
        const float dx = c.x - px, dz = c.z - pz;
        const float d = std::sqrt(dx * dx + dz * dz);
        if (d < 0.05f || d > chipReach(c.scale)) continue;
        if ((dx * facingX + dz * facingZ) / d < 0.2f) continue;
        if (best < 0 || d < bestD) {
            best = static_cast<int>(i);
            bestD = d;
        }
    }
    return best;
}

double nextChipAmount(double previous) { return std::min(previous + kChipStep, kChipMax); }
