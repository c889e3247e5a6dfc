#pragma once
// The UI library's Vulkan backend keeps its pipeline and layouts to itself; the draw-data renderer
// shares them so that every UI texture is sampled the way the backend samples its fonts.
#include <vulkan/vulkan.h>

namespace vkr {

struct ImguiBackendObjects {
    VkPipeline pipeline = VK_NULL_HANDLE;
    VkPipelineLayout pipelineLayout = VK_NULL_HANDLE;
    VkDescriptorSetLayout setLayout = VK_NULL_HANDLE;
};

// False before the backend is initialised.
bool imguiBackendObjects(ImguiBackendObjects& out);

} // namespace vkr
