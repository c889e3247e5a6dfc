#pragma once
// Where the level's decor stands, in cells of the floor, and what each distinct picture or model
// is called: built once per decor list, so that a walk test or a frame asks only the cells near a
// point or in view, and name rules run once per file instead of once per entry. Entries that repeat
// another one exactly (same file, place, size, turn and mask) look and block as it does; only the
// first of them is kept in the cells. The decor list itself stays whole.
#include "arena/world/floor_cells.h"
#include "arena/world/level_data.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace gfx {
class Model;
}

// What the name rules say of one decor file, worked out once per distinct path.
struct DecorKind {
    std::string modelPath;  // as the level wrote it
    std::string assetName;  // a model: its asset path (decor folder); a picture: without leading '/'
    bool isImage = false;
    bool webAddress = false; // names no file here (an address, or a path refused): nothing is read for it
    bool wallPiece = false;
    bool gatePiece = false;
    bool swayingPlant = false;
    bool lowPlant = false; // sways harder in storms
    bool tallGrass = false;
    bool birdCover = false;
    int propClass = 0;      // hit reaction by the path as written (0 none, 1 plant, 2 cross, 3 other)
    int assetPropClass = 0; // the same by the asset path
    bool knownHeight = false;
    float fixedHeight = 0;
};

// What the screen has learnt of one kind while playing: its model handle once asked for, and for
// a blocking picture the file its walk mask comes from.
struct DecorKindState {
    std::shared_ptr<gfx::Model> model;
    bool modelSettled = false; // ready or failed: its reach is counted
    int32_t walkPicture = -2;  // the screen's walk-mask picture: -2 not looked up yet, -1 none
    std::string file;          // the asset name resolved under the public folder, once asked for
};

class DecorGrid {
public:
    // Reads the decor list. Costs one pass and one hash look-up per entry.
    void build(const std::vector<ArenaDecor>& decor);
    // The grid still describes the list: the same storage and length, and the same entries at
    // its ends (all of a short list), so a list replaced or grown needs a new build.
    bool describes(const std::vector<ArenaDecor>& decor) const;
    size_t distinctCount() const { return distinct_; }
    bool hasModels() const { return hasModels_; }

    const std::vector<DecorKind>& kinds() const { return kinds_; }
    uint32_t kindOf(size_t entry) const { return entryKind_[entry]; }
    // The distinct entries, in list order.
    const std::vector<uint32_t>& distinct() const { return distinctList_; }
    // Distinct hole entries, in list order; at most kMaxHoles (a level has a few; each is marked
    // on the ground and the map and tested under the player every frame).
    static constexpr size_t kMaxHoles = 256;
    const std::vector<uint32_t>& holes() const { return holes_; }
    // Distinct bird-cover entries (trees, bushes, numbered grass), in list order.
    const std::vector<uint32_t>& birdCovers() const { return birdCovers_; }

    // The farthest an entry's picture or capsule reaches from its place, in world units, given
    // the largest reach of any of its models at scale 1 (pictures need none).
    static float reachFactor(const ArenaDecor& e);

    // The distinct entries in cells of the floor; an entry's reach is its reach factor.
    const FloorCells& cells() const { return cells_; }

private:
    size_t builtFor_ = 0, distinct_ = 0;
    const ArenaDecor* data_ = nullptr;
    std::vector<ArenaDecor> probe_;
    bool hasModels_ = false;
    std::vector<DecorKind> kinds_;
    std::vector<uint32_t> entryKind_;
    std::vector<uint32_t> distinctList_, holes_, birdCovers_;
    FloorCells cells_;
};
