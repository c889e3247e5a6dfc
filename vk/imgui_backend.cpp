// The UI library's packaged Vulkan backend, compiled into this target (its prebuilt object does not
// load its entry points through volk). Included rather than listed so the renderer can reach the
// backend's pipeline and layouts.
#include "imgui_impl_vulkan.cpp"

#include "vk/imgui_backend.h"

namespace vkr {

bool imguiBackendObjects(ImguiBackendObjects& out) {
    ImGui_ImplVulkan_Data* bd = ImGui_ImplVulkan_GetBackendData();
    if (!bd) return false;
    out.pipeline = bd->Pipeline;
    out.pipelineLayout = bd->PipelineLayout;
    out.setLayout = bd->DescriptorSetLayout;
    return out.pipeline && out.pipelineLayout && out.setLayout;
}

} // namespace vkr
