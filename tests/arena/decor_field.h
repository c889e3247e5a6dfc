#pragma once
// A level's decor of forty thousand objects of one model, on a grid of 200 x 200 places 0.75 apart
// over the whole floor: entry i stands at column i % 200, row i / 200.
#include "arena/world/level_data.h"

#include <string>
#include <vector>

namespace arenatest {

constexpr float kFieldFirst = -74.625f, kFieldStep = 0.75f;

inline std::vector<ArenaDecor> decorField(const std::string& modelPath) {
    std::vector<ArenaDecor> field(200 * 200);
    for (size_t i = 0; i < field.size(); ++i) {
        field[i].posX = kFieldFirst + kFieldStep * float(i % 200);
        field[i].posZ = kFieldFirst + kFieldStep * float(i / 200);
        field[i].modelPath = modelPath;
    }
    return field;
}

} // namespace arenatest
