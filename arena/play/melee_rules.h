#pragma once
// Who a strike may hit: the combat rectangle, reach and cone, the hit gate, the sparing of clan
// mates and of players resting in the safe zone, and the chipping of world objects.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

// x in [-left, right], z in [-bottom, top]; outside it lies the safe zone.
struct CombatRect {
    float left = 65, right = 65, top = 65, bottom = 65;
};
bool inCombatRect(const CombatRect& rect, float x, float z);

// Ahead within 60 degrees of the strike direction, or anywhere closer than 3; never at the
// gladiator's own point or at reach and beyond.
bool inStrikeReach(float px, float pz, float cx, float cz, float reach, float dirX, float dirZ);

// Own hits are at least 0.8 s apart; a volley hit, and every hit of the strike being resolved
// (within 0.05 s of its start), passes.
constexpr double kHitGapSec = 0.8;
bool hitGateOpen(double now, double lastHitSentAt, double strikeStartedAt, bool volleyHit);

// A player resting outside the combat rectangle: marked safe by the server, or unhurt for the
// safe-zone delay. Inside the rectangle nobody is protected.
bool restingInSafeZone(const CombatRect& rect, float x, float z, bool serverSafe, int64_t lastHurtMs, int64_t nowMs,
                       double safeZoneDelaySec);

// Lying in the sand: a dying anim, or no hp left of a known maximum.
bool fallenPlayer(const std::string& anim, double hp, double maxHp);

// Same clan by id, by the own tag in square brackets before the name, or by the arena's tag table.
bool sameClan(int64_t ownClanId, const std::string& ownTag, int64_t playerClanId, const std::string& playerName,
              const std::unordered_map<int64_t, std::string>& clanTags);

// The melee lock moves to a struck enemy when nothing is locked or the locked one is farther
// than its reach + 2 (a vanished one counts as 1e9 away).
bool lockMovesTo(int32_t lockedId, int32_t struckId, double lockedDistance, double lockedReach);

// What the swing turns to: the nearest enemy within max(reach, 6.5), replaced by a crate within 3
// or a player within 6.25 when that is nearer.
enum class SwingTarget { None, Enemy, Crate, Player };
struct SwingChoice {
    SwingTarget kind = SwingTarget::None;
    double distance = 0;
};
void offerSwingTarget(SwingChoice& choice, SwingTarget kind, double distance);

// World objects a strike chips when it struck nothing living.
struct ChipCandidate {
    float x = 0, z = 0, scale = 1;
    int objectClass = 0; // 0 never chipped (walls, crates, floors, holes, pictures)
};
// The nearest candidate in reach and within the facing, -1 when none.
int chooseChipTarget(const std::vector<ChipCandidate>& candidates, float px, float pz, float facingX, float facingZ);
float chipReach(float scale);
constexpr float kChipReachMax = 8.0f; // the longest chipReach
// Height of the chipped object: from its model (0 when not loaded) or from its scale.
float chipHeight(float scale, float modelHeight);
constexpr double kChipStep = 0.125, kChipMax = 0.5;
double nextChipAmount(double previous);
