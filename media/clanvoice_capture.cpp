/*
 * Turns microphone sound into text packets, each holding 100 ms of Opus voice. setPushToTalk opens
 * the device on demand; onCapture then runs on the driver's thread, brings each buffer to 48 kHz,
 * filters it and appends it to a queue in the shared state. takePacket takes one block per call
 * from that queue. The state's mutex guards queue, filter and encoder, and the device is opened
 * and closed without holding it.
 */
#include "media/clanvoice.h"

#include "app/log.h"
#include "media/clanvoice_state.h"

#include <algorithm>
#include <chrono>

namespace clanvoice {
namespace detail {

int64_t steadyNs() {
    using namespace std::chrono;
    return int64_t(duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count());
}

State& state() {
    static State* s = [] {
        auto* st = new State; // lives to the end: the driver thread may still call in at exit
        st->clock = steadyNs;
        return st;
    }();
    return *s;
}

// The caller holds the state's lock. Queue, filter and encoder memory go together, so the next
// burst carries no trace of the last; the encoder itself is kept.
void resetCaptureLocked() {
    State& s = state();
    s.captureQueue.clear();
    s.filter = Filter();
    if (s.encoder) opus_encoder_ctl(s.encoder, OPUS_RESET_STATE);
}

} // namespace detail

using detail::state;
using detail::State;

namespace {

constexpr int kMicRates[] = {48000, 16000, 8000};
constexpr size_t kPacketSamples = 4800; // 100 ms
constexpr size_t kFrameSamples = 960;   // 20 ms
constexpr size_t kMaxPacketText = 1200;

// Removes a constant offset (a microphone's DC bias) before encoding.
void filterAppend(State& s, int x) {
    // A steady input fades by 1 % per sample: with both memories at zero, a constant 1000 gives
    // 1000, 990, 980 and so on towards 0.
    float y = float(x) - s.filter.prevIn + 0.99f * s.filter.prevOut;
    s.filter.prevIn = float(x);
    s.filter.prevOut = y;
    s.captureQueue.push_back(int16_t(std::clamp<long>(long(y), -32768, 32767)));
}

} // namespace

bool micFailed() { return state().micFailed; }

void openMic() {
    State& s = state();
    if (s.micHandle) return;
    for (int rate : kMicRates) {
        audio::OpenError why = audio::OpenError::none;
        // Set before the device opens, because onCapture reads it to choose its upsampling.
        s.micRate = rate;
        size_t frames = std::max(rate / 10, 1);
        s.micOpen = true; // before the device starts: its first buffer may come at once
        int h = audio::openInput(s.chosenMic, rate, frames, onCapture, why);
        if (h) {
            s.micHandle = h;
            s.micFailed = false;
            return;
        }
        s.micOpen = false;
    }
    // No rate worked. The handle is still 0, so the next press of the talk key tries again.
    s.micRate = 0;
    s.micFailed = true;
    logWarn("Clan-Sprache: kein Mikrofon");
}

void closeMic() {
    State& s = state();
    if (!s.micOpen && !s.micHandle) return;
    // Cleared first, so a buffer still in flight is not kept.
    s.micOpen = false;
    // Must run without the lock: onCapture takes it and may run until closeInput returns, so
    // holding it here could leave both threads waiting on each other.
    audio::closeInput(s.micHandle);
    s.micHandle = 0;
    std::lock_guard<std::mutex> g(s.lock);
    detail::resetCaptureLocked();
}

void onCapture(const int16_t* samples, size_t count) {
    State& s = state();
    // Releasing the talk key leaves the device open; its buffers are dropped here.
    if (!s.transmitting || !s.micOpen || count < 1) return;
    std::lock_guard<std::mutex> g(s.lock);
    int rate = s.micRate;
    if (rate >= 48000) {
        for (size_t i = 0; i < count; ++i) filterAppend(s, samples[i]);
    } else {
        // Linear interpolation to 48 kHz: n is 3 at 16000 and 6 at 8000. Going from 0 to 300 at 16
        // kHz appends 0, 100, 200; the 300 itself starts the next step. A first sample has no
        // predecessor and is only remembered.
        int n = std::max(48000 / std::max(rate, 1), 1);
        for (size_t i = 0; i < count; ++i) {
            int h = samples[i];
            if (s.filter.hasLast) {
                int last = s.filter.lastRaw;
                for (int j = 0; j < n; ++j) filterAppend(s, last + ((h - last) * j) / n);
            }
            s.filter.lastRaw = h;
            s.filter.hasLast = true;
        }
    }
    // A stalled sender keeps at most the newest second.
    if (s.captureQueue.size() > 96000) s.captureQueue.erase(s.captureQueue.begin(), s.captureQueue.end() - 48000);
}

void setPushToTalk(bool on) {
    State& s = state();
    s.transmitting = s.enabled && on;
    if (s.enabled && on) {
        if (!s.micHandle) openMic();
        return;
    }
    // Every talk burst starts clean: nothing captured before the release is sent.
    std::lock_guard<std::mutex> g(s.lock);
    detail::resetCaptureLocked();
}

std::string takePacket() {
    State& s = state();
    if (!s.transmitting) return {};
    std::lock_guard<std::mutex> g(s.lock);
    // Less than a full block stays queued for a later call.
    if (s.captureQueue.size() < kPacketSamples) return {};
    if (!s.encoder) {
        int err = 0;
        s.encoder = opus_encoder_create(48000, 1, OPUS_APPLICATION_VOIP, &err);
        if (err != OPUS_OK || !s.encoder) {
            s.encoder = nullptr;
            return {};
        }
        // At a constant 64 kbit/s a 20 ms frame takes 160 bytes, so a packet is 4 + 5 * (2 + 160)
        // = 814 bytes, or 1088 characters of base64, which fits kMaxPacketText.
        opus_encoder_ctl(s.encoder, OPUS_SET_BITRATE(64000));
        opus_encoder_ctl(s.encoder, OPUS_SET_VBR(0));
        opus_encoder_ctl(s.encoder, OPUS_SET_COMPLEXITY(5));
        opus_encoder_ctl(s.encoder, OPUS_SET_SIGNAL(OPUS_SIGNAL_VOICE));
    }
    // decodeOpus reads the frame count from byte 2 and starts with the frames at byte 4.
    std::vector<uint8_t> packet{'Q', '2', 5, 0};
    unsigned char frame[256];
    bool failed = false;
    for (size_t f = 0; f < kPacketSamples / kFrameSamples && !failed; ++f) {
        int len = opus_encode(s.encoder, s.captureQueue.data() + f * kFrameSamples, int(kFrameSamples), frame,
                              int(sizeof frame));
        if (len <= 0) {
            failed = true;
            break;
        }
        packet.push_back(uint8_t(len & 0xFF));
        packet.push_back(uint8_t(len >> 8));
        packet.insert(packet.end(), frame, frame + len);
    }
    // Done before the failure check, so a block that would not encode is not offered again.
    s.captureQueue.erase(s.captureQueue.begin(), s.captureQueue.begin() + kPacketSamples);
    if (failed) {
        opus_encoder_ctl(s.encoder, OPUS_RESET_STATE);
        return {};
    }
    std::string text = base64Encode(packet);
    // Over the limit the 100 ms are dropped, not retried.
    return text.size() > kMaxPacketText ? std::string() : text;
}

size_t queuedSamples() {
    std::lock_guard<std::mutex> g(state().lock);
    return state().captureQueue.size();
}

} // namespace clanvoice
