#pragma once
// The optional upscaler: its SDK library is looked for beside the program at run time. Without it
// every hook contributes nothing and every mode but "off" reports not ready.
#include <volk.h>

#include <cstdint>
#include <string>
#include <vector>

namespace dlss {

// Start-up: plug-in check, SDK load, slInit and the feature's Vulkan requirements.
void init(const std::string& exeDir);
// Same, with the SDK library given by its absolute path (tests load a stand-in SDK this way).
void initWithLibrary(const std::string& exeDir, const std::string& libraryPath);
bool loadSdk();

// Device creation hooks (asked by vkr::init).
void addInstanceExtensions(std::vector<const char*>& extensions);
void addDeviceExtensions(std::vector<const char*>& extensions);
uint32_t requiredComputeQueues();
void chainFeatures(void** next);
bool deviceAddressEnabled();
void onDeviceCreated();
VkResult present(VkQueue queue, const VkPresentInfoKHR* info);

const std::string& statusText();
const std::string& pluginStatus();
void shutdown();
void logCallback(int type, const char* message);
std::string statusName(int code);

// Modes and per-frame work.
std::string resolveMode(const std::string& setting, const std::string& preset);
std::string modeLabel(const std::string& mode);
bool applyMode(int displayWidth, int displayHeight, const std::string& mode);
int renderWidth();
int renderHeight();
VkRenderPass renderPass();
void beginFrame(uint64_t frameNumber);
bool beginRenderPass();
void endRenderPass();
void setCamera(const float* view, const float* projection, float nearPlane, float farPlane);
bool evaluate();
void* outputTexture();

// 4x4 helpers on column-major matrices: product a x b and the adjugate inverse (with a zero
// determinant the adjugate itself).
void multiply(const float* a, const float* b, float* out);
void inverse(const float* m, float* out);

} // namespace dlss
