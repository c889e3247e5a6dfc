#pragma once
// The gladiator's weapons: reading them from the loader reply, the switch request and its
// answer (with the silent retry right after a throw), the spear test and the weapon fields that
// tell other players what the gladiator holds.
#include "app/http.h"
#include "app/json_read.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

constexpr int32_t kSwitchRetries = 6;

// "speer", "lanze" or "cornu" in the (lower-cased) text.
bool isSpearName(const std::string& text);
// A number at key as it is; a text by the decimal number at its start (C locale); else 0.
double jsonDouble(const Json& obj, const char* key);
// The decimal number at the start of text after blanks, in the C locale; false when none.
bool leadingDecimal(const std::string& text, double& out);

// The switch request body: {"action": "switch_weapon", "inventory_id": id}.
std::string switchWeaponBody(int64_t inventoryId);

struct SwitchReply {
    enum Kind { Confirmed, RetryLater, Refused } kind = Refused;
    std::optional<double> staticBaseDamage, activeWeaponDamage;
    std::optional<int32_t> durability;
    double retryDelay = 0; // seconds until the retry (RetryLater)
    std::string notice;    // server text shown on a refusal; empty = the generic failure text
};
// The answer to a switch. "Nach dem Wurf" (refused right after a throw) is retried while
// retriesLeft > 0, after the delay the text names after " in " (0.05..10 s, else 0.4) + 0.08 s.
SwitchReply readSwitchReply(const HttpResponse& response, int32_t retriesLeft);
double switchRetryDelay(const std::string& message);

// One weapon of the loader reply.
struct LoadedWeapon {
    int32_t slot = 0;
    int64_t inventoryId = 0;
    std::string name, image;
    double damage = 0;
    int32_t durability = 100;
    int32_t level = 1;
};
struct LoadedCombat {
    bool valid = false; // the reply was an object
    std::string glbIdle, glbWalk, glbAttack, glbDead;
    double staticBaseDamage = 0, activeWeaponDamage = 0, critChancePct = 0;
    int32_t activeWeaponSlot = 1;
    int32_t weaponDurability = 100;
    std::vector<LoadedWeapon> weapons; // slots 1..9 only, reply order
    double protectionMax = 0, protectionCur = 0;
};
// The combat part of the loader reply kept by the session. Entries outside slots 1..9 are not kept,
// but an active one still names the slot in hand.
LoadedCombat readLoaderCombat(const std::string& loaderText);

// Where the weapon sits, as sent to other players.
struct WeaponDisplay {
    int64_t inventoryId = 0;
    std::string name, model, bone;
    float x = 0, y = 0, z = 0, rx = 0, ry = 0, rz = 0, scale = 1;
};
// The axe and spear models need a nudge to sit in other players' hands.
void adjustWeaponDisplay(WeaponDisplay& d);
// Adds hasWeapon and, with a display record, the transform, model, name, slot, scale and dust.
void writeWeaponFields(Json& message, const WeaponDisplay* display, int32_t slot, int32_t alloyHitsLeft,
                       const std::string& alloyType);
