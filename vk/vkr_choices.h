#pragma once
// The core's pure decisions: GPU ranking, queue layout, formats, samples and swapchain sizes.
#include <volk.h>

#include <cstdint>
#include <vector>

namespace vkr {

// A device as the ranking sees it: usable when it has Vulkan 1.2, the swapchain extension and a
// graphics family that can present.
struct GpuCandidate {
    bool usable = false;
    VkPhysicalDeviceType type = VK_PHYSICAL_DEVICE_TYPE_OTHER;
};
// Index of the chosen device, -1 when none is usable. Discrete beats integrated beats the rest;
// among equals the first enumerated wins. Other types (a CPU rasteriser) are still taken.
int rankGpus(const std::vector<GpuCandidate>& candidates);

// Queues of the device: one graphics queue, plus the upscaler's compute queues where they fit.
struct QueuePlan {
    uint32_t graphicsCount = 1;       // queues created in the graphics family
    uint32_t computeFamily = 0;       // equals the graphics family when shared or absent
    uint32_t computeIndex = 0;
    uint32_t computeCount = 0;        // queues created in another family (0 when shared)
};
// The priority list has eight entries, so at most seven extra queues are asked for.
constexpr uint32_t kMaxQueuesPerFamily = 8;
QueuePlan planQueues(uint32_t graphicsFamily, const std::vector<VkQueueFamilyProperties>& families,
                     uint32_t extraComputeQueues);

VkSurfaceFormatKHR chooseSurfaceFormat(const std::vector<VkSurfaceFormatKHR>& formats);
uint32_t chooseSamples(bool msaaDisabled, VkSampleCountFlags colourCounts, VkSampleCountFlags depthCounts);
uint32_t swapchainImageCount(const VkSurfaceCapabilitiesKHR& caps);
// A zero side means the window is minimised and no swapchain can be made.
VkExtent2D swapchainExtent(const VkSurfaceCapabilitiesKHR& caps, int framebufferWidth, int framebufferHeight);
VkCompositeAlphaFlagBitsKHR chooseCompositeAlpha(VkCompositeAlphaFlagsKHR supported);
bool formatIsBgra(VkFormat format);

// The video memory the performance display names: the largest device-local heap, in bytes (0 when
// there is none).
VkDeviceSize largestDeviceLocalHeap(const VkPhysicalDeviceMemoryProperties& memory);

} // namespace vkr
