#pragma once
#include <functional>
#include <string>

struct GLFWwindow;
struct ImDrawData;

// Vulkan core. Placeholder for now: until the Vulkan renderer is built, init reports failure and the client runs on
// OpenGL (the fallback every caller already handles).
namespace vkr {
using UiTex = void*;
using CaptureCallback = std::function<void(const unsigned char* pixels, int width, int height, bool bgra)>;

bool active();
void disableMsaa(bool disable);
bool init(GLFWwindow* window);
bool initImGui();
void imguiNewFrame();
void gpuInfo(std::string& name, double& vramGiB);
bool beginFrame();
void endFrame(ImDrawData* drawData, float r, float g, float b);
bool captureSupported();
void setCaptureCallback(CaptureCallback callback);
void requestCapture(bool capture);
void waitIdle();
void shutdown();
UiTex createUiTexture(const unsigned char* rgba, int width, int height);
unsigned long long uiTextureId(UiTex tex);
void destroyUiTexture(UiTex tex);
bool inMainPass();
bool rayQuerySupported();
} // namespace vkr

#include "vk/vks.h"

// Optional upscaler; not available on this platform.
namespace dlss {
void init(const std::string& programDir);
void onDeviceCreated();
std::string resolveMode(const std::string& dlss, const std::string& graphics);
int renderWidth();
int renderHeight();
void shutdown();
} // namespace dlss
