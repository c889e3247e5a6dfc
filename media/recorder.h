#pragma once
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

// Records the window into an H.264 MP4 file at 30 frames per second. The main loop offers frames
// (OpenGL read-back, or the Vulkan renderer's capture); one encoder thread per recording scales and
// writes them, each at the time it was captured, so a video lasts as long as what it shows even
// when frames come slower than 30 a second.
namespace recorder {

struct Status {
    int kind = 0; // 1 started, 2 saved, 3 failed
    std::string text;
};

// A queued frame: width * height * 4 bytes, rows top-down, B,G,R,A or R,G,B,A; captured at the
// recorder clock's time capturedAt (seconds).
struct Frame {
    std::vector<uint8_t> pixels;
    int width = 0, height = 0;
    bool bgra = false;
    double capturedAt = 0;
};

bool isRecording();
void toggle();
void stop();
bool frameDue();
// The recorder clock's time at which frameDue last said yes (-1 before that in this recording).
double frameDueAt();
// A frame read back in the frame that was found due: it shows that moment.
void submitFrame(const unsigned char* pixels, int width, int height, bool bgra);
// A frame captured at capturedAt (recorder clock) and delivered later (the Vulkan capture arrives
// two frames after it was asked for): it shows the moment of the request, not of the delivery.
void submitFrame(const unsigned char* pixels, int width, int height, bool bgra, double capturedAt);
bool pollStatus(Status& status);
void setVulkanCapture(bool capture);
bool vulkanCapture();

// Pure rules, reachable for tests.
struct Size {
    int width = 0, height = 0;
};
// At most 1920 x 1080 keeping the shape, even, at least 2 x 2.
Size outputSize(int width, int height);
// 8 Mbit/s at 1080p, scaled by area, 4 to 16 Mbit/s.
int64_t bitrate(int width, int height);
// The video frame number (at 30 a second) of a frame captured `seconds` after the recording's first
// frame: a slow capture rate keeps its real times; never before or on the previous frame number.
int64_t frameNumber(double seconds, int64_t previous);
// Nearest-neighbour scaling into B, G, R, A with opaque alpha.
std::vector<uint8_t> fitFrame(const Frame& frame, int width, int height);
// "Vrl-Aufnahme-YYYY-MM-DD_hh-mm-ss.mp4" for a local time.
std::string fileName(const std::tm& local);
// The name in the folder, or with "-2", "-3", ... before the extension when the name is taken (by
// a file, a folder or a link, also one that leads nowhere).
std::filesystem::path freePath(const std::filesystem::path& folder, const std::string& name);
// Where recordings go: the user's videos folder, else a Videos folder beside the program.
std::filesystem::path folder();
// Frames waiting for the encoder.
size_t queuedFrames();
// Seconds of a steady clock (frame pacing); tests put their own in.
void setClock(std::function<double()> clock);

} // namespace recorder
