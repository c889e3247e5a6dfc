#include "tools/soundgen/sounds.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace soundgen {

namespace {

// A fixed sequence, so every build makes the same files.
struct Noise {
    uint32_t state = 0x9E3779B9u;
    float next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return float(state) / 2147483648.0f - 1.0f;
    }
};

std::vector<float> silence(float seconds) { return std::vector<float>(size_t(seconds * kRate), 0.0f); }

// Adds a sine tone with an exponential decay starting at `at` seconds.
void tone(std::vector<float>& out, float at, float seconds, float hz, float gain, float decay) {
    const size_t start = size_t(at * kRate);
    for (size_t i = 0; i < size_t(seconds * kRate) && start + i < out.size(); ++i) {
        const float t = float(i) / kRate;
        const float attack = std::min(1.0f, t * 400.0f); // no click at the start
        out[start + i] += gain * attack * std::exp(-decay * t) * std::sin(2 * std::numbers::pi_v<float> * hz * t);
    }
}

// Adds noise through a one-pole low-pass (smooth 0..1: higher is darker), decaying from `at`.
void noise(std::vector<float>& out, Noise& rng, float at, float seconds, float gain, float decay, float smooth) {
    const size_t start = size_t(at * kRate);
    float low = 0;
    for (size_t i = 0; i < size_t(seconds * kRate) && start + i < out.size(); ++i) {
        const float t = float(i) / kRate;
        low = smooth * low + (1 - smooth) * rng.next();
        out[start + i] += gain * std::exp(-decay * t) * low;
    }
}

void normalize(std::vector<float>& s, float peak) {
    float most = 0;
    for (float v : s) most = std::max(most, std::fabs(v));
    if (most > 0)
        for (float& v : s) v *= peak / most;
}

Sound make(const char* name, std::vector<float> samples, float peak) {
    normalize(samples, peak);
    return {name, std::move(samples)};
}

} // namespace

std::vector<Sound> allSounds() {
    Noise rng;
    std::vector<Sound> out;
    // A strike: a sharp crack over a low thump.
    auto hit = silence(0.25f);
    noise(hit, rng, 0, 0.08f, 1.0f, 60, 0.2f);
    tone(hit, 0, 0.25f, 90, 0.9f, 18);
    out.push_back(make("hit.mp3", hit, 0.9f));
    // A wooden crate breaking: two hollow knocks and splinters.
    auto crate = silence(0.45f);
    tone(crate, 0, 0.3f, 210, 0.8f, 22);
    tone(crate, 0.12f, 0.3f, 160, 0.7f, 20);
    noise(crate, rng, 0.02f, 0.3f, 0.5f, 14, 0.5f);
    out.push_back(make("kiste.mp3", crate, 0.8f));
    // Stone on stone: a dark grinding rumble.
    auto stone = silence(0.7f);
    noise(stone, rng, 0, 0.7f, 1.0f, 4, 0.92f);
    tone(stone, 0, 0.5f, 55, 0.5f, 6);
    out.push_back(make("stein.mp3", stone, 0.8f));
    // Rustling grass: soft bright noise that swells and fades.
    auto grass = silence(0.8f);
    for (size_t i = 0; i < grass.size(); ++i) {
        const float t = float(i) / float(grass.size());
        grass[i] = rng.next() * std::sin(std::numbers::pi_v<float> * t) * (0.6f + 0.4f * std::sin(2 * std::numbers::pi_v<float> * 9 * t));
    }
    out.push_back(make("gras_rascheln.wav", grass, 0.5f));
    // Thunder: a long low rumble with a second roll.
    auto thunder = silence(3.0f);
    noise(thunder, rng, 0, 3.0f, 1.0f, 1.2f, 0.985f);
    noise(thunder, rng, 0.9f, 2.0f, 0.7f, 1.8f, 0.99f);
    out.push_back(make("donner.mp3", thunder, 0.9f));
    // Lightning: a bright crack.
    auto lightning = silence(0.5f);
    noise(lightning, rng, 0, 0.5f, 1.0f, 12, 0.05f);
    out.push_back(make("blitz.mp3", lightning, 0.9f));
    // The arena's music: a slow loop of plucked notes over a drone (A minor), 8 seconds.
    auto music = silence(8.0f);
    tone(music, 0, 8.0f, 110, 0.25f, 0.05f);
    const float notes[] = {220.0f, 261.63f, 329.63f, 293.66f, 220.0f, 246.94f, 329.63f, 392.0f};
    for (int bar = 0; bar < 2; ++bar)
        for (int n = 0; n < 8; ++n) tone(music, bar * 4.0f + n * 0.5f, 1.2f, notes[n], 0.5f, 3.5f);
    out.push_back(make("musik.mp3", music, 0.6f));
    return out;
}

} // namespace soundgen
