/*
 * Makes the choices needed to set up a device and its swapchain: GPU, queues, surface format,
 * sample count, image count, extent and alpha mode. Each function works only on the properties
 * passed in, calls no Vulkan function and keeps no state, so the same input gives the same answer.
 * Where nothing fits, a function returns a fallback or a marker such as -1 instead of failing.
 */
#include "vk/vkr_choices.h"

#include <algorithm>

namespace vkr {

// Returns an index into candidates, or -1 when none is usable. The comparison is strict, so the
// earlier of two equals wins: integrated, discrete, discrete score 1, 2, 2 and give index 1.
int rankGpus(const std::vector<GpuCandidate>& candidates) {
    // Starting below every score lets a device of the lowest rank (lavapipe, a CPU device) win
    // when it is the only one.
    int best = -1;
    int chosen = -1;
    for (size_t i = 0; i < candidates.size(); ++i) {
        if (!candidates[i].usable) continue;
        int score = candidates[i].type == VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU     ? 2
                    : candidates[i].type == VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU ? 1
                                                                                   : 0;
        if (score > best) {
            best = score;
            chosen = int(i);
        }
    }
    return chosen;
}

QueuePlan planQueues(uint32_t graphicsFamily, const std::vector<VkQueueFamilyProperties>& families,
                     uint32_t extraComputeQueues) {
    QueuePlan plan;
    plan.computeFamily = graphicsFamily;
    // Leaves room for the graphics queue, so n + 1 stays within kMaxQueuesPerFamily.
    uint32_t n = std::min(extraComputeQueues, kMaxQueuesPerFamily - 1);
    if (n == 0 || graphicsFamily >= families.size()) return plan;
    const VkQueueFamilyProperties& graphics = families[graphicsFamily];
    // Queue 0 stays with graphics and compute starts at index 1. With n = 1 the family needs two
    // queues.
    if ((graphics.queueFlags & VK_QUEUE_COMPUTE_BIT) && graphics.queueCount >= n + 1) {
        plan.graphicsCount = n + 1;
        plan.computeIndex = 1;
        return plan;
    }
    // Otherwise the first other family with compute and n queues is taken; here n is enough, as no
    // graphics queue shares it.
    for (uint32_t i = 0; i < families.size(); ++i) {
        if (i == graphicsFamily) continue;
        if ((families[i].queueFlags & VK_QUEUE_COMPUTE_BIT) && families[i].queueCount >= n) {
            plan.computeFamily = i;
            plan.computeCount = n;
            return plan;
        }
    }
    // No family fits, so computeFamily is still the graphics family.
    return plan;
}

VkSurfaceFormatKHR chooseSurfaceFormat(const std::vector<VkSurfaceFormatKHR>& formats) {
    for (const VkSurfaceFormatKHR& f : formats) {
        // UNORM formats store what the shader writes, without a further sRGB encoding by the
        // hardware.
        if ((f.format == VK_FORMAT_B8G8R8A8_UNORM || f.format == VK_FORMAT_R8G8B8A8_UNORM) &&
            f.colorSpace == VK_COLOR_SPACE_SRGB_NONLINEAR_KHR)
            return f;
    }
    if (!formats.empty()) return formats.front();
    return {VK_FORMAT_B8G8R8A8_UNORM, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR};
}

// Colour and depth attachments must share one count, so only bits set in both masks qualify.
// Colour with 1, 2 and 4 and depth with 1 and 2 gives 2.
uint32_t chooseSamples(bool msaaDisabled, VkSampleCountFlags colourCounts, VkSampleCountFlags depthCounts) {
    if (msaaDisabled) return 1;
    VkSampleCountFlags both = colourCounts & depthCounts;
    if (both & VK_SAMPLE_COUNT_4_BIT) return 4;
    if (both & VK_SAMPLE_COUNT_2_BIT) return 2;
    return 1;
}

uint32_t swapchainImageCount(const VkSurfaceCapabilitiesKHR& caps) {
    uint32_t count = std::max(2u, caps.minImageCount + 1);
    // A maximum of 0 means no limit. A minimum of 2 asks for 3 images, but a maximum of 2 brings
    // that back to 2.
    if (caps.maxImageCount > 0 && count > caps.maxImageCount) count = caps.maxImageCount;
    return count;
}

VkExtent2D swapchainExtent(const VkSurfaceCapabilitiesKHR& caps, int framebufferWidth, int framebufferHeight) {
    // This special width means that the swapchain decides the size; any other value is the
    // surface's own and is used as it is.
    if (caps.currentExtent.width != 0xFFFFFFFFu) return caps.currentExtent;
    auto side = [](int size, uint32_t lo, uint32_t hi) {
        uint32_t v = uint32_t(std::max(size, 0));
        // Zero is kept and not raised to the minimum, so a minimised window still shows as an
        // empty extent.
        if (v == 0) return 0u;
        // std::clamp is undefined when the upper bound is below the lower, hence the inner max.
        return std::clamp(v, lo, std::max(lo, hi));
    };
    return {side(framebufferWidth, caps.minImageExtent.width, caps.maxImageExtent.width),
            side(framebufferHeight, caps.minImageExtent.height, caps.maxImageExtent.height)};
}

VkCompositeAlphaFlagBitsKHR chooseCompositeAlpha(VkCompositeAlphaFlagsKHR supported) {
    if (supported & VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR) return VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
    for (VkCompositeAlphaFlagBitsKHR bit :
         {VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR, VK_COMPOSITE_ALPHA_PRE_MULTIPLIED_BIT_KHR,
          VK_COMPOSITE_ALPHA_POST_MULTIPLIED_BIT_KHR}) {
        if (supported & bit) return bit;
    }
    return VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
}

// Everything but these two formats counts as BGRA, so a further RGBA format would have to be added
// here.
bool formatIsBgra(VkFormat format) { return format != VK_FORMAT_R8G8B8A8_UNORM && format != VK_FORMAT_R8G8B8A8_SRGB; }

// The largest single heap, not the sum; 0 when no heap is device-local.
VkDeviceSize largestDeviceLocalHeap(const VkPhysicalDeviceMemoryProperties& memory) {
    VkDeviceSize largest = 0;
    const uint32_t count = std::min<uint32_t>(memory.memoryHeapCount, VK_MAX_MEMORY_HEAPS);
    for (uint32_t i = 0; i < count; ++i)
        if (memory.memoryHeaps[i].flags & VK_MEMORY_HEAP_DEVICE_LOCAL_BIT)
            largest = std::max(largest, memory.memoryHeaps[i].size);
    return largest;
}

} // namespace vkr
