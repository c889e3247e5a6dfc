/*
 * Gathers what the upscaler glue remembers between calls into one Module record, which callers
 * reach through module(). One part keeps the library handle, the entry points and the Vulkan
 * extension and feature requests; the other keeps the sizes, camera, images and frame token of the
 * per-frame work. Pointers and handles start null and the readiness flags start false, so code
 * must test them before it relies on what they stand for.
 */
#pragma once
// Module state of the upscaler glue, shared by its two files (loading and per-frame work).
#include "vk/dlss.h"
#include "vk/upscaler_sdk.h"
#include "vk/vkr.h"

#include <string>
#include <vector>

namespace dlss {

// A list of names with a parallel list of pointers to their texts, as Vulkan takes them.
struct NameList {
    std::vector<std::string> names;
    // These point into the strings of names: adding, removing or changing a name can leave them
    // dangling, so both lists must be rebuilt together. A plain copy of a NameList still points at
    // the texts of the original.
    std::vector<const char*> pointers;
    void assign(const char* const* list, uint32_t count);
    void clear();
};

struct Module {
    std::string exeDir;
    std::string pluginDir;
    std::string dataDir;
    std::string statusText = "DLSS: nicht initialisiert";
    std::string pluginStatus = "DLSS 5: öffentliches SDK ohne sl.dlss_nr (kein Fake)";
    void* library = nullptr;
    sl::PFN_slInit slInit = nullptr;
    sl::PFN_slShutdown slShutdown = nullptr;
    sl::PFN_slSetVulkanInfo slSetVulkanInfo = nullptr;
    sl::PFN_slIsFeatureSupported slIsFeatureSupported = nullptr;
    sl::PFN_slGetNewFrameToken slGetNewFrameToken = nullptr;
    sl::PFN_slSetConstants slSetConstants = nullptr;
    sl::PFN_slSetTag slSetTag = nullptr;
    sl::PFN_slSetTagForFrame slSetTagForFrame = nullptr;
    sl::PFN_slEvaluateFeature slEvaluateFeature = nullptr;
    sl::PFN_slGetFeatureFunction slGetFeatureFunction = nullptr;
    sl::PFN_slGetFeatureRequirements slGetFeatureRequirements = nullptr;
    sl::PFN_slDLSSGetOptimalSettings getOptimalSettings = nullptr;
    sl::PFN_slDLSSSetOptions setOptions = nullptr;
    PFN_vkQueuePresentKHR presentHook = nullptr;
    bool sdkReady = false;
    bool deviceBound = false;
    bool supported = false;
    NameList instanceExtensions;
    NameList deviceExtensions;
    NameList features12;
    NameList features13;
    uint32_t computeQueues = 0;
    // Only sType is given here and below, so pNext starts null and each feature flag starts as
    // VK_FALSE.
    VkPhysicalDeviceVulkan12Features vk12Request{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES};
    VkPhysicalDeviceVulkan13Features vk13Request{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES};
    bool deviceAddressEnabled = false;

    // Per-frame state.
    std::string mode = "off";
    bool targetsReady = false;
    uint32_t evalFailures = 0;
    int displayWidth = 0;
    int displayHeight = 0;
    int renderWidth = 0;
    int renderHeight = 0;
    void* outputTextureId = nullptr;
    float view[16] = {};
    float projection[16] = {};
    float nearPlane = 1.0f;
    float farPlane = 1000.0f;
    bool cameraSet = false;
    float previousViewProjection[16] = {};
    bool previousValid = false;
    // Starts true, unlike the flags around it, so a reset is already pending before the first
    // frame.
    bool resetRequested = true;
    bool inPass = false;
    sl::FrameToken* frameToken = nullptr;
    vkr::GpuImage* colour = nullptr;
    vkr::GpuImage* depth = nullptr;
    vkr::GpuImage* motion = nullptr;
    vkr::GpuImage* output = nullptr;
    VkRenderPass renderPass = VK_NULL_HANDLE;
    VkFramebuffer framebuffer = VK_NULL_HANDLE;
    sl::ViewportHandle viewport;
};

Module& module();
void destroyTargets();
bool createTargets();
void logEvaluate(const std::string& text);

} // namespace dlss
