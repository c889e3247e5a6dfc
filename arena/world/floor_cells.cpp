/*
 * Sorts items into floor cells by counting: one pass counts each cell's items and widens its box,
 * running sums turn the counts into offsets, and a second pass in input order writes the ids.
 */
#include "arena/world/floor_cells.h"

int FloorCells::column(float v) {
    const float c = (v + kHalf) / (2 * kHalf) * float(kSide);
    if (!(c > 0)) return 0; // also NaN
    return std::min(int(c), kSide - 1);
}

void FloorCells::build(const std::vector<Item>& items) {
    *this = FloorCells();
    start_.assign(size_t(kSide) * kSide + 1, 0);
    boxes_.assign(size_t(kSide) * kSide, Box{});
    std::vector<int> cells(items.size(), -1);
    for (size_t n = 0; n < items.size(); ++n) {
        const Item& it = items[n];
        if (!std::isfinite(it.x) || !std::isfinite(it.z) || !std::isfinite(it.reach)) {
            unplaced_.push_back(it.id);
            continue;
        }
        const int cell = column(it.z) * kSide + column(it.x);
        cells[n] = cell;
        Box& b = boxes_[size_t(cell)];
        // The first item sets the whole box, as widening the zeroed one would stretch it to the
        // origin.
        if (start_[size_t(cell) + 1]++ == 0) b = {it.x, it.x, it.z, it.z, it.reach};
        b.minX = std::min(b.minX, it.x), b.maxX = std::max(b.maxX, it.x);
        b.minZ = std::min(b.minZ, it.z), b.maxZ = std::max(b.maxZ, it.z);
        b.reach = std::max(b.reach, it.reach);
        maxReach_ = std::max(maxReach_, it.reach);
    }
    // Counts sit one slot up, so cells of 2 and 3 items give offsets 0, 2, 5.
    for (size_t c = 1; c < start_.size(); ++c) start_[c] += start_[c - 1];
    ids_.resize(start_.back());
    std::vector<uint32_t> fill(start_.begin(), start_.end() - 1);
    for (size_t n = 0; n < items.size(); ++n)
        if (cells[n] >= 0) ids_[fill[size_t(cells[n])]++] = items[n].id;
}
