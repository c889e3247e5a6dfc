// Device half of the ray-traced sun shadows: bottom-level structures of static meshes once, of
// skinned meshes every frame after GPU skinning, then the frame slot's top-level structure, all
// recorded into the frame's command buffer before the main pass.
#include "vk/rt_lists.h"

#include "app/log.h"
#include "vk/vks_state.h"

#include <algorithm>
#include <cstring>

namespace gfx::rt {
namespace {

// Skinning resources of one frame slot, reused from frame to frame while they are large enough.
// vertices and vertexCapacity run parallel and are indexed by the pose's place in Lists::poses,
// blas by the caster's place in Lists::skinned. An index can stand for another mesh in the next
// frame, so buildSkinned compares sizes again before it reuses an element.
struct SlotSkin {
    std::vector<vkr::Buffer*> vertices; // one skinned vertex buffer per pose
    std::vector<uint64_t> vertexCapacity;
    std::vector<AccelBuf> blas; // one per skinned instance
    vkr::Buffer* joints = nullptr;
    uint64_t jointCapacity = 0;
};

// What the CPU writes or rebuilds per frame, once for each of the two frame slots, so that
// recording one frame leaves the other slot's instance records, joints and top-level structure
// untouched.
struct Slot {
    AccelBuf tlas;
    vkr::Buffer* instances = nullptr;
    uint64_t instanceCapacity = 0;
    SlotSkin skin;
};

struct State {
    Lists lists;
    BlasCache blas;
    Slot slots[2];
    vkr::Buffer* scratch = nullptr;
    uint64_t scratchCapacity = 0;
    VkPipeline skinning = VK_NULL_HANDLE;
    VkPipelineLayout skinningLayout = VK_NULL_HANDLE;
    // Sticky failure flag: once set, ensureSkinning does not try again until shutdown resets the
    // state, and addSkinnedInstance lists new skinned casters as rigid ones.
    bool skinningUnavailable = false;
    bool ready = false;
    uint32_t builtSlot = 0;
    bool announced = false;
};

State g_rt;

// Must match the push-constant block in skinningShaderSource member by member: three 64-bit
// addresses, read there as uvec2, then three counts.
struct PushBlock {
    uint64_t src, dst, joints;
    uint32_t count, jointCount, strideF;
};
static_assert(sizeof(PushBlock) == 40 && offsetof(PushBlock, strideF) == 32);
// The members end at 32 + 4 = 36 bytes; the 8-byte alignment of the addresses pads the struct to
// 40. The padding is not part of the shader's block, so layout and push both use 36.
constexpr uint32_t kPushBytes = 36;

bool check(VkResult result, const char* what) {
    if (result == VK_SUCCESS) return true;
    logWarn(std::string("RayTrace: ") + what + " fehlgeschlagen (" + std::to_string(int(result)) + ")");
    return false;
}

// Clears the caller's record at once and hands a copy to the deferred destruction, because
// commands already recorded may still use the structure and because the record can be a vector or
// map element that is gone before the callback runs. An empty record, or a missing device, ends
// after the clearing.
void destroyAccel(AccelBuf& a) {
    const AccelBuf old = a;
    a = AccelBuf{};
    VkDevice device = vkr::device();
    if (!device || (!old.handle && !old.buffer)) return;
    vkr::deferDestroy([device, old] {
        if (old.handle) vkDestroyAccelerationStructureKHR(device, old.handle, nullptr);
        vkr::destroyBuffer(old.buffer);
    });
}

// Retires whatever the record held, then creates a buffer of the given size and a structure
// filling it. The size member keeps the allocated size, which callers compare with a later need to
// decide on reuse.
bool createAccel(AccelBuf& a, uint64_t size, VkAccelerationStructureTypeKHR type) {
    destroyAccel(a);
    a.buffer = vkr::createBuffer(size,
                                 VK_BUFFER_USAGE_ACCELERATION_STRUCTURE_STORAGE_BIT_KHR |
                                     VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT,
                                 nullptr, false);
    if (!a.buffer) return false;
    a.size = size;
    VkAccelerationStructureCreateInfoKHR info{VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_CREATE_INFO_KHR};
    info.buffer = a.buffer->buffer;
    info.size = size;
    info.type = type;
    if (!check(vkCreateAccelerationStructureKHR(vkr::device(), &info, nullptr, &a.handle),
               "vkCreateAccelerationStructureKHR")) {
        a.handle = VK_NULL_HANDLE;
        destroyAccel(a);
        return false;
    }
    VkAccelerationStructureDeviceAddressInfoKHR address{
        VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_DEVICE_ADDRESS_INFO_KHR};
    address.accelerationStructure = a.handle;
    a.address = vkGetAccelerationStructureDeviceAddressKHR(vkr::device(), &address);
    return a.address != 0;
}

// One scratch buffer serves the builds, which run one after another behind buildBarrier. It starts
// at 262144 bytes: a request of 100000 gives 262144, one of 300000 gives 300000. Nothing is copied
// on growth, as scratch data means nothing after a build. Growing changes the address, so callers
// have to fetch it after this call.
bool ensureScratch(uint64_t bytes) {
    State& s = g_rt;
    if (s.scratch && s.scratchCapacity >= bytes) return true;
    vkr::destroyBuffer(s.scratch);
    const uint64_t size = std::max<uint64_t>(262144, bytes);
    s.scratch = vkr::createBuffer(size,
                                  VK_BUFFER_USAGE_ACCELERATION_STRUCTURE_STORAGE_BIT_KHR |
                                      VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT | VK_BUFFER_USAGE_STORAGE_BUFFER_BIT,
                                  nullptr, false, vkr::scratchAlignment());
    s.scratchCapacity = s.scratch ? size : 0;
    return s.scratch != nullptr;
}

// Goes after each recorded build. The next build reuses the scratch memory and the top-level build
// reads the bottom-level results, so builds must not overlap; the fragment stage is included
// because the main pass traces the structures there.
void buildBarrier(VkCommandBuffer cmd) {
    VkMemoryBarrier barrier{VK_STRUCTURE_TYPE_MEMORY_BARRIER};
    barrier.srcAccessMask = VK_ACCESS_ACCELERATION_STRUCTURE_WRITE_BIT_KHR;
    barrier.dstAccessMask =
        VK_ACCESS_ACCELERATION_STRUCTURE_READ_BIT_KHR | VK_ACCESS_ACCELERATION_STRUCTURE_WRITE_BIT_KHR;
    vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_ACCELERATION_STRUCTURE_BUILD_BIT_KHR,
                         VK_PIPELINE_STAGE_ACCELERATION_STRUCTURE_BUILD_BIT_KHR | VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT,
                         0, 1, &barrier, 0, nullptr, 0, nullptr);
}

// Grows a per-slot buffer with head room; the old one is retired through the deferred destruction.
bool growBuffer(vkr::Buffer*& buffer, uint64_t& capacity, uint64_t bytes, uint64_t newSize, uint32_t usage,
                bool hostVisible) {
    // bytes is the need, newSize what gets allocated when the present buffer is too small. Old
    // contents are not carried over, which suits callers that refill the buffer each frame. After
    // a failed allocation the capacity is 0, so a later call starts afresh.
    if (buffer && capacity >= bytes) return true;
    vkr::destroyBuffer(buffer);
    buffer = vkr::createBuffer(newSize, usage, nullptr, hostVisible);
    capacity = buffer ? newSize : 0;
    return buffer != nullptr;
}

// Describes indexed triangles whose position is the first 12 bytes of each vertex. maxVertex is
// the highest usable index, hence count - 1 at the callers. The index address is the start of the
// whole index buffer, since the part to build is selected by the build range's byte offset.
VkAccelerationStructureGeometryKHR triangles(VkDeviceAddress vertices, uint32_t stride, uint32_t maxVertex,
                                             VkDeviceAddress indices) {
    VkAccelerationStructureGeometryKHR g{VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_GEOMETRY_KHR};
    g.geometryType = VK_GEOMETRY_TYPE_TRIANGLES_KHR;
    g.flags = VK_GEOMETRY_OPAQUE_BIT_KHR;
    auto& t = g.geometry.triangles;
    t.sType = VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_GEOMETRY_TRIANGLES_DATA_KHR;
    t.vertexFormat = VK_FORMAT_R32G32B32_SFLOAT;
    t.vertexData.deviceAddress = vertices;
    t.vertexStride = stride;
    t.maxVertex = maxVertex;
    t.indexType = VK_INDEX_TYPE_UINT32;
    t.indexData.deviceAddress = indices;
    return g;
}

bool ensureSkinning() {
    State& s = g_rt;
    if (s.skinning) return true;
    if (s.skinningUnavailable) return false;
    // Set before the first step that can fail, so each early return below leaves the failure on
    // record and the shader is not compiled again every frame. Success clears it at the end.
    s.skinningUnavailable = true;
    const std::vector<uint32_t> words = vkr::glslToSpirv(2, skinningShaderSource(), "RT-Skinning-CS");
    if (words.empty()) return false;
    VkDevice device = vkr::device();
    VkShaderModuleCreateInfo moduleInfo{VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO};
    moduleInfo.codeSize = words.size() * sizeof(uint32_t);
    moduleInfo.pCode = words.data();
    VkShaderModule module = VK_NULL_HANDLE;
    if (!check(vkCreateShaderModule(device, &moduleInfo, nullptr, &module), "Skinning-Shader")) return false;
    const VkPushConstantRange range{VK_SHADER_STAGE_COMPUTE_BIT, 0, kPushBytes};
    VkPipelineLayoutCreateInfo layout{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
    layout.pushConstantRangeCount = 1;
    layout.pPushConstantRanges = &range;
    if (!check(vkCreatePipelineLayout(device, &layout, nullptr, &s.skinningLayout), "Skinning-Layout")) {
        s.skinningLayout = VK_NULL_HANDLE;
        vkDestroyShaderModule(device, module, nullptr);
        return false;
    }
    VkComputePipelineCreateInfo info{VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO};
    info.stage.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
    info.stage.stage = VK_SHADER_STAGE_COMPUTE_BIT;
    info.stage.module = module;
    info.stage.pName = "main";
    info.layout = s.skinningLayout;
    const bool ok = check(vkCreateComputePipelines(device, VK_NULL_HANDLE, 1, &info, nullptr, &s.skinning),
                          "Skinning-Pipeline");
    vkDestroyShaderModule(device, module, nullptr);
    if (!ok) {
        s.skinning = VK_NULL_HANDLE;
        return false;
    }
    s.skinningUnavailable = false;
    logInfo("RayTrace: GPU-Skinning für animierte Schatten bereit");
    return true;
}

// True when the range has a structure in the cache, or when its build was just recorded. Failures
// past blasStep leave no cache entry, so a later call tries again; only the unbuildable ranges
// found by blasStep are remembered as a no.
bool ensureBlas(vks::Mesh* mesh, uint32_t firstIndex, uint32_t indexCount) {
    State& s = g_rt;
    if (!supported() || !mesh) return false;
    bool answer = false;
    const BlasStep step = blasStep(s.blas, mesh, firstIndex, indexCount, answer);
    if (step == BlasStep::Answered) return answer;
    if (step == BlasStep::Later) return false;
    vks::MeshGeometry geometry;
    // The result needs no check: blasStep returns Build after the same query succeeded.
    vks::meshGeometry(mesh, geometry);
    const VkDeviceAddress vertices = vkr::bufferAddress(VkBuffer(geometry.vertexBuffer));
    const VkDeviceAddress indices = vkr::bufferAddress(VkBuffer(geometry.indexBuffer));
    if (!vertices || !indices) return false;
    const VkAccelerationStructureGeometryKHR g = triangles(vertices, 64, geometry.vertexCount - 1, indices);
    VkAccelerationStructureBuildGeometryInfoKHR build{VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_BUILD_GEOMETRY_INFO_KHR};
    build.type = VK_ACCELERATION_STRUCTURE_TYPE_BOTTOM_LEVEL_KHR;
    build.flags = VK_BUILD_ACCELERATION_STRUCTURE_PREFER_FAST_TRACE_BIT_KHR;
    build.mode = VK_BUILD_ACCELERATION_STRUCTURE_MODE_BUILD_KHR;
    build.geometryCount = 1;
    build.pGeometries = &g;
    const uint32_t primitives = indexCount / 3;
    VkAccelerationStructureBuildSizesInfoKHR sizes{VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_BUILD_SIZES_INFO_KHR};
    vkGetAccelerationStructureBuildSizesKHR(vkr::device(), VK_ACCELERATION_STRUCTURE_BUILD_TYPE_DEVICE_KHR, &build,
                                            &primitives, &sizes);
    AccelBuf structure;
    if (!createAccel(structure, sizes.accelerationStructureSize, VK_ACCELERATION_STRUCTURE_TYPE_BOTTOM_LEVEL_KHR))
        return false;
    if (!ensureScratch(sizes.buildScratchSize)) {
        destroyAccel(structure);
        return false;
    }
    VkCommandBuffer cmd = vkr::currentCommandBuffer();
    if (!cmd || vkr::inMainPass()) {
        destroyAccel(structure);
        return false;
    }
    build.dstAccelerationStructure = structure.handle;
    build.scratchData.deviceAddress = vkr::bufferAddress(s.scratch->buffer);
    // primitiveOffset counts bytes into the index buffer: firstIndex 300 with 4-byte indices gives
    // 1200.
    VkAccelerationStructureBuildRangeInfoKHR range{primitives, firstIndex * 4u, 0, 0};
    const VkAccelerationStructureBuildRangeInfoKHR* ranges = &range;
    vkCmdBuildAccelerationStructuresKHR(cmd, 1, &build, &ranges);
    buildBarrier(cmd);
    BlasEntry entry;
    entry.structure = structure;
    entry.indexCount = indexCount;
    entry.built = true;
    // Stored as built although the GPU has yet to run the commands: later use is recorded after
    // them, behind the barrier.
    s.blas[{mesh, firstIndex, indexCount}] = entry;
    return true;
}

// Turns the skinned casters into bottom-level structures in three stages: joints are uploaded, one
// dispatch per pose writes plain positions, then each caster builds from its pose's positions. A
// caster that fails a check is left out while the rest go on; those recorded are appended to list
// for the top-level build.
void buildSkinned(VkCommandBuffer cmd, uint32_t slot, std::vector<VkAccelerationStructureInstanceKHR>& list) {
    State& s = g_rt;
    // ensureSkinning is asked after the emptiness test, so a scene without skinned casters
    // compiles nothing. If it fails, this frame has no skinned shadows, and from the next one the
    // casters are listed as rigid.
    if (s.lists.skinned.empty() || !ensureSkinning() || s.lists.jointPool.empty()) return;
    SlotSkin& skin = s.slots[slot].skin;
    const uint64_t jointBytes = s.lists.jointPool.size() * sizeof(glm::mat4);
    // Twice the need, at least 102400 bytes: 500 matrices take 32000 bytes and get 102400, 1000
    // take 64000 and get 128000.
    if (!growBuffer(skin.joints, skin.jointCapacity, jointBytes, std::max<uint64_t>(102400, 2 * jointBytes),
                    VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT, true) ||
        !skin.joints->mapped)
        return;
    std::memcpy(skin.joints->mapped, s.lists.jointPool.data(), size_t(jointBytes));
    const VkDeviceAddress jointAddress = vkr::bufferAddress(skin.joints->buffer);
    if (!jointAddress) return;

    const size_t poseCount = s.lists.poses.size();
    skin.vertices.resize(poseCount, nullptr);
    skin.vertexCapacity.resize(poseCount, 0);
    // Zero marks a pose that could not be skinned; the casters that refer to it are skipped below.
    std::vector<VkDeviceAddress> outAddress(poseCount, 0);
    std::vector<uint32_t> poseVertices(poseCount, 0);
    vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_COMPUTE, s.skinning);
    for (size_t i = 0; i < poseCount; ++i) {
        const Pose& pose = s.lists.poses[i];
        vks::MeshGeometry geometry;
        if (!vks::meshGeometry(pose.mesh, geometry) || geometry.vertexCount <= 2) continue;
        const VkDeviceAddress src = vkr::bufferAddress(VkBuffer(geometry.vertexBuffer));
        if (!src) continue;
        const uint64_t bytes = uint64_t(geometry.vertexCount) * 12;
        if (!growBuffer(skin.vertices[i], skin.vertexCapacity[i], bytes, bytes,
                        VK_BUFFER_USAGE_ACCELERATION_STRUCTURE_BUILD_INPUT_READ_ONLY_BIT_KHR |
                            VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT | VK_BUFFER_USAGE_STORAGE_BUFFER_BIT,
                        false))
            continue;
        const VkDeviceAddress dst = vkr::bufferAddress(skin.vertices[i]->buffer);
        if (!dst) continue;
        // Joint matrices are 64 bytes, so a pose at jointOffset 150 starts 9600 bytes into the
        // buffer and the shader can count from 0. The last value is the source stride in floats,
        // not bytes.
        const PushBlock push{src, dst, jointAddress + uint64_t(pose.jointOffset) * 64, geometry.vertexCount,
                             pose.jointCount, 16};
        vkCmdPushConstants(cmd, s.skinningLayout, VK_SHADER_STAGE_COMPUTE_BIT, 0, kPushBytes, &push);
        // Rounded up to groups of 64: 130 vertices need 3 groups, and the shader returns early for
        // the 62 surplus invocations.
        vkCmdDispatch(cmd, (geometry.vertexCount + 63) / 64, 1, 1);
        outAddress[i] = dst;
        poseVertices[i] = geometry.vertexCount;
    }
    // One barrier serves the dispatches above, as they write separate buffers. Without it the
    // builds below could read positions that are not written yet.
    VkMemoryBarrier skinned{VK_STRUCTURE_TYPE_MEMORY_BARRIER};
    skinned.srcAccessMask = VK_ACCESS_SHADER_WRITE_BIT;
    skinned.dstAccessMask = VK_ACCESS_ACCELERATION_STRUCTURE_READ_BIT_KHR | VK_ACCESS_SHADER_READ_BIT;
    vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT,
                         VK_PIPELINE_STAGE_ACCELERATION_STRUCTURE_BUILD_BIT_KHR, 0, 1, &skinned, 0, nullptr, 0,
                         nullptr);

    skin.blas.resize(s.lists.skinned.size());
    for (size_t i = 0; i < s.lists.skinned.size(); ++i) {
        const SkinnedInstance& inst = s.lists.skinned[i];
        if (inst.pose >= poseCount || !outAddress[inst.pose]) continue;
        vks::MeshGeometry geometry;
        // Added in 64 bits so that a large firstIndex cannot wrap around and pass.
        if (!vks::meshGeometry(s.lists.poses[inst.pose].mesh, geometry) ||
            uint64_t(geometry.indexCount) < uint64_t(inst.firstIndex) + inst.indexCount)
            continue;
        const VkDeviceAddress indices = vkr::bufferAddress(VkBuffer(geometry.indexBuffer));
        if (!indices) continue;
        const VkAccelerationStructureGeometryKHR g =
            triangles(outAddress[inst.pose], 12, poseVertices[inst.pose] - 1, indices);
        VkAccelerationStructureBuildGeometryInfoKHR build{
            VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_BUILD_GEOMETRY_INFO_KHR};
        build.type = VK_ACCELERATION_STRUCTURE_TYPE_BOTTOM_LEVEL_KHR;
        // These structures serve one frame, so build time counts for more than trace time; the
        // static ones choose the opposite.
        build.flags = VK_BUILD_ACCELERATION_STRUCTURE_PREFER_FAST_BUILD_BIT_KHR;
        build.mode = VK_BUILD_ACCELERATION_STRUCTURE_MODE_BUILD_KHR;
        build.geometryCount = 1;
        build.pGeometries = &g;
        const uint32_t primitives = inst.indexCount / 3;
        VkAccelerationStructureBuildSizesInfoKHR sizes{VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_BUILD_SIZES_INFO_KHR};
        vkGetAccelerationStructureBuildSizesKHR(vkr::device(), VK_ACCELERATION_STRUCTURE_BUILD_TYPE_DEVICE_KHR,
                                                &build, &primitives, &sizes);
        AccelBuf& blas = skin.blas[i];
        // The structure is reused while it is large enough, and a full build overwrites it. A
        // quarter of head room avoids a new allocation for small changes: a need of 80000
        // allocates 100000, which also serves 95000 next time.
        if ((!blas.handle || blas.size < sizes.accelerationStructureSize) &&
            !createAccel(blas, uint64_t(double(sizes.accelerationStructureSize) * 1.25),
                         VK_ACCELERATION_STRUCTURE_TYPE_BOTTOM_LEVEL_KHR))
            continue;
        if (!ensureScratch(sizes.buildScratchSize)) continue;
        build.dstAccelerationStructure = blas.handle;
        build.scratchData.deviceAddress = vkr::bufferAddress(s.scratch->buffer);
        VkAccelerationStructureBuildRangeInfoKHR range{primitives, inst.firstIndex * 4u, 0, 0};
        const VkAccelerationStructureBuildRangeInfoKHR* ranges = &range;
        vkCmdBuildAccelerationStructuresKHR(cmd, 1, &build, &ranges);
        buildBarrier(cmd);
        // Added after the build is recorded, so the top-level structure does not refer to a caster
        // whose build was skipped.
        list.push_back(instanceRecord(inst.model, blas.address));
    }
}

} // namespace

bool supported() { return vkr::rayQuerySupported(); }

// Starts a new frame's lists. prepareFrame leaves them filled, so without this call the casters
// would pile up from frame to frame.
void clearInstances() {
    g_rt.lists.clear();
    g_rt.ready = false;
}

void addInstance(vks::Mesh* mesh, uint32_t firstIndex, uint32_t indexCount, const glm::mat4& model) {
    if (!supported()) return;
    listInstance(g_rt.lists, mesh, firstIndex, indexCount, model);
}

void addSkinnedInstance(vks::Mesh* mesh, uint32_t firstIndex, uint32_t indexCount, const glm::mat4& model,
                        const glm::mat4* joints, size_t jointCount) {
    if (!supported()) return;
    // Passes whether skinning has failed, not whether its pipeline exists: the pipeline is created
    // in prepareFrame, and that happens only if a skinned caster was listed first.
    listSkinnedInstance(g_rt.lists, !g_rt.skinningUnavailable, mesh, firstIndex, indexCount, model, joints,
                        jointCount);
}

bool prepareFrame() {
    State& s = g_rt;
    // Cleared first, so that each early return below leaves ready() false.
    s.ready = false;
    VkCommandBuffer cmd = vkr::currentCommandBuffer();
    const uint32_t slot = vkr::frameIndex();
    if (!supported() || (s.lists.statics.empty() && s.lists.skinned.empty()) || !cmd || vkr::inMainPass() || slot > 1)
        return false;
    std::vector<VkAccelerationStructureInstanceKHR> list;
    list.reserve(s.lists.skinned.size() + s.lists.statics.size());
    buildSkinned(cmd, slot, list);
    for (const Instance& inst : s.lists.statics) {
        if (!ensureBlas(inst.mesh, inst.firstIndex, inst.indexCount)) continue;
        // ensureBlas returned true, so the entry exists and operator[] does not insert one.
        const BlasEntry& entry = s.blas[{inst.mesh, inst.firstIndex, inst.indexCount}];
        if (entry.structure.address) list.push_back(instanceRecord(inst.model, entry.structure.address));
    }
    if (list.empty()) return false;

    Slot& target = s.slots[slot];
    const uint64_t bytes = list.size() * sizeof(VkAccelerationStructureInstanceKHR);
    // A record is 64 bytes, so the minimum of 16384 holds 256; 300 records take 19200 bytes and
    // get 38400.
    if (!growBuffer(target.instances, target.instanceCapacity, bytes, std::max<uint64_t>(16384, 2 * bytes),
                    VK_BUFFER_USAGE_ACCELERATION_STRUCTURE_BUILD_INPUT_READ_ONLY_BIT_KHR |
                        VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT,
                    true) ||
        !target.instances->mapped)
        return false;
    std::memcpy(target.instances->mapped, list.data(), size_t(bytes));
    VkMemoryBarrier host{VK_STRUCTURE_TYPE_MEMORY_BARRIER};
    host.srcAccessMask = VK_ACCESS_HOST_WRITE_BIT;
    host.dstAccessMask = VK_ACCESS_ACCELERATION_STRUCTURE_READ_BIT_KHR;
    vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_HOST_BIT, VK_PIPELINE_STAGE_ACCELERATION_STRUCTURE_BUILD_BIT_KHR, 0, 1,
                         &host, 0, nullptr, 0, nullptr);

    VkAccelerationStructureGeometryKHR g{VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_GEOMETRY_KHR};
    g.geometryType = VK_GEOMETRY_TYPE_INSTANCES_KHR;
    g.geometry.instances.sType = VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_GEOMETRY_INSTANCES_DATA_KHR;
    g.geometry.instances.arrayOfPointers = VK_FALSE;
    g.geometry.instances.data.deviceAddress = vkr::bufferAddress(target.instances->buffer);
    VkAccelerationStructureBuildGeometryInfoKHR build{VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_BUILD_GEOMETRY_INFO_KHR};
    build.type = VK_ACCELERATION_STRUCTURE_TYPE_TOP_LEVEL_KHR;
    build.flags = VK_BUILD_ACCELERATION_STRUCTURE_PREFER_FAST_TRACE_BIT_KHR;
    build.mode = VK_BUILD_ACCELERATION_STRUCTURE_MODE_BUILD_KHR;
    build.geometryCount = 1;
    build.pGeometries = &g;
    const auto count = uint32_t(list.size());
    VkAccelerationStructureBuildSizesInfoKHR sizes{VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_BUILD_SIZES_INFO_KHR};
    vkGetAccelerationStructureBuildSizesKHR(vkr::device(), VK_ACCELERATION_STRUCTURE_BUILD_TYPE_DEVICE_KHR, &build,
                                            &count, &sizes);
    if ((!target.tlas.handle || target.tlas.size < sizes.accelerationStructureSize) &&
        !createAccel(target.tlas, uint64_t(double(sizes.accelerationStructureSize) * 1.5),
                     VK_ACCELERATION_STRUCTURE_TYPE_TOP_LEVEL_KHR))
        return false;
    if (!ensureScratch(sizes.buildScratchSize)) return false;
    build.dstAccelerationStructure = target.tlas.handle;
    build.scratchData.deviceAddress = vkr::bufferAddress(s.scratch->buffer);
    VkAccelerationStructureBuildRangeInfoKHR range{count, 0, 0, 0};
    const VkAccelerationStructureBuildRangeInfoKHR* ranges = &range;
    vkCmdBuildAccelerationStructuresKHR(cmd, 1, &build, &ranges);
    buildBarrier(cmd);
    s.builtSlot = slot;
    s.ready = true;
    if (!s.announced) {
        s.announced = true;
        logInfo("RayTrace: Sonnenschatten aktiv (" + std::to_string(count) + " Instanzen, " +
                std::to_string(s.blas.size()) + " BLAS)");
    }
    return true;
}

// Handle of the slot built last, possibly null; it says nothing about the present frame, so ask
// ready() first. The mask keeps the index within the two slots.
VkAccelerationStructureKHR currentTlas() { return g_rt.slots[g_rt.builtSlot & 1u].tlas.handle; }

// True just for the slot prepareFrame built last: when frameIndex() moves on, the answer turns
// false until the new frame is built.
bool ready() {
    const State& s = g_rt;
    return s.ready && s.builtSlot == vkr::frameIndex() && s.slots[s.builtSlot & 1u].tlas.handle;
}

// Cache keys hold the mesh pointer. Without this call a later mesh at the same address would get
// the old one's shadow structure. Ranges cached as unbuildable go too, since destroyAccel accepts
// their empty records.
void forgetMesh(vks::Mesh* mesh) {
    State& s = g_rt;
    for (auto it = s.blas.begin(); it != s.blas.end();) {
        if (it->first.mesh == mesh) {
            destroyAccel(it->second.structure);
            it = s.blas.erase(it);
        } else {
            ++it;
        }
    }
}

// Structures go through the deferred path, but pipeline and layout are destroyed on the spot, so
// no submitted work may still use them when this is called.
void shutdown() {
    State& s = g_rt;
    VkDevice device = vkr::device();
    if (!device) {
        s = State{};
        return;
    }
    for (auto& [key, entry] : s.blas) destroyAccel(entry.structure);
    s.blas.clear();
    for (Slot& slot : s.slots) {
        destroyAccel(slot.tlas);
        vkr::destroyBuffer(slot.instances);
        for (vkr::Buffer* b : slot.skin.vertices) vkr::destroyBuffer(b);
        for (AccelBuf& a : slot.skin.blas) destroyAccel(a);
        vkr::destroyBuffer(slot.skin.joints);
        slot = Slot{};
    }
    vkr::destroyBuffer(s.scratch);
    s.scratch = nullptr;
    s.scratchCapacity = 0;
    if (s.skinning) vkDestroyPipeline(device, s.skinning, nullptr);
    if (s.skinningLayout) vkDestroyPipelineLayout(device, s.skinningLayout, nullptr);
    const bool announced = s.announced;
    // Resetting the whole state also clears skinningUnavailable, which gives the skinning shader a
    // new chance after a restart.
    s = State{};
    // The activation message is once per process; the skinning one again after a shutdown.
    s.announced = announced;
}

} // namespace gfx::rt
