// The Vulkan core on Mesa's software device: start-up and its failures, frames, deferred
// destruction, resources, swapchain rebuilds and capture. Needs a display (xvfb-run).
#include "tests/vk/vk_window.h"

#include "vk/vkr.h"
#include "vk/vkr_choices.h"

#include "tests/fakes/test_support.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace {

using testsupport::LogCapture;
using vktest::VulkanWindowTest;

class CoreStart : public ::testing::Test {
protected:
    void SetUp() override {
        if (!vktest::haveDisplay() || !glfwInit()) GTEST_SKIP() << "needs a display (run under xvfb-run)";
        glfwReady_ = true;
        glfwWindowHint(GLFW_CLIENT_API, GLFW_NO_API);
        window_ = glfwCreateWindow(320, 200, "vk start", nullptr, nullptr);
        ASSERT_NE(window_, nullptr);
    }
    void TearDown() override {
        vkr::shutdown();
        vkr::setLoaderName("");
        if (window_) glfwDestroyWindow(window_);
        if (glfwReady_) glfwTerminate();
    }
    // After a failed start nothing of the core is left.
    void expectTornDown() {
        EXPECT_FALSE(vkr::active());
        EXPECT_EQ(vkr::device(), VK_NULL_HANDLE);
        EXPECT_EQ(vkr::instance(), VK_NULL_HANDLE);
        EXPECT_EQ(vkr::physicalDevice(), VK_NULL_HANDLE);
        EXPECT_EQ(vkr::renderPass(), VK_NULL_HANDLE);
        EXPECT_FALSE(vkr::state().msaaDisabled);
    }
    GLFWwindow* window_ = nullptr;
    bool glfwReady_ = false;
};

TEST_F(CoreStart, SoftwareDeviceStartsAndShutdownResetsTheRecord) {
    LogCapture log;
    vkr::disableMsaa(true);
    ASSERT_TRUE(vkr::init(window_));
    EXPECT_TRUE(vkr::active());
    EXPECT_NE(vkr::device(), VK_NULL_HANDLE);
    EXPECT_TRUE(log.contains("INFO  Vulkan aktiv: llvmpipe")) << log.text();
    EXPECT_TRUE(log.contains(", MSAA x1, 320x200")) << log.text();
    // Without the upscaler SDK the core asks no extra queue of its own.
    EXPECT_EQ(vkr::computeQueueFamily(), vkr::graphicsQueueFamily());
    EXPECT_EQ(vkr::computeQueueIndex(), 0u);
    EXPECT_GE(vkr::uniformAlignment(), 16u);
    EXPECT_FALSE(vkr::rayQuerySupported());
    // The performance display names the device and its largest device-local heap.
    VkPhysicalDeviceMemoryProperties memory{};
    vkGetPhysicalDeviceMemoryProperties(vkr::physicalDevice(), &memory);
    std::string name;
    double vramGiB = -1;
    vkr::gpuInfo(name, vramGiB);
    EXPECT_EQ(name.rfind("llvmpipe", 0), 0u) << name;
    EXPECT_DOUBLE_EQ(vramGiB, double(vkr::largestDeviceLocalHeap(memory)) / double(1u << 30));
    vkr::shutdown();
    expectTornDown();
}

TEST_F(CoreStart, FourSamplesUnlessMultisamplingIsOff) {
    LogCapture log;
    ASSERT_TRUE(vkr::init(window_));
    EXPECT_EQ(vkr::msaaSamples(), 4u);
    EXPECT_TRUE(log.contains(", MSAA x4, ")) << log.text();
    // The swapchain image is the resolve target of the multisampled pass.
    EXPECT_NE(vkr::state().colourTarget.view, VK_NULL_HANDLE);
    EXPECT_TRUE(vkr::beginFrame());
    vkr::endFrame(nullptr, 0, 0, 0);
}

TEST_F(CoreStart, MissingLoaderLogsItsNameAndLeavesNothing) {
    LogCapture log;
    vkr::disableMsaa(true);
    vkr::setLoaderName("libvulkan-not-here.so.1");
    EXPECT_FALSE(vkr::init(window_));
    EXPECT_TRUE(log.contains("WARN  Vulkan: Laufzeit (libvulkan-not-here.so.1) nicht gefunden")) << log.text();
    // A failed start leaves the default record, whose MSAA switch is off again.
    expectTornDown();
}

TEST_F(CoreStart, NoDriverFailsCleanly) {
    LogCapture log;
    testsupport::ScopedEnv drivers("VK_DRIVER_FILES", "/nonexistent/none.json");
    testsupport::ScopedEnv icds("VK_ICD_FILENAMES", "/nonexistent/none.json");
    EXPECT_FALSE(vkr::init(window_));
    const std::string text = log.text();
    // Depending on the loader, the missing driver shows as no surface support, a failed instance
    // or an empty device list.
    EXPECT_TRUE(text.find("WARN  Vulkan: GLFW meldet keine Vulkan-Unterstützung") != std::string::npos ||
                text.find("WARN  Vulkan: keine passende Grafikkarte gefunden") != std::string::npos ||
                text.find("WARN  Vulkan: vkCreateInstance fehlgeschlagen (") != std::string::npos)
        << text;
    expectTornDown();
}

TEST_F(VulkanWindowTest, DeferredDestructionRunsTwoFramesLaterInQueueOrder) {
    std::vector<std::string> ran;
    ASSERT_TRUE(frame([&] {
        vkr::deferDestroy([&] { ran.push_back("first"); });
        vkr::deferDestroy([&] {
            ran.push_back("second");
            // Queued by a running entry: stamped with this frame, waits its own two frames.
            vkr::deferDestroy([&] { ran.push_back("queued while running"); });
        });
    }));
    const uint64_t queuedIn = vkr::frameNumber();
    ASSERT_TRUE(frame());
    EXPECT_TRUE(ran.empty()) << "ran one frame later";
    ASSERT_TRUE(frame());
    EXPECT_EQ(vkr::frameNumber(), queuedIn + 2);
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "second"}));
    ASSERT_TRUE(frame());
    EXPECT_EQ(ran.size(), 2u);
    ASSERT_TRUE(frame());
    EXPECT_EQ(ran.back(), "queued while running");

    // Shutdown runs whatever is left, however young.
    bool last = false;
    vkr::deferDestroy([&] { last = true; });
    vkr::shutdown();
    EXPECT_TRUE(last);
}

TEST_F(VulkanWindowTest, BuffersAndImages) {
    EXPECT_EQ(vkr::createBuffer(0, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT, nullptr, true), nullptr);

    const uint32_t words[4] = {1, 2, 3, 4};
    vkr::Buffer* mapped = vkr::createBuffer(sizeof words, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT, words, true);
    ASSERT_NE(mapped, nullptr);
    ASSERT_NE(mapped->mapped, nullptr);
    EXPECT_EQ(static_cast<const uint32_t*>(mapped->mapped)[3], 4u);

    // Device-local with data goes through a staging copy queued for destruction.
    const size_t queuedBefore = vkr::state().deferred.size();
    vkr::Buffer* local = vkr::createBuffer(sizeof words, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT, words, false);
    ASSERT_NE(local, nullptr);
    EXPECT_EQ(local->mapped, nullptr);
    EXPECT_EQ(vkr::state().deferred.size(), queuedBefore + 1);

    if (vkr::state().bufferDeviceAddressEnabled) {
        vkr::Buffer* addressed = vkr::createBuffer(
            256, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT, nullptr, false);
        ASSERT_NE(addressed, nullptr);
        EXPECT_NE(vkr::bufferAddress(addressed->buffer), 0u);
        vkr::destroyBuffer(addressed);
    } else {
        ADD_FAILURE() << "the software device offers buffer device addresses; the device was made without them";
    }
    EXPECT_EQ(vkr::bufferAddress(VK_NULL_HANDLE), 0u);

    std::vector<unsigned char> pixels(300 * 17 * 4, 200);
    struct Case {
        int w, h;
        bool srgbMip;
        uint32_t levels;
    };
    const Case cases[] = {{1, 1, true, 1}, {300, 17, true, 9}, {300, 17, false, 1}};
    for (const Case& c : cases) {
        vkr::Image* image = vkr::createImage(pixels.data(), c.w, c.h, c.srgbMip);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->mipLevels, c.levels) << c.w << "x" << c.h;
        EXPECT_NE(image->view, VK_NULL_HANDLE);
        vkr::destroyImage(image);
    }
    EXPECT_EQ(vkr::createImage(nullptr, 4, 4, false), nullptr);
    EXPECT_EQ(vkr::createImage(pixels.data(), 0, 4, false), nullptr);

    vkr::GpuImage* target = vkr::createGpuImage(64, 32, VK_FORMAT_R8G8B8A8_UNORM,
                                                VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT, VK_IMAGE_ASPECT_COLOR_BIT);
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target->memory, target->allocation.memory);
    EXPECT_NE(target->memory, VK_NULL_HANDLE);
    // Without a command buffer nothing is recorded, but the layout is remembered.
    vkr::transitionImage(VK_NULL_HANDLE, target, VK_IMAGE_LAYOUT_GENERAL, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT,
                         VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0);
    EXPECT_EQ(target->layout, VK_IMAGE_LAYOUT_GENERAL);
    vkr::destroyGpuImage(target);
    vkr::destroyBuffer(mapped);
    vkr::destroyBuffer(local);
}

int g_allocations = 0;
PFN_vkAllocateMemory g_realAllocate = nullptr;
VkResult VKAPI_CALL countingAllocate(VkDevice d, const VkMemoryAllocateInfo* i, const VkAllocationCallbacks* a,
                                     VkDeviceMemory* m) {
    ++g_allocations;
    return g_realAllocate(d, i, a, m);
}

// Many small buffers and images share a few large device allocations, their ranges never overlap,
// and freed ranges are taken again; only large render targets get memory of their own.
TEST_F(VulkanWindowTest, SmallResourcesShareLargeBlocks) {
    g_realAllocate = vkAllocateMemory;
    g_allocations = 0;
    vkAllocateMemory = countingAllocate;
    struct Restore {
        ~Restore() { vkAllocateMemory = g_realAllocate; }
    } restore;

    auto makeAll = [](std::vector<vkr::Buffer*>& buffers, std::vector<vkr::Image*>& images) {
        for (uint32_t i = 0; i < 300; ++i) {
            std::vector<uint32_t> words(37 + i % 50, i);
            buffers.push_back(vkr::createBuffer(words.size() * 4, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT, words.data(),
                                                i % 3 != 0));
        }
        std::vector<unsigned char> pixels(24 * 24 * 4, 90);
        for (int i = 0; i < 40; ++i) images.push_back(vkr::createImage(pixels.data(), 8 + i % 17, 9, i % 2 == 0));
    };
    std::vector<vkr::Buffer*> buffers;
    std::vector<vkr::Image*> images;
    makeAll(buffers, images);
    for (vkr::Buffer* b : buffers) ASSERT_NE(b, nullptr);
    for (vkr::Image* image : images) ASSERT_NE(image, nullptr);
    EXPECT_LE(g_allocations, 6) << "blocks for host-visible buffers, device buffers, images and staging";

    // Each host-visible buffer still holds its own words: no range was handed out twice.
    for (uint32_t i = 0; i < buffers.size(); ++i) {
        if (i % 3 == 0) continue;
        const auto* words = static_cast<const uint32_t*>(buffers[i]->mapped);
        for (uint32_t k = 0; k < 37 + i % 50; ++k) ASSERT_EQ(words[k], i) << "buffer " << i << " word " << k;
    }
    for (size_t i = 0; i < buffers.size(); ++i)
        for (size_t j = i + 1; j < buffers.size(); ++j) {
            const vkr::Allocation& a = buffers[i]->allocation;
            const vkr::Allocation& b = buffers[j]->allocation;
            if (a.memory != b.memory) continue;
            EXPECT_TRUE(a.offset + a.size <= b.offset || b.offset + b.size <= a.offset) << i << " and " << j;
        }

    for (vkr::Buffer* b : buffers) vkr::destroyBuffer(b);
    for (vkr::Image* image : images) vkr::destroyImage(image);
    for (int i = 0; i < 3; ++i) frame();
    const int afterFirst = g_allocations;
    buffers.clear();
    images.clear();
    makeAll(buffers, images);
    EXPECT_EQ(g_allocations, afterFirst) << "freed ranges are used again";
    for (vkr::Buffer* b : buffers) vkr::destroyBuffer(b);
    for (vkr::Image* image : images) vkr::destroyImage(image);

    // A render target keeps memory of its own, bound at its start.
    vkr::GpuImage* target = vkr::createGpuImage(256, 256, VK_FORMAT_R8G8B8A8_UNORM,
                                                VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT, VK_IMAGE_ASPECT_COLOR_BIT);
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target->allocation.block, vkr::Allocation::kOwnMemory);
    EXPECT_EQ(target->allocation.offset, 0u);
    vkr::destroyGpuImage(target);
}

// A buffer whose use asks for a larger alignment than the buffer's own (a ray-query scratch buffer
// at the device's scratch-offset alignment) starts at it, also in a block whose next free range
// starts elsewhere; the buffers around it keep ranges of their own.
TEST_F(VulkanWindowTest, BuffersStartAtTheAlignmentTheirUseAsksFor) {
    const uint64_t scratch = vkr::scratchAlignment();
    EXPECT_GE(scratch, 1u);
    EXPECT_EQ(scratch & (scratch - 1), 0u) << "a power of two";
    struct Case {
        uint64_t size, alignment;
        bool hostVisible;
    } cases[] = {
        {100, 4096, false}, {4000, 65536, false}, {70, 1024, true}, {24, 256, true}, {300, scratch, false},
    };
    const uint32_t usage = VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT;
    std::vector<vkr::Buffer*> made;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.alignment);
        // A small buffer first, so the block's next free range starts off every larger boundary.
        made.push_back(vkr::createBuffer(52, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT, nullptr, c.hostVisible));
        vkr::Buffer* b = vkr::createBuffer(c.size, usage, nullptr, c.hostVisible, c.alignment);
        ASSERT_NE(b, nullptr);
        made.push_back(b);
        EXPECT_NE(b->allocation.block, vkr::Allocation::kOwnMemory);
        EXPECT_EQ(b->allocation.offset % c.alignment, 0u) << b->allocation.offset;
        // The address a build is given: the block's own start is aligned at least as the scratch asks.
        if (const uint64_t address = vkr::bufferAddress(b->buffer); address && c.alignment == scratch)
            EXPECT_EQ(address % c.alignment, 0u);
    }
    for (size_t i = 0; i < made.size(); ++i)
        for (size_t j = i + 1; j < made.size(); ++j) {
            const vkr::Allocation& a = made[i]->allocation;
            const vkr::Allocation& b = made[j]->allocation;
            if (a.memory != b.memory) continue;
            EXPECT_TRUE(a.offset + a.size <= b.offset || b.offset + b.size <= a.offset) << i << " and " << j;
        }
    for (vkr::Buffer* b : made) vkr::destroyBuffer(b);
}

// Stand-ins for the driver's functions: volk's entry points are plain pointers.
int g_submits = 0;
int g_waits = 0;
int g_swapchains = 0;
PFN_vkQueueSubmit g_realSubmit = nullptr;
PFN_vkWaitForFences g_realWait = nullptr;
PFN_vkCreateSwapchainKHR g_realCreateSwapchain = nullptr;

VkResult VKAPI_CALL failingSubmit(VkQueue, uint32_t, const VkSubmitInfo*, VkFence) {
    ++g_submits;
    return VK_ERROR_OUT_OF_HOST_MEMORY;
}
VkResult VKAPI_CALL countingWait(VkDevice d, uint32_t n, const VkFence* f, VkBool32 all, uint64_t t) {
    ++g_waits;
    return g_realWait(d, n, f, all, t);
}
VkResult VKAPI_CALL countingCreateSwapchain(VkDevice d, const VkSwapchainCreateInfoKHR* i,
                                            const VkAllocationCallbacks* a, VkSwapchainKHR* s) {
    ++g_swapchains;
    return g_realCreateSwapchain(d, i, a, s);
}

TEST_F(VulkanWindowTest, FailedSubmitSkipsThatSlotsNextFenceWait) {
    LogCapture log;
    ASSERT_TRUE(frame());
    g_realSubmit = vkQueueSubmit;
    g_realWait = vkWaitForFences;
    vkWaitForFences = countingWait;
    g_submits = g_waits = 0;

    const uint32_t slot = vkr::frameIndex();
    ASSERT_TRUE(vkr::beginFrame());
    EXPECT_EQ(g_waits, 1);
    vkQueueSubmit = failingSubmit;
    vkr::endFrame(nullptr, 0, 0, 0);
    vkQueueSubmit = g_realSubmit;
    EXPECT_EQ(g_submits, 1);
    EXPECT_TRUE(log.contains("WARN  Vulkan: vkQueueSubmit fehlgeschlagen (-1)")) << log.text();
    EXPECT_TRUE(vkr::state().skipFenceWait[slot]);

    ASSERT_TRUE(frame());  // the other slot waits as usual
    EXPECT_EQ(g_waits, 2);
    EXPECT_EQ(vkr::frameIndex(), slot);
    ASSERT_TRUE(vkr::beginFrame());  // the failed slot: its fence was never signalled
    EXPECT_EQ(g_waits, 2);
    EXPECT_FALSE(vkr::state().deviceLost);
    vkr::endFrame(nullptr, 0, 0, 0);
    ASSERT_TRUE(frame());
    ASSERT_TRUE(frame());
    EXPECT_EQ(g_waits, 4);
    vkWaitForFences = g_realWait;
    EXPECT_FALSE(log.contains("GPU antwortet nicht"));
}

TEST_F(VulkanWindowTest, ResizeRebuildsOnceAndAZeroSizedWindowDrawsNothing) {
    ASSERT_TRUE(frame());
    g_realCreateSwapchain = vkCreateSwapchainKHR;
    vkCreateSwapchainKHR = countingCreateSwapchain;
    g_swapchains = 0;

    glfwSetWindowSize(window_, 500, 300);
    for (int i = 0; i < 50; ++i) {
        glfwPollEvents();
        int w = 0, h = 0;
        glfwGetFramebufferSize(window_, &w, &h);
        if (w == 500 && h == 300) break;
        glfwWaitEventsTimeout(0.02);
    }
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(frame());
    EXPECT_EQ(g_swapchains, 1);
    EXPECT_EQ(vkr::state().swapchainExtent.width, 500u);
    EXPECT_EQ(vkr::state().swapchainExtent.height, 300u);

    // Minimised: a virtual display cannot iconify, so the size query reports what it would.
    bool minimised = true;
    vkr::setFramebufferSizeQuery([&](GLFWwindow* w, int* fw, int* fh) {
        if (minimised) {
            *fw = *fh = 0;
        } else {
            glfwGetFramebufferSize(w, fw, fh);
        }
    });
    const VkSwapchainKHR before = vkr::state().swapchain;
    const uint64_t frames = vkr::frameNumber();
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(vkr::beginFrame());
    EXPECT_EQ(vkr::state().swapchain, before);
    EXPECT_EQ(vkr::frameNumber(), frames);
    EXPECT_EQ(g_swapchains, 1);

    // Restored at another size: one rebuild.
    minimised = false;
    glfwSetWindowSize(window_, 420, 260);
    for (int i = 0; i < 50; ++i) {
        glfwPollEvents();
        int w = 0, h = 0;
        glfwGetFramebufferSize(window_, &w, &h);
        if (w == 420 && h == 260) break;
        glfwWaitEventsTimeout(0.02);
    }
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(frame());
    EXPECT_EQ(g_swapchains, 2);
    vkCreateSwapchainKHR = g_realCreateSwapchain;
}

// A driver whose waits never end: each call takes its whole timeout (a slice at most) and reports
// that nothing came. The timeouts asked for are kept.
std::vector<uint64_t> g_askedTimeouts;
PFN_vkAcquireNextImageKHR g_realAcquire = nullptr;
VkFence g_stuckFence = VK_NULL_HANDLE;
std::vector<VkFence> g_waitedFences;

void sleepFor(uint64_t ns) { std::this_thread::sleep_for(std::chrono::nanoseconds(std::min<uint64_t>(ns, 100'000'000))); }

VkResult VKAPI_CALL neverAnImage(VkDevice, VkSwapchainKHR, uint64_t timeout, VkSemaphore, VkFence, uint32_t*) {
    g_askedTimeouts.push_back(timeout);
    sleepFor(timeout);
    return timeout ? VK_TIMEOUT : VK_NOT_READY;
}
// The stuck fence never signals; every other goes to the driver. Every fence waited for is kept.
VkResult VKAPI_CALL stuckFenceWait(VkDevice d, uint32_t n, const VkFence* f, VkBool32 all, uint64_t t) {
    g_waitedFences.insert(g_waitedFences.end(), f, f + n);
    g_askedTimeouts.push_back(t);
    if (n == 1 && f[0] == g_stuckFence) {
        sleepFor(t);
        return VK_TIMEOUT;
    }
    return g_realWait(d, n, f, all, t);
}

// The driver's entry points put back whatever a test ends with.
struct DriverStandIns {
    DriverStandIns() {
        g_realAcquire = vkAcquireNextImageKHR;
        g_realWait = vkWaitForFences;
        g_realSubmit = vkQueueSubmit;
        g_realCreateSwapchain = vkCreateSwapchainKHR;
        g_askedTimeouts.clear();
        g_waitedFences.clear();
        g_stuckFence = VK_NULL_HANDLE;
    }
    ~DriverStandIns() {
        vkAcquireNextImageKHR = g_realAcquire;
        vkWaitForFences = g_realWait;
        vkQueueSubmit = g_realSubmit;
        vkCreateSwapchainKHR = g_realCreateSwapchain;
        vkr::setStopQuery(nullptr);
    }
};

// No image within the bound: the frame is skipped (its work still submitted, its slot flipped), no
// wait on the driver is left without a bound, and a window system that keeps its images for a few
// frames in a row gets a new swapchain; then frames are drawn again.
TEST_F(VulkanWindowTest, AnAcquireWithoutAnImageSkipsTheFrameAndRebuildsTheSwapchain) {
    LogCapture log;
    ASSERT_TRUE(frame());
    DriverStandIns standIns;
    vkCreateSwapchainKHR = countingCreateSwapchain;
    g_swapchains = 0;
    vkAcquireNextImageKHR = neverAnImage;
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const uint32_t slot = vkr::frameIndex();
        ASSERT_TRUE(vkr::beginFrame());
        vkr::endFrame(nullptr, 0, 0, 0);
        EXPECT_NE(vkr::frameIndex(), slot);
        EXPECT_FALSE(vkr::state().skipFenceWait[slot]); // submitted: its fence will be signalled
    }
    ASSERT_FALSE(g_askedTimeouts.empty());
    for (uint64_t t : g_askedTimeouts) EXPECT_LE(t, 1'000'000'000ull);
    EXPECT_TRUE(vkr::state().swapchainDirty);
    EXPECT_EQ(log.text().find("kein Bild der Swapchain frei"), log.text().rfind("kein Bild der Swapchain frei"))
        << "one line for a run of skipped frames";
    EXPECT_TRUE(log.contains("WARN  Vulkan: kein Bild der Swapchain frei")) << log.text();

    vkAcquireNextImageKHR = g_realAcquire;
    ASSERT_TRUE(frame());
    EXPECT_EQ(g_swapchains, 1);
    EXPECT_FALSE(vkr::state().swapchainDirty);
    ASSERT_TRUE(frame());
    EXPECT_FALSE(vkr::state().deviceLost);
    EXPECT_FALSE(log.contains("GPU antwortet nicht")) << log.text();
}

// Ctrl+C while a frame waits on the driver: the wait ends within a slice, the frame is skipped and
// nothing is taken for a lost device.
TEST_F(VulkanWindowTest, AStopEndsEveryWaitOnTheDriverAtOnce) {
    LogCapture log;
    ASSERT_TRUE(frame());
    DriverStandIns standIns;
    bool stop = false;
    vkr::setStopQuery([&] { return stop; });

    // The wait loop itself: a wait that never ends gives up after one slice once a stop is asked.
    int calls = 0;
    stop = true;
    EXPECT_EQ(vkr::waitInSlices([&](uint64_t t) { ++calls; sleepFor(t); return VK_TIMEOUT; }, 3'600'000'000'000ull),
              VK_TIMEOUT);
    EXPECT_EQ(calls, 1);
    stop = false;

    // An image that never comes.
    vkAcquireNextImageKHR = neverAnImage;
    ASSERT_TRUE(vkr::beginFrame());
    stop = true;
    vkr::endFrame(nullptr, 0, 0, 0);
    EXPECT_EQ(g_askedTimeouts.size(), 1u);
    EXPECT_FALSE(vkr::state().swapchainDirty);
    vkAcquireNextImageKHR = g_realAcquire;

    // A frame fence that never signals.
    g_stuckFence = vkr::state().frames[vkr::frameIndex()].inFlight;
    vkWaitForFences = stuckFenceWait;
    g_askedTimeouts.clear();
    EXPECT_FALSE(vkr::beginFrame());
    EXPECT_EQ(g_askedTimeouts.size(), 1u);
    EXPECT_FALSE(vkr::state().deviceLost) << "a stop is no lost device";
    EXPECT_FALSE(vkr::waitForSubmitted());
    EXPECT_FALSE(log.contains("GPU antwortet nicht")) << log.text();

    // Without a stop the frame fence's bound holds as before: the device counts as lost.
    stop = false;
    EXPECT_FALSE(vkr::beginFrame());
    EXPECT_TRUE(vkr::state().deviceLost);
    EXPECT_TRUE(log.contains("WARN  Vulkan: GPU antwortet nicht — Frame abgebrochen")) << log.text();
    for (uint64_t t : g_askedTimeouts) EXPECT_LE(t, 2'000'000'000ull);
    g_stuckFence = VK_NULL_HANDLE; // the fence is signalled: the teardown runs
}

// The fence of a submit that failed was reset and is never signalled: neither a swapchain rebuild
// nor the wait for an idle device waits on it.
TEST_F(VulkanWindowTest, AFenceWhoseSubmitWasNeverMadeIsNeverWaitedOn) {
    LogCapture log;
    ASSERT_TRUE(frame());
    DriverStandIns standIns;
    const uint32_t slot = vkr::frameIndex();
    const VkFence unsubmitted = vkr::state().frames[slot].inFlight;
    ASSERT_TRUE(vkr::beginFrame());
    vkQueueSubmit = failingSubmit;
    vkr::endFrame(nullptr, 0, 0, 0);
    vkQueueSubmit = g_realSubmit;
    ASSERT_TRUE(vkr::state().skipFenceWait[slot]);

    vkWaitForFences = stuckFenceWait;
    g_waitedFences.clear();
    EXPECT_TRUE(vkr::waitForSubmitted());
    vkr::state().swapchainDirty = true;
    ASSERT_TRUE(vkr::beginFrame()); // the other slot, after a rebuild
    vkr::endFrame(nullptr, 0, 0, 0);
    EXPECT_EQ(std::count(g_waitedFences.begin(), g_waitedFences.end(), unsubmitted), 0);
    EXPECT_FALSE(log.contains("GPU antwortet nicht")) << log.text();
}

TEST_F(VulkanWindowTest, CaptureArrivesTwoFramesLaterAsBgra) {
    ASSERT_TRUE(vkr::captureSupported());
    int calls = 0;
    uint64_t deliveredIn = 0;
    std::array<int, 4> first{};
    double stamp = -1;
    vkr::setCaptureCallback([&](const unsigned char* px, int w, int h, bool bgra, double requestedAt) {
        ++calls;
        stamp = requestedAt;
        deliveredIn = vkr::frameNumber() + 1;  // called before the frame counter moves on
        EXPECT_EQ(w, width_);
        EXPECT_EQ(h, height_);
        EXPECT_TRUE(bgra);
        first = {px[0], px[1], px[2], px[3]};
    });
    ASSERT_TRUE(vkr::beginFrame());
    const uint64_t drawnIn = vkr::frameNumber();
    vkr::requestCapture(true, 12.5);
    vkr::endFrame(nullptr, 1.0f, 0.5f, 0.0f);
    ASSERT_TRUE(frame());
    EXPECT_EQ(calls, 0);
    ASSERT_TRUE(frame());
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(deliveredIn, drawnIn + 2);
    EXPECT_EQ(stamp, 12.5) << "the capture carries the time of its request";
    // Blue, green, red, alpha of the clear colour (1, 0.5, 0).
    EXPECT_EQ(first[0], 0);
    EXPECT_NEAR(first[1], 128, 1);
    EXPECT_EQ(first[2], 255);
    ASSERT_TRUE(frame());
    EXPECT_EQ(calls, 1) << "only the frame that asked is captured";

    // Without a callback a request records nothing.
    vkr::setCaptureCallback(nullptr);
    vkr::requestCapture(true);
    EXPECT_FALSE(vkr::state().captureRequested);
}

TEST_F(VulkanWindowTest, UploadsInsideTheMainPassTakeTheirOwnCommandBuffer) {
    // Work recorded inside a frame rides on the frame's buffer; inside the pass it cannot.
    VkCommandBuffer used = VK_NULL_HANDLE;
    ASSERT_TRUE(vkr::beginFrame());
    vkr::runUpload([&](VkCommandBuffer cmd) { used = cmd; });
    EXPECT_EQ(used, vkr::currentCommandBuffer());
    vkr::state().inMainPass = true;
    vkr::runUpload([&](VkCommandBuffer cmd) { used = cmd; });
    vkr::state().inMainPass = false;
    EXPECT_NE(used, VK_NULL_HANDLE);
    EXPECT_NE(used, vkr::currentCommandBuffer());
    vkr::endFrame(nullptr, 0, 0, 0);
}

TEST(ShaderCompiler, CompilesGlslAndRefusesIncludes) {
    LogCapture log;
    const std::string vertex = "#version 450\nvoid main() { gl_Position = vec4(0.0); }\n";
    std::vector<uint32_t> words = vkr::compileGlsl(true, vertex, "Probe-VS");
    ASSERT_FALSE(words.empty());
    EXPECT_EQ(words[0], 0x07230203u);  // SPIR-V magic

    const std::string included = "#version 450\n#extension GL_GOOGLE_include_directive : require\n"
                                 "#include \"other.glsl\"\nvoid main() {}\n";
    EXPECT_TRUE(vkr::compileGlsl(false, included, "Einbindung").empty());
    EXPECT_TRUE(log.contains("WARN  Vulkan-Shader Einbindung: ")) << log.text();
    EXPECT_TRUE(vkr::glslToSpirv(2, "#version 450\nvoid main() { undefined(); }\n", "Rechnen").empty());
    EXPECT_TRUE(log.contains("WARN  Vulkan-Shader Rechnen: ")) << log.text();
    vkr::shutdown();
}

} // namespace
