#pragma once
// The catacombs page's layout and text rules that do not need a frame: column widths, box
// heights, picker entries and reinforcement cards. Lengths are units before the page zoom.
#include "app/json_read.h"

#include <string>
#include <utility>
#include <vector>

namespace clan {

// Profile box: statistics column S = min(0.28 W, 250), middle column M = max(W - 140 - S, 160).
struct ProfileColumns {
    float stats = 0;
    float middle = 0;
};
ProfileColumns profileColumns(float width);
// The box's height for the view shown; never below 214.
float profileBoxHeight(const std::string& view, bool renameOpen);

// Height of a reinforcement card and its effect line.
float reinforcementCardHeight(const Json& reinforcement);
std::string reinforcementEffect(const Json& reinforcement);

// Fill of the clan's SP bar, 0..1; 0 while the level costs nothing.
float spFraction(int progress, int cost);

} // namespace clan
