// The upscaler SDK: loading, slInit, the feature's Vulkan requirements, binding to the device,
// presenting and shutdown.
#include "vk/dlss_state.h"

#include "app/log.h"

#include <dlfcn.h>

#include <cstring>
#include <filesystem>

namespace dlss {
namespace {

// Loads the upscaler SDK at run time, starts it, passes its Vulkan needs to instance and device
// creation, and binds it to the finished device. The steps share this one object and run in order:
// init, then the extension, queue and feature queries, then onDeviceCreated, then present per
// frame, then shutdown. Its sdkReady flag gates the SDK's requirements, and deviceBound keeps the
// binding from running twice. A failed step leaves a status text and the program goes on without
// the upscaler, with present falling back to plain Vulkan.
Module g_module;

// Library names on this platform; the status texts keep the names players and support know.
constexpr const char* kInterposerFile = "sl.interposer.so";
// Just checked for existence to choose the plugin status text; its absence does not stop the SDK
// from loading.
constexpr const char* kPluginFile = "sl.dlss_nr.so";
// Identifies the program to the SDK's vendor.
constexpr const char* kProjectId = "5b8f2c1e-7a43-4d2e-9c61-0f3a8e7d4b29";

// Pairs a feature's spelled name with a pointer to its struct member, so that one loop can turn
// names from the SDK into VkBool32 fields and another can compare two structs field by field.
template <typename S>
struct FeatureMember {
    const char* name;
    VkBool32 S::*member;
};

// Serves both requesting by name and masking by support. A field without a row here can't be
// requested by name, and if set directly it would escape the mask; timelineSemaphore and
// bufferDeviceAddress, which chainFeatures sets directly, therefore need their rows.
const FeatureMember<VkPhysicalDeviceVulkan12Features> kFeatures12[] = {
    {"samplerMirrorClampToEdge", &VkPhysicalDeviceVulkan12Features::samplerMirrorClampToEdge},
    {"drawIndirectCount", &VkPhysicalDeviceVulkan12Features::drawIndirectCount},
    {"storageBuffer8BitAccess", &VkPhysicalDeviceVulkan12Features::storageBuffer8BitAccess},
    {"uniformAndStorageBuffer8BitAccess", &VkPhysicalDeviceVulkan12Features::uniformAndStorageBuffer8BitAccess},
    {"storagePushConstant8", &VkPhysicalDeviceVulkan12Features::storagePushConstant8},
    {"shaderBufferInt64Atomics", &VkPhysicalDeviceVulkan12Features::shaderBufferInt64Atomics},
    {"shaderSharedInt64Atomics", &VkPhysicalDeviceVulkan12Features::shaderSharedInt64Atomics},
    {"shaderFloat16", &VkPhysicalDeviceVulkan12Features::shaderFloat16},
    {"shaderInt8", &VkPhysicalDeviceVulkan12Features::shaderInt8},
    {"descriptorIndexing", &VkPhysicalDeviceVulkan12Features::descriptorIndexing},
    {"shaderInputAttachmentArrayDynamicIndexing", &VkPhysicalDeviceVulkan12Features::shaderInputAttachmentArrayDynamicIndexing},
    {"shaderUniformTexelBufferArrayDynamicIndexing", &VkPhysicalDeviceVulkan12Features::shaderUniformTexelBufferArrayDynamicIndexing},
    {"shaderStorageTexelBufferArrayDynamicIndexing", &VkPhysicalDeviceVulkan12Features::shaderStorageTexelBufferArrayDynamicIndexing},
    {"shaderUniformBufferArrayNonUniformIndexing", &VkPhysicalDeviceVulkan12Features::shaderUniformBufferArrayNonUniformIndexing},
    {"shaderSampledImageArrayNonUniformIndexing", &VkPhysicalDeviceVulkan12Features::shaderSampledImageArrayNonUniformIndexing},
    {"shaderStorageBufferArrayNonUniformIndexing", &VkPhysicalDeviceVulkan12Features::shaderStorageBufferArrayNonUniformIndexing},
    {"shaderStorageImageArrayNonUniformIndexing", &VkPhysicalDeviceVulkan12Features::shaderStorageImageArrayNonUniformIndexing},
    {"shaderInputAttachmentArrayNonUniformIndexing", &VkPhysicalDeviceVulkan12Features::shaderInputAttachmentArrayNonUniformIndexing},
    {"shaderUniformTexelBufferArrayNonUniformIndexing", &VkPhysicalDeviceVulkan12Features::shaderUniformTexelBufferArrayNonUniformIndexing},
    {"shaderStorageTexelBufferArrayNonUniformIndexing", &VkPhysicalDeviceVulkan12Features::shaderStorageTexelBufferArrayNonUniformIndexing},
    {"descriptorBindingUniformBufferUpdateAfterBind", &VkPhysicalDeviceVulkan12Features::descriptorBindingUniformBufferUpdateAfterBind},
    {"descriptorBindingSampledImageUpdateAfterBind", &VkPhysicalDeviceVulkan12Features::descriptorBindingSampledImageUpdateAfterBind},
    {"descriptorBindingStorageImageUpdateAfterBind", &VkPhysicalDeviceVulkan12Features::descriptorBindingStorageImageUpdateAfterBind},
    {"descriptorBindingStorageBufferUpdateAfterBind", &VkPhysicalDeviceVulkan12Features::descriptorBindingStorageBufferUpdateAfterBind},
    {"descriptorBindingUniformTexelBufferUpdateAfterBind", &VkPhysicalDeviceVulkan12Features::descriptorBindingUniformTexelBufferUpdateAfterBind},
    {"descriptorBindingStorageTexelBufferUpdateAfterBind", &VkPhysicalDeviceVulkan12Features::descriptorBindingStorageTexelBufferUpdateAfterBind},
    {"descriptorBindingUpdateUnusedWhilePending", &VkPhysicalDeviceVulkan12Features::descriptorBindingUpdateUnusedWhilePending},
    {"descriptorBindingPartiallyBound", &VkPhysicalDeviceVulkan12Features::descriptorBindingPartiallyBound},
    {"descriptorBindingVariableDescriptorCount", &VkPhysicalDeviceVulkan12Features::descriptorBindingVariableDescriptorCount},
    {"runtimeDescriptorArray", &VkPhysicalDeviceVulkan12Features::runtimeDescriptorArray},
    {"samplerFilterMinmax", &VkPhysicalDeviceVulkan12Features::samplerFilterMinmax},
    {"scalarBlockLayout", &VkPhysicalDeviceVulkan12Features::scalarBlockLayout},
    {"imagelessFramebuffer", &VkPhysicalDeviceVulkan12Features::imagelessFramebuffer},
    {"uniformBufferStandardLayout", &VkPhysicalDeviceVulkan12Features::uniformBufferStandardLayout},
    {"shaderSubgroupExtendedTypes", &VkPhysicalDeviceVulkan12Features::shaderSubgroupExtendedTypes},
    {"separateDepthStencilLayouts", &VkPhysicalDeviceVulkan12Features::separateDepthStencilLayouts},
    {"hostQueryReset", &VkPhysicalDeviceVulkan12Features::hostQueryReset},
    {"timelineSemaphore", &VkPhysicalDeviceVulkan12Features::timelineSemaphore},
    {"bufferDeviceAddress", &VkPhysicalDeviceVulkan12Features::bufferDeviceAddress},
    {"bufferDeviceAddressCaptureReplay", &VkPhysicalDeviceVulkan12Features::bufferDeviceAddressCaptureReplay},
    {"bufferDeviceAddressMultiDevice", &VkPhysicalDeviceVulkan12Features::bufferDeviceAddressMultiDevice},
    {"vulkanMemoryModel", &VkPhysicalDeviceVulkan12Features::vulkanMemoryModel},
    {"vulkanMemoryModelDeviceScope", &VkPhysicalDeviceVulkan12Features::vulkanMemoryModelDeviceScope},
    {"vulkanMemoryModelAvailabilityVisibilityChains", &VkPhysicalDeviceVulkan12Features::vulkanMemoryModelAvailabilityVisibilityChains},
    {"shaderOutputViewportIndex", &VkPhysicalDeviceVulkan12Features::shaderOutputViewportIndex},
    {"shaderOutputLayer", &VkPhysicalDeviceVulkan12Features::shaderOutputLayer},
    {"subgroupBroadcastDynamicId", &VkPhysicalDeviceVulkan12Features::subgroupBroadcastDynamicId},
};

// The same scheme for the 1.3 struct, consulted when the SDK has named at least one 1.3 feature.
const FeatureMember<VkPhysicalDeviceVulkan13Features> kFeatures13[] = {
    {"robustImageAccess", &VkPhysicalDeviceVulkan13Features::robustImageAccess},
    {"inlineUniformBlock", &VkPhysicalDeviceVulkan13Features::inlineUniformBlock},
    {"descriptorBindingInlineUniformBlockUpdateAfterBind", &VkPhysicalDeviceVulkan13Features::descriptorBindingInlineUniformBlockUpdateAfterBind},
    {"pipelineCreationCacheControl", &VkPhysicalDeviceVulkan13Features::pipelineCreationCacheControl},
    {"privateData", &VkPhysicalDeviceVulkan13Features::privateData},
    {"shaderDemoteToHelperInvocation", &VkPhysicalDeviceVulkan13Features::shaderDemoteToHelperInvocation},
    {"shaderTerminateInvocation", &VkPhysicalDeviceVulkan13Features::shaderTerminateInvocation},
    {"subgroupSizeControl", &VkPhysicalDeviceVulkan13Features::subgroupSizeControl},
    {"computeFullSubgroups", &VkPhysicalDeviceVulkan13Features::computeFullSubgroups},
    {"synchronization2", &VkPhysicalDeviceVulkan13Features::synchronization2},
    {"textureCompressionASTC_HDR", &VkPhysicalDeviceVulkan13Features::textureCompressionASTC_HDR},
    {"shaderZeroInitializeWorkgroupMemory", &VkPhysicalDeviceVulkan13Features::shaderZeroInitializeWorkgroupMemory},
    {"dynamicRendering", &VkPhysicalDeviceVulkan13Features::dynamicRendering},
    {"shaderIntegerDotProduct", &VkPhysicalDeviceVulkan13Features::shaderIntegerDotProduct},
    {"maintenance4", &VkPhysicalDeviceVulkan13Features::maintenance4},
};

// Sets the fields whose names match exactly and leaves the rest as they were. A name missing from
// the table is skipped without a message.
template <typename S, size_t N>
void requestNamed(S& request, const FeatureMember<S> (&table)[N], const NameList& names) {
    for (const std::string& name : names.names)
        for (const FeatureMember<S>& f : table)
            if (name == f.name) request.*(f.member) = VK_TRUE;
}

// Only ever clears fields: requested 1 with supported 0 becomes 0, while requested 0 with
// supported 1 stays 0. The sType and pNext members are not in the tables, so a chain link
// survives.
template <typename S, size_t N>
void maskBySupport(S& request, const S& supported, const FeatureMember<S> (&table)[N]) {
    for (const FeatureMember<S>& f : table)
        if (!(supported.*(f.member))) request.*(f.member) = VK_FALSE;
}

// Leaves target null when the library lacks the symbol; loadLibrary decides afterwards which of
// them are indispensable.
template <typename F>
void resolve(F& target, const char* name) {
    target = reinterpret_cast<F>(dlsym(g_module.library, name));
}

// Opens the library once and fills the module's function pointers. A failed open leaves the handle
// null, so a later call tries again; an incomplete library stays open, and later calls return
// false without another lookup.
bool loadLibrary(const std::string& path) {
    Module& m = g_module;
    // With the handle already open, slInit tells a usable library from one rejected for missing
    // entry points.
    if (m.library) return m.slInit != nullptr;
    // Names the file this system looks for beside the program.
    const std::string missing = std::string("DLSS: ") + kInterposerFile + " fehlt (neben der EXE)";
    // Only an absolute path: a bare name would let the loader search folders the environment sets.
    if (path.empty() || !std::filesystem::path(path).is_absolute()) {
        m.statusText = missing;
        return false;
    }
    // RTLD_NOW makes unresolved symbols fail here instead of at a first call in the middle of a
    // frame. RTLD_LOCAL keeps the library's symbols out of the lookup for libraries loaded later,
    // so its entry points are reached through this handle.
    m.library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!m.library) {
        m.statusText = missing;
        return false;
    }
    resolve(m.slInit, "slInit");
    resolve(m.slShutdown, "slShutdown");
    resolve(m.slSetVulkanInfo, "slSetVulkanInfo");
    resolve(m.slIsFeatureSupported, "slIsFeatureSupported");
    resolve(m.slGetNewFrameToken, "slGetNewFrameToken");
    resolve(m.slSetConstants, "slSetConstants");
    resolve(m.slSetTag, "slSetTag");
    resolve(m.slSetTagForFrame, "slSetTagForFrame");
    resolve(m.slEvaluateFeature, "slEvaluateFeature");
    resolve(m.slGetFeatureFunction, "slGetFeatureFunction");
    resolve(m.slGetFeatureRequirements, "slGetFeatureRequirements");
    // These four are the minimum. The other pointers may stay null, so code using them has to test
    // them first, as shutdown does with slShutdown.
    if (!m.slInit || !m.slSetVulkanInfo || !m.slIsFeatureSupported || !m.slEvaluateFeature) {
        m.statusText = "DLSS: Streamline-API unvollständig";
        // Marks the open library as unusable for the check at the top of this function.
        m.slInit = nullptr;
        return false;
    }
    return true;
}

// Kept outside Module, so the reset in shutdown does not erase it and loadSdk can still find the
// library afterwards.
std::string g_libraryPath;

// An empty dir means the current directory. On error the result is empty, which init passes on as
// an empty path and loadLibrary then reports as a missing library.
std::string absoluteFolder(const std::string& dir) {
    std::error_code ec;
    std::filesystem::path p = std::filesystem::absolute(dir.empty() ? "." : dir, ec);
    return ec ? std::string() : p.string();
}

} // namespace

// Hands out the shared object itself, not a copy. The reference stays valid across shutdown, which
// assigns new contents to the same object.
Module& module() { return g_module; }

// Copies the strings, so the source list may go away afterwards. A null list gives an empty
// result, and null entries are dropped: {"a", null, "b"} with count 3 yields two names.
void NameList::assign(const char* const* list, uint32_t count) {
    clear();
    for (uint32_t i = 0; list && i < count; ++i)
        if (list[i]) names.emplace_back(list[i]);
    // Needs its own pass after names has stopped growing: a reallocation moves the strings and
    // would leave pointers taken earlier dangling.
    for (const std::string& n : names) pointers.push_back(n.c_str());
}

void NameList::clear() {
    names.clear();
    pointers.clear();
}

// Builds an absolute library path from the folder, because loadLibrary refuses relative ones, then
// does the real work in initWithLibrary.
void init(const std::string& exeDir) {
    const std::string folder = absoluteFolder(exeDir);
    initWithLibrary(exeDir, folder.empty() ? std::string() : (std::filesystem::path(folder) / kInterposerFile).string());
}

// Has to run before the Vulkan instance is created, since the extension lists it collects are
// empty until then. On failure sdkReady is not set, and the queries below add nothing.
void initWithLibrary(const std::string& exeDir, const std::string& libraryPath) {
    Module& m = g_module;
    m.exeDir = exeDir;
    g_libraryPath = libraryPath;
    std::error_code ec;
    // Passing ec selects the overload that reports a file system error as "not found" instead of
    // throwing.
    const bool plugin = !exeDir.empty() && std::filesystem::exists(std::filesystem::path(exeDir) / kPluginFile, ec);
    m.pluginStatus = plugin ? "DLSS 5: Plugin gefunden" : "DLSS 5: sl.dlss_nr fehlt in Streamline 2.14.1";
    if (!loadSdk()) return;

    // Both folder strings live in the module, so the characters behind the c_str() pointers in
    // prefs outlast this function. Changing either string would invalidate its pointer.
    m.pluginDir = exeDir;
    m.dataDir = (std::filesystem::path(exeDir) / "logs").string();
    const char* pluginPaths[] = {m.pluginDir.c_str()};
    static const sl::Feature kFeatures[] = {sl::kFeatureDLSS, 4};
    sl::Preferences prefs;
    prefs.showConsole = false;
    prefs.logLevel = 1;
    prefs.pathsToPlugins = pluginPaths;
    prefs.numPathsToPlugins = 1;
    prefs.pathToLogsAndData = m.dataDir.c_str();
    prefs.logMessageCallback = logCallback;
    // Manual hooking (bit 2) among them: the program presents through the SDK's function itself.
    prefs.flags = 0xCD;
    prefs.featuresToLoad = kFeatures;
    // Must match the number of entries in kFeatures; the SDK gets a bare pointer and can't tell
    // the length itself.
    prefs.numFeaturesToLoad = 2;
    prefs.applicationId = 0;
    prefs.engine = 0;
    prefs.engineVersion = "1.0.0";
    prefs.projectId = kProjectId;
    prefs.renderAPI = 2;
    const sl::Result result = m.slInit(prefs, sl::kSdkVersion);
    if (result != sl::kOk) {
        m.statusText = "DLSS: slInit fehlgeschlagen (" + statusName(result) + ")";
        // The library stays open, but without this flag no extension, feature or device binding is
        // passed on.
        m.sdkReady = false;
        return;
    }
    // An optional step: if the function is absent or the call fails, the lists stay empty and
    // start-up still counts as successful.
    if (m.slGetFeatureRequirements) {
        sl::FeatureRequirements req;
        if (m.slGetFeatureRequirements(sl::kFeatureDLSS, req) == sl::kOk) {
            // assign copies the names, so the module's lists do not depend on how long the SDK
            // keeps its own arrays.
            m.instanceExtensions.assign(req.instanceExtensions, req.numInstanceExtensions);
            m.deviceExtensions.assign(req.deviceExtensions, req.numDeviceExtensions);
            m.features12.assign(req.features12, req.numFeatures12);
            m.features13.assign(req.features13, req.numFeatures13);
            m.computeQueues = req.numComputeQueuesRequired;
            logInfo("DLSS-Anforderungen: instExt=" + std::to_string(m.instanceExtensions.names.size()) +
                    " devExt=" + std::to_string(m.deviceExtensions.names.size()) +
                    " feat12=" + std::to_string(m.features12.names.size()) +
                    " computeQ=" + std::to_string(m.computeQueues));
        }
    }
    // Set last, after the lists are filled, because the query functions take it as the sign that
    // their contents can be used.
    m.sdkReady = true;
    m.statusText = "DLSS: Streamline bereit (warte auf Vulkan)";
    logInfo(m.statusText);
}

// Uses the path stored by initWithLibrary. Before that has run the path is empty, so this returns
// false with the "missing" status.
bool loadSdk() { return loadLibrary(g_libraryPath); }

namespace {
// Compares by text and checks against the growing list, so duplicates within names are dropped as
// well. With "A" already present, adding "A" and "B" appends just "B". The appended pointers refer
// to strings owned by the NameList, so the vector must be used before that list is cleared or
// reassigned.
void appendNames(std::vector<const char*>& list, const NameList& names) {
    for (const char* name : names.pointers) {
        if (!name || !*name) continue;
        bool present = false;
        for (const char* existing : list)
            if (existing && std::strcmp(existing, name) == 0) present = true;
        if (!present) list.push_back(name);
    }
}
} // namespace

void addInstanceExtensions(std::vector<const char*>& extensions) {
    if (g_module.sdkReady) appendNames(extensions, g_module.instanceExtensions);
}

void addDeviceExtensions(std::vector<const char*>& extensions) {
    if (g_module.sdkReady) appendNames(extensions, g_module.deviceExtensions);
}

// Zero without a working SDK, so device creation reserves no extra queues for it.
uint32_t requiredComputeQueues() { return g_module.sdkReady ? g_module.computeQueues : 0; }

// Call it once the physical device is chosen and before the logical device is created. It
// overwrites *next instead of linking to what was there, so further structs have to be attached
// afterwards. The structs it links live in the module, because the caller reads them after this
// function has returned.
void chainFeatures(void** next) {
    Module& m = g_module;
    if (!next) return;
    *next = nullptr;
    // Cleared before the early return below, so a call without a GPU doesn't leave an answer from
    // an earlier device.
    m.deviceAddressEnabled = false;
    VkPhysicalDevice gpu = vkr::physicalDevice();
    if (!gpu) return;

    // Starts from all zero, which drops the requests and the chain link of a previous call.
    m.vk12Request = VkPhysicalDeviceVulkan12Features{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES};
    if (m.sdkReady) requestNamed(m.vk12Request, kFeatures12, m.features12);
    // Requested with or without the SDK, but still subject to the mask below.
    m.vk12Request.timelineSemaphore = VK_TRUE;
    m.vk12Request.bufferDeviceAddress = VK_TRUE;
    VkPhysicalDeviceVulkan12Features have12{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES};
    VkPhysicalDeviceFeatures2 features{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2};
    features.pNext = &have12;
    vkGetPhysicalDeviceFeatures2(gpu, &features);
    // vkCreateDevice fails if an unsupported feature is requested, so wishes the GPU can't meet
    // are dropped here.
    maskBySupport(m.vk12Request, have12, kFeatures12);
    // Read after masking: requested 1 on a GPU reporting 0 has become 0 by now, so this holds what
    // device creation will really ask for.
    m.deviceAddressEnabled = m.vk12Request.bufferDeviceAddress == VK_TRUE;
    *next = &m.vk12Request;

    // Without 1.3 names the chain ends up holding just the 1.2 struct.
    if (m.sdkReady && !m.features13.names.empty()) {
        m.vk13Request = VkPhysicalDeviceVulkan13Features{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES};
        requestNamed(m.vk13Request, kFeatures13, m.features13);
        VkPhysicalDeviceVulkan13Features have13{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES};
        VkPhysicalDeviceFeatures2 features13{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2};
        features13.pNext = &have13;
        vkGetPhysicalDeviceFeatures2(gpu, &features13);
        maskBySupport(m.vk13Request, have13, kFeatures13);
        // The chain becomes 1.3, then 1.2, then null, with *next moved to the new head.
        m.vk13Request.pNext = &m.vk12Request;
        *next = &m.vk13Request;
    }
}

bool deviceAddressEnabled() { return g_module.deviceAddressEnabled; }

// Call it after init and after the logical device exists. It gives the SDK the Vulkan handles,
// fetches the functions that need a bound device, then determines whether the upscaler can run. If
// slSetVulkanInfo fails, deviceBound stays false and a later call may try again.
void onDeviceCreated() {
    Module& m = g_module;
    if (!m.sdkReady || !vkr::active() || !m.slSetVulkanInfo || m.deviceBound) return;
    sl::VulkanInfo info;
    info.device = vkr::device();
    info.instance = vkr::instance();
    info.physicalDevice = vkr::physicalDevice();
    info.computeQueueIndex = vkr::computeQueueIndex();
    info.computeQueueFamily = vkr::computeQueueFamily();
    info.graphicsQueueIndex = 0;
    info.graphicsQueueFamily = vkr::graphicsQueueFamily();
    const sl::Result bound = m.slSetVulkanInfo(info);
    if (bound != sl::kOk) {
        m.statusText = "DLSS: slSetVulkanInfo fehlgeschlagen (" + statusName(bound) + ")";
        logWarn(m.statusText);
        return;
    }
    // Asks through the loaded library's handle instead of the program's linked Vulkan function, to
    // get the SDK's present. If either lookup gives null, present uses the ordinary call.
    if (auto getProc = reinterpret_cast<PFN_vkGetDeviceProcAddr>(dlsym(m.library, "vkGetDeviceProcAddr")))
        m.presentHook = reinterpret_cast<PFN_vkQueuePresentKHR>(getProc(vkr::device(), "vkQueuePresentKHR"));
    if (m.slGetFeatureFunction) {
        void* fn = nullptr;
        if (m.slGetFeatureFunction(sl::kFeatureDLSS, "slDLSSGetOptimalSettings", fn) == sl::kOk)
            m.getOptimalSettings = reinterpret_cast<sl::PFN_slDLSSGetOptimalSettings>(fn);
        // Cleared so the second lookup can't pick up the first function's address.
        fn = nullptr;
        if (m.slGetFeatureFunction(sl::kFeatureDLSS, "slDLSSSetOptions", fn) == sl::kOk)
            m.setOptions = reinterpret_cast<sl::PFN_slDLSSSetOptions>(fn);
    }

    // Stands as the reason shown if none of the checks below replaces it, for example when no
    // adapter LUID is available.
    sl::Result code = sl::kErrorFeatureNotSupported;
    bool supported = false;
    if (m.slIsFeatureSupported) {
        uint8_t luid[8] = {};
        // First ask about the exact GPU in use, identified by its 8-byte LUID, so that a second
        // adapter can't answer for it.
        if (vkr::adapterLuid(luid)) {
            sl::AdapterInfo adapter;
            adapter.deviceLUID = luid;
            adapter.deviceLUIDSizeInBytes = 8;
            code = m.slIsFeatureSupported(sl::kFeatureDLSS, adapter);
            supported = code == sl::kOk;
        }
        // Second try, with no adapter named. If it fails too, its own code is discarded and the
        // one from the first query is reported.
        if (!supported && m.slIsFeatureSupported(sl::kFeatureDLSS, sl::AdapterInfo{}) == sl::kOk) {
            supported = true;
            code = sl::kOk;
        }
    }
    // Last resort: ask for the render size for a 1920 by 1080 output. Success with a nonzero width
    // counts as support, even though code still holds the earlier error; the status text follows
    // supported, not code.
    if (!supported && m.getOptimalSettings) {
        sl::DLSSOptions options;
        options.mode = sl::kModeMaxQuality;
        options.outputWidth = 1920;
        options.outputHeight = 1080;
        sl::DLSSOptimalSettings settings;
        if (m.getOptimalSettings(options, settings) == sl::kOk && settings.optimalRenderWidth != 0) supported = true;
    }
    m.supported = supported;
    // Set even when the feature is unsupported, so the checks are not repeated until shutdown
    // clears the flag.
    m.deviceBound = true;
    m.statusText = supported ? "DLSS: verfügbar (RTX)" : "DLSS: " + statusName(code);
    // The number is added on failure because statusName gives several codes the same text, such as
    // 6 and 7.
    logInfo(supported ? m.statusText : m.statusText + " code=" + std::to_string(code));
}

// Frames have to be presented through here for the SDK to see them. Null arguments are rejected
// before either path is taken.
VkResult present(VkQueue queue, const VkPresentInfoKHR* info) {
    if (!queue || !info) return VK_ERROR_UNKNOWN;
    if (g_module.presentHook) return g_module.presentHook(queue, info);
    return vkQueuePresentKHR(queue, info);
}

const std::string& statusText() { return g_module.statusText; }
const std::string& pluginStatus() { return g_module.pluginStatus; }

// The order matters: the GPU must be idle before the targets are destroyed, the targets go before
// the SDK is shut down, and slShutdown must run while its library is still loaded. Afterwards the
// name lists are empty, so pointers handed out by addInstanceExtensions and addDeviceExtensions
// are dead.
void shutdown() {
    Module& m = g_module;
    vkr::waitIdle();
    destroyTargets();
    if (m.sdkReady && m.slShutdown) m.slShutdown();
    m.sdkReady = false;
    m.deviceBound = false;
    m.supported = false;
    m.targetsReady = false;
    m.evalFailures = 0;
    m.previousValid = false;
    m.cameraSet = false;
    m.resetRequested = true;
    // Cleared before the library is unloaded, since its code address would dangle; present then
    // goes straight to Vulkan.
    m.presentHook = nullptr;
    m.frameToken = nullptr;
    if (m.library) dlclose(m.library);
    // Every entry point went with the library; the texts stay for the settings window.
    Module fresh;
    fresh.statusText = m.statusText;
    fresh.pluginStatus = m.pluginStatus;
    fresh.exeDir = m.exeDir;
    // Replaces the whole state, so a field newly added to Module is reset as well unless it is
    // copied into fresh above.
    m = fresh;
}

// Given to the SDK in prefs, so it can already be called during slInit. Errors are logged as
// warnings and warnings as information; other message types and empty messages are dropped.
void logCallback(int type, const char* message) {
    if (!message || !*message) return;
    if (type == sl::kLogError)
        logWarn(std::string("SL ") + message);
    else if (type == sl::kLogWarning)
        logInfo(std::string("SL ") + message);
}

// Gives the short text shown in the status line. Codes not listed become the general "Fehler", so
// log the number too where the exact cause matters.
std::string statusName(int code) {
    switch (code) {
    case 0: return "ok";
    case 2: return "Treiber zu alt";
    case 3: return "Windows zu alt";
    case 4: return "GPU-Hardwareplanung aus (Windows)";
    case 5: return "Gerät fehlt";
    case 6:
    case 7: return "Adapter nicht unterstützt";
    case 8:
    case 31: return "Plugin fehlt";
    case 15: return "NGX fehlgeschlagen";
    case 19: return "Integration ungültig";
    case 21:
    case 23: return "nicht initialisiert";
    case 32: return "Feature nicht unterstützt";
    case 34: return "Plugin nicht geladen";
    default: return "Fehler";
    }
}

} // namespace dlss
