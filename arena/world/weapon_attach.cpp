/*
 * Finds the offset, rotation, scale and bone with which a weapon is drawn in a character's hand.
 * The sources are tried in a fixed order over one transform that starts with the struct's
 * defaults, and the first that reports success ends the search; the item record comes last and
 * only adjusts what is there. The file's map is loaded separately by repeated calls, and the
 * lookups take it as a plain argument, so they work with a null map too.
 */
#include "arena/world/weapon_attach.h"

#include "app/ascii_text.h"

#include "app/log.h"
#include "arena/world/level_data.h"
#include "arena/world/model_names.h"
#include "arena/world/weapon_models.h"
#include "arena/world/world_json.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

// Size and modification time of a file, to tell one version of it from the next.
std::string fileStamp(const std::string& path) {
    // The error_code overloads keep a vanished file from throwing; the empty stamp that results is
    // never taken for a refused version.
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    if (ec) return {};
    const auto time = std::filesystem::last_write_time(path, ec);
    if (ec) return {};
    return path + "|" + std::to_string(size) + "|" + std::to_string(time.time_since_epoch().count());
}

} // namespace

// The fields are written before the scale is judged, so t may have changed even when the result is
// false.
bool readAttachTransform(const Json& entry, AttachTransform& t) {
    if (!entry.is_object()) return false;
    t.x = jsonCoordOr(entry, "x", t.x);
    t.y = jsonCoordOr(entry, "y", t.y);
    t.z = jsonCoordOr(entry, "z", t.z);
    t.rx = jsonCoordOr(entry, "rx", t.rx);
    t.ry = jsonCoordOr(entry, "ry", t.ry);
    t.rz = jsonCoordOr(entry, "rz", t.rz);
    t.scale = jsonCoordOr(entry, "scale", t.scale);
    const Json* bone = jsonMember(entry, "bone");
    if (bone && bone->is_string() && !bone->get_ref<const std::string&>().empty()) t.bone = bone->get<std::string>();
    return t.scale > 0.01f;
}

// "mixamorigrighthand" passes, while "mixamorigrighthandthumb1" is turned down for its finger.
bool isHandBoneName(const std::string& name) {
    if (!textHas(name, "hand") || !textHas(name, "right")) return false;
    for (const char* finger : {"thumb", "index", "middle", "ring", "pinky"})
        if (textHas(name, finger)) return false;
    return true;
}

Json weaponAttachMap(const Json& document) {
    if (!document.is_object()) return nullptr;
    auto map = document.find("map");
    if (map != document.end() && map->is_object()) return *map;
    return document;
}

bool findWeaponAttach(const Json& attachMap, const std::string& characterKey, const std::string& weaponName,
                      AttachTransform& t) {
    if (characterKey.empty() || weaponName.empty() || !attachMap.is_object()) return false;
    const Json* entry = nullptr;
    // The exact key wins; the scan that ignores case runs only when that key is absent or holds no
    // object.
    auto exact = attachMap.find(characterKey);
    if (exact != attachMap.end() && exact->is_object()) {
        entry = &*exact;
    } else {
        const std::string lower = toLower(characterKey);
        for (auto it = attachMap.begin(); it != attachMap.end(); ++it)
            if (it->is_object() && toLower(it.key()) == lower) {
                entry = &*it;
                break;
            }
    }
    if (!entry) return false;
    // The first exact name decides even when its scale makes it unusable: the file said so.
    for (const std::string& name : weaponAliases(weaponName)) {
        auto member = entry->find(name);
        if (member != entry->end() && member->is_object()) return readAttachTransform(*member, t);
    }
    // This pass catches spellings that no alias group lists, and takes the first key in the map's
    // order that folds to the same text.
    const std::string folded = foldUmlauts(weaponName);
    for (auto it = entry->begin(); it != entry->end(); ++it)
        if (it->is_object() && it.key() != "default" && foldUmlauts(it.key()) == folded) return readAttachTransform(*it, t);
    return false;
}

// The negated comparison also refuses a NaN scale.
bool enemyDefAttach(const ArenaEnemyDef* def, AttachTransform& t) {
    // A level attachment with the default scale 1 was never tuned for the model's units.
    if (!def || !def->hasAttach || !(def->attachScale > 2)) return false;
    t.x = def->attachX;
    t.y = def->attachY;
    t.z = def->attachZ;
    t.rx = def->attachRx;
    t.ry = def->attachRy;
    t.rz = def->attachRz;
    t.scale = def->attachScale;
    if (!def->attachBone.empty()) t.bone = def->attachBone;
    return true;
}

bool builtInWeaponAttach(const std::string& weaponName, AttachTransform& t) {
    const std::string k = foldUmlauts(weaponName);
    if (textHas(k, "wuthammer") || (textHas(k, "wut") && textHas(k, "hammer"))) {
        t = {0, 0.08f, 0.02f, 68, 118, 106, 50, "mixamorigRightHandThumb1"};
        return true;
    }
    if (textHas(k, "halbmond")) {
        t = {-80.2216f, -19.9318f, -7.7446f, -1.2529f, -0.3316f, -1.564f, 99, "mixamorigRightHand"};
        return true;
    }
    if (textHas(k, "bastard")) {
        // This row sets no bone of its own, so the one already in t is carried through the
        // assignment.
        t = {0.08f, 0.22f, 0.02f, 1.57f, 3.14f, 0, 60, t.bone};
        return true;
    }
    return false;
}

void applyItemAttach(const AttachTransform& item, AttachTransform& t) {
    t.x = item.x;
    t.y = item.y;
    t.z = item.z;
    t.rx = item.rx;
    t.ry = item.ry;
    t.rz = item.rz;
    if (item.scale > 2) t.scale = item.scale;
    if (!item.bone.empty()) t.bone = item.bone;
}

// The start values differ from the struct's: scale 1 and an empty bone mean "not given".
// applyItemAttach then leaves the default scale of 41 and the right-hand bone in place unless the
// element supplies its own.
AttachTransform hudWeaponAttach(const Json& element) {
    AttachTransform t{0, 0.08f, 0.02f, 0, 0, 0, 1, ""};
    const Json* transform = jsonMember(element, "transform");
    if (transform) readAttachTransform(*transform, t);
    return t;
}

// The model's key is tried before the tier key, so an entry for the drawn model beats the
// gladiator's. When nothing matches and there is no item, the result is t as the earlier steps
// left it.
AttachTransform resolveWeaponAttachFrom(const Json& attachMap, const std::string& modelKey, const std::string& tierKey,
                                        const std::string& weaponName, const ArenaEnemyDef* def,
                                        const std::optional<AttachTransform>& item) {
    AttachTransform t;
    if (enemyDefAttach(def, t)) return t;
    if (findWeaponAttach(attachMap, modelKey, weaponName, t)) return t;
    if (findWeaponAttach(attachMap, tierKey, weaponName, t)) return t;
    if (builtInWeaponAttach(weaponName, t)) return t;
    if (item) applyItemAttach(*item, t);
    return t;
}

// Meant to be called repeatedly. Only a non-empty map stops the requests; the loaded flag alone
// does not, so a file that turns up or changes later is still picked up.
void loadWeaponAttach(WeaponAttachFile& file, const AttachFileRequest& request) {
    if (file.loaded && !file.doc.is_null() && !file.doc.empty()) return;
    std::string local;
    const int status = request(kWeaponAttachFile, local);
    if (status == 1) return;
    // Set for a missing file too: it says that an answer came, not that a map is available.
    file.loaded = true;
    if (status != 0) return;
    const std::string stamp = fileStamp(local);
    // The same refused version is not parsed again. Without a stamp the versions cannot be told
    // apart, so the file is read.
    if (!stamp.empty() && stamp == file.refused) return;
    std::ifstream in(local, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    Json doc = jsonParse(text.str());
    file.doc = weaponAttachMap(doc);
    if (!file.doc.empty()) {
        file.refused.clear();
        return;
    }
    // An empty map is asked for again only when the file changes, and needs no report.
    file.refused = stamp;
    if (file.doc.is_object()) return;
    logWarn(std::string(kWeaponAttachFile) + " ist kein JSON-Objekt, Waffen sitzen nach den eingebauten Werten: " + local);
}
