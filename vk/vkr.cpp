/*
 * Answers calls to the Vulkan core and the upscaler with no renderer behind them. init warns and
 * fails, active stays false, and the rest do nothing or return an empty result.
 */
#include "vk/vkr.h"

#include "app/log.h"

namespace vkr {
bool active() { return false; }
void disableMsaa(bool) {}
bool init(GLFWwindow*) {
    logWarn("Vulkan-Renderer ist in diesem Build nicht enthalten");
    return false;
}
bool initImGui() { return false; }
void imguiNewFrame() {}
// Both outputs are overwritten, so the caller does not go on showing old values.
void gpuInfo(std::string& name, double& vramGiB) {
    name.clear();
    vramGiB = 0;
}
bool beginFrame() { return false; }
void endFrame(ImDrawData*, float, float, float) {}
bool captureSupported() { return false; }
void setCaptureCallback(CaptureCallback) {}
void requestCapture(bool) {}
void waitIdle() {}
void shutdown() {}
UiTex createUiTexture(const unsigned char*, int, int) { return nullptr; }
unsigned long long uiTextureId(UiTex) { return 0; }
void destroyUiTexture(UiTex) {}
bool inMainPass() { return false; }
bool rayQuerySupported() { return false; }
} // namespace vkr

namespace dlss {
void init(const std::string&) {}
void onDeviceCreated() {}
// Whatever mode is asked for, the answer is off, which agrees with the zero render size below.
std::string resolveMode(const std::string&, const std::string&) { return "off"; }
int renderWidth() { return 0; }
int renderHeight() { return 0; }
void shutdown() {}
} // namespace dlss
