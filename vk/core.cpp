// Start-up, device, render pass, swapchain and teardown of the Vulkan core.
#include "vk/vkr_state.h"

#include "app/log.h"
#include "vk/dlss.h"
#include "vk/vkr_choices.h"

#include <GLFW/glfw3.h>

#include <dlfcn.h>

#include <algorithm>
#include <cstring>

namespace vkr {
namespace {

// The one state that the functions here work on. A null handle in it means "not created", which
// lets shutdown clean up after a start that stopped halfway.
State g_state;
// Kept outside State, as is the size query below, so both survive the reset in shutdown and still
// hold for a later init.
std::string g_loaderName = "libvulkan.so.1";
std::function<void(GLFWwindow*, int*, int*)> g_framebufferSizeQuery;

bool hasExtension(const std::vector<VkExtensionProperties>& available, const char* name) {
    for (const VkExtensionProperties& e : available)
        if (std::strcmp(e.extensionName, name) == 0) return true;
    return false;
}

// Keeps the pointer, not a copy, so a name must stay alive until the create call has read the
// list. Null and empty names are dropped.
void appendUnique(std::vector<const char*>& list, const char* name) {
    if (!name || !*name) return;
    for (const char* n : list)
        if (n && std::strcmp(n, name) == 0) return;
    list.push_back(name);
}

// The usual two calls: the first asks for the count, the second fills the list. The last resize
// trims it in case fewer entries were written. If the count stays 0 the list is empty and every
// extension counts as unavailable.
std::vector<VkExtensionProperties> deviceExtensions(VkPhysicalDevice gpu) {
    uint32_t count = 0;
    vkEnumerateDeviceExtensionProperties(gpu, nullptr, &count, nullptr);
    std::vector<VkExtensionProperties> list(count);
    if (count) vkEnumerateDeviceExtensionProperties(gpu, nullptr, &count, list.data());
    list.resize(count);
    return list;
}

// Loads the loader library by name and hands its entry point to volk.
bool loadLoader() {
    void* library = dlopen(g_loaderName.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) return false;
    auto getProc = reinterpret_cast<PFN_vkGetInstanceProcAddr>(dlsym(library, "vkGetInstanceProcAddr"));
    if (!getProc) {
        dlclose(library);
        return false;
    }
    // volk's function pointers are null until this call, so it has to come before any other Vulkan
    // call.
    volkInitializeCustom(getProc);
    // Kept open for the life of the instance; shutdown closes it at the very end.
    g_state.loaderLibrary = library;
    return true;
}

bool createCommandObjects() {
    State& s = g_state;
    VkCommandPoolCreateInfo pool{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
    // Lets the command buffer of one frame slot be reset by itself, without resetting the whole
    // pool.
    pool.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
    pool.queueFamilyIndex = s.graphicsQueueFamily;
    if (!check(vkCreateCommandPool(s.device, &pool, nullptr, &s.commandPool), "vkCreateCommandPool")) return false;
    for (FrameSlot& slot : s.frames) {
        VkCommandBufferAllocateInfo alloc{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
        alloc.commandPool = s.commandPool;
        alloc.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
        alloc.commandBufferCount = 1;
        if (!check(vkAllocateCommandBuffers(s.device, &alloc, &slot.commandBuffer), "vkAllocateCommandBuffers"))
            return false;
        VkFenceCreateInfo fence{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
        // Created signalled so that waiting on a slot that has not submitted anything yet returns
        // at once instead of blocking for ever.
        fence.flags = VK_FENCE_CREATE_SIGNALED_BIT;
        if (!check(vkCreateFence(s.device, &fence, nullptr, &slot.inFlight), "vkCreateFence")) return false;
        VkSemaphoreCreateInfo sem{VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
        if (!check(vkCreateSemaphore(s.device, &sem, nullptr, &slot.imageAvailable), "vkCreateSemaphore"))
            return false;
    }
    return true;
}

} // namespace

State& state() { return g_state; }

void setLoaderName(const std::string& name) { g_loaderName = name.empty() ? "libvulkan.so.1" : name; }

void setFramebufferSizeQuery(std::function<void(GLFWwindow*, int*, int*)> query) {
    g_framebufferSizeQuery = std::move(query);
}

void framebufferSize(int& width, int& height) {
    // Without a window both sizes stay 0, which createSwapchain treats like a minimised window.
    width = height = 0;
    if (!g_state.window) return;
    if (g_framebufferSizeQuery)
        g_framebufferSizeQuery(g_state.window, &width, &height);
    else
        glfwGetFramebufferSize(g_state.window, &width, &height);
}

// Logs and returns false for anything but VK_SUCCESS. That includes positive status codes such as
// VK_SUBOPTIMAL_KHR, so a caller that can live with those must test for them itself.
bool check(VkResult result, const char* call) {
    if (result == VK_SUCCESS) return true;
    logWarn(std::string("Vulkan: ") + call + " fehlgeschlagen (" + std::to_string(int(result)) + ")");
    return false;
}

// Read by chooseFormats during init, so it has to be set before that. shutdown puts the flag back
// to its default with the rest of the state.
void disableMsaa(bool disable) { g_state.msaaDisabled = disable; }

// Brings the core up in one go or leaves nothing behind: any failed step runs shutdown, which
// copes with a half-built state. When the core is already active the call succeeds at once and the
// window passed in is not looked at.
bool init(GLFWwindow* window) {
    State& s = g_state;
    if (s.active) return true;
    if (!loadLoader()) {
        logWarn("Vulkan: Laufzeit (" + g_loaderName + ") nicht gefunden");
        shutdown();
        return false;
    }
    s.window = window;
    // The order is fixed by what each step reads: the surface needs the instance, pickGpu tests
    // queue families against the surface, and createDevice uses the chosen card and its queue
    // family.
    bool ok = createInstance() &&
              check(glfwCreateWindowSurface(s.instance, window, nullptr, &s.surface), "glfwCreateWindowSurface") &&
              pickGpu() && createDevice();
    if (ok) {
        chooseFormats();
        // The render pass takes its formats and sample count from chooseFormats, and the
        // swapchain's framebuffers need the render pass. createSwapchain also returns false for a
        // window without area, so init needs a window that is not minimised.
        ok = createRenderPass() && createCommandObjects() && createSwapchain();
    }
    if (!ok) {
        shutdown();
        return false;
    }
    // Set last, so active() and rayQuerySupported() report true only once every step has
    // succeeded.
    s.active = true;
    logInfo(std::string("Vulkan aktiv: ") + s.deviceProperties.deviceName + ", MSAA x" +
            std::to_string(s.msaaSamples) + ", " + std::to_string(s.swapchainExtent.width) + "x" +
            std::to_string(s.swapchainExtent.height));
    return true;
}

bool createInstance() {
    State& s = g_state;
    uint32_t glfwCount = 0;
    const char** glfwExtensions = glfwGetRequiredInstanceExtensions(&glfwCount);
    if (!glfwExtensions || glfwCount == 0) {
        logWarn("Vulkan: GLFW meldet keine Vulkan-Unterstützung");
        return false;
    }
    if (volkGetInstanceVersion() < VK_API_VERSION_1_2) {
        logWarn("Vulkan: Laufzeit älter als 1.2");
        return false;
    }
    std::vector<const char*> extensions(glfwExtensions, glfwExtensions + glfwCount);
    std::vector<const char*> requested;
    dlss::addInstanceExtensions(requested);
    // The upscaler may name an extension that GLFW already asked for; appendUnique keeps the list
    // free of duplicates.
    for (const char* name : requested) appendUnique(extensions, name);

    VkApplicationInfo app{VK_STRUCTURE_TYPE_APPLICATION_INFO};
    app.pApplicationName = "Vorlane Ostrel";
    app.pEngineName = "VrlOstrelClient";
    app.apiVersion = VK_API_VERSION_1_2;
    VkInstanceCreateInfo info{VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO};
    info.pApplicationInfo = &app;
    info.enabledExtensionCount = uint32_t(extensions.size());
    info.ppEnabledExtensionNames = extensions.data();
    if (!check(vkCreateInstance(&info, nullptr, &s.instance), "vkCreateInstance")) {
        // A failed create leaves the handle undefined. Null keeps shutdown from destroying it.
        s.instance = VK_NULL_HANDLE;
        return false;
    }
    // Instance-level functions such as vkEnumeratePhysicalDevices can be called only after volk
    // has loaded them from this instance.
    volkLoadInstance(s.instance);
    return true;
}

bool pickGpu() {
    State& s = g_state;
    uint32_t count = 0;
    vkEnumeratePhysicalDevices(s.instance, &count, nullptr);
    std::vector<VkPhysicalDevice> devices(count);
    if (count) vkEnumeratePhysicalDevices(s.instance, &count, devices.data());
    devices.resize(count);

    // One entry per device, unusable ones included, so that the index rankGpus returns also fits
    // devices and families.
    std::vector<GpuCandidate> candidates(devices.size());
    std::vector<uint32_t> families(devices.size(), 0);
    for (size_t i = 0; i < devices.size(); ++i) {
        VkPhysicalDeviceProperties props;
        vkGetPhysicalDeviceProperties(devices[i], &props);
        candidates[i].type = props.deviceType;
        // A card that fails this test or the next keeps its entry but is not marked usable here.
        if (props.apiVersion < VK_API_VERSION_1_2) continue;
        if (!hasExtension(deviceExtensions(devices[i]), VK_KHR_SWAPCHAIN_EXTENSION_NAME)) continue;
        uint32_t familyCount = 0;
        vkGetPhysicalDeviceQueueFamilyProperties(devices[i], &familyCount, nullptr);
        std::vector<VkQueueFamilyProperties> familyProps(familyCount);
        vkGetPhysicalDeviceQueueFamilyProperties(devices[i], &familyCount, familyProps.data());
        // Takes the first family that can both draw and present to this surface, because one
        // graphics queue does both. A card that offers these only in separate families stays
        // unusable.
        for (uint32_t f = 0; f < familyCount; ++f) {
            if (!(familyProps[f].queueFlags & VK_QUEUE_GRAPHICS_BIT)) continue;
            VkBool32 present = VK_FALSE;
            vkGetPhysicalDeviceSurfaceSupportKHR(devices[i], f, s.surface, &present);
            if (!present) continue;
            candidates[i].usable = true;
            families[i] = f;
            break;
        }
    }
    int chosen = rankGpus(candidates);
    if (chosen < 0) {
        logWarn("Vulkan: keine passende Grafikkarte gefunden");
        return false;
    }
    s.physicalDevice = devices[size_t(chosen)];
    // Compute shares the graphics family for now; createDevice replaces both compute values with
    // those of the queue plan.
    s.graphicsQueueFamily = s.computeQueueFamily = families[size_t(chosen)];
    s.computeQueueIndex = 0;
    vkGetPhysicalDeviceProperties(s.physicalDevice, &s.deviceProperties);
    return true;
}

bool createDevice() {
    State& s = g_state;
    uint32_t familyCount = 0;
    vkGetPhysicalDeviceQueueFamilyProperties(s.physicalDevice, &familyCount, nullptr);
    std::vector<VkQueueFamilyProperties> families(familyCount);
    vkGetPhysicalDeviceQueueFamilyProperties(s.physicalDevice, &familyCount, families.data());

    QueuePlan plan = planQueues(s.graphicsQueueFamily, families, dlss::requiredComputeQueues());
    // Vulkan reads as many priorities as queues are requested, so the array must cover the largest
    // count the plan can give. Both families share it.
    static const float kPriorities[kMaxQueuesPerFamily] = {1, 1, 1, 1, 1, 1, 1, 1};
    std::vector<VkDeviceQueueCreateInfo> queues;
    VkDeviceQueueCreateInfo graphics{VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO};
    graphics.queueFamilyIndex = s.graphicsQueueFamily;
    graphics.queueCount = plan.graphicsCount;
    graphics.pQueuePriorities = kPriorities;
    queues.push_back(graphics);
    // A separate entry is added only when the plan asks for one. Vulkan wants each family named
    // once in this list, so compute queues taken from the graphics family have to be part of
    // graphicsCount.
    if (plan.computeCount > 0) {
        VkDeviceQueueCreateInfo compute = graphics;
        compute.queueFamilyIndex = plan.computeFamily;
        compute.queueCount = plan.computeCount;
        queues.push_back(compute);
    }
    s.computeQueueFamily = plan.computeFamily;
    s.computeQueueIndex = plan.computeIndex;

    VkPhysicalDeviceFeatures supported{};
    vkGetPhysicalDeviceFeatures(s.physicalDevice, &supported);
    VkPhysicalDeviceFeatures enabled{};
    // Requesting an unsupported feature would make vkCreateDevice fail, so the flag is copied from
    // what the card reports. The other core features stay off.
    enabled.samplerAnisotropy = supported.samplerAnisotropy;

    std::vector<const char*> requested{VK_KHR_SWAPCHAIN_EXTENSION_NAME};
    std::vector<const char*> upscaler;
    dlss::addDeviceExtensions(upscaler);
    for (const char* name : upscaler) appendUnique(requested, name);

    const std::vector<VkExtensionProperties> available = deviceExtensions(s.physicalDevice);
    const char* rayExtensions[] = {VK_KHR_ACCELERATION_STRUCTURE_EXTENSION_NAME,
                                   VK_KHR_DEFERRED_HOST_OPERATIONS_EXTENSION_NAME, VK_KHR_RAY_QUERY_EXTENSION_NAME};
    // Ray queries need all three extensions together; if one is not offered, none of them is
    // requested here.
    bool rayExtensionsPresent = std::all_of(std::begin(rayExtensions), std::end(rayExtensions),
                                            [&](const char* n) { return hasExtension(available, n); });
    if (rayExtensionsPresent) {
        VkPhysicalDeviceVulkan12Features v12{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES};
        VkPhysicalDeviceRayQueryFeaturesKHR rq{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_RAY_QUERY_FEATURES_KHR};
        rq.pNext = &v12;
        VkPhysicalDeviceAccelerationStructureFeaturesKHR as{
            VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ACCELERATION_STRUCTURE_FEATURES_KHR};
        as.pNext = &rq;
        VkPhysicalDeviceFeatures2 f2{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2};
        // The query walks the chain f2, as, rq, v12 and fills each structure, so every pNext has
        // to be linked before the call.
        f2.pNext = &as;
        vkGetPhysicalDeviceFeatures2(s.physicalDevice, &f2);
        // An offered extension does not yet mean that the feature is supported, so the feature
        // bits are tested as well.
        if (as.accelerationStructure && rq.rayQuery && v12.bufferDeviceAddress) {
            for (const char* n : rayExtensions) appendUnique(requested, n);
            // Only the bits needed are set, in structures held by the state, instead of handing
            // every reported feature back to vkCreateDevice.
            s.accelFeatures.accelerationStructure = VK_TRUE;
            s.rayQueryFeatures.rayQuery = VK_TRUE;
            s.vulkan12Features.bufferDeviceAddress = VK_TRUE;
            s.rayQueryEnabled = true;
            s.bufferDeviceAddressEnabled = true;
            VkPhysicalDeviceAccelerationStructurePropertiesKHR accel{
                VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ACCELERATION_STRUCTURE_PROPERTIES_KHR};
            VkPhysicalDeviceProperties2 properties{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2};
            properties.pNext = &accel;
            vkGetPhysicalDeviceProperties2(s.physicalDevice, &properties);
            // At least 1, so that rounding an offset up to this alignment cannot divide by zero.
            s.scratchOffsetAlignment = std::max<uint64_t>(accel.minAccelerationStructureScratchOffsetAlignment, 1);
            logInfo("Vulkan: Ray Query / Acceleration Structures verfügbar");
        } else {
            logInfo("Vulkan: Raytracing-Features vom Gerät nicht unterstützt");
        }
    }

    std::vector<const char*> extensions;
    for (const char* name : requested) {
        if (!name) continue;
        // vkCreateDevice fails as a whole on one unsupported name, so such names are logged and
        // left out. The swapchain extension passes, as pickGpu accepted only cards that have it.
        if (!hasExtension(available, name)) {
            logInfo(std::string("Vulkan: Extension übersprungen: ") + name);
            continue;
        }
        extensions.push_back(name);
    }

    // The device's Vulkan 1.2 features come from the upscaler chain (timeline semaphores and
    // buffer device addresses at least); the ray-query structures go in front of it.
    void* chain = nullptr;
    dlss::chainFeatures(&chain);
    // The upscaler can switch on buffer addresses by itself, so they may be available on a card
    // without ray queries.
    if (dlss::deviceAddressEnabled()) s.bufferDeviceAddressEnabled = true;
    if (s.rayQueryEnabled) {
        // Linked from back to front: the ray-query structure points at the upscaler's chain, the
        // acceleration-structure one points at it and becomes the new head.
        s.rayQueryFeatures.pNext = chain;
        s.accelFeatures.pNext = &s.rayQueryFeatures;
        chain = &s.accelFeatures;
    }

    VkDeviceCreateInfo info{VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO};
    info.pNext = chain;
    info.queueCreateInfoCount = uint32_t(queues.size());
    info.pQueueCreateInfos = queues.data();
    info.enabledExtensionCount = uint32_t(extensions.size());
    info.ppEnabledExtensionNames = extensions.data();
    // Vulkan allows this pointer only when the pNext chain holds no VkPhysicalDeviceFeatures2, so
    // none may be added to the chain.
    info.pEnabledFeatures = &enabled;
    if (!check(vkCreateDevice(s.physicalDevice, &info, nullptr, &s.device), "vkCreateDevice")) {
        s.device = VK_NULL_HANDLE;
        return false;
    }
    // From here on volk's device functions call straight into the driver for this one device.
    volkLoadDevice(s.device);
    vkGetDeviceQueue(s.device, s.graphicsQueueFamily, 0, &s.graphicsQueue);
    // Capped at 8 even if the card offers 16; 0 stands for a card without anisotropic filtering.
    s.maxAnisotropy = supported.samplerAnisotropy ? std::min(s.deviceProperties.limits.maxSamplerAnisotropy, 8.0f) : 0.0f;

    vkGetPhysicalDeviceMemoryProperties(s.physicalDevice, &s.allocator.properties);
    // Memory behind a buffer whose address is taken must be allocated with a special flag, so the
    // allocator has to know whether addresses are in use.
    s.allocator.deviceAddress = s.bufferDeviceAddressEnabled;
    s.allocator.ready = true;
    return true;
}

void chooseFormats() {
    State& s = g_state;
    uint32_t count = 0;
    vkGetPhysicalDeviceSurfaceFormatsKHR(s.physicalDevice, s.surface, &count, nullptr);
    std::vector<VkSurfaceFormatKHR> formats(count);
    if (count) vkGetPhysicalDeviceSurfaceFormatsKHR(s.physicalDevice, s.surface, &count, formats.data());
    formats.resize(count);
    s.surfaceFormat = chooseSurfaceFormat(formats);

    const VkPhysicalDeviceLimits& limits = s.deviceProperties.limits;
    // Colour and depth are used in the same subpass with the same sample count, so the limits of
    // both go into the choice.
    s.msaaSamples = chooseSamples(s.msaaDisabled, limits.framebufferColorSampleCounts,
                                  limits.framebufferDepthSampleCounts);

    // In order of preference, and the first one usable as a depth attachment wins. Vulkan requires
    // that support for D16_UNORM, so the loop finds a format.
    for (VkFormat f : {VK_FORMAT_D32_SFLOAT, VK_FORMAT_D24_UNORM_S8_UINT, VK_FORMAT_D16_UNORM}) {
        VkFormatProperties props;
        vkGetPhysicalDeviceFormatProperties(s.physicalDevice, f, &props);
        if (props.optimalTilingFeatures & VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT) {
            s.depthFormat = f;
            break;
        }
    }
    VkFormatProperties srgb;
    vkGetPhysicalDeviceFormatProperties(s.physicalDevice, VK_FORMAT_R8G8B8A8_SRGB, &srgb);
    s.linearFilterSrgb = (srgb.optimalTilingFeatures & VK_FORMAT_FEATURE_SAMPLED_IMAGE_FILTER_LINEAR_BIT) != 0;
}

// Describes one pass that clears, draws and leaves the image ready to present. Attachment 0 is
// colour, 1 is depth and 2 is the resolve target. createSwapchain must list its views in this
// order, and attachment 2 exists only with MSAA.
bool createRenderPass() {
    State& s = g_state;
    const bool msaa = s.msaaSamples > 1;
    const auto samples = VkSampleCountFlagBits(s.msaaSamples);
    VkAttachmentDescription attachments[3]{};
    attachments[0].format = s.surfaceFormat.format;
    attachments[0].samples = samples;
    attachments[0].loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
    // With MSAA the samples are resolved into attachment 2 at the end of the subpass and are not
    // needed afterwards. Without it attachment 0 is the swapchain image itself and has to be kept.
    attachments[0].storeOp = msaa ? VK_ATTACHMENT_STORE_OP_DONT_CARE : VK_ATTACHMENT_STORE_OP_STORE;
    attachments[0].stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
    attachments[0].stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
    attachments[0].initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    // For the same reason attachment 0 goes to the present layout only without MSAA.
    attachments[0].finalLayout = msaa ? VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL : VK_IMAGE_LAYOUT_PRESENT_SRC_KHR;
    attachments[1].format = s.depthFormat;
    attachments[1].samples = samples;
    attachments[1].loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
    attachments[1].storeOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
    attachments[1].stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
    attachments[1].stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
    attachments[1].initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    attachments[1].finalLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
    attachments[2].format = s.surfaceFormat.format;
    attachments[2].samples = VK_SAMPLE_COUNT_1_BIT;
    // The resolve overwrites the image, so loading its old contents would be wasted work.
    attachments[2].loadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
    attachments[2].storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    attachments[2].stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
    attachments[2].stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
    attachments[2].initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    attachments[2].finalLayout = VK_IMAGE_LAYOUT_PRESENT_SRC_KHR;

    VkAttachmentReference colour{0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
    VkAttachmentReference depth{1, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL};
    VkAttachmentReference resolve{2, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
    VkSubpassDescription subpass{};
    subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
    subpass.colorAttachmentCount = 1;
    subpass.pColorAttachments = &colour;
    subpass.pDepthStencilAttachment = &depth;
    subpass.pResolveAttachments = msaa ? &resolve : nullptr;

    // The framebuffers share one depth target. This dependency makes the clear and the depth tests
    // of a frame wait for the depth writes submitted before it; without it two frames in flight
    // could overlap in that image.
    VkSubpassDependency dependency{};
    dependency.srcSubpass = VK_SUBPASS_EXTERNAL;
    dependency.dstSubpass = 0;
    const VkPipelineStageFlags stages = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT |
                                        VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT |
                                        VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT;
    dependency.srcStageMask = stages;
    dependency.dstStageMask = stages;
    dependency.srcAccessMask = VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT;
    dependency.dstAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_READ_BIT |
                               VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT;

    VkRenderPassCreateInfo info{VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO};
    info.attachmentCount = msaa ? 3 : 2;
    info.pAttachments = attachments;
    info.subpassCount = 1;
    info.pSubpasses = &subpass;
    info.dependencyCount = 1;
    info.pDependencies = &dependency;
    if (!check(vkCreateRenderPass(s.device, &info, nullptr, &s.renderPass), "vkCreateRenderPass")) {
        s.renderPass = VK_NULL_HANDLE;
        return false;
    }
    return true;
}

// Builds a window-sized attachment from the extent and sample count in the state, so
// createSwapchain stores the new extent before calling it. On failure the target is left empty.
bool createRenderTarget(RenderTarget& target, VkFormat format, VkImageUsageFlags usage, VkImageAspectFlags aspect) {
    State& s = g_state;
    VkImageCreateInfo info{VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
    info.imageType = VK_IMAGE_TYPE_2D;
    info.format = format;
    info.extent = {s.swapchainExtent.width, s.swapchainExtent.height, 1};
    info.mipLevels = 1;
    info.arrayLayers = 1;
    info.samples = VkSampleCountFlagBits(s.msaaSamples);
    info.tiling = VK_IMAGE_TILING_OPTIMAL;
    // Contents live only within the render pass. The transient flag is what permits lazily
    // allocated memory, which on tile-based GPUs may need no real storage.
    info.usage = usage | VK_IMAGE_USAGE_TRANSIENT_ATTACHMENT_BIT;
    info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    if (!check(vkCreateImage(s.device, &info, nullptr, &target.image), "Render-Ziel")) {
        target.image = VK_NULL_HANDLE;
        return false;
    }
    target.allocation = allocateForImage(target.image, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT,
                                         VK_MEMORY_PROPERTY_LAZILY_ALLOCATED_BIT, true);
    if (!target.allocation) {
        // Called for its log line alone: the allocator returns no VkResult, so a fitting error
        // code is passed in.
        check(VK_ERROR_OUT_OF_DEVICE_MEMORY, "Render-Ziel");
        destroyRenderTarget(target);
        return false;
    }
    target.view = createImageView(target.image, format, aspect, 1);
    if (!target.view) {
        destroyRenderTarget(target);
        return false;
    }
    return true;
}

// The view goes before its image and the image before its memory. The reset at the end makes a
// second call harmless, and without a device only the record is cleared.
void destroyRenderTarget(RenderTarget& target) {
    VkDevice device = g_state.device;
    if (device) {
        if (target.view) vkDestroyImageView(device, target.view, nullptr);
        if (target.image) vkDestroyImage(device, target.image, nullptr);
        freeAllocation(target.allocation);
    }
    target = RenderTarget{};
}

// Creates the swapchain and all that depends on its size. It appends to the view, framebuffer and
// semaphore lists and overwrites the targets, so destroySwapchainTargets has to run before a
// rebuild. After a failure partway, the same call removes what was made.
bool createSwapchain() {
    State& s = g_state;
    VkSurfaceCapabilitiesKHR caps{};
    if (!check(vkGetPhysicalDeviceSurfaceCapabilitiesKHR(s.physicalDevice, s.surface, &caps),
               "vkGetPhysicalDeviceSurfaceCapabilitiesKHR"))
        return false;
    int fbWidth = 0, fbHeight = 0;
    framebufferSize(fbWidth, fbHeight);
    // A minimised window has nothing to draw into; that is not worth a log line.
    if (fbWidth <= 0 || fbHeight <= 0) return false;
    VkExtent2D extent = swapchainExtent(caps, fbWidth, fbHeight);
    if (extent.width == 0 || extent.height == 0) return false;
    uint32_t imageCount = swapchainImageCount(caps);

    VkSwapchainCreateInfoKHR info{VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR};
    info.surface = s.surface;
    info.minImageCount = imageCount;
    info.imageFormat = s.surfaceFormat.format;
    info.imageColorSpace = s.surfaceFormat.colorSpace;
    info.imageExtent = extent;
    info.imageArrayLayers = 1;
    info.imageUsage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
    // Reading the picture back needs this usage, which a surface need not offer. It is requested
    // only where supported, and captureSupported records the outcome.
    s.captureSupported = (caps.supportedUsageFlags & VK_IMAGE_USAGE_TRANSFER_SRC_BIT) != 0;
    if (s.captureSupported) info.imageUsage |= VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
    info.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
    info.preTransform = caps.currentTransform;
    info.compositeAlpha = chooseCompositeAlpha(caps.supportedCompositeAlpha);
    // FIFO is the one mode that Vulkan guarantees on every surface.
    info.presentMode = VK_PRESENT_MODE_FIFO_KHR;
    info.clipped = VK_TRUE;
    info.oldSwapchain = s.swapchain;
    s.captureBgra = formatIsBgra(s.surfaceFormat.format);

    VkSwapchainKHR created = VK_NULL_HANDLE;
    VkResult result = vkCreateSwapchainKHR(s.device, &info, nullptr, &created);
    // Passing the old swapchain retires it even if creation fails, so it is destroyed in either
    // case. It must stay alive until the create call has returned.
    if (s.swapchain) vkDestroySwapchainKHR(s.device, s.swapchain, nullptr);
    s.swapchain = VK_NULL_HANDLE;
    if (!check(result, "vkCreateSwapchainKHR")) return false;

    s.swapchain = created;
    s.swapchainExtent = extent;
    s.createdFramebufferWidth = fbWidth;
    s.createdFramebufferHeight = fbHeight;
    s.minImageCount = imageCount;
    uint32_t count = 0;
    vkGetSwapchainImagesKHR(s.device, s.swapchain, &count, nullptr);
    s.swapchainImages.resize(count);
    vkGetSwapchainImagesKHR(s.device, s.swapchain, &count, s.swapchainImages.data());
    s.swapchainImages.resize(count);

    if (s.msaaSamples > 1 &&
        !createRenderTarget(s.colourTarget, s.surfaceFormat.format, VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT,
                            VK_IMAGE_ASPECT_COLOR_BIT))
        return false;
    if (!createRenderTarget(s.depthTarget, s.depthFormat, VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT,
                            VK_IMAGE_ASPECT_DEPTH_BIT))
        return false;

    for (VkImage image : s.swapchainImages) {
        VkImageView view = createImageView(image, s.surfaceFormat.format, VK_IMAGE_ASPECT_COLOR_BIT, 1);
        if (!view) return false;
        s.swapchainViews.push_back(view);
        // Same order as the attachments in createRenderPass. With MSAA the swapchain view moves
        // from first place to last, where the resolve writes it.
        VkImageView oneSample[] = {view, s.depthTarget.view};
        VkImageView multiSample[] = {s.colourTarget.view, s.depthTarget.view, view};
        VkFramebufferCreateInfo fb{VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO};
        fb.renderPass = s.renderPass;
        fb.attachmentCount = s.msaaSamples > 1 ? 3 : 2;
        fb.pAttachments = s.msaaSamples > 1 ? multiSample : oneSample;
        fb.width = extent.width;
        fb.height = extent.height;
        fb.layers = 1;
        VkFramebuffer framebuffer = VK_NULL_HANDLE;
        if (!check(vkCreateFramebuffer(s.device, &fb, nullptr, &framebuffer), "vkCreateFramebuffer")) return false;
        s.framebuffers.push_back(framebuffer);
        // One semaphore per image rather than per frame slot: presentation may still be waiting on
        // it until that image is acquired again.
        VkSemaphoreCreateInfo sem{VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
        VkSemaphore finished = VK_NULL_HANDLE;
        if (!check(vkCreateSemaphore(s.device, &sem, nullptr, &finished), "vkCreateSemaphore")) return false;
        s.renderFinished.push_back(finished);
    }
    return true;
}

// The GPU must be done with these objects before the call. The swapchain itself stays, so that
// createSwapchain can hand it over as the old one; its images belong to it and are only forgotten
// here.
void destroySwapchainTargets() {
    State& s = g_state;
    if (s.device) {
        // Framebuffers refer to the views and go before them.
        for (VkFramebuffer fb : s.framebuffers) vkDestroyFramebuffer(s.device, fb, nullptr);
        for (VkImageView view : s.swapchainViews) vkDestroyImageView(s.device, view, nullptr);
        for (VkSemaphore sem : s.renderFinished) vkDestroySemaphore(s.device, sem, nullptr);
    }
    s.framebuffers.clear();
    s.swapchainViews.clear();
    s.renderFinished.clear();
    s.swapchainImages.clear();
    destroyRenderTarget(s.colourTarget);
    destroyRenderTarget(s.depthTarget);
}

// Takes everything down in reverse order of creation. Each handle is tested first, so it also
// serves an init that failed early, even before a loader was found.
void shutdown() {
    State& s = g_state;
    if (s.device && !waitForSubmitted()) {
        // Tearing down a device that still runs work would wait on it again, maybe for ever: the
        // process ends with it still standing.
        logWarn("Vulkan: GPU antwortet nicht — Abbau übersprungen");
        // Drops the handles without destroying anything, and the loader library stays open as
        // well.
        s = State{};
        return;
    }
    flushDeferred(true);
    // The UI backend owns objects of this device, so it goes while the device still exists.
    if (s.uiBackendReady) shutdownImGui();
    if (s.device) {
        destroySwapchainTargets();
        if (s.swapchain) vkDestroySwapchainKHR(s.device, s.swapchain, nullptr);
        if (s.renderPass) vkDestroyRenderPass(s.device, s.renderPass, nullptr);
        for (FrameSlot& slot : s.frames) {
            if (slot.inFlight) vkDestroyFence(s.device, slot.inFlight, nullptr);
            if (slot.imageAvailable) vkDestroySemaphore(s.device, slot.imageAvailable, nullptr);
        }
        // Frees the command buffers of the frame slots too, which is why the loop above leaves
        // them alone.
        if (s.commandPool) vkDestroyCommandPool(s.device, s.commandPool, nullptr);
        for (CaptureBuffer& buffer : s.captureBuffers) releaseCaptureBuffer(buffer);
        // Comes after the images and capture buffers that lived in this memory, and before the
        // device that owns it.
        releaseMemoryBlocks();
        vkDestroyDevice(s.device, nullptr);
    }
    if (s.instance) {
        // The surface belongs to the instance and must go before it, but after the swapchain built
        // on it.
        if (s.surface) vkDestroySurfaceKHR(s.instance, s.surface, nullptr);
        vkDestroyInstance(s.instance, nullptr);
    }
    if (s.shaderCompilerReady) finalizeShaderCompiler();
    // The Vulkan functions live in this library, so closing it comes after the last Vulkan call.
    if (s.loaderLibrary) dlclose(s.loaderLibrary);
    s = State{};
}

bool active() { return g_state.active; }
VkDevice device() { return g_state.device; }
VkInstance instance() { return g_state.instance; }
VkPhysicalDevice physicalDevice() { return g_state.physicalDevice; }
uint32_t graphicsQueueFamily() { return g_state.graphicsQueueFamily; }
uint32_t computeQueueFamily() { return g_state.computeQueueFamily; }
uint32_t computeQueueIndex() { return g_state.computeQueueIndex; }
VkRenderPass renderPass() { return g_state.renderPass; }
uint32_t msaaSamples() { return g_state.msaaSamples; }
float maxAnisotropy() { return g_state.maxAnisotropy; }
uint64_t uniformAlignment() {
    // At least 16, the alignment of a vec4 in a uniform block: a limit of 4 gives 16, one of 256
    // stays 256.
    return std::max<uint64_t>(g_state.deviceProperties.limits.minUniformBufferOffsetAlignment, 16);
}
bool rayQuerySupported() { return g_state.active && g_state.rayQueryEnabled; }
uint64_t scratchAlignment() { return std::max<uint64_t>(g_state.scratchOffsetAlignment, 1); }

// Returns 0 when no address can be given; asking the driver without the feature enabled would be
// invalid. The buffer must have been created with the device-address usage.
uint64_t bufferAddress(VkBuffer buffer) {
    if (!g_state.device || !buffer || !g_state.bufferDeviceAddressEnabled) return 0;
    VkBufferDeviceAddressInfo info{VK_STRUCTURE_TYPE_BUFFER_DEVICE_ADDRESS_INFO};
    info.buffer = buffer;
    return vkGetBufferDeviceAddress(g_state.device, &info);
}

bool adapterLuid(uint8_t* luid8) {
    if (!g_state.physicalDevice || !luid8) return false;
    VkPhysicalDeviceIDProperties id{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ID_PROPERTIES};
    VkPhysicalDeviceProperties2 props{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2};
    props.pNext = &id;
    vkGetPhysicalDeviceProperties2(g_state.physicalDevice, &props);
    // Copied whether or not the LUID is valid, so luid8 needs room for 8 bytes and its contents
    // count only when the result is true.
    std::memcpy(luid8, id.deviceLUID, 8);
    return id.deviceLUIDValid == VK_TRUE;
}

void gpuInfo(std::string& name, double& vramGiB) {
    name.clear();
    vramGiB = 0;
    if (!g_state.physicalDevice) return;
    name = g_state.deviceProperties.deviceName;
    const VkPhysicalDeviceMemoryProperties& mem = g_state.allocator.properties;
    // Bytes to GiB: a heap of 8589934592 bytes gives 8.0.
    vramGiB = double(largestDeviceLocalHeap(mem)) / (1024.0 * 1024.0 * 1024.0);
}

} // namespace vkr
