#pragma once
#include <string>

namespace recorder {
struct Status {
    int kind = 0; // 1 started, 2 saved, 3 failed
    std::string text;
};
bool isRecording();
void toggle();
void stop();
bool frameDue();
void submitFrame(const unsigned char* pixels, int width, int height, bool bgra);
bool pollStatus(Status& status);
void setVulkanCapture(bool capture);
bool vulkanCapture();
} // namespace recorder
