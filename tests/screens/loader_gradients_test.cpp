/*
 * Checks the loading screen's gradient maths, hex colour parsing and word wrapping against small
 * tables of inputs and expected results. The maths and the parser are called directly, while
 * wrapping and drawing run inside a headless ImGui frame, where the fills are judged by the
 * vertices they produce. Sampling and drawing cover the same edge: positions past the last stop
 * keep the last colour.
 */
#include "screens/loader_gradients.h"
#include "tests/fakes/headless_ui.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace loader;

namespace {

ImVec4 c(float r, float g, float b, float a = 1) { return ImVec4(r, g, b, a); }

void expectColour(ImVec4 got, ImVec4 want, const char* what) {
    EXPECT_NEAR(got.x, want.x, 1e-3) << what;
    EXPECT_NEAR(got.y, want.y, 1e-3) << what;
    EXPECT_NEAR(got.z, want.z, 1e-3) << what;
    EXPECT_NEAR(got.w, want.w, 1e-3) << what;
}

} // namespace

TEST(LoaderGradients, SampleStops) {
    const Stops two = {{0.2f, c(0, 0, 0)}, {0.6f, c(1, 1, 1, 0)}};
    struct Case {
        const Stops* stops;
        float t;
        ImVec4 want;
    } cases[] = {
        {&two, -1, c(0, 0, 0)},       {&two, 0.2f, c(0, 0, 0)},   {&two, 0.4f, c(0.5f, 0.5f, 0.5f, 0.5f)},
        {&two, 0.6f, c(1, 1, 1, 0)}, {&two, 2, c(1, 1, 1, 0)},
    };
    for (const Case& k : cases) expectColour(sampleStops(*k.stops, k.t), k.want, "two stops");
    const Stops one = {{0.5f, c(0.1f, 0.2f, 0.3f)}};
    for (float t : {0.0f, 0.5f, 1.0f}) expectColour(sampleStops(one, t), c(0.1f, 0.2f, 0.3f), "one stop");
    expectColour(sampleStops({}, 0.5f), c(0, 0, 0, 0), "no stops");
}

// Zero degrees points up while screen y grows downward, so at angle 0 the bottom edge (50, 50) is
// position 0 and the top edge is 1. Ninety degrees runs from left to right.
TEST(LoaderGradients, LinearDirectionFollowsCssAngles) {
    const ImVec2 min(0, 0), max(100, 50);
    struct Case {
        float angle;
        ImVec2 at;
        float want;
    } cases[] = {
        {0, {50, 50}, 0},   {0, {50, 0}, 1},   {90, {0, 25}, 0},   {90, {100, 25}, 1},
        {180, {50, 0}, 0},  {180, {50, 50}, 1}, {135, {50, 25}, 0.5f},
    };
    for (const Case& k : cases)
        EXPECT_NEAR(linearPosition(min, max, k.angle, k.at.x, k.at.y), k.want, 1e-4) << k.angle;
}

TEST(LoaderGradients, CubicBezierEndsAndClamps) {
    struct Case {
        float x;
        float want;
    } cases[] = {{0, 0}, {1, 1}, {-3, 0}, {7, 1}};
    for (const Case& k : cases) EXPECT_NEAR(cubicBezier(0, 0, 0.58f, 1, k.x), k.want, 1e-5) << k.x;
    // Ease-in-out is symmetric about the middle; ease-out runs ahead of linear time.
    EXPECT_NEAR(cubicBezier(0.42f, 0, 0.58f, 1, 0.5f), 0.5f, 1e-4);
    EXPECT_GT(cubicBezier(0, 0, 0.58f, 1, 0.3f), 0.3f);
}

TEST(LoaderGradients, HexColours) {
    const ImVec4 def = c(0.1f, 0.2f, 0.3f);
    // The characters after # are read as one hexadecimal number, so #12xx00 yields 0x12, which
    // lands in the lowest byte and becomes blue. Without any digit to read, as in #zz0000, the
    // default is returned.
    struct Case {
        const char* text;
        ImVec4 want;
    } cases[] = {
        {"#ff8000", c(1, 128 / 255.0f, 0)}, {"#FF8000", c(1, 128 / 255.0f, 0)}, {"#fff", def},
        {"ff80001", def},                   {"", def},                         {"#zz0000", def},
        {"#12xx00", c(0, 0, 0x12 / 255.0f)}, // reading stops at the first non-digit
        {"# 12345", c(0x01 / 255.0f, 0x23 / 255.0f, 0x45 / 255.0f)}, // read as unsigned parsing reads it
        {"#+00a0b", c(0, 0x0a / 255.0f, 0x0b / 255.0f)},
    };
    for (const Case& k : cases) expectColour(parseHexColor(k.text, def), k.want, k.text);
}

class LoaderDrawingTest : public testsupport::HeadlessUiTest {};

TEST_F(LoaderDrawingTest, WrapWordsKeepsBlankLinesAndLongWords) {
    frame([] {
        // The limit is measured with the current font, so exactly two four-letter words fit. A
        // longer word gets a line of its own, uncut.
        const float w = ImGui::CalcTextSize("aaaa bbbb").x;
        struct Case {
            const char* text;
            std::vector<std::string> lines;
        } cases[] = {
            {"aaaa bbbb cccc", {"aaaa bbbb", "cccc"}},
            {"aaaa\n\nbbbb", {"aaaa", "", "bbbb"}},
            {"averyveryverylongword x", {"averyveryverylongword", "x"}},
            {"  aaaa   bbbb  ", {"aaaa bbbb"}},
            {"", {}},
        };
        for (const Case& k : cases) EXPECT_EQ(wrapWords(k.text, w), k.lines) << k.text;
    });
}

TEST_F(LoaderDrawingTest, RadialWithZeroRadiusAndEmptyRectangles) {
    auto verts = drawn([] {
        // Both radii are zero, so dividing by them would give values that are not finite; the x
        // positions are checked for that below.
        radial(ImGui::GetWindowDrawList(), ImVec2(0, 0), ImVec2(10, 10), ImVec2(5, 5), 0, 0,
               {{0, c(1, 0, 0)}, {1, c(0, 0, 1)}}, 4, 1);
    });
    ASSERT_EQ(verts.size(), 25u); // (4 + 1)² vertices
    for (const ImDrawVert& v : verts) EXPECT_TRUE(std::isfinite(v.pos.x));
    // Outside the last stop the last colour fills the rectangle.
    EXPECT_EQ(verts.front().col, IM_COL32(0, 0, 255, 255));
    EXPECT_TRUE(drawn([] {
                    // Both corners have x = 5, so the rectangle has no width and must add no
                    // vertices.
                    linearDeg(ImGui::GetWindowDrawList(), ImVec2(5, 5), ImVec2(5, 9), 90, {{0, c(1, 1, 1)}}, 8);
                }).empty());
}

TEST_F(LoaderDrawingTest, VerticalStopsFillTheWholeHeight) {
    auto verts = drawn([] {
        verticalStops(ImGui::GetWindowDrawList(), ImVec2(0, 0), ImVec2(10, 100),
                      {{0, c(1, 0, 0)}, {0.5f, c(0, 1, 0)}}, 1);
    });
    // The last stop sits at 0.5, which is y = 50 of 100. Reaching 100 shows that the part below it
    // is filled too.
    float bottom = 0;
    for (const ImDrawVert& v : verts) bottom = std::max(bottom, v.pos.y);
    EXPECT_FLOAT_EQ(bottom, 100);
    EXPECT_TRUE(hasColour(verts, IM_COL32(0, 255, 0, 255)));
}
