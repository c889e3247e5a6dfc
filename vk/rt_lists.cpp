// Caster lists, BLAS cache answers and instance records of the ray-traced shadows; no device calls.
#include "vk/rt_lists.h"

#include "vk/vks.h"

#include <algorithm>
#include <cstring>

namespace gfx::rt {

// All four go together: a skinned caster holds an index into poses and a pose holds an offset into
// jointPool, so clearing one alone would leave indices that point at nothing.
void Lists::clear() {
    statics.clear();
    poses.clear();
    jointPool.clear();
    skinned.clear();
}

void listInstance(Lists& lists, vks::Mesh* mesh, uint32_t firstIndex, uint32_t indexCount, const glm::mat4& model) {
    if (!mesh || indexCount <= 2 || lists.statics.size() >= kMaxStaticInstances) return;
    lists.statics.push_back({mesh, firstIndex, indexCount, model});
}

void listSkinnedInstance(Lists& lists, bool skinningAvailable, vks::Mesh* mesh, uint32_t firstIndex,
                         uint32_t indexCount, const glm::mat4& model, const glm::mat4* joints, size_t jointCount) {
    if (!mesh || indexCount <= 2) return;
    if (!joints || jointCount == 0) {
        listInstance(lists, mesh, firstIndex, indexCount, model);
        return;
    }
    if (skinningAvailable && lists.skinned.size() < kMaxSkinnedInstances) {
        // Joints past kMaxJoints are cut off: 130 become 100. The shader clamps higher joint
        // indices to the last one kept.
        const auto n = uint32_t(std::min(jointCount, kMaxJoints));
        int pose = -1;
        // Compares with the last pose alone, byte by byte, so parts of one model share a pose when
        // they are listed one after another; the same pose met again later is stored a second
        // time. The offset stays valid because jointPool only grows until clear().
        if (!lists.poses.empty()) {
            const Pose& last = lists.poses.back();
            if (last.mesh == mesh && last.jointCount == n &&
                std::memcmp(&lists.jointPool[last.jointOffset], joints, n * sizeof(glm::mat4)) == 0)
                pose = int(lists.poses.size() - 1);
        }
        // With the pose cap reached, a caster repeating the last pose is still skinned; others
        // fall through to the rigid path.
        if (pose < 0 && lists.poses.size() < kMaxPoses) {
            lists.poses.push_back({mesh, uint32_t(lists.jointPool.size()), n});
            lists.jointPool.insert(lists.jointPool.end(), joints, joints + n);
            pose = int(lists.poses.size() - 1);
        }
        if (pose >= 0) {
            lists.skinned.push_back({uint32_t(pose), firstIndex, indexCount, model});
            return;
        }
    }
    // Posed rigidly by its first joint: a shadow close to the animated one, at no skinning cost.
    listInstance(lists, mesh, firstIndex, indexCount, model * joints[0]);
}

BlasStep blasStep(BlasCache& cache, const vks::Mesh* mesh, uint32_t firstIndex, uint32_t indexCount, bool& answer) {
    answer = false;
    if (!mesh) return BlasStep::Answered;
    if (auto it = cache.find({mesh, firstIndex, indexCount}); it != cache.end()) {
        answer = it->second.built;
        return BlasStep::Answered;
    }
    vks::MeshGeometry geometry;
    // Leaves the cache alone, so the same range is looked at again on the next call.
    if (!vks::meshGeometry(mesh, geometry) || indexCount <= 2) return BlasStep::Later;
    // The 64-bit sum cannot wrap. With 300 indices, a range of 12 from 290 would end at 302; it is
    // cached with built false, so later calls get their no from the lookup above.
    if (uint64_t(geometry.indexCount) < uint64_t(firstIndex) + indexCount) {
        BlasEntry never;
        never.indexCount = indexCount;
        cache[{mesh, firstIndex, indexCount}] = never;
        return BlasStep::Answered;
    }
    return BlasStep::Build;
}

// Skinned positions of one pose: 16-float vertices in, 3-float positions out.
const char* skinningShaderSource() {
    return R"GLSL(#version 460
#extension GL_EXT_buffer_reference : require
#extension GL_EXT_buffer_reference_uvec2 : require
layout(local_size_x = 64) in;
layout(buffer_reference, std430, buffer_reference_align = 4) readonly buffer Floats { float f[]; };
layout(buffer_reference, std430, buffer_reference_align = 4) writeonly buffer Out { float o[]; };
layout(buffer_reference, std430, buffer_reference_align = 16) readonly buffer Mats { mat4 m[]; };
layout(push_constant) uniform P {
    uvec2 src;
    uvec2 dst;
    uvec2 joints;
    uint count;
    uint jointCount;
    uint strideF;
} p;
void main() {
    uint i = gl_GlobalInvocationID.x;
    if (i >= p.count) return;
    Floats v = Floats(p.src);
    uint b = i * p.strideF;
    vec4 pos = vec4(v.f[b], v.f[b + 1], v.f[b + 2], 1.0);
    vec4 idx = vec4(v.f[b + 8], v.f[b + 9], v.f[b + 10], v.f[b + 11]);
    vec4 w = vec4(v.f[b + 12], v.f[b + 13], v.f[b + 14], v.f[b + 15]);
    vec3 outPos = pos.xyz;
    if (w.x + w.y + w.z + w.w > 0.0001 && p.jointCount > 0u) {
        Mats j = Mats(p.joints);
        uint last = p.jointCount - 1u;
        mat4 skin = w.x * j.m[min(uint(idx.x), last)] + w.y * j.m[min(uint(idx.y), last)] +
                    w.z * j.m[min(uint(idx.z), last)] + w.w * j.m[min(uint(idx.w), last)];
        outPos = (skin * pos).xyz;
    }
    Out o = Out(p.dst);
    o.o[3u * i] = outPos.x;
    o.o[3u * i + 1u] = outPos.y;
    o.o[3u * i + 2u] = outPos.z;
}
)GLSL";
}

VkAccelerationStructureInstanceKHR instanceRecord(const glm::mat4& model, VkDeviceAddress blas) {
    VkAccelerationStructureInstanceKHR out{};
    // glm indexes column first, the record row first, so the indices swap and the translation in
    // model[3] ends up as the fourth value of each row. The bottom row is left out, which assumes
    // an affine model matrix.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) out.transform.matrix[r][c] = model[c][r];
    out.instanceCustomIndex = 0;
    out.mask = 0xFF;
    out.instanceShaderBindingTableRecordOffset = 0;
    // Both sides of a triangle block the light, whatever the winding or a mirrored model matrix.
    out.flags = VK_GEOMETRY_INSTANCE_TRIANGLE_FACING_CULL_DISABLE_BIT_KHR;
    out.accelerationStructureReference = blas;
    return out;
}

} // namespace gfx::rt
