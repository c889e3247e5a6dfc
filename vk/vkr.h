#pragma once
// Vulkan core: one process-wide state record and free functions over it. Everything GPU-facing in
// the program asks vkr::active() and runs its OpenGL path when it is false.
#include <volk.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct GLFWwindow;
struct ImDrawData;

namespace vkr {

// Where a buffer's or image's memory lives: a range of one of the allocator's blocks, or device
// memory of its own (render targets, very large resources).
struct Allocation {
    static constexpr uint32_t kOwnMemory = UINT32_MAX;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    uint64_t offset = 0;
    uint64_t size = 0;
    void* mapped = nullptr; // host address of the range when its memory is host-visible
    uint32_t block = kOwnMemory;
    explicit operator bool() const { return memory != VK_NULL_HANDLE; }
};

struct Buffer {
    VkBuffer buffer = VK_NULL_HANDLE;
    Allocation allocation;
    void* mapped = nullptr;  // persistent mapping of host-visible buffers
    uint64_t size = 0;
};

// Sampled RGBA image.
struct Image {
    VkImage image = VK_NULL_HANDLE;
    Allocation allocation;
    VkImageView view = VK_NULL_HANDLE;
    int32_t width = 0;
    int32_t height = 0;
    uint32_t mipLevels = 1;
};

// Render target, shadow map or upscaler image; its layout is tracked by transitionImage.
struct GpuImage {
    VkImage image = VK_NULL_HANDLE;
    Allocation allocation;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    VkImageView view = VK_NULL_HANDLE;
    int32_t width = 0;
    int32_t height = 0;
    VkFormat format = VK_FORMAT_UNDEFINED;
    VkImageLayout layout = VK_IMAGE_LAYOUT_UNDEFINED;
};

// An image the UI draws with; textureId is its descriptor set, used as the ImTextureID.
struct UiTex {
    Image* image = nullptr;
    uint64_t textureId = 0;
};

// requestedAt is the value given with the request of the captured frame, handed back with it.
using CaptureCallback =
    std::function<void(const unsigned char* pixels, int width, int height, bool bgra, double requestedAt)>;

// Start-up and teardown.
void disableMsaa(bool disable);
bool init(GLFWwindow* window);
bool initImGui();
void shutdown();
void waitIdle();
bool check(VkResult result, const char* call);

// Accessors (plain reads of the state record).
bool active();
VkDevice device();
VkInstance instance();
VkPhysicalDevice physicalDevice();
uint32_t graphicsQueueFamily();
uint32_t computeQueueFamily();
uint32_t computeQueueIndex();
VkRenderPass renderPass();
uint32_t msaaSamples();
float maxAnisotropy();
uint64_t uniformAlignment();
bool rayQuerySupported();
// The alignment a ray-query build's scratch buffer must start at (1 without ray queries).
uint64_t scratchAlignment();
uint64_t bufferAddress(VkBuffer buffer);
bool adapterLuid(uint8_t* luid8);
// GPU name and its device-local memory in GiB, for the hardware monitor.
void gpuInfo(std::string& name, double& vramGiB);

// Frames.
bool beginFrame();
void endFrame(ImDrawData* drawData, float r, float g, float b);
VkCommandBuffer currentCommandBuffer();
bool inMainPass();
uint64_t frameNumber();
uint32_t frameIndex();
bool submitMidFrame();
void runUpload(const std::function<void(VkCommandBuffer)>& record);
void deferDestroy(std::function<void()> destroy);
void flushDeferred(bool all);
// The frame being drawn is captured and delivered two frames later, carrying requestedAt.
void requestCapture(bool want, double requestedAt = 0);
void setCaptureCallback(CaptureCallback callback);
bool captureSupported();

// Resources.
// minAlignment, when above the buffer's own alignment, is where its memory must begin as well
// (ray-query scratch buffers; a power of two).
Buffer* createBuffer(uint64_t size, uint32_t usage, const void* data, bool hostVisible, uint64_t minAlignment = 0);
void destroyBuffer(Buffer* buffer);
Image* createImage(const unsigned char* rgba, int width, int height, bool srgbMip);
// The same image made in parts, for a picture too large to go up in one frame: begun empty, the
// rows of each level copied band by band (the first band of level 0 first; the levels below are the
// caller's, skipped where the image keeps one level), then finished (readable). Not to be drawn
// before it is finished.
Image* beginImage(int width, int height, bool srgbMip);
bool imageRows(Image* image, int level, const unsigned char* rgba, int firstRow, int rows);
void finishImage(Image* image);
// One level of single floats (linear filtering), as the relief ground's heights are kept.
Image* createFloatImage(const float* values, int width, int height);
void destroyImage(Image* image);
GpuImage* createGpuImage(int width, int height, VkFormat format, VkImageUsageFlags usage, VkImageAspectFlags aspect);
void destroyGpuImage(GpuImage* image);
VkImageView createImageView(VkImage image, VkFormat format, VkImageAspectFlags aspect, uint32_t levels);
void imageBarrier(VkCommandBuffer cmd, VkImage image, uint32_t baseLevel, uint32_t levelCount, VkImageLayout oldLayout,
                  VkImageLayout newLayout, VkAccessFlags srcAccess, VkAccessFlags dstAccess,
                  VkPipelineStageFlags srcStage, VkPipelineStageFlags dstStage);
void transitionImage(VkCommandBuffer cmd, GpuImage* image, VkImageLayout newLayout, VkPipelineStageFlags srcStage,
                     VkPipelineStageFlags dstStage, VkAccessFlags srcAccess, VkAccessFlags dstAccess);
// Levels of an image with a full mip chain: floor(log2(max side)) + 1.
uint32_t mipLevelCount(int width, int height);

// UI textures.
UiTex* createUiTexture(const unsigned char* rgba, int width, int height);
// The same made in bands (beginImage): its identifier is there from the start, drawn only once
// finished.
UiTex* beginUiTexture(int width, int height);
bool uiTextureRows(UiTex* tex, const unsigned char* rgba, int firstRow, int rows);
void finishUiTexture(UiTex* tex);
uint64_t uiTextureId(const UiTex* tex);
void updateUiTexture(UiTex* tex, const unsigned char* rgba);
void destroyUiTexture(UiTex* tex);
void* imguiTexture(VkImageView view, VkImageLayout layout);
void removeImguiTexture(void* textureId);
// Called after the UI fonts were rebuilt: uploads the new atlas and retires the old picture.
void refreshFontTexture();
// The UI backend's new frame.
void imguiNewFrame();
// Command buffer the UI draw data is being recorded into (draw callbacks record here); null
// outside that recording.
VkCommandBuffer uiCommandBuffer();

// Shaders.
std::vector<uint32_t> glslToSpirv(int stage, const std::string& source, const std::string& name);
std::vector<uint32_t> compileGlsl(bool vertex, const std::string& source, const std::string& name);

// Seams for tests: the loader library's name ("libvulkan.so.1" unless set) and the window size
// query (glfwGetFramebufferSize unless set; a virtual display may not be able to minimise).
void setLoaderName(const std::string& name);
void setFramebufferSizeQuery(std::function<void(GLFWwindow*, int*, int*)> query);

} // namespace vkr

// Callers of the core also reach the scene renderer and the upscaler through this header.
#include "vk/dlss.h"
#include "vk/vks.h"
