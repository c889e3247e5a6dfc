#pragma once
// A saved arena too large to read object by object every frame: its placed objects read once into
// small records (numbers, and the file as an index into the distinct names), objects that repeat
// another one exactly kept once, and their places in cells of the floor. A frame then asks only
// for the objects in view.
#include "app/json_read.h"
#include "arena/world/floor_cells.h"
#include "pages/editor/editor_view.h"

#include <cstdint>
#include <string>
#include <vector>

namespace editor {

// Up to this many placed objects the stage reads them all every frame; beyond, it reads the
// objects in view from the index below, at most this many a frame.
inline constexpr size_t kStageWholeObjects = 16384;

class PlacedIndex {
public:
    struct Object {
        float x = 0, z = 0;
        float scale = 5; // 5 for 0, as drawn
        float rotation = 0;
        uint32_t file = 0; // index into files()
    };
    void build(const Json& objects);
    const std::vector<std::string>& files() const { return files_; }
    const std::vector<Object>& objects() const { return objects_; }
    // The first of each group of identical objects, in list order.
    const std::vector<uint32_t>& distinct() const { return distinct_; }
    const FloorCells& cells() const { return cells_; }
    float largestScale() const { return largestScale_; }

private:
    std::vector<std::string> files_;
    std::vector<Object> objects_;
    std::vector<uint32_t> distinct_;
    FloorCells cells_;
    float largestScale_ = 0;
};

// The distinct objects whose places lie within margin of the view's ground, nearest to the view's
// centre first up to limit, returned in list order.
std::vector<uint32_t> objectsInView(const PlacedIndex& index, const EditorView& view, float margin, size_t limit);

// The nearest distinct object within 4 ground units of (x, z); of two at the same distance the
// earlier. -1 when none.
int nearestPlaced(const PlacedIndex& index, float x, float z);

} // namespace editor
