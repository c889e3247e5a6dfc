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
    // Longer than a clip keeps (audio::kMaxDecodedBytes): pcm stays empty and every play decodes
    // the file again as it goes, so the whole sound plays and memory holds a piece of it.
    bool streamed = false;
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
// Bytes of decoded sound the clip cache may hold; a clip beyond it plays and is decoded again at its
// next play.
constexpr size_t kClipCacheBytes = size_t(512) << 20;
// The most decoded bytes one clip keeps (0: audio::kMaxDecodedBytes); tests make it small.
void setMaxClipBytes(size_t bytes);

// Milliseconds of a monotonic tick (the repeat guard's clock); tests put their own in.
void setClock(std::function<int64_t()> clock);
int activeVoices();
int preferredRate();
// Forgets decoded clips, the repeat guard and the preferred rate (a changed sound device, tests).
void resetState();

} // namespace sfx
