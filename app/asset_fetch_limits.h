#pragma once
// What one asset's download may take. Tests narrow the limits; assets::init keeps what was set.
#include <chrono>
#include <cstddef>
#include <string>

namespace assets {

// All candidate names of one file together get `whole`; a transfer slower than lowSpeedBytes a
// second for lowSpeedSeconds is given up and the next name tried.
struct FetchLimits {
    std::chrono::milliseconds whole{30000};
    long lowSpeedBytes = 1024;
    long lowSpeedSeconds = 10;
};

void setFetchLimits(const FetchLimits& limits);

// The most one file may hold, counted after the transfer's own decompression, by the kind its
// extension names: far above any real file of that kind, far below what a compressed reply can
// grow into. A file that passes it is dropped whole.
constexpr size_t kPictureMaxBytes = size_t(32) << 20;
constexpr size_t kSoundMaxBytes = size_t(64) << 20;
constexpr size_t kModelMaxBytes = size_t(128) << 20;
constexpr size_t kFontMaxBytes = size_t(32) << 20;
constexpr size_t kVideoMaxBytes = size_t(256) << 20;
constexpr size_t kOtherAssetMaxBytes = size_t(16) << 20;
size_t assetSizeLimit(const std::string& relativePath);

} // namespace assets
