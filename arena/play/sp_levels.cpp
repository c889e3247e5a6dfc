/*
 * Reads the table of SP needed per level and keeps a level in step with it. readSpLevelRows builds
 * the rows, highestReached finds the level an SP value earns, and levelFollowingSp decides whether
 * the current level moves there. clampSpLevel and levelAfterSpChange differ only in the flag they
 * pass to it. spLevelProgress uses the same rows for the strip but does not apply maxLevel.
 */
#include "arena/play/sp_levels.h"

#include "arena/world/world_json.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kSpSlack = 0.0001;

// out may already be written when this returns false, so it must only be used after true.
bool leadingNumber(const Json& v, double& out) {
    if (v.is_number()) {
        out = v.get<double>();
        return std::isfinite(out);
    }
    if (v.is_string()) return leadingDouble(v.get<std::string>(), out);
    return false;
}

double rowOr(const std::map<int32_t, double>& rows, int32_t level, double def) {
    auto it = rows.find(level);
    return it != rows.end() ? it->second : def;
}

// Looks at every row instead of stopping at the first one out of reach: with level 2 at 100 and
// level 3 at 50, 60 SP gives level 3. Without a match the result is 1.
int32_t highestReached(const std::map<int32_t, double>& rows, double sp) {
    int32_t best = 1;
    for (const auto& [level, min] : rows)
        if (level >= 1 && min <= sp + kSpSlack) best = std::max(best, level);
    return best;
}

} // namespace

std::map<int32_t, double> readSpLevelRows(const Json& levels) {
    std::map<int32_t, double> rows;
    if (levels.is_object()) {
        for (const auto& [key, value] : levels.items()) {
            // Tested before each insert, so the map never grows past the limit.
            if (rows.size() >= kMaxSpLevelRows) break;
            int64_t level = 0;
            double min = 0;
            if (!leadingInt(key, level) || !leadingNumber(value, min)) continue;
            rows[toInt32(static_cast<double>(level))] = min;
        }
    } else if (levels.is_array()) {
        for (const Json& row : levels) {
            if (rows.size() >= kMaxSpLevelRows) break;
            rows[toInt32(jsonDoubleOr(row, "level"))] = jsonDoubleOr(row, "min_siegpunkte");
        }
    }
    return rows;
}

int32_t levelForSp(const SpLevelTable& table, double sp) {
    int32_t level = highestReached(table.minSp, sp);
    if (table.maxLevel > 0) level = std::min(level, table.maxLevel);
    return std::max(level, 1);
}

namespace {

// Rises to what the SP reach at once; falls only when the level's own minimum is above the SP.
// keepWithoutRow: a level the table has no row for stays; otherwise it counts as needing 0 SP.
int32_t levelFollowingSp(const SpLevelTable& table, double sp, int32_t level, bool keepWithoutRow) {
    // Without this, an empty table would make levelForSp answer 1.
    if (table.minSp.empty()) return level;
    const int32_t reached = levelForSp(table, sp);
    if (reached >= level) return reached;
    const auto own = table.minSp.find(level);
    if (own == table.minSp.end() && keepWithoutRow) return level;
    // With 0 standing in for the missing row, only an SP below -0.0001 can lower such a level.
    const double ownMin = own != table.minSp.end() ? own->second : 0;
    // A cap alone does not pull a level down: at level 12 with a minimum of 100, 200 SP and
    // maxLevel 10, the level stays 12.
    return ownMin > sp + kSpSlack ? reached : level;
}

} // namespace

int32_t clampSpLevel(const SpLevelTable& table, double sp, int32_t level) {
    return levelFollowingSp(table, sp, level, false);
}

int32_t levelAfterSpChange(const SpLevelTable& table, double sp, int32_t level) {
    return levelFollowingSp(table, sp, level, true);
}

SpProgress spLevelProgress(const SpLevelTable& table, double currentSp, int32_t level) {
    const double sp = std::max(currentSp, 0.0);
    int32_t l = std::max(level, 1);
    double base = std::max(rowOr(table.minSp, l, 0), 0.0);
    // The level is too high for the SP, so the table picks another. With minimums 0, 100 and 250,
    // level 3 at 150 SP is shown as level 2, 50 into a span of 150.
    if (base > sp + kSpSlack) {
        l = highestReached(table.minSp, sp);
        base = rowOr(table.minSp, l, 0);
        if (base > sp + kSpSlack) base = 0; // no row qualifies: level 1 from nothing
    }
    // -1 marks a missing row, so a gap right after the level also reads as the last level.
    const double next = rowOr(table.minSp, l + 1, -1);
    SpProgress p;
    p.intoLevel = std::max(sp - base, 0.0);
    p.atLastLevel = next < 0;
    const double span = next - base;
    // Without a usable next minimum the span equals the progress, but is at least 1: 300 past the
    // last minimum gives a full 300 of 300, and 0 gives 0 of 1.
    p.levelSpan = !p.atLastLevel && span > 0 ? span : std::max(1.0, p.intoLevel);
    return p;
}
