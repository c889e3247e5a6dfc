/*
 * Builds the JSON messages that report hits and object chips. The weapon hits on players, enemies
 * and crates each write their own head fields and then take the rest from shared helpers, so a
 * field added to addCombatFields reaches all three. The flame messages are written out separately
 * and share only the max hp rule. The functions keep no state and send nothing; the caller passes
 * the finished object on.
 */
#include "arena/play/hit_messages.h"

#include <cmath>
#include <limits>

namespace {

// The fields shared by every hit report.
void addCombatFields(Json& m, const HitReport& r) {
    // Negative and NaN values both fail the comparison and go out as 0.0, which keeps the number a
    // floating-point one.
    m["static_base_damage"] = r.staticBaseDamage > 0 ? r.staticBaseDamage : 0.0;
    m["active_weapon_damage"] = r.activeWeaponDamage > 0 ? r.activeWeaponDamage : 0.0;
    const int64_t maxHp = sentMaxHp(r.ownMaxHp);
    m["player_max_hp"] = maxHp;
    m["max"] = maxHp;
    m["league_id"] = r.arenaId;
    m["crit_chance_pct"] = r.critChancePct;
    m["weapon_slot"] = r.weaponSlot;
    m["alloy_hits_left_before"] = r.alloyHitsLeftBefore;
    // The dust goes out only while the alloy had hits left before this hit; otherwise the key
    // stays and holds null.
    m["dust"] = r.alloyHitsLeftBefore > 0 && !r.dust.empty() ? Json(r.dust) : Json(nullptr);
    m["skill_name"] = r.skillName;
    m["skill_active"] = r.skillActive;
    m["skill_attack_mult"] = r.skillAttackMult;
    m["x"] = static_cast<double>(r.x);
    m["z"] = static_cast<double>(r.z);
}

// enemy_hit and crate_hit also carry the enemy scaling, always empty from the client.
void addSharedFields(Json& m, const HitReport& r) {
    addCombatFields(m, r);
    m["enemy_scale_source"] = "";
    m["enemy_scale_hp_pct"] = 0;
    m["enemy_scale_damage_pct"] = 0;
}

// For a hit outside a volley the three keys are left out entirely rather than sent as false or
// empty.
void addVolleyFields(Json& m, const HitReport& r) {
    if (!isVolleyHit(r)) return;
    m["triple"] = true;
    m["volley_id"] = r.volleyId;
    m["volley_hit"] = r.volleyHit;
}

} // namespace

// Both parts are needed: a place in the volley without an id, or an id with place 0, counts as an
// ordinary hit.
bool isVolleyHit(const HitReport& r) { return r.volleyHit > 0 && !r.volleyId.empty(); }

int64_t sentMaxHp(double maxHp) {
    // Written as a negation so that NaN also gives 0. The bound is exclusive: 1 gives 0, while 1.9
    // is cut to 1.
    if (!(maxHp > 1)) return 0;
    // Stops just below the int64 limit, because converting a larger double would be undefined.
    if (maxHp >= 9.2e18) return std::numeric_limits<int64_t>::max();
    return static_cast<int64_t>(maxHp);
}

// An active pickup wins over the own skill. If the pickup has no name, the skill's name is sent
// even when only the pickup is active.
std::string sentSkillName(bool skillActive, bool pickupActive, const std::string& pickupName, const std::string& skillName) {
    if (!skillActive && !pickupActive) return "";
    if (pickupActive && !pickupName.empty()) return pickupName;
    return skillName;
}

Json pvpHitMessage(const HitReport& r, int64_t target, int64_t damage) {
    Json m = Json::object();
    m["t"] = "pvp_hit";
    m["target"] = target;
    m["dmg"] = damage;
    m["durability"] = r.weaponDurability;
    m["spear"] = r.thrown;
    const bool impact = r.thrown && r.hasImpact;
    // The impact keys are present in every PvP hit and hold null for melee or an unknown impact,
    // whereas enemyHitMessage leaves them out in that case.
    m["hit_x"] = impact ? Json(static_cast<double>(r.hitX)) : Json(nullptr);
    m["hit_z"] = impact ? Json(static_cast<double>(r.hitZ)) : Json(nullptr);
    addCombatFields(m, r);
    addVolleyFields(m, r);
    return m;
}

Json enemyHitMessage(const HitReport& r, int32_t enemyId, int64_t damage) {
    Json m = Json::object();
    m["t"] = "enemy_hit";
    m["arena"] = r.arenaId;
    m["enemy_id"] = enemyId;
    m["dmg"] = damage;
    m["durability"] = r.weaponDurability;
    m["spear"] = r.thrown;
    if (r.thrown && r.hasImpact) {
        m["hit_x"] = static_cast<double>(r.hitX);
        m["hit_z"] = static_cast<double>(r.hitZ);
    }
    addVolleyFields(m, r);
    addSharedFields(m, r);
    return m;
}

// Unlike the other two weapon hits this one takes no damage and writes neither "dmg" nor
// "durability"; the base and weapon damage still go along through the shared fields.
Json crateHitMessage(const HitReport& r, int32_t crateId) {
    Json m = Json::object();
    m["t"] = "crate_hit";
    m["arena"] = r.arenaId;
    m["crate_id"] = crateId;
    m["weapon_slot"] = r.weaponSlot;
    m["spear"] = r.thrown;
    m["kampfbeil"] = false;
    addSharedFields(m, r);
    addVolleyFields(m, r);
    return m;
}

// Some keys differ from the parameter names: height is sent as "y" and objectClass as "count".
Json objectChipMessage(int64_t arenaId, float x, float z, float scale, float height, int objectClass, double amount) {
    return Json{{"t", "object_chip"},
                {"arena", arenaId},
                {"x", static_cast<double>(x)},
                {"z", static_cast<double>(z)},
                {"scale", static_cast<double>(scale)},
                {"y", static_cast<double>(height)},
                {"count", objectClass},
                {"amount", amount}};
}

// Carries only the striker's position and max hp; weapon, crit, alloy and skill fields are absent,
// and "source" marks the hit as flame.
Json flameEnemyHitMessage(int64_t arenaId, int32_t enemyId, float x, float z, double ownMaxHp) {
    const int64_t maxHp = sentMaxHp(ownMaxHp);
    return Json{{"t", "enemy_hit"}, {"arena", arenaId}, {"enemy_id", enemyId}, {"dmg", 1}, {"source", "flame"}, {"spear", false},
                {"x", static_cast<double>(x)}, {"z", static_cast<double>(z)}, {"player_max_hp", maxHp}, {"max", maxHp}};
}

// Names the target by player id and, unlike the enemy variant, carries no arena.
Json flamePvpHitMessage(int64_t target, float x, float z, double ownMaxHp) {
    const int64_t maxHp = sentMaxHp(ownMaxHp);
    return Json{{"t", "pvp_hit"}, {"target", target}, {"dmg", 1}, {"source", "flame"}, {"spear", false},
                {"x", static_cast<double>(x)}, {"z", static_cast<double>(z)}, {"player_max_hp", maxHp}, {"max", maxHp}};
}
