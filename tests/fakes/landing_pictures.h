#pragma once
// Pictures of the login screen's landing scene, drawn at run time: a stone wall with a floor, the
// title banner, a camp-fire vignette, four gallery shots and the eight stones with their holes.
#include <string>
#include <vector>

namespace fakes {

// Writes them under folder/assets/images/ (PNG; the client also finds a ".webp" name as ".png").
// Returns the relative paths written.
std::vector<std::string> writeLandingPictures(const std::string& folder);

} // namespace fakes
