#pragma once
// Places on the arena floor sorted into cells, so that a question about a point or a view looks at
// the cells near it instead of every place. Places beyond the floor lie in its edge cells; each cell
// keeps the rectangle its places span and the largest reach among them.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

class FloorCells {
public:
    static constexpr int kSide = 64;       // cells per side over the floor
    static constexpr float kHalf = 75.0f;  // the floor spans -75..75

    struct Item {
        uint32_t id = 0;
        float x = 0, z = 0;
        float reach = 0; // how far what stands there may reach, in units the caller scales
    };
    // Items whose place or reach is no number go to unplaced(); ids keep their order within a cell.
    void build(const std::vector<Item>& items);
    bool empty() const { return ids_.empty() && unplaced_.empty(); }
    const std::vector<uint32_t>& unplaced() const { return unplaced_; }

    // Calls f(id) for the ids of the cells whose places may lie within radius + their reach times
    // unitReach of (x, z), the unplaced first, until f returns true; true when it did.
    template <class F> bool forEachNear(float x, float z, float radius, float unitReach, F&& f) const;
    // Calls f(cell, minX, maxX, minZ, maxZ, reach) for every cell holding ids.
    template <class F> void forEachCell(F&& f) const;
    const uint32_t* cellBegin(int cell) const { return ids_.data() + start_[size_t(cell)]; }
    const uint32_t* cellEnd(int cell) const { return ids_.data() + start_[size_t(cell) + 1]; }

private:
    static int column(float v);
    struct Box {
        float minX = 0, maxX = 0, minZ = 0, maxZ = 0, reach = 0;
    };
    std::vector<uint32_t> start_; // kSide * kSide + 1 offsets into ids_
    std::vector<uint32_t> ids_;
    std::vector<Box> boxes_;
    std::vector<uint32_t> unplaced_;
    float maxReach_ = 0;
};

template <class F> bool FloorCells::forEachNear(float x, float z, float radius, float unitReach, F&& f) const {
    for (uint32_t id : unplaced_)
        if (f(id)) return true;
    if (ids_.empty() || !std::isfinite(x) || !std::isfinite(z)) return false;
    const float far = maxReach_ * unitReach + radius;
    const int c0 = column(x - far), c1 = column(x + far), r0 = column(z - far), r1 = column(z + far);
    for (int r = r0; r <= r1; ++r)
        for (int c = c0; c <= c1; ++c) {
            const int cell = r * kSide + c;
            if (start_[size_t(cell)] == start_[size_t(cell) + 1]) continue;
            const Box& b = boxes_[size_t(cell)];
            const float dx = std::max({b.minX - x, 0.0f, x - b.maxX}), dz = std::max({b.minZ - z, 0.0f, z - b.maxZ});
            const float reach = b.reach * unitReach + radius;
            if (dx * dx + dz * dz > reach * reach) continue;
            for (const uint32_t* p = cellBegin(cell); p != cellEnd(cell); ++p)
                if (f(*p)) return true;
        }
    return false;
}

template <class F> void FloorCells::forEachCell(F&& f) const {
    if (ids_.empty()) return;
    for (int cell = 0; cell < kSide * kSide; ++cell) {
        if (start_[size_t(cell)] == start_[size_t(cell) + 1]) continue;
        const Box& b = boxes_[size_t(cell)];
        f(cell, b.minX, b.maxX, b.minZ, b.maxZ, b.reach);
    }
}
