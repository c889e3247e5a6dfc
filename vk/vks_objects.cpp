// The scene renderer's long-lived objects: set layouts, pool, sampler, uniform rings, the white
// texture and unit quad, the scene pipelines (built off the main thread), the frame uniform
// block, start-up and shutdown.
#include "vk/vks_state.h"

#include "app/log.h"
#include "vk/scene_shaders.h"
#include "vk/rt.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstring>

namespace gfx::vks {
namespace {

// Creates and owns the Vulkan objects that drawing the scene depends on, all held in this one
// shared state. ensureInit drives start-up: its first call runs createObjects, which starts
// buildPipes in the background, and later calls poll until the pipelines can be collected. While
// drawing, pushUniforms fills the current frame's ring, and branchPipeline hands out specialised
// pipelines that are built in the background on first request. ensureDlssPipes rebuilds the
// upscaler's pipelines when its render pass changes. shutdown first collects the builds still
// running, then releases the handles and resets the state, after which ensureInit can start again.
State g_state;
// Kept outside State, so the reset in shutdown leaves it set and the overflow warning appears once
// per process.
bool g_ringOverflowWarned = false;
// The plain pipelines: the plain material's branch, every lighting.
const Specialisation kPlainSpec{0, -1, VK_FALSE, -1};

// The replacement of sunShadow, rtSkyOpen and rtPuddleReflect in the ray-query variant.
constexpr const char* kRayQueryBlock = R"GLSL(float rtShadowRay(vec3 origin, vec3 dir, float tmax) {
    rayQueryEXT rq;
    rayQueryInitializeEXT(rq, topLevelAS,
                          gl_RayFlagsTerminateOnFirstHitEXT | gl_RayFlagsOpaqueEXT | gl_RayFlagsSkipClosestHitShaderEXT,
                          0xFF, origin, 0.04, dir, tmax);
    rayQueryProceedEXT(rq);
    return rayQueryGetIntersectionTypeEXT(rq, true) == gl_RayQueryCommittedIntersectionNoneEXT ? 1.0 : 0.0;
}
float sunShadow(vec3 w, vec3 n) {
    if (uFrame.misc.w != 2) return 1.0;
    vec3 L = normalize(uFrame.lightDir[0].xyz);
    vec3 o = w + 0.06 * n;
    float visible = rtShadowRay(o, L, 400.0);
    visible += rtShadowRay(o, normalize(L + vec3(0.014, 0.0, 0.0)), 400.0);
    visible += rtShadowRay(o, normalize(L - vec3(0.014, 0.0, 0.0)), 400.0);
    visible += rtShadowRay(o, normalize(L + vec3(0.0, 0.0, 0.014)), 400.0);
    visible += rtShadowRay(o, normalize(L - vec3(0.0, 0.0, 0.014)), 400.0);
    return visible / 5.0;
}
float rtSkyOpen(vec3 p) {
    if (uFrame.misc.w != 2) return 1.0;
    return rtShadowRay(p + vec3(0.0, 0.35, 0.0), vec3(0.0, 1.0, 0.0), 80.0);
}
vec4 rtPuddleReflect(vec3 p) {
    if (uFrame.misc.w != 2) return vec4(0.0);
    vec3 o = p + vec3(0.0, 0.3, 0.0);
    vec3 r = reflect(normalize(p - uFrame.camPos.xyz), vec3(0.0, 1.0, 0.0));
    r.y = max(r.y, 0.05);
    r = normalize(r);
    rayQueryEXT rq;
    rayQueryInitializeEXT(rq, topLevelAS, gl_RayFlagsOpaqueEXT, 0xFF, o, 0.04, r, 120.0);
    while (rayQueryProceedEXT(rq)) {
    }
    vec3 sky = 1.15 * uFrame.hemiSky.rgb + vec3(0.05, 0.06, 0.08);
    vec3 c = sky;
    if (rayQueryGetIntersectionTypeEXT(rq, true) != gl_RayQueryCommittedIntersectionNoneEXT) {
        float t = rayQueryGetIntersectionTEXT(rq, true);
        c = mix(0.25 * uFrame.hemiGround.rgb + 0.015, sky, smoothstep(30.0, 120.0, t));
    }
    vec3 L = normalize(uFrame.lightDir[0].xyz);
    c += uFrame.lightCol[0].rgb * pow(max(dot(r, L), 0.0), 220.0) * rtShadowRay(o, L, 400.0) * 3.0;
    return vec4(c, 1.0);
}
)GLSL";

// A false result means the marker text is missing. rayQueryFragmentSource relies on that to give
// up instead of compiling a half-converted shader.
bool replaceFirst(std::string& text, const std::string& what, const std::string& with) {
    const size_t at = text.find(what);
    if (at == std::string::npos) return false;
    text.replace(at, what.size(), with);
    return true;
}

// Returns a null handle on failure, after check has logged it under the label, so callers need
// only test the handle.
VkDescriptorSetLayout makeSetLayout(const VkDescriptorSetLayoutBinding* bindings, uint32_t count, const char* what) {
    VkDescriptorSetLayoutCreateInfo info{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
    info.bindingCount = count;
    info.pBindings = bindings;
    VkDescriptorSetLayout layout = VK_NULL_HANDLE;
    if (!check(vkCreateDescriptorSetLayout(vkr::device(), &info, nullptr, &layout), what)) return VK_NULL_HANDLE;
    return layout;
}

VkPipelineLayout makePipelineLayout(const VkDescriptorSetLayout* sets, uint32_t count, const char* what) {
    VkPipelineLayoutCreateInfo info{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
    info.setLayoutCount = count;
    info.pSetLayouts = sets;
    VkPipelineLayout layout = VK_NULL_HANDLE;
    if (!check(vkCreatePipelineLayout(vkr::device(), &info, nullptr, &layout), what)) return VK_NULL_HANDLE;
    return layout;
}

// Runs on the build task: compiles the fragment stages and creates every pipeline that can be
// made, one task each. Touches only the device and the handles passed in.
Pipes buildPipes(VkShaderModule vertexModule, VkPipelineLayout sceneLayout, VkPipelineLayout rayQueryLayout,
                 VkRenderPass mainPass, uint32_t samples, VkRenderPass upscalerPass) {
    // Slots for which no job is queued, or whose creation fails, stay null. Readers of the result
    // have to test each handle they need.
    Pipes out;
    VkShaderModule fragment = sceneShader(false);
    VkShaderModule rtFragment = VK_NULL_HANDLE;
    // The ray-query layout exists only where the device supports ray queries. Without it
    // rtFragment stays null and no ray-query job is queued below.
    if (rayQueryLayout) {
        const std::string source = sceneFragmentSource();
        if (source.empty()) logWarn("Vulkan-Szene: RT-Fragment-Shader konnte nicht erzeugt werden");
        else rtFragment = createShaderModule(source, "Szene-FS-RT", false);
    }
    // Everything one pipeline task needs, held by value, so that each task works on its own copy.
    // The index is the slot in Pipes::p that receives the result.
    struct Job {
        int index;
        VkShaderModule fragment;
        bool blended;
        VkRenderPass pass;
        uint32_t samples;
        VkPipelineLayout layout;
        bool plain;
    };
    std::vector<Job> jobs;
    // Queues four pipelines for one pass: opaque and blended, each in the general and the plain
    // form. The blended slot must directly follow the opaque one, and the plain forms sit
    // kPlainPipes further on. With first = kMainOpaque the slots are first, first + 1, first +
    // kPlainPipes and first + kPlainPipes + 1.
    auto pair = [&](int first, VkShaderModule fs, VkRenderPass pass, uint32_t n, VkPipelineLayout layout) {
        // These tests are needed because createPipeline replaces a null pass with the main pass
        // and a null layout with the shared scene layout. A missing upscaler pass would otherwise
        // yield pipelines for the wrong pass, and the fallback would read g_state from this
        // thread.
        if (!fs || !pass || !layout) return;
        for (const bool plain : {false, true}) {
            const int index = first + (plain ? kPlainPipes : 0);
            jobs.push_back({index, fs, false, pass, n, layout, plain});
            jobs.push_back({index + 1, fs, true, pass, n, layout, plain});
        }
    };
    if (vertexModule) {
        pair(kMainOpaque, fragment, mainPass, samples, sceneLayout);
        // The upscaler's pass is single-sampled whatever the main pass uses, hence the fixed 1.
        pair(kUpscalerOpaque, fragment, upscalerPass, 1, sceneLayout);
        pair(kRtMainOpaque, rtFragment, mainPass, samples, rayQueryLayout);
        pair(kRtUpscalerOpaque, rtFragment, upscalerPass, 1, rayQueryLayout);
    }
    std::vector<std::future<VkPipeline>> tasks;
    for (const Job& j : jobs)
        tasks.push_back(std::async(std::launch::async, [vertexModule, j] {
            return createPipeline(vertexModule, j.fragment, j.blended, j.pass, j.samples, j.layout, false,
                                  j.plain ? &kPlainSpec : nullptr);
        }));
    // tasks and jobs run in parallel order, so entry i of one belongs to entry i of the other.
    // get() blocks until that task is done, so no task is still using the modules when this
    // function returns.
    for (size_t i = 0; i < tasks.size(); ++i) out.p[jobs[i].index] = tasks[i].get();
    // The modules are handed over rather than destroyed, because branchPipeline builds further
    // pipelines from them later. destroyPipes releases them in the end.
    out.vertex = vertexModule;
    out.fragment = fragment;
    out.rtFragment = rtFragment;
    return out;
}

// Allocates the ring's descriptor set and points its three bindings at the same buffer. It is
// written once and then stays as it is: the position of a record is given at bind time as a
// dynamic offset.
bool writeRingSet(UniformRing& ring) {
    State& s = g_state;
    VkDescriptorSetAllocateInfo alloc{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
    alloc.descriptorPool = s.pool;
    alloc.descriptorSetCount = 1;
    alloc.pSetLayouts = &s.uboLayout;
    if (!check(vkAllocateDescriptorSets(vkr::device(), &alloc, &ring.set), "UBO-Set")) return false;
    // The base offset is 0 and the range is the size of one record, not of the ring. An offset of
    // 512 from pushUniforms thus makes binding 0 see bytes 512 to 512 + sizeof(FrameU). The order
    // must match bindings 0, 1 and 2 of the uniform layout.
    const VkDescriptorBufferInfo infos[3] = {{ring.buffer->buffer, 0, sizeof(FrameU)},
                                             {ring.buffer->buffer, 0, sizeof(DrawU)},
                                             {ring.buffer->buffer, 0, sizeof(JointU)}};
    VkWriteDescriptorSet writes[3]{};
    for (uint32_t i = 0; i < 3; ++i) {
        writes[i].sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
        writes[i].dstSet = ring.set;
        writes[i].dstBinding = i;
        writes[i].descriptorCount = 1;
        writes[i].descriptorType = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC;
        writes[i].pBufferInfo = &infos[i];
    }
    vkUpdateDescriptorSets(vkr::device(), 3, writes, 0, nullptr);
    return true;
}

// Stops at the first failure and leaves what it has made so far in g_state, where shutdown finds
// it, as it tests each Vulkan handle before destroying it. The layouts must come before the build
// task and the pool before any set is allocated.
bool createObjects() {
    State& s = g_state;
    VkDevice device = vkr::device();
    const VkShaderStageFlags vf = VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT;
    const VkDescriptorSetLayoutBinding ubo[3] = {
        {0, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC, 1, vf, nullptr},
        {1, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC, 1, vf, nullptr},
        {2, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC, 1, VK_SHADER_STAGE_VERTEX_BIT, nullptr}};
    const VkDescriptorSetLayoutBinding textures[2] = {
        {0, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr},
        {1, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr}};
    const VkDescriptorSetLayoutBinding shadow{0, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1,
                                              VK_SHADER_STAGE_FRAGMENT_BIT, nullptr};
    if (!(s.uboLayout = makeSetLayout(ubo, 3, "UBO-Layout"))) return false;
    if (!(s.textureLayout = makeSetLayout(textures, 2, "Textur-Layout"))) return false;
    if (!(s.shadowLayout = makeSetLayout(&shadow, 1, "Schatten-Layout"))) return false;
    // The position in this array is the set number in the shaders: 0 for uniforms, 1 for textures,
    // 2 for the shadow map.
    const VkDescriptorSetLayout sceneSets[3] = {s.uboLayout, s.textureLayout, s.shadowLayout};
    if (!(s.sceneLayout = makePipelineLayout(sceneSets, 3, "Pipeline-Layout"))) return false;
    const bool rayQueries = vkr::rayQuerySupported();
    if (rayQueries) {
        const VkDescriptorSetLayoutBinding accel{0, VK_DESCRIPTOR_TYPE_ACCELERATION_STRUCTURE_KHR, 1,
                                                 VK_SHADER_STAGE_FRAGMENT_BIT, nullptr};
        if (!(s.accelLayout = makeSetLayout(&accel, 1, "AS-Layout"))) return false;
        // Sets 0 and 1 are the same as in the scene layout, and only set 2 differs. That keeps the
        // two pipeline layouts compatible for the first two sets, so those bindings survive a
        // switch between the variants.
        const VkDescriptorSetLayout rtSets[3] = {s.uboLayout, s.textureLayout, s.accelLayout};
        if (!(s.rayQueryLayout = makePipelineLayout(rtSets, 3, "RT-Pipeline-Layout"))) return false;
    }

    // Compiled on the calling thread, before the task starts. On failure no build is pending, and
    // on success the module belongs to the task's result.
    VkShaderModule vertex = sceneShader(true);
    if (!vertex) return false;
    // Started before the remaining objects so that the pipelines compile while those are made. The
    // layouts and passes are passed by value, which spares the task from reading g_state while
    // this thread goes on writing to it.
    s.pendingBuild = std::async(std::launch::async, buildPipes, vertex, s.sceneLayout, s.rayQueryLayout,
                                vkr::renderPass(), vkr::msaaSamples(), dlss::renderPass());

    // Six dynamic uniform descriptors are three bindings for each of the two rings frameRing
    // chooses between. At two samplers per texture set, 8192 sampler descriptors cap the texture
    // sets at 4096.
    VkDescriptorPoolSize sizes[3] = {{VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC, 6},
                                     {VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 8192},
                                     {VK_DESCRIPTOR_TYPE_ACCELERATION_STRUCTURE_KHR, 2}};
    VkDescriptorPoolCreateInfo pool{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
    // Lets single sets be returned to the pool. Without this flag only resetting or destroying the
    // whole pool would give them back.
    pool.flags = VK_DESCRIPTOR_POOL_CREATE_FREE_DESCRIPTOR_SET_BIT;
    pool.maxSets = 4100;
    // The last entry names a descriptor type that exists only with the acceleration structure
    // extension, so it is left out when ray queries are unsupported.
    pool.poolSizeCount = rayQueries ? 3 : 2;
    pool.pPoolSizes = sizes;
    if (!check(vkCreateDescriptorPool(device, &pool, nullptr, &s.pool), "Descriptor-Pool")) return false;

    // The limit is held at 1 or more, and filtering is switched on only above 1. A device
    // reporting 0 gets a disabled feature with a valid value of 1.
    const float anisotropy = std::max(vkr::maxAnisotropy(), 1.0f);
    VkSamplerCreateInfo sampler{VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO};
    sampler.magFilter = sampler.minFilter = VK_FILTER_LINEAR;
    sampler.mipmapMode = VK_SAMPLER_MIPMAP_MODE_LINEAR;
    sampler.addressModeU = sampler.addressModeV = sampler.addressModeW = VK_SAMPLER_ADDRESS_MODE_REPEAT;
    sampler.minLod = 0.0f;
    // Equal to Vulkan's VK_LOD_CLAMP_NONE, so the whole mip chain of a texture can be used.
    sampler.maxLod = 1000.0f;
    sampler.anisotropyEnable = vkr::maxAnisotropy() > 1.0f ? VK_TRUE : VK_FALSE;
    sampler.maxAnisotropy = anisotropy;
    if (!check(vkCreateSampler(device, &sampler, nullptr, &s.sampler), "Sampler")) return false;
    // Starts as a copy so that the repeat addressing carries over. A maxLod of 0 restricts it to
    // the first mip level.
    VkSamplerCreateInfo nearest = sampler;
    nearest.magFilter = nearest.minFilter = VK_FILTER_NEAREST;
    nearest.mipmapMode = VK_SAMPLER_MIPMAP_MODE_NEAREST;
    nearest.maxLod = 0.0f;
    nearest.anisotropyEnable = VK_FALSE;
    nearest.maxAnisotropy = 1.0f;
    if (!check(vkCreateSampler(device, &nearest, nullptr, &s.whiteSampler), "Sampler")) return false;
    // Filters linearly within the first mip level but never reads the smaller ones, unlike the
    // main sampler.
    VkSamplerCreateInfo base = sampler;
    base.mipmapMode = VK_SAMPLER_MIPMAP_MODE_NEAREST;
    base.maxLod = 0.0f;
    base.anisotropyEnable = VK_FALSE;
    base.maxAnisotropy = 1.0f;
    if (!check(vkCreateSampler(device, &base, nullptr, &s.baseSampler), "Sampler")) return false;

    for (UniformRing& ring : s.rings) {
        ring.buffer = vkr::createBuffer(kRingBytes, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT, nullptr, true);
        if (!ring.buffer || !writeRingSet(ring)) return false;
    }

    const unsigned char white[4] = {255, 255, 255, 255};
    s.whiteTexture = createTexture(white, 1, 1);
    // Each vertex is 16 floats, or 64 bytes, as createPipeline's vertex input expects: position,
    // normal along +z, texture coordinates, and eight floats left at zero by the initialiser. v
    // runs against y, so the lower edge at y = -0.5 has v = 1.
    const float quad[4][16] = {{-0.5f, -0.5f, 0, 0, 0, 1, 0, 1}, {0.5f, -0.5f, 0, 0, 0, 1, 1, 1},
                               {0.5f, 0.5f, 0, 0, 0, 1, 1, 0}, {-0.5f, 0.5f, 0, 0, 0, 1, 0, 0}};
    // Both triangles run counter-clockwise seen from +z, the side the normal points to, in
    // agreement with the front face set in createPipeline.
    const uint32_t quadIndices[6] = {0, 1, 2, 0, 2, 3};
    s.quad = createMesh(&quad[0][0], 64, quadIndices, 6);
    if (!s.whiteTexture || !s.quad) return false;

    // The sets are only allocated here; no acceleration structure is written into them yet.
    if (s.accelLayout)
        for (VkDescriptorSet& set : s.accelSets) {
            VkDescriptorSetAllocateInfo alloc{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
            alloc.descriptorPool = s.pool;
            alloc.descriptorSetCount = 1;
            alloc.pSetLayouts = &s.accelLayout;
            if (!check(vkAllocateDescriptorSets(device, &alloc, &set), "AS-Set")) return false;
        }
    return createShadowResources();
}

// Skips null handles, so it also accepts a partly filled Pipes, such as the one ensureDlssPipes
// assembles. The GPU must no longer be using the pipelines, which is why the callers go through
// deferDestroy.
void destroyPipes(VkDevice device, const Pipes& pipes) {
    for (VkPipeline p : pipes.p)
        if (p) vkDestroyPipeline(device, p, nullptr);
    for (VkShaderModule m : {pipes.vertex, pipes.fragment, pipes.rtFragment})
        if (m) vkDestroyShaderModule(device, m, nullptr);
}

// For pipelines that submitted frames may still refer to. The handle is copied into the callback,
// so the caller may overwrite its own at once; null is ignored.
void retirePipeline(VkPipeline pipeline) {
    if (!pipeline) return;
    VkDevice device = vkr::device();
    vkr::deferDestroy([device, pipeline] { vkDestroyPipeline(device, pipeline, nullptr); });
}

} // namespace

State& state() { return g_state; }

// Everything but VK_SUCCESS counts as failure, including the positive status codes that Vulkan
// does not class as errors.
bool check(VkResult result, const char* what) {
    if (result == VK_SUCCESS) return true;
    logWarn(std::string("Vulkan-Szene: ") + what + " fehlgeschlagen (" + std::to_string(int(result)) + ")");
    return false;
}

// Also true before the first ensureInit call, since it only says that neither outcome has been
// reached yet.
bool initPending() { return vkr::active() && !g_state.ready && !g_state.failed; }

// Meant to be called repeatedly: it returns false while the pipelines are still compiling and true
// once they are there. A failure is remembered, so later calls return false at once without trying
// again until shutdown has reset the state.
bool ensureInit() {
    State& s = g_state;
    if (!vkr::active() || s.failed) return false;
    if (s.ready) return true;
    // A valid future means an earlier call already created the objects, so createObjects runs only
    // once per start.
    if (!s.pendingBuild.valid() && !createObjects()) {
        // createObjects can fail after it has started the build. Waiting for the result here
        // stores the pipelines and modules in the state, where shutdown can release them.
        if (s.pendingBuild.valid()) s.pipes = s.pendingBuild.get();
        s.failed = true;
        logWarn("Vulkan-Szene konnte nicht erstellt werden");
        return false;
    }
    // A zero wait only polls, so the calling thread is not held up by shader compilation.
    if (s.pendingBuild.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return false;
    s.pipes = s.pendingBuild.get();
    // Only the general main-pass pair is required. The upscaler, ray-query and plain pipelines may
    // be missing, and the renderer still counts as ready.
    if (s.pipes.p[kMainOpaque] && s.pipes.p[kMainBlended]) {
        if (s.rayQueryLayout) {
            if (s.pipes.p[kRtMainOpaque] && s.pipes.p[kRtMainBlended])
                logInfo("Vulkan-Szene: Ray-Query-Pipelines bereit");
            else
                logWarn("Vulkan-Szene: Ray-Query-Pipelines fehlgeschlagen — Shadow-Maps bleiben aktiv");
        }
        s.upscalerPassOfPipes = dlss::renderPass();
        s.ready = true;
        return true;
    }
    s.failed = true;
    logWarn("Vulkan-Szene konnte nicht erstellt werden");
    return false;
}

// An empty word list means the GLSL did not compile, and gives a null handle just as a failed
// module creation does. The caller owns the module returned.
VkShaderModule createShaderModule(const std::string& source, const char* name, bool vertex) {
    const std::vector<uint32_t> words = vkr::compileGlsl(vertex, source, name);
    if (words.empty()) return VK_NULL_HANDLE;
    VkShaderModuleCreateInfo info{VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO};
    // Vulkan wants the size in bytes, not words: 100 words give 400.
    info.codeSize = words.size() * sizeof(uint32_t);
    info.pCode = words.data();
    VkShaderModule module = VK_NULL_HANDLE;
    if (!check(vkCreateShaderModule(vkr::device(), &info, nullptr, &module), "vkCreateShaderModule"))
        return VK_NULL_HANDLE;
    return module;
}

// Compiles afresh on each call and keeps no copy, so each caller has to destroy or hand on what it
// gets.
VkShaderModule sceneShader(bool vertex) {
    using gfx::shaders::Target;
    return vertex ? createShaderModule(gfx::shaders::sceneVertex(Target::Vulkan), "Szene-VS", true)
                  : createShaderModule(gfx::shaders::sceneFragment(Target::Vulkan), "Szene-FS", false);
}

// Derives the ray-query variant by editing the text of the normal fragment shader. Each edit
// depends on an exact piece of that text, and if one is missing the result is empty, which callers
// take to mean that there is no ray-query variant. Changing those lines in the scene shader means
// changing them here too.
std::string rayQueryFragmentSource(const std::string& sceneFragment) {
    std::string text = sceneFragment;
    // GL_EXT_ray_query is written against GLSL 4.60. The extension line must come directly after
    // #version, ahead of any declaration.
    if (!replaceFirst(text, "#version 450", "#version 460\n#extension GL_EXT_ray_query : require")) return {};
    // Swaps the shadow map for the acceleration structure at the same set and binding, which is
    // what the third set of rayQueryLayout provides.
    if (!replaceFirst(text, "layout(set = 2, binding = 0) uniform sampler2DShadow uShadow;",
                      "layout(set = 2, binding = 0) uniform accelerationStructureEXT topLevelAS;"))
        return {};
    // Everything from sunShadow up to, but not including, fireShape is replaced. A function added
    // between the two in the scene shader would vanish from this variant unless kRayQueryBlock
    // defines it as well.
    const size_t from = text.find("float sunShadow(vec3 w, vec3 n) {");
    if (from == std::string::npos) return {};
    const size_t to = text.find("float fireShape(", from);
    if (to == std::string::npos) return {};
    text.replace(from, to - from, kRayQueryBlock);
    return text;
}

std::string sceneFragmentSource() {
    return rayQueryFragmentSource(gfx::shaders::sceneFragment(gfx::shaders::Target::Vulkan));
}

// Builds one pipeline from fixed state plus the few choices in its parameters. A null pass or
// layout selects the main pass or the scene layout, and a null spec leaves the shader's constants
// at their defaults. Background tasks run it concurrently and always pass both handles, so they
// never reach the read of g_state. Returns null on failure.
VkPipeline createPipeline(VkShaderModule vertexModule, VkShaderModule fragmentModule, bool blended,
                          VkRenderPass renderPass, uint32_t samples, VkPipelineLayout layout, bool shadowDepth,
                          const Specialisation* spec) {
    if (!renderPass) renderPass = vkr::renderPass();
    if (!layout) layout = g_state.sceneLayout;
    VkPipelineShaderStageCreateInfo stages[2]{};
    stages[0].sType = stages[1].sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
    stages[0].stage = VK_SHADER_STAGE_VERTEX_BIT;
    stages[0].module = vertexModule;
    stages[0].pName = "main";
    stages[1].stage = VK_SHADER_STAGE_FRAGMENT_BIT;
    stages[1].module = fragmentModule;
    stages[1].pName = "main";
    // Constants 0 to 6 of the scene's fragment stage, in Specialisation's order.
    const VkSpecializationMapEntry entries[7] = {{0, offsetof(Specialisation, branch), sizeof(int32_t)},
                                                 {1, offsetof(Specialisation, unlit), sizeof(int32_t)},
                                                 {2, offsetof(Specialisation, noSunShadow), sizeof(VkBool32)},
                                                 {3, offsetof(Specialisation, textures), sizeof(int32_t)},
                                                 {4, offsetof(Specialisation, reliefBaseLevel), sizeof(VkBool32)},
                                                 {5, offsetof(Specialisation, lights), sizeof(int32_t)},
                                                 {6, offsetof(Specialisation, points), sizeof(int32_t)}};
    // Vulkan copies the values out of spec while creating the pipeline, so both need to live only
    // until that call returns.
    const VkSpecializationInfo specInfo{7, entries, sizeof(Specialisation), spec};
    if (spec) stages[1].pSpecializationInfo = &specInfo;

    // One interleaved buffer with 64 bytes per vertex. The attributes start at 0, 12, 24, 32 and
    // 48; the third ends at byte 32, so there is no gap. Mesh data has to follow this layout
    // exactly.
    const VkVertexInputBindingDescription binding{0, 64, VK_VERTEX_INPUT_RATE_VERTEX};
    const VkVertexInputAttributeDescription attributes[5] = {{0, 0, VK_FORMAT_R32G32B32_SFLOAT, 0},
                                                             {1, 0, VK_FORMAT_R32G32B32_SFLOAT, 12},
                                                             {2, 0, VK_FORMAT_R32G32_SFLOAT, 24},
                                                             {3, 0, VK_FORMAT_R32G32B32A32_SFLOAT, 32},
                                                             {4, 0, VK_FORMAT_R32G32B32A32_SFLOAT, 48}};
    VkPipelineVertexInputStateCreateInfo input{VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO};
    input.vertexBindingDescriptionCount = 1;
    input.pVertexBindingDescriptions = &binding;
    input.vertexAttributeDescriptionCount = 5;
    input.pVertexAttributeDescriptions = attributes;
    VkPipelineInputAssemblyStateCreateInfo assembly{VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO};
    assembly.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
    VkPipelineViewportStateCreateInfo viewport{VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO};
    // The counts are still required although the viewport and scissor themselves are dynamic. Both
    // must be set in the command buffer before drawing.
    viewport.viewportCount = 1;
    viewport.scissorCount = 1;
    VkPipelineRasterizationStateCreateInfo raster{VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO};
    raster.polygonMode = VK_POLYGON_MODE_FILL;
    // The hull's branch drops its back faces in the shader, after a software rasteriser has shaded
    // their every pixel block; culled, the same faces are dropped before that.
    raster.cullMode = spec && spec->branch == 19 ? VK_CULL_MODE_BACK_BIT : VK_CULL_MODE_NONE;
    raster.frontFace = VK_FRONT_FACE_COUNTER_CLOCKWISE;
    if (shadowDepth) {
        // Keeps the casters' own faces from shadowing themselves in stripes.
        raster.depthBiasEnable = VK_TRUE;
        raster.depthBiasConstantFactor = 2.2f;
        raster.depthBiasClamp = 0.0f;
        raster.depthBiasSlopeFactor = 2.8f;
    }
    raster.lineWidth = 1.0f;
    VkPipelineMultisampleStateCreateInfo multisample{VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO};
    // Zero is not a valid sample count, so it becomes 1. The cast works because each flag's value
    // equals its number of samples.
    multisample.rasterizationSamples = VkSampleCountFlagBits(std::max<uint32_t>(samples, 1));
    VkPipelineDepthStencilStateCreateInfo depth{VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO};
    depth.depthTestEnable = VK_TRUE;
    // Blended surfaces are still tested against depth but do not write it, so one does not hide
    // another drawn behind it later.
    depth.depthWriteEnable = blended ? VK_FALSE : VK_TRUE;
    // Accepting equal depth lets a surface drawn again at the same depth pass the test.
    depth.depthCompareOp = shadowDepth ? VK_COMPARE_OP_LESS : VK_COMPARE_OP_LESS_OR_EQUAL;
    VkPipelineColorBlendAttachmentState attachment{};
    attachment.colorWriteMask =
        VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT | VK_COLOR_COMPONENT_B_BIT | VK_COLOR_COMPONENT_A_BIT;
    attachment.blendEnable = blended ? VK_TRUE : VK_FALSE;
    attachment.srcColorBlendFactor = VK_BLEND_FACTOR_SRC_ALPHA;
    attachment.dstColorBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
    attachment.colorBlendOp = VK_BLEND_OP_ADD;
    // Alpha uses ONE rather than SRC_ALPHA so that coverage adds up properly. An alpha of 0.5 over
    // an opaque target gives 0.5 + 1 * 0.5 = 1, whereas SRC_ALPHA would give 0.25 + 0.5 = 0.75 and
    // leave a hole.
    attachment.srcAlphaBlendFactor = VK_BLEND_FACTOR_ONE;
    attachment.dstAlphaBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
    attachment.alphaBlendOp = VK_BLEND_OP_ADD;
    VkPipelineColorBlendStateCreateInfo blend{VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO};
    blend.attachmentCount = shadowDepth ? 0 : 1; // the shadow map has no colour attachment
    blend.pAttachments = &attachment;
    const VkDynamicState dynamics[2] = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR};
    VkPipelineDynamicStateCreateInfo dynamic{VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO};
    dynamic.dynamicStateCount = 2;
    dynamic.pDynamicStates = dynamics;

    VkGraphicsPipelineCreateInfo info{VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO};
    info.stageCount = 2;
    info.pStages = stages;
    info.pVertexInputState = &input;
    info.pInputAssemblyState = &assembly;
    info.pViewportState = &viewport;
    info.pRasterizationState = &raster;
    info.pMultisampleState = &multisample;
    info.pDepthStencilState = &depth;
    info.pColorBlendState = &blend;
    info.pDynamicState = &dynamic;
    info.layout = layout;
    info.renderPass = renderPass;
    info.subpass = 0;
    VkPipeline pipeline = VK_NULL_HANDLE;
    if (!check(vkCreateGraphicsPipelines(vkr::device(), VK_NULL_HANDLE, 1, &info, nullptr, &pipeline),
               shadowDepth ? "Schatten-Pipeline" : "vkCreateGraphicsPipelines"))
        return VK_NULL_HANDLE;
    return pipeline;
}

// Alternates between two rings by frame index and rewinds the chosen one on its first use in a new
// frame. Rewinding lets old records be overwritten, so the GPU must have finished the frame that
// last used this ring.
UniformRing& frameRing() {
    UniformRing& ring = g_state.rings[vkr::frameIndex() & 1u];
    if (ring.frameNumber != vkr::frameNumber()) {
        ring.frameNumber = vkr::frameNumber();
        ring.used = 0;
    }
    return ring;
}

// Appends one record to the current frame's ring and returns its position for use as a dynamic
// offset. On failure it returns false and leaves offset untouched, so the caller must not draw
// with it.
bool pushUniforms(const void* data, size_t size, uint32_t& offset) {
    UniformRing& ring = frameRing();
    if (!ring.buffer || !ring.buffer->mapped) return false;
    // At least 1, because the rounding below divides by it.
    const uint64_t align = std::max<uint64_t>(vkr::uniformAlignment(), 1);
    // Rounds up to the next multiple, as Vulkan demands of dynamic uniform offsets. With used =
    // 100 and align = 256 this is 355 / 256 * 256 = 256; with used = 0 it stays 0.
    const uint64_t at = (ring.used + align - 1) / align * align;
    if (at + size > ring.buffer->size) {
        if (!g_ringOverflowWarned) {
            g_ringOverflowWarned = true;
            logWarn("Vulkan-Szene: Uniform-Puffer voll, Zeichenbefehle ausgelassen");
        }
        return false;
    }
    std::memcpy(static_cast<unsigned char*>(ring.buffer->mapped) + at, data, size);
    ring.used = at + size;
    offset = uint32_t(at);
    return true;
}

// Converts OpenGL clip space to Vulkan's, so it belongs on the left of an OpenGL-style projection.
// It flips y and maps z to 0.5 * z + 0.5 * w: with w = 1, a depth of -1 becomes 0 and 1 stays 1.
// glm indexes by column first, so k[3][2] is the share of w in z.
glm::mat4 clipFix() {
    glm::mat4 k(1.0f);
    k[1][1] = -1.0f;
    k[2][2] = 0.5f;
    k[3][2] = 0.5f;
    return k;
}

void fillFrameUniforms(FrameU& out, const FrameDesc& desc, const glm::mat4& vp) {
    // Clears the entries of unused lights and any padding, so nothing left over from an earlier
    // use reaches the GPU.
    std::memset(&out, 0, sizeof out);
    out.vp = vp;
    out.ambient = glm::vec4(desc.ambient, 0.0f);
    out.hemiSky = glm::vec4(desc.hemiSky, 0.0f);
    out.hemiGround = glm::vec4(desc.hemiGround, 0.0f);
    // The limits keep the loops within the four directional and eight point light slots. The
    // clamped counts, not the requested ones, go into misc, so 6 requested lights are reported as
    // 4.
    const int n = std::clamp(desc.lightCount, 0, 4);
    for (int i = 0; i < n; ++i) {
        out.lightDir[i] = glm::vec4(desc.lightDir[i], 0.0f);
        out.lightCol[i] = glm::vec4(desc.lightCol[i], 0.0f);
    }
    const int m = std::clamp(desc.pointCount, 0, 8);
    for (int i = 0; i < m; ++i) {
        out.pointPos[i] = desc.pointPos[i];
        out.pointCol[i] = desc.pointCol[i];
    }
    // Ends up in misc.w: 0 for no shadows, 1 for the shadow map, 2 for ray queries. The ray-query
    // shader traces only at 2 and otherwise treats the sun as unobstructed.
    int mode = 0;
    if (desc.shadows) mode = rtShadowsActive() ? 2 : 1;
    out.misc = glm::ivec4(n, desc.aces ? 1 : 0, m, mode);
    out.params = glm::vec4(desc.exposure, desc.desaturation, 0.0f, 0.0f);
    out.camPos = glm::vec4(desc.camPos, 1.0f);
    out.lightVP = desc.lightVP;
}

// Keeps the upscaler's pipelines in step with its current render pass. Missing ones are compiled
// on the calling thread, so a call after a pass change can take noticeably long. The result speaks
// only for the general opaque and blended pair; ray-query and plain variants may be absent even
// when it is true.
bool ensureDlssPipes() {
    State& s = g_state;
    VkDevice device = vkr::device();
    VkRenderPass pass = dlss::renderPass();
    const int kinds[8] = {kUpscalerOpaque,
                          kUpscalerBlended,
                          kRtUpscalerOpaque,
                          kRtUpscalerBlended,
                          kPlainPipes + kUpscalerOpaque,
                          kPlainPipes + kUpscalerBlended,
                          kPlainPipes + kRtUpscalerOpaque,
                          kPlainPipes + kRtUpscalerBlended};
    if (pass != s.upscalerPassOfPipes) {
        // Takes over only the eight upscaler slots. The module handles are not copied, so
        // destroyPipes leaves the shared modules alive for branchPipeline.
        Pipes old;
        bool any = false;
        for (int k : kinds) {
            old.p[k] = s.pipes.p[k];
            any = any || old.p[k];
            s.pipes.p[k] = VK_NULL_HANDLE;
        }
        if (any) vkr::deferDestroy([device, old] { destroyPipes(device, old); });
        s.upscalerPassOfPipes = pass;
    } else if (s.pipes.p[kUpscalerOpaque] && s.pipes.p[kUpscalerBlended] &&
               (!s.rayQueryLayout || (s.pipes.p[kRtUpscalerOpaque] && s.pipes.p[kRtUpscalerBlended]))) {
        // The plain variants were tried with these; they are optional.
        return true;
    }
    // Comes after the retirement above, so when the upscaler's pass has gone, its old pipelines
    // are still released.
    if (!pass || !s.ready || !s.sceneLayout) return false;
    VkShaderModule vertex = sceneShader(true), fragment = sceneShader(false);
    // Only empty slots are filled. The remainder modulo kPlainPipes removes the plain offset, so
    // the blended test holds for both forms of a pipeline.
    if (vertex && fragment)
        for (int k : {int(kUpscalerOpaque), int(kUpscalerBlended), kPlainPipes + kUpscalerOpaque,
                      kPlainPipes + kUpscalerBlended})
            if (!s.pipes.p[k])
                s.pipes.p[k] = createPipeline(vertex, fragment, k % kPlainPipes == kUpscalerBlended, pass, 1, s.sceneLayout,
                                              false, k >= kPlainPipes ? &kPlainSpec : nullptr);
    // Vulkan lets shader modules be destroyed as soon as the pipelines made from them exist.
    for (VkShaderModule m : {vertex, fragment})
        if (m) vkDestroyShaderModule(device, m, nullptr);
    const int rtKinds[4] = {kRtUpscalerOpaque, kRtUpscalerBlended, kPlainPipes + kRtUpscalerOpaque,
                            kPlainPipes + kRtUpscalerBlended};
    if (s.rayQueryLayout && (!s.pipes.p[kRtUpscalerOpaque] || !s.pipes.p[kRtUpscalerBlended])) {
        const std::string source = sceneFragmentSource();
        // Each step depends on the one before, so a failed conversion costs no further
        // compilation, and the loop below releases whatever was made.
        VkShaderModule rtVertex = source.empty() ? VK_NULL_HANDLE : sceneShader(true);
        VkShaderModule rtFragment = rtVertex ? createShaderModule(source, "Szene-FS-RT", false) : VK_NULL_HANDLE;
        if (rtVertex && rtFragment)
            for (int k : rtKinds)
                if (!s.pipes.p[k])
                    s.pipes.p[k] = createPipeline(rtVertex, rtFragment, k % kPlainPipes == kRtUpscalerBlended, pass, 1,
                                                  s.rayQueryLayout, false, k >= kPlainPipes ? &kPlainSpec : nullptr);
        for (VkShaderModule m : {rtVertex, rtFragment})
            if (m) vkDestroyShaderModule(device, m, nullptr);
    }
    return s.pipes.p[kUpscalerOpaque] && s.pipes.p[kUpscalerBlended];
}

namespace {

// What a branch pipeline fixes: only what the branch reads, so that branches that read neither
// the shadow, the textures nor the lights share one pipeline whatever the frame and the draw have.
Specialisation branchSpecialisation(gfx::shaders::Branch branch, bool sunShadow, int textures, int lights,
                                    int points) {
    Specialisation spec{branch.code, branch.unlit, VK_FALSE, -1, branch.baseLevel ? VK_TRUE : VK_FALSE};
    if (!sunShadow && gfx::shaders::readsSunShadow(branch)) spec.noSunShadow = VK_TRUE;
    // Keeps the two low bits, so the value is 0 to 3. For branches that do not use the material it
    // stays -1, and they share a pipeline whatever textures are bound.
    if (gfx::shaders::materialBranch(branch)) spec.textures = textures & 3;
    // Only the lit material reads the lights (readsSunShadow says which is lit). Point lights come
    // and go with effects: only their absence is fixed, so that they do not multiply the pipelines.
    if (gfx::shaders::readsSunShadow(branch)) {
        // A negative count leaves the number open. Larger counts are capped at 4 as in
        // fillFrameUniforms, so 6 and 4 lead to the same pipeline.
        spec.lights = lights < 0 ? -1 : std::min(lights, 4);
        // 0 fixes the absence of point lights, while any other count gives -1: 1 and 7 share a
        // pipeline.
        spec.points = points == 0 ? 0 : -1;
    }
    return spec;
}

} // namespace

// Packs the slot, the branch and the resulting constants into bit fields. It uses the
// specialisation rather than the raw arguments, so requests that would compile to the same
// pipeline share one key. Each field must stay below the start of the next, for example index
// under 8 and unlit under 4.
uint32_t branchKey(int index, gfx::shaders::Branch branch, bool sunShadow, int textures, int lights, int points) {
    const Specialisation spec = branchSpecialisation(branch, sunShadow, textures, lights, points);
    // The added 1 turns the open value -1 into 0, which an unsigned field can hold. For a lit
    // material at slot 1 with the first branch, unlit 0, sun shadow, textures 3, no base level, 2
    // lights and no point lights: 1 + (4 << 11) + (3 << 15) + (1 << 18) = 368641.
    return uint32_t(index) | uint32_t(branch.code - gfx::shaders::kFirstBranch) << 3 | uint32_t(branch.unlit) << 8 |
           uint32_t(spec.noSunShadow) << 10 | uint32_t(spec.textures + 1) << 11 | uint32_t(spec.reliefBaseLevel) << 14 |
           uint32_t(spec.lights + 1) << 15 | uint32_t(spec.points + 1) << 18;
}

// Returns the specialised pipeline if it is finished, and otherwise null after starting its build
// where possible. Null therefore means invalid arguments, still building, too many builds running,
// something required missing, or failed. Asking again later picks up the finished result.
VkPipeline branchPipeline(int index, gfx::shaders::Branch branch, bool sunShadow, int textures, int lights,
                          int points) {
    State& s = g_state;
    // Checked before branchKey is called, because values out of range would run into neighbouring
    // bit fields and reach another pipeline's entry.
    if (index < 0 || index >= kPlainPipes || branch.code < gfx::shaders::kFirstBranch ||
        branch.code > gfx::shaders::kLastBranch || branch.unlit < 0 || branch.unlit >= gfx::shaders::kLightings)
        return VK_NULL_HANDLE;
    const bool upscaler = index == kUpscalerOpaque || index == kUpscalerBlended || index == kRtUpscalerOpaque ||
                          index == kRtUpscalerBlended;
    // Depends on the ray-query slots coming after all the others below kPlainPipes.
    const bool rayQuery = index >= kRtMainOpaque;
    const VkRenderPass pass = upscaler ? dlss::renderPass() : vkr::renderPass();
    BranchPipe& e = s.branchPipes[branchKey(index, branch, sunShadow, textures, lights, points)];
    // A finished build is collected before the pass is compared. Resetting an entry with a running
    // build would block, since the future from std::async waits in its destructor.
    if (e.building.valid()) {
        if (e.building.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return VK_NULL_HANDLE;
        e.pipeline = e.building.get();
        e.failed = !e.pipeline;
    }
    if (e.pass != pass) {
        // Made for a pass that has since been replaced (the upscaler's follows its output size).
        retirePipeline(e.pipeline);
        e = BranchPipe{};
    }
    // A failed build is remembered, so it is not repeated for each draw. Only a change of render
    // pass clears the mark.
    if (e.pipeline || e.failed) return e.pipeline;
    const VkShaderModule vertex = s.pipes.vertex, fragment = rayQuery ? s.pipes.rtFragment : s.pipes.fragment;
    const VkPipelineLayout layout = rayQuery ? s.rayQueryLayout : s.sceneLayout;
    // At the limit the entry stays empty, so a later call tries again once another build has
    // finished. The null tests also keep createPipeline from falling back to its default pass or
    // layout.
    if (!pass || !vertex || !fragment || !layout || branchBuildsRunning() >= kBranchBuildsAtOnce)
        return VK_NULL_HANDLE;
    const Specialisation spec = branchSpecialisation(branch, sunShadow, textures, lights, points);
    // Relies on opaque slots being even and blended ones odd, the same pairing that buildPipes
    // uses.
    const bool blended = index % 2 == 1;
    const uint32_t samples = upscaler ? 1 : vkr::msaaSamples();
    e.pass = pass;
    // Captures by value, spec included: the pointer passed on refers to the task's own copy, which
    // outlives this function's local one.
    e.building = std::async(std::launch::async, [=] {
        return createPipeline(vertex, fragment, blended, pass, samples, layout, false, &spec);
    });
    ++s.branchBuilds;
    return VK_NULL_HANDLE;
}

// Finished builds that nobody has collected yet do not count, so they do not hold back new ones.
int branchBuildsRunning() {
    int running = 0;
    for (auto& [key, e] : g_state.branchPipes)
        if (e.building.valid() && e.building.wait_for(std::chrono::seconds(0)) != std::future_status::ready) ++running;
    return running;
}

// Only waits and leaves the results in their futures, for branchPipeline or shutdown to collect.
void waitForBranchBuilds() {
    for (auto& [key, e] : g_state.branchPipes)
        if (e.building.valid()) e.building.wait();
}

// Collects all background builds before anything else, because the tasks still use the modules,
// layouts and passes released below. Handles that submitted frames may refer to are destroyed
// through deferDestroy.
void shutdown() {
    State& s = g_state;
    if (s.pendingBuild.valid()) s.pipes = s.pendingBuild.get();
    for (auto& [key, e] : s.branchPipes) {
        if (e.building.valid()) e.pipeline = e.building.get();
        retirePipeline(e.pipeline);
    }
    gfx::rt::shutdown();
    VkDevice device = vkr::device();
    if (device) {
        destroyTexture(s.whiteTexture);
        s.whiteTexture = nullptr;
        // The quad's cached texture sets went with the white texture above where they used it.
        destroyMesh(s.quad);
        s.quad = nullptr;
        for (UniformRing& ring : s.rings) vkr::destroyBuffer(ring.buffer);
        // A copy of the handles for the deferred callback, which must not read g_state: by the
        // time it runs, the state may have been reset or filled anew.
        struct Handles {
            Pipes pipes;
            VkPipeline shadowPipeline;
            VkRenderPass shadowPass;
            VkSampler shadowSampler, sampler, whiteSampler, baseSampler;
            VkFramebuffer framebuffers[2];
            vkr::GpuImage* images[2];
            VkPipelineLayout layouts[2];
            VkDescriptorSetLayout setLayouts[4];
            VkDescriptorPool pool;
        } h{s.pipes,
            s.shadowPipeline,
            s.shadowPass,
            s.shadowSampler,
            s.sampler,
            s.whiteSampler,
            s.baseSampler,
            {s.shadowSlots[0].framebuffer, s.shadowSlots[1].framebuffer},
            {s.shadowSlots[0].image, s.shadowSlots[1].image},
            {s.sceneLayout, s.rayQueryLayout},
            {s.uboLayout, s.textureLayout, s.shadowLayout, s.accelLayout},
            s.pool};
        vkr::deferDestroy([device, h] {
            destroyPipes(device, h.pipes);
            if (h.shadowPipeline) vkDestroyPipeline(device, h.shadowPipeline, nullptr);
            if (h.shadowPass) vkDestroyRenderPass(device, h.shadowPass, nullptr);
            if (h.shadowSampler) vkDestroySampler(device, h.shadowSampler, nullptr);
            for (VkFramebuffer f : h.framebuffers)
                if (f) vkDestroyFramebuffer(device, f, nullptr);
            for (vkr::GpuImage* image : h.images) vkr::destroyGpuImage(image);
            for (VkPipelineLayout l : h.layouts)
                if (l) vkDestroyPipelineLayout(device, l, nullptr);
            for (VkDescriptorSetLayout l : h.setLayouts)
                if (l) vkDestroyDescriptorSetLayout(device, l, nullptr);
            // Destroying the pool also frees the sets still allocated from it, so the ring and
            // acceleration structure sets need no release of their own.
            if (h.pool) vkDestroyDescriptorPool(device, h.pool, nullptr);
            if (h.sampler) vkDestroySampler(device, h.sampler, nullptr);
            if (h.whiteSampler) vkDestroySampler(device, h.whiteSampler, nullptr);
            if (h.baseSampler) vkDestroySampler(device, h.baseSampler, nullptr);
        });
    }
    // Clears ready and failed as well as the handles, which lets ensureInit build everything
    // again. The futures were emptied above, so the assignment does not block.
    s = State{};
}

} // namespace gfx::vks
