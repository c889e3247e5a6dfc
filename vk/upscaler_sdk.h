/*
 * Mirrors the binary interface of a library whose functions are reached through the pointer types
 * at the end. Field order, field widths, kinds and versions are therefore a contract: a change
 * compiles without complaint but makes the library read the wrong bytes. Data goes in through
 * structures passed by const reference, and answers come back through the non-const ones. A frame
 * token and a viewport handle tie together the constants, the tagged images and the evaluation of
 * one frame.
 */
#pragma once
// The upscaler SDK's entry points and the structures the program hands it, declared by the
// program itself: the SDK ships no Linux headers. Any library exporting these functions with these
// structures can stand in for it.
#include <volk.h>

#include <cstdint>

namespace sl {

using Result = int32_t;  // 0 = ok; see dlss::statusName for the rest
using Feature = uint32_t;
// Goes in wherever a call takes a Feature, such as the support check, the requirements and the
// evaluation.
constexpr Feature kFeatureDLSS = 0;
constexpr Result kOk = 0;
constexpr Result kErrorFeatureNotSupported = 32;

// Every structure starts with this header: a chain pointer, the structure's kind and version.
struct StructHeader {
    // Null ends the chain, and the structures below all start that way.
    const void* next = nullptr;
    // Tells a receiver that holds only a StructHeader pointer, as in PFN_slEvaluateFeature, which
    // structure it really has.
    uint32_t kind = 0;
    uint32_t version = 0;
};

// Only the first value is written out and the rest count up from it, so kVulkanInfo is 3 and
// kViewportHandle 10. A new entry in the middle would shift every later kind; 0 stays free as the
// header's unset value.
enum StructKind : uint32_t {
    kPreferences = 1,
    kFeatureRequirements,
    kVulkanInfo,
    kAdapterInfo,
    kDLSSOptions,
    kDLSSOptimalSettings,
    kResource,
    kResourceTag,
    kConstants,
    kViewportHandle,
};

// The SDK's version: major, minor and patch in the upper three 16-bit fields, its marker below.
constexpr uint64_t sdkVersion(uint64_t major, uint64_t minor, uint64_t patch) {
    return (major << 48) | (minor << 32) | (patch << 16) | 0xFEDCu;
}
// Works out to 0x0002000E0001FEDC: 2 in the top field, 14 (0x0E) in the next, then 1, then the
// marker.
constexpr uint64_t kSdkVersion = sdkVersion(2, 14, 1);

using LogCallback = void (*)(int type, const char* message);

// Lists are passed as a pointer followed by its count, and the two have to be set together. The
// structure holds bare pointers, so the strings and arrays belong to the caller and must be alive
// during the call.
struct Preferences {
    StructHeader header{nullptr, kPreferences, 1};
    bool showConsole = false;
    int32_t logLevel = 1;
    const char* const* pathsToPlugins = nullptr;
    uint32_t numPathsToPlugins = 0;
    const char* pathToLogsAndData = nullptr;
    void* allocateCallback = nullptr;
    void* releaseCallback = nullptr;
    LogCallback logMessageCallback = nullptr;
    uint64_t flags = 0;
    const Feature* featuresToLoad = nullptr;
    uint32_t numFeaturesToLoad = 0;
    uint32_t applicationId = 0;
    int32_t engine = 0;  // 0 = custom engine
    const char* engineVersion = nullptr;
    const char* projectId = nullptr;
    // The default is not Vulkan, so a Vulkan caller has to set this itself.
    int32_t renderAPI = 0;  // 2 = Vulkan
};

// An answer structure: PFN_slGetFeatureRequirements takes it by non-const reference. The header
// must keep its initial values. Here each count stands before its array, the reverse of
// Preferences, which matters when fields are copied by position.
struct FeatureRequirements {
    StructHeader header{nullptr, kFeatureRequirements, 2};
    uint32_t flags = 0;
    uint32_t numInstanceExtensions = 0;
    const char** instanceExtensions = nullptr;
    uint32_t numDeviceExtensions = 0;
    const char** deviceExtensions = nullptr;
    uint32_t numFeatures12 = 0;
    const char** features12 = nullptr;
    uint32_t numFeatures13 = 0;
    const char** features13 = nullptr;
    uint32_t numComputeQueuesRequired = 0;
    uint32_t numGraphicsQueuesRequired = 0;
};

// Each queue is named by its family and by its index within that family. The index must be one of
// the queues the device was created with, so these fields have to agree with the queue plan used
// at device creation.
struct VulkanInfo {
    StructHeader header{nullptr, kVulkanInfo, 3};
    VkDevice device = VK_NULL_HANDLE;
    VkInstance instance = VK_NULL_HANDLE;
    VkPhysicalDevice physicalDevice = VK_NULL_HANDLE;
    uint32_t computeQueueIndex = 0;
    uint32_t computeQueueFamily = 0;
    uint32_t graphicsQueueIndex = 0;
    uint32_t graphicsQueueFamily = 0;
    uint32_t opticalFlowQueueIndex = 0;
    uint32_t opticalFlowQueueFamily = 0;
    bool useNativeOpticalFlowMode = false;
};

// The LUID is a pointer with its length in bytes, not a copy, so the bytes must outlive the call
// that gets this structure.
struct AdapterInfo {
    StructHeader header{nullptr, kAdapterInfo, 1};
    const uint8_t* deviceLUID = nullptr;
    uint32_t deviceLUIDSizeInBytes = 0;
    VkPhysicalDevice physicalDevice = VK_NULL_HANDLE;
};

// The numbers are identifiers and not a scale of quality: ultra performance (4) comes after
// maximum quality (3). Compare modes for equality, not with less or greater.
enum DLSSMode : uint32_t {
    kModeOff = 0,
    kModeMaxPerformance = 1,
    kModeBalanced = 2,
    kModeMaxQuality = 3,
    kModeUltraPerformance = 4,
    kModeUltraQuality = 5,
    kModeDLAA = 6,
};

// Used twice: PFN_slDLSSGetOptimalSettings takes it to answer with render sizes, and
// PFN_slDLSSSetOptions applies it to a viewport. Mode and output size should be the same in both
// calls, or the render size no longer fits the options in force.
struct DLSSOptions {
    StructHeader header{nullptr, kDLSSOptions, 3};
    uint32_t mode = kModeOff;
    uint32_t outputWidth = 0;
    uint32_t outputHeight = 0;
    float sharpness = 0;
    float preExposure = 1;
    float exposureScale = 1;
    // Starts as true, so a caller whose colour images are not HDR has to clear it.
    bool colorBuffersHDR = true;
    bool indicatorInvertAxisX = false;
    bool indicatorInvertAxisY = false;
    // One preset for each mode except off, in a different order from DLSSMode, so a mode's number
    // cannot serve as an index into them.
    uint32_t dlaaPreset = 0;
    uint32_t qualityPreset = 0;
    uint32_t balancedPreset = 0;
    uint32_t performancePreset = 0;
    uint32_t ultraPerformancePreset = 0;
    uint32_t ultraQualityPreset = 0;
    bool useAutoExposure = false;
};

// Filled by PFN_slDLSSGetOptimalSettings for the mode and output size in the options: one
// suggested render size, and the smallest and largest allowed on each side.
struct DLSSOptimalSettings {
    StructHeader header{nullptr, kDLSSOptimalSettings, 1};
    uint32_t optimalRenderWidth = 0;
    uint32_t optimalRenderHeight = 0;
    float optimalSharpness = 0;
    uint32_t renderWidthMin = 0;
    uint32_t renderHeightMin = 0;
    uint32_t renderWidthMax = 0;
    uint32_t renderHeightMax = 0;
};

// Handles are stored as untyped pointers, so the compiler does not notice an image and a view put
// in each other's place. The type also starts at 0 and has to be set for a 2D texture.
struct Resource {
    StructHeader header{nullptr, kResource, 1};
    uint32_t type = 0;  // 2 = 2D texture
    void* native = nullptr;
    void* memory = nullptr;
    void* view = nullptr;
    uint32_t state = 0;  // the image layout
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t nativeFormat = 0;
    uint32_t mipLevels = 1;
    uint32_t arrayLayers = 1;
    uint64_t gpuVirtualAddress = 0;
    uint32_t flags = 0;
    uint32_t usage = 0;
};

// Top comes before left, so a brace list written in x, y order would swap the offsets.
struct Extent {
    uint32_t top = 0;
    uint32_t left = 0;
    uint32_t width = 0;
    uint32_t height = 0;
};

// The values skip 2, so each is written out instead of counted up.
enum BufferType : uint32_t {
    kBufferDepth = 0,
    kBufferMotionVectors = 1,
    kBufferScalingInputColor = 3,
    kBufferScalingOutputColor = 4,
};

// Points to its Resource without owning it, so the Resource has to live as long as the tag is in
// use. An unset type reads as 0, which is kBufferDepth, so set it for every tag.
struct ResourceTag {
    StructHeader header{nullptr, kResourceTag, 1};
    Resource* resource = nullptr;
    uint32_t type = 0;
    uint32_t lifecycle = 2;  // valid until the evaluation
    Extent extent;
};

struct float2 {
    float x = 0, y = 0;
};
struct float3 {
    float x = 0, y = 0, z = 0;
};
// Row-major 4x4 matrix.
struct float4x4 {
    // Row r, column c is at m[4 * r + c]; row 1, column 2 is m[6]. A fresh matrix is all zeros,
    // not the identity.
    float m[16] = {};
};

// One byte wide to keep the layout of Constants. The third value marks a question not yet
// answered, which a plain bool could not show.
enum Boolean : uint8_t { eFalse = 0, eTrue = 1, eInvalid = 2 };

// The SDK's defaults: every float at the invalid marker (the largest finite float).
struct Constants {
    StructHeader header{nullptr, kConstants, 2};
    float4x4 cameraViewToClip;
    // The inverse of cameraViewToClip, just as prevClipToClip below is the inverse of
    // clipToPrevClip; change both of a pair together.
    float4x4 clipToCameraView;
    float4x4 clipToLensClip;
    float4x4 clipToPrevClip;
    float4x4 prevClipToClip;
    float2 jitterOffset;
    float2 mvecScale;
    float2 cameraPinholeOffset;
    float3 cameraPos;
    float3 cameraUp;
    float3 cameraRight;
    float3 cameraFwd;
    float cameraNear = 0;
    float cameraFar = 0;
    float cameraFOV = 0;
    float cameraAspectRatio = 0;
    float motionVectorsInvalidValue = 0;
    // This flag and the next three start unanswered, so the caller has to set each one; the three
    // after them start as false.
    Boolean depthInverted = eInvalid;
    Boolean cameraMotionIncluded = eInvalid;
    Boolean motionVectors3D = eInvalid;
    Boolean reset = eInvalid;
    Boolean orthographicProjection = eFalse;
    Boolean motionVectorsDilated = eFalse;
    Boolean motionVectorsJittered = eFalse;
    float minRelativeLinearDepthObjectSeparation = 40.0f;
};

// The constants, tags and options are all filed under a viewport, so the same value has to be used
// in each of these calls for them to meet.
struct ViewportHandle {
    StructHeader header{nullptr, kViewportHandle, 1};
    uint32_t value = 0;
};

// Declared without a body, so the program can hold only pointers and references to it.
// PFN_slGetNewFrameToken hands one out through its first parameter.
struct FrameToken;  // owned by the SDK

// Message types of the log callback.
enum LogType : int { kLogInfo = 0, kLogWarning = 1, kLogError = 2 };

using PFN_slInit = Result (*)(const Preferences& preferences, uint64_t sdkVersion);
using PFN_slShutdown = Result (*)();
using PFN_slSetVulkanInfo = Result (*)(const VulkanInfo& info);
using PFN_slIsFeatureSupported = Result (*)(Feature feature, const AdapterInfo& adapter);
using PFN_slGetNewFrameToken = Result (*)(FrameToken*& token, const uint32_t* frameIndex);
using PFN_slSetConstants = Result (*)(const Constants& constants, const FrameToken& frame, const ViewportHandle& viewport);
using PFN_slSetTag = Result (*)(const ViewportHandle& viewport, const ResourceTag* tags, uint32_t count,
                                VkCommandBuffer cmd);
using PFN_slSetTagForFrame = Result (*)(const FrameToken& frame, const ViewportHandle& viewport,
                                        const ResourceTag* tags, uint32_t count, VkCommandBuffer cmd);
using PFN_slEvaluateFeature = Result (*)(Feature feature, const FrameToken& frame, const StructHeader** inputs,
                                         uint32_t count, VkCommandBuffer cmd);
using PFN_slGetFeatureFunction = Result (*)(Feature feature, const char* name, void*& function);
using PFN_slGetFeatureRequirements = Result (*)(Feature feature, FeatureRequirements& requirements);
using PFN_slDLSSGetOptimalSettings = Result (*)(const DLSSOptions& options, DLSSOptimalSettings& settings);
using PFN_slDLSSSetOptions = Result (*)(const ViewportHandle& viewport, const DLSSOptions& options);

} // namespace sl
