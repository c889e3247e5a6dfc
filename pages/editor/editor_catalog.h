#pragma once
// What the arena editor can place and lay: the decoration catalog (the server's list plus the
// model files found on the player's disk), model paths and heights, floor tiling, the search
// filter and the weather choices.
#include "app/json_read.h"

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace gfx {
class Model;
}

namespace editor {

// The folder, below the public root, of decoration models named by a bare file name.
inline constexpr const char* kDecoFolder = "assets/modele/objekte";
// Icon of a model without one of its own.
inline constexpr const char* kDefaultDecoIcon = "assets/ui/icon_baum.png";

// The model files looked for in the local decoration folder, in probe order.
std::vector<std::string> localDecoNames();
// Extends snapshot["deco"] with the local model files under publicRoot's decoration folder that
// the server's catalog does not name (by exact "file"). Without the folder nothing changes.
void addLocalDecoModels(Json& snapshot, const std::string& publicRoot);

// The asset path of a placed object's model: "assets/..." stays (less leading separators), any
// other name is looked up by its base name in the decoration folder.
std::string objectModelPath(const std::string& file);
// The base name without its last extension: "a/Wildgras A.glb" gives "Wildgras A".
std::string modelKey(const std::string& fileOrPath);
// The icon of the first catalog entry with each "file", made once per catalog, so the first sight
// of a placed object is one look-up, however long the catalog.
// A struct, not the map itself: a reply's JSON would convert to a map silently and throw at run time.
struct CatalogIcons {
    std::unordered_map<std::string, std::string> byFile;
};
CatalogIcons catalogIcons(const Json& catalog);
// The icon of the first catalog entry with exactly this "file", else the default icon.
std::string catalogIcon(const CatalogIcons& icons, const std::string& file);
// The catalog's "yOffset" by model key: the first entry's that is not 0. Made once per catalog, so
// a placed object's height is one look-up, however long the catalog.
using CatalogLifts = std::unordered_map<std::string, float>;
CatalogLifts catalogLifts(const Json& catalog);
// The catalog's "yOffset" for the model of this "file", or 0.
float catalogLift(const CatalogLifts& lifts, const std::string& file);
// Height of a placed object's origin: the catalog's "yOffset" for the model (lift), else what lifts
// the loaded model's lowest point onto the ground at this scale, else 0.
float modelYOffset(float lift, float scale, gfx::Model* model);
float modelYOffset(const Json& catalog, const std::string& file, float scale, gfx::Model* model);
// Floor textures that are tiles: drawn ten times across the floor.
bool isRepeatedFloorTexture(const std::string& path);
// Case-insensitive (ASCII) containment; an empty filter matches everything.
bool matchesFilter(const std::string& text, const std::string& filter);

// A label in the floor and decoration grids: up to 12 bytes whole, longer ones cut to 11 bytes (at
// a character boundary) followed by "…".
std::string gridLabel(const std::string& text);

// A floor texture entry's path ("path" of an object, or the text itself) and its preview image.
std::string floorTexturePath(const Json& entry);
std::string floorTextureThumb(const Json& entry);

// The weather combo: the current choice's text, and its items.
struct WeatherItem {
    std::string id;
    std::string label;
    bool selected = false;
};
std::string weatherPreview(const Json& weatherList, const std::string& weatherEffect);
std::vector<WeatherItem> weatherItems(const Json& weatherList, const std::string& weatherEffect);

} // namespace editor
