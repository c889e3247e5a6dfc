/*
 * Plays what other clan members say. onPacket decodes each text into a 48 kHz queue of its sender,
 * and pump, called regularly, has mix add one 20 ms block from each queue that holds enough and
 * write the sum to the output device. The device opens on the first mix and again after a failed
 * write or a change of device. The state's mutex guards the table of peers; it is not recursive,
 * so functions ending in Locked expect it held, while closeMic takes it itself.
 */
#include "media/clanvoice.h"

#include "app/log.h"
#include "media/clanvoice_state.h"

#include <algorithm>

namespace clanvoice {
namespace detail {

// The caller holds the state's lock. Decoders are raw Opus pointers, so they must be destroyed
// before the table forgets them.
void removePeersLocked() {
    for (auto& [id, peer] : state().peers)
        if (peer.decoder) opus_decoder_destroy(peer.decoder);
    state().peers.clear();
}

} // namespace detail

using detail::Peer;
using detail::state;
using detail::State;

namespace {

constexpr size_t kBlock = 960;                // 20 ms at 48 kHz
constexpr size_t kMaxPacketBytes = 2000;
constexpr size_t kPeerCap = 48000;            // 1 s ...
constexpr size_t kPeerKeep = 24000;           // ... cut back to 0.5 s
constexpr int64_t kPeerTimeoutNs = 600000000; // 0.6 s
constexpr size_t kOutputBuffers = 4;          // bounds the output latency at 80 ms

// Upsampling by repetition: 3 times takes 16 kHz to the queue's 48 kHz, 6 times takes 8 kHz there.
void appendRepeated(std::vector<int16_t>& queue, int16_t v, int times) { queue.insert(queue.end(), size_t(times), v); }

// Reads the layout that takePacket writes. Each peer has its own decoder because Opus carries
// state from one frame to the next; if creating it fails, the peer's next Opus packet tries again.
void decodeOpus(Peer& peer, const std::vector<uint8_t>& p) {
    if (!peer.decoder) {
        int err = 0;
        peer.decoder = opus_decoder_create(48000, 1, &err);
        if (err != OPUS_OK || !peer.decoder) {
            peer.decoder = nullptr;
            return;
        }
    }
    int count = p[2];
    size_t at = 4;
    opus_int16 pcm[kBlock];
    // The count comes from the sender, so the loop also ends when the bytes run out; frames
    // decoded before a bad length are kept.
    for (int f = 0; f < count && at + 2 <= p.size(); ++f) {
        size_t len = size_t(p[at]) | (size_t(p[at + 1]) << 8);
        at += 2;
        if (len == 0 || at + len > p.size()) break;
        // A frame that fails to decode adds nothing, and the loop goes on with the next one.
        int n = opus_decode(peer.decoder, p.data() + at, opus_int32(len), pcm, int(kBlock), 0);
        if (n > 0) peer.queue.insert(peer.queue.end(), pcm, pcm + n);
        at += len;
    }
}

} // namespace

void onPacket(int64_t senderId, const std::string& text) {
    State& s = state();
    if (!s.enabled || senderId <= 0 || text.empty()) return;
    std::vector<uint8_t> p = base64Decode(text);
    if (p.empty() || p.size() > kMaxPacketBytes) return;
    std::lock_guard<std::mutex> g(s.lock);
    auto it = s.peers.find(senderId);
    if (it == s.peers.end()) {
        // With the table full, a new sender is ignored until mix drops a silent peer; known
        // senders are still heard.
        if (s.peers.size() >= kMaxPeers) return;
        it = s.peers.emplace(senderId, Peer{senderId, {}, 0, nullptr}).first;
    }
    Peer& peer = it->second;
    // Set before decoding, so even a packet that yields no sound keeps the peer from expiring.
    peer.lastHeard = s.clock();
    if (p.size() >= 4 && p[0] == 'Q' && p[1] == '2') {
        decodeOpus(peer, p);
    } else if (p.size() >= 6 && p[0] == 'Q' && p[1] == '1') {
        for (int16_t v : decodeImaAdpcm(p.data(), p.size())) appendRepeated(peer.queue, v, 3);
    } else {
        // Without a known mark, every byte is taken as one mu-law sample.
        for (uint8_t b : p) appendRepeated(peer.queue, decodeMulaw(b), 6);
    }
    // A late or bursty sender must not build up delay.
    if (peer.queue.size() > kPeerCap) peer.queue.erase(peer.queue.begin(), peer.queue.end() - kPeerKeep);
}

void pump() {
    if (!state().enabled) return;
    // Up to two blocks, 40 ms, per call let the output catch up when calls come less often than
    // every 20 ms.
    for (int i = 0; i < 2; ++i)
        if (!mix()) break;
}

std::vector<int16_t> toOutput(const int32_t* block, int outputRate, float volume) {
    float g = std::clamp(volume, 0.0f, 1.0f);
    // Clamping happens here, after the peers are summed: two voices at 20000 add up to 40000 and
    // play as 32767 at full volume.
    auto scaled = [&](size_t i) { return std::clamp<long>(long(float(block[i]) * g), -32768, 32767); };
    std::vector<int16_t> out;
    if (outputRate == 16000) {
        out.resize(kBlock / 3);
        for (size_t k = 0; k < out.size(); ++k)
            out[k] = int16_t((scaled(3 * k) + scaled(3 * k + 1) + scaled(3 * k + 2)) / 3);
    } else {
        out.resize(kBlock);
        for (size_t i = 0; i < kBlock; ++i) out[i] = int16_t(scaled(i));
    }
    return out;
}

bool mix() {
    State& s = state();
    openOutput();
    if (!s.outHandle) return false;
    // 960 frames at 48000, 320 at 16000. With exactly three blocks queued (2880 frames at 48000) a
    // fourth may still go in.
    size_t blockFrames = size_t(std::max(s.outRate / 50, 1));
    // Four 20 ms buffers: a new block waits until one of them has been played.
    if (audio::queued(s.outHandle) > (kOutputBuffers - 1) * blockFrames) return false;

    // 32 bits wide, as 64 peers at full level reach about 2.1 million.
    int32_t block[kBlock] = {};
    bool mixed = false;
    {
        std::lock_guard<std::mutex> g(s.lock);
        int64_t now = s.clock();
        for (auto it = s.peers.begin(); it != s.peers.end();) {
            Peer& peer = it->second;
            // A peer goes only when it has been silent for over 0.6 s and its queue is empty, so
            // sound already received is not thrown away.
            if (now - peer.lastHeard > kPeerTimeoutNs && peer.queue.empty()) {
                if (peer.decoder) opus_decoder_destroy(peer.decoder);
                it = s.peers.erase(it);
                continue;
            }
            // A peer with less than a block sits this round out and keeps its samples.
            if (peer.queue.size() >= kBlock) {
                for (size_t i = 0; i < kBlock; ++i) block[i] += peer.queue[i];
                peer.queue.erase(peer.queue.begin(), peer.queue.begin() + kBlock);
                mixed = true;
            }
            ++it;
        }
    }
    // Nothing to play: no silence is written, the device simply runs dry.
    if (!mixed) return false;
    // Converted and written after the lock is released, so the device does not hold up onPacket or
    // the microphone callback.
    std::vector<int16_t> out = toOutput(block, s.outRate, s.volume);
    if (!audio::write(s.outHandle, out.data(), out.size())) {
        // The block is lost; the next mix opens the device afresh.
        closeOutput();
        return false;
    }
    return true;
}

void openOutput() {
    State& s = state();
    // The exchange takes the request and clears it in one step, so a change made by setDevices
    // reopens the device once.
    if (s.reopenOutput.exchange(false)) closeOutput();
    else if (s.outHandle) return;
    for (int rate : {48000, 16000}) {
        audio::OpenError why = audio::OpenError::none;
        int h = audio::openOutput(s.chosenOut, rate, 1, why);
        if (h) {
            s.outHandle = h;
            s.outRate = rate;
            return;
        }
    }
    logWarn("Clan-Sprache: keine Ausgabe");
}

void closeOutput() {
    State& s = state();
    if (!s.outHandle) return;
    // Drops the queued sound first, so closing does not play it out.
    audio::reset(s.outHandle);
    audio::closeOutput(s.outHandle);
    s.outHandle = 0;
    s.outRate = 0;
}

void setVolume(float volume) { state().volume = std::clamp(volume, 0.0f, 1.0f); }

void setDevices(int microphone, int output) {
    State& s = state();
    int oldMic = s.chosenMic.exchange(microphone);
    int oldOut = s.chosenOut.exchange(output);
    // Only a request: the next mix does the switch. A microphone in use is switched right here
    // instead.
    if (oldOut != output) s.reopenOutput = true;
    if (oldMic != microphone && s.micOpen) {
        closeMic();
        if (s.transmitting) openMic();
    }
}

void setEnabled(bool on) {
    State& s = state();
    // Setting the same value again does nothing.
    if (s.enabled.exchange(on) == on) return;
    if (on) return; // devices open on demand
    // Cleared first, so onCapture turns new buffers away while the devices close.
    s.transmitting = false;
    closeMic();
    closeOutput();
    // Taken only now, because closeMic locks the same mutex.
    std::lock_guard<std::mutex> g(s.lock);
    detail::resetCaptureLocked();
    detail::removePeersLocked();
}

void shutdown() {
    State& s = state();
    // Unlike setEnabled(false), this cleans up even when voice is already disabled.
    s.enabled = false;
    s.transmitting = false;
    closeMic();
    closeOutput();
    std::lock_guard<std::mutex> g(s.lock);
    s.captureQueue.clear();
    detail::removePeersLocked();
}

std::vector<Device> microphones() { return audio::inputs(); }
std::vector<Device> outputs() { return audio::outputs(); }

size_t peerCount() {
    std::lock_guard<std::mutex> g(state().lock);
    return state().peers.size();
}

size_t peerQueued(int64_t id) {
    std::lock_guard<std::mutex> g(state().lock);
    auto it = state().peers.find(id);
    return it == state().peers.end() ? 0 : it->second.queue.size();
}

int outputRate() { return state().outRate; }

void setClock(std::function<int64_t()> clock) {
    // Locked because onPacket and mix call the clock under this lock. An empty function restores
    // the steady clock.
    std::lock_guard<std::mutex> g(state().lock);
    state().clock = clock ? std::move(clock) : std::function<int64_t()>(detail::steadyNs);
}

} // namespace clanvoice
