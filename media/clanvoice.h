#pragma once
#include "media/audio.h"
#include "media/voice_codecs.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Push-to-talk voice between clan members in the arena. The arena moves the packet texts through
// its socket; this module captures, encodes, decodes and plays. Public calls come from the main
// thread; the microphone callback runs on the driver's thread.
namespace clanvoice {

using Device = audio::Device;

// Sending side.
void setPushToTalk(bool on);
std::string takePacket();
bool micFailed();
void openMic();
void closeMic();
void onCapture(const int16_t* samples, size_t count);

// Receiving side, devices and the session.
void onPacket(int64_t senderId, const std::string& text);
void pump();
void setVolume(float volume);
void setDevices(int microphone, int output);
void setEnabled(bool on);
void shutdown();
std::vector<Device> microphones();
std::vector<Device> outputs();

// Internals, reachable for tests.
bool mix();
void openOutput();
void closeOutput();
// One 20 ms block of 960 mixed values at 48 kHz, scaled by the volume and converted to the output
// rate (48000: 960 samples; 16000: 320, each the average of three).
std::vector<int16_t> toOutput(const int32_t* block, int outputRate, float volume);
size_t queuedSamples();
size_t peerCount();
size_t peerQueued(int64_t id);
int outputRate();
// Steady-clock nanoseconds (peer expiry); tests put their own in.
void setClock(std::function<int64_t()> clock);

// Most speakers kept at once: a hostile sender cannot grow the table with invented ids.
constexpr size_t kMaxPeers = 64;

} // namespace clanvoice
