// The UI on Vulkan: the backend's pipeline with a descriptor set per texture id, so pictures as
// well as fonts are drawn; draw callbacks (torch glows, 3D scenes) record into the same pass.
#include "vk/vkr_state.h"

#include "app/log.h"
#include "vk/imgui_backend.h"

#include <backends/imgui_impl_vulkan.h>
#include <imgui.h>

#include <cstring>

namespace vkr {
namespace {

// The UI's pictures, fonts and the upscaler's output share this many descriptor sets.
constexpr uint32_t kTexturePoolSize = 4096;

// Geometry of one frame slot. Both stay null until that slot first draws something with vertices.
struct RenderBuffers {
    Buffer* vertices = nullptr;
    Buffer* indices = nullptr;
};

// The buffers are indexed by state().frameIndex, so the CPU fills one pair while the GPU may still
// read the other. The pool serves the backend as well as imguiTexture.
struct UiRenderer {
    VkDescriptorPool pool = VK_NULL_HANDLE;
    ImguiBackendObjects objects;
    RenderBuffers buffers[2];
    UiTex* font = nullptr;
    VkCommandBuffer recording = VK_NULL_HANDLE;
};
UiRenderer g_ui;

// Asks the device first, whose pointers skip the loader's dispatch. Instance-level functions yield
// null there and come from the instance instead.
PFN_vkVoidFunction loadFunction(const char* name, void*) {
    const State& s = state();
    PFN_vkVoidFunction fn = s.device ? vkGetDeviceProcAddr(s.device, name) : nullptr;
    return fn ? fn : vkGetInstanceProcAddr(s.instance, name);
}

// Grows a host-visible buffer to hold bytes; the one it replaces may still be read by the GPU.
bool ensureBuffer(Buffer*& buffer, uint64_t bytes, VkBufferUsageFlags usage) {
    // Old contents are not carried over, so the caller must write everything again. Growth leaves
    // half as much spare, with a floor of 64 KiB: a need of 100,000 bytes allocates 150,000, a
    // need of 10,000 allocates 65,536. On failure the buffer is left null and the next call tries
    // again.
    if (buffer && buffer->size >= bytes) return true;
    destroyBuffer(buffer);
    buffer = createBuffer(std::max<uint64_t>(bytes + bytes / 2, 64 * 1024), usage, nullptr, true);
    return buffer != nullptr;
}

// Sets what all draws share; the descriptor set and scissor are left to the loop in renderImGui.
// It runs again whenever a draw list asks for a state reset.
void setupRenderState(const ImDrawData* data, VkCommandBuffer cmd, const RenderBuffers& rb, int fbWidth,
                      int fbHeight) {
    vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, g_ui.objects.pipeline);
    // Without vertices renderImGui skips ensureBuffer, so the buffer pointers may still be null
    // here.
    if (data->TotalVtxCount > 0) {
        VkDeviceSize offset = 0;
        vkCmdBindVertexBuffers(cmd, 0, 1, &rb.vertices->buffer, &offset);
        vkCmdBindIndexBuffer(cmd, rb.indices->buffer, 0,
                             sizeof(ImDrawIdx) == 2 ? VK_INDEX_TYPE_UINT16 : VK_INDEX_TYPE_UINT32);
    }
    VkViewport viewport{0, 0, float(fbWidth), float(fbHeight), 0.0f, 1.0f};
    vkCmdSetViewport(cmd, 0, 1, &viewport);
    float transform[4];
    // Scale and translation from UI coordinates to clip space. With a width of 1920 and
    // DisplayPos.x of 100, x = 100 maps to -1 and x = 2020 to 1. Y needs no flip, because Vulkan's
    // clip space points down as the UI's does.
    transform[0] = 2.0f / data->DisplaySize.x;
    transform[1] = 2.0f / data->DisplaySize.y;
    transform[2] = -1.0f - data->DisplayPos.x * transform[0];
    transform[3] = -1.0f - data->DisplayPos.y * transform[1];
    vkCmdPushConstants(cmd, g_ui.objects.pipelineLayout, VK_SHADER_STAGE_VERTEX_BIT, 0, sizeof transform, transform);
}

// Releases at once, without the deferred queue, so the GPU must be done with the texture. The
// descriptor set goes before the view it refers to.
void destroyUiTextureNow(UiTex* tex) {
    if (!tex) return;
    if (tex->textureId) removeImguiTexture(reinterpret_cast<void*>(static_cast<uintptr_t>(tex->textureId)));
    if (Image* image = tex->image) {
        VkDevice device = state().device;
        if (image->view) vkDestroyImageView(device, image->view, nullptr);
        if (image->image) vkDestroyImage(device, image->image, nullptr);
        freeAllocation(image->allocation);
        delete image;
    }
    delete tex;
}

} // namespace

// Vulkan errors are negative; positive results such as VK_TIMEOUT are mere status and pass
// silently. An error is logged and does not stop the caller.
void imguiCheck(VkResult result) {
    if (result < 0) logError("Vulkan (ImGui): Fehler " + std::to_string(int(result)));
}

// Repeated calls return true without doing anything. Each failure after the pool is created
// destroys it and resets g_ui, so a later call starts from scratch.
bool initImGui() {
    State& s = state();
    if (!s.active) return false;
    if (s.uiBackendReady) return true;
    VkDescriptorPoolSize size{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, kTexturePoolSize};
    VkDescriptorPoolCreateInfo pool{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
    // removeImguiTexture frees sets one by one, which Vulkan allows only for pools created with
    // this flag.
    pool.flags = VK_DESCRIPTOR_POOL_CREATE_FREE_DESCRIPTOR_SET_BIT;
    pool.maxSets = kTexturePoolSize;
    pool.poolSizeCount = 1;
    pool.pPoolSizes = &size;
    if (!check(vkCreateDescriptorPool(s.device, &pool, nullptr, &g_ui.pool), "vkCreateDescriptorPool")) {
        g_ui = UiRenderer{};
        return false;
    }
    // The backend calls Vulkan through pointers loaded here, so this must come before its Init.
    if (!ImGui_ImplVulkan_LoadFunctions(loadFunction)) {
        vkDestroyDescriptorPool(s.device, g_ui.pool, nullptr);
        g_ui = UiRenderer{};
        return false;
    }
    ImGui_ImplVulkan_InitInfo info{};
    info.Instance = s.instance;
    info.PhysicalDevice = s.physicalDevice;
    info.Device = s.device;
    info.QueueFamily = s.graphicsQueueFamily;
    info.Queue = s.graphicsQueue;
    info.DescriptorPool = g_ui.pool;
    info.Subpass = 0;
    info.MinImageCount = s.minImageCount;
    // The backend requires at least MinImageCount. With a minimum of 2, three swapchain images
    // give 3, and an empty swapchain still gives 2.
    info.ImageCount = std::max<uint32_t>(s.minImageCount, uint32_t(s.swapchainImages.size()));
    // Must match the sample count of s.renderPass, since the backend's pipeline is built for that
    // pass.
    info.MSAASamples = VkSampleCountFlagBits(s.msaaSamples);
    info.CheckVkResultFn = imguiCheck;
    // The backend's objects exist only once Init has succeeded, hence the order. The handles are
    // copied this once; a pipeline the backend built anew would have to be fetched again.
    s.uiBackendReady = ImGui_ImplVulkan_Init(&info, s.renderPass) && imguiBackendObjects(g_ui.objects);
    if (!s.uiBackendReady) {
        // Init may have succeeded with only the handles missing. The user data pointer tells
        // whether there is a backend to shut down.
        if (ImGui::GetIO().BackendRendererUserData) ImGui_ImplVulkan_Shutdown();
        vkDestroyDescriptorPool(s.device, g_ui.pool, nullptr);
        g_ui = UiRenderer{};
    }
    return s.uiBackendReady;
}

void shutdownImGui() {
    State& s = state();
    if (!s.uiBackendReady) return;
    // The device is idle here; nothing waits for the deferred queue any more.
    destroyUiTextureNow(g_ui.font);
    g_ui.font = nullptr;
    for (RenderBuffers& rb : g_ui.buffers) {
        for (Buffer* b : {rb.vertices, rb.indices}) {
            if (!b) continue;
            if (b->buffer) vkDestroyBuffer(s.device, b->buffer, nullptr);
            freeAllocation(b->allocation);
            delete b;
        }
    }
    // The UI context may already be gone, and the backend keeps its data there. Clearing the atlas
    // id keeps it from naming a freed set.
    if (ImGui::GetCurrentContext()) {
        ImGui::GetIO().Fonts->SetTexID(nullptr);
        if (ImGui::GetIO().BackendRendererUserData) ImGui_ImplVulkan_Shutdown();
    }
    // Goes last, after the font's set and the backend that used it. This also frees every set
    // still allocated, so ids handed out by imguiTexture end here.
    if (g_ui.pool) vkDestroyDescriptorPool(s.device, g_ui.pool, nullptr);
    // The null pool makes any later removeImguiTexture call return early instead of freeing into a
    // destroyed pool.
    g_ui = UiRenderer{};
    s.uiBackendReady = false;
}

// Uploads the current atlas and makes it the font picture. The new texture is created before the
// old one is given up, so a failure leaves the previous font in use.
void refreshFontTexture() {
    if (!state().uiBackendReady || !ImGui::GetCurrentContext()) return;
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    UiTex* font = createUiTexture(pixels, width, height);
    if (!font) return;
    // Frames in flight may still draw with the old atlas picture; it goes two frames later.
    destroyUiTexture(g_ui.font);
    g_ui.font = font;
    ImGui::GetIO().Fonts->SetTexID(reinterpret_cast<ImTextureID>(static_cast<uintptr_t>(font->textureId)));
}

void imguiNewFrame() {
    if (!state().uiBackendReady) return;
    ImGui_ImplVulkan_NewFrame();
    // The font is made on the first frame rather than in initImGui; if that fails, the pointer
    // stays null and the next frame tries again.
    if (!g_ui.font) refreshFontTexture();
}

// Lets draw callbacks record into the buffer being filled. Null except while renderImGui is
// replaying the draw lists.
VkCommandBuffer uiCommandBuffer() { return g_ui.recording; }

// Copies all draw lists into the slot's two buffers, then replays their commands. It must run
// inside the main render pass, as endFrame does. An empty framebuffer or a failed buffer
// allocation draws nothing.
void renderImGui(ImDrawData* data, VkCommandBuffer cmd) {
    if (!state().uiBackendReady || !data || !cmd) return;
    const int fbWidth = int(data->DisplaySize.x * data->FramebufferScale.x);
    const int fbHeight = int(data->DisplaySize.y * data->FramebufferScale.y);
    if (fbWidth <= 0 || fbHeight <= 0) return;

    // beginFrame has waited for this slot's fence, so the GPU no longer reads these buffers and
    // they can be overwritten in place.
    RenderBuffers& rb = g_ui.buffers[state().frameIndex];
    if (data->TotalVtxCount > 0) {
        const uint64_t vtxBytes = uint64_t(data->TotalVtxCount) * sizeof(ImDrawVert);
        const uint64_t idxBytes = uint64_t(data->TotalIdxCount) * sizeof(ImDrawIdx);
        if (!ensureBuffer(rb.vertices, vtxBytes, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT) ||
            !ensureBuffer(rb.indices, idxBytes, VK_BUFFER_USAGE_INDEX_BUFFER_BIT))
            return;
        auto* vtx = static_cast<ImDrawVert*>(rb.vertices->mapped);
        auto* idx = static_cast<ImDrawIdx*>(rb.indices->mapped);
        // Lists are packed back to back with their indices unchanged, still counting from their
        // own list's start; the offsets passed to the draw make up for that.
        for (int n = 0; n < data->CmdListsCount; ++n) {
            const ImDrawList* list = data->CmdLists[n];
            std::memcpy(vtx, list->VtxBuffer.Data, size_t(list->VtxBuffer.Size) * sizeof(ImDrawVert));
            std::memcpy(idx, list->IdxBuffer.Data, size_t(list->IdxBuffer.Size) * sizeof(ImDrawIdx));
            vtx += list->VtxBuffer.Size;
            idx += list->IdxBuffer.Size;
        }
    }

    g_ui.recording = cmd;
    setupRenderState(data, cmd, rb, fbWidth, fbHeight);
    VkDescriptorSet bound = VK_NULL_HANDLE;
    const ImVec2 clipOff = data->DisplayPos;
    const ImVec2 clipScale = data->FramebufferScale;
    // Where the current list starts in the shared buffers. If the first list has 400 vertices and
    // 600 indices, a command in the second with IdxOffset 30 reads from index 630 with 400 added
    // to each index.
    int vtxOffset = 0;
    int idxOffset = 0;
    for (int n = 0; n < data->CmdListsCount; ++n) {
        const ImDrawList* list = data->CmdLists[n];
        for (int c = 0; c < list->CmdBuffer.Size; ++c) {
            const ImDrawCmd* pcmd = &list->CmdBuffer[c];
            if (pcmd->UserCallback) {
                // This value is a marker, not a function to call. Clearing bound makes the next
                // draw bind its set again. Other callbacks leave bound as it is, so one that
                // changes the pipeline or sets must be followed by this marker.
                if (pcmd->UserCallback == ImDrawCallback_ResetRenderState) {
                    setupRenderState(data, cmd, rb, fbWidth, fbHeight);
                    bound = VK_NULL_HANDLE;
                } else {
                    pcmd->UserCallback(list, pcmd);
                }
                continue;
            }
            // From UI coordinates to framebuffer pixels: with DisplayPos.x 10 and scale 2, a clip
            // range of 110 to 210 becomes 200 to 400. Clamping matters because Vulkan forbids
            // negative scissor offsets, and the test below keeps the unsigned extent from
            // wrapping.
            float x0 = (pcmd->ClipRect.x - clipOff.x) * clipScale.x;
            float y0 = (pcmd->ClipRect.y - clipOff.y) * clipScale.y;
            float x1 = std::min((pcmd->ClipRect.z - clipOff.x) * clipScale.x, float(fbWidth));
            float y1 = std::min((pcmd->ClipRect.w - clipOff.y) * clipScale.y, float(fbHeight));
            x0 = std::max(x0, 0.0f);
            y0 = std::max(y0, 0.0f);
            if (x1 <= x0 || y1 <= y0) continue;
            // A command without a texture has nothing to sample; skipping it beats a device fault.
            auto set = reinterpret_cast<VkDescriptorSet>(pcmd->TextureId);
            if (!set) continue;
            if (set != bound) {
                vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, g_ui.objects.pipelineLayout, 0, 1, &set,
                                        0, nullptr);
                bound = set;
            }
            VkRect2D scissor{{int32_t(x0), int32_t(y0)}, {uint32_t(x1 - x0), uint32_t(y1 - y0)}};
            vkCmdSetScissor(cmd, 0, 1, &scissor);
            vkCmdDrawIndexed(cmd, pcmd->ElemCount, 1, pcmd->IdxOffset + uint32_t(idxOffset),
                             int32_t(pcmd->VtxOffset) + vtxOffset, 0);
        }
        // Advanced by whole lists, in step with the copy loop above, whatever commands were
        // skipped.
        idxOffset += list->IdxBuffer.Size;
        vtxOffset += list->VtxBuffer.Size;
    }
    g_ui.recording = VK_NULL_HANDLE;
}

// The id is the descriptor set itself, as renderImGui casts it back. It takes one place in the
// pool until removeImguiTexture; null means no backend, no view or no set to be had. The view must
// outlive the id, and the image must be in the given layout when sampled.
void* imguiTexture(VkImageView view, VkImageLayout layout) {
    State& s = state();
    if (!s.uiBackendReady || !view) return nullptr;
    VkDescriptorSetAllocateInfo alloc{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
    alloc.descriptorPool = g_ui.pool;
    alloc.descriptorSetCount = 1;
    alloc.pSetLayouts = &g_ui.objects.setLayout;
    VkDescriptorSet set = VK_NULL_HANDLE;
    if (!check(vkAllocateDescriptorSets(s.device, &alloc, &set), "vkAllocateDescriptorSets")) return nullptr;
    // The set layout carries the backend's sampler; only the view and layout are written.
    VkDescriptorImageInfo image{VK_NULL_HANDLE, view, layout};
    VkWriteDescriptorSet write{VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
    write.dstSet = set;
    write.descriptorCount = 1;
    write.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
    write.pImageInfo = &image;
    vkUpdateDescriptorSets(s.device, 1, &write, 0, nullptr);
    return reinterpret_cast<void*>(set);
}

// Frees at once, so no submitted frame may still use the set; destroyUiTexture gets here through
// the deferred queue for that reason.
void removeImguiTexture(void* textureId) {
    State& s = state();
    if (!textureId || !s.device || !g_ui.pool) return;
    auto set = reinterpret_cast<VkDescriptorSet>(textureId);
    vkFreeDescriptorSets(s.device, g_ui.pool, 1, &set);
}

namespace {

// Takes over the image: on failure it is destroyed here, so callers have nothing to clean up. A
// null image passes through as null.
UiTex* uiTextureOf(Image* image) {
    if (!image) return nullptr;
    void* id = imguiTexture(image->view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    if (!id) {
        destroyImage(image);
        return nullptr;
    }
    return new UiTex{image, uint64_t(reinterpret_cast<uintptr_t>(id))};
}

} // namespace

UiTex* createUiTexture(const unsigned char* rgba, int width, int height) {
    if (!state().uiBackendReady) return nullptr;
    return uiTextureOf(createImage(rgba, width, height, false));
}

// Starts a texture filled in pieces: uiTextureRows for the rows, then finishUiTexture. The id
// exists from the start, before any pixels are in.
UiTex* beginUiTexture(int width, int height) {
    if (!state().uiBackendReady) return nullptr;
    return uiTextureOf(beginImage(width, height, false));
}

bool uiTextureRows(UiTex* tex, const unsigned char* rgba, int firstRow, int rows) {
    return tex && imageRows(tex->image, 0, rgba, firstRow, rows);
}

void finishUiTexture(UiTex* tex) {
    if (tex) finishImage(tex->image);
}

// A null texture gives 0, and renderImGui skips commands with that id.
uint64_t uiTextureId(const UiTex* tex) { return tex ? tex->textureId : 0; }

// Replaces all pixels while size and id stay the same. rgba must hold width × height × 4 bytes
// without row padding, so 131,072 for 256 × 128.
void updateUiTexture(UiTex* tex, const unsigned char* rgba) {
    if (!tex || !tex->image || !rgba) return;
    Image* image = tex->image;
    const uint64_t bytes = uint64_t(image->width) * uint64_t(image->height) * 4;
    Buffer* staging = createBuffer(bytes, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, rgba, true);
    if (!staging) return;
    // runUpload calls this before it returns, so capturing locals by reference is sound. The
    // commands go into the current frame when outside the main pass, otherwise into a one-off
    // submission.
    runUpload([&](VkCommandBuffer cmd) {
        // Earlier draws only read the image, so there are no writes to flush and the source access
        // is 0; the stages alone hold the copy back until those reads are over.
        imageBarrier(cmd, image->image, 0, 1, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
                     VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 0, VK_ACCESS_TRANSFER_WRITE_BIT,
                     VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT);
        VkBufferImageCopy copy{};
        copy.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
        copy.imageExtent = {uint32_t(image->width), uint32_t(image->height), 1};
        vkCmdCopyBufferToImage(cmd, staging->buffer, image->image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &copy);
        imageBarrier(cmd, image->image, 0, 1, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                     VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_SHADER_READ_BIT,
                     VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT);
    });
    destroyBuffer(staging);
}

// The texture object is gone on return, while the GPU side may still be in use by earlier frames.
void destroyUiTexture(UiTex* tex) {
    if (!tex) return;
    if (tex->textureId) {
        void* id = reinterpret_cast<void*>(static_cast<uintptr_t>(tex->textureId));
        // Captures the id by value because tex is deleted below. Queued in frame 10, it runs in
        // frame 12 at the earliest.
        deferDestroy([id] { removeImguiTexture(id); });
    }
    if (tex->image) destroyImage(tex->image);
    delete tex;
}

} // namespace vkr
