#pragma once
#include "arena/world/level_data.h"

#include <string>
#include <vector>

// The hole entry under (x, z): within max(size, 0.5) x 0.5 of its centre (size 1 when not
// positive). Null when none.
const ArenaDecor* holeAt(const std::vector<ArenaDecor>& decor, float x, float z);
// The point lies on this entry, a hole.
bool holeAt(const ArenaDecor& entry, float x, float z);
// The arena a hole leads to: another listed arena, preferring one other than the arena the last
// switch came from; 0 when there is none. pick chooses an index below its argument.
template <class Pick>
int32_t chooseHoleArena(const std::vector<int32_t>& listed, int32_t current, int32_t previous, Pick&& pick) {
    std::vector<int32_t> candidates, preferred;
    for (int32_t id : listed)
        if (id > 0 && id != current) candidates.push_back(id);
    if (candidates.empty()) return 0;
    if (previous > 0 && previous != current)
        for (int32_t id : candidates)
            if (id != previous) preferred.push_back(id);
    const std::vector<int32_t>& from = preferred.empty() ? candidates : preferred;
    return from[pick(from.size())];
}
