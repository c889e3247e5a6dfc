#pragma once
// What a credited kill or crate changes: SP, level, the texts to float and the gold bomb to place.
// The screen shows the texts and places the coins; the rules live here.
#include "app/json_read.h"
#include "arena/play/sp_levels.h"

#include <cstdint>
#include <string>
#include <vector>

struct SpState {
    double currentSp = 0;
    bool spKnown = false;
    int32_t level = 1;
};

// newSp below 0 adds gained to the known SP. True when the level rose.
bool setSp(SpState& state, const SpLevelTable& table, double newSp, double gained);

struct KillOutcome {
    bool stopped = false;       // refused: only the notice (when any) is shown
    std::string notice;         // text key or the server's message
    uint32_t noticeColor = 0;
    bool duplicate = false;
    bool levelUp = false;
    bool damageChanged = false; // staticBaseDamage/activeWeaponDamage below are to be taken
    double staticBaseDamage = 0, activeWeaponDamage = 0;
    double spShown = 0;         // > 0: the "victory points received" text
    int64_t paragonShown = 0;
    std::string goldBombId;     // non-empty: place a ring of goldBombCount coins
    int32_t goldBombCount = 0;
};

// Steps a kill reply through the refusal notices, the new level, the SP and the gold bomb.
// sessionSp grows by the credited amount.
KillOutcome applyKillReply(SpState& state, const SpLevelTable& table, const Json& reply, double& sessionSp);

struct RingCoin {
    int32_t index = 0;
    float x = 0, z = 0, angle = 0;
};
// Coins of all gold bombs lying at once (64 full bombs): kill replies and socket events both
// place bombs, and together they may not cover the arena.
constexpr size_t kMaxGoldBombCoinsLying = 768;
// Bytes of the bomb ids those coins hold together: each coin's claim carries its id whole, so the
// ids are kept whole, and a server that sends ids of megabytes cannot make the coins hold them
// without end. Real ids are a few dozen bytes.
constexpr size_t kMaxGoldBombIdBytesLying = size_t(8) << 20;
// Placed bomb ids remembered, so that none is placed twice.
constexpr size_t kMaxGoldBombIdsKept = 4096;

// A gold bomb's coins: at most 12 on a circle of 3.5 units around the kill.
std::vector<RingCoin> goldBombRing(int32_t count, float x, float z);

// Start height (14..21) and phase (0..6.27) of a gold rain drop, from the FNV-1a hash of its id,
// so every client lets the same drop fall the same way.
uint32_t fnv1a32(const std::string& bytes);
float goldRainStartHeight(const std::string& dropId);
float goldRainPhase(const std::string& dropId);
