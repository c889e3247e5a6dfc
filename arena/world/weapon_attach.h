#pragma once
// Where a weapon sits in a character's hand. In order of precedence: the enemy's level
// definition, assets/config/weapon_attach.json (by the character model's key, then by the
// signed-in gladiator's tier key), three built-in weapon families, the weapon's own item record.
#include "app/json_read.h"

#include <functional>
#include <optional>
#include <string>

struct ArenaEnemyDef;

// Offset, rotation (radians, used as they stand even when far beyond 2 pi) and scale in the
// bone's space; an empty bone lets the drawing pick the right hand.
struct AttachTransform {
    float x = 3, y = 74, z = 2.2f;
    float rx = 3.14f, ry = 1, rz = 0;
    float scale = 41;
    std::string bone = "mixamorigRightHand";
};

inline const char* const kWeaponAttachFile = "assets/config/weapon_attach.json";

// Reads one transform object over t (missing fields keep t's values); true when its scale > 0.01.
bool readAttachTransform(const Json& entry, AttachTransform& t);
// A right-hand bone that is not a finger; callers pass a lower-cased letters-and-digits key.
bool isHandBoneName(const std::string& name);
// The attachment map of a parsed file: its "map" member when that is an object, else the document;
// null for anything but an object.
Json weaponAttachMap(const Json& document);
// The file lookup for one character key: exact weapon names and their aliases first, then any key
// with the same umlaut-folded name ("default" never matches).
bool findWeaponAttach(const Json& attachMap, const std::string& characterKey, const std::string& weaponName,
                      AttachTransform& t);
// The level's attachment of an enemy kind, used only with a real scale (above 2).
bool enemyDefAttach(const ArenaEnemyDef* def, AttachTransform& t);
// The built-in rows for the hammer, the crescent axe and the bastard sword.
bool builtInWeaponAttach(const std::string& weaponName, AttachTransform& t);
// The item record's transform over t: offset and rotation always, scale only above 2, bone when set.
void applyItemAttach(const AttachTransform& item, AttachTransform& t);
// The transform of an element of the HUD reply's weapon list (its "transform" object).
AttachTransform hudWeaponAttach(const Json& element);

// The whole chain after the enemy definition, on an already loaded attachment map.
AttachTransform resolveWeaponAttachFrom(const Json& attachMap, const std::string& modelKey, const std::string& tierKey,
                                        const std::string& weaponName, const ArenaEnemyDef* def,
                                        const std::optional<AttachTransform>& item);

// Loading state of the attachment file.
struct WeaponAttachFile {
    Json doc;             // the attachment map; null until a usable file was read
    bool loaded = false;  // a read has been attempted
    std::string refused;  // size and time of the unusable file last seen, so it is read and reported once
};
// Asks the asset resolver for the file (0 ready with the local path, 1 downloading, 2 missing).
using AttachFileRequest = std::function<int(const std::string& assetPath, std::string& localPath)>;
// Reads the file once it is there. A missing or unusable file leaves doc null (a later call asks
// again); an unusable one is reported once per version with a log line.
void loadWeaponAttach(WeaponAttachFile& file, const AttachFileRequest& request);
