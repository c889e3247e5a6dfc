#pragma once
// The scene renderer's state record, shared by its files (objects, drawing, shadows) and read by
// its tests. Everyone else goes through vks.h.
#include "vk/scene_shaders.h"
#include "vk/vkr.h"

#include <future>
#include <map>
#include <string>
#include <tuple>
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
// effects compiled out. The shader modules stay for the branch pipelines made later.
struct Pipes {
    VkPipeline p[16] = {};
    VkShaderModule vertex = VK_NULL_HANDLE, fragment = VK_NULL_HANDLE, rtFragment = VK_NULL_HANDLE;
};
enum PipeIndex { kMainOpaque, kMainBlended, kUpscalerOpaque, kUpscalerBlended, kRtMainOpaque, kRtMainBlended,
                 kRtUpscalerOpaque, kRtUpscalerBlended, kPlainPipes };

// The scene fragment stage's constants a pipeline is made with: the branch of main (1000 reads it
// from each draw), the material's lighting (-1 from each draw), whether the sun's shadow map is
// left out, which textures the draws have (bit 0 base, bit 1 emissive; -1 from each draw) and the
// frame's light counts.
struct Specialisation {
    int32_t branch = 1000;
    int32_t unlit = -1;
    VkBool32 noSunShadow = VK_FALSE;
    int32_t textures = -1;
    VkBool32 reliefBaseLevel = VK_FALSE; // the relief ground read at its base level
    int32_t lights = -1, points = -1;    // the frame's sun and point light counts (-1 from the frame)
};

// A pipeline fixed to one branch, made on its first use in the background; until it is there the
// draw takes the plain or the full pipeline, which draw the same.
struct BranchPipe {
    VkPipeline pipeline = VK_NULL_HANDLE;
    VkRenderPass pass = VK_NULL_HANDLE; // the pass it was made for
    std::future<VkPipeline> building;
    bool failed = false;
};
// Builds running at once: a scene's first frame asks for many, and each costs a compiler run.
constexpr int kBranchBuildsAtOnce = 2;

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
    // Plain bilinear reads of the base level, no anisotropy: for relief ground found magnified,
    // where every filter reads that texel anyway and a software rasteriser's anisotropy costs.
    VkSampler baseSampler = VK_NULL_HANDLE;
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
    // By base and emissive texture, and whether the base is read through baseSampler.
    std::map<std::tuple<Tex*, Tex*, bool>, VkDescriptorSet> textureSets;

    std::future<Pipes> pendingBuild;

    // Pipelines per branch of the fragment stage, by branchKey; the frame's sun-shadow state and
    // light counts pick the variant. branchBuilds counts the builds started.
    std::map<uint32_t, BranchPipe> branchPipes;
    int branchBuilds = 0;
    bool sunShadow = false;
    VkRect2D sceneScissor{}; // the scissor beginDraw set
    int lightCount = 0, pointCount = 0; // the frame's, as its uniform block has them
    bool branchPipelinesOn = true; // off, draws take the plain or full pipelines (tests compare them)
};

State& state();

bool check(VkResult result, const char* what);
UniformRing& frameRing();
VkShaderModule createShaderModule(const std::string& source, const char* name, bool vertex);
VkShaderModule sceneShader(bool vertex);
// A scene pipeline over the 64-byte scene vertex; shadowDepth makes the sun's depth-only variant
// (biased depth, no colour output); the specialisation fixes constants of the scene's fragment stage.
VkPipeline createPipeline(VkShaderModule vertexModule, VkShaderModule fragmentModule, bool blended,
                          VkRenderPass renderPass, uint32_t samples, VkPipelineLayout layout, bool shadowDepth = false,
                          const Specialisation* spec = nullptr);
// The pipeline a draw uses: pass and blending, ray queries when active, its branch's pipeline
// once made, else the plain variant when the draw has no effect, blob or smoke and that variant
// exists. Null when none was made.
VkPipeline pipelineFor(const DrawU& draw, bool rayQuery, bool magnified = false, bool sunShadow = true);
// The pipeline of one branch for a pipeline index below kPlainPipes, the frame's sun shadow, the
// draw's textures (bit 0 base, bit 1 emissive) and the frame's light counts; null while it is
// being made (the first call starts the build) or when it cannot be made.
VkPipeline branchPipeline(int index, gfx::shaders::Branch branch, bool sunShadow, int textures, int lights,
                          int points);
uint32_t branchKey(int index, gfx::shaders::Branch branch, bool sunShadow, int textures, int lights, int points);
// The ray-query variant of the scene fragment shader; empty when its markers are missing.
std::string sceneFragmentSource();
// The same three replacements on any text (the seam its tests use).
std::string rayQueryFragmentSource(const std::string& sceneFragment);
bool createShadowResources();
VkDescriptorSet textureSet(Tex* base, Tex* emissive, bool baseLevel = false);
// The identity-padded joint block: the first min(count, 100) matrices, identity for the rest.
void fillJoints(JointU& out, const glm::mat4* joints, size_t count);

} // namespace gfx::vks
