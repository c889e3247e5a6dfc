#pragma once
// Pictures of the camp page, drawn at run time: the camp backgrounds and panel pieces of both
// skins, three gladiators (full figure, portrait and training stages), item icons, the pumpkin
// helmet and the happy-hour banner.
#include <cstdint>
#include <string>
#include <vector>

namespace fakes {

// A gladiator standing, helmet and shield in its colours; RGBA, w x h.
std::vector<uint8_t> campGladiator(int w, int h, uint32_t armourRgb, uint32_t crestRgb);

// Writes them under folder (PNG content, ".webp" or ".png" names as the page asks for them).
// Returns the relative paths written.
std::vector<std::string> writeCampPictures(const std::string& folder);

} // namespace fakes
