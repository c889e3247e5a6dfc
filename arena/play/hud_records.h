#pragma once
// Small rules of the HUD state reply: its integers, SP and level, and the ability's uses.
#include "app/json_read.h"

#include <cstdint>
#include <string>

// Integers as they are, floats truncated toward zero, text by the decimal integer at its start
// (leading blanks skipped); anything else, and text out of range, 0.
int64_t jsonInt64(const Json& obj, const char* key);

// SP and level from the reply's `current_sp` and `level`: SP never falls here, and a level 1 only
// replaces a higher one when the gladiator really has SP (a fresh account's reply says 1 with 0 SP
// while the session knows better).
void applyHudSpAndLevel(const Json& reply, double& currentSp, bool& spKnown, int32_t& level);

struct SkillUses {
    int32_t left = 3;
    int32_t synced = 3;
    bool known = false;
};
// A server value never raises the uses unless forced (the pig refill forces).
void setSkillUsesRemaining(SkillUses& uses, int32_t value, bool force);
