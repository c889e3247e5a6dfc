/*
 * Turns a model path, or a character key with a tier, into the set of models for standing,
 * walking, attacking and dying. For a path, modelClipCandidates lists the files worth trying, and
 * modelSetFor loads them and sorts each handle into its slot by the file's ending. For a
 * character, gladiatorTierFolder picks the folder and resolveGladiatorModels loads the four fixed
 * names in it. Both keep the finished set in the caller's cache and load through the caller's
 * loader. The remaining functions read a path or scale text to decide how an enemy is turned,
 * sized and classed.
 */
#include "arena/world/model_sets.h"

#include "app/ascii_text.h"

#include "app/asset_path.h"
#include "arena/world/model_names.h"
#include "arena/world/world_json.h"
#include "gfx/model.h"
#include "ui/widgets.h"

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>
#include <regex>

namespace {

constexpr float kHalfPi = 1.5707964f;
const std::string kModelsFolder = "assets/models/";

bool isModelFile(const std::string& p) { return endsWithNoCase(p, ".glb") || endsWithNoCase(p, ".fbx"); }

std::string withoutTrailingSlashes(std::string p) {
    while (!p.empty() && p.back() == '/') p.pop_back();
    return p;
}

std::string afterLastSlash(const std::string& p) {
    const size_t slash = p.rfind('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

// The versus tier 3 files carry the plain character name; the magnus body folders name their
// files in lower case whatever the folder's spelling.
std::string clipBaseForFolder(const std::string& dir, const std::string& base) {
    if (dir == "versus_tier3") return "versus";
    const std::string lower = toLower(dir);
    if (lower == "magnus_body1" || lower == "magnus_body2" || lower == "magnus_body3") return lower;
    return base;
}

bool allDigits(const std::string& s) {
    // all_of is true for an empty range, so the empty text is ruled out first.
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool endsWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// "/name" at the end of p, with or without a trailing '/'.
bool endsWithFolder(const std::string& p, const std::string& name) { return endsWith(p, "/" + name) || endsWith(p, "/" + name + "/"); }

// The float at the start of text as strtof reads it in the C locale: hexadecimal and exponent
// forms included, and "1.5" read the same on a German desktop. A value beyond a float is none.
bool leadingFloat(const std::string& text, float& out) {
    // Created on the first call and reused by later ones.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    const char* begin = text.c_str();
    char* end = nullptr;
    // strtof_l sets errno on a range error but does not clear it, so an old ERANGE would otherwise
    // be taken for this call's. Underflow may report ERANGE too; the isinf test keeps such tiny
    // values. The text "inf" is no range error and passes, which is why parseEnemyScale also asks
    // isfinite.
    errno = 0;
    const float v = strtof_l(begin, &end, cLocale);
    if (end == begin || (errno == ERANGE && std::isinf(v))) return false;
    out = v;
    return true;
}

} // namespace

// The path tests below are plain substring tests: each is exactly the search of a short pattern
// ("/lionm/?|lionm_" finds "/lionm" anywhere), at a fraction of a regular expression's cost, as
// the hit shapes ask them for every enemy several times a frame.

bool isNumberedModelFolder(const std::string& lowerPath) {
    // Expects lower-case text, since the folder is compared byte for byte. "assets/models/12/"
    // gives last "12" and the rest "assets/models/", so it passes; "assets/models/12/a.glb" fails
    // because "a.glb" is not all digits.
    std::string p = lowerPath;
    if (!p.empty() && p.back() == '/') p.pop_back();
    const size_t slash = p.rfind('/');
    const std::string last = slash == std::string::npos ? p : p.substr(slash + 1);
    return allDigits(last) && endsWith(p.substr(0, p.size() - last.size()), "assets/models/");
}

bool isLionmOrBearText(const std::string& lowerPath) {
    return textHas(lowerPath, "/lionm") || textHas(lowerPath, "lionm_") || textHas(lowerPath, "/bear") || textHas(lowerPath, "bear_");
}

namespace {

} // namespace

std::shared_ptr<gfx::Model> arenaModel(const std::string& file) {
    // Every candidate is read as the web path it is: "/event/assets/x.glb" is event/assets/x.glb.
    const std::string confined = confineAssetPath(file, "Modell", webAssetPath);
    // An empty confined path ends here as no model, before the model cache is asked.
    if (confined.empty()) return nullptr;
    return gfx::Model::get(assetPath(confined));
}

void appendClipSuffixes(std::vector<std::string>& list, const std::string& prefix) {
    for (const char* suffix : {"_idle.glb", "_walk.glb", "_attack.glb", "_dead.glb"}) appendUniqueString(list, prefix + suffix);
}

bool isElephantPath(const std::string& path) {
    const std::string p = toLower(path);
    return p.find("/elefant") != std::string::npos || p.find("/elephant") != std::string::npos;
}

// Lists the files to try for a path, in loading order, without checking that they exist. Elephants
// come first because their clips carry bare names; then paths to a file, then folders. An empty
// path gives an empty list.
std::vector<std::string> modelClipCandidates(const std::string& modelPath) {
    std::vector<std::string> list;
    const std::string p = modelPathUnderAssets(modelPath);
    if (p.empty()) return list;

    if (isElephantPath(p)) {
        const std::string trimmed = withoutTrailingSlashes(p);
        const size_t slash = trimmed.rfind('/');
        // A path to a model file is cut back to its folder, so "assets/models/elefant/walk.glb"
        // and "assets/models/elefant" give the same four clips.
        const std::string folder = slash != std::string::npos && isModelFile(trimmed) ? trimmed.substr(0, slash) : trimmed;
        for (const char* clip : {"/idle.glb", "/walk.glb", "/attack.glb", "/idle2.glb"}) appendUniqueString(list, folder + clip);
        return list;
    }

    if (p.back() != '/' && isModelFile(p)) {
        // Matches a .glb exactly one folder below "assets/models/"; deeper files and .fbx files go
        // on to the tests after this block.
        static const std::regex file(R"(^(assets/models/[^/]+)/([^/]+)\.glb$)", std::regex::ECMAScript | std::regex::icase);
        static const std::regex clip("_(idle|walk|attack|dead|run|die)$", std::regex::ECMAScript | std::regex::icase);
        static const std::regex full("_full$", std::regex::ECMAScript);
        std::smatch m;
        if (std::regex_match(p, m, file)) {
            const std::string folder = m[1].str();
            const std::string stem = m[2].str();
            std::smatch c;
            std::string base;
            bool named = false;
            if (std::regex_search(stem, c, clip)) {
                // One clip's name leads to all four: "assets/models/wolf/wolf_run.glb" has the
                // stem "wolf_run" and the base "wolf", which gives "wolf_idle.glb",
                // "wolf_walk.glb" and so on in that folder. The clip named in the path is listed
                // only if it is one of those four.
                base = stem.substr(0, static_cast<size_t>(c.position(0)));
                named = true;
            } else if (std::regex_search(stem, full)) {
                // Five is the length of "_full".
                base = stem.substr(0, stem.size() - 5);
                named = true;
            }
            if (named) {
                appendClipSuffixes(list, folder + "/" + clipBaseForFolder(afterLastSlash(folder), base));
                return list;
            }
        }
        // Takes "_full" files that the block above left, such as those in deeper folders. Nine is
        // the length of "_full.glb". The file itself comes last; its name has no clip ending, so
        // modelSetFor makes it the base.
        if (endsWithNoCase(p, "_full.glb")) {
            appendClipSuffixes(list, p.substr(0, p.size() - 9));
            appendUniqueString(list, p);
        } else {
            // A lone file without a clip ending becomes base in modelSetFor and, with no idle clip
            // listed, idle as well.
            list.push_back(p);
        }
        return list;
    }

    std::string folder = withoutTrailingSlashes(p);
    const std::string last = afterLastSlash(folder);
    // True only for a folder directly below "assets/models/", so a "magnus" folder deeper down
    // keeps its path.
    if (folder == kModelsFolder + last) {
        // The bare character folders hold nothing; their first tier does.
        if (last == "priscus") folder = kModelsFolder + "priscus_tier1";
        else if (last == "magnus") folder = kModelsFolder + "magnus_tier1";
        else if (last == "versus") folder = kModelsFolder + "versus_tier1";
    }
    // Read again because folder may just have been moved to its first tier: "assets/models/versus"
    // now gives "versus_tier1/versus_tier1_idle.glb", while "versus_tier3" gives
    // "versus_tier3/versus_idle.glb".
    const std::string dir = afterLastSlash(folder);
    const std::string body = clipBaseForFolder(dir, dir);
    // A numbered folder may hold one plain model named after it, "12/12.glb"; it lands in base,
    // beside any clips.
    if (allDigits(dir)) appendUniqueString(list, folder + "/" + dir + ".glb");
    appendClipSuffixes(list, folder + "/" + body);
    return list;
}

// Returns the set stored in cache, loading it on the first request. Sets with null handles are
// stored too, so a failed load is not repeated while the entry stays.
ModelSet& modelSetFor(ModelSetMap& cache, const std::string& modelPath, const ModelLoader& load) {
    // Kept by the path as written: the candidates tell the character folders apart by their case
    // ("assets/models/Versus" names a folder of its own). Spellings of one file still share its
    // model, which the model cache keeps once.
    const std::string& key = modelPath;
    auto found = cache.find(key);
    if (found != cache.end()) return found->second;
    ModelSet set;
    for (const std::string& c : modelClipCandidates(modelPath)) {
        std::shared_ptr<gfx::Model> handle = load(c);
        // Elephant folders list no "dead" file; their second idle clip fills that slot.
        if (endsWithNoCase(c, "idle2.glb")) set.dead = handle;
        else if (endsWithNoCase(c, "_idle.glb") || endsWithNoCase(c, "/idle.glb")) set.idle = handle;
        else if (endsWithNoCase(c, "_walk.glb") || endsWithNoCase(c, "/walk.glb")) set.walk = handle;
        else if (endsWithNoCase(c, "_attack.glb") || endsWithNoCase(c, "/attack.glb")) set.attack = handle;
        else if (endsWithNoCase(c, "_dead.glb") || endsWithNoCase(c, "/dead.glb")) set.dead = handle;
        else if (!set.base) set.base = handle;
    }
    // Base borrows from idle first, then idle from base, so either one loaded fills both. Both
    // stay null when neither was loaded; walk, attack and dead get no substitute.
    if (!set.base) set.base = set.idle;
    if (!set.idle) set.idle = set.base;
    return cache.emplace(key, std::move(set)).first->second;
}

// Picks the folder name below "assets/models/". The tier is clamped to 1 to 3, and an empty key
// counts as "versus". ("Valeria", 2) gives "valerias_tier2", while tier 3, or 5 after clamping,
// gives "neu". A tier inside the key is ignored: ("versus_tier1", 2) gives "versus_tier2". Other
// ASCII keys name their folder themselves, without a tier.
std::string gladiatorTierFolder(const std::string& characterKey, int tier, bool lowerOtherKeys) {
    tier = std::clamp(tier, 1, 3);
    const std::string key = characterKey.empty() ? std::string("versus") : characterKey;
    const std::string n = normalizeAssetName(key);
    const std::string t = std::to_string(tier);
    if (n == "valerias" || n == "valeria" || n == "neuchar" || n == "neu" || n == "vales")
        return tier == 3 ? std::string("neu") : "valerias_tier" + t;
    if (n == "magnus") return "magnus_tier" + t;
    if (n == "priscus") return "priscus_tier" + t;
    if (n == "versus" || n == "versustier1" || n == "versustier2" || n == "versustier3") return "versus_tier" + t;
    const bool nonAscii = std::any_of(key.begin(), key.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
    // Unrecognised keys with bytes outside ASCII fall back to the versus folder instead of being
    // used as a folder name.
    if (nonAscii) return "versus_tier" + t;
    return lowerOtherKeys ? toLower(key) : key;
}

ModelSet& resolveGladiatorModels(ModelSetMap& cache, const std::string& characterKey, int tier, const ModelLoader& load) {
    const std::string folder = gladiatorTierFolder(characterKey, tier, false);
    // The cache is keyed by the resolved folder, so "Magnus" and "magnus" at one tier share a set,
    // as do tiers 0 and 1.
    auto found = cache.find(folder);
    if (found != cache.end()) return found->second;
    const std::string body = folder == "versus_tier3" ? std::string("versus") : folder;
    const std::string prefix = kModelsFolder + folder + "/" + body;
    ModelSet set;
    set.idle = load(prefix + "_idle.glb");
    set.walk = load(prefix + "_walk.glb");
    set.attack = load(prefix + "_attack.glb");
    set.dead = load(prefix + "_dead.glb");
    set.base = set.idle;
    return cache.emplace(folder, std::move(set)).first->second;
}

// Lower-cases unrecognised keys so that their spellings compare equal; resolveGladiatorModels
// keeps the case because there the key becomes part of a file path.
std::string gladiatorTierKey(const std::string& characterKey, int tier) { return gladiatorTierFolder(characterKey, tier, true); }

bool isVersusTier3(const std::string& text) { return toLower(text).find("versus_tier3") != std::string::npos; }

// Gives radians. The first match wins, so the order counts: a path with both "/loewe" and "lionm_"
// gets 0, not the quarter turn.
float animalYawOffset(const std::string& modelPath, bool newLionFile) {
    if (newLionFile) return 0.0f;
    const std::string p = toLower(modelPath);
    if (textHas(p, "/loewe") || textHas(p, "loewe_")) return 0.0f;
    if (textHas(p, "/lionm") || textHas(p, "lionm_")) return -kHalfPi;
    if (textHas(p, "/bear") || textHas(p, "bear_")) return 0.0f;
    if (textHas(p, "/wolf") || textHas(p, "wolf_") || textHas(p, "/tiger") || textHas(p, "tiger_")) return -kHalfPi;
    return 0.0f;
}

// True for folders only: "assets/models/wolf" passes, "assets/models/wolf/wolf_idle.glb" does not.
// "loewe" and "elefant" must be the last folder, whereas "/wolf" and "/tiger" may stand anywhere
// and may begin a longer name.
bool isAnimalFolderPath(const std::string& modelPath) {
    const std::string p = toLower(modelPathUnderAssets(modelPath));
    if (p.empty() || isModelFile(p)) return false;
    if (isNumberedModelFolder(p) || isLionmOrBearText(p)) return false;
    return endsWithFolder(p, "loewe") || endsWithFolder(p, "elefant") || textHas(p, "/wolf") || textHas(p, "/tiger");
}

bool isBearOrLionmPath(const std::string& modelPath) { return isLionmOrBearText(toLower(modelPath)); }

// Reads the number at the start of the text, with a comma or a point: "1,5" is 1.5. A negative
// number mirrors the model along x. The result is false only in animal mode when the text gives no
// usable, non-zero number; scale is set in that case too, to 1.
bool parseEnemyScale(const std::string& scaleText, bool animalMode, glm::vec3& scale) {
    std::string text = scaleText;
    std::replace(text.begin(), text.end(), ',', '.');
    float v = 0;
    const bool number = leadingFloat(text, v) && std::isfinite(v);
    if (!number) v = 0;
    if (!number || v == 0.0f) {
        scale = animalMode ? glm::vec3(1.0f) : glm::vec3(2.3f);
        return !animalMode;
    }
    // Limits the size but not the sign, so callers pass a magnitude: 0.01 becomes 0.05.
    auto clampMag = [](float m) { return std::clamp(m, 0.05f, 10000.0f); };
    if (!animalMode) {
        const float m = clampMag(std::fabs(v));
        scale = glm::vec3(v < 0 ? -m : m, m, m);
    } else if (v > 0) {
        scale = glm::vec3(clampMag(v));
    } else {
        // In animal mode a negative number divides the default 2.3: "-4" gives 0.575 and the scale
        // (-0.575, 0.575, 0.575), whereas outside it "-4" gives (-4, 4, 4). Zero was handled
        // above, so the division is defined, and the clamp caps the huge quotient of a tiny number
        // at 10000.
        const float m = clampMag(2.3f / std::fabs(v));
        scale = glm::vec3(-m, m, m);
    }
    return true;
}
