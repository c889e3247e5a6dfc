#pragma once
// The scene renderer's state record, shared by its files (objects, drawing, shadows) and read by
// its tests. Everyone else goes through vks.h.
#include "vk/vkr.h"

#include <future>
#include <map>
#include <string>
#include <utility>

namespace gfx::vks {

struct Mesh {
    vkr::Buffer* vertexBuffer = nullptr;
    vkr::Buffer* indexBuffer = nullptr;
    uint32_t vertexCount = 0;
    uint32_t indexCount = 0;
};

struct Tex {
    vkr::Image* image = nullptr;
};

// Main pass opaque/blended, upscaler pass opaque/blended, then the same four with ray queries;
// then all eight again for plain materials (kPlainPipes onwards), whose fragment stage has the
// effects compiled out.
struct Pipes {
    VkPipeline p[16] = {};
};
enum PipeIndex { kMainOpaque, kMainBlended, kUpscalerOpaque, kUpscalerBlended, kRtMainOpaque, kRtMainBlended,
                 kRtUpscalerOpaque, kRtUpscalerBlended, kPlainPipes };

constexpr uint64_t kRingBytes = 8u * 1024u * 1024u;

struct UniformRing {
    vkr::Buffer* buffer = nullptr;
    uint64_t used = 0;
    uint64_t frameNumber = 0;
    VkDescriptorSet set = VK_NULL_HANDLE;
};

struct ShadowSlot {
    vkr::GpuImage* image = nullptr;
    VkFramebuffer framebuffer = VK_NULL_HANDLE;
    VkDescriptorSet set = VK_NULL_HANDLE;
};

struct State {
    bool failed = false;
    bool ready = false;
    VkDescriptorSetLayout uboLayout = VK_NULL_HANDLE, textureLayout = VK_NULL_HANDLE,
                          shadowLayout = VK_NULL_HANDLE, accelLayout = VK_NULL_HANDLE;
    VkPipelineLayout sceneLayout = VK_NULL_HANDLE, rayQueryLayout = VK_NULL_HANDLE;
    Pipes pipes;
    VkRenderPass upscalerPassOfPipes = VK_NULL_HANDLE;
    VkDescriptorPool pool = VK_NULL_HANDLE;
    VkSampler sampler = VK_NULL_HANDLE;
    // For the 1×1 white texture that stands in for a missing one: any filter reads its one texel,
    // and a software rasteriser samples an unfiltered image far more cheaply.
    VkSampler whiteSampler = VK_NULL_HANDLE;
    UniformRing rings[2];
    VkDescriptorSet accelSets[2] = {};
    Tex* whiteTexture = nullptr;
    Mesh* quad = nullptr;

    // Sun shadows.
    int shadowMapSize = 0;
    VkRenderPass shadowPass = VK_NULL_HANDLE;
    VkPipeline shadowPipeline = VK_NULL_HANDLE;
    VkSampler shadowSampler = VK_NULL_HANDLE;
    bool shadowReady = false;
    ShadowSlot shadowSlots[2];
    bool rtSwitch = false, rtMode = false, tlasBound = false;

    // Drawing.
    VkCommandBuffer commandBuffer = VK_NULL_HANDLE;
    uint32_t frameOffset = 0, jointOffset = 0;
    bool transparent = false, upscalerPass = false;
    VkPipeline boundPipeline = VK_NULL_HANDLE;
    std::map<std::pair<Tex*, Tex*>, VkDescriptorSet> textureSets;

    std::future<Pipes> pendingBuild;
};

State& state();

bool check(VkResult result, const char* what);
UniformRing& frameRing();
VkShaderModule createShaderModule(const std::string& source, const char* name, bool vertex);
VkShaderModule sceneShader(bool vertex);
// A scene pipeline over the 64-byte scene vertex; shadowDepth makes the sun's depth-only variant
// (biased depth, no colour output), plainMaterial the variant for draws without effect, blob or smoke.
VkPipeline createPipeline(VkShaderModule vertexModule, VkShaderModule fragmentModule, bool blended,
                          VkRenderPass renderPass, uint32_t samples, VkPipelineLayout layout, bool shadowDepth = false,
                          bool plainMaterial = false);
// The pipeline a draw uses: pass and blending, ray queries when active, the plain variant when
// the draw has no effect, blob or smoke and that variant exists. Null when none was made.
VkPipeline pipelineFor(const DrawU& draw, bool rayQuery);
// The ray-query variant of the scene fragment shader; empty when its markers are missing.
std::string sceneFragmentSource();
// The same three replacements on any text (the seam its tests use).
std::string rayQueryFragmentSource(const std::string& sceneFragment);
bool createShadowResources();
VkDescriptorSet textureSet(Tex* base, Tex* emissive);
// The identity-padded joint block: the first min(count, 100) matrices, identity for the rest.
void fillJoints(JointU& out, const glm::mat4* joints, size_t count);

} // namespace gfx::vks
