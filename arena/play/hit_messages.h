#pragma once
// The hit reports sent to the arena server, one WebSocket message per target. Numbers the server
// reads as integers are sent as JSON integers, the rest as floating-point numbers, so the kinds
// below are kept exactly.
#include "app/json_read.h"

#include <cstdint>
#include <string>

// What every hit report carries about the striker, the weapon and the hit's origin.
struct HitReport {
    int64_t arenaId = 0;
    double staticBaseDamage = 0;
    double activeWeaponDamage = 0;
    double critChancePct = 0;
    int32_t weaponSlot = 1;
    int32_t weaponDurability = 100;
    double ownMaxHp = 0;             // the server's max hp of the own gladiator
    int32_t alloyHitsLeftBefore = 0; // before this hit
    std::string dust;                // alloy dust name; sent only while hits are left
    bool skillActive = false;
    std::string skillName; // the ability sent: the pickup ability's name before the own one
    double skillAttackMult = 1;
    float x = 0, z = 0; // the gladiator
    bool thrown = false;
    bool hasImpact = false;
    float hitX = 0, hitZ = 0;
    int32_t volleyHit = 0; // 1-based place in an own volley of three or more
    std::string volleyId;
};

// A hit of an own volley: it skips the 0.8 s gate and carries the volley fields.
bool isVolleyHit(const HitReport& r);
// Max hp as sent in "player_max_hp" and "max": truncated when above 1, else 0.
int64_t sentMaxHp(double maxHp);
// The name of the ability sent with a hit.
std::string sentSkillName(bool skillActive, bool pickupActive, const std::string& pickupName, const std::string& skillName);

Json pvpHitMessage(const HitReport& r, int64_t target, int64_t damage);
Json enemyHitMessage(const HitReport& r, int32_t enemyId, int64_t damage);
Json crateHitMessage(const HitReport& r, int32_t crateId);
Json objectChipMessage(int64_t arenaId, float x, float z, float scale, float height, int objectClass, double amount);
// Flame ticks: the server decides the flame damage, the client always reports 1.
Json flameEnemyHitMessage(int64_t arenaId, int32_t enemyId, float x, float z, double ownMaxHp);
Json flamePvpHitMessage(int64_t target, float x, float z, double ownMaxHp);
