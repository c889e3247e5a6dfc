/*
 * Draws pictures into an ImGui window and checks the resulting vertices, with no real GPU behind
 * the textures. A test registers a picture of a chosen size, passes drawing calls to drawn(), and
 * compares the returned positions, texture coordinates and colours with values worked out by hand.
 * The texture cache and its hooks are shared state, so the fixture installs fakes before each test
 * and clears both afterwards.
 */
#include "ui/image_draw.h"

#include "tests/fakes/fake_textures.h"
#include "ui/texture_cache.h"
#include "ui/widgets.h"
#include "ui_frame_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

// Pictures registered through the texture cache's fake GPU hooks, so geometry is checked on the CPU.
class ImageDraw : public UiFrameTest {
protected:
    void SetUp() override {
        UiFrameTest::SetUp();
        setTextureHooks(&fakes::kFakeTextureHooks);
    }
    void TearDown() override {
        // The cache is emptied while the fake hooks are still installed, because its textures were
        // made through them. The base fixture goes last, mirroring SetUp.
        clearTextureCache();
        setTextureHooks(nullptr);
        UiFrameTest::TearDown();
    }
    static void picture(const std::string& key, int width, int height) {
        // Each pixel is opaque white, since the tests depend on the picture's size and not its
        // content. Widening to size_t before multiplying keeps the byte count out of int
        // arithmetic.
        std::vector<unsigned char> rgba(size_t(width) * size_t(height) * 4, 255);
        setTexture(key, rgba.data(), width, height);
    }
    // Bounds start inverted, so the first vertex replaces all of them. With no vertices x0 stays
    // at 1e9 and x1 at -1e9, which matches no expected box.
    struct Box {
        float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
        float u0 = 1e9f, v0 = 1e9f, u1 = -1e9f, v1 = -1e9f;
    };
    static Box box(const std::vector<ImDrawVert>& verts) {
        Box b;
        for (const ImDrawVert& v : verts) {
            b.x0 = std::min(b.x0, v.pos.x), b.y0 = std::min(b.y0, v.pos.y);
            b.x1 = std::max(b.x1, v.pos.x), b.y1 = std::max(b.y1, v.pos.y);
            b.u0 = std::min(b.u0, v.uv.x), b.v0 = std::min(b.v0, v.uv.y);
            b.u1 = std::max(b.u1, v.uv.x), b.v1 = std::max(b.v1, v.uv.y);
        }
        return b;
    }
};

TEST_F(ImageDraw, NothingIsDrawnWhileThePictureIsMissing) {
    auto verts = drawn([] {
        ImDrawList* dl = ImGui::GetWindowDrawList();
        const std::string missing = "assets/images/none.png";
        drawImage(dl, missing, ImVec2(0, 0), ImVec2(10, 10));
        drawImageContain(dl, missing, ImVec2(0, 0), ImVec2(10, 10), 1);
        drawImageCover(dl, missing, ImVec2(0, 0), ImVec2(10, 10));
        drawImageFadeOut(dl, missing, ImVec2(0, 0), ImVec2(10, 10), 0.5f);
        drawImageCircle(dl, missing, ImVec2(5, 5), 5);
        // The bats take no key, so this relies on TearDown having dropped the bat picture that
        // BatLayouts registers.
        drawHalloweenBats(dl, ImVec2(0, 0), ImVec2(100, 20), nullptr, 1);
    });
    EXPECT_TRUE(verts.empty());
}

TEST_F(ImageDraw, FittingModes) {
    picture("fit/wide.png", 200, 100);
    picture("fit/tall.png", 100, 200);
    struct Case {
        const char* name;
        void (*draw)(ImDrawList*);
        Box expected;
    };
    // Contain scales 200x100 by 0.5 to 100x50, and alignment 1 pushes it down to y 50..100. Cover
    // shows half the width of the same picture: alignment 0.5 gives u 0.25..0.75, alignment 1
    // gives u 0.5..1.
    const Case cases[] = {
        {"stretch", [](ImDrawList* dl) { drawImage(dl, "fit/wide.png", ImVec2(10, 10), ImVec2(110, 110)); },
         {10, 10, 110, 110, 0, 0, 1, 1}},
        {"contain bottom", [](ImDrawList* dl) { drawImageContain(dl, "fit/wide.png", ImVec2(0, 0), ImVec2(100, 100), 1); },
         {0, 50, 100, 100, 0, 0, 1, 1}},
        {"contain top", [](ImDrawList* dl) { drawImageContain(dl, "fit/tall.png", ImVec2(0, 0), ImVec2(100, 100), 0); },
         {25, 0, 75, 100, 0, 0, 1, 1}},
        {"cover middle", [](ImDrawList* dl) { drawImageCover(dl, "fit/wide.png", ImVec2(0, 0), ImVec2(100, 100), 0.5f, 0.5f); },
         {0, 0, 100, 100, 0.25f, 0, 0.75f, 1}},
        {"cover right", [](ImDrawList* dl) { drawImageCover(dl, "fit/wide.png", ImVec2(0, 0), ImVec2(100, 100), 1, 0); },
         {0, 0, 100, 100, 0.5f, 0, 1, 1}},
        // A portrait keeps its top and loses its bottom.
        {"circle", [](ImDrawList* dl) { drawImageCircle(dl, "fit/tall.png", ImVec2(50, 50), 50); },
         {0, 0, 100, 100, 0, 0, 1, 0.5f}},
    };
    for (const Case& c : cases) {
        Box b = box(drawn([&] { c.draw(ImGui::GetWindowDrawList()); }));
        const Box& e = c.expected;
        // Positions are in pixels and texture coordinates run from 0 to 1, hence the two
        // tolerances.
        EXPECT_NEAR(b.x0, e.x0, 0.6f) << c.name;
        EXPECT_NEAR(b.y0, e.y0, 0.6f) << c.name;
        EXPECT_NEAR(b.x1, e.x1, 0.6f) << c.name;
        EXPECT_NEAR(b.y1, e.y1, 0.6f) << c.name;
        EXPECT_NEAR(b.u0, e.u0, 0.01f) << c.name;
        EXPECT_NEAR(b.v0, e.v0, 0.01f) << c.name;
        EXPECT_NEAR(b.u1, e.u1, 0.01f) << c.name;
        EXPECT_NEAR(b.v1, e.v1, 0.01f) << c.name;
    }
}

TEST_F(ImageDraw, MirroredImageSwapsLeftAndRight) {
    picture("fit/mirror.png", 10, 10);
    auto verts = drawn([] { drawImage(ImGui::GetWindowDrawList(), "fit/mirror.png", ImVec2(0, 0), ImVec2(10, 10), 0xFFFFFFFF, true); });
    ASSERT_FALSE(verts.empty());
    for (const ImDrawVert& v : verts) EXPECT_FLOAT_EQ(v.uv.x, v.pos.x < 5 ? 1.0f : 0.0f);
}

TEST_F(ImageDraw, FadeOutOpacityFollowsItsStops) {
    picture("fit/fade.png", 100, 100);
    auto verts = drawn([] { drawImageFadeOut(ImGui::GetWindowDrawList(), "fit/fade.png", ImVec2(0, 0), ImVec2(100, 200), 0.5f); });
    // Five stops bound four strips, and each strip has four vertices of its own: 4 * 4 = 16.
    ASSERT_EQ(verts.size(), 16u);
    // Bottom-aligned: the picture spans y 100..200, texture v follows the stops.
    struct Stop {
        float y, v;
        int alpha;
    };
    const Stop stops[] = {{100, 0, 255}, {150, 0.5f, 255}, {180, 0.8f, 198}, {192, 0.92f, 89}, {200, 1, 0}};
    for (const ImDrawVert& v : verts) {
        // Without this flag a vertex at an unlisted height would skip the checks and pass
        // unnoticed.
        bool matched = false;
        for (const Stop& s : stops)
            if (std::abs(v.pos.y - s.y) < 0.01f) {
                matched = true;
                EXPECT_NEAR(v.uv.y, s.v, 1e-4f);
                EXPECT_EQ(int(v.col >> 24), s.alpha) << v.pos.y;
            }
        EXPECT_TRUE(matched) << v.pos.y;
    }
}

TEST_F(ImageDraw, BatLayouts) {
    picture("assets/images/halloween_bat.png", 160, 100); // aspect 1.6
    // Bat height is width / 1.6. In the default layout a 28 wide bat is 17.5 high and starts 0.55
    // of that above the bar's middle: 120 - 9.625 = 110.375.
    struct Case {
        const char* layout;
        int count;
        float firstLeft, firstTop;
    };
    // Bar from (0, 100) to (1000, 140), scale 1.
    const Case cases[] = {
        {nullptr, 6, 12, 120 - 0.55f * 28 / 1.6f},
        {"no-such-layout", 6, 12, 120 - 0.55f * 28 / 1.6f},
        {"arena-top", 6, 10, 100},
        {"arena-bottom", 6, 10, 140 - 20 / 1.6f},
        {"lager-nav", 4, 180, 120 - 0.55f * 20 / 1.6f},
        {"dialog-corners", 4, 2, 101},
    };
    for (const Case& c : cases) {
        auto verts = drawn([&] { drawHalloweenBats(ImGui::GetWindowDrawList(), ImVec2(0, 100), ImVec2(1000, 140), c.layout, 1); });
        // This must stop the test on a mismatch, because the next line slices off the first four
        // vertices, which are the first bat.
        ASSERT_EQ(verts.size(), size_t(c.count) * 4) << (c.layout ? c.layout : "null");
        Box first = box(std::vector<ImDrawVert>(verts.begin(), verts.begin() + 4));
        EXPECT_NEAR(first.x0, c.firstLeft, 0.01f) << (c.layout ? c.layout : "null");
        EXPECT_NEAR(first.y0, c.firstTop, 0.01f) << (c.layout ? c.layout : "null");
    }
}

TEST_F(ImageDraw, StageBandsRepeatAcrossTheWidth) {
    auto verts = drawn([] { drawStageBackdrop(ImGui::GetWindowDrawList(), ImVec2(1000, 500), false); });
    // Each band segment starts with its left stop's colour; the brightest stop (0.20) repeats
    // once per band: at 64, 384, 704 and 1024 (the last one beyond the area, still drawn).
    std::vector<float> peaks;
    // Neighbouring segments can share a peak, so repeated x values are dropped. Peaks are kept in
    // drawing order, which therefore has to run left to right.
    for (const ImDrawVert& v : verts)
        if (v.col == 0xFF070755 && v.pos.y == 0 && std::fmod(v.pos.x - 64, 320) == 0 &&
            std::find(peaks.begin(), peaks.end(), v.pos.x) == peaks.end())
            peaks.push_back(v.pos.x);
    EXPECT_EQ(peaks, (std::vector<float>{64, 384, 704, 1024}));
}

} // namespace
