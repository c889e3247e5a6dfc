// Pose sampling, slerp, weighted layers, clip remapping and the preview's head-top rule, on
// models made in memory and on the generated gladiator and its clips.
#include "gfx/charmodel.h"
#include "gfx/model.h"

#include "tests/fakes/test_support.h"
#include "tests/gfx/gfx_test_support.h"

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using gfx::AnimChannel;
using gfx::AnimLayer;
using gfx::CpuModel;
using gfx::Model;

namespace {

// Paths 0, 1 and 2 are translation, rotation and scale; only a rotation, a quaternion, has four
// components per key. Interpolation 0 is linear, 1 is step and 2 is cubic spline, where values
// holds three groups per key instead of one.
AnimChannel channel(int node, int path, int interpolation, std::vector<float> times, std::vector<float> values) {
    AnimChannel c;
    c.node = node;
    c.path = path;
    c.interpolation = interpolation;
    c.components = path == 1 ? 4 : 3;
    c.times = std::move(times);
    c.values = std::move(values);
    return c;
}

// A unit quaternion in x, y, z, w order, hence the half angles: a quarter turn gives about (0,
// 0.707, 0, 0.707).
glm::vec4 aroundY(float angle) { return {0, std::sin(angle / 2), 0, std::cos(angle / 2)}; }

// Root "Armature" with child "Arm" (rest translation (1, 0, 0)).
CpuModel rig(const std::string& child = "Arm") {
    CpuModel m;
    m.ok = true;
    m.nodes.resize(2);
    m.nodes[1].parent = 0;
    m.nodes[1].translation = {1, 0, 0};
    m.nodeNames = {"Armature", child};
    // Parents come before their children, so a parent's matrix is ready when the child's is built
    // on it.
    m.nodeOrder = {0, 1};
    return m;
}

// A rig with channels on it. The duration is the latest last key among them, so each channel needs
// at least one key: times.back() on an empty list is undefined.
CpuModel clip(std::vector<AnimChannel> channels, const std::string& child = "Arm") {
    CpuModel m = rig(child);
    m.channels = std::move(channels);
    for (const auto& c : m.channels) m.duration = std::max(m.duration, c.times.back());
    return m;
}

TEST(Animation, SamplingHoldsEndsInterpolatesAndSteps) {
    const AnimChannel lin = channel(0, 0, 0, {1, 2, 4}, {0, 0, 0, 10, 0, 0, 30, 0, 0});
    struct Case {
        float t, x;
    };
    // Before the first key and after the last one the end values hold (0 and 30). Time 1.5 is half
    // way from 0 to 10, and time 3 is half way from 10 to 30, which gives 20.
    for (Case c : {Case{0, 0}, Case{1, 0}, Case{1.5f, 5}, Case{3, 20}, Case{4, 30}, Case{9, 30}})
        EXPECT_FLOAT_EQ(gfx::sampleChannel(lin, c.t).x, c.x) << c.t;
    const AnimChannel step = channel(0, 0, 1, {1, 2, 4}, {0, 0, 0, 10, 0, 0, 30, 0, 0});
    // A step channel keeps a key's value until the next key's time is reached: still 0 at 1.99,
    // then 10 from exactly 2.0 on.
    EXPECT_FLOAT_EQ(gfx::sampleChannel(step, 1.99f).x, 0);
    EXPECT_FLOAT_EQ(gfx::sampleChannel(step, 2.0f).x, 10);
    EXPECT_FLOAT_EQ(gfx::sampleChannel(step, 3.9f).x, 10);
    // Cubic-spline keys carry (in-tangent, value, out-tangent); the middle one is the value.
    const AnimChannel cubic = channel(0, 0, 2, {0, 1}, {9, 9, 9, 2, 0, 0, 9, 9, 9, 9, 9, 9, 4, 0, 0, 9, 9, 9});
    // Half way between the values 2 and 4. The tangents on both sides are equal and cancel at the
    // midpoint of a Hermite curve, so 3 is right for a curve as well as for a straight line.
    EXPECT_FLOAT_EQ(gfx::sampleChannel(cubic, 0.5f).x, 3);
    EXPECT_FLOAT_EQ(gfx::channelValue(cubic, 1).x, 4);
    EXPECT_FLOAT_EQ(gfx::channelValue(lin, 1).w, 0); // three components: the fourth is 0
}

TEST(Animation, SlerpTakesTheShortWayAndFallsBackToLinear) {
    const glm::vec4 a = aroundY(0), b = aroundY(std::numbers::pi_v<float> / 2);
    const glm::vec4 mid = gfx::slerp(a, b, 0.5f);
    // Half of a 90 degree turn is 45 degrees, and the quaternion stores half of that again: pi /
    // 8.
    EXPECT_NEAR(mid.y, std::sin(std::numbers::pi_v<float> / 8), 1e-6f);
    EXPECT_NEAR(mid.w, std::cos(std::numbers::pi_v<float> / 8), 1e-6f);
    // -b is the same rotation: the result must not swing the long way round.
    const glm::vec4 neg = gfx::slerp(a, -b, 0.5f);
    EXPECT_NEAR(neg.y, mid.y, 1e-6f);
    EXPECT_NEAR(neg.w, mid.w, 1e-6f);
    // Between equal rotations the angle is 0 and the slerp formula would divide by sin(0); the
    // linear fallback keeps the result finite, with w at 1.
    const glm::vec4 same = gfx::slerp(a, a, 0.3f);
    EXPECT_FLOAT_EQ(same.w, 1.0f);
    // A rotation channel slerps between its keys.
    const AnimChannel rot = channel(1, 1, 0, {0, 1}, {0, 0, 0, 1, 0, std::sin(std::numbers::pi_v<float> / 4), 0, std::cos(std::numbers::pi_v<float> / 4)});
    EXPECT_NEAR(gfx::sampleChannel(rot, 0.5f).y, std::sin(std::numbers::pi_v<float> / 8), 1e-6f);
}

// Each layer is blended into the pose so far by its weight divided by the sum of the weights up to
// and including it. The first layer that counts therefore gets w / w = 1 and replaces the rest
// pose, whatever its weight. With walk at 1 and attack at 3, attack gets 3 / 4, so x = 0 + 0.75 *
// 4 = 3.
TEST(Animation, LayersMixByTheirShareOfTheRunningWeight) {
    auto model = Model::fromCpu("body", rig());
    auto walk = Model::fromCpu("walk", clip({channel(1, 0, 0, {0, 1}, {0, 0, 0, 0, 0, 0})}));     // Arm at the origin
    auto attack = Model::fromCpu("attack", clip({channel(1, 0, 0, {0, 1}, {4, 0, 0, 4, 0, 0})})); // Arm at x = 4
    // Made from a path alone and not loaded here, so it stands for a clip that is not ready. Its
    // weight must not enter the sum either: attack after it still gets the full 3 / 3 and reaches
    // x = 4.
    auto pending = std::make_shared<Model>("never-loaded.glb");

    struct Case {
        const char* name;
        std::vector<AnimLayer> layers;
        float x;
    };
    const Case cases[] = {
        {"no layers: rest pose", {}, 1.0f},
        {"single layer at any weight is full strength", {{walk.get(), 0, 0.2f, false}}, 0.0f},
        {"walk 1 then attack 3: attack has 0.75", {{walk.get(), 0, 1, false}, {attack.get(), 0, 3, false}}, 3.0f},
        {"a clip not ready is skipped", {{pending.get(), 0, 1, false}, {attack.get(), 0, 3, false}}, 4.0f},
        {"weight 0 is skipped", {{attack.get(), 0, 0, false}}, 1.0f},
        {"null clip is skipped", {{nullptr, 0, 1, false}, {walk.get(), 0, 1, false}}, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto pose = model->pose(c.layers);
        // Column 3 of a node's matrix is its position. The root rests at the identity, so Arm's x
        // here is its local translation, 1 at rest.
        EXPECT_NEAR(pose[1][3].x, c.x, 1e-5f);
    }
    // Rotations cross-fade by slerp: 90 and 0 degrees at equal weights give 45.
    auto turned = Model::fromCpu("turn", clip({channel(1, 1, 0, {0}, {aroundY(std::numbers::pi_v<float> / 2).x, aroundY(std::numbers::pi_v<float> / 2).y, 0, aroundY(std::numbers::pi_v<float> / 2).w})}));
    auto straight = Model::fromCpu("straight", clip({channel(1, 1, 0, {0}, {0, 0, 0, 1})}));
    const auto pose = model->pose({{turned.get(), 0, 1, false}, {straight.get(), 0, 1, false}});
    // With w = 0 the translation drops out and only the rotation acts. A turn by t around Y takes
    // the x axis to (cos t, 0, -sin t), which is why z is negated in the atan2 below.
    const glm::vec3 x = glm::vec3(pose[1] * glm::vec4(1, 0, 0, 0));
    EXPECT_NEAR(std::atan2(-x.z, x.x), std::numbers::pi_v<float> / 4, 1e-4f);
}

TEST(Animation, InPlaceLeavesRootNodesAndElefantClipsKeepTheirScale) {
    auto model = Model::fromCpu("body", rig());
    auto moving = Model::fromCpu("move", clip({channel(0, 0, 0, {0}, {0, 0, 5}), channel(0, 2, 0, {0}, {2, 2, 2}),
                                               channel(1, 0, 0, {0}, {1, 1, 0})}));
    // The last field of a layer asks for in-place playing: the root's translation and scale keys
    // are both left out, so z stays 0 instead of 5 and the scale 1 instead of 2.
    const auto inPlace = model->pose({{moving.get(), 0, 1, true}});
    EXPECT_FLOAT_EQ(inPlace[0][3].z, 0.0f);
    EXPECT_FLOAT_EQ(inPlace[0][0].x, 1.0f);
    EXPECT_FLOAT_EQ(inPlace[1][3].y, 1.0f); // other nodes still move
    const auto free = model->pose({{moving.get(), 0, 1, false}});
    EXPECT_FLOAT_EQ(free[0][3].z, 5.0f);

    // The clip keys Arm's scale to 3, yet the posed scale must stay 1: scale keys from a clip of
    // this name are not applied.
    auto elefant = Model::fromCpu("animals/Elefant_walk.glb", clip({channel(1, 2, 0, {0}, {3, 3, 3})}));
    EXPECT_FLOAT_EQ(model->pose({{elefant.get(), 0, 1, false}})[1][0].x, 1.0f);
}

TEST(Animation, ClipsDriveNodesByNameAndMismatchesAreSaidOnce) {
    auto model = Model::fromCpu("body.glb", rig());
    auto foreign = Model::fromCpu("other.glb", clip({channel(1, 0, 0, {0}, {7, 0, 0})}, "Tail"));
    // Must exist before the first pose, since that is when the mismatch is logged.
    testsupport::LogCapture log;
    EXPECT_FLOAT_EQ(model->pose({{foreign.get(), 0, 1, false}})[1][3].x, 1.0f);
    // Posed a second time only to show that the message is not repeated.
    model->pose({{foreign.get(), 0, 1, false}});
    // The remap has one entry per channel, not per node; -1 marks a channel whose node name the
    // model lacks, so Arm keeps its rest position.
    EXPECT_EQ(model->clipRemap(*foreign->impl), std::vector<int32_t>{-1});
    EXPECT_EQ(testsupport::occurrences(log.text(), "3D-Animation passt nicht zum Modell: other.glb -> body.glb"), 1u);
    // A model's own clip drives its nodes by index.
    CpuModel own = clip({channel(1, 0, 0, {0}, {2, 0, 0})});
    // With blank names no match by name is possible, so the expected 1 can only come from the
    // channel's own node index.
    own.nodeNames = {"", ""};
    auto self = Model::fromCpu("self", std::move(own));
    EXPECT_EQ(self->clipRemap(*self->impl), std::vector<int32_t>{1});
}

TEST(Animation, GeneratedClipsMoveTheGladiator) {
    auto body = Model::fromCpu("gladiator.glb", gfx::loadCpuModel(gfxtest::generated("gladiator.glb")));
    auto walk = Model::fromCpu("gladiator_walk.glb", gfx::loadCpuModel(gfxtest::generated("gladiator_walk.glb")));
    auto attack = Model::fromCpu("gladiator_attack.glb", gfx::loadCpuModel(gfxtest::generated("gladiator_attack.glb")));
    const auto& names = body->nodeNames();
    // A name that is not found gives names.size(), an index out of range, so the ASSERT_TRUE on
    // nodeMatrix fails instead of a wrong node being measured.
    const auto index = [&](const char* n) { return int(std::find(names.begin(), names.end(), n) - names.begin()); };
    glm::mat4 rest, swung, walking, inPlace;
    ASSERT_TRUE(body->nodeMatrix({}, index("Hand.R"), rest));
    ASSERT_TRUE(body->nodeMatrix({{attack.get(), 0.35f, 1, false}}, index("Hand.R"), swung));
    EXPECT_GT(swung[3].y, rest[3].y + 0.3f); // sword arm raised
    ASSERT_TRUE(body->nodeMatrix({{walk.get(), 0.5f, 1, false}}, index("Hips"), walking));
    ASSERT_TRUE(body->nodeMatrix({{walk.get(), 0.5f, 1, true}}, index("Hips"), inPlace));
    EXPECT_NEAR(walking[3].z, 0.6f, 1e-4f); // root motion half way
    EXPECT_NEAR(inPlace[3].z, 0.0f, 1e-4f);
    glm::mat4 out;
    // An index outside the node list, on either side, is refused with false.
    EXPECT_FALSE(body->nodeMatrix({}, 999, out));
    EXPECT_FALSE(body->nodeMatrix({}, -1, out));
}

TEST(Animation, FindChildAndTheHeadTopRule) {
    const CpuModel cpu = gfx::loadCpuModel(gfxtest::generated("gladiator.glb"));
    auto body = Model::fromCpu("g", cpu);
    const int head = charmodel::headNodeIndex(body->nodeNames());
    ASSERT_GE(head, 0);
    EXPECT_EQ(body->nodeNames()[size_t(head)], "Head");
    glm::vec3 offset;
    ASSERT_TRUE(body->findChild(head, "headtop", offset));
    EXPECT_NEAR(offset.y, 0.24f, 1e-6f);
    // An empty text is part of every name, so a search without a letter or digit must be refused
    // rather than match some child.
    for (const char* name : {"", "!!", "-"}) EXPECT_FALSE(body->findChild(head, name, offset)) << name;
    EXPECT_FALSE(body->findChild(-1, "headtop", offset));

    // Head-top 0.24 above the head: lifted by 0.4 of it, scaled 0.24 * 2.7 / 1.9.
    const glm::mat4 h = charmodel::helmetMatrix(body->impl->nodes, body->nodeNames(), head);
    EXPECT_NEAR(h[3].y, 0.096f, 1e-5f);
    EXPECT_NEAR(h[0].x, 0.24f * 2.7f / 1.9f, 1e-5f);
    // No head-top child, or one too close: the standard offset and scale.
    std::vector<gfx::Node> nodes = body->impl->nodes;
    for (auto& n : nodes)
        if (n.parent == head) n.translation = {0, 0.04f, 0};
    const glm::mat4 fallback = charmodel::helmetMatrix(nodes, body->nodeNames(), head);
    // The lift uses a standard offset of 0.22 in place of the child's 0.04. The scale is a value
    // of its own: 0.22 * 2.7 / 1.9 would be only about 0.313.
    EXPECT_NEAR(fallback[3].y, 0.4f * 0.22f, 1e-6f);
    EXPECT_NEAR(fallback[0].x, 0.6395f, 1e-4f);

    struct Case {
        std::vector<std::string> names;
        int head;
    };
    // Prefixes, suffixes and letter case do not matter, but head must be a word of its own:
    // HeadTop and Forehead are passed over even when they come first. Without a match the result
    // is -1.
    const Case cases[] = {{{"Hips", "mixamorig:Head", "mixamorig:HeadTop_End"}, 1},
                          {{"HeadTop", "Bip01_Head_Bone", "Neck"}, 1},
                          {{"Forehead", "Head"}, 1},
                          {{"Hips", "Neck"}, -1},
                          {{"head"}, 0}};
    for (const Case& c : cases) EXPECT_EQ(charmodel::headNodeIndex(c.names), c.head);
}

TEST(Animation, PreviewCameraRules) {
    // Height 0 counts as 1; a very narrow rectangle is held at aspect 0.1.
    const glm::mat4 flat = charmodel::previewProjection({0, 0}, {100, 0});
    // For a perspective matrix this quotient is the aspect ratio: 100 / 1 here, and below 0.1
    // where 1 / 100 would give 0.01.
    EXPECT_NEAR(flat[1][1] / flat[0][0], 100.0f, 1e-3f);
    const glm::mat4 narrow = charmodel::previewProjection({0, 0}, {1, 100});
    EXPECT_NEAR(narrow[1][1] / narrow[0][0], 0.1f, 1e-5f);
    // A clip without length gives time 0 instead of a remainder by zero; otherwise time wraps, as
    // 5.5 in a clip of 2 leaves 1.5.
    EXPECT_FLOAT_EQ(charmodel::animationTime(0, 12.5), 0.0f);
    EXPECT_NEAR(charmodel::animationTime(2, 5.5), 1.5f, 1e-6f);
}

} // namespace
