/*
 * Turns a saved arena's object list into compact records and answers two spatial questions about
 * them. build() fills the records, the file names and the floor cells in one pass. Only the first
 * of identical objects goes into the cells, so objectsInView() and nearestPlaced(), which search
 * through the cells, return positions of those first ones. The positions are indices into the
 * original list, so the list and the index must be kept in step by the caller.
 */
#include "pages/editor/editor_placed.h"

#include "pages/editor/editor_readers.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <unordered_map>

namespace editor {

namespace {

// Compares raw bytes, which works because the five four-byte fields leave no padding. Equality is
// therefore by bit pattern: 0.0 and -0.0 differ, while a NaN equals itself. ObjectHash reads the
// same bits, so equal objects hash alike.
bool sameObject(const PlacedIndex::Object& a, const PlacedIndex::Object& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

struct ObjectHash {
    size_t operator()(const PlacedIndex::Object& o) const {
        size_t h = o.file;
        for (float f : {o.x, o.z, o.scale, o.rotation}) {
            uint32_t bits = 0;
            std::memcpy(&bits, &f, sizeof bits);
            h ^= size_t(bits) + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
        }
        return h;
    }
};
struct ObjectEqual {
    bool operator()(const PlacedIndex::Object& a, const PlacedIndex::Object& b) const { return sameObject(a, b); }
};

} // namespace

void PlacedIndex::build(const Json& objects) {
    *this = PlacedIndex();
    if (!objects.is_array()) return;
    std::unordered_map<std::string, uint32_t> fileIds;
    std::unordered_map<Object, uint32_t, ObjectHash, ObjectEqual> seen(objects.size() / 4 + 16);
    objects_.reserve(objects.size());
    std::vector<FloorCells::Item> items;
    for (const Json& o : objects) {
        Object r;
        auto [file, added] = fileIds.try_emplace(editor_json::stringAt(o, "file"), uint32_t(files_.size()));
        if (added) files_.push_back(file->first);
        r.file = file->second;
        r.x = float(editor_json::numberAt(o, "x"));
        r.z = float(editor_json::numberAt(o, "z"));
        const double s = editor_json::numberAt(o, "scale");
        r.scale = float(s == 0 ? 5 : s);
        r.rotation = float(editor_json::numberAt(o, "rotation"));
        const uint32_t id = uint32_t(objects_.size());
        // Each list entry gets a record, repeats included, so that a record's position stays the
        // entry's position in the list.
        objects_.push_back(r);
        if (!seen.emplace(r, id).second) continue;
        distinct_.push_back(id);
        items.push_back({id, r.x, r.z, std::fabs(r.scale)});
        // An infinite or NaN scale is left out, as it would spoil the search margin worked out
        // from this value.
        if (std::isfinite(r.scale)) largestScale_ = std::max(largestScale_, std::fabs(r.scale));
    }
    cells_.build(items);
}

std::vector<uint32_t> objectsInView(const PlacedIndex& index, const EditorView& view, float margin, size_t limit) {
    const float x0 = view.centreX - view.halfWidth - margin, x1 = view.centreX + view.halfWidth + margin;
    const float z0 = view.centreZ - view.halfDepth - margin, z1 = view.centreZ + view.halfDepth + margin;
    struct Cell {
        int cell;
        float distance;
    };
    std::vector<Cell> cells;
    index.cells().forEachCell([&](int cell, float minX, float maxX, float minZ, float maxZ, float) {
        if (maxX < x0 || minX > x1 || maxZ < z0 || minZ > z1) return;
        // Zero while the centre lies within the cell's span, otherwise the gap to the nearer edge:
        // centre 0 and a cell from 10 to 20 give 10.
        const float dx = std::max({minX - view.centreX, 0.0f, view.centreX - maxX});
        const float dz = std::max({minZ - view.centreZ, 0.0f, view.centreZ - maxZ});
        cells.push_back({cell, dx * dx + dz * dz});
    });
    std::sort(cells.begin(), cells.end(), [](const Cell& a, const Cell& b) { return a.distance < b.distance; });
    std::vector<uint32_t> out;
    for (const Cell& c : cells)
        for (const uint32_t* p = index.cells().cellBegin(c.cell); p != index.cells().cellEnd(c.cell); ++p) {
            // Cells come nearest first, so reaching the limit drops objects from the farther
            // cells.
            if (out.size() >= limit) break;
            const PlacedIndex::Object& o = index.objects()[*p];
            if (o.x >= x0 && o.x <= x1 && o.z >= z0 && o.z <= z1) out.push_back(*p);
        }
    std::sort(out.begin(), out.end());
    return out;
}

int nearestPlaced(const PlacedIndex& index, float x, float z) {
    int best = -1;
    double bestDistance = 4.0;
    index.cells().forEachNear(x, z, 4.0f, 0.0f, [&](uint32_t i) {
        const PlacedIndex::Object& o = index.objects()[i];
        const double d = std::hypot(double(o.x) - x, double(o.z) - z);
        // The best < 0 test lets in a first object at exactly 4 units. After that only a smaller
        // distance, or the same one with a lower index, replaces it, so the visiting order doesn't
        // matter.
        if (d <= bestDistance && (best < 0 || d < bestDistance || (d == bestDistance && int(i) < best))) {
            best = int(i);
            bestDistance = d;
        }
        return false;
    });
    return best;
}

} // namespace editor
