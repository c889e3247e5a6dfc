#pragma once
// The client's own damage roll. The server receives the rolled value together with the inputs it
// came from, so the steps and the order of the generator's draws are part of the protocol.
#include <cstdint>
#include <random>
#include <string>

struct DamageInputs {
    int32_t level = 1;
    double staticBaseDamage = 0;
    double activeWeaponDamage = 0;
    double critChancePct = 0;
    int32_t weaponDurability = 100;
    int32_t alloyHitsLeft = 0;
    std::string dust;       // alloy dust name: "tin", "poison", "fire"
    bool thrown = false;    // thrown weapons deal damage at any durability
    double skillFactor = 1; // skillAttackFactor of the active ability
};

// One number in [0, 1) from two consecutive outputs a, b: (b * 2^21 + (a >> 11)) / 2^53.
double rollUniform(std::mt19937& rng);

// Damage of one hit, at least 1, except 0 for a melee hit with a worn weapon (durability below
// 1): such a hit is never sent. crit tells whether a crit doubled it (never with critsDisabled).
// Draws 0 or 2 outputs for the bonus and 2 more when crits are enabled.
int64_t rollDamage(const DamageInputs& in, bool critsDisabled, std::mt19937& rng, bool& crit);

// The alloy's multiplier while it has hits left: tin 2, poison 3, fire 4, anything else 1.
double alloyDamageFactor(int32_t alloyHitsLeft, const std::string& dust);

// Factor of the active ability: strength 2, agility the arena's versus multiplier, else 1.
double skillAttackFactor(bool skillActive, const std::string& abilityName, double versusAttackMult);

// The process's generators of the roll and of the volley draw. Seeded once from the system's
// random source on first use; seedCombatRandom (tests, replays) replaces both seeds.
std::mt19937& damageRollRng();
std::mt19937& launchDrawRng();
void seedCombatRandom(uint32_t seed);
