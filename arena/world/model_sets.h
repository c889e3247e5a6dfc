#pragma once
// Which model files make up a character. Every gladiator, animal and enemy is drawn from one body
// model and one model per clip (idle, walk, attack, dead); the server never lists them, so their
// names are derived here from a character key or a model path, every candidate is asked of the
// model cache and whatever loads is used. A missing candidate is simply never ready.
#include <glm/vec3.hpp>

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace gfx {
class Model;
}

// One character's models; any handle may be empty or never become ready.
struct ModelSet {
    std::shared_ptr<gfx::Model> base;   // the body that is drawn
    std::shared_ptr<gfx::Model> idle;
    std::shared_ptr<gfx::Model> walk;
    std::shared_ptr<gfx::Model> attack;
    std::shared_ptr<gfx::Model> dead;   // elephants have none: their "idle2.glb" stands in
};

// Caches keyed by the exact text; node-based, so references stay valid while records are added.
using ModelSetMap = std::unordered_map<std::string, ModelSet>;

// Turns a candidate file (an asset path such as "assets/models/orc/orc_idle.glb") into a model
// handle. The arena passes arenaModel; tests pass a recorder.
using ModelLoader = std::function<std::shared_ptr<gfx::Model>(const std::string& file)>;

// The model cache's handle for an asset path built from level or server text. The path passes
// the asset gate first (a refused one gives no handle), then the case-insensitive resolver finds
// mixed-case and umlaut names on disk.
std::shared_ptr<gfx::Model> arenaModel(const std::string& file);

// Candidate files of a model path, in order, without duplicates.
std::vector<std::string> modelClipCandidates(const std::string& modelPath);
// prefix + "_idle.glb", "_walk.glb", "_attack.glb", "_dead.glb".
void appendClipSuffixes(std::vector<std::string>& list, const std::string& prefix);
bool isElephantPath(const std::string& path);

// The set of a model path, built once per exact path text.
ModelSet& modelSetFor(ModelSetMap& cache, const std::string& modelPath, const ModelLoader& load);

// The model folder of a gladiator: "versus_tier2", "magnus_tier3", "neu" and so on. Keys outside
// the known characters name their folder themselves (lower-cased when lowerOtherKeys is set);
// keys with non-ASCII bytes fall back to the versus folders.
std::string gladiatorTierFolder(const std::string& characterKey, int tier, bool lowerOtherKeys);
// The gladiator set of a character key and training tier, built once per folder.
ModelSet& resolveGladiatorModels(ModelSetMap& cache, const std::string& characterKey, int tier, const ModelLoader& load);
// The key of weapon_attach.json for a signed-in gladiator.
std::string gladiatorTierKey(const std::string& characterKey, int tier);

bool isVersusTier3(const std::string& text);
// Radians added to an animal's facing when it is drawn or its hit shape turned: some animal
// files look along x instead of z.
float animalYawOffset(const std::string& modelPath, bool newLionFile);
// Lion, elephant, wolf and tiger folders (not single files, numbered folders, bears or lionm).
bool isAnimalFolderPath(const std::string& modelPath);
// Bears and the lionm lion play their clips in place (no root motion).
bool isBearOrLionmPath(const std::string& modelPath);
// Tests on a lower-cased path shared with the hit shapes: a numbered folder "assets/models/12",
// and the bear and lionm names ("/bear", "bear_", "/lionm", "lionm_" anywhere).
bool isNumberedModelFolder(const std::string& lowerPath);
bool isLionmOrBearText(const std::string& lowerPath);
// An enemy's scale text ("1,5", "-2", "0.8") as a scale per axis; a negative scale mirrors along x.
// False only when an animal has no usable number (the scale is then 1).
bool parseEnemyScale(const std::string& scaleText, bool animalMode, glm::vec3& scale);
