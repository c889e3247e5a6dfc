// The arena screen's model choice: its two set caches, the signed-in gladiator's tier, and the
// level's crate settings handed to the name rules.
#include "app/app_context.h"
#include "arena/session/arena_screen.h"

// The leading :: is needed here and below, because the member hides the free function of the same
// name.
ModelSet& ArenaScreen::modelSetFor(const std::string& modelPath) { return ::modelSetFor(modelSetsByName, modelPath, modelLoader); }

ModelSet& ArenaScreen::resolveGladiatorModels(const std::string& characterKey, int tier) {
    return ::resolveGladiatorModels(gladiatorModelSets, characterKey, tier, modelLoader);
}

std::string ArenaScreen::gladiatorTierKey() const { return ::gladiatorTierKey(app->session.characterKind, app->session.trainingTier); }

std::string ArenaScreen::weaponModelFor(int enemyId, const ArenaEnemyDef* def, const std::string& modelPath,
                                        const std::string& name) const {
    return ::weaponModelFor(enemyId, def, modelPath, name);
}

// Without the :: this would call itself forever, since the member takes the same argument as the
// free function. The same holds for attachModelKey.
std::string ArenaScreen::resolveWeaponModel(const std::string& weaponName) const { return ::resolveWeaponModel(weaponName); }

std::string ArenaScreen::attachModelKey(const std::string& modelPath) const { return ::attachModelKey(modelPath); }

CrateModel ArenaScreen::crateModelFor(int crateId) const {
    return ::crateModelFor(crateId, halloweenEvent, crateModel, crateScale, crateRotationYDeg);
}

// Gives null for an id without a definition. The pointer leads into enemyDefs, so it must not be
// kept across a change to that map.
const ArenaEnemyDef* ArenaScreen::enemyDefFor(int enemyId) const {
    auto it = enemyDefs.find(enemyId);
    return it == enemyDefs.end() ? nullptr : &it->second;
}
