/*
 * Works out upgrade prices, the item values they bring and repair costs from the camp's
 * configuration records, and picks printf formats that fit their arguments. Upgrade prices grow by
 * a constant amount from step to step over the 249 steps between levels 1 and 250, so the total
 * and the single step use the same slope. The functions keep no state, and an item without both
 * ends of a curve gets a simpler rule.
 */
#include "pages/camp/camp_prices.h"

#include "ui/translate.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <string>

namespace {

int32_t clampLevel(int32_t level) { return std::clamp(level, 1, 250); }

// A whole number rounded up, held in 32 bits.
int32_t ceilToInt32(double v) {
    // Casting NaN or a value outside the range to int32_t is undefined, so those cases are settled
    // before the cast.
    if (std::isnan(v)) return 0;
    const double c = std::ceil(v);
    if (c >= double(INT32_MAX)) return INT32_MAX;
    if (c <= double(INT32_MIN)) return INT32_MIN;
    return int32_t(c);
}

// The printf conversions of a format, in order ("%%" is no conversion).
std::string conversions(const char* format) {
    std::string out;
    for (const char* p = format; *p; ++p) {
        if (*p != '%') continue;
        ++p;
        if (*p == '%') continue;
        while (*p && !std::isalpha(static_cast<unsigned char>(*p))) ++p;
        if (!*p) break;
        out += *p;
    }
    return out;
}

} // namespace

double upgradeCost(double c1, double c250, int32_t level) {
    const double e = clampLevel(level) - 1;
    if (e <= 0) return 0;
    // The 249 steps sum to 249 c1 + (0 + 1 + ... + 248) D, and the bracket is 30876. With c1 = 100
    // and c250 = 55776, D is 1; level 4 then costs 3 / 2 * (200 + 2) = 303, which is 100 + 101 +
    // 102.
    const double D = (c250 - 249.0 * c1) / 30876.0;
    return e / 2.0 * (2.0 * c1 + (e - 1.0) * D);
}

double upgradeStepCost(const CampItemConfig& cfg, double costMul, int32_t level) {
    const int32_t n = clampLevel(level);
    double d;
    if (cfg.cost_l1 && cfg.cost_l250) {
        const double D = (*cfg.cost_l250 - 249.0 * *cfg.cost_l1) / 30876.0;
        // Level 2 costs exactly cost_l1, and level 1 is priced like it. A falling curve stops at
        // zero instead of turning into a negative price.
        d = std::max(0.0, *cfg.cost_l1 + double(std::clamp(n, 2, 250) - 2) * D);
    } else {
        d = double(int64_t(n) * int64_t(cfg.step_base));
    }
    return std::ceil(costMul * d);
}

double upgradeLevelValue(const CampItemConfig& cfg, bool weapon, int32_t rampLevel, int32_t level, double previous) {
    const double t = double(clampLevel(level) - 1) / 249.0;
    if (weapon) {
        if (cfg.str_l1 && cfg.str_l250) return *cfg.str_l1 + (*cfg.str_l250 - *cfg.str_l1) * t;
        return previous + 5;
    }
    if (!(cfg.def_l1 && cfg.def_l250)) return previous + 5;
    double v = *cfg.def_l1 + (*cfg.def_l250 - *cfg.def_l1) * t;
    // From the ramp level on, gold armour is worth at least what the iron curve gives at the same
    // level.
    if (cfg.is_gold && cfg.iron_def_l1 && cfg.iron_def_l250 && level >= rampLevel)
        v = std::max(v, *cfg.iron_def_l1 + (*cfg.iron_def_l250 - *cfg.iron_def_l1) * t);
    return v;
}

RepairQuote repairQuote(const CampExtra& x, const CampItemConfig* cfg, bool weapon, int32_t level, double durability,
                        int32_t share) {
    RepairQuote q;
    // Only missing durability can be gained: at durability 70 a share of 50 gives 30.
    q.gain = share <= 0 ? 0.0 : std::min(std::max(100.0 - durability, 0.0), double(share));
    const double L = std::max(level, 1);
    const double mul = x.repair_cost_mul, player = x.gold_player_level_mul;
    double cost;
    if (weapon) {
        cost = x.weapon_base * (q.gain / (double(x.weapon_pieces) * 100.0)) * mul * player;
    } else if (cfg && cfg->armor_suite) {
        cost = q.gain / (double(x.armor_pieces) * 100.0) * x.armor_base * mul * player;
    } else if (cfg && cfg->repair_gold_full > 0) {
        cost = q.gain / 100.0 * cfg->repair_gold_full * mul * player;
    } else {
        const double f = cfg && cfg->is_gold ? 0.06 : 0.03;
        cost = L * 19.0 * f * q.gain * mul * player;
    }
    q.cost = ceilToInt32(cost);
    return q;
}

bool sameConversions(const char* a, const char* b) { return conversions(a) == conversions(b); }

const char* matchingFormat(const char* german) {
    const char* translated = trText(german);
    // A translation with other conversions would make printf read its arguments as the wrong
    // types.
    return sameConversions(translated, german) ? translated : german;
}
