#pragma once
// What one asset's download may take. Tests narrow the limits; assets::init keeps what was set.
#include <chrono>
#include <cstddef>
#include <cstdint>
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

// What downloads may add to the data folder in one run. A session fetches what its screens show,
// far less than this; a page naming thousands of large files stops here instead of filling the
// disk. Past it (or when the disk is full) downloads stop for the run, said once in the log.
constexpr uint64_t kDownloadBudgetBytes = uint64_t(1) << 30;
// Tests narrow it; assets::init starts the count of the run anew and keeps what was set.
void setDownloadBudget(uint64_t bytes);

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
