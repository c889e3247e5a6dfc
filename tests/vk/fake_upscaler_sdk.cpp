// The stand-in upscaler SDK: exports the SDK's entry points and answers as the tests set.
#include "tests/vk/fake_upscaler_sdk.h"

#include <cstring>

namespace {
// The one state object shared by the tests and the entry points below. Tests fill in the answers
// through the pointer from fakeSdkState, and the entry points read them and record what arrived.
// It lives as long as the loaded library does, so a test that needs a fresh start must reset it.
FakeSdkState g_state;
// The token is just a non-null address to hand out. Nothing here reads through it, and the calls
// that take a token ignore it.
sl::FrameToken* const g_token = reinterpret_cast<sl::FrameToken*>(&g_state);

sl::Result getOptimalSettings(const sl::DLSSOptions& options, sl::DLSSOptimalSettings& settings) {
    // Dropping the oldest entry at 64 before adding the new one keeps the list at 64 entries or
    // fewer.
    if (g_state.optimalQueries.size() >= 64) g_state.optimalQueries.erase(g_state.optimalQueries.begin());
    g_state.optimalQueries.emplace_back(options.outputWidth, options.outputHeight);
    settings.optimalRenderWidth = g_state.optimalWidth;
    settings.optimalRenderHeight = g_state.optimalHeight;
    return sl::kOk;
}

sl::Result setOptions(const sl::ViewportHandle&, const sl::DLSSOptions& options) {
    ++g_state.setOptionsCalls;
    g_state.lastOptionsMode = options.mode;
    return sl::kOk;
}
} // namespace

extern "C" {

__attribute__((visibility("default"))) FakeSdkState* fakeSdkState() { return &g_state; }

// The call is recorded before the preset result is returned, so a failing init still counts as one
// call.
__attribute__((visibility("default"))) sl::Result slInit(const sl::Preferences& prefs, uint64_t version) {
    ++g_state.initCalls;
    g_state.sdkVersion = version;
    g_state.preferenceFlags = prefs.flags;
    g_state.logCallback = prefs.logMessageCallback;
    return g_state.initResult;
}

__attribute__((visibility("default"))) sl::Result slShutdown() {
    ++g_state.shutdownCalls;
    return sl::kOk;
}

__attribute__((visibility("default"))) sl::Result slSetVulkanInfo(const sl::VulkanInfo&) {
    ++g_state.vulkanInfoCalls;
    return sl::kOk;
}

__attribute__((visibility("default"))) sl::Result slIsFeatureSupported(sl::Feature, const sl::AdapterInfo&) {
    return g_state.supportedResult;
}

__attribute__((visibility("default"))) sl::Result slGetNewFrameToken(sl::FrameToken*& token, const uint32_t*) {
    token = g_token;
    return sl::kOk;
}

__attribute__((visibility("default"))) sl::Result slSetConstants(const sl::Constants& constants, const sl::FrameToken&,
                                                                 const sl::ViewportHandle&) {
    // Copied into the same member on each call, so a reference a test holds to lastConstants shows
    // the newest frame's values.
    g_state.lastConstants = constants;
    return sl::kOk;
}

__attribute__((visibility("default"))) sl::Result slSetTagForFrame(const sl::FrameToken&, const sl::ViewportHandle&,
                                                                   const sl::ResourceTag*, uint32_t, VkCommandBuffer) {
    ++g_state.tagCalls;
    return sl::kOk;
}

__attribute__((visibility("default"))) sl::Result slEvaluateFeature(sl::Feature, const sl::FrameToken&,
                                                                    const sl::StructHeader**, uint32_t, VkCommandBuffer) {
    // Counted before the answer, so failed evaluations are included.
    ++g_state.evaluateCalls;
    return g_state.evaluateResult;
}

__attribute__((visibility("default"))) sl::Result slGetFeatureFunction(sl::Feature, const char* name, void*& fn) {
    if (std::strcmp(name, "slDLSSGetOptimalSettings") == 0) {
        fn = reinterpret_cast<void*>(&getOptimalSettings);
        return sl::kOk;
    }
    if (std::strcmp(name, "slDLSSSetOptions") == 0) {
        fn = reinterpret_cast<void*>(&setOptions);
        return sl::kOk;
    }
    // An unknown name gets a result other than kOk and leaves fn as it was.
    return 1;
}

__attribute__((visibility("default"))) sl::Result slGetFeatureRequirements(sl::Feature, sl::FeatureRequirements& req) {
    // These pointers lead straight into the vectors of g_state. Tests must fill the lists before
    // the requirements are asked for, because a later change to a vector can move its storage and
    // leave the pointers dangling.
    req.instanceExtensions = g_state.instanceExtensions.data();
    req.numInstanceExtensions = uint32_t(g_state.instanceExtensions.size());
    req.deviceExtensions = g_state.deviceExtensions.data();
    req.numDeviceExtensions = uint32_t(g_state.deviceExtensions.size());
    req.features12 = g_state.features12.data();
    req.numFeatures12 = uint32_t(g_state.features12.size());
    req.numComputeQueuesRequired = g_state.computeQueues;
    return sl::kOk;
}

} // extern "C"
