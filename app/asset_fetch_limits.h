#pragma once
// What one asset's download may take. Tests narrow the limits; assets::init keeps what was set.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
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

// What downloads may add to the data folder, over every run: a small file there keeps the count
// from one start to the next. A run's transfers count in full, also the files it drops, so a page
// naming thousands of files that are no pictures stops here too. A session fetches what its
// screens show, far less than this; a page naming thousands of large files stops here instead of
// filling the disk. Past it (or when the disk is full) downloads stop for the run, said once in
// the log.
constexpr uint64_t kDownloadBudgetBytes = uint64_t(1) << 30;
// Tests narrow it; assets::init reads the data folder's count and keeps what was set.
void setDownloadBudget(uint64_t bytes);

// Files dropped for what they hold (no picture under a picture's name, too large) are named in the
// log up to this many a minute; the rest are counted into one line once the minute is over.
constexpr size_t kDroppedLinesPerMinute = 16;
// The clock (seconds) those minutes are counted by; the steady clock unless a test drives it.
void setDroppedLineClock(std::function<double()> clock);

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
