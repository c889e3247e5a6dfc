// The arena screen's weapon attachment: the file read through the asset resolver once per screen,
// the signed-in gladiator's tier key, and the weapon records of the HUD reply.
#include "app/assets.h"
#include "app/app_context.h"
#include "arena/session/arena_screen.h"
#include "arena/world/world_json.h"
#include "ui/widgets.h"

void ArenaScreen::loadWeaponAttach() {
    ::loadWeaponAttach(weaponAttach, [](const std::string& path, std::string& local) { return assets::request(assetPath(path), local); });
}

bool ArenaScreen::findWeaponAttach(const std::string& characterKey, const std::string& weaponName, AttachTransform& t) const {
    return ::findWeaponAttach(weaponAttach.doc, characterKey, weaponName, t);
}

AttachTransform ArenaScreen::resolveWeaponAttach(const std::string& modelPath, const std::string& weaponName,
                                                 const ArenaEnemyDef* enemyDef) {
    AttachTransform fromLevel;
    if (enemyDefAttach(enemyDef, fromLevel)) return fromLevel;
    loadWeaponAttach();
    // The weapon item by name only: the first HUD weapon record of that name.
    std::optional<AttachTransform> item;
    if (!weaponName.empty())
        for (const Json& w : hudWeapons)
            if (jsonStringOr(w, "name") == weaponName) {
                item = hudWeaponAttach(w);
                break;
            }
    return resolveWeaponAttachFrom(weaponAttach.doc, attachModelKey(modelPath), gladiatorTierKey(), weaponName, enemyDef, item);
}
