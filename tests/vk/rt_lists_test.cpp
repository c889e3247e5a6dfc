// The ray-traced shadows' caster lists, BLAS cache answers and instance records, without a device.
#include "vk/rt_lists.h"
#include "vk/vks_state.h"

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using gfx::rt::Lists;

// A mesh record with (empty) buffer records: enough for the geometry checks, no device needed.
struct FakeMesh {
    // The mesh points at these two members of the same object, so a copied FakeMesh would still
    // refer to the buffers of its source.
    vkr::Buffer vertices, indices;
    gfx::vks::Mesh mesh;
    explicit FakeMesh(uint32_t indexCount, uint32_t vertexCount = 24) {
        mesh.vertexBuffer = &vertices;
        mesh.indexBuffer = &indices;
        mesh.vertexCount = vertexCount;
        mesh.indexCount = indexCount;
    }
};

// Only joint 0 is turned and the rest stay identity, so two different turns give two different
// poses. The count must be at least 1, since joint 0 is always written.
std::vector<glm::mat4> pose(float turn, size_t count = 3) {
    std::vector<glm::mat4> joints(count, glm::mat4(1.0f));
    joints[0] = glm::rotate(glm::mat4(1.0f), turn, glm::vec3(0, 1, 0));
    return joints;
}

TEST(RtLists, StaticCastersAreCappedAndTinyRangesNeverListed) {
    FakeMesh m(36);
    Lists lists;
    gfx::rt::listInstance(lists, &m.mesh, 0, 2, glm::mat4(1.0f));
    gfx::rt::listInstance(lists, nullptr, 0, 36, glm::mat4(1.0f));
    EXPECT_TRUE(lists.statics.empty());
    // One more than the limit: the 4097th caster must not make the list grow.
    for (int i = 0; i < 4097; ++i) gfx::rt::listInstance(lists, &m.mesh, 0, 36, glm::mat4(1.0f));
    EXPECT_EQ(lists.statics.size(), 4096u);
}

TEST(RtLists, ConsecutivePrimitivesWithTheSameJointsShareOnePose) {
    FakeMesh body(300), other(300);
    Lists lists;
    const auto a = pose(0.3f), b = pose(0.9f);
    struct Step {
        gfx::vks::Mesh* mesh;
        const std::vector<glm::mat4>* joints;
        size_t posesAfter;
    };
    // Each step is compared with the pose stored last. The final step repeats the joints of the
    // first one, yet gets a fourth pose because the other mesh came in between.
    const Step steps[] = {
        {&body.mesh, &a, 1},  // first pose
        {&body.mesh, &a, 1},  // same mesh and joints: reused
        {&body.mesh, &b, 2},  // other joints
        {&other.mesh, &b, 3}, // same joints, other mesh
        {&body.mesh, &a, 4},  // only the previous pose is compared
    };
    for (const Step& s : steps) {
        gfx::rt::listSkinnedInstance(lists, true, s.mesh, 0, 300, glm::mat4(1.0f), s.joints->data(), s.joints->size());
        EXPECT_EQ(lists.poses.size(), s.posesAfter);
    }
    EXPECT_EQ(lists.skinned.size(), 5u);
    EXPECT_EQ(lists.skinned[1].pose, 0u);
    // Five casters but four poses: the reused one adds no joints, so the pool holds 4 * 3 = 12
    // matrices. The fourth pose starts after three poses of three joints, at offset 9.
    EXPECT_EQ(lists.jointPool.size(), 4u * 3u);
    EXPECT_EQ(lists.poses[3].jointOffset, 9u);
}

TEST(RtLists, PosesKeepAtMostAHundredJoints) {
    FakeMesh m(30);
    Lists lists;
    const auto joints = pose(0.2f, 150);
    gfx::rt::listSkinnedInstance(lists, true, &m.mesh, 0, 30, glm::mat4(1.0f), joints.data(), joints.size());
    ASSERT_EQ(lists.poses.size(), 1u);
    // Of the 150 joints given, the count and the pool both stop at 100, so the pose never claims
    // joints that were not stored.
    EXPECT_EQ(lists.poses[0].jointCount, 100u);
    EXPECT_EQ(lists.jointPool.size(), 100u);
}

TEST(RtLists, SkinnedCastersFallBackToRigidInstances) {
    const glm::mat4 model = glm::translate(glm::mat4(1.0f), glm::vec3(2, 0, 0));
    const auto joints = pose(0.5f);
    const glm::mat4 rigid = model * joints[0];

    FakeMesh m(30);
    {
        SCOPED_TRACE("without joints");
        Lists lists;
        gfx::rt::listSkinnedInstance(lists, true, &m.mesh, 0, 30, model, nullptr, 0);
        ASSERT_EQ(lists.statics.size(), 1u);
        // With no joints there is no first joint to apply, so the model matrix is used unchanged.
        EXPECT_EQ(lists.statics[0].model, model);
        EXPECT_TRUE(lists.skinned.empty());
    }
    {
        SCOPED_TRACE("skinning unavailable");
        Lists lists;
        gfx::rt::listSkinnedInstance(lists, false, &m.mesh, 0, 30, model, joints.data(), joints.size());
        ASSERT_EQ(lists.statics.size(), 1u);
        EXPECT_EQ(lists.statics[0].model, rigid);
    }
    {
        SCOPED_TRACE("the 257th skinned caster");
        Lists lists;
        // All casters share one pose, so only the limit of 256 skinned casters is reached, not the
        // one on poses.
        for (int i = 0; i < 257; ++i)
            gfx::rt::listSkinnedInstance(lists, true, &m.mesh, 0, 30, model, joints.data(), joints.size());
        EXPECT_EQ(lists.skinned.size(), 256u);
        ASSERT_EQ(lists.statics.size(), 1u);
        EXPECT_EQ(lists.statics[0].model, rigid);
    }
    {
        SCOPED_TRACE("the 129th distinct pose");
        Lists lists;
        // Each turn differs from the one before, so every caster needs its own pose. 129 casters
        // are well below the caster limit, so it is the limit of 128 poses that sends the last one
        // to the static list.
        for (int i = 0; i < 129; ++i) {
            const auto own = pose(0.01f * float(i));
            gfx::rt::listSkinnedInstance(lists, true, &m.mesh, 0, 30, model, own.data(), own.size());
        }
        EXPECT_EQ(lists.poses.size(), 128u);
        EXPECT_EQ(lists.skinned.size(), 128u);
        EXPECT_EQ(lists.statics.size(), 1u);
    }
    {
        SCOPED_TRACE("two indices");
        Lists lists;
        gfx::rt::listSkinnedInstance(lists, true, &m.mesh, 0, 2, model, joints.data(), joints.size());
        // Too few indices for a triangle: the caster is dropped from both lists instead of falling
        // back to a rigid one.
        EXPECT_TRUE(lists.statics.empty() && lists.skinned.empty());
    }
}

TEST(RtLists, ARangePastTheMeshIsCachedAsNeverBuildable) {
    FakeMesh m(36);
    gfx::rt::BlasCache cache;
    // Starts as true so that the false below proves the call wrote it.
    bool answer = true;
    // Indices 30 to 41 are asked for, but the mesh has only 36. The refusal is stored as an entry
    // that is not built.
    EXPECT_EQ(gfx::rt::blasStep(cache, &m.mesh, 30, 12, answer), gfx::rt::BlasStep::Answered);
    EXPECT_FALSE(answer);
    ASSERT_EQ(cache.size(), 1u);
    EXPECT_FALSE(cache.begin()->second.built);
    // Asked again, the cache answers without looking at the mesh.
    m.mesh.vertexBuffer = nullptr;
    EXPECT_EQ(gfx::rt::blasStep(cache, &m.mesh, 30, 12, answer), gfx::rt::BlasStep::Answered);
    EXPECT_FALSE(answer);

    struct Case {
        const char* what;
        bool buffers;
        uint32_t first, count;
        gfx::rt::BlasStep step;
    };
    const Case cases[] = {
        {"a range inside the mesh is built", true, 0, 36, gfx::rt::BlasStep::Build},
        {"two indices: asked again later", true, 0, 2, gfx::rt::BlasStep::Later},
        {"a mesh without buffers: later", false, 0, 36, gfx::rt::BlasStep::Later},
    };
    for (const Case& c : cases) {
        FakeMesh fresh(36);
        if (!c.buffers) fresh.mesh.indexBuffer = nullptr;
        gfx::rt::BlasCache empty;
        EXPECT_EQ(gfx::rt::blasStep(empty, &fresh.mesh, c.first, c.count, answer), c.step) << c.what;
        // Build and Later leave no entry behind, unlike the refused range above, so asking again
        // looks at the mesh afresh.
        EXPECT_TRUE(empty.empty()) << c.what;
    }
}

TEST(RtLists, InstanceRecordsCarryTheTopRowsOfTheColumnMajorMatrix) {
    // Vulkan fixes the size of an instance record at 64 bytes, as the device reads them from a
    // packed array.
    static_assert(sizeof(VkAccelerationStructureInstanceKHR) == 64);
    glm::mat4 m(1.0f);
    // glm indexes the column first, while the record stores rows first. Row 1, column 3 holds 13:
    // it is written to m[3][1] and must arrive in matrix[1][3]. Without the transposition 31 would
    // turn up there. The bottom row, 30 to 33, has no place in the 3x4 record.
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) m[c][r] = float(10 * r + c); // element (row r, column c)
    const VkAccelerationStructureInstanceKHR rec = gfx::rt::instanceRecord(m, 0xABCDEF00ull);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_FLOAT_EQ(rec.transform.matrix[r][c], float(10 * r + c)) << r << "," << c;
    // All mask bits are set, so any ray with a non-zero cull mask can hit the instance.
    EXPECT_EQ(rec.mask, 0xFFu);
    EXPECT_EQ(rec.instanceCustomIndex, 0u);
    EXPECT_EQ(rec.instanceShaderBindingTableRecordOffset, 0u);
    // With facing culling off, triangles cast shadows whichever way they are wound.
    EXPECT_EQ(rec.flags, uint32_t(VK_GEOMETRY_INSTANCE_TRIANGLE_FACING_CULL_DISABLE_BIT_KHR));
    EXPECT_EQ(rec.accelerationStructureReference, 0xABCDEF00ull);
}

} // namespace
