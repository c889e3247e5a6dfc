// The sun-shadow stage before the main pass: the casters' depth from the sun into the frame
// slot's 2048² shadow map, or, where the device has ray queries, the casters handed to gfx::rt
// for this frame's acceleration structure.
#include "vk/vks_state.h"

#include "vk/scene_shaders.h"
#include "vk/rt.h"

namespace gfx::vks {

namespace {

// Prepares sun-shadow resources once and then runs a begin, add, end sequence for each frame.
// createShadowResources makes the pass, pipeline, sampler and two slots, and shadowReady gates the
// raster path on them. beginShadows picks the path: rtMode set means casters are collected as
// instances, while a non-null commandBuffer means a depth pass is open and casters are drawn into
// it. addShadowCaster and endShadows follow those two fields in the shared State, so the calls
// must come in that order, outside the main pass. The small functions at the end answer whether
// ray-traced shadows can be chosen, are switched on, or can be used right now.
constexpr int kShadowMapSize = 2048;

// The pass expects its image already in the attachment layout, which the barrier in beginShadows
// provides, and moves it to the sampling layout itself when it ends. The dependency makes the
// depth writes visible to fragment shaders that sample the map afterwards.
bool createShadowPass(State& s) {
    VkAttachmentDescription depth{};
    depth.format = VK_FORMAT_D32_SFLOAT;
    depth.samples = VK_SAMPLE_COUNT_1_BIT;
    depth.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
    depth.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    depth.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
    depth.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
    depth.initialLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
    depth.finalLayout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
    const VkAttachmentReference ref{0, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL};
    VkSubpassDescription subpass{};
    subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
    subpass.pDepthStencilAttachment = &ref;
    VkSubpassDependency after{};
    after.srcSubpass = 0;
    after.dstSubpass = VK_SUBPASS_EXTERNAL;
    after.srcStageMask = VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT;
    after.dstStageMask = VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT;
    after.srcAccessMask = VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT;
    after.dstAccessMask = VK_ACCESS_SHADER_READ_BIT;
    VkRenderPassCreateInfo info{VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO};
    info.attachmentCount = 1;
    info.pAttachments = &depth;
    info.subpassCount = 1;
    info.pSubpasses = &subpass;
    info.dependencyCount = 1;
    info.pDependencies = &after;
    return check(vkCreateRenderPass(vkr::device(), &info, nullptr, &s.shadowPass), "Schatten-Pass");
}

// Uses the scene's own vertex shader and sceneLayout, so casters are fed the same frame, draw and
// joint blocks as scene draws. Both modules are destroyed on every path, since a finished pipeline
// no longer needs them.
bool createShadowPipeline(State& s) {
    VkShaderModule vertex = createShaderModule(gfx::shaders::sceneVertex(gfx::shaders::Target::Vulkan), "Schatten-VS", true);
    VkShaderModule fragment =
        createShaderModule(gfx::shaders::depthFragment(gfx::shaders::Target::Vulkan), "Schatten-FS", false);
    VkDevice device = vkr::device();
    if (!vertex || !fragment) {
        if (vertex) vkDestroyShaderModule(device, vertex, nullptr);
        if (fragment) vkDestroyShaderModule(device, fragment, nullptr);
        return false;
    }
    // The 1 is the sample count and must match the pass's single-sample attachment; the last
    // argument selects the depth-only variant.
    s.shadowPipeline = createPipeline(vertex, fragment, false, s.shadowPass, 1, s.sceneLayout, true);
    vkDestroyShaderModule(device, vertex, nullptr);
    vkDestroyShaderModule(device, fragment, nullptr);
    return s.shadowPipeline != VK_NULL_HANDLE;
}

bool createShadowSlot(State& s, ShadowSlot& slot) {
    VkDevice device = vkr::device();
    slot.image = vkr::createGpuImage(kShadowMapSize, kShadowMapSize, VK_FORMAT_D32_SFLOAT,
                                     VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT | VK_IMAGE_USAGE_SAMPLED_BIT,
                                     VK_IMAGE_ASPECT_DEPTH_BIT);
    if (!slot.image) return false;
    // Sampled before its first shadow frame (as fully lit): give it a defined layout now.
    vkr::GpuImage* image = slot.image;
    vkr::runUpload([image](VkCommandBuffer cmd) {
        vkr::transitionImage(cmd, image, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT,
                             VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, 0, VK_ACCESS_SHADER_READ_BIT);
    });
    VkFramebufferCreateInfo fb{VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO};
    fb.renderPass = s.shadowPass;
    fb.attachmentCount = 1;
    fb.pAttachments = &slot.image->view;
    fb.width = fb.height = kShadowMapSize;
    fb.layers = 1;
    if (!check(vkCreateFramebuffer(device, &fb, nullptr, &slot.framebuffer), "Schatten-Framebuffer")) return false;
    VkDescriptorSetAllocateInfo alloc{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
    alloc.descriptorPool = s.pool;
    alloc.descriptorSetCount = 1;
    alloc.pSetLayouts = &s.shadowLayout;
    if (!check(vkAllocateDescriptorSets(device, &alloc, &slot.set), "Schatten-Set")) return false;
    // The layout named here must be the one the image has when it is sampled: the upload above
    // sets it at first, and the shadow pass restores it after each use. View and sampler stay the
    // same, so the set is written just once.
    const VkDescriptorImageInfo info{s.shadowSampler, slot.image->view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
    VkWriteDescriptorSet write{VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
    write.dstSet = slot.set;
    write.dstBinding = 0;
    write.descriptorCount = 1;
    write.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
    write.pImageInfo = &info;
    vkUpdateDescriptorSets(device, 1, &write, 0, nullptr);
    return true;
}

// Ends an open shadow-map drawing; the image is left ready for sampling.
void closeShadowPass(State& s) {
    const uint32_t slot = vkr::frameIndex();
    vkCmdEndRenderPass(s.commandBuffer);
    // The render pass changes the layout without going through transitionImage, so the image's own
    // record is corrected by hand. Otherwise the next frame's transition would start from a stale
    // layout.
    if (slot < 2 && s.shadowSlots[slot].image) s.shadowSlots[slot].image->layout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
}

} // namespace

// Order matters: the pipeline and framebuffers need the pass, and each slot's descriptor set needs
// the sampler. The descriptor pool, shadowLayout and sceneLayout must exist beforehand.
// shadowReady is set last, so a partial failure keeps beginShadows off the raster path.
bool createShadowResources() {
    State& s = state();
    if (s.shadowReady) return true;
    s.shadowMapSize = kShadowMapSize;
    if (!createShadowPass(s) || !createShadowPipeline(s)) return false;
    VkSamplerCreateInfo sampler{VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO};
    sampler.magFilter = sampler.minFilter = VK_FILTER_LINEAR;
    sampler.mipmapMode = VK_SAMPLER_MIPMAP_MODE_NEAREST;
    // Reads outside the map return the white border, depth 1.0, so ground beyond the sun's view
    // counts as lit rather than repeating edge texels.
    sampler.addressModeU = sampler.addressModeV = sampler.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_BORDER;
    sampler.compareEnable = VK_TRUE;
    // A lookup passes (lit) when its reference depth is at most the stored one: 0.7 against a
    // stored 0.5 fails and is in shadow, while 0.7 against a cleared 1.0 passes.
    sampler.compareOp = VK_COMPARE_OP_LESS_OR_EQUAL;
    sampler.minLod = sampler.maxLod = 0.0f;
    sampler.borderColor = VK_BORDER_COLOR_FLOAT_OPAQUE_WHITE;
    if (!check(vkCreateSampler(vkr::device(), &sampler, nullptr, &s.shadowSampler), "Schatten-Sampler")) return false;
    for (ShadowSlot& slot : s.shadowSlots)
        if (!createShadowSlot(s, slot)) return false;
    s.shadowReady = true;
    return true;
}

// Returns true when casters may be added. The size is ignored because the map's edge is fixed.
// Both ray-tracing flags are reset before any early return, so last frame's acceleration structure
// does not count as current.
bool beginShadows(int /*size*/, const glm::mat4& lightVP, const glm::vec3& /*sunDir*/) {
    State& s = state();
    s.rtMode = false;
    s.tlasBound = false;
    VkCommandBuffer cmd = vkr::currentCommandBuffer();
    // Render passes cannot nest, so the shadow pass has to be recorded before the main pass opens.
    if (vkr::inMainPass() || !cmd) return false;

    // Checked ahead of the shadow-map slots, so this path does not depend on shadowReady. No
    // drawing is recorded here, hence the null command buffer; rtMode alone steers the casters.
    if (s.rtSwitch && gfx::rt::supported() && s.pipes.p[kRtMainOpaque]) {
        gfx::rt::clearInstances();
        s.rtMode = true;
        s.commandBuffer = VK_NULL_HANDLE;
        s.boundPipeline = VK_NULL_HANDLE;
        return true;
    }

    const uint32_t slot = vkr::frameIndex();
    if (!s.shadowReady || slot > 1 || !s.shadowSlots[slot].image || !s.shadowSlots[slot].framebuffer) return false;
    ShadowSlot& target = s.shadowSlots[slot];
    // Waits for earlier fragment shader reads of this map before its depth is cleared and
    // overwritten.
    vkr::transitionImage(cmd, target.image, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL,
                         VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT,
                         VK_ACCESS_SHADER_READ_BIT,
                         VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_READ_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT);
    VkClearValue clear{};
    // Clears to the far depth, so texels that no caster covers compare as lit.
    clear.depthStencil = {1.0f, 0};
    VkRenderPassBeginInfo pass{VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO};
    pass.renderPass = s.shadowPass;
    pass.framebuffer = target.framebuffer;
    pass.renderArea = {{0, 0}, {uint32_t(kShadowMapSize), uint32_t(kShadowMapSize)}};
    pass.clearValueCount = 1;
    pass.pClearValues = &clear;
    vkCmdBeginRenderPass(cmd, &pass, VK_SUBPASS_CONTENTS_INLINE);
    s.commandBuffer = cmd;
    s.upscalerPass = false;
    vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, s.shadowPipeline);
    s.boundPipeline = s.shadowPipeline;
    const VkViewport viewport{0, 0, float(kShadowMapSize), float(kShadowMapSize), 0.0f, 1.0f};
    const VkRect2D scissor{{0, 0}, {uint32_t(kShadowMapSize), uint32_t(kShadowMapSize)}};
    vkCmdSetViewport(cmd, 0, 1, &viewport);
    vkCmdSetScissor(cmd, 0, 1, &scissor);

    FrameU frame{};
    frame.vp = lightVP;
    // An identity joint block shared by casters that bring no matrices of their own: the
    // descriptor set takes a joint offset on every draw, even for rigid meshes.
    JointU joints;
    fillJoints(joints, nullptr, 0);
    // The render pass is already open here, so a failed push must still end it. The command buffer
    // is nulled only afterwards, because closeShadowPass records into it; later casters are then
    // dropped and endShadows does not end the pass twice.
    if (!pushUniforms(&frame, sizeof frame, s.frameOffset) || !pushUniforms(&joints, sizeof joints, s.jointOffset)) {
        closeShadowPass(s);
        s.commandBuffer = VK_NULL_HANDLE;
        return false;
    }
    return true;
}

void addShadowCaster(Mesh* mesh, uint32_t firstIndex, uint32_t indexCount, const glm::mat4& model, bool skinned,
                     const glm::mat4* joints, size_t jointCount) {
    State& s = state();
    if (s.rtMode) {
        // Two indices or fewer make no triangle, so there is nothing to trace.
        if (!mesh || !mesh->vertexBuffer || !mesh->indexBuffer || indexCount <= 2) return;
        // A skinned caster without matrices is added as a rigid instance.
        if (skinned && joints && jointCount > 0)
            gfx::rt::addSkinnedInstance(mesh, firstIndex, indexCount, model, joints, jointCount);
        else
            gfx::rt::addInstance(mesh, firstIndex, indexCount, model);
        return;
    }
    // A null command buffer means no depth pass is open. The range check that follows adds in 64
    // bits: firstIndex 4294967295 plus 2 would wrap to 1 in 32 bits and slip through.
    if (!s.commandBuffer || !mesh || !mesh->vertexBuffer || !mesh->indexBuffer || indexCount == 0 || !s.shadowPipeline)
        return;
    // A range past the mesh's indices would read outside the index buffer.
    if (uint64_t(firstIndex) + indexCount > mesh->indexCount) return;
    DrawU draw{};
    draw.model = model;
    draw.flags.x = skinned ? 1 : 0;
    uint32_t drawOffset = 0;
    // When the uniform push fails, only this caster is skipped; the pass stays open for the
    // others.
    if (!pushUniforms(&draw, sizeof draw, drawOffset)) return;
    uint32_t jointOffset = s.jointOffset;
    if (skinned && joints && jointCount > 0) {
        JointU block;
        fillJoints(block, joints, jointCount);
        if (!pushUniforms(&block, sizeof block, jointOffset)) return;
    }
    VkCommandBuffer cmd = s.commandBuffer;
    // Dynamic offsets are consumed in binding order, so frame, draw and joints must stay in this
    // sequence. The set is bound again for each caster because its draw offset differs.
    const uint32_t offsets[3] = {s.frameOffset, drawOffset, jointOffset};
    VkDescriptorSet set0 = frameRing().set;
    vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, s.sceneLayout, 0, 1, &set0, 3, offsets);
    const VkDeviceSize zero = 0;
    vkCmdBindVertexBuffers(cmd, 0, 1, &mesh->vertexBuffer->buffer, &zero);
    vkCmdBindIndexBuffer(cmd, mesh->indexBuffer->buffer, 0, VK_INDEX_TYPE_UINT32);
    vkCmdDrawIndexed(cmd, indexCount, 1, firstIndex, 0, 0);
}

// Finishes whichever path beginShadows opened, and does no path work if neither was.
void endShadows() {
    State& s = state();
    if (s.rtMode) {
        s.rtMode = false;
        // prepareFrame comes after all casters are in and before the structure is fetched; its
        // result is what rtShadowsActive later reads through tlasBound.
        s.tlasBound = gfx::rt::prepareFrame();
        const uint32_t slot = vkr::frameIndex();
        VkAccelerationStructureKHR tlas = gfx::rt::currentTlas();
        if (s.tlasBound && tlas && s.accelLayout && slot < 2 && s.accelSets[slot]) {
            VkWriteDescriptorSetAccelerationStructureKHR as{
                VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET_ACCELERATION_STRUCTURE_KHR};
            as.accelerationStructureCount = 1;
            as.pAccelerationStructures = &tlas;
            VkWriteDescriptorSet write{VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
            // Vulkan takes acceleration structures through the pNext chain, not through an image
            // or buffer pointer, and the two counts must agree.
            write.pNext = &as;
            write.dstSet = s.accelSets[slot];
            write.dstBinding = 0;
            write.descriptorCount = 1;
            write.descriptorType = VK_DESCRIPTOR_TYPE_ACCELERATION_STRUCTURE_KHR;
            vkUpdateDescriptorSets(vkr::device(), 1, &write, 0, nullptr);
        }
    } else if (s.commandBuffer) {
        closeShadowPass(s);
    }
    // Cleared on both paths, so a caster added too late is dropped and no later code takes the
    // shadow pipeline for one still bound.
    s.commandBuffer = VK_NULL_HANDLE;
    s.boundPipeline = VK_NULL_HANDLE;
}

// The wish is judged at the time of the call: made before the ray-query pipeline exists, it leaves
// the switch off until this is called again.
void setRtShadows(bool wish) {
    State& s = state();
    s.rtSwitch = wish && gfx::rt::supported() && s.pipes.p[kRtMainOpaque];
}

bool rtShadowsEnabled() { return state().rtSwitch; }

int shadowMapEdge() { return kShadowMapSize; }

// Stricter than the switch: tlasBound is false from beginShadows until endShadows has prepared the
// structure, so this answers for the current frame only after that.
bool rtShadowsActive() {
    const State& s = state();
    return s.rtSwitch && s.tlasBound && s.rayQueryLayout && s.pipes.p[kRtMainOpaque] && gfx::rt::ready();
}

bool raytracingSelectable(bool vulkanSetting) {
    return vulkanSetting && vkr::active() && vkr::rayQuerySupported();
}

// Shares its test with raytracingSelectable, so the hint agrees with whether the option can be
// chosen.
const char* raytracingHintKey(bool vulkanSetting) {
    return raytracingSelectable(vulkanSetting) ? "arena.raytracingHint" : "arena.raytracingUnavailable";
}

} // namespace gfx::vks
