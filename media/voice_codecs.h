#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The byte-level parts of clan voice packets.
namespace clanvoice {

// Standard base64 (A-Z, a-z, 0-9, '+', '/'), '=' padded, no line breaks.
std::string base64Encode(const std::vector<uint8_t>& bytes);
// Skips CR, LF and '=' wherever they stand; any other character outside the alphabet makes the
// whole result empty. Bits left over at the end are dropped.
std::vector<uint8_t> base64Decode(std::string_view text);

// IMA ADPCM packet body: predictor and step index from the header, then 4-bit codes, low half of
// each byte first. Samples at 16000 Hz.
std::vector<int16_t> decodeImaAdpcm(const uint8_t* bytes, size_t size);
// One G.711 mu-law byte.
int16_t decodeMulaw(uint8_t byte);

} // namespace clanvoice
