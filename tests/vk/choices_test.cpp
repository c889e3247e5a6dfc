// The core's pure decisions, checked with tables; no device needed.
#include "vk/vkr_choices.h"
#include "vk/vkr.h"

#include <gtest/gtest.h>

namespace {

using vkr::GpuCandidate;

// A candidate pairs a usable flag with a device type, and the result is an index into the list.
// Index 0 is a valid choice, so -1 stands for no device.
TEST(GpuRanking, BestTypeWinsAndTheFirstOfEqualsIsKept) {
    const auto discrete = VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU;
    const auto integrated = VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU;
    const auto cpu = VK_PHYSICAL_DEVICE_TYPE_CPU;
    struct Case {
        const char* what;
        std::vector<GpuCandidate> devices;
        int chosen;
    };
    // The flag is weighed before the type: {false, discrete} followed by {true, integrated} gives
    // 1, although entry 0 has the better type.
    const Case cases[] = {
        {"nothing enumerated", {}, -1},
        {"a software device alone is taken", {{true, cpu}}, 0},
        {"two discrete: the first", {{true, discrete}, {true, discrete}}, 0},
        {"integrated listed before discrete loses", {{true, integrated}, {true, discrete}}, 1},
        {"discrete that cannot present is skipped", {{false, discrete}, {true, integrated}}, 1},
        {"software device loses to integrated", {{true, cpu}, {true, integrated}}, 1},
        {"no usable device", {{false, discrete}, {false, cpu}}, -1},
    };
    for (const Case& c : cases) EXPECT_EQ(vkr::rankGpus(c.devices), c.chosen) << c.what;
}

TEST(QueuePlan, ExtraComputeQueuesGoWhereTheyFit) {
    const VkQueueFlags gc = VK_QUEUE_GRAPHICS_BIT | VK_QUEUE_COMPUTE_BIT;
    const VkQueueFlags g = VK_QUEUE_GRAPHICS_BIT;
    const VkQueueFlags c = VK_QUEUE_COMPUTE_BIT;
    struct Case {
        const char* what;
        std::vector<VkQueueFamilyProperties> families;
        uint32_t extra;
        vkr::QueuePlan want;
    };
    // The wanted values read graphicsCount, computeFamily, computeIndex, computeCount. With {gc,
    // 4} and 2 extra, the graphics family supplies 1 + 2 = 3 queues and compute starts at index 1.
    // computeCount stays 0 there, because it counts only queues taken from another family.
    const Case cases[] = {
        {"none asked: one graphics queue, compute shares it", {{gc, 4}}, 0, {1, 0, 0, 0}},
        {"room in the graphics family", {{gc, 4}}, 2, {3, 0, 1, 0}},
        {"graphics family full: another compute family", {{gc, 1}, {g, 4}, {c, 2}}, 2, {1, 2, 0, 2}},
        {"nowhere to put them: shared", {{gc, 1}, {g, 8}}, 1, {1, 0, 0, 0}},
        {"more than the priority list: clamped to seven", {{gc, 16}}, 20, {8, 0, 1, 0}},
        {"clamped in another family", {{g, 1}, {c, 16}}, 12, {1, 1, 0, 7}},
    };
    for (const Case& k : cases) {
        // The first argument is the index of the graphics family, so each case lists that family
        // first.
        vkr::QueuePlan got = vkr::planQueues(0, k.families, k.extra);
        EXPECT_EQ(got.graphicsCount, k.want.graphicsCount) << k.what;
        EXPECT_EQ(got.computeFamily, k.want.computeFamily) << k.what;
        EXPECT_EQ(got.computeIndex, k.want.computeIndex) << k.what;
        EXPECT_EQ(got.computeCount, k.want.computeCount) << k.what;
        // Vulkan reads one priority per created queue, so a count beyond the list's length would
        // read past its end. Asking for 20 extra queues leaves 1 + 7 = 8 in the graphics family.
        EXPECT_LE(got.graphicsCount, vkr::kMaxQueuesPerFamily) << k.what;
        EXPECT_LE(got.computeCount, vkr::kMaxQueuesPerFamily) << k.what;
    }
}

TEST(SurfaceChoices, FormatSamplesImageCountAndExtent) {
    const VkColorSpaceKHR srgb = VK_COLOR_SPACE_SRGB_NONLINEAR_KHR;
    // The UNORM format wins although it is listed second, so the surface's own order does not
    // decide.
    EXPECT_EQ(vkr::chooseSurfaceFormat({{VK_FORMAT_B8G8R8A8_SRGB, srgb}, {VK_FORMAT_R8G8B8A8_UNORM, srgb}}).format,
              VK_FORMAT_R8G8B8A8_UNORM);
    // Only an sRGB format: used unchanged, and its bytes are blue first.
    VkSurfaceFormatKHR only = vkr::chooseSurfaceFormat({{VK_FORMAT_B8G8R8A8_SRGB, srgb}});
    EXPECT_EQ(only.format, VK_FORMAT_B8G8R8A8_SRGB);
    EXPECT_TRUE(vkr::formatIsBgra(only.format));
    EXPECT_FALSE(vkr::formatIsBgra(VK_FORMAT_R8G8B8A8_UNORM));
    // An empty list still yields a usable format instead of reading a first entry that is not
    // there.
    EXPECT_EQ(vkr::chooseSurfaceFormat({}).format, VK_FORMAT_B8G8R8A8_UNORM);

    const VkSampleCountFlags upTo4 = VK_SAMPLE_COUNT_1_BIT | VK_SAMPLE_COUNT_2_BIT | VK_SAMPLE_COUNT_4_BIT;
    const VkSampleCountFlags upTo2 = VK_SAMPLE_COUNT_1_BIT | VK_SAMPLE_COUNT_2_BIT;
    EXPECT_EQ(vkr::chooseSamples(false, upTo4, upTo4), 4u);
    // A sample count must be in both masks: 1|2|4 and 1|2 share 1|2, whose highest bit is 2.
    EXPECT_EQ(vkr::chooseSamples(false, upTo4, upTo2), 2u);
    EXPECT_EQ(vkr::chooseSamples(true, upTo4, upTo4), 1u);
    EXPECT_EQ(vkr::chooseSamples(false, VK_SAMPLE_COUNT_1_BIT, upTo4), 1u);

    VkSurfaceCapabilitiesKHR caps{};
    // One image more than the minimum is wanted, capped by the maximum: 3 + 1 is cut to 3.
    caps.minImageCount = 3;
    caps.maxImageCount = 3;
    EXPECT_EQ(vkr::swapchainImageCount(caps), 3u);
    caps.minImageCount = 1;
    // A maximum of 0 means no limit in Vulkan. Taken as a cap it would give 0 images instead of 1
    // + 1 = 2.
    caps.maxImageCount = 0;
    EXPECT_EQ(vkr::swapchainImageCount(caps), 2u);

    // This special extent says that the swapchain decides the size, so the window's size is
    // clamped to the limits: 1600 becomes 1000 and 32 becomes 64.
    caps.currentExtent = {0xFFFFFFFFu, 0xFFFFFFFFu};
    caps.minImageExtent = {64, 64};
    caps.maxImageExtent = {1000, 1000};
    VkExtent2D e = vkr::swapchainExtent(caps, 1600, 32);
    EXPECT_EQ(e.width, 1000u);
    EXPECT_EQ(e.height, 64u);
    // Zero is not raised to the minimum of 64, so a window without area stays recognisable. A
    // negative width also becomes 0; converted to unsigned first, it would wrap and be clamped to
    // 1000.
    EXPECT_EQ(vkr::swapchainExtent(caps, 0, 500).width, 0u);
    EXPECT_EQ(vkr::swapchainExtent(caps, -5, 500).width, 0u);
    // A fixed extent from the surface overrides the size passed in.
    caps.currentExtent = {800, 600};
    EXPECT_EQ(vkr::swapchainExtent(caps, 1, 1).width, 800u);
}

TEST(VideoMemory, TheLargestDeviceLocalHeapIsNamedNotTheirSum) {
    const VkMemoryHeapFlags local = VK_MEMORY_HEAP_DEVICE_LOCAL_BIT;
    // The 64-bit type matters: 32 * GiB is 2^35, which does not fit in 32 bits.
    constexpr VkDeviceSize GiB = VkDeviceSize(1) << 30;
    struct Case {
        const char* what;
        std::vector<VkMemoryHeap> heaps;
        VkDeviceSize want;
    };
    const Case cases[] = {
        {"no heaps", {}, 0},
        {"one device-local heap", {{8 * GiB, local}}, 8 * GiB},
        {"two device-local heaps: the larger, not 8.25 GiB", {{8 * GiB, local}, {GiB / 4, local}}, 8 * GiB},
        {"the larger listed second", {{GiB / 4, local}, {6 * GiB, local}}, 6 * GiB},
        {"a larger host heap does not count", {{32 * GiB, 0}, {4 * GiB, local}}, 4 * GiB},
        {"only host heaps", {{16 * GiB, 0}}, 0},
    };
    for (const Case& c : cases) {
        VkPhysicalDeviceMemoryProperties memory{};
        memory.memoryHeapCount = uint32_t(c.heaps.size());
        for (size_t i = 0; i < c.heaps.size(); ++i) memory.memoryHeaps[i] = c.heaps[i];
        EXPECT_EQ(vkr::largestDeviceLocalHeap(memory), c.want) << c.what;
    }
}

TEST(MipLevels, FullChainLength) {
    struct Case {
        int w, h;
        uint32_t levels;
    };
    // The longer side sets the length, halved and rounded down until it reaches 1: 300, 150, 75,
    // 37, 18, 9, 4, 2, 1 makes nine levels.
    const Case cases[] = {{1, 1, 1}, {300, 17, 9}, {2, 1, 2}, {256, 256, 9}, {17, 300, 9}, {1024, 1, 11}};
    for (const Case& c : cases) EXPECT_EQ(vkr::mipLevelCount(c.w, c.h), c.levels) << c.w << "x" << c.h;
}

TEST(CoreWithoutDevice, EverythingAnswersEmpty) {
    EXPECT_FALSE(vkr::active());
    // The size and usage are valid, so the null result comes from the missing device and not from
    // the arguments.
    EXPECT_EQ(vkr::createBuffer(16, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT, nullptr, true), nullptr);
    const unsigned char px[4] = {1, 2, 3, 4};
    EXPECT_EQ(vkr::createImage(px, 1, 1, true), nullptr);
    EXPECT_EQ(vkr::createUiTexture(px, 1, 1), nullptr);
    EXPECT_EQ(vkr::uiTextureId(nullptr), 0u);
    EXPECT_EQ(vkr::bufferAddress(VK_NULL_HANDLE), 0u);
    EXPECT_FALSE(vkr::beginFrame());
    EXPECT_FALSE(vkr::initImGui());
    EXPECT_EQ(vkr::currentCommandBuffer(), VK_NULL_HANDLE);
    // These three calls return nothing to compare; the test only needs them to come back without
    // touching a device.
    vkr::endFrame(nullptr, 0, 0, 0);
    vkr::destroyUiTexture(nullptr);
    vkr::destroyBuffer(nullptr);
    int ran = 0;
    // The lambda refers to a local variable, so it must not outlive this test. The flush gives a
    // queued entry its chance to run, which would make the count 1.
    vkr::deferDestroy([&] { ++ran; });
    vkr::flushDeferred(true);
    EXPECT_EQ(ran, 0);  // without a device nothing is queued
}

} // namespace
