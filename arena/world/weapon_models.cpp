/*
 * Answers questions about weapons, crates and decor by searching names and paths for fragments.
 * Most rules are chains of tests in which the first hit decides, so their order carries meaning: a
 * special name has to stand before a general one that it contains. Names are lower-cased or
 * umlaut-folded before they are compared, and the fragments are therefore written in that form.
 * The only state is a handful of constant tables, some built on first use, so equal input gives
 * equal output.
 */
#include "arena/world/weapon_models.h"

#include "app/ascii_text.h"

#include "arena/world/level_data.h"
#include "arena/world/model_names.h"
#include "arena/world/world_json.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>

namespace {

bool hasAny(const std::string& text, std::initializer_list<const char*> parts) {
    for (const char* p : parts)
        if (textHas(text, p)) return true;
    return false;
}

// Each row holds spellings of one weapon. The umlauts are written as UTF-8 bytes, which keeps them
// independent of the source file's encoding.
const std::vector<std::vector<std::string>>& aliasGroups() {
    static const std::vector<std::vector<std::string>> groups = {
        {"Gladius", "Kriegs-Gladius", "Kurzschwert"},
        {"Halbmond-Axt", "Gold.Halbmond-Axt", "Gold. Halbmond-Axt", "Halbmondaxt"},
        {"Blutkeule", "Gold.Blutkeule", "Gold. Blutkeule"},
        {"Knochenbrecher", "Gold.Knochenbrecher", "Gold. Knochenbrecher"},
        {"Falcataklinge", "Gold.Falcataklinge", "Gold. Falcataklinge"},
        {"Barbarenschwert", "Gold.Barbarenschwert", "Gold. Barbarenschwert"},
        {"Kampfbeil", "Gold.Kampfbeil", "Gold. Kampfbeil"},
        {"Bastardpr\xC3\xBCgel", "Gold.Bastardpr\xC3\xBCgel", "Gold. Bastardpr\xC3\xBCgel", "Bastardpruegel",
         "Platin Bastardpr\xC3\xBCgel"},
        {"Wuthammer", "Wut-Hammer", "Gold.Wut-Hammer", "Gold. Wut-Hammer", "Gold. Wuthammer"},
        {"Drachent\xC3\xB6ter", "Drachentoeter"},
        {"Todeskralle", "Gold. Todeskralle", "Gold.Todeskralle"},
        {"Axt", "Gold. Axt"},
    };
    return groups;
}

// The character keys of the attachment file, longest first where one holds another.
constexpr std::array<const char*, 19> kAttachCharacterKeys = {
    "versus_tier3",   "versus_tier2",  "versus_tier1",  "magnus_tier3",  "magnus_body3",
    "magnus_body2",   "magnus_body1",  "magnus_tier2",  "magnus_tier1",  "priscus_tier3",
    "priscus_tier2",  "priscus_tier1", "valerias_tier2", "valerias_tier1", "neu",
    "magnus",         "priscus",       "valerias",      "versus"};

} // namespace

// The position in this list is what the hash picks. Adding, removing or reordering entries changes
// which weapon an enemy id gets, and clients with different lists would disagree.
const std::vector<std::string> kEnemyWeaponTable = {
    "Gladius",        "Kriegs-Gladius",       "Halbmond-Axt",    "Gold.Halbmond-Axt",    "Blutkeule",
    "Gold.Blutkeule", "Knochenbrecher",       "Gold.Knochenbrecher", "Falcataklinge",    "Gold.Falcataklinge",
    "Barbarenschwert", "Gold.Barbarenschwert", "Kampfbeil",      "Gold.Kampfbeil",       "Wuthammer",
    "Gold.Wut-Hammer", "Bastardpr\xC3\xBCgel", "Gold.Bastardpr\xC3\xBCgel", "Axt",       "Gold. Axt",
    "Todeskralle",    "Gold. Todeskralle"};

// A name with both "lanze" and "tonat" is not a spear here, unless "speer" or "cornu" occurs in it
// as well.
bool isSpearClassWeapon(const std::string& weaponName) {
    const std::string k = toLower(weaponName);
    return textHas(k, "speer") || (textHas(k, "lanze") && !textHas(k, "tonat")) || textHas(k, "cornu");
}

unsigned pickEnemyWeaponIndex(int enemyId, unsigned count) {
    // Keeps the modulo below from dividing by zero.
    if (count == 0) return 0;
    const std::string text = "ewm-" + std::to_string(enemyId);
    // The 32-bit type matters: the multiplication is meant to wrap at 2^32, and a wider type would
    // give other picks.
    uint32_t h = 2166136261u;
    for (unsigned char c : text) {
        h ^= c;
        h *= 16777619u;
    }
    return h % count;
}

// An animal word must fill a path part from its start up to a slash, an underscore or the end.
// "models/bear/run.glb" and "bear_2.glb" match, but "beard/run.glb" does not, and neither does
// "bear.glb", because a dot ends no word.
bool isUnarmedAnimalPath(const std::string& modelPath) {
    std::string p = toLower(modelPath);
    for (char& c : p)
        if (c == '\\') c = '/';
    for (const char* word : {"bear", "elefant", "lionm", "praefox", "preafox"}) {
        const std::string w = word;
        // The search goes on one character after a failed hit, since the word may stand alone
        // further along the path.
        for (size_t at = p.find(w); at != std::string::npos; at = p.find(w, at + 1)) {
            const bool starts = at == 0 || p[at - 1] == '/';
            const size_t end = at + w.size();
            const bool ends = end == p.size() || p[end] == '/' || p[end] == '_';
            if (starts && ends) return true;
        }
    }
    return false;
}

// The reasons for carrying nothing are checked first, so an animal or a pig stays unarmed even
// when its definition names a weapon. The name, the path and the type can each mark a pig, which
// also covers enemies without a definition.
std::string weaponModelFor(int enemyId, const ArenaEnemyDef* def, const std::string& modelPath, const std::string& name) {
    if ((def && def->noWeaponModel) || isUnarmedAnimalPath(modelPath)) return {};
    if (textHas(toLower(name), "schwein") || textHas(toLower(modelPath), "schwein")) return {};
    if (def) {
        const std::string type = toLower(def->type);
        if (type == "pig" || type == "schwein") return {};
    }
    std::string w = def ? def->weaponModel : std::string();
    const std::string lw = toLower(w);
    // A plain short sword counts as no choice: such enemies get a pick from the table.
    if (lw == "gladius" || lw == "kurzschwert") w.clear();
    // The pick depends on the id alone, so an enemy keeps its weapon from call to call.
    if (w.empty() || isSpearClassWeapon(w))
        return kEnemyWeaponTable[pickEnemyWeaponIndex(enemyId, static_cast<unsigned>(kEnemyWeaponTable.size()))];
    return w;
}

// The material is read once from the whole name, with "platin" counted as gold, and then chooses
// between the two files of a family. Families with a single file ignore it. Unknown and empty
// names both end at the silver gladius, so the result is never empty.
std::string resolveWeaponModel(const std::string& weaponName) {
    const std::string k = foldUmlauts(weaponName);
    if (k.empty()) return "assets/models/silbergladius.glb";
    const bool gold = textHas(k, "gold") || textHas(k, "platin");
    auto pick = [gold](const char* g, const char* s) { return std::string(gold ? g : s); };
    if (textHas(k, "wuthammer") || (textHas(k, "wut") && textHas(k, "hammer")))
        return pick("assets/models/wuthammerg.glb", "assets/models/wuthammer.glb");
    if (textHas(k, "halbmond")) return pick("assets/models/halbmondgold.glb", "assets/models/halbmondaxt.glb");
    if (hasAny(k, {"drachentoeter", "drachentoter"})) return "assets/models/drachentoeter.glb";
    if (textHas(k, "lanze") && !textHas(k, "tonat")) return "assets/models/lanze.glb";
    // Both words are needed: "Kriegs-Gladius" gets the golden file without "gold" in its name,
    // while plain "Gladius" runs through to the default.
    if (textHas(k, "kriegs") && textHas(k, "gladius")) return "assets/models/goldgladius.glb";
    if (hasAny(k, {"todeskralle", "todesklaue"})) return pick("assets/models/todeskralle.glb", "assets/models/todesklaues.glb");
    if (hasAny(k, {"bastardpruegel", "bastard"}))
        return pick("assets/models/bastardg.glb", "assets/models/bastardpr\xC3\xBCgelsilber.glb");
    if (textHas(k, "knochenbrecher")) return pick("assets/models/knochenbrecherg.glb", "assets/models/knochenbrecher.glb");
    if (textHas(k, "barbarenschwert"))
        return pick("assets/models/barbarenschwertgold.glb", "assets/models/barbarenschwertsilber.glb");
    if (hasAny(k, {"falcataklinge", "falcata"})) return pick("assets/models/falcatagold.glb", "assets/models/falcataklinge.glb");
    if (textHas(k, "cornu")) return pick("assets/models/cornug.glb", "assets/models/cornu.glb");
    if (textHas(k, "kampfbeil")) return pick("assets/models/kampfbeilg.glb", "assets/models/kampfbeils.glb");
    if (textHas(k, "blutkeule")) return pick("assets/models/blutkeuleg.glb", "assets/models/blutkeule.glb");
    return "assets/models/silbergladius.glb";
}

// The name as given comes first so that an exact key in the file is preferred. It can appear a
// second time when its group lists it too, which costs the lookup one repeated search and nothing
// else.
std::vector<std::string> weaponAliases(const std::string& weaponName) {
    // The folded key of every alias, per group, computed once: the lookup runs for every weapon drawn.
    static const std::vector<std::vector<std::string>> folded = [] {
        std::vector<std::vector<std::string>> keys;
        for (const auto& group : aliasGroups()) {
            keys.emplace_back();
            for (const std::string& alias : group) keys.back().push_back(foldUmlauts(alias));
        }
        return keys;
    }();
    std::vector<std::string> out;
    if (!weaponName.empty()) out.push_back(weaponName);
    const std::string key = foldUmlauts(weaponName);
    // The folded keys and the groups share the index g, so both must keep the same order. The
    // first group holding the key is used, and the search stops there.
    for (size_t g = 0; g < folded.size(); ++g) {
        if (std::find(folded[g].begin(), folded[g].end(), key) == folded[g].end()) continue;
        out.insert(out.end(), aliasGroups()[g].begin(), aliasGroups()[g].end());
        break;
    }
    return out;
}

// The table is tried in order, and a key counts as a folder, as a file name before its dot, or as
// the end of the path. For "assets/models/versus/versus_tier3.glb" both "versus" and
// "versus_tier3" fit; the tier key stands earlier and wins.
std::string attachModelKey(const std::string& modelPath) {
    std::string p = toLower(modelPathUnderAssets(modelPath));
    for (char& c : p)
        if (c == '\\') c = '/';
    struct Needles {
        std::string folder, file, end;
    };
    static const std::vector<Needles> needles = [] {
        std::vector<Needles> n;
        for (const char* key : kAttachCharacterKeys) n.push_back({"/" + std::string(key) + "/", "/" + std::string(key) + ".", "/" + std::string(key)});
        return n;
    }();
    for (size_t i = 0; i < needles.size(); ++i) {
        const Needles& n = needles[i];
        if (p.find(n.folder) != std::string::npos || p.find(n.file) != std::string::npos ||
            (p.size() >= n.end.size() && p.compare(p.size() - n.end.size(), n.end.size(), n.end) == 0))
            return kAttachCharacterKeys[i];
    }
    // For other characters the first folder under the models folder is the key:
    // "assets/models/loewe/run.glb" gives "loewe". A file lying directly there leaves a rest with
    // a dot and has no key.
    static const std::string kModels = "assets/models/";
    if (p.compare(0, kModels.size(), kModels) == 0) {
        std::string rest = p.substr(kModels.size());
        const size_t slash = rest.find('/');
        if (slash != std::string::npos) rest.resize(slash);
        return rest.find('.') == std::string::npos ? rest : std::string();
    }
    return {};
}

int propClassCrateCross(const std::string& decorName) {
    const std::string n = toLower(decorName);
    if (n.empty()) return 0;
    // Crates and building parts are tested before crosses and plants, so that a compound falls to
    // the solid part: "Palmenkiste" gives 0 although it contains "palme", and "Grasboden" gives 0
    // although it contains "gras".
    if (hasAny(n, {"kiste", "crate", "chest"})) return 0;
    if (hasAny(n, {"steinwand", "mauer", "wand", "wall", "loch", "boden", "floor", "wasser", "water"})) return 0;
    if (hasAny(n, {"kreuz", "cross", "crucifix"})) return 2;
    if (hasAny(n, {"baum", "tree", "fir", "tanne", "pine", "spruce", "nadel", "palme", "palm", "busch", "bush", "shrub",
                   "strauch", "hecke", "fern", "foliage", "grass", "gras"}))
        return 1;
    return 3;
}

CrateModel crateModelFor(int crateId, bool halloweenEvent, const std::string& crateModelSetting, float crateScale,
                         float crateRotationYDeg) {
    CrateModel c;
    // The parity of the id picks the variant, so neighbouring crates differ and a crate looks the
    // same each time. Testing against 0 makes negative odd ids count as odd as well.
    c.variant2 = crateId % 2 != 0;
    c.pumpkin = halloweenEvent || (crateModelSetting.size() >= 7 && textHas(crateModelSetting, "kuerbis"));
    const float s = crateScale;
    const float r = crateRotationYDeg;
    if (!c.pumpkin) {
        c.path = c.variant2 ? "assets/models/kiste2.glb" : "assets/models/kiste.glb";
        c.scale = s;
        c.yawDeg = r;
        c.height = 0.75f * s;
    } else if (c.variant2) {
        // The two pumpkin files were modelled at very different sizes and facings.
        c.path = "assets/models/kuerbis2.glb";
        // At a crate scale of 2, this variant is drawn at 2.604 with a height of about 3.906,
        // where the other pumpkin gets 96 and 1.5.
        c.scale = 1.302f * s;
        c.yawDeg = r - 46.0f;
        c.height = 1.9530481f * s;
    } else {
        c.path = "assets/models/kuerbis.glb";
        c.scale = 48.0f * s;
        c.yawDeg = r - 24.0f;
        c.height = 0.75f * s;
    }
    return c;
}

// Only the file name after the last slash is compared, whole and without regard to case, so the
// folder plays no part.
float decorBaseHeight(const std::string& modelPath, bool& known) {
    const size_t slash = modelPath.rfind('/');
    const std::string file = toLower(slash == std::string::npos ? modelPath : modelPath.substr(slash + 1));
    static const std::array<std::pair<const char*, float>, 5> kHeights = {
        {{"saeule1.glb", 6.3f}, {"baum.glb", 3.6f}, {"stumpf.glb", 1.7f}, {"krug.glb", 1.5f}, {"brunnen.glb", 0.9f}}};
    for (const auto& [name, height] : kHeights)
        if (file == name) {
            known = true;
            return height;
        }
    known = false;
    return 0.0f;
}
