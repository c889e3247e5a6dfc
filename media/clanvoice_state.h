#pragma once
// State shared by the capture and the playback halves of clan voice (one translation unit each).
#include <opus/opus.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace clanvoice::detail {

struct Filter {
    float prevIn = 0, prevOut = 0;
    int lastRaw = 0;
    bool hasLast = false;
};

struct Peer {
    int64_t id = 0;
    std::vector<int16_t> queue; // 48 kHz mono
    int64_t lastHeard = 0;      // steady-clock nanoseconds
    OpusDecoder* decoder = nullptr;
};

struct State {
    std::atomic<bool> enabled{false};
    std::atomic<bool> transmitting{false};
    std::atomic<bool> micFailed{false};
    std::atomic<int> chosenMic{-1};
    std::atomic<int> chosenOut{-1};
    std::atomic<float> volume{0.8f};
    std::atomic<bool> reopenOutput{false};

    std::mutex lock; // capture queue, filter, encoder, peer table
    std::vector<int16_t> captureQueue; // 48 kHz mono
    Filter filter;
    OpusEncoder* encoder = nullptr;
    std::unordered_map<int64_t, Peer> peers;
    std::function<int64_t()> clock;

    // Main thread only.
    int micHandle = 0;
    std::atomic<bool> micOpen{false};
    std::atomic<int> micRate{0};
    int outHandle = 0;
    int outRate = 0;
};

State& state();
int64_t steadyNs();
// Under the lock: empties the capture queue, resets the filter and the encoder.
void resetCaptureLocked();
void removePeersLocked();

} // namespace clanvoice::detail
