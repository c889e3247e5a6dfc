#pragma once
// SP (victory points) and levels: the table the HUD state reply sends and the rules that keep a
// gladiator's level in line with it. The client has no thresholds of its own: with an empty
// table nothing here moves the level.
#include "app/json_read.h"

#include <cstdint>
#include <map>

struct SpLevelTable {
    std::map<int32_t, double> minSp; // level -> the SP that level needs
    int32_t maxLevel = 0;            // 0 or less: no cap
};

// Rows kept from one reply; a real table has a few dozen levels.
constexpr size_t kMaxSpLevelRows = 1000;

// The table from `levels`, sent either as [{"level", "min_siegpunkte"}] or as {"<level>": minSp}.
// Object rows whose key or value has no leading number are skipped; a later row for a level
// replaces an earlier one. Rows past kMaxSpLevelRows are dropped.
std::map<int32_t, double> readSpLevelRows(const Json& levels);

// The highest level (at least 1) whose minimum is not above sp; 0.0001 short of a threshold
// already counts, as the server rounds SP it sends. Capped at maxLevel when that is set.
int32_t levelForSp(const SpLevelTable& table, double sp);

// The level as the HUD state reply leaves it: rises to levelForSp at once, falls only when the
// current level's minimum is really above the SP; a level without a row counts as needing 0 SP.
int32_t clampSpLevel(const SpLevelTable& table, double sp, int32_t level);

// The level after a credit or loot changed the SP: as clampSpLevel, except that a level without
// a row of its own is kept whatever the SP.
int32_t levelAfterSpChange(const SpLevelTable& table, double sp, int32_t level);

struct SpProgress {
    double intoLevel = 0; // SP past the current level's minimum
    double levelSpan = 1; // SP between this level and the next
    bool atLastLevel = true;
};

// The SP strip's figures. When the table and the level disagree the table wins.
SpProgress spLevelProgress(const SpLevelTable& table, double currentSp, int32_t level);
