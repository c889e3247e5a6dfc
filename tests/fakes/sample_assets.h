#pragma once
// Small pictures and data files made at run time: no asset of the real game exists here, so tests
// and the development server serve these instead.
#include <cstdint>
#include <string>
#include <vector>

namespace fakes {

// An RGBA image encoded as PNG (8 bits a channel, no filtering).
std::string encodePng(const std::vector<uint8_t>& rgba, int width, int height);

// A width x height test picture: a two-colour diagonal gradient with a light border.
std::vector<uint8_t> gradientImage(int width, int height, uint32_t fromRgb, uint32_t toRgb);

// Fills folder with a small public web folder (assets/images/..., assets/data/...).
// Returns the relative paths written.
std::vector<std::string> writeSamplePublicFolder(const std::string& folder);

} // namespace fakes
