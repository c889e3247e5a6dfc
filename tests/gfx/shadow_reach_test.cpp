// Where a ground quad can receive the sun's shadow: every pixel that can read a caster's texel lies
// in a shadowed rectangle, the rectangles tile the clip exactly, and the boxes hold every posed
// vertex of the generated gladiator.
#include "gfx/caster_bounds.h"
#include "gfx/model.h"
#include "gfx/shadow_reach.h"
#include "tests/gfx/gfx_test_support.h"

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include <cmath>

using gfx::GroundSplit;
using gfx::PixelRect;
using gfx::WorldBox;

namespace {

// Edge of the square shadow map in texels. The split and the test's own texel arithmetic must use
// the same value: with the 30-unit half extent below, a texel is 60 / 2048, about 0.03 world
// units.
constexpr int kMapEdge = 2048;

// An orthographic light, so w stays 1 and map coordinates are affine in world position. The eye
// stands 160 units out, putting the origin near the middle of the 1 to 320 depth range. lookAt
// needs an up vector that is not parallel to the view: the sun (0.3, 1, 0.2) normalizes to y =
// 0.94, so z serves as up there.
glm::mat4 sunMatrix(glm::vec3 towardsSun, float halfExtent) {
    const glm::vec3 d = glm::normalize(towardsSun);
    return glm::ortho(-halfExtent, halfExtent, -halfExtent, halfExtent, 1.0f, 320.0f) *
           glm::lookAt(160.0f * d, glm::vec3(0), std::fabs(d.y) > 0.92f ? glm::vec3(0, 0, 1) : glm::vec3(0, 1, 0));
}

// The unit quad laid flat as an 80 × 80 ground around the origin (normal up).
glm::mat4 groundMatrix() {
    // The scale acts first, then the quarter turn sends the quad's y to -z and its +z normal to
    // +y.
    return glm::rotate(glm::mat4(1.0f), -glm::half_pi<float>(), glm::vec3(1, 0, 0)) * glm::scale(glm::mat4(1.0f), glm::vec3(80, 80, 1));
}

// Right and top edges are exclusive, so two rectangles sharing an edge never both claim a pixel.
bool inside(const PixelRect& r, int x, int y) { return x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h; }

// The texels the shadow map holds for a box: those whose centres lie in its light-space footprint.
void texelSpan(const glm::mat4& light, const WorldBox& b, glm::ivec2& lo, glm::ivec2& hi) {
    // Starts inverted, so the first corner sets both limits.
    glm::vec2 a(1e30f), z(-1e30f);
    for (int c = 0; c < 8; ++c) {
        // The bits of c pick lo or hi for x, y and z, which visits all eight corners. Under an
        // affine light these bound the whole box.
        const glm::vec4 p = light * glm::vec4(c & 1 ? b.hi.x : b.lo.x, c & 2 ? b.hi.y : b.lo.y, c & 4 ? b.hi.z : b.lo.z, 1);
        const glm::vec2 uv = glm::vec2(p) / p.w * 0.5f + 0.5f;
        a = glm::min(a, uv), z = glm::max(z, uv);
    }
    // Texel t has its centre at (t + 0.5) / 2048, hence the half subtracted before rounding
    // inwards. A footprint from 0.5 to 0.51 gives 1023.5 and 1043.98, so texels 1024 to 1043.
    // Nothing is clamped: a box off the map gets indices outside 0 to 2047.
    lo = glm::ivec2(glm::ceil(a * float(kMapEdge) - 0.5f));
    hi = glm::ivec2(glm::floor(z * float(kMapEdge) - 0.5f));
}

struct Scene {
    const char* name;
    glm::vec3 eye, sun;
    std::vector<WorldBox> casters;
};

} // namespace

// Checks the split against a brute-force answer: pixels are cast onto the ground, projected into
// the light and compared with the casters' texels. Only a missed pixel fails; a shadowed rectangle
// may be larger than needed, within the limit on the number of rectangles.
TEST(ShadowReach, EveryPixelThatCanReadACasterIsShadowedAndTheRectanglesTileTheClip) {
    const std::vector<WorldBox> crowd = {{{-0.5f, 0, -0.5f}, {0.5f, 2.2f, 0.5f}},
                                         {{6, 0, -4}, {7, 3, -3}},
                                         {{-12, 0, 8}, {-11.5f, 0.6f, 8.5f}},
                                         {{500, 0, 500}, {501, 2, 501}}}; // far off the map
    const Scene scenes[] = {
        {"from behind the player, sun high", {0, 9, 16}, {0.3f, 1.0f, 0.2f}, crowd},
        {"low sun across the view", {0, 9, 16}, {1.0f, 0.25f, -0.4f}, crowd},
        {"steep view, sun behind the camera", {2, 30, 6}, {-0.2f, 0.8f, 1.0f}, crowd},
        {"grazing view", {-20, 1.5f, 2}, {0.5f, 1.0f, 0.5f}, crowd},
        {"from below the ground", {0, -6, 14}, {0.3f, 1.0f, 0.2f}, crowd},
        {"one caster", {0, 9, 16}, {0.3f, 1.0f, 0.2f}, {crowd[0]}},
    };
    // The clip runs from row 69 to 855. Its lower edge is no multiple of 4, which exercises the
    // exception for clip borders in the edge checks below.
    const PixelRect view{0, 0, 1600, 900}, clip{0, 69, 1600, 787}; // bars above and below
    const glm::mat4 proj = glm::perspective(glm::radians(55.0f), 1600.0f / 900.0f, 0.1f, 400.0f);
    for (const Scene& s : scenes) {
        SCOPED_TRACE(s.name);
        const glm::mat4 viewProj = proj * glm::lookAt(s.eye, glm::vec3(0, 0, 0), glm::vec3(0, 1, 0));
        const glm::mat4 light = sunMatrix(s.sun, 30.0f);
        GroundSplit split;
        ASSERT_TRUE(gfx::splitGroundByShadow(viewProj, groundMatrix(), 0.045f, light, kMapEdge, s.casters, view, clip, split));
        // One counter per clip pixel, row by row from the clip's own corner.
        std::vector<int> count(size_t(clip.w) * size_t(clip.h), 0);
        for (const auto* rects : {&split.shadowed, &split.open})
            for (const PixelRect& r : *rects) {
                for (int v : {r.x, r.x + r.w}) EXPECT_TRUE(v % 4 == 0 || v == clip.x || v == clip.x + clip.w) << v;
                for (int v : {r.y, r.y + r.h}) EXPECT_TRUE(v % 4 == 0 || v == clip.y || v == clip.y + clip.h) << v;
                for (int y = r.y; y < r.y + r.h; ++y)
                    for (int x = r.x; x < r.x + r.w; ++x) {
                        // Must stop the test, not just record a failure: a pixel outside the clip
                        // would index past the counters.
                        ASSERT_TRUE(inside(clip, x, y));
                        ++count[size_t(y - clip.y) * size_t(clip.w) + size_t(x - clip.x)];
                    }
            }
        // A count of 0 is a gap, 2 or more an overlap.
        EXPECT_EQ(std::count(count.begin(), count.end(), 1), long(count.size())) << "each pixel in one rectangle";
        // Cutting the clip into single 4-pixel cells would pass the checks above with 400 x 197
        // rectangles; this limit rules that out.
        EXPECT_LE(split.shadowed.size() + split.open.size(), 60u);

        std::vector<std::pair<glm::ivec2, glm::ivec2>> spans;
        for (const WorldBox& b : s.casters) {
            glm::ivec2 lo, hi;
            texelSpan(light, b, lo, hi);
            spans.emplace_back(lo, hi);
        }
        const glm::mat4 back = glm::inverse(viewProj);
        int reached = 0, missed = 0;
        // Every second pixel each way still samples each cell of the 4-pixel grid, at a quarter of
        // the work.
        for (int y = clip.y; y < clip.y + clip.h; y += 2)
            for (int x = clip.x; x < clip.x + clip.w; x += 2) {
                // Pixel centre to clip space, divided by the view and not the clip, since the
                // projection fills the view. Row 69 gives 69.5 / 900 * 2 - 1 = -0.846.
                const glm::vec2 ndc((x + 0.5f) / view.w * 2 - 1, (y + 0.5f) / view.h * 2 - 1);
                const glm::vec4 a = back * glm::vec4(ndc, -1, 1), b = back * glm::vec4(ndc, 1, 1);
                const glm::vec3 near = glm::vec3(a) / a.w, far = glm::vec3(b) / b.w;
                // Both ends on one side means the pixel sees no ground. Comparing signs also
                // serves the eye below the ground, and keeps the divisor in the next step from
                // being zero.
                if ((near.y > 0) == (far.y > 0)) continue;
                // Where the ray meets y = 0: heights 9 and -3 give 9 / 12, three quarters of the
                // way.
                const glm::vec3 p = near + (far - near) * (near.y / (near.y - far.y));
                // Beyond the edge of the 80 x 80 quad.
                if (std::fabs(p.x) > 40 || std::fabs(p.z) > 40) continue;
                bool reads = false;
                // Both normal offsets, and the widest read: texels floor(t) - 2 to floor(t) + 3.
                for (float offset : {0.045f, -0.045f}) {
                    const glm::vec4 q = light * glm::vec4(p + glm::vec3(0, offset, 0), 1);
                    // The lower of the two texels a bilinear read falls between: coordinate 0.5
                    // gives 1023.5, so 1023, and the widest read then covers 1021 to 1026.
                    const glm::ivec2 t(glm::floor((glm::vec2(q) * 0.5f + 0.5f) * float(kMapEdge) - 0.5f));
                    for (const auto& [lo, hi] : spans)
                        reads = reads || (t.x - 2 <= hi.x && t.x + 3 >= lo.x && t.y - 2 <= hi.y && t.y + 3 >= lo.y);
                }
                if (!reads) continue;
                ++reached;
                missed += std::none_of(split.shadowed.begin(), split.shadowed.end(), [&](const PixelRect& r) { return inside(r, x, y); });
            }
        // Without this, a scene where no pixel reads a caster would pass the next check emptily.
        EXPECT_GT(reached, 0) << "some casters' shadows fall in view";
        EXPECT_EQ(missed, 0);
    }
}

TEST(ShadowReach, NothingToSplitDrawsTheGroundWhole) {
    const PixelRect view{0, 0, 800, 600};
    const glm::mat4 viewProj = glm::perspective(glm::radians(55.0f), 800.0f / 600.0f, 0.1f, 400.0f) *
                               glm::lookAt(glm::vec3(0, 9, 16), glm::vec3(0), glm::vec3(0, 1, 0));
    const glm::mat4 light = sunMatrix({0.3f, 1.0f, 0.2f}, 30.0f);
    // Shared by the calls below, so rectangles left over from an earlier call would show up in the
    // comparison with a single open one.
    GroundSplit split;
    // Casters off the map or none: one open rectangle, the clip.
    for (const auto& casters : {std::vector<WorldBox>{}, std::vector<WorldBox>{{{500, 0, 500}, {501, 2, 501}}}}) {
        ASSERT_TRUE(gfx::splitGroundByShadow(viewProj, groundMatrix(), 0.035f, light, kMapEdge, casters, view, view, split));
        EXPECT_TRUE(split.shadowed.empty());
        EXPECT_EQ(split.open, std::vector<PixelRect>{view});
    }
    // A caster whose shadow can reach every pixel leaves nothing open; a light seen in perspective
    // does not keep the map's coordinates affine; an empty clip has nothing.
    const std::vector<WorldBox> everywhere = {{{-60, 0, -60}, {60, 1, 60}}};
    // The eye is 1 unit off the vertical because looking straight down y would be parallel to the
    // up vector.
    const glm::mat4 downwards = glm::perspective(glm::radians(55.0f), 800.0f / 600.0f, 0.1f, 400.0f) *
                                glm::lookAt(glm::vec3(0, 30, 1), glm::vec3(0), glm::vec3(0, 1, 0));
    EXPECT_FALSE(gfx::splitGroundByShadow(downwards, groundMatrix(), 0.035f, light, kMapEdge, everywhere, view, view, split));
    const glm::mat4 perspectiveLight = glm::perspective(1.0f, 1.0f, 1.0f, 100.0f) *
                                       glm::lookAt(glm::vec3(0, 50, 0), glm::vec3(0), glm::vec3(0, 0, 1));
    EXPECT_FALSE(gfx::splitGroundByShadow(viewProj, groundMatrix(), 0.035f, perspectiveLight, kMapEdge, {}, view, view, split));
    EXPECT_FALSE(gfx::splitGroundByShadow(viewProj, groundMatrix(), 0.035f, light, kMapEdge, {}, view, {0, 0, 0, 0}, split));
}

// Each primitive's box holds every vertex as the vertex stage places it, in every pose of the clips.
TEST(CasterBounds, EveryPosedVertexOfTheGladiatorLiesInItsPrimitivesBox) {
    const gfx::CpuModel cpu = gfx::loadCpuModel(gfxtest::generated("gladiator.glb"));
    ASSERT_TRUE(cpu.ok);
    const gfx::CasterBounds bounds = gfx::casterBounds(cpu);
    ASSERT_TRUE(bounds.bounded);
    auto body = gfx::Model::fromCpu("bounds-gladiator.glb", cpu);
    auto walk = gfx::Model::fromCpu("bounds-walk.glb", gfx::loadCpuModel(gfxtest::generated("gladiator_walk.glb")));
    auto attack = gfx::Model::fromCpu("bounds-attack.glb", gfx::loadCpuModel(gfxtest::generated("gladiator_attack.glb")));
    // Turned, scaled and moved off the origin, so a box that ignores any part of the placement
    // fails.
    const glm::mat4 placed = glm::translate(glm::mat4(1.0f), glm::vec3(3, 0, -2)) *
                             glm::rotate(glm::mat4(1.0f), 0.7f, glm::vec3(0, 1, 0)) * glm::scale(glm::mat4(1.0f), glm::vec3(1.4f));
    bool skinnedSeen = false;
    for (gfx::Model* clip : {walk.get(), attack.get()})
        for (float t : {0.0f, 0.2f, 0.35f, 0.5f, 0.8f}) {
            const std::vector<glm::mat4> nodes = body->pose({{clip, t, 1, false}});
            std::vector<glm::mat4> joints;
            gfx::jointMatrices(*body->impl, nodes, joints);
            for (size_t i = 0; i < cpu.primitives.size(); ++i) {
                const gfx::Primitive& p = cpu.primitives[i];
                // A skinned vertex gets its node movement through the joint matrices; applying the
                // node here as well would move it twice.
                const glm::mat4 m = p.skinned || p.node < 0 ? placed : placed * nodes[size_t(p.node)];
                std::vector<WorldBox> boxes;
                ASSERT_TRUE(gfx::primitiveCasterBoxes(bounds, p, i, m, joints, boxes));
                // Stops the test otherwise, as boxes[0] is read for each vertex.
                ASSERT_EQ(boxes.size(), 1u);
                skinnedSeen = skinnedSeen || p.skinned;
                int outside = 0;
                for (int k = p.firstIndex; k < p.firstIndex + p.indexCount; ++k) {
                    // Floats 0 to 2 are the position, 8 to 11 the joint indices stored as floats,
                    // 12 to 15 their weights.
                    const float* v = &cpu.vertices[size_t(cpu.indices[size_t(k)]) * gfx::kVertexFloats];
                    glm::mat4 skin(1.0f);
                    // A vertex with practically no weight keeps the identity; the blend would
                    // collapse it to a point.
                    if (p.skinned && v[12] + v[13] + v[14] + v[15] > 0.0001f) {
                        skin = glm::mat4(0.0f);
                        for (int c = 0; c < 4; ++c) skin += v[12 + c] * joints[size_t(v[8 + c])];
                    }
                    const glm::vec3 w(m * skin * glm::vec4(v[0], v[1], v[2], 1));
                    // The small margin absorbs rounding between this arithmetic and the box's.
                    outside += glm::any(glm::lessThan(w, boxes[0].lo - 1e-4f)) || glm::any(glm::greaterThan(w, boxes[0].hi + 1e-4f));
                }
                EXPECT_EQ(outside, 0) << "primitive " << i << " at " << t;
            }
        }
    // Proves that the joint path was exercised, not only rigid primitives.
    EXPECT_TRUE(skinnedSeen);
}

// A blend stays among the points its joints produce only if the weights sum to one. With 0.6, a
// joint that carries a vertex to x = 10 yields x = 6, which a box around the joint's result need
// not hold.
TEST(CasterBounds, WeightsThatDoNotSumToOneLeaveTheSkinUnbounded) {
    gfx::CpuModel cpu;
    cpu.joints = {0};
    cpu.inverseBind = {glm::mat4(1.0f)};
    std::vector<float> v(gfx::kVertexFloats, 0.0f);
    v[12] = 0.6f; // a single weight of 0.6
    cpu.vertices = v;
    // One vertex used three times is enough of a triangle; its joint index stays 0, the only
    // joint.
    cpu.indices = {0, 0, 0};
    gfx::Primitive p;
    p.indexCount = 3;
    p.skinned = true;
    cpu.primitives = {p};
    const gfx::CasterBounds bounds = gfx::casterBounds(cpu);
    EXPECT_FALSE(bounds.bounded);
    std::vector<WorldBox> boxes;
    // The refusal must carry over to the boxes, even with valid identity matrices.
    EXPECT_FALSE(gfx::primitiveCasterBoxes(bounds, p, 0, glm::mat4(1.0f), {glm::mat4(1.0f)}, boxes));
}
