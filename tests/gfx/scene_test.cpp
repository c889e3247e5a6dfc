// What a scene records: the effect-name table, blob shadows, light and glow limits, projection,
// the commit/uncommit pair, colours, the sun's shadow box and the rows covered bands leave. No GPU
// needed.
#include "gfx/scene.h"

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

namespace {

TEST(Scene, EffectNamesRecordTheirKindsAndParameters) {
    struct Case {
        const char* name;
        glm::vec4 tint;
        int kind;
        bool fire, smoke, noMask;
        glm::vec2 uv;
        float param;
    };
    const glm::vec4 opaque(1), faint(1, 1, 1, 0.5f);
    const Case cases[] = {
        {":fire", opaque, 0, true, false, true, {0.3f, 2}, 0},
        {":bird", opaque, 13, false, false, true, {1, 1}, 0.3f},
        {":ghost", opaque, 20, false, false, true, {1, 1}, 0.3f},
        {":eye_aura", opaque, 22, false, false, true, {1, 1}, 0},
        {":branch", opaque, 9, false, false, false, {1, 1}, 0.3f},
        {":rock", opaque, 10, false, false, false, {1, 1}, 0.3f},
        {":splinter", opaque, 14, false, false, false, {1, 1}, 0.3f},
        {":splinter", faint, 14, false, false, true, {1, 1}, 0.3f},
        {":storm_rain", opaque, 15, false, false, true, {0.3f, 2}, 0},
        {":storm_rain3", opaque, 15, false, false, true, {0.3f, 2}, 3},
        {":storm_ground", opaque, 16, false, false, true, {1, 1}, 0},
        {":click_smoke", opaque, 0, false, true, true, {1, 1}, 0.3f},
        {":alloy_spark", opaque, 18, false, false, true, {1, 1}, 0.3f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gfx::SceneQuad q;
        ASSERT_TRUE(gfx::quadForName(c.name, glm::mat4(1), {0.3f, 2}, c.tint, false, false, false, q));
        EXPECT_EQ(q.kind, c.kind);
        EXPECT_EQ(q.fire, c.fire);
        EXPECT_EQ(q.smoke, c.smoke);
        EXPECT_EQ(q.noMask, c.noMask);
        EXPECT_TRUE(q.unlit);
        EXPECT_EQ(q.texture, 0u);
        EXPECT_EQ(q.uvScale, c.uv);
        EXPECT_FLOAT_EQ(q.param, c.param);
    }
    // An empty name is an untextured quad in the caller's colour and settings.
    gfx::SceneQuad plain;
    ASSERT_TRUE(gfx::quadForName("", glm::mat4(1), {2, 2}, glm::vec4(0.5f), false, false, true, plain));
    EXPECT_EQ(plain.kind, 7);
    EXPECT_FALSE(plain.unlit);
    EXPECT_EQ(plain.uvScale, glm::vec2(2, 2));
}

TEST(Scene, BlobShadowLiesAcrossTheSunAndCapsItsOpacity) {
    gfx::FrameState fs;
    fs.lights.push_back({glm::vec3(1, 2, 0), glm::vec3(1)});
    const gfx::SceneQuad q = gfx::blobShadowQuad(fs, {0, 0, 0}, 1.0f, 1.0f);
    EXPECT_TRUE(q.blob);
    EXPECT_FLOAT_EQ(q.tint.a, 0.72f);
    EXPECT_NEAR(q.matrix[3].x, 0.28f, 1e-6f); // shifted along the light's horizontal direction
    EXPECT_NEAR(q.matrix[3].y, 0.025f, 1e-6f);
    // The long axis (2.85) runs across the light, here along Z; the quad lies flat.
    EXPECT_NEAR(glm::length(glm::vec3(q.matrix[0])), 2.85f, 1e-5f);
    EXPECT_NEAR(std::fabs(q.matrix[0].z), 2.85f, 1e-5f);
    EXPECT_NEAR(std::fabs(q.matrix[2].y), 1.0f, 1e-5f);
    EXPECT_NEAR(gfx::blobShadowQuad(fs, {0, 0, 0}, 1, 0.2f).tint.a, 0.23f, 1e-6f);
    // A sun straight overhead has no horizontal direction: world Z is taken.
    fs.lights[0].direction = {0, 1, 0};
    EXPECT_NEAR(gfx::blobShadowQuad(fs, {0, 0, 0}, 1, 1).matrix[3].z, 0.28f, 1e-6f);
}

TEST(Scene, RecordingLimitsAndProjection) {
    gfx::Scene scene;
    gfx::FrameState fs;
    fs.view = glm::lookAt(glm::vec3(0, 0, 5), glm::vec3(0), glm::vec3(0, 1, 0));
    fs.proj = glm::perspective(1.0f, 1.0f, 0.1f, 50.0f);
    scene.begin(fs, ImVec2(100, 100), ImVec2(300, 300));
    scene.addPointLight({0, 1, 0}, 0.2f, glm::vec3(1));
    for (int i = 0; i < 9; ++i) scene.addPointLight({0, 0, 0}, 3, glm::vec3(1));
    const auto& lights = scene.state().recorded.frame.pointLights;
    ASSERT_EQ(lights.size(), 8u);
    EXPECT_FLOAT_EQ(lights[0].radius, 0.5f);

    gfx::CpuModel cpu;
    cpu.ok = true;
    cpu.nodes.resize(1);
    cpu.nodeOrder = {0};
    auto model = gfx::Model::fromCpu("m", cpu);
    scene.addModel(model, glm::mat4(1), {}, glm::vec4(1), glm::vec3(0), 0, 0.9f);
    scene.addModel(model, glm::mat4(1), {}, glm::vec4(1), glm::vec3(0), 0, -1.0f);
    scene.addModel(nullptr, glm::mat4(1), {}, glm::vec4(1), glm::vec3(0), 0, 0.0f);
    const auto& inst = scene.state().recorded.instances;
    ASSERT_EQ(inst.size(), 2u);
    EXPECT_FLOAT_EQ(inst[0].glow, 0.55f);
    EXPECT_FLOAT_EQ(inst[1].glow, 0.0f);
    EXPECT_EQ(inst[0].nodeMatrices.size(), 1u);

    ImVec2 p;
    ASSERT_TRUE(scene.projectToScreen({0, 0, 0}, p));
    EXPECT_FLOAT_EQ(p.x, 200);
    EXPECT_FLOAT_EQ(p.y, 200);
    ASSERT_TRUE(scene.projectToScreen({0, 1, 0}, p));
    EXPECT_LT(p.y, 200); // up in the world is up on the screen
    EXPECT_FALSE(scene.projectToScreen({0, 0, 9}, p)); // behind the camera

    // commit and uncommit leave the recording as it was.
    scene.commit();
    EXPECT_TRUE(scene.state().recorded.instances.empty());
    EXPECT_EQ(scene.state().drawn.instances.size(), 2u);
    scene.uncommit();
    EXPECT_EQ(scene.state().recorded.instances.size(), 2u);
    EXPECT_EQ(scene.state().recorded.frame.pointLights.size(), 8u);
    // begin clears the recorded side.
    scene.begin(fs, ImVec2(0, 0), ImVec2(1, 1));
    EXPECT_TRUE(scene.state().recorded.instances.empty());
}

TEST(Scene, ColoursAndSunBox) {
    EXPECT_EQ(gfx::hexToLinear(0xffffff, 2), glm::vec3(2));
    EXPECT_NEAR(gfx::hexToLinear(0x808080, 1).x, 0.2159f, 1e-4f);
    EXPECT_NEAR(gfx::hexToLinear(0x0a0000, 1).x, 10 / 255.0f / 12.92f, 1e-6f);
    EXPECT_EQ(gfx::hexToLinear(0x00ff00, 1), glm::vec3(0, 1, 0));

    gfx::FrameState fs;
    fs.shadowHalfExtent = 5; // raised to 16
    fs.lights.push_back({glm::vec3(0, 1, 0), glm::vec3(1)});
    const glm::mat4 vp = gfx::sunViewProj(fs, 2048);
    // The box reaches 16 units to each side of the focus; a sun overhead still gives a view.
    EXPECT_NEAR(std::fabs((vp * glm::vec4(16, 0, 0, 1)).x), 1.0f, 1e-3f);
    EXPECT_NEAR(std::fabs((vp * glm::vec4(0, 0, 16, 1)).y), 1.0f, 1e-3f);
    const glm::vec4 focus = vp * glm::vec4(0, 0, 0, 1);
    EXPECT_GT(focus.z, -1.0f);
    EXPECT_LT(focus.z, 1.0f);
}

// The rows left open when bands of opaque UI cover a scene from edge to edge: a band hides the
// rows it holds whole from the scene's top or bottom edge on, less one row on the open side.
TEST(Scene, CoveredBandsLeaveTheRowsBetweenThem) {
    struct Case {
        const char* what;
        float rectTop, rectBottom;
        std::vector<ImVec2> bands;
        float top, bottom;
    };
    const Case cases[] = {
        {"no band", 0, 600, {}, 0, 600},
        {"top bar", 0, 600, {{0, 44}}, 43, 600},
        {"bottom bar ending in a row", 0, 600, {{529.5f, 600}}, 0, 531},
        {"both bars", 0, 600, {{0, 44}, {530, 600}}, 43, 531},
        {"a band off the top edge", 0, 600, {{10, 44}}, 0, 600},
        {"a band in the middle", 0, 600, {{200, 260}}, 0, 600},
        {"bands that reach the edge through each other", 0, 600, {{38, 80}, {0, 40}}, 79, 600},
        {"a letterboxed scene", 100, 500, {{0, 144}, {430, 600}}, 143, 431},
        {"everything covered", 0, 600, {{0, 600}}, 599, 1},
    };
    for (const Case& c : cases) {
        gfx::Scene scene;
        gfx::FrameState f;
        scene.begin(f, ImVec2(0, c.rectTop), ImVec2(800, c.rectBottom));
        scene.commit();
        for (const ImVec2& band : c.bands) scene.coverRows(band.x, band.y);
        float top = 0, bottom = 0;
        gfx::uncoveredRows(scene.state().drawn, top, bottom);
        EXPECT_EQ(top, c.top) << c.what;
        EXPECT_EQ(bottom, c.bottom) << c.what;
        // The next frame's commit forgets them.
        scene.commit();
        gfx::uncoveredRows(scene.state().drawn, top, bottom);
        EXPECT_EQ(top, c.rectTop) << c.what;
        EXPECT_EQ(bottom, c.rectBottom) << c.what;
    }
}

} // namespace
