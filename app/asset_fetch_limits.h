#pragma once
// What one asset's download may take. Tests narrow the limits; assets::init keeps what was set.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace assets {

// Each candidate name of a file gets `perName`, as a GET gets its time-out; a transfer slower than
// lowSpeedBytes a second for lowSpeedSeconds is given up and the next name tried.
//
// Downloads started at most in one minute: a level or page naming ever new files makes the server
// be asked for newDownloadsPerMinute a minute at most; the rest wait for a later minute, said in
// one line. Far above what a fresh install asks for at once.
constexpr size_t kNewDownloadsPerMinute = 2000;
struct FetchLimits {
    std::chrono::milliseconds perName{30000};
    long lowSpeedBytes = 1024;
    long lowSpeedSeconds = 10;
    size_t newDownloadsPerMinute = kNewDownloadsPerMinute;
};

void setFetchLimits(const FetchLimits& limits);

// Downloads leave the data folder's disk at least this much free, whatever its size (the rest of
// the disk is the player's), measured before each download and as its bytes arrive. Below it they
// stop for the run, said once in the log with what to do.
constexpr uint64_t kFreeSpaceFloorBytes = uint64_t(2) << 30;

// What the data folder's disk has: free for this user, and in all (statvfs); only the free space
// counts against the floor.
struct DiskSpace {
    uint64_t freeBytes = 0;
    uint64_t totalBytes = 0;
};
// How the free space is measured; tests put in their own (an empty function: statvfs of the
// folder). Nothing when the disk cannot be measured: its write errors then say when it is full.
using DiskSpaceQuery = std::function<std::optional<DiskSpace>(const std::string& folder)>;
void setDiskSpaceQuery(DiskSpaceQuery query);

// Transfers thrown away (no picture under a picture's name, too large, an error page) may take this
// much in one run; past it downloads stop for the run, so a server cannot keep the client fetching
// junk. Nothing is counted from one start to the next.
constexpr uint64_t kDiscardBudgetBytes = uint64_t(1) << 30;
// Tests narrow it; assets::init starts the count afresh and keeps what was set.
void setDiscardBudget(uint64_t bytes);

// How long assets::shutdown waits for running downloads once it has told them to end (they notice
// within a second); a download still running then is left to finish on its own, with a line.
constexpr std::chrono::milliseconds kShutdownWait{10000};
// Tests narrow it.
void setShutdownWait(std::chrono::milliseconds wait);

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
