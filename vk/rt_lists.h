#pragma once
// The device-free half of the ray-traced shadows: the per-frame caster lists with their caps and
// pose sharing, the BLAS cache's answers, and the 64-byte instance records. The device half
// (rt.cpp) and the tests share these.
#include "vk/rt.h"

#include <map>
#include <vector>

namespace vkr {
struct Buffer;
}

namespace gfx::rt {

constexpr size_t kMaxStaticInstances = 4096;
constexpr size_t kMaxSkinnedInstances = 256;
constexpr size_t kMaxPoses = 128;
constexpr size_t kMaxJoints = 100;

struct Instance {
    vks::Mesh* mesh = nullptr;
    uint32_t firstIndex = 0, indexCount = 0;
    glm::mat4 model{1.0f};
};
struct Pose {
    vks::Mesh* mesh = nullptr;
    uint32_t jointOffset = 0; // index of its first matrix in the joint pool
    uint32_t jointCount = 0;
};
struct SkinnedInstance {
    uint32_t pose = 0;
    uint32_t firstIndex = 0, indexCount = 0;
    glm::mat4 model{1.0f};
};

struct Lists {
    std::vector<Instance> statics;
    std::vector<Pose> poses;
    std::vector<glm::mat4> jointPool;
    std::vector<SkinnedInstance> skinned;
    void clear();
};

// Appends one static caster (none without a mesh, with 2 or fewer indices, or past the cap).
void listInstance(Lists& lists, vks::Mesh* mesh, uint32_t firstIndex, uint32_t indexCount, const glm::mat4& model);
// Appends a skinned caster sharing the previous pose when its joints are the same; without
// skinning, past the caps or without joints it becomes a rigid static caster.
void listSkinnedInstance(Lists& lists, bool skinningAvailable, vks::Mesh* mesh, uint32_t firstIndex,
                         uint32_t indexCount, const glm::mat4& model, const glm::mat4* joints, size_t jointCount);

struct AccelBuf {
    vkr::Buffer* buffer = nullptr;
    VkAccelerationStructureKHR handle = VK_NULL_HANDLE;
    VkDeviceAddress address = 0;
    uint64_t size = 0;
};
struct BlasKey {
    const vks::Mesh* mesh;
    uint32_t firstIndex, indexCount;
    bool operator<(const BlasKey& o) const {
        if (mesh != o.mesh) return mesh < o.mesh;
        if (firstIndex != o.firstIndex) return firstIndex < o.firstIndex;
        return indexCount < o.indexCount;
    }
};
struct BlasEntry {
    AccelBuf structure;
    uint32_t indexCount = 0;
    bool built = false; // false: the range can never be built
};
using BlasCache = std::map<BlasKey, BlasEntry>;

enum class BlasStep {
    Answered, // answer holds the cached result (or the range was just cached as unbuildable)
    Later,    // not usable now; ask again next frame
    Build,    // build it
};
BlasStep blasStep(BlasCache& cache, const vks::Mesh* mesh, uint32_t firstIndex, uint32_t indexCount, bool& answer);

// The acceleration-structure instance: the top three rows of the column-major model matrix.
VkAccelerationStructureInstanceKHR instanceRecord(const glm::mat4& model, VkDeviceAddress blas);

// GPU skinning of a pose for the skinned casters' structures (compute, buffer references).
const char* skinningShaderSource();

} // namespace gfx::rt
