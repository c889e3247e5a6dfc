// The damage roll: its ranges, multipliers, crits, worn weapons and the generator's draws.
#include "arena/play/damage_roll.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Each call seeds its own generator, so two calls with the same seed see the same draws and differ
// only through their inputs. This is what allows exact comparisons between levels.
int64_t roll(const DamageInputs& in, bool critsDisabled, uint32_t seed, bool* critOut = nullptr) {
    std::mt19937 rng(seed);
    bool crit = false;
    const int64_t d = rollDamage(in, critsDisabled, rng, crit);
    if (critOut) *critOut = crit;
    return d;
}

// With u in [0, 1) the roll comes to f * 1000000 * (1 + u) + 10, where f = 0.35 / 250 + 0.65 * 10
// / 8816610, about 0.0014007. Rounded down it runs from 1410 to 2811.
DamageInputs base10() {
    DamageInputs in;
    in.level = 1;
    in.staticBaseDamage = 10;
    return in;
}

} // namespace

TEST(DamageRoll, UniformTakesTheSecondOutputAsHighBits) {
    // The first two outputs of the standard seed 5489 are 3499211612 and 581869302.
    std::mt19937 rng(5489);
    // 53 bits make up the number: the second output gives the upper 32, moved up by 2097152 =
    // 2^21, and the first gives the lower 21 after losing 11 bits. Divided by 2^53 this is about
    // 0.1355.
    const double expected = (581869302.0 * 2097152.0 + static_cast<double>(3499211612u >> 11)) / 9007199254740992.0;
    EXPECT_DOUBLE_EQ(rollUniform(rng), expected);
    std::mt19937 reference(5489);
    reference.discard(2);
    EXPECT_EQ(rng(), reference()) << "exactly two outputs per number";
}

TEST(DamageRoll, LevelOneBaseTenStaysInItsRange) {
    int64_t lowest = INT64_MAX, highest = 0;
    for (uint32_t seed = 1; seed <= 400; ++seed) {
        const int64_t d = roll(base10(), true, seed);
        ASSERT_GE(d, 1410) << seed;
        ASSERT_LE(d, 2811) << seed;
        lowest = std::min(lowest, d);
        highest = std::max(highest, d);
    }
    // A roll that never varied could pass the limits above, so both ends of the range must also be
    // nearly reached.
    EXPECT_LT(lowest, 1450);
    EXPECT_GT(highest, 2770);
}

TEST(DamageRoll, LevelIsClampedAndPowerSaturates) {
    const struct {
        int32_t a, b;
    } sameLevels[] = {{0, 1}, {-5, 1}, {400, 300}, {300, 1000}};
    // One seed serves both sides, so equal results mean that 0 and -5 count as level 1 and that
    // 300, 400 and 1000 count alike.
    for (const auto& c : sameLevels) {
        DamageInputs x = base10(), y = base10();
        x.level = c.a;
        y.level = c.b;
        EXPECT_EQ(roll(x, true, 77), roll(y, true, 77)) << c.a << " vs " << c.b;
    }
    DamageInputs top;
    top.level = 250;
    // At level 250 this damage fills both parts of f, 0.35 + 0.65 = 1, so the bonus is 1000000 *
    // (1 + u).
    top.staticBaseDamage = 8816610;
    for (uint32_t seed = 1; seed <= 50; ++seed) {
        const int64_t bonus = roll(top, true, seed) - 8816610;
        EXPECT_GE(bonus, 1000000);
        EXPECT_LT(bonus, 2000000);
    }
}

TEST(DamageRoll, NegativeDamageCountsOnlyInTheSum) {
    DamageInputs in = base10();
    in.staticBaseDamage = -100; // power term 0, bonus as for level 1 alone
    const int64_t d = roll(in, true, 9);
    EXPECT_GE(d, 1400 - 100);
    EXPECT_LT(d, 2801 - 100);
    // The sum is far below zero here, and the result is held at 1.
    in.staticBaseDamage = -1e9;
    EXPECT_EQ(roll(in, true, 9), 1);
}

TEST(DamageRoll, FireStrengthAndCritMultiplySixteenfold) {
    const uint32_t seed = 1234;
    std::mt19937 rng(seed);
    // The bonus number is the first one rollDamage draws, so the same seed gives the same u here.
    const double u = rollUniform(rng);
    const double f = 0.35 / 250 + 0.65 * 10 / 8816610.0;
    const double plain = f * 1000000 + u * f * 1000000 + 10;

    DamageInputs in = base10();
    in.alloyHitsLeft = 3;
    in.dust = "fire";
    in.skillFactor = skillAttackFactor(true, "Akute Stärke", 0.85);
    in.critChancePct = 100;
    bool crit = false;
    // Fire gives 4, the ability 2 and the crit 2, together 16. Rounding down comes last; rounding
    // plain first could lose up to 15.
    EXPECT_EQ(roll(in, false, seed, &crit), static_cast<int64_t>(std::floor(plain * 16)));
    EXPECT_TRUE(crit);

    in.alloyHitsLeft = 0; // the dust works only while hits are left
    EXPECT_EQ(roll(in, false, seed), static_cast<int64_t>(std::floor(plain * 4)));
}

TEST(DamageRoll, CritChanceAndPlayerHits) {
    const struct {
        double chance;
        bool critsDisabled;
        bool crit;
    } cases[] = {{100, false, true}, {0, false, false}, {-20, false, false}, {100, true, false}, {250, true, false}};
    for (const auto& c : cases)
        for (uint32_t seed = 1; seed <= 30; ++seed) {
            DamageInputs in = base10();
            in.critChancePct = c.chance;
            // Starts at the opposite of the expected value, so the check can only pass on what
            // roll wrote.
            bool crit = !c.crit;
            roll(in, c.critsDisabled, seed, &crit);
            ASSERT_EQ(crit, c.crit) << c.chance << " disabled " << c.critsDisabled << " seed " << seed;
        }
}

TEST(DamageRoll, DrawsTwoOutputsPerNumber) {
    const struct {
        bool critsDisabled;
        double base;
        int32_t level;
        // The bonus takes two outputs and the crit two more, which are not drawn while crits are
        // disabled. A base damage of 0 saves no draw.
        int drawn;
    } cases[] = {{true, 10, 1, 2}, {false, 10, 1, 4}, {false, 0, 1, 4}};
    for (const auto& c : cases) {
        std::mt19937 rng(42), reference(42);
        DamageInputs in;
        in.level = c.level;
        in.staticBaseDamage = c.base;
        bool crit = false;
        rollDamage(in, c.critsDisabled, rng, crit);
        reference.discard(c.drawn);
        EXPECT_EQ(rng(), reference()) << c.drawn;
    }
}

TEST(DamageRoll, WornWeaponDealsNothingInMeleeButThrowsStillHit) {
    DamageInputs in = base10();
    in.weaponDurability = 0;
    in.critChancePct = 100;
    bool crit = true;
    EXPECT_EQ(roll(in, false, 5, &crit), 0);
    EXPECT_FALSE(crit);
    in.thrown = true;
    // The certain crit doubles the smallest roll: 2 * 1410.7 is still at least 2820.
    EXPECT_GE(roll(in, false, 5), 2 * 1410);
    in.thrown = false;
    in.weaponDurability = 1;
    EXPECT_GE(roll(in, true, 5), 1410);
}

// Ability names match regardless of case and with ä written as a or ae, but not in part. The third
// argument counts for "Intuitive Agilität" only; the strength ability gives 2 whatever is passed.
TEST(DamageRoll, AbilityAndAlloyFactors) {
    const struct {
        bool active;
        const char* name;
        double factor;
    } skills[] = {{true, "Akute Stärke", 2.0},      {true, "AKUTE STARKE", 2.0},     {true, "akute staerke", 2.0},
                  {true, "Mutige Abwehr", 1.0},     {true, "Intuitive Agilität", 0.6}, {true, "Rätselhafte Kraft", 1.0},
                  {false, "Akute Stärke", 1.0},     {true, "akute", 1.0}};
    for (const auto& c : skills) EXPECT_DOUBLE_EQ(skillAttackFactor(c.active, c.name, 0.6), c.factor) << c.name;

    // Unlike ability names, the dust must match exactly, so "Fire" gives 1. So does a hit count of
    // 0 or less.
    const struct {
        int32_t hits;
        const char* dust;
        double factor;
    } alloys[] = {{1, "tin", 2}, {1, "poison", 3}, {1, "fire", 4}, {1, "Fire", 1}, {1, "gold", 1}, {0, "fire", 1}, {-1, "tin", 1}};
    for (const auto& c : alloys) EXPECT_DOUBLE_EQ(alloyDamageFactor(c.hits, c.dust), c.factor) << c.dust << " " << c.hits;
}

TEST(DamageRoll, SeedingMakesTheProcessGeneratorsRepeatable) {
    seedCombatRandom(99);
    const uint32_t a = damageRollRng()(), b = launchDrawRng()();
    seedCombatRandom(99);
    EXPECT_EQ(damageRollRng()(), a);
    EXPECT_EQ(launchDrawRng()(), b);
}
