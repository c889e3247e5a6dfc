#pragma once
// The Vulkan core's state record. Only vk/ and its tests look inside; everyone else goes through
// the functions of vkr.h.
#include "vk/stop_query.h"
#include "vk/vkr.h"

#include <deque>
#include <map>

namespace vkr {

struct FrameSlot {
    VkCommandBuffer commandBuffer = VK_NULL_HANDLE;
    VkFence inFlight = VK_NULL_HANDLE;
    VkSemaphore imageAvailable = VK_NULL_HANDLE;
};

struct RenderTarget {
    VkImage image = VK_NULL_HANDLE;
    Allocation allocation;
    VkImageView view = VK_NULL_HANDLE;
};

// Host-visible buffer a frame's swapchain image is copied into; read two frames later.
struct CaptureBuffer {
    VkBuffer buffer = VK_NULL_HANDLE;
    Allocation allocation;
    unsigned char* mapped = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    bool pending = false;
    double requestedAt = 0; // handed back with the capture
};

struct DeferredEntry {
    uint64_t frame = 0;
    std::function<void()> destroy;
};

// One large device allocation that buffers or images (never both: bufferImageGranularity) share.
struct MemoryBlock {
    VkDeviceMemory memory = VK_NULL_HANDLE;
    uint64_t size = 0;
    uint64_t used = 0;
    void* mapped = nullptr; // the whole block, mapped for its life when host-visible
    uint32_t type = 0;
    bool images = false;
    bool deviceAddress = false;
    std::map<uint64_t, uint64_t> free; // offset -> size, neighbours merged
};

// The memory allocator: a memory-type search over the device's types and the blocks.
struct MemoryAllocator {
    bool ready = false;
    VkPhysicalDeviceMemoryProperties properties{};
    bool deviceAddress = false;
    std::vector<MemoryBlock> blocks; // a freed block's slot is reused
};

struct State {
    bool active = false;
    bool uiBackendReady = false;
    bool shaderCompilerReady = false;
    GLFWwindow* window = nullptr;
    void* loaderLibrary = nullptr;
    VkInstance instance = VK_NULL_HANDLE;
    VkSurfaceKHR surface = VK_NULL_HANDLE;
    VkPhysicalDevice physicalDevice = VK_NULL_HANDLE;
    VkPhysicalDeviceProperties deviceProperties{};
    VkDevice device = VK_NULL_HANDLE;
    uint32_t graphicsQueueFamily = 0;
    uint32_t computeQueueFamily = 0;
    uint32_t computeQueueIndex = 0;
    VkQueue graphicsQueue = VK_NULL_HANDLE;
    MemoryAllocator allocator;
    VkCommandPool commandPool = VK_NULL_HANDLE;
    FrameSlot frames[2];
    uint32_t frameIndex = 0;
    uint64_t frameNumber = 0;
    bool frameActive = false;
    bool inMainPass = false;
    bool swapchainDirty = false;
    bool deviceLost = false;
    bool skipFenceWait[2] = {false, false};
    // Acquires in a row that found no image within their bound; a few make the swapchain be rebuilt.
    int32_t acquireTimeouts = 0;
    std::function<bool()> stopRequested;
    // One-off submits (uploads, the mid-frame submit) that had not finished within their bound:
    // their fence, and the command buffer to free once it is signalled (null for a frame's own).
    struct LateWork {
        VkFence fence = VK_NULL_HANDLE;
        VkCommandBuffer commandBuffer = VK_NULL_HANDLE;
    };
    std::vector<LateWork> lateWork;
    bool linearFilterSrgb = true;
    bool captureSupported = false;
    bool captureRequested = false;
    double captureRequestedAt = 0;
    bool captureBgra = true;
    CaptureCallback captureCallback;
    CaptureBuffer captureBuffers[2];
    bool msaaDisabled = false;
    float maxAnisotropy = 0;
    bool rayQueryEnabled = false;
    // Where a ray-query build's scratch memory may begin (the device's scratch-offset alignment).
    uint64_t scratchOffsetAlignment = 1;
    bool bufferDeviceAddressEnabled = false;
    VkPhysicalDeviceAccelerationStructureFeaturesKHR accelFeatures{
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ACCELERATION_STRUCTURE_FEATURES_KHR};
    VkPhysicalDeviceRayQueryFeaturesKHR rayQueryFeatures{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_RAY_QUERY_FEATURES_KHR};
    VkPhysicalDeviceVulkan12Features vulkan12Features{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES};
    VkSurfaceFormatKHR surfaceFormat{};
    VkFormat depthFormat = VK_FORMAT_D32_SFLOAT;
    uint32_t msaaSamples = 1;
    VkRenderPass renderPass = VK_NULL_HANDLE;
    VkSwapchainKHR swapchain = VK_NULL_HANDLE;
    VkExtent2D swapchainExtent{0, 0};
    int32_t createdFramebufferWidth = 0;
    int32_t createdFramebufferHeight = 0;
    uint32_t minImageCount = 2;
    std::vector<VkImage> swapchainImages;
    std::vector<VkImageView> swapchainViews;
    std::vector<VkFramebuffer> framebuffers;
    std::vector<VkSemaphore> renderFinished;
    RenderTarget colourTarget;
    RenderTarget depthTarget;
    std::deque<DeferredEntry> deferred;
};

State& state();

// Steps of start-up and the swapchain, shared by the core's files.
bool createInstance();
bool pickGpu();
bool createDevice();
void chooseFormats();
bool createRenderPass();
bool createSwapchain();
void destroySwapchainTargets();
bool createRenderTarget(RenderTarget& target, VkFormat format, VkImageUsageFlags usage, VkImageAspectFlags aspect);
void destroyRenderTarget(RenderTarget& target);
void recordCapture(VkCommandBuffer cmd, VkImage image, uint32_t slot);
void releaseCaptureBuffer(CaptureBuffer& buffer);
void framebufferSize(int& width, int& height);

// Every wait on the driver: wait(slice) is called with a timeout of one short slice until it
// returns anything but VK_TIMEOUT or VK_NOT_READY, boundNs have passed or a stop is asked.
// Returns the last result (VK_TIMEOUT when the bound or the stop ended it).
VkResult waitInSlices(const std::function<VkResult(uint64_t sliceNs)>& wait, uint64_t boundNs);
// The fence within the bound, in slices; the result as waitInSlices gives it.
VkResult waitForFence(VkFence fence, uint64_t boundNs);
// Waits, within a bound, for every frame and upload submitted; false when they did not finish
// (waitIdle is this without the answer).
bool waitForSubmitted();

// The allocator: device memory of a suitable type bound to the buffer or image.
// required: property flags the type must have; preferred: flags tried first.
// minAlignment raises the buffer's own alignment where its use asks for more.
Allocation allocateForBuffer(VkBuffer buffer, VkMemoryPropertyFlags required, VkMemoryPropertyFlags preferred,
                             bool deviceAddress, VkDeviceSize minAlignment = 0);
Allocation allocateForImage(VkImage image, VkMemoryPropertyFlags required, VkMemoryPropertyFlags preferred,
                            bool dedicated);
// Gives the range back to its block (or the memory back to the device) and clears the record.
void freeAllocation(Allocation& allocation);
// Frees every block; the device is idle and about to go.
void releaseMemoryBlocks();
uint32_t findMemoryType(const VkPhysicalDeviceMemoryProperties& properties, uint32_t typeBits,
                        VkMemoryPropertyFlags required, VkMemoryPropertyFlags preferred);

// The UI renderer (imgui_renderer.cpp). imguiCheck receives the UI backend's results; failures
// are logged.
void imguiCheck(VkResult result);
void renderImGui(ImDrawData* drawData, VkCommandBuffer cmd);
void shutdownImGui();
void finalizeShaderCompiler();

} // namespace vkr
