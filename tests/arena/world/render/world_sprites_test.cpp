// The shared drawing routines: clan relations and rings, thrown spears and lances, the darkness of
// blindness and the screen blood of the own death.
#include "tests/arena/world/render/render_fixture.h"

#include <cmath>

using rendertest::RenderTest;

// The order of the checks decides overlaps: clan 20 is in both the war and the alliance list and
// must come out as 2, so war wins. A clan id of 0 on either side gives 0, even for clan 20.
TEST_F(RenderTest, ClanRelationsInTheirOrder) {
    screen->warClanIds = {20};
    screen->allianceClanIds = {20, 30};
    // The pair is stored as 40, 12 while the neutral pair starts with 12, so the lookup has to
    // match the own clan on either side.
    screen->peacePairs = {{40, 12}};
    screen->neutralPairs = {{12, 50}};
    struct Case {
        int64_t own, other;
        int relation;
    } cases[] = {{0, 20, 0}, {12, 0, 0}, {12, 12, 1}, {12, 20, 2}, {12, 30, 3}, {12, 40, 4}, {12, 50, 5}, {12, 60, 0}};
    for (const Case& c : cases) {
        app->session.clanId = c.own;
        EXPECT_EQ(screen->clanRelationOf(c.other), c.relation) << c.own << " vs " << c.other;
    }
    app->session.clanId = 12;
    // Clan 20 is at relation 2 and gets a ring. The counts of one below also prove that the call
    // for clan 60 added nothing.
    screen->drawRelationRing(1, 2, 0, 20);
    screen->drawRelationRing(1, 2, 0, 60); // no relation: no ring
    EXPECT_EQ(recorder->count(":ground_ring"), 1u);
    EXPECT_EQ(recorder->count(":ground_spike"), 1u);
    EXPECT_NEAR(recorder->quads(":ground_spike")[0].matrix[3].z, 2 + 1.656f, 1e-5);
}

TEST_F(RenderTest, ThrownSpearLiesAlongItsFlight) {
    auto spear = rendertest::readyModel("assets/models/test_spear.glb", glm::vec3(-0.1f, -1, -0.1f), glm::vec3(0.1f, 1, 0.1f));
    Projectile p;
    p.dirX = 1;
    p.dirZ = 0;
    ASSERT_TRUE(screen->drawProjectileModel(spear, 1.4f, p, 3, 4));
    const glm::mat4 m = recorder->models(spear.get())[0].matrix;
    // Scaled by 0.7 (length 1.4 over an extent of 2), its y axis along +x.
    const glm::vec3 tip = glm::vec3(m * glm::vec4(0, 1, 0, 1));
    EXPECT_NEAR(tip.x, 3 + 0.7f, 1e-4);
    EXPECT_NEAR(tip.y, 1.05f, 1e-4);
    EXPECT_NEAR(tip.z, 4, 1e-4);

    auto lance = rendertest::readyModel("assets/models/test_lance.glb");
    p.dirX = 0;
    p.dirZ = -1;
    ASSERT_TRUE(screen->drawLanceModel(lance, p, 0, 0));
    // With w at 0 the translation drops out, so this is only the rotated and scaled y axis. It
    // points along the flight towards -z, and its length of 0.38 is the scale.
    const glm::vec3 up = glm::vec3(recorder->models(lance.get())[0].matrix * glm::vec4(0, 1, 0, 0));
    EXPECT_NEAR(up.z, -0.38f, 1e-4); // no flag geometry: its y axis is the principal axis
}

TEST_F(RenderTest, BlindOverlayLeavesAClearHoleAroundTheGladiator) {
    screen->blindUntil = now + 5;
    ImGui::GetIO().DisplaySize = ImVec2(1920, 1080);
    std::vector<ImDrawVert> verts;
    uiFrame([&] {
        ImDrawList* dl = ImGui::GetWindowDrawList();
        const int before = dl->VtxBuffer.Size;
        screen->drawBlindOverlay(dl, ImVec2(1920, 1080));
        // Only the vertices added since the count was taken are copied, so others in the window's
        // draw list cannot shift the indices used below.
        verts.assign(dl->VtxBuffer.begin() + before, dl->VtxBuffer.end());
    });
    // Restored before the first ASSERT, which would leave the test early and keep the large size
    // in the shared ImGui state.
    ImGui::GetIO().DisplaySize = ImVec2(800, 600);
    // Five rings of 48 quads with four vertices each make 960, or 192 per ring. Vertex 2 is an
    // outer corner of the first ring, and 3 * 192 + 2 = 578 is the same corner in the fourth.
    ASSERT_EQ(verts.size(), 5u * 48u * 4u);
    const ImVec2 c(verts[0].pos.x, verts[0].pos.y); // the inner ring starts at radius 0
    auto radius = [&](size_t v) { return std::hypot(verts[v].pos.x - c.x, verts[v].pos.y - c.y); };
    EXPECT_NEAR(radius(2), 194.4, 0.05);       // clear up to 1080 x 0.18
    EXPECT_NEAR(radius(3 * 192 + 2), 440, 0.05); // fully black from 440 on
    EXPECT_EQ(verts[2].col, 0x00000000u);
    EXPECT_EQ(verts[3 * 192 + 2].col, 0xFF000000u);
    for (const ImDrawVert& v : verts) EXPECT_EQ(v.uv.x, ImGui::GetIO().Fonts->TexUvWhitePixel.x);

    screen->blindUntil = now - 1;
    uiFrame([&] {
        ImDrawList* dl = ImGui::GetWindowDrawList();
        const int before = dl->VtxBuffer.Size;
        screen->drawBlindOverlay(dl, ImVec2(800, 600));
        EXPECT_EQ(dl->VtxBuffer.Size, before);
    });
}

TEST_F(RenderTest, ScreenBloodFillsOnlyAWideEnoughScene) {
    screen->emitScreenBlood();
    // ASSERT rather than EXPECT, because back() and front() below need a filled vector.
    ASSERT_GE(screen->screenBlood.size(), 36u);
    EXPECT_LE(screen->screenBlood.size(), 43u);
    EXPECT_EQ(screen->screenBlood.back().falling, 1); // drips come last
    EXPECT_EQ(screen->screenBlood.front().falling, 0);
    // The blood of the first call is still stored here, so the empty result shows that a refused
    // call also clears what was there.
    screen->viewRectMax = {15, 600};
    screen->emitScreenBlood();
    EXPECT_TRUE(screen->screenBlood.empty());
    // The scene is wide enough again, which leaves hide_blood as the only reason for the empty
    // result.
    screen->viewRectMax = {800, 600};
    app->config.hide_blood = true;
    screen->emitScreenBlood();
    EXPECT_TRUE(screen->screenBlood.empty());
}
