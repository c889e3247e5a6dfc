#include "media/recorder.h"

#include "app/log.h"
#include "media/mp4_writer.h"
#include "platform/paths.h"
#include "platform/safe_path.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>

namespace fs = std::filesystem;

namespace recorder {
namespace {

double steadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

constexpr size_t kMaxQueued = 4;

std::mutex g_lock; // frame queue, status
std::condition_variable g_wake;
std::deque<Frame> g_queue;
Status g_status;
std::atomic<bool> g_recording{false};
std::atomic<bool> g_stop{false};
std::atomic<bool> g_vulkanCapture{false};
std::thread g_thread;
double g_nextFrame = 0; // main thread only
// When the frame being captured was found due; a Vulkan capture arrives a little after it.
std::atomic<double> g_dueAt{-1};
std::function<double()> g_clock = steadySeconds;

// Creates the recording's file: new, under the first free name from filePath on, never through a
// link (a link at a name counts as taken), so nothing planted at the predictable name is written
// through or replaced. filePath becomes the name used. The file descriptor, or -1 with a reason.
int createFile(fs::path& filePath, const std::string& baseName, std::string& error) {
    const fs::path dir = filePath.parent_path();
    for (int attempt = 0; attempt < 8; ++attempt) {
        platform::ConfinedWrite w =
            platform::openConfinedForWrite(dir.string(), filePath.filename().string(), platform::WriteMode::CreateNew);
        if (w.fd >= 0) return w.fd;
        if (!w.taken) {
            error = "Datei nicht anlegbar (" + w.error + ")";
            return -1;
        }
        // Taken since the name was chosen: the next free one.
        filePath = freePath(dir, baseName);
    }
    error = "kein freier Dateiname";
    return -1;
}

void encoderThread(fs::path filePath, std::string baseName) {
    media::Mp4Writer writer;
    bool created = false; // the file is ours, to remove when nothing was recorded
    bool haveWriter = false;
    bool failed = false;
    int64_t written = 0;
    int64_t lastNumber = -1;
    double firstAt = 0;
    Size size;
    for (;;) {
        Frame frame;
        {
            std::unique_lock<std::mutex> g(g_lock);
            g_wake.wait(g, [] { return g_stop.load() || !g_queue.empty(); });
            if (g_queue.empty()) break; // stop asked and nothing left to write
            frame = std::move(g_queue.front());
            g_queue.pop_front();
        }
        if (!haveWriter) {
            // The first frame fixes the video's size; later ones are stretched into it.
            size = outputSize(frame.width, frame.height);
            std::string error;
            const int fd = createFile(filePath, baseName, error);
            if (fd < 0) {
                logWarn("Aufnahme: " + error);
                failed = true;
                break;
            }
            created = true;
            if (!writer.open(fd, size.width, size.height, bitrate(size.width, size.height), error)) {
                logWarn("Aufnahme: " + error);
                failed = true;
                break;
            }
            haveWriter = true;
            firstAt = frame.capturedAt;
        }
        std::vector<uint8_t> fitted = fitFrame(frame, size.width, size.height);
        lastNumber = frameNumber(frame.capturedAt - firstAt, lastNumber);
        if (!writer.write(fitted.data(), lastNumber)) {
            failed = true;
            break;
        }
        ++written;
    }
    if (failed) {
        // Nothing records any more: the banner must not stay up.
        g_recording = false;
    } else if (haveWriter && !writer.finish()) {
        failed = true;
    }
    if ((failed || written == 0) && created) {
        std::error_code ec;
        fs::remove(filePath, ec);
    }
    std::lock_guard<std::mutex> g(g_lock);
    if (written > 0 && !failed) {
        const std::string displayPath = filePath.parent_path().filename().string() + "/" + filePath.filename().string();
        g_status = Status{2, displayPath};
        logInfo("Aufnahme gespeichert: " + filePath.string());
    } else {
        g_status = Status{failed ? 3 : 0, ""};
        logWarn("Aufnahme fehlgeschlagen: " + filePath.string());
    }
    g_queue.clear();
}

void start() {
    // A thread that ended by itself after a failure is collected first.
    if (g_thread.joinable()) g_thread.join();
    std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    fs::path dir = folder();
    std::error_code ec;
    fs::create_directories(dir, ec);
    const std::string name = fileName(local);
    fs::path file = freePath(dir, name);
    {
        std::lock_guard<std::mutex> g(g_lock);
        g_queue.clear();
        g_status = Status{1, ""};
        g_stop = false;
    }
    g_nextFrame = 0;
    g_dueAt = -1;
    g_recording = true;
    try {
        g_thread = std::thread(encoderThread, file, name);
    } catch (const std::system_error& e) {
        g_recording = false;
        std::lock_guard<std::mutex> g(g_lock);
        g_status = Status{3, ""};
        logWarn("Aufnahme fehlgeschlagen: " + file.string());
        return;
    }
    logInfo("Aufnahme gestartet: " + file.string());
}

} // namespace

bool isRecording() { return g_recording; }

void toggle() {
    if (g_recording) stop();
    else start();
}

void stop() {
    if (!g_recording && !g_thread.joinable()) return;
    g_recording = false;
    {
        std::lock_guard<std::mutex> g(g_lock);
        g_stop = true;
    }
    g_wake.notify_all();
    if (g_thread.joinable()) g_thread.join();
    g_stop = false;
}

bool frameDue() {
    if (!g_recording) return false;
    double now = g_clock();
    if (now < g_nextFrame) return false;
    // Counted from this call: a late frame delays the ones after it.
    g_nextFrame = now + 1.0 / 30.0;
    g_dueAt = now;
    return true;
}

double frameDueAt() { return g_dueAt; }

void submitFrame(const unsigned char* pixels, int width, int height, bool bgra) {
    // The frame shows the moment it was found due; a frame offered without that is stamped now.
    const double dueAt = g_dueAt;
    submitFrame(pixels, width, height, bgra, dueAt >= 0 ? dueAt : g_clock());
}

void submitFrame(const unsigned char* pixels, int width, int height, bool bgra, double capturedAt) {
    if (!g_recording || !pixels || width < 2 || height < 2) return;
    // Asked for before this recording started (or without a request time): it shows now.
    const double dueAt = g_dueAt;
    if (capturedAt < 0 || dueAt < 0) capturedAt = g_clock();
    Frame f;
    f.pixels.assign(pixels, pixels + size_t(width) * size_t(height) * 4);
    f.width = width;
    f.height = height;
    f.bgra = bgra;
    f.capturedAt = capturedAt;
    {
        std::lock_guard<std::mutex> g(g_lock);
        if (g_queue.size() >= kMaxQueued) g_queue.pop_front();
        g_queue.push_back(std::move(f));
    }
    g_wake.notify_one();
}

bool pollStatus(Status& status) {
    std::lock_guard<std::mutex> g(g_lock);
    if (g_status.kind == 0) return false;
    status = g_status;
    g_status = Status{};
    return true;
}

size_t queuedFrames() {
    std::lock_guard<std::mutex> g(g_lock);
    return g_queue.size();
}

void setVulkanCapture(bool capture) { g_vulkanCapture = capture; }
bool vulkanCapture() { return g_vulkanCapture; }

Size outputSize(int width, int height) {
    int w = std::max(width, 2), h = std::max(height, 2);
    if (w > 1920 || h > 1080) {
        double s = std::min(1080.0 / h, 1920.0 / w);
        w = std::max(int(w * s), 2);
        h = std::max(int(h * s), 2);
    }
    return Size{std::max(w / 2 * 2, 2), std::max(h / 2 * 2, 2)};
}

int64_t bitrate(int width, int height) {
    int64_t mbit = int64_t(width) * int64_t(height) * 8 / 2073600;
    return std::clamp<int64_t>(mbit, 4, 16) * 1000000;
}

int64_t frameNumber(double seconds, int64_t previous) {
    // Bounded, so a clock jump cannot overflow the number.
    const double slots = std::clamp(seconds * 30.0, 0.0, 1e12);
    return std::max<int64_t>(std::llround(slots), previous + 1);
}

std::vector<uint8_t> fitFrame(const Frame& frame, int width, int height) {
    std::vector<uint8_t> out(size_t(width) * size_t(height) * 4);
    const int sw = frame.width, sh = frame.height;
    const int r = frame.bgra ? 2 : 0, b = frame.bgra ? 0 : 2;
    for (int y = 0; y < height; ++y) {
        int sy = std::min(int(int64_t(y) * sh / height), sh - 1);
        const uint8_t* row = frame.pixels.data() + size_t(sy) * size_t(sw) * 4;
        uint8_t* dst = out.data() + size_t(y) * size_t(width) * 4;
        for (int x = 0; x < width; ++x, dst += 4) {
            const uint8_t* p = row + size_t(std::min(int(int64_t(x) * sw / width), sw - 1)) * 4;
            dst[0] = p[b];
            dst[1] = p[1];
            dst[2] = p[r];
            dst[3] = 255;
        }
    }
    return out;
}

std::string fileName(const std::tm& local) {
    char name[80];
    std::snprintf(name, sizeof name, "Vrl-Aufnahme-%04u-%02u-%02u_%02u-%02u-%02u.mp4", unsigned(local.tm_year + 1900),
                  unsigned(local.tm_mon + 1), unsigned(local.tm_mday), unsigned(local.tm_hour), unsigned(local.tm_min),
                  unsigned(local.tm_sec));
    return name;
}

fs::path freePath(const fs::path& dir, const std::string& name) {
    fs::path candidate = dir / name;
    std::error_code ec;
    fs::path stem = fs::path(name).stem(), ext = fs::path(name).extension();
    // symlink_status: a link counts as taken wherever it leads.
    for (int n = 2; fs::exists(fs::symlink_status(candidate, ec)) && n < 1000; ++n)
        candidate = dir / (stem.string() + "-" + std::to_string(n) + ext.string());
    return candidate;
}

fs::path folder() {
    fs::path videos = platform::videosDir();
    return videos.empty() ? platform::exeDir() / "Videos" : videos;
}

void setClock(std::function<double()> clock) { g_clock = clock ? std::move(clock) : std::function<double()>(steadySeconds); }

} // namespace recorder
