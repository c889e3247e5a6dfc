// The upscaler per frame: modes, its four images and input pass, and the evaluation with the
// camera constants.
#include "vk/dlss_state.h"

#include "app/config.h"
#include "app/log.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

namespace dlss {
namespace {

// One row ties a mode name to the SDK's value and the label for display. The name is what findMode
// compares, so it has to be spelled the way normalizeUpscalerMode returns it.
struct ModeEntry {
    const char* name;
    int sdkMode;  // -1: none
    const char* label;
};

// "off" and "auto" have no SDK value: applyMode returns false for a negative sdkMode, so "auto"
// must go through resolveMode first to become a mode that can run.
const ModeEntry kModes[] = {
    {"off", -1, "Aus"},
    {"auto", -1, "Auto"},
    {"dlaa", sl::kModeDLAA, "DLAA"},
    {"quality", sl::kModeMaxQuality, "Quality"},
    {"balanced", sl::kModeBalanced, "Balanced"},
    {"performance", sl::kModeMaxPerformance, "Performance"},
    {"ultra", sl::kModeUltraPerformance, "Ultra Performance"},
};

// Exact, case-sensitive match. The pointer refers to the constant table, so it stays valid and
// nobody frees it; an unknown name gives null, which callers must check.
const ModeEntry* findMode(const std::string& name) {
    for (const ModeEntry& m : kModes)
        if (name == m.name) return &m;
    return nullptr;
}

// The diagonal sits at 0, 5, 10 and 15 in row-major and column-major order alike, so the result
// suits either layout.
void identity(float* m) {
    std::memset(m, 0, 16 * sizeof(float));
    m[0] = m[5] = m[10] = m[15] = 1.0f;
}

// Column-major (the scene's layout) to the SDK's row-major layout.
sl::float4x4 transposed(const float* m) {
    sl::float4x4 out;
    // The element in row 0, column 3 is read from m[12] and written to out.m[3]; the translation
    // at m[12], m[13], m[14] therefore lands at 3, 7 and 11.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) out.m[r * 4 + c] = m[c * 4 + r];
    return out;
}

sl::float3 normalised(float x, float y, float z) {
    float length = std::sqrt(x * x + y * y + z * z);
    // A zero vector comes back unchanged, because dividing by its length would fill the constants
    // with NaN.
    if (length <= 0) return {x, y, z};
    return {x / length, y / length, z / length};
}

// FLT_MAX marks a field as not supplied, which a zero could not do since zero is a valid value.
// evaluate overwrites these fields except clipToLensClip, which keeps the marker.
sl::Constants defaultConstants() {
    sl::Constants c;
    // The list holds addresses of the fields, so the fill writes into c itself and not into
    // copies.
    for (sl::float4x4* m : {&c.cameraViewToClip, &c.clipToCameraView, &c.clipToLensClip, &c.clipToPrevClip,
                            &c.prevClipToClip})
        std::fill(std::begin(m->m), std::end(m->m), FLT_MAX);
    for (sl::float2* v : {&c.jitterOffset, &c.mvecScale, &c.cameraPinholeOffset}) *v = {FLT_MAX, FLT_MAX};
    for (sl::float3* v : {&c.cameraPos, &c.cameraUp, &c.cameraRight, &c.cameraFwd}) *v = {FLT_MAX, FLT_MAX, FLT_MAX};
    c.cameraNear = c.cameraFar = c.cameraFOV = c.cameraAspectRatio = c.motionVectorsInvalidValue = FLT_MAX;
    return c;
}

// Packs raw handles for the SDK without taking ownership. The layout is read at the moment of the
// call, so evaluate calls this only after it has recorded the transitions.
sl::Resource describe(const vkr::GpuImage* image, VkImageUsageFlags usage) {
    sl::Resource r;
    r.type = 2;
    r.native = reinterpret_cast<void*>(image->image);
    r.memory = reinterpret_cast<void*>(image->memory);
    r.view = reinterpret_cast<void*>(image->view);
    r.state = uint32_t(image->layout);
    r.width = uint32_t(image->width);
    r.height = uint32_t(image->height);
    r.nativeFormat = uint32_t(image->format);
    r.usage = usage;
    return r;
}

// Each usage constant serves twice: createTargets creates the image with it and evaluate reports
// it to the SDK. Sharing the constant keeps the two in agreement.
constexpr VkImageUsageFlags kColourUsage =
    VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_STORAGE_BIT | VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
constexpr VkImageUsageFlags kDepthUsage = VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT;
// The transfer bit is required by vkCmdClearColorImage, which fills this image in evaluate.
constexpr VkImageUsageFlags kMotionUsage =
    VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
// Storage lets compute work write the result and sampled lets the interface draw it; no render
// pass here uses this image as an attachment.
constexpr VkImageUsageFlags kOutputUsage =
    VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_STORAGE_BIT;

} // namespace

// An explicit mode wins and the preset counts only for "auto": "auto" with "high" gives
// "balanced", while "low" with a preset outside the listed names gives "off" when the setting is
// "auto".
std::string resolveMode(const std::string& setting, const std::string& preset) {
    const std::string mode = normalizeUpscalerMode(setting);
    if (mode != "auto") return mode;
    const std::string p = normalizeGraphicsPreset(preset);
    if (p == "legend" || p == "ultra") return "quality";
    if (p == "high") return "balanced";
    if (p == "medium") return "performance";
    return "off";
}

// A name missing from the table is labelled "Auto", so the caller gets a usable text in every
// case.
std::string modeLabel(const std::string& mode) {
    const ModeEntry* entry = findMode(mode);
    return entry ? entry->label : "Auto";
}

// Picks the render size for a display size and makes the images match. Returns true only when the
// targets are usable.
bool applyMode(int w, int h, const std::string& name) {
    Module& m = module();
    m.mode = normalizeUpscalerMode(name);
    // Cleared before any check, so each early return leaves beginRenderPass and evaluate refusing
    // to work even if older images still exist.
    m.targetsReady = false;
    if (!m.deviceBound || !m.supported || m.mode == "off" || w < 32 || h < 32) {
        // The text changes only when a mode was asked for and Vulkan is not running; the other
        // reasons for stopping keep the earlier text.
        if (m.mode != "off" && !vkr::active()) m.statusText = "DLSS: braucht Vulkan-Renderer";
        return false;
    }
    const ModeEntry* entry = findMode(m.mode);
    if (!entry || entry->sdkMode < 0) return false;

    sl::DLSSOptions options;
    options.mode = uint32_t(entry->sdkMode);
    options.outputWidth = uint32_t(w);
    options.outputHeight = uint32_t(h);
    options.sharpness = 0;
    options.preExposure = 1.0f;
    options.exposureScale = 1.0f;
    options.colorBuffersHDR = false;
    options.dlaaPreset = 11;
    options.qualityPreset = 11;
    options.balancedPreset = 11;
    options.performancePreset = 13;
    options.ultraPerformancePreset = 12;
    options.ultraQualityPreset = 0;
    options.useAutoExposure = true;

    sl::DLSSOptimalSettings optimal;
    // If the function is not loaded or reports a zero size, the render size below falls back to
    // the display size.
    if (m.getOptimalSettings) m.getOptimalSettings(options, optimal);
    const bool dlaa = entry->sdkMode == sl::kModeDLAA;
    m.displayWidth = w;
    m.displayHeight = h;
    // With a 1920x1080 display and an optimal size of 1280x720, the scene renders at 1280x720;
    // DLAA ignores the suggestion and stays at 1920x1080. Neither side goes below 32.
    m.renderWidth = std::max(32, (!dlaa && optimal.optimalRenderWidth) ? int(optimal.optimalRenderWidth) : w);
    m.renderHeight = std::max(32, (!dlaa && optimal.optimalRenderHeight) ? int(optimal.optimalRenderHeight) : h);

    // With both sizes unchanged, the images, the render pass and the camera history are kept,
    // which avoids the device wait and rebuild in createTargets.
    if (m.colour && m.colour->width == m.renderWidth && m.colour->height == m.renderHeight && m.output &&
        m.output->width == m.displayWidth && m.output->height == m.displayHeight) {
        m.targetsReady = true;
        return true;
    }
    // New images have no usable past, so evaluate must ask the SDK for a reset and must not
    // compare with the old camera.
    m.resetRequested = true;
    m.previousValid = false;
    if (m.setOptions && m.setOptions(m.viewport, options) != sl::kOk) {
        m.statusText = "DLSS: slDLSSSetOptions fehlgeschlagen";
        return false;
    }
    // Has to follow the size assignments above, since createTargets takes its dimensions from the
    // module and not from parameters.
    if (!createTargets()) {
        m.statusText = "DLSS: Ziele nicht erzeugbar";
        return false;
    }
    m.targetsReady = true;
    m.statusText = "DLSS: aktiv " + modeLabel(m.mode) + "  " + std::to_string(m.renderWidth) + "x" +
                   std::to_string(m.renderHeight) + " → " + std::to_string(m.displayWidth) + "x" +
                   std::to_string(m.displayHeight);
    return true;
}

// The size from the last applyMode call that got past its first checks. It stays set when a later
// call is refused, so a nonzero value does not mean the upscaler is ready.
int renderWidth() { return module().renderWidth; }
int renderHeight() { return module().renderHeight; }
VkRenderPass renderPass() { return module().renderPass; }
// Null until the first successful evaluate, and null again once destroyTargets has run; do not
// hold it across a mode or size change.
void* outputTexture() { return module().outputTextureId; }

// All or nothing: it either leaves the render pass, four images and framebuffer in the module, or
// releases what it made and returns false.
bool createTargets() {
    Module& m = module();
    // The old objects go first, because the assignments below would overwrite their handles and
    // leak them.
    destroyTargets();
    VkDevice device = vkr::device();
    if (!device) return false;

    VkAttachmentDescription attachments[2]{};
    attachments[0].format = VK_FORMAT_R8G8B8A8_UNORM;
    attachments[0].samples = VK_SAMPLE_COUNT_1_BIT;
    attachments[0].loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
    // The contents must survive the pass because the upscaler reads them afterwards. Depth
    // inherits this setting through the copy below.
    attachments[0].storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    attachments[0].stencilLoadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
    attachments[0].stencilStoreOp = VK_ATTACHMENT_STORE_OP_STORE;
    // Undefined accepts whatever layout the last evaluate left behind. The old pixels may be lost,
    // which is harmless since the pass clears them.
    attachments[0].initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    attachments[0].finalLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    attachments[1] = attachments[0];
    attachments[1].format = VK_FORMAT_D32_SFLOAT;
    // Both final layouts must agree with the ones beginRenderPass writes into the images' tracked
    // state.
    attachments[1].finalLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
    VkAttachmentReference colour{0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
    VkAttachmentReference depth{1, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL};
    VkSubpassDescription subpass{};
    subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
    subpass.colorAttachmentCount = 1;
    subpass.pColorAttachments = &colour;
    subpass.pDepthStencilAttachment = &depth;
    VkRenderPassCreateInfo pass{VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO};
    pass.attachmentCount = 2;
    pass.pAttachments = attachments;
    pass.subpassCount = 1;
    pass.pSubpasses = &subpass;
    if (vkCreateRenderPass(device, &pass, nullptr, &m.renderPass) != VK_SUCCESS) {
        // Keeps destroyTargets from later destroying a handle that was never created.
        m.renderPass = VK_NULL_HANDLE;
        return false;
    }

    m.colour = vkr::createGpuImage(m.renderWidth, m.renderHeight, VK_FORMAT_R8G8B8A8_UNORM, kColourUsage,
                                   VK_IMAGE_ASPECT_COLOR_BIT);
    m.depth = vkr::createGpuImage(m.renderWidth, m.renderHeight, VK_FORMAT_D32_SFLOAT, kDepthUsage,
                                  VK_IMAGE_ASPECT_DEPTH_BIT);
    m.motion = vkr::createGpuImage(m.renderWidth, m.renderHeight, VK_FORMAT_R16G16_SFLOAT, kMotionUsage,
                                   VK_IMAGE_ASPECT_COLOR_BIT);
    // Only the output has the display size; the three inputs share the render size.
    m.output = vkr::createGpuImage(m.displayWidth, m.displayHeight, VK_FORMAT_R8G8B8A8_UNORM, kOutputUsage,
                                   VK_IMAGE_ASPECT_COLOR_BIT);
    if (m.colour && m.depth && m.motion && m.output) {
        // The order must follow the attachment numbers: colour is 0, depth is 1. Motion is absent
        // because it is filled by a transfer clear, not by drawing.
        VkImageView views[] = {m.colour->view, m.depth->view};
        VkFramebufferCreateInfo fb{VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO};
        fb.renderPass = m.renderPass;
        fb.attachmentCount = 2;
        fb.pAttachments = views;
        fb.width = uint32_t(m.renderWidth);
        fb.height = uint32_t(m.renderHeight);
        fb.layers = 1;
        if (vkCreateFramebuffer(device, &fb, nullptr, &m.framebuffer) == VK_SUCCESS) return true;
        m.framebuffer = VK_NULL_HANDLE;
    }
    destroyTargets();
    return false;
}

void destroyTargets() {
    Module& m = module();
    VkDevice device = vkr::device();
    // Submitted frames may still use these objects, and Vulkan forbids destroying them until that
    // work has finished.
    if (device) vkr::waitIdle();
    // The interface texture refers to the output's view, so it is removed before the image is
    // destroyed.
    vkr::removeImguiTexture(m.outputTextureId);
    m.outputTextureId = nullptr;
    if (device && m.framebuffer) vkDestroyFramebuffer(device, m.framebuffer, nullptr);
    if (device && m.renderPass) vkDestroyRenderPass(device, m.renderPass, nullptr);
    // Null handles make a repeated call skip them and make beginRenderPass refuse.
    m.framebuffer = VK_NULL_HANDLE;
    m.renderPass = VK_NULL_HANDLE;
    for (vkr::GpuImage** image : {&m.colour, &m.depth, &m.motion, &m.output}) {
        vkr::destroyGpuImage(*image);
        *image = nullptr;
    }
}

void beginFrame(uint64_t frameNumber) {
    Module& m = module();
    if (!m.slGetNewFrameToken) return;
    // Keeps the low 32 bits, so the index wraps: frame 4294967296 becomes 0.
    const uint32_t index = uint32_t(frameNumber);
    // Dropped first so that a failed request cannot leave the previous frame's token in use;
    // evaluate tries again when it finds none.
    m.frameToken = nullptr;
    if (m.slGetNewFrameToken(m.frameToken, &index) != sl::kOk) m.frameToken = nullptr;
}

// On false nothing has been recorded and the caller must not draw into this pass. On true it stays
// open until endRenderPass or evaluate closes it.
bool beginRenderPass() {
    Module& m = module();
    VkCommandBuffer cmd = vkr::currentCommandBuffer();
    if (!m.targetsReady || !m.framebuffer || !cmd) return false;
    VkClearValue clears[2]{};
    clears[0].color = {{0.27f, 0.19f, 0.13f, 1.0f}};
    // Depth 1 is the far end, in line with depthInverted being false in evaluate.
    clears[1].depthStencil = {1.0f, 0};
    VkRenderPassBeginInfo begin{VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO};
    begin.renderPass = m.renderPass;
    begin.framebuffer = m.framebuffer;
    begin.renderArea = {{0, 0}, {uint32_t(m.renderWidth), uint32_t(m.renderHeight)}};
    begin.clearValueCount = 2;
    begin.pClearValues = clears;
    vkCmdBeginRenderPass(cmd, &begin, VK_SUBPASS_CONTENTS_INLINE);
    m.inPass = true;
    // The pass changes the layouts by itself, so the tracked values are set by hand to what the
    // images will have when it ends. Later transitions and describe depend on them.
    m.colour->layout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    m.depth->layout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
    return true;
}

void endRenderPass() {
    Module& m = module();
    // Makes a second call harmless, so evaluate can call this whether or not the caller has
    // already ended the pass.
    if (!m.inPass) return;
    if (VkCommandBuffer cmd = vkr::currentCommandBuffer()) vkCmdEndRenderPass(cmd);
    m.inPass = false;
}

// Copies both column-major matrices of 16 floats, so the caller may reuse its buffers. A null
// matrix leaves the previous camera in force, and a camera stays set until replaced.
void setCamera(const float* view, const float* projection, float nearPlane, float farPlane) {
    if (!view || !projection) return;
    Module& m = module();
    std::memcpy(m.view, view, sizeof m.view);
    std::memcpy(m.projection, projection, sizeof m.projection);
    m.nearPlane = nearPlane;
    m.farPlane = farPlane;
    m.cameraSet = true;
}

// Closes the pass, prepares and tags the images, sends the camera constants, runs the upscaler and
// then saves the history. True means outputTexture can be drawn; false means the caller needs
// another picture for this frame.
bool evaluate() {
    Module& m = module();
    VkCommandBuffer cmd = vkr::currentCommandBuffer();
    if (!m.targetsReady || !cmd) return false;
    // Layout transitions of this kind and image clears are not allowed inside a render pass, so it
    // must be closed before anything below is recorded.
    endRenderPass();

    vkr::transitionImage(cmd, m.motion, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT,
                         VK_PIPELINE_STAGE_TRANSFER_BIT, 0, VK_ACCESS_TRANSFER_WRITE_BIT);
    // No per-pixel motion: the camera's motion is derived from the matrices.
    VkClearColorValue zero{};
    VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    vkCmdClearColorImage(cmd, m.motion->image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &zero, 1, &range);
    // Makes the finished colour writes visible to compute reads; without it the upscaler could
    // read pixels still being written.
    vkr::transitionImage(cmd, m.colour, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
                         VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT,
                         VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT, VK_ACCESS_SHADER_READ_BIT);
    // Depth is written by the fragment tests, not at colour output, hence a different source stage
    // from the colour image.
    vkr::transitionImage(cmd, m.depth, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
                         VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT,
                         VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT, VK_ACCESS_SHADER_READ_BIT);
    vkr::transitionImage(cmd, m.motion, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_PIPELINE_STAGE_TRANSFER_BIT,
                         VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, VK_ACCESS_TRANSFER_WRITE_BIT,
                         VK_ACCESS_SHADER_READ_BIT);
    vkr::transitionImage(cmd, m.output, VK_IMAGE_LAYOUT_GENERAL, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT,
                         VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, 0, VK_ACCESS_SHADER_WRITE_BIT);

    // Covers a frame in which beginFrame was not called or got no token.
    if (!m.frameToken && m.slGetNewFrameToken) beginFrame(vkr::frameNumber());

    // The tags hold pointers to these four locals, so they must stay alive until the SDK calls
    // below are done.
    sl::Resource colour = describe(m.colour, kColourUsage);
    sl::Resource depth = describe(m.depth, kDepthUsage);
    sl::Resource motion = describe(m.motion, kMotionUsage);
    sl::Resource output = describe(m.output, kOutputUsage);
    const uint32_t rw = uint32_t(m.renderWidth), rh = uint32_t(m.renderHeight);
    sl::ResourceTag tags[4];
    tags[0].resource = &colour;
    tags[0].type = sl::kBufferScalingInputColor;
    // Inputs are tagged with the render size and the output with the display size; this difference
    // is what tells the SDK the scaling.
    tags[0].extent = {0, 0, rw, rh};
    tags[1].resource = &output;
    tags[1].type = sl::kBufferScalingOutputColor;
    tags[1].extent = {0, 0, uint32_t(m.displayWidth), uint32_t(m.displayHeight)};
    tags[2].resource = &depth;
    tags[2].type = sl::kBufferDepth;
    tags[2].extent = {0, 0, rw, rh};
    tags[3].resource = &motion;
    tags[3].type = sl::kBufferMotionVectors;
    tags[3].extent = {0, 0, rw, rh};
    // Tagging by frame needs a token, so the variant without one is the fallback.
    if (m.frameToken && m.slSetTagForFrame)
        m.slSetTagForFrame(*m.frameToken, m.viewport, tags, 4, cmd);
    else if (m.slSetTag)
        m.slSetTag(m.viewport, tags, 4, cmd);

    float v[16], p[16];
    // Without a camera, identity matrices keep the inversions below well defined.
    if (m.cameraSet) {
        std::memcpy(v, m.view, sizeof v);
        std::memcpy(p, m.projection, sizeof p);
    } else {
        identity(v);
        identity(p);
    }
    float world[16], vp[16], vpInverse[16], prev[16], prevInverse[16], clipToPrev[16], prevToClip[16], pInverse[16];
    // The inverse view maps camera space to world space: its columns hold the camera's right, up
    // and backward axes and its position.
    inverse(v, world);
    multiply(p, v, vp);
    // Without history the current matrix stands in for the previous one, so both reprojections
    // come out as identity, apart from rounding, and report no movement.
    std::memcpy(prev, m.previousValid ? m.previousViewProjection : vp, sizeof prev);
    inverse(vp, vpInverse);
    inverse(prev, prevInverse);
    // Goes from current clip space back to the world, then into the previous clip space. With an
    // identity projection and a view translation going from x = 0 to x = -1, a point now at clip x
    // = 0 was at x = 1 before.
    multiply(prev, vpInverse, clipToPrev);
    multiply(vp, prevInverse, prevToClip);
    inverse(p, pInverse);

    sl::Constants c = defaultConstants();
    c.cameraViewToClip = transposed(p);
    c.clipToCameraView = transposed(pInverse);
    c.clipToPrevClip = transposed(clipToPrev);
    c.prevClipToClip = transposed(prevToClip);
    c.jitterOffset = {0, 0};
    c.mvecScale = {1, 1};
    c.cameraPinholeOffset = {0, 0};
    // Column 3 of a column-major matrix holds the translation, at indices 12 to 14.
    c.cameraPos = {world[12], world[13], world[14]};
    c.cameraUp = normalised(world[4], world[5], world[6]);
    c.cameraRight = normalised(world[0], world[1], world[2]);
    // The camera looks along negative z in view space, so the backward axis is negated; an
    // identity view gives a forward of (0, 0, -1).
    c.cameraFwd = normalised(-world[8], -world[9], -world[10]);
    c.cameraNear = m.nearPlane;
    c.cameraFar = m.farPlane;
    c.cameraFOV = 1.047f;
    c.cameraAspectRatio = m.colour->height > 0 ? float(m.colour->width) / float(m.colour->height) : 1.777f;
    c.motionVectorsInvalidValue = 0;
    c.depthInverted = sl::eFalse;
    c.cameraMotionIncluded = sl::eFalse;
    c.motionVectors3D = sl::eFalse;
    // Both flags change only after a successful evaluation, so a reset is requested again each
    // frame until one succeeds.
    c.reset = (m.resetRequested || !m.previousValid) ? sl::eTrue : sl::eFalse;
    // The arena camera is orthographic.
    c.orthographicProjection = sl::eTrue;
    // Must come before the evaluation and use the same token and viewport, as these are what link
    // the constants to it.
    if (m.frameToken && m.slSetConstants) m.slSetConstants(c, *m.frameToken, m.viewport);

    sl::Result result = sl::kOk;
    std::string failure;
    if (m.frameToken && m.slEvaluateFeature) {
        const sl::StructHeader* inputs[] = {&m.viewport.header};
        result = m.slEvaluateFeature(sl::kFeatureDLSS, *m.frameToken, inputs, 1, cmd);
        if (result != sl::kOk) failure = statusName(result);
    } else {
        failure = "kein Frame-Token / Evaluate";
    }
    // Leaving here keeps the stored matrix and the reset request untouched, so a failed frame does
    // not become history.
    if (!failure.empty()) {
        logEvaluate(failure);
        return false;
    }

    // Saved only on success, so the next frame is compared with the last one that was really
    // upscaled.
    std::memcpy(m.previousViewProjection, vp, sizeof vp);
    m.previousValid = true;
    m.resetRequested = false;
    m.evalFailures = 0;
    // Makes the upscaler's compute writes visible to the fragment shader that draws the result.
    VkMemoryBarrier barrier{VK_STRUCTURE_TYPE_MEMORY_BARRIER};
    barrier.srcAccessMask = VK_ACCESS_SHADER_WRITE_BIT;
    barrier.dstAccessMask = VK_ACCESS_SHADER_READ_BIT;
    vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, 0, 1,
                         &barrier, 0, nullptr, 0, nullptr);
    m.output->layout = VK_IMAGE_LAYOUT_GENERAL;
    // Registered once and reused until destroyTargets removes it. The layout given here must be
    // the one the image has when it is drawn.
    if (!m.outputTextureId) m.outputTextureId = vkr::imguiTexture(m.output->view, VK_IMAGE_LAYOUT_GENERAL);
    return m.outputTextureId != nullptr;
}

void logEvaluate(const std::string& text) {
    Module& m = module();
    m.evalFailures += 1;
    // Logs failures 1, 2, 3, 120, 240 and so on, so a lasting fault does not flood the log. A
    // success sets the count back to zero, and the next failure is logged at once.
    if (m.evalFailures <= 3 || m.evalFailures % 120 == 0) logWarn("DLSS evaluate: " + text);
}

void multiply(const float* a, const float* b, float* out) {
    // The sums go to a local array, so out may be the same array as a or b.
    float r[16];
    for (int c = 0; c < 4; ++c)
        for (int row = 0; row < 4; ++row) {
            float sum = 0;
            // Row of a times column of b: the element at row 0, column 3 is stored in r[12] and
            // sums a[0], a[4], a[8], a[12] times b[12] to b[15]. On column vectors, b therefore
            // acts before a.
            for (int k = 0; k < 4; ++k) sum += a[k * 4 + row] * b[c * 4 + k];
            r[c * 4 + row] = sum;
        }
    std::memcpy(out, r, sizeof r);
}

void inverse(const float* m, float* out) {
    // Collects the signed cofactors, already transposed. As out is written only at the end, it may
    // be the same array as m.
    float inv[16];
    inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14] +
             m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
    inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] - m[8] * m[7] * m[14] -
             m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
    inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13] +
             m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
    inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] - m[8] * m[6] * m[13] -
              m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
    inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] - m[9] * m[3] * m[14] -
             m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
    inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14] +
             m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
    inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13] -
             m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
    inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13] +
              m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
    inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] +
             m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
    inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14] -
             m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
    inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13] +
              m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
    inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13] -
              m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
    inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10] -
             m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
    inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] +
             m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
    inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] -
              m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
    inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] +
              m[8] * m[1] * m[6] - m[8] * m[2] * m[5];
    // Expands the determinant with cofactors already computed. For a diagonal of 2, 2, 2, 1,
    // inv[0] is 4 and the determinant 2 * 4 = 8, so out[0] becomes 4 / 8 = 0.5.
    const float det = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
    // A singular matrix keeps its adjugate rather than dividing by zero.
    const float scale = det != 0.0f ? 1.0f / det : 1.0f;
    for (int i = 0; i < 16; ++i) out[i] = inv[i] * scale;
}

} // namespace dlss
