#include "media/recorder.h"

#include <atomic>

// The MP4 recorder arrives with the media layer; until then nothing is recorded.
namespace recorder {
namespace {
std::atomic<bool> g_vulkanCapture{false};
}
bool isRecording() { return false; }
void toggle() {}
void stop() {}
bool frameDue() { return false; }
void submitFrame(const unsigned char*, int, int, bool) {}
bool pollStatus(Status&) { return false; }
void setVulkanCapture(bool capture) { g_vulkanCapture = capture; }
bool vulkanCapture() { return g_vulkanCapture; }
} // namespace recorder
