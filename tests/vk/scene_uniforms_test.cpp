// The Vulkan scene's uniform blocks against what the shaders declare, the frame and joint blocks
// as the renderer fills them, and the shader variants that only a ray-tracing GPU runs, compiled
// here so that they stay valid. No device needed.
#include "vk/scene_shaders.h"
#include "vk/rt_lists.h"
#include "vk/vks_state.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace {

using gfx::shaders::Target;
using gfx::vks::DrawU;
using gfx::vks::FrameU;
using gfx::vks::JointU;

// Member offsets of every named block in a SPIR-V module: block name -> member name -> offset.
std::map<std::string, std::map<std::string, uint32_t>> blockOffsets(const std::vector<uint32_t>& words) {
    // SPIR-V packs a string four characters to a word, lowest byte first, and ends it with a zero
    // byte. The word 0x00007076 therefore reads as "vp". The end bound keeps a string without a
    // terminator from running into the next instruction.
    auto text = [&](size_t at, size_t end) {
        std::string s;
        for (size_t w = at; w < end; ++w)
            for (int b = 0; b < 4; ++b) {
                const char c = char((words[w] >> (8 * b)) & 0xFF);
                if (!c) return s;
                s += c;
            }
        return s;
    };
    // Names and offsets arrive in separate instructions that share only the type id and member
    // index, so they are gathered in three maps and joined once the whole module has been read.
    std::map<uint32_t, std::string> typeNames;
    std::map<uint32_t, std::map<uint32_t, std::string>> memberNames;
    std::map<uint32_t, std::map<uint32_t, uint32_t>> offsets;
    // The first five words are the module header. After it, each instruction's first word holds
    // its length in words, itself included, in the upper half and its opcode in the lower half.
    for (size_t i = 5; i < words.size();) {
        const uint32_t count = words[i] >> 16, op = words[i] & 0xFFFF;
        // A length of zero would leave i where it is and loop forever.
        if (count == 0) break;
        if (op == 5) typeNames[words[i + 1]] = text(i + 2, i + count);                           // OpName
        if (op == 6) memberNames[words[i + 1]][words[i + 2]] = text(i + 3, i + count);            // OpMemberName
        if (op == 72 && words[i + 3] == 35) offsets[words[i + 1]][words[i + 2]] = words[i + 4];    // Offset
        i += count;
    }
    std::map<std::string, std::map<std::string, uint32_t>> out;
    // Going by the offsets leaves out types that have names but no laid-out members, such as plain
    // local structs.
    for (const auto& [type, members] : offsets)
        for (const auto& [index, offset] : members) out[typeNames[type]][memberNames[type][index]] = offset;
    return out;
}

// The C++ structs are compared with the compiled modules rather than with the GLSL text, so the
// offsets checked are the ones the compiler assigned.
TEST(SceneUniforms, BlockOffsetsAgreeWithTheShaders) {
    const auto vertex = vkr::compileGlsl(true, gfx::shaders::sceneVertex(Target::Vulkan), "Szene-VS");
    const auto fragment = vkr::compileGlsl(false, gfx::shaders::sceneFragment(Target::Vulkan), "Szene-FS");
    ASSERT_FALSE(vertex.empty());
    ASSERT_FALSE(fragment.empty());
    struct Case {
        const char* block;
        const char* member;
        size_t offset;
    };
    const Case cases[] = {
        {"FrameU", "vp", offsetof(FrameU, vp)},
        {"FrameU", "ambient", offsetof(FrameU, ambient)},
        {"FrameU", "hemiSky", offsetof(FrameU, hemiSky)},
        {"FrameU", "hemiGround", offsetof(FrameU, hemiGround)},
        {"FrameU", "lightDir", offsetof(FrameU, lightDir)},
        {"FrameU", "lightCol", offsetof(FrameU, lightCol)},
        {"FrameU", "misc", offsetof(FrameU, misc)},
        {"FrameU", "params", offsetof(FrameU, params)},
        {"FrameU", "camPos", offsetof(FrameU, camPos)},
        {"FrameU", "pointPos", offsetof(FrameU, pointPos)},
        {"FrameU", "pointCol", offsetof(FrameU, pointCol)},
        {"FrameU", "lightVP", offsetof(FrameU, lightVP)},
        {"DrawU", "model", offsetof(DrawU, model)},
        {"DrawU", "color", offsetof(DrawU, color)},
        {"DrawU", "tint", offsetof(DrawU, tint)},
        {"DrawU", "emissive", offsetof(DrawU, emissive)},
        {"DrawU", "emisFactor", offsetof(DrawU, emisFactor)},
        {"DrawU", "uvCut", offsetof(DrawU, uvCut)},
        {"DrawU", "flags", offsetof(DrawU, flags)},
        {"DrawU", "flags2", offsetof(DrawU, flags2)},
        {"JointU", "j", offsetof(JointU, j)},
    };
    // Each stage is compiled on its own and carries its own offsets, so agreement in one says
    // nothing about the other.
    for (const auto* words : {&vertex, &fragment}) {
        const auto blocks = blockOffsets(*words);
        for (const Case& c : cases) {
            if (words == &fragment && std::string(c.block) == "JointU") continue; // vertex stage only
            const auto b = blocks.find(c.block);
            // These have to be ASSERTs: the lines after them dereference the iterators.
            ASSERT_NE(b, blocks.end()) << c.block;
            const auto m = b->second.find(c.member);
            ASSERT_NE(m, b->second.end()) << c.block << "." << c.member;
            EXPECT_EQ(m->second, c.offset) << c.block << "." << c.member;
        }
    }
    // Pins the ends of the last listed members. In FrameU, 64 bytes of vp, three vec4, two arrays
    // of four, three more vec4 and two arrays of eight put lightVP at 544, and its 64 bytes end at
    // 608. In DrawU, model and six vec4 put flags2 at 160.
    EXPECT_EQ(offsetof(FrameU, lightVP) + 64, 608u);
    EXPECT_EQ(offsetof(DrawU, flags2) + 16, 176u);
}

TEST(SceneUniforms, FrameBlockClampsLightCountsAndSetsTheShadowMode) {
    gfx::vks::FrameDesc d;
    d.ambient = {0.1f, 0.2f, 0.3f};
    // All four lights and point light 0 get non-zero values, so a slot past the clamped count
    // reads zero only if the fill leaves it out.
    for (int i = 0; i < 4; ++i) {
        d.lightDir[i] = glm::vec3(0, 1, 0);
        d.lightCol[i] = glm::vec3(float(i + 1));
    }
    d.pointPos[0] = {1, 2, 3, 9};
    d.pointCol[0] = {4, 5, 6, 7};
    d.aces = true;
    d.exposure = 1.3f;
    d.desaturation = 0.25f;
    d.camPos = {5, 6, 7};
    struct Case {
        const char* what;
        int lights, points;
        bool shadows;
        glm::ivec4 misc;
    };
    const Case cases[] = {
        {"seven lights give four", 7, 1, true, {4, 1, 1, 1}},
        {"a negative point count gives none", 2, -3, false, {2, 1, 0, 0}},
        {"nine point lights give eight", -1, 9, false, {0, 1, 8, 0}},
    };
    for (const Case& c : cases) {
        d.lightCount = c.lights;
        d.pointCount = c.points;
        d.shadows = c.shadows;
        FrameU u;
        gfx::vks::fillFrameUniforms(u, d, glm::mat4(2.0f));
        EXPECT_EQ(u.misc, c.misc) << c.what;
        EXPECT_EQ(u.vp, glm::mat4(2.0f)) << c.what;
        // Starts at the clamped count: with two lights it checks slots 2 and 3, with four it
        // checks nothing.
        for (int i = c.misc.x; i < 4; ++i) EXPECT_EQ(u.lightCol[i], glm::vec4(0.0f)) << c.what << " light " << i;
        for (int i = c.misc.z; i < 8; ++i) EXPECT_EQ(u.pointPos[i], glm::vec4(0.0f)) << c.what << " point " << i;
    }
    // The description still holds the last case, whose nine point lights clamp to eight. Point
    // light 0 is therefore in use, which the pointCol check below relies on; a last case without
    // point lights would undermine it.
    FrameU u;
    gfx::vks::fillFrameUniforms(u, d, glm::mat4(1.0f));
    EXPECT_EQ(u.ambient, glm::vec4(0.1f, 0.2f, 0.3f, 0.0f));
    EXPECT_EQ(u.params, glm::vec4(1.3f, 0.25f, 0.0f, 0.0f));
    EXPECT_EQ(u.camPos, glm::vec4(5, 6, 7, 1));
    EXPECT_EQ(u.pointCol[0], glm::vec4(4, 5, 6, 7));
}

// Depth goes from OpenGL's -w..w to Vulkan's 0..w as (z + w) / 2, so -1 becomes 0 and 1 stays 1,
// while y changes sign.
TEST(SceneUniforms, ClipFixFlipsYAndHalvesDepth) {
    const glm::mat4 k = gfx::vks::clipFix();
    EXPECT_EQ(k * glm::vec4(0.5f, 0.5f, -1.0f, 1.0f), glm::vec4(0.5f, -0.5f, 0.0f, 1.0f));
    EXPECT_EQ(k * glm::vec4(0.0f, 0.0f, 1.0f, 1.0f), glm::vec4(0.0f, 0.0f, 1.0f, 1.0f));
}

TEST(SceneUniforms, JointBlockTakesAHundredAndPadsWithIdentity) {
    std::vector<glm::mat4> joints(150);
    // Diagonals start at 2, so no source matrix equals the identity and padding can't be mistaken
    // for a copied joint.
    for (size_t i = 0; i < joints.size(); ++i) joints[i] = glm::mat4(float(i + 2));
    struct Case {
        size_t count;
        size_t used;
    };
    // Covers more joints than the block holds, where the last 50 are dropped, fewer, where slots 3
    // to 99 become identity, and none at all.
    for (const Case c : {Case{150, 100}, Case{3, 3}, Case{0, 0}}) {
        JointU block;
        gfx::vks::fillJoints(block, joints.data(), c.count);
        for (size_t i = 0; i < 100; ++i)
            EXPECT_EQ(block.j[i], i < c.used ? joints[i] : glm::mat4(1.0f)) << c.count << " joints, matrix " << i;
    }
}

TEST(SceneShaders, RayTracingVariantsCompile) {
    const std::string rt = gfx::vks::sceneFragmentSource();
    ASSERT_FALSE(rt.empty());
    // The ray-traced variant must have lost the shadow map's sampler and gained the acceleration
    // structure in its place.
    EXPECT_EQ(rt.find("sampler2DShadow"), std::string::npos);
    EXPECT_NE(rt.find("accelerationStructureEXT topLevelAS"), std::string::npos);
    EXPECT_FALSE(vkr::compileGlsl(false, rt, "Szene-FS-RT").empty());
    EXPECT_FALSE(vkr::glslToSpirv(2, gfx::rt::skinningShaderSource(), "RT-Skinning-CS").empty());
}

// The ray query source is made by editing the scene shader's text at these markers. If one is
// missing the result must be empty, not a half-edited shader.
TEST(SceneShaders, RayQuerySourceNeedsEveryMarker) {
    const std::string fs = gfx::shaders::sceneFragment(Target::Vulkan);
    for (const char* marker : {"#version 450", "layout(set = 2, binding = 0) uniform sampler2DShadow uShadow;",
                               "float sunShadow(vec3 w, vec3 n) {", "float fireShape("}) {
        // A new copy each time, so exactly one marker is missing per pass.
        std::string broken = fs;
        const size_t at = broken.find(marker);
        // Fails here when the shader's wording has moved away from the marker; replace() would
        // throw on npos.
        ASSERT_NE(at, std::string::npos) << marker;
        broken.replace(at, std::string(marker).size(), "/* gone */");
        EXPECT_EQ(gfx::vks::rayQueryFragmentSource(broken), "") << marker;
    }
}

TEST(SceneShaders, OpenGlAndVulkanShareOneBody) {
    // The effect branches and lighting are written once: both sources carry the same text from
    // the first effect on.
    const std::string gl = gfx::shaders::sceneFragment(Target::OpenGL);
    const std::string vk = gfx::shaders::sceneFragment(Target::Vulkan);
    const size_t a = gl.find("float fireShape("), b = vk.find("float fireShape(");
    // substr() throws on npos, so both positions are checked before the tails are compared.
    ASSERT_NE(a, std::string::npos);
    ASSERT_NE(b, std::string::npos);
    EXPECT_EQ(gl.substr(a), vk.substr(b));
    // rfind with position 0 can only match at the very start, where GLSL wants its version
    // directive.
    EXPECT_EQ(gl.rfind("#version 330 core", 0), 0u);
    EXPECT_EQ(vk.rfind("#version 450", 0), 0u);
}

} // namespace
