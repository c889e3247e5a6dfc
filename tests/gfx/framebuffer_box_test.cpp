/*
 * Checks how a rectangle in ImGui's top-left coordinates becomes a pixel box counted from the
 * bottom left.
 */
#include "gfx/framebuffer_box.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

TEST(FramebufferBox, FlipsToBottomLeftAndRefusesNonFiniteRectangles) {
    ImDrawData dd;
    dd.DisplayPos = ImVec2(0, 0);
    dd.DisplaySize = ImVec2(800, 600);
    // The framebuffer is 1600 x 1200 pixels. In the first case the bottom edge 70 becomes 140, so
    // y = 1200 - 140 = 1060.
    dd.FramebufferScale = ImVec2(2, 2);
    const float inf = std::numeric_limits<float>::infinity(), nan = std::nanf("");
    struct Case {
        ImVec2 min, max;
        gfx::FramebufferBox box;
    } cases[] = {
        {{10, 20}, {110, 70}, {20, 1060, 200, 100}},
        {{0, 0}, {800, 600}, {0, 0, 1600, 1200}},
        {{nan, 0}, {100, 100}, {0, 0, 0, 0}},
        {{0, 0}, {inf, 100}, {0, 0, 0, 0}},
        {{-inf, -inf}, {inf, inf}, {0, 0, 0, 0}},
        {{0, 0}, {3e30f, 100}, {0, 1000, 1 << 20, 200}},
        {{50, 50}, {10, 10}, {100, 1180, 0, 0}},
    };
    // An infinite or NaN corner empties the whole box, while a huge finite width is only capped at
    // 1 << 20. Swapped corners give size 0, not a negative one.
    for (const Case& c : cases) {
        const gfx::FramebufferBox b = gfx::toFramebuffer(&dd, c.min, c.max);
        EXPECT_EQ(b.x, c.box.x) << c.min.x << "," << c.min.y << " " << c.max.x << "," << c.max.y;
        EXPECT_EQ(b.y, c.box.y) << c.min.x << "," << c.min.y << " " << c.max.x << "," << c.max.y;
        EXPECT_EQ(b.w, c.box.w) << c.min.x << "," << c.min.y << " " << c.max.x << "," << c.max.y;
        EXPECT_EQ(b.h, c.box.h) << c.min.x << "," << c.min.y << " " << c.max.x << "," << c.max.y;
    }
}
