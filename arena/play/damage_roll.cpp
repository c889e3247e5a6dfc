/*
 * Turns level, base and weapon damage into the damage of one hit. rollDamage draws a bonus from a
 * range set by level and power, adds the flat damage, multiplies by the alloy and skill factors,
 * and may double the sum for a crit. It draws from the generator its caller passes in, so the
 * order of draws decides the result: bonus first, crit second. Two process-wide generators are
 * kept apart so that launch draws do not shift the damage sequence.
 */
#include "arena/play/damage_roll.h"

#include "arena/world/world_json.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>

namespace {

// Power of base plus weapon damage at which the power term saturates.
constexpr double kPowerScale = 8816610.0;

struct CombatRandom {
    std::mt19937 roll, launch;
};

CombatRandom& combatRandom() {
    // Built once, even if several threads ask first, and kept on the heap without being freed, so
    // the returned references stay valid until the process ends.
    static CombatRandom* random = [] {
        std::random_device device;
        const uint32_t seed = device();
        return new CombatRandom{std::mt19937(seed), std::mt19937(seed ^ 0x9E3779B9u)};
    }();
    return *random;
}

} // namespace

double rollUniform(std::mt19937& rng) {
    // Two separate statements fix which output is a and which is b; within one expression the
    // order of the calls would be unspecified.
    const uint64_t a = rng();
    const uint64_t b = rng();
    return static_cast<double>((b << 21) + (a >> 11)) / 9007199254740992.0; // 2^53
}

double alloyDamageFactor(int32_t alloyHitsLeft, const std::string& dust) {
    if (alloyHitsLeft <= 0) return 1.0;
    if (dust == "tin") return 2.0;
    if (dust == "poison") return 3.0;
    if (dust == "fire") return 4.0;
    return 1.0;
}

double skillAttackFactor(bool skillActive, const std::string& abilityName, double versusAttackMult) {
    if (!skillActive) return 1.0;
    const std::string name = toLower(abilityName);
    auto has = [&](const char* word) { return name.find(word) != std::string::npos; };
    if (has("akute") && (has("stärk") || has("stark") || has("staerk"))) return 2.0;
    if (has("mutige") && has("abwehr")) return 1.0;
    if (has("intuitive") && has("agilit")) return versusAttackMult;
    return 1.0;
}

int64_t rollDamage(const DamageInputs& in, bool critsDisabled, std::mt19937& rng, bool& crit) {
    crit = false;
    const int32_t level = std::clamp(in.level, 1, 300);
    const double power = std::max(in.staticBaseDamage + in.activeWeaponDamage, 0.0) / kPowerScale;
    // Level weighs 35% and is full at 250, power weighs 65%. Level 125 with no power gives 0.175,
    // hence a bonus from 175000 up to 350000.
    const double f = std::clamp(0.35 * std::min(level / 250.0, 1.0) + 0.65 * std::min(power, 1.0), 0.0, 1.0);
    const double lo = f * 1000000.0, hi = f * 2000000.0;
    const double bonus = hi > 0 ? lo + rollUniform(rng) * (hi - lo) : 0.0;
    double total = bonus + in.staticBaseDamage + in.activeWeaponDamage;
    total *= alloyDamageFactor(in.alloyHitsLeft, in.dust);
    total *= in.skillFactor;
    if (!critsDisabled) {
        const double u = rollUniform(rng);
        const double chance = std::clamp(in.critChancePct, 0.0, 100.0);
        // The strict comparison makes 0% never crit and 100% always crit, since u can be 0 but
        // stays below 1.
        if (chance > u * 100.0) {
            crit = true;
            total *= 2.0;
        }
    }
    // A worn weapon deals nothing in melee; the generator has advanced all the same.
    if (!in.thrown && in.weaponDurability < 1) {
        // The crit may already have been rolled, so it is cleared to keep a zero hit from counting
        // as one.
        crit = false;
        return 0;
    }
    if (!(total >= 1.0)) return 1; // NaN and anything below 1
    // Converting a double beyond the int64 range is undefined, so huge totals stop at the maximum.
    if (total >= 9.2e18) return std::numeric_limits<int64_t>::max();
    return static_cast<int64_t>(std::floor(total));
}

std::mt19937& damageRollRng() { return combatRandom().roll; }
std::mt19937& launchDrawRng() { return combatRandom().launch; }

void seedCombatRandom(uint32_t seed) {
    static std::mutex lock;
    std::lock_guard<std::mutex> guard(lock);
    // Both generators get the same seed here and then yield equal sequences, unlike the first-use
    // seeding.
    combatRandom().roll.seed(seed);
    combatRandom().launch.seed(seed);
}
