// Per-frame drawing of the scene renderer: meshes and textures, their descriptor sets, the start
// of a scene inside a UI clip rectangle or the upscaler's pass, and mesh and quad draws.
#include "vk/vks_state.h"

#include "vk/rt.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace gfx::vks {

namespace {

// Acceleration-structure builds read vertices and indices through device addresses, and Vulkan
// fixes a buffer's usage at creation, so both flags must be there from the start on devices with
// ray queries.
uint32_t meshUsage(uint32_t base) {
    if (!vkr::rayQuerySupported()) return base;
    return base | VK_BUFFER_USAGE_ACCELERATION_STRUCTURE_BUILD_INPUT_READ_ONLY_BIT_KHR |
           VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT;
}

bool imageOf(const Tex* t) { return t && t->image; }

// Starts a drawing with this frame's uniform block; false leaves no drawing open.
bool openDrawing(VkCommandBuffer cmd, const FrameDesc& frame, bool upscaler) {
    State& s = state();
    FrameU u;
    fillFrameUniforms(u, frame, clipFix() * frame.viewProj);
    uint32_t offset = 0;
    // Pushed before any state changes: both begin functions have already cleared the command
    // buffer, so a failure here leaves later draws as no-ops.
    if (!pushUniforms(&u, sizeof u, offset)) return false;
    s.commandBuffer = cmd;
    s.frameOffset = offset;
    s.jointOffset = 0;
    s.transparent = false;
    s.upscalerPass = upscaler;
    s.sunShadow = frame.shadows;
    // Counts come from the filled block, not from the description, so the pipeline choice works
    // with the same numbers the shader reads.
    s.lightCount = u.misc.x;
    s.pointCount = u.misc.z;
    // Forces the first draw to bind its pipeline, since whatever was recorded into this command
    // buffer before may have bound another.
    s.boundPipeline = VK_NULL_HANDLE;
    return true;
}

} // namespace

// A vertex is 16 floats (64 bytes), so 48 floats make 3 vertices; a remainder is not counted. The
// caller owns the result and gives it back through destroyMesh.
Mesh* createMesh(const float* vertices, size_t floatCount, const uint32_t* indices, size_t indexCount) {
    if (!vertices || !indices || floatCount == 0 || indexCount == 0) return nullptr;
    auto* mesh = new Mesh;
    mesh->vertexCount = uint32_t(floatCount / 16);
    mesh->indexCount = uint32_t(indexCount);
    mesh->vertexBuffer =
        vkr::createBuffer(floatCount * sizeof(float), meshUsage(VK_BUFFER_USAGE_VERTEX_BUFFER_BIT), vertices, false);
    mesh->indexBuffer =
        vkr::createBuffer(indexCount * sizeof(uint32_t), meshUsage(VK_BUFFER_USAGE_INDEX_BUFFER_BIT), indices, false);
    // One of the two buffers may exist, so the half-made mesh goes through the normal destruction
    // instead of a plain delete.
    if (!mesh->vertexBuffer || !mesh->indexBuffer) {
        destroyMesh(mesh);
        return nullptr;
    }
    return mesh;
}

void destroyMesh(Mesh* mesh) {
    if (!mesh) return;
    // Ray tracing has to let go of the mesh while the record and its buffers still exist.
    gfx::rt::forgetMesh(mesh);
    vkr::destroyBuffer(mesh->vertexBuffer);
    vkr::destroyBuffer(mesh->indexBuffer);
    delete mesh;
}

Tex* createTexture(const unsigned char* rgba, int width, int height) {
    vkr::Image* image = vkr::createImage(rgba, width, height, true);
    if (!image) return nullptr;
    return new Tex{image};
}

Tex* beginTexture(int width, int height) {
    vkr::Image* image = vkr::beginImage(width, height, true);
    if (!image) return nullptr;
    return new Tex{image};
}

bool textureRows(Tex* tex, int level, const unsigned char* rgba, int firstRow, int rows) {
    return tex && vkr::imageRows(tex->image, level, rgba, firstRow, rows);
}

void finishTexture(Tex* tex) {
    if (tex) vkr::finishImage(tex->image);
}

Tex* createHeightTexture(const float* heights, int width, int height) {
    vkr::Image* image = vkr::createFloatImage(heights, width, height);
    if (!image) return nullptr;
    return new Tex{image};
}

glm::ivec2 textureSize(const Tex* tex) {
    return tex && tex->image ? glm::ivec2(tex->image->width, tex->image->height) : glm::ivec2(0);
}

// Cached descriptor sets are keyed by texture address, so each one naming this texture, in either
// place, must leave the cache; otherwise a later texture allocated at the same address would find
// a set pointing at the old image.
void destroyTexture(Tex* tex) {
    if (!tex) return;
    State& s = state();
    std::vector<VkDescriptorSet> sets;
    for (auto it = s.textureSets.begin(); it != s.textureSets.end();) {
        if (std::get<0>(it->first) == tex || std::get<1>(it->first) == tex) {
            sets.push_back(it->second);
            it = s.textureSets.erase(it);
        } else {
            ++it;
        }
    }
    // A submitted frame may still use these sets, so freeing them is deferred. The lambda holds
    // its own copies of the device, pool and list, because the cache entries are already gone when
    // it runs.
    if (!sets.empty() && s.pool) {
        VkDevice device = vkr::device();
        VkDescriptorPool pool = s.pool;
        vkr::deferDestroy([device, pool, sets] {
            vkFreeDescriptorSets(device, pool, uint32_t(sets.size()), sets.data());
        });
    }
    vkr::destroyImage(tex->image);
    delete tex;
}

// Needs at least three vertices and three indices to return true; with fewer, the output is filled
// in but the result is still false.
bool meshGeometry(const Mesh* mesh, MeshGeometry& out) {
    if (!mesh || !mesh->vertexBuffer || !mesh->indexBuffer) return false;
    out.vertexBuffer = uint64_t(mesh->vertexBuffer->buffer);
    out.indexBuffer = uint64_t(mesh->indexBuffer->buffer);
    out.vertexCount = mesh->vertexCount;
    out.indexCount = mesh->indexCount;
    out.stride = 64;
    return mesh->vertexCount > 2 && mesh->indexCount > 2;
}

// Returns the cached set for this pair of textures or makes and caches one. A missing texture is
// replaced by the white one, so both bindings are always written; a failed allocation is not
// cached and is tried again at the next draw.
VkDescriptorSet textureSet(Tex* base, Tex* emissive, bool baseLevel) {
    State& s = state();
    if (!imageOf(base)) base = s.whiteTexture;
    if (!imageOf(emissive)) emissive = s.whiteTexture;
    if (!imageOf(base) || !imageOf(emissive) || !s.pool) return VK_NULL_HANDLE;
    // Settled before the key is built, so a base-level request that cannot be met shares the
    // ordinary set instead of making a duplicate.
    baseLevel = baseLevel && s.baseSampler && base != s.whiteTexture;
    const auto key = std::make_tuple(base, emissive, baseLevel);
    if (auto it = s.textureSets.find(key); it != s.textureSets.end()) return it->second;
    VkDescriptorSetAllocateInfo alloc{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
    alloc.descriptorPool = s.pool;
    alloc.descriptorSetCount = 1;
    alloc.pSetLayouts = &s.textureLayout;
    VkDescriptorSet set = VK_NULL_HANDLE;
    if (!check(vkAllocateDescriptorSets(vkr::device(), &alloc, &set), "Textur-Set")) return VK_NULL_HANDLE;
    auto samplerOf = [&](const Tex* t) { return t == s.whiteTexture && s.whiteSampler ? s.whiteSampler : s.sampler; };
    // A magnified relief's second picture is its heights, read at their base level as well.
    const VkDescriptorImageInfo images[2] = {
        {baseLevel ? s.baseSampler : samplerOf(base), base->image->view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL},
        {baseLevel ? s.baseSampler : samplerOf(emissive), emissive->image->view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL}};
    VkWriteDescriptorSet writes[2]{};
    for (uint32_t i = 0; i < 2; ++i) {
        writes[i].sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
        writes[i].dstSet = set;
        writes[i].dstBinding = i;
        writes[i].descriptorCount = 1;
        writes[i].descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
        writes[i].pImageInfo = &images[i];
    }
    vkUpdateDescriptorSets(vkr::device(), 2, writes, 0, nullptr);
    s.textureSets[key] = set;
    return set;
}

// Opens a scene inside the UI's own rendering, so it needs ImGui's current draw data and the UI
// command buffer. The command buffer is cleared first: after any early return, drawMesh, setJoints
// and narrowScissor do nothing.
bool beginDraw(const ImVec4& clip, ImVec2 rectMin, ImVec2 rectMax, const FrameDesc& frame) {
    State& s = state();
    s.commandBuffer = VK_NULL_HANDLE;
    s.upscalerPass = false;
    if (!ensureInit()) return false;
    VkCommandBuffer cmd = vkr::uiCommandBuffer();
    const ImDrawData* dd = ImGui::GetDrawData();
    if (!cmd || !dd) return false;
    const float x1 = std::max(clip.x, rectMin.x), x2 = std::min(clip.z, rectMax.x);
    const float y1 = std::max(clip.y, rectMin.y), y2 = std::min(clip.w, rectMax.y);
    if (x1 >= x2 || y1 >= y2) return false;
    const ImVec2 d = dd->DisplayPos, f = dd->FramebufferScale;
    // UI coordinates to framebuffer pixels, truncated: 110 with origin 10 and scale 1.5 gives 150.
    auto px = [&](float v, float origin, float scale) { return int32_t((v - origin) * scale); };
    // Vulkan forbids negative scissor offsets, so a scene hanging over the left or top edge is cut
    // at 0.
    const int32_t cx1 = std::max(px(x1, d.x, f.x), 0), cy1 = std::max(px(y1, d.y, f.y), 0);
    const int32_t cx2 = px(x2, d.x, f.x), cy2 = px(y2, d.y, f.y);
    if (cx1 >= cx2 || cy1 >= cy2) return false;
    if (!openDrawing(cmd, frame, false)) return false;

    // The viewport spans the whole scene rectangle, not the clipped part, so a half-scrolled scene
    // keeps its scale and position while the scissor cuts it. Its origin may be negative.
    const float vx = (rectMin.x - d.x) * f.x, vy = (rectMin.y - d.y) * f.y;
    const VkViewport viewport{vx, vy, (rectMax.x - rectMin.x) * f.x, (rectMax.y - rectMin.y) * f.y, 0.0f, 1.0f};
    const VkRect2D scissor{{cx1, cy1}, {uint32_t(cx2 - cx1), uint32_t(cy2 - cy1)}};
    vkCmdSetViewport(cmd, 0, 1, &viewport);
    vkCmdSetScissor(cmd, 0, 1, &scissor);
    s.sceneScissor = scissor;
    // Only this scene's rectangle: other scenes of the frame keep their depth.
    VkClearAttachment clear{};
    clear.aspectMask = VK_IMAGE_ASPECT_DEPTH_BIT;
    clear.clearValue.depthStencil = {1.0f, 0};
    const VkClearRect rect{scissor, 0, 1};
    vkCmdClearAttachments(cmd, 1, &clear, 1, &rect);
    return true;
}

// Opens a scene for the upscaler's pass, at its own size from the origin and outside any UI clip.
// Unlike beginDraw it records no depth clear.
bool beginDlssDraw(int width, int height, const FrameDesc& frame) {
    State& s = state();
    s.commandBuffer = VK_NULL_HANDLE;
    s.upscalerPass = false;
    if (!ensureInit() || width <= 0 || height <= 0 || !ensureDlssPipes()) return false;
    VkCommandBuffer cmd = vkr::currentCommandBuffer();
    if (!cmd || !openDrawing(cmd, frame, true)) return false;
    const VkViewport viewport{0.0f, 0.0f, float(width), float(height), 0.0f, 1.0f};
    const VkRect2D scissor{{0, 0}, {uint32_t(width), uint32_t(height)}};
    vkCmdSetViewport(cmd, 0, 1, &viewport);
    vkCmdSetScissor(cmd, 0, 1, &scissor);
    state().sceneScissor = scissor;
    return true;
}

void setTransparentPass(bool transparent) { state().transparent = transparent; }

// Picks the most specialised pipeline that exists: the draw's own branch, then the plain variant,
// then the full one. The result can still be null, and the caller must skip the draw then. The
// index sum only works while the ray-query entries repeat the order of the others, shifted by
// kRtMainOpaque.
VkPipeline pipelineFor(const DrawU& draw, bool rayQuery, bool magnified, bool sunShadow) {
    const State& s = state();
    const int index = (s.upscalerPass ? kUpscalerOpaque : kMainOpaque) + (s.transparent ? 1 : 0) +
                      (rayQuery ? kRtMainOpaque : 0);
    const gfx::shaders::Branch branch =
        gfx::shaders::fragmentBranch(draw.flags2.w != 0, draw.flags2.z, draw.flags2.x != 0, draw.flags.w, magnified);
    // The texture bits are 1 for a base and 2 for an emissive picture, so a draw with both passes
    // 3. A null result falls through to the more general pipelines below.
    if (s.branchPipelinesOn)
        if (VkPipeline own = branchPipeline(index, branch, s.sunShadow && sunShadow, (draw.flags.y ? 1 : 0) | (draw.flags2.y ? 2 : 0),
                                            s.lightCount, s.pointCount))
            return own;
    // What the plain variant takes as constants must be what the draw has.
    const bool plain = draw.flags2.x == 0 && draw.flags2.z == 0 && draw.flags2.w == 0;
    if (plain && s.pipes.p[kPlainPipes + index]) return s.pipes.p[kPlainPipes + index];
    return s.pipes.p[index];
}

// Fills all 100 matrices whatever the input: 30 joints leave 30 to 99 as identity, more than 100
// are cut off, and null gives identity throughout.
void fillJoints(JointU& out, const glm::mat4* joints, size_t count) {
    const size_t n = joints ? std::min<size_t>(count, 100) : 0;
    for (size_t i = 0; i < 100; ++i) out.j[i] = i < n ? joints[i] : glm::mat4(1.0f);
}

// The joints hold for the following skinned draws until the next call or the next scene. A
// negative count becomes 0 before the cast, which would otherwise turn it into a huge size. If the
// push fails, the previous offset stays.
void setJoints(const glm::mat4* joints, int count) {
    State& s = state();
    if (!s.commandBuffer) return;
    JointU block;
    fillJoints(block, joints, size_t(std::max(count, 0)));
    uint32_t offset = 0;
    if (pushUniforms(&block, sizeof block, offset)) s.jointOffset = offset;
}

// Records one indexed draw into the open scene: it packs the uniforms, finds the texture set and
// pipeline, then binds and draws. Everything that can fail comes before the first recorded
// command, so a skipped draw leaves the command buffer untouched.
void drawMesh(Mesh* mesh, uint32_t firstIndex, uint32_t indexCount, Tex* base, Tex* emissive, const DrawParams& p) {
    State& s = state();
    if (!s.commandBuffer || !mesh || !mesh->vertexBuffer || !mesh->indexBuffer || indexCount == 0) return;
    // A range past the mesh's indices would read outside the index buffer.
    if (uint64_t(firstIndex) + indexCount > mesh->indexCount) return;
    // A texture without an image counts as none, so the flags below tell the shader the same as
    // the white replacement does.
    if (!imageOf(base)) base = nullptr;
    if (!imageOf(emissive)) emissive = nullptr;

    DrawU u;
    u.model = p.model;
    u.color = p.color;
    u.tint = p.tint;
    u.emissive = glm::vec4(p.emissive, p.glow);
    u.emisFactor = glm::vec4(p.emisFactor, 0.0f);
    u.uvCut = glm::vec4(p.uvScale, p.cutoff, p.time);
    u.flags = glm::ivec4(p.skinned, base != nullptr, p.mask, p.unlit);
    // Fire is passed as effect 1 and overrides any effect number the caller set.
    u.flags2 = glm::ivec4(p.blob, emissive != nullptr, p.fire ? 1 : p.effect, p.smoke);
    uint32_t drawOffset = 0;
    if (!pushUniforms(&u, sizeof u, drawOffset)) return;
    // Only the relief ground's branch reads the base level, and only when the caller found it magnified
    // and the ground has its heights.
    const bool baseLevel = base && imageOf(p.heights) &&
                           gfx::shaders::fragmentBranch(p.smoke, u.flags2.z, p.blob, p.unlit ? 1 : 0, p.magnified).baseLevel;
    // At base level the heights take the second binding, in place of the emissive picture.
    VkDescriptorSet set1 = textureSet(base, baseLevel ? p.heights : emissive, baseLevel);
    if (!set1) return;

    // Ray-traced shadows are used only if the matching pipeline exists; until then the draw goes
    // through the shadow-map path.
    const bool rayQuery = rtShadowsActive() && s.pipes.p[(s.upscalerPass ? kRtUpscalerOpaque : kRtMainOpaque) +
                                                         (s.transparent ? 1 : 0)];
    // Without its own pipeline yet, a draw that leaves the taps out takes one that has them: there
    // they all pass.
    const VkPipeline pipeline = pipelineFor(u, rayQuery, baseLevel, !p.noSunShadow || rayQuery);
    // Must match the pipeline chosen above, since set 2 holds acceleration structures in one
    // layout and the shadow map in the other.
    const VkPipelineLayout layout = rayQuery ? s.rayQueryLayout : s.sceneLayout;
    if (!pipeline) return;

    VkCommandBuffer cmd = s.commandBuffer;
    if (pipeline != s.boundPipeline) {
        vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
        s.boundPipeline = pipeline;
    }
    // Vulkan assigns dynamic offsets in binding order, so frame, draw and joints must stay in this
    // sequence.
    const uint32_t offsets[3] = {s.frameOffset, drawOffset, s.jointOffset};
    VkDescriptorSet set0 = frameRing().set;
    vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, layout, 0, 1, &set0, 3, offsets);
    vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, layout, 1, 1, &set1, 0, nullptr);
    // The per-frame sets exist for two frames in flight; the bound keeps the index inside those
    // arrays.
    const uint32_t slot = vkr::frameIndex();
    if (slot < 2) {
        VkDescriptorSet set2 = rayQuery ? s.accelSets[slot] : s.shadowSlots[slot].set;
        if (set2) vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, layout, 2, 1, &set2, 0, nullptr);
    }
    const VkDeviceSize zero = 0;
    vkCmdBindVertexBuffers(cmd, 0, 1, &mesh->vertexBuffer->buffer, &zero);
    vkCmdBindIndexBuffer(cmd, mesh->indexBuffer->buffer, 0, VK_INDEX_TYPE_UINT32);
    vkCmdDrawIndexed(cmd, indexCount, 1, firstIndex, 0, 0);
}

// The quad is two triangles, six indices. Without a quad mesh, drawMesh returns at once.
void drawQuad(Tex* tex, const DrawParams& params) { drawMesh(state().quad, 0, 6, tex, nullptr, params); }

void narrowScissor(int x, int y, int width, int height) {
    State& s = state();
    if (!s.commandBuffer) return;
    VkRect2D r = s.sceneScissor;
    if (width > 0 && height > 0) {
        const VkRect2D& c = s.sceneScissor;
        // Intersects with the scene's scissor in 64 bits, so x + width cannot overflow. A scene
        // from 100 to 300 and a request at 250 with width 100 leave 250 to 300, width 50.
        const int64_t x1 = std::max<int64_t>(x, c.offset.x), y1 = std::max<int64_t>(y, c.offset.y);
        const int64_t x2 = std::min<int64_t>(int64_t(x) + width, int64_t(c.offset.x) + c.extent.width);
        const int64_t y2 = std::min<int64_t>(int64_t(y) + height, int64_t(c.offset.y) + c.extent.height);
        // A request wholly outside the scene hides the following draws; only an empty request
        // restores the full scissor.
        if (x2 <= x1 || y2 <= y1) r.extent = {0, 0};
        else r = {{int32_t(x1), int32_t(y1)}, {uint32_t(x2 - x1), uint32_t(y2 - y1)}};
    }
    vkCmdSetScissor(s.commandBuffer, 0, 1, &r);
}

} // namespace gfx::vks
