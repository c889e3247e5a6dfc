#include "media/sfx.h"

#include "app/log.h"
#include "media/audio.h"
#include "media/audio_decode.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <list>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>

namespace sfx {
namespace {

struct Guard {
    int64_t startMs = 0;
    float gain = 0;
};

struct Voice {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
};

int64_t steadyMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

std::mutex g_lock; // clip cache, repeat guard, the voice-count test, the clock
std::unordered_map<std::string, ClipPtr> g_clips;
size_t g_clipBytes = 0; // decoded bytes the clip cache holds
std::atomic<size_t> g_maxClipBytes{audio::kMaxDecodedBytes};
std::unordered_map<std::string, Guard> g_guard;
std::function<int64_t()> g_clock = steadyMs;

std::atomic<int> g_rate{48000};
std::atomic<float> g_volume{1.0f};
std::atomic<bool> g_muted{false};
std::atomic<int> g_voices{0};
// Set while the program shuts down: running effects end at their next poll.
std::atomic<bool> g_quit{false};

// Effect threads, joined once finished (main thread only).
std::list<Voice> g_voiceThreads;

std::string g_track;
std::atomic<float> g_musicVolume{0.0f};
std::atomic<bool> g_stop{false};
std::thread g_music;

float effectiveMusicVolume() { return g_muted ? 0.0f : g_musicVolume.load(); }

size_t frameCount(const std::vector<uint8_t>& pcm, const WaveFormat& f) {
    return f.blockAlign ? pcm.size() / f.blockAlign : 0;
}

std::vector<int16_t> asSamples(const std::vector<uint8_t>& bytes) {
    std::vector<int16_t> s(bytes.size() / 2);
    std::memcpy(s.data(), bytes.data(), s.size() * 2);
    return s;
}

// Opens the default output for a clip's format; a refused rate writes refusedLine.
int openFor(const Clip& clip, const char* refusedLine) {
    if (clip.format.bitsPerSample != 16 || clip.format.channels == 0) return 0;
    audio::OpenError why = audio::OpenError::none;
    int h = audio::openOutput(-1, int(clip.format.samplesPerSec), clip.format.channels, why);
    if (!h && why == audio::OpenError::rateRefused) logWarn(refusedLine);
    return h;
}

void reapVoices() {
    for (auto it = g_voiceThreads.begin(); it != g_voiceThreads.end();) {
        if (it->done->load()) {
            it->thread.join();
            it = g_voiceThreads.erase(it);
        } else {
            ++it;
        }
    }
}

// Plays a streamed clip's file through an open device from its start, a piece at a time, keeping
// at most `ahead` frames queued. gainNow is asked before each piece; a piece written at another
// gain than the one before, or stopped(), ends the pass with false in `whole`. False when the
// device refuses a write or the file no longer decodes.
bool streamThrough(int h, const std::string& path, const Clip& clip, const std::function<float()>& gainNow,
                   const std::function<bool()>& stopped, bool& whole) {
    const size_t channels = clip.format.channels;
    const size_t ahead = std::max<size_t>(1, clip.format.samplesPerSec * 500 / 1000);
    const float started = gainNow();
    bool written = true;
    whole = true;
    std::string error;
    auto sink = [&](const int16_t* samples, size_t count) {
        if (stopped() || std::fabs(gainNow() - started) > 0.02f) return whole = false;
        while (audio::queued(h) >= ahead) {
            if (stopped()) return whole = false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        Clip piece;
        piece.format = clip.format;
        piece.pcm.resize(count * 2);
        std::memcpy(piece.pcm.data(), samples, piece.pcm.size());
        std::vector<int16_t> scaled = asSamples(scalePcm(piece, started));
        return written = audio::write(h, scaled.data(), scaled.size() / channels);
    };
    const bool decoded = audio::streamFile(path, int(clip.format.samplesPerSec), sink, error, stopped);
    return written && (decoded || !whole);
}

// An effect too long to keep, played once from its file.
bool playStreamed(const ClipPtr& clip, const std::string& path, float gain) {
    if (gain <= 0.001f) return false;
    int h = openFor(*clip, "Tonformat vom Gerät abgelehnt");
    if (!h) return false;
    bool whole = true;
    const bool ok = streamThrough(h, path, *clip, [gain] { return gain; }, [] { return g_quit.load(); }, whole);
    while (ok && !g_quit && audio::queued(h) > 0) std::this_thread::sleep_for(std::chrono::milliseconds(12));
    audio::reset(h);
    audio::closeOutput(h);
    return ok;
}

void voiceThread(std::string path, float gain, std::shared_ptr<std::atomic<bool>> done) {
    struct Release {
        std::shared_ptr<std::atomic<bool>> done;
        ~Release() {
            --g_voices;
            done->store(true);
        }
    } release{std::move(done)};
    try {
        auto plays = [&](const ClipPtr& clip) {
            return clip && (clip->streamed ? playStreamed(clip, path, gain) : playClip(clip, gain));
        };
        int rate = g_rate;
        if (plays(loadClip(path, rate))) return;
        int other = rate == 48000 ? 44100 : 48000;
        if (plays(loadClip(path, other))) g_rate = other;
    } catch (const std::exception& e) {
        logWarn(std::string("Ton abgebrochen: ") + e.what());
    }
}

// The music is queued a piece at a time: a whole track handed over in one write would be copied
// under the lock the device's callback takes, and the callback would miss its turn (a click at
// every loop). This much is kept queued ahead; each write is one piece at most.
constexpr uint32_t kMusicAheadMs = 500;
constexpr uint32_t kMusicPieceMs = 100;

// Queues the track from frame `at` on, wrapping at its end, until `ahead` frames are queued; false
// when the device refuses a write.
bool queueMusic(int h, const std::vector<int16_t>& track, size_t channels, size_t frames, size_t piece,
                size_t ahead, size_t& at) {
    size_t queued = audio::queued(h);
    // Bounded, for a device that reports nothing queued however much it is given.
    for (size_t given = 0; queued < ahead && given < ahead; ) {
        const size_t n = std::min({piece, frames - at, ahead - queued});
        if (!audio::write(h, track.data() + at * channels, n)) return false;
        at = (at + n) % frames;
        queued += n;
        given += n;
    }
    return true;
}

// A track too long to keep, looped from its file: each pass decodes it again from the start; a
// new loudness starts it again from its beginning, as a kept track does.
bool playStreamedLoop(const ClipPtr& clip, const std::string& path) {
    int h = openFor(*clip, "Musikformat vom Gerät abgelehnt");
    if (!h) return false;
    const auto stopped = [] { return g_stop.load() || g_quit.load(); };
    bool played = false;
    while (!stopped()) {
        bool whole = true;
        if (!streamThrough(h, path, *clip, effectiveMusicVolume, stopped, whole)) break;
        played = true;
        if (!whole) audio::reset(h); // a new loudness: from the beginning, at once
    }
    audio::reset(h);
    audio::closeOutput(h);
    return played || stopped();
}

bool playLoop(const ClipPtr& clip, const std::string& path) {
    if (!clip) return false;
    if (g_stop || g_quit) return true; // stopped while the track was decoded
    if (clip->streamed) return playStreamedLoop(clip, path);
    int h = openFor(*clip, "Musikformat vom Gerät abgelehnt");
    if (!h) return false;
    float playing = effectiveMusicVolume();
    std::vector<int16_t> buf = asSamples(scalePcm(*clip, playing));
    size_t channels = clip->format.channels;
    size_t frames = buf.size() / channels;
    const size_t rate = clip->format.samplesPerSec;
    const size_t piece = std::max<size_t>(1, rate * kMusicPieceMs / 1000);
    const size_t ahead = std::max<size_t>(1, rate * kMusicAheadMs / 1000);
    size_t at = 0; // the next frame of the track to queue
    auto fail = [&] {
        audio::reset(h);
        audio::closeOutput(h);
        return false;
    };
    if (frames == 0 || !queueMusic(h, buf, channels, frames, piece, ahead, at)) return fail();
    while (!g_stop && !g_quit) {
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
        float v = effectiveMusicVolume();
        if (std::fabs(v - playing) > 0.02f) {
            // The track starts again from its beginning at the new loudness.
            audio::reset(h);
            buf = asSamples(scalePcm(*clip, v));
            at = 0;
            if (buf.empty() || !queueMusic(h, buf, channels, frames, piece, ahead, at)) break;
            playing = v;
            continue;
        }
        if (!queueMusic(h, buf, channels, frames, piece, ahead, at)) break;
    }
    audio::reset(h);
    audio::closeOutput(h);
    return true;
}

void musicThread(std::string path) {
    // A whole track takes a while to decode; stopping must not wait for it.
    const auto stopped = [] { return g_stop.load() || g_quit.load(); };
    try {
        int rate = g_rate;
        ClipPtr clip = loadClip(path, rate, stopped);
        if (clip && playLoop(clip, path)) return;
        if (stopped()) return;
        int other = rate == 48000 ? 44100 : 48000;
        clip = loadClip(path, other, stopped);
        if (clip && playLoop(clip, path)) g_rate = other;
    } catch (const std::exception& e) {
        logWarn(std::string("Musik abgebrochen: ") + e.what());
    }
}

} // namespace

void play(const std::string& path, float volume) {
    if (path.empty() || g_muted) return;
    float gain = g_volume * std::clamp(volume, 0.0f, 1.0f);
    if (gain <= 0.02f) return;
    reapVoices();
    {
        std::lock_guard<std::mutex> g(g_lock);
        // At most four effects at once; one more is dropped, not queued.
        if (g_voices >= 4) return;
        int64_t now = g_clock();
        auto it = g_guard.find(path);
        if (it != g_guard.end() && now - it->second.startMs < 80 && !(gain > it->second.gain + 0.08f)) return;
        g_guard[path] = Guard{now, gain};
        ++g_voices;
    }
    auto done = std::make_shared<std::atomic<bool>>(false);
    try {
        g_voiceThreads.push_back(Voice{std::thread(voiceThread, path, gain, done), done});
    } catch (const std::system_error& e) {
        // The effect never plays, so it must not hold a voice.
        --g_voices;
        logWarn(std::string("Ton-Thread nicht startbar: ") + e.what());
    }
}

void setMuted(bool muted) { g_muted = muted; }
void setVolume(float volume) { g_volume = std::clamp(volume, 0.0f, 1.0f); }
float volume() { return g_volume; }

void playMusic(const std::string& path, float volume) {
    g_musicVolume = std::clamp(volume, 0.0f, 1.0f);
    if (g_musicVolume <= 0.001f || path.empty()) {
        stopMusic();
        return;
    }
    // The running loop follows a new volume by itself.
    if (path == g_track && g_music.joinable()) return;
    stopMusic();
    g_track = path;
    g_stop = false;
    try {
        g_music = std::thread(musicThread, path);
    } catch (const std::system_error& e) {
        logWarn(std::string("Musik-Thread nicht startbar: ") + e.what());
        g_track.clear();
    }
}

void stopMusic() {
    g_stop = true;
    if (g_music.joinable()) g_music.join();
    g_stop = false;
    g_track.clear();
}

void shutdown() {
    g_quit = true;
    stopMusic();
    for (Voice& v : g_voiceThreads) v.thread.join();
    g_voiceThreads.clear();
    g_quit = false;
}

ClipPtr loadClip(const std::string& path, int rate, const std::function<bool()>& stop) {
    std::string key = path + "\n" + std::to_string(rate);
    {
        std::lock_guard<std::mutex> g(g_lock);
        auto it = g_clips.find(key);
        if (it != g_clips.end()) return it->second;
    }
    ClipPtr clip = decodeFile(path, rate, stop);
    if (!clip && stop && stop()) return nullptr; // cut short, not broken: asked again next time
    std::lock_guard<std::mutex> g(g_lock);
    if (!clip) {
        // Reported once per file and rate, then never decoded again.
        auto [it, inserted] = g_clips.emplace(key, nullptr);
        if (inserted) logWarn("Ton nicht spielbar: " + path);
        return it->second;
    }
    if (auto it = g_clips.find(key); it != g_clips.end()) return it->second;
    // Within the cache's bound a clip is kept for good; beyond it, it plays and is decoded anew.
    if (g_clipBytes + clip->pcm.size() > kClipCacheBytes) return clip;
    g_clipBytes += clip->pcm.size();
    return g_clips.emplace(key, clip).first->second;
}

ClipPtr decodeFile(const std::string& path, int rate, const std::function<bool()>& stop) {
    if (rate <= 0) rate = 48000;
    audio::Pcm pcm;
    std::string error;
    // A sound longer than a clip keeps is played whole from its file (streamed): nothing is cut.
    if (!audio::decodeFile(path, rate, pcm, error, g_maxClipBytes, stop, FailureLog::Quiet)) return nullptr;
    auto clip = std::make_shared<Clip>();
    clip->streamed = pcm.cut;
    if (!clip->streamed) {
        clip->pcm.resize(pcm.samples.size() * 2);
        std::memcpy(clip->pcm.data(), pcm.samples.data(), clip->pcm.size());
    }
    WaveFormat& f = clip->format;
    f.channels = uint16_t(pcm.channels);
    f.samplesPerSec = uint32_t(pcm.rate);
    f.bitsPerSample = 16;
    f.blockAlign = uint16_t(f.bitsPerSample * f.channels / 8);
    f.avgBytesPerSec = f.blockAlign * f.samplesPerSec;
    return clip;
}

std::vector<uint8_t> scalePcm(const Clip& clip, float gain) {
    size_t block = clip.format.blockAlign ? clip.format.blockAlign : 2;
    std::vector<uint8_t> out(clip.pcm.begin(), clip.pcm.begin() + ptrdiff_t(clip.pcm.size() / block * block));
    if (out.size() < block) return {};
    if (clip.format.bitsPerSample != 16 || out.size() < 2) return out;
    gain = std::clamp(gain, 0.0f, 1.0f);
    if (gain >= 0.999f) return out;
    for (size_t i = 0; i + 1 < out.size(); i += 2) {
        int16_t s = int16_t(uint16_t(out[i] | (out[i + 1] << 8)));
        long v = std::lround(double(s) * double(gain)); // halves away from zero
        auto r = uint16_t(int16_t(std::clamp(v, -32768L, 32767L)));
        out[i] = uint8_t(r & 0xFF);
        out[i + 1] = uint8_t(r >> 8);
    }
    return out;
}

bool playClip(const ClipPtr& clip, float gain) {
    if (!clip || gain <= 0.001f) return false;
    const WaveFormat& f = clip->format;
    const size_t block = f.blockAlign ? f.blockAlign : 2;
    const size_t bytes = clip->pcm.size() / block * block;
    if (bytes < block || f.avgBytesPerSec == 0) return false;
    int h = openFor(*clip, "Tonformat vom Gerät abgelehnt");
    if (!h) return false;
    // Scaled and written half a second at a time as the device plays: a long effect holds its kept
    // clip and a piece beside it, never copies of the whole for every voice that plays it.
    const size_t ahead = std::max<size_t>(1, f.samplesPerSec * 500 / 1000);
    const int64_t duration = int64_t(bytes) * 1000 / f.avgBytesPerSec;
    const auto start = std::chrono::steady_clock::now();
    // Bounded in case the device never reports what it played.
    auto overdue = [&] { return std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(duration + 1500); };
    bool ok = true;
    Clip piece;
    piece.format = f;
    for (size_t at = 0; ok && at < bytes && !g_quit; at += ahead * block) {
        while (!g_quit && audio::queued(h) >= ahead && !overdue()) std::this_thread::sleep_for(std::chrono::milliseconds(12));
        if (g_quit || overdue()) break;
        const size_t end = std::min(bytes, at + ahead * block);
        piece.pcm.assign(clip->pcm.begin() + ptrdiff_t(at), clip->pcm.begin() + ptrdiff_t(end));
        const std::vector<uint8_t> scaled = scalePcm(piece, gain);
        const std::vector<int16_t> samples = asSamples(scaled);
        ok = audio::write(h, samples.data(), frameCount(scaled, f));
    }
    // Waits for the device to play the rest.
    while (ok && !g_quit && audio::queued(h) > 0 && !overdue()) std::this_thread::sleep_for(std::chrono::milliseconds(12));
    audio::reset(h);
    audio::closeOutput(h);
    return ok;
}

void setMaxClipBytes(size_t bytes) { g_maxClipBytes = bytes ? bytes : audio::kMaxDecodedBytes; }

void setClock(std::function<int64_t()> clock) {
    std::lock_guard<std::mutex> g(g_lock);
    g_clock = clock ? std::move(clock) : std::function<int64_t()>(steadyMs);
}

int activeVoices() { return g_voices; }
int preferredRate() { return g_rate; }

void resetState() {
    std::lock_guard<std::mutex> g(g_lock);
    g_clips.clear();
    g_clipBytes = 0;
    g_guard.clear();
    g_rate = 48000;
}

} // namespace sfx
