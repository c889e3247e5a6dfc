#pragma once
// Weapons, crates and decor props by name: which weapon an enemy carries, which file shows a
// weapon, the alias names a weapon has in weapon_attach.json, the character key of a model path in
// that file, the crate model, the hit-reaction class of a decor name and the height of a few
// known decor models. Pure name rules.
#include <string>
#include <vector>

struct ArenaEnemyDef;

// How a crate is drawn.
struct CrateModel {
    std::string path;
    float scale = 1;
    float yawDeg = 0;
    float height = 0;
    bool pumpkin = false;
    bool variant2 = false;
};

// The weapons handed to enemies whose level names none (or a spear, which they cannot swing).
extern const std::vector<std::string> kEnemyWeaponTable;

// The weapon an enemy carries, or empty for none (animals, pigs, a definition that forbids one).
std::string weaponModelFor(int enemyId, const ArenaEnemyDef* def, const std::string& modelPath, const std::string& name);
bool isSpearClassWeapon(const std::string& weaponName);
// FNV-1a of "ewm-<id>" modulo count: every client gives one enemy the same weapon.
unsigned pickEnemyWeaponIndex(int enemyId, unsigned count);
// Bears, elephants, the lionm lion and foxes fight without a weapon.
bool isUnarmedAnimalPath(const std::string& modelPath);
// The model file of a weapon name ("Gold. Wut-Hammer" gives the golden hammer).
std::string resolveWeaponModel(const std::string& weaponName);
// The name itself, then the names of its alias group (the spellings the attachment file may use).
std::vector<std::string> weaponAliases(const std::string& weaponName);
// The character key of weapon_attach.json for a model path ("versus_tier3", "loewe", ...).
std::string attachModelKey(const std::string& modelPath);
// Hit reaction of a decor name: 0 none (crates, walls, floors, water), 1 plant, 2 cross, 3 other.
int propClassCrateCross(const std::string& decorName);
// The crate model of an id from the level's crate settings.
CrateModel crateModelFor(int crateId, bool halloweenEvent, const std::string& crateModelSetting, float crateScale,
                         float crateRotationYDeg);
// The fixed height of a few known decor models; known is false for the rest.
float decorBaseHeight(const std::string& modelPath, bool& known);
