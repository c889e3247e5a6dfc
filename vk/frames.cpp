// Frame loop of the Vulkan core: two frames in flight, submission, presentation, uploads,
// deferred destruction and frame capture.
#include "vk/vkr_state.h"

#include "app/log.h"
#include "vk/dlss.h"

#include <backends/imgui_impl_vulkan.h>

#include <algorithm>
#include <chrono>

namespace vkr {
namespace {

// Two seconds: a GPU that has not finished a frame by then is treated as gone.
constexpr uint64_t kFenceTimeoutNs = 2'000'000'000ull;
// Waits on the driver are made in slices this long, so that a stop is heeded within one.
constexpr uint64_t kWaitSliceNs = 50'000'000ull;
// The presentation engine hands an image back within a frame or two; none within a second is a
// window system that has stopped answering, and the frame is skipped.
constexpr uint64_t kAcquireBoundNs = 1'000'000'000ull;
// Skipped acquires in a row after which the swapchain is built anew.
constexpr int32_t kAcquireTimeoutsBeforeRebuild = 3;

bool beginCommandBuffer(VkCommandBuffer cmd) {
    VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    return vkBeginCommandBuffer(cmd, &begin) == VK_SUCCESS;
}

bool stopAsked() {
    const State& s = state();
    return s.stopRequested && s.stopRequested();
}

VkFence createFence() {
    VkFenceCreateInfo info{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
    VkFence fence = VK_NULL_HANDLE;
    if (vkCreateFence(state().device, &info, nullptr, &fence) != VK_SUCCESS) return VK_NULL_HANDLE;
    return fence;
}

// One-off work that finished late is released here; with wait, it is waited for within the bound.
// False when some of it is still running.
bool releaseLateWork(bool wait) {
    State& s = state();
    std::erase_if(s.lateWork, [&](const State::LateWork& w) {
        const VkResult done = wait ? waitForFence(w.fence, kFenceTimeoutNs) : vkGetFenceStatus(s.device, w.fence);
        if (done == VK_TIMEOUT || done == VK_NOT_READY) return false;
        vkDestroyFence(s.device, w.fence, nullptr);
        if (w.commandBuffer) vkFreeCommandBuffers(s.device, s.commandPool, 1, &w.commandBuffer);
        return true;
    });
    return s.lateWork.empty();
}

// What became of one command buffer submitted alone: the submit's result, then the wait's.
struct OneOff {
    VkResult submitted = VK_SUCCESS;
    VkResult finished = VK_SUCCESS;
};

// Submits one command buffer alone and waits for it within the bound. Work still running then is
// kept as late work (with its command buffer when owned, freed with it) and finishes as VK_TIMEOUT.
OneOff submitAndWait(VkCommandBuffer cmd, bool ownedBuffer) {
    State& s = state();
    OneOff r;
    VkFence done = createFence();
    if (!done) {
        r.submitted = VK_ERROR_OUT_OF_HOST_MEMORY;
        return r;
    }
    VkSubmitInfo submit{VK_STRUCTURE_TYPE_SUBMIT_INFO};
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &cmd;
    r.submitted = vkQueueSubmit(s.graphicsQueue, 1, &submit, done);
    if (r.submitted == VK_SUCCESS) r.finished = waitForFence(done, kFenceTimeoutNs);
    if (r.submitted == VK_SUCCESS && r.finished == VK_TIMEOUT)
        s.lateWork.push_back({done, ownedBuffer ? cmd : VK_NULL_HANDLE});
    else
        vkDestroyFence(s.device, done, nullptr);
    return r;
}

} // namespace

VkResult waitInSlices(const std::function<VkResult(uint64_t)>& wait, uint64_t boundNs) {
    const auto start = std::chrono::steady_clock::now();
    auto spent = [&] {
        return uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count());
    };
    for (;;) {
        const uint64_t before = spent();
        const VkResult r = wait(before < boundNs ? std::min(kWaitSliceNs, boundNs - before) : 0);
        if (r != VK_TIMEOUT && r != VK_NOT_READY) return r;
        if (spent() >= boundNs || stopAsked()) return VK_TIMEOUT;
    }
}

VkResult waitForFence(VkFence fence, uint64_t boundNs) {
    VkDevice device = state().device;
    return waitInSlices([&](uint64_t slice) { return vkWaitForFences(device, 1, &fence, VK_TRUE, slice); }, boundNs);
}

bool waitForSubmitted() {
    State& s = state();
    if (!s.device) return true;
    bool settled = releaseLateWork(true);
    for (uint32_t slot = 0; slot < 2; ++slot) {
        // A fence reset for a submit that failed is never signalled: there is nothing to wait for.
        if (s.skipFenceWait[slot] || !s.frames[slot].inFlight) continue;
        settled = waitForFence(s.frames[slot].inFlight, kFenceTimeoutNs) == VK_SUCCESS && settled;
    }
    return settled;
}

void waitIdle() { waitForSubmitted(); }

void setStopQuery(std::function<bool()> stopRequested) { state().stopRequested = std::move(stopRequested); }

bool beginFrame() {
    State& s = state();
    if (!s.active || s.deviceLost) return false;
    int width = 0, height = 0;
    framebufferSize(width, height);
    if (width <= 0 || height <= 0) return false;

    if (s.swapchainDirty || !s.swapchain || width != s.createdFramebufferWidth ||
        height != s.createdFramebufferHeight) {
        // The old images may still be drawn into; a device that does not finish them in time
        // leaves the rebuild to a later frame.
        if (!waitForSubmitted()) return false;
        destroySwapchainTargets();
        if (!createSwapchain()) {
            s.swapchainDirty = true;
            return false;
        }
        s.swapchainDirty = false;
        if (s.uiBackendReady) ImGui_ImplVulkan_SetMinImageCount(s.minImageCount);
        if (!s.swapchain) return false;
    }

    const uint32_t slot = s.frameIndex;
    FrameSlot& frame = s.frames[slot];
    if (s.skipFenceWait[slot]) {
        // The fence was reset for a submit that failed; it will never be signalled.
        s.skipFenceWait[slot] = false;
    } else {
        VkResult wait = waitForFence(frame.inFlight, kFenceTimeoutNs);
        if (wait == VK_TIMEOUT && stopAsked()) return false; // the program ends; the device is not lost
        if (wait == VK_TIMEOUT || wait == VK_ERROR_DEVICE_LOST) {
            logWarn("Vulkan: GPU antwortet nicht — Frame abgebrochen");
            s.deviceLost = true;
            return false;
        }
        if (wait != VK_SUCCESS) check(wait, "vkWaitForFences");
        CaptureBuffer& capture = s.captureBuffers[slot];
        if (capture.pending && capture.mapped && s.captureCallback)
            s.captureCallback(capture.mapped, capture.width, capture.height, s.captureBgra, capture.requestedAt);
        capture.pending = false;
    }

    if (!s.lateWork.empty()) releaseLateWork(false);
    s.frameNumber += 1;
    dlss::beginFrame(s.frameNumber);
    flushDeferred(false);

    vkResetCommandBuffer(frame.commandBuffer, 0);
    if (!beginCommandBuffer(frame.commandBuffer)) return false;
    s.frameActive = true;
    return true;
}

void endFrame(ImDrawData* drawData, float r, float g, float b) {
    State& s = state();
    if (!s.frameActive) return;
    const uint32_t slot = s.frameIndex;
    FrameSlot& frame = s.frames[slot];
    VkCommandBuffer cmd = frame.commandBuffer;

    uint32_t imageIndex = 0;
    const VkResult acquire = waitInSlices(
        [&](uint64_t slice) {
            return vkAcquireNextImageKHR(s.device, s.swapchain, slice, frame.imageAvailable, VK_NULL_HANDLE, &imageIndex);
        },
        kAcquireBoundNs);
    const bool acquired = acquire == VK_SUCCESS || acquire == VK_SUBOPTIMAL_KHR;
    if (acquire == VK_TIMEOUT) {
        // Nothing is drawn this time; a window system that keeps its images gets a new swapchain.
        if (s.acquireTimeouts == 0 && !stopAsked()) logWarn("Vulkan: kein Bild der Swapchain frei — Frame übersprungen");
        if (++s.acquireTimeouts >= kAcquireTimeoutsBeforeRebuild) {
            s.swapchainDirty = true;
            s.acquireTimeouts = 0;
        }
    } else {
        s.acquireTimeouts = 0;
    }
    if (acquire == VK_SUBOPTIMAL_KHR || acquire == VK_ERROR_OUT_OF_DATE_KHR)
        s.swapchainDirty = true;
    else if (!acquired && acquire != VK_TIMEOUT)
        check(acquire, "vkAcquireNextImageKHR");

    if (acquired) {
        VkClearValue clears[3]{};
        clears[0].color = {{r, g, b, 1.0f}};
        clears[1].depthStencil = {1.0f, 0};
        clears[2].color = clears[0].color;
        VkRenderPassBeginInfo pass{VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO};
        pass.renderPass = s.renderPass;
        pass.framebuffer = s.framebuffers[imageIndex];
        pass.renderArea = {{0, 0}, s.swapchainExtent};
        pass.clearValueCount = s.msaaSamples > 1 ? 3 : 2;
        pass.pClearValues = clears;
        vkCmdBeginRenderPass(cmd, &pass, VK_SUBPASS_CONTENTS_INLINE);
        s.inMainPass = true;
        if (drawData) renderImGui(drawData, cmd);
        s.inMainPass = false;
        vkCmdEndRenderPass(cmd);
        if (s.captureRequested && s.captureSupported && s.captureCallback)
            recordCapture(cmd, s.swapchainImages[imageIndex], slot);
    }
    s.captureRequested = false;
    vkEndCommandBuffer(cmd);
    s.frameActive = false;
    vkResetFences(s.device, 1, &frame.inFlight);

    VkSubmitInfo submit{VK_STRUCTURE_TYPE_SUBMIT_INFO};
    const VkPipelineStageFlags waitStage = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &cmd;
    if (acquired) {
        submit.waitSemaphoreCount = 1;
        submit.pWaitSemaphores = &frame.imageAvailable;
        submit.pWaitDstStageMask = &waitStage;
        submit.signalSemaphoreCount = 1;
        submit.pSignalSemaphores = &s.renderFinished[imageIndex];
    }
    VkResult submitted = vkQueueSubmit(s.graphicsQueue, 1, &submit, frame.inFlight);
    if (!check(submitted, "vkQueueSubmit")) {
        s.skipFenceWait[slot] = true;
        s.captureBuffers[slot].pending = false;
        if (submitted == VK_ERROR_DEVICE_LOST) s.deviceLost = true;
    } else if (acquired) {
        VkPresentInfoKHR present{VK_STRUCTURE_TYPE_PRESENT_INFO_KHR};
        present.waitSemaphoreCount = 1;
        present.pWaitSemaphores = &s.renderFinished[imageIndex];
        present.swapchainCount = 1;
        present.pSwapchains = &s.swapchain;
        present.pImageIndices = &imageIndex;
        VkResult shown = dlss::present(s.graphicsQueue, &present);
        if (shown == VK_SUBOPTIMAL_KHR || shown == VK_ERROR_OUT_OF_DATE_KHR) s.swapchainDirty = true;
    }
    s.frameIndex = 1 - s.frameIndex;
}

VkCommandBuffer currentCommandBuffer() {
    const State& s = state();
    return s.frameActive ? s.frames[s.frameIndex].commandBuffer : VK_NULL_HANDLE;
}

bool inMainPass() { return state().inMainPass; }
uint64_t frameNumber() { return state().frameNumber; }
uint32_t frameIndex() { return state().frameIndex; }

bool submitMidFrame() {
    State& s = state();
    if (!s.frameActive || s.deviceLost) return false;
    VkCommandBuffer cmd = s.frames[s.frameIndex].commandBuffer;
    s.frameActive = false;
    if (vkEndCommandBuffer(cmd) != VK_SUCCESS) return false;
    const OneOff run = submitAndWait(cmd, false);
    if (!check(run.submitted, "vkQueueSubmit (DLSS)")) {
        if (run.submitted == VK_ERROR_DEVICE_LOST) s.deviceLost = true;
        return false;
    }
    // Also a wait that ran out: the slot's command buffer may still be running and is never reused.
    if (run.finished != VK_SUCCESS) {
        s.deviceLost = true;
        return false;
    }
    vkResetCommandBuffer(cmd, 0);
    if (!beginCommandBuffer(cmd)) return false;
    s.frameActive = true;
    return true;
}

void runUpload(const std::function<void(VkCommandBuffer)>& record) {
    State& s = state();
    if (!s.device || !record) return;
    if (s.frameActive && !s.inMainPass) {
        record(s.frames[s.frameIndex].commandBuffer);
        return;
    }
    // Outside a frame, or inside the main pass where transfers are not allowed: a one-off buffer.
    VkCommandBufferAllocateInfo alloc{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
    alloc.commandPool = s.commandPool;
    alloc.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    alloc.commandBufferCount = 1;
    VkCommandBuffer cmd = VK_NULL_HANDLE;
    if (!check(vkAllocateCommandBuffers(s.device, &alloc, &cmd), "Upload-Befehlspuffer")) return;
    beginCommandBuffer(cmd);
    record(cmd);
    vkEndCommandBuffer(cmd);
    // Work still running after the bound is freed once it has finished (late work); the buffers it
    // reads are released through the deferred queue, behind the frames submitted after it.
    if (submitAndWait(cmd, true).finished != VK_TIMEOUT) vkFreeCommandBuffers(s.device, s.commandPool, 1, &cmd);
}

void deferDestroy(std::function<void()> destroy) {
    State& s = state();
    if (!s.device) return;
    s.deferred.push_back({s.frameNumber, std::move(destroy)});
}

void flushDeferred(bool all) {
    State& s = state();
    while (!s.deferred.empty()) {
        // Queued in frame N: the fence waited at the start of frame N + 2 covers frame N's work.
        if (!all && s.deferred.front().frame + 2 > s.frameNumber) break;
        std::function<void()> destroy = std::move(s.deferred.front().destroy);
        s.deferred.pop_front();
        if (destroy) destroy();
    }
}

void requestCapture(bool want, double requestedAt) {
    State& s = state();
    s.captureRequested = want && s.captureSupported && bool(s.captureCallback);
    s.captureRequestedAt = requestedAt;
}

void setCaptureCallback(CaptureCallback callback) { state().captureCallback = std::move(callback); }

bool captureSupported() { return state().active && state().captureSupported; }

void releaseCaptureBuffer(CaptureBuffer& buffer) {
    VkDevice device = state().device;
    if (device) {
        if (buffer.buffer) vkDestroyBuffer(device, buffer.buffer, nullptr);
        freeAllocation(buffer.allocation);
    }
    buffer = CaptureBuffer{};
}

void recordCapture(VkCommandBuffer cmd, VkImage image, uint32_t slot) {
    State& s = state();
    const int width = int(s.swapchainExtent.width);
    const int height = int(s.swapchainExtent.height);
    if (width < 2 || height < 2) return;
    CaptureBuffer& capture = s.captureBuffers[slot];
    if (!capture.buffer || capture.width != width || capture.height != height || !capture.mapped) {
        releaseCaptureBuffer(capture);
        VkBufferCreateInfo info{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
        info.size = uint64_t(width) * uint64_t(height) * 4;
        info.usage = VK_BUFFER_USAGE_TRANSFER_DST_BIT;
        info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
        if (!check(vkCreateBuffer(s.device, &info, nullptr, &capture.buffer), "Aufnahme-Puffer")) {
            capture = CaptureBuffer{};
            return;
        }
        // Read back by the CPU: cached memory when there is such, coherent always.
        capture.allocation = allocateForBuffer(capture.buffer,
                                               VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT,
                                               VK_MEMORY_PROPERTY_HOST_CACHED_BIT, false);
        void* mapped = capture.allocation.mapped;
        if (!capture.allocation || !mapped) {
            check(VK_ERROR_OUT_OF_DEVICE_MEMORY, "Aufnahme-Puffer");
            releaseCaptureBuffer(capture);
            return;
        }
        capture.mapped = static_cast<unsigned char*>(mapped);
        capture.width = width;
        capture.height = height;
    }
    imageBarrier(cmd, image, 0, 1, VK_IMAGE_LAYOUT_PRESENT_SRC_KHR, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                 VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT, VK_ACCESS_TRANSFER_READ_BIT,
                 VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT);
    VkBufferImageCopy region{};
    region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.imageExtent = {uint32_t(width), uint32_t(height), 1};
    vkCmdCopyImageToBuffer(cmd, image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, capture.buffer, 1, &region);
    imageBarrier(cmd, image, 0, 1, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_IMAGE_LAYOUT_PRESENT_SRC_KHR,
                 VK_ACCESS_TRANSFER_READ_BIT, 0, VK_PIPELINE_STAGE_TRANSFER_BIT,
                 VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT);
    // The CPU reads the copy after the slot's fence; make the transfer's writes visible to it.
    VkMemoryBarrier hostRead{VK_STRUCTURE_TYPE_MEMORY_BARRIER};
    hostRead.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    hostRead.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
    vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0, 1, &hostRead, 0,
                         nullptr, 0, nullptr);
    capture.pending = true;
    capture.requestedAt = s.captureRequestedAt;
}

} // namespace vkr
