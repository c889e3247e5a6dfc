#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// Sound effects and one looping music track. Every public call comes from the main thread.
namespace sfx {

// The format of a clip's PCM bytes.
struct WaveFormat {
    uint16_t formatTag = 1; // 1 = PCM
    uint16_t channels = 2;
    uint32_t samplesPerSec = 48000;
    uint32_t avgBytesPerSec = 192000;
    uint16_t blockAlign = 4;
    uint16_t bitsPerSample = 16;
    uint16_t extraSize = 0;
};

// A decoded file: interleaved little-endian samples.
struct Clip {
    std::vector<uint8_t> pcm;
    WaveFormat format;
};
using ClipPtr = std::shared_ptr<const Clip>;

void play(const std::string& path, float volume);
void setMuted(bool muted);
void setVolume(float volume);
float volume();
void playMusic(const std::string& path, float volume);
void stopMusic();

// Program end: stops the music and waits for every effect (cut short) to finish.
void shutdown();

// Internals, reachable for tests. stop, when given, is asked while decoding: a decode it ends
// returns null and is neither cached nor reported.
ClipPtr loadClip(const std::string& path, int rate, const std::function<bool()>& stop = {});
ClipPtr decodeFile(const std::string& path, int rate, const std::function<bool()>& stop = {});
std::vector<uint8_t> scalePcm(const Clip& clip, float gain);
bool playClip(const ClipPtr& clip, float gain);

// Milliseconds of a monotonic tick (the repeat guard's clock); tests put their own in.
void setClock(std::function<int64_t()> clock);
int activeVoices();
int preferredRate();
// Forgets decoded clips, the repeat guard and the preferred rate (a changed sound device, tests).
void resetState();

} // namespace sfx
