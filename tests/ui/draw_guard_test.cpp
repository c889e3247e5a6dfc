// Radii from outside numbers reach Dear ImGui (the Debian build, its assertions on) only as it
// accepts them: circles, arcs and rounded corners of every kind of radius draw without ending the
// frame, and a radius a screen can show draws as it is.
#include "ui/draw_guard.h"

#include "tests/fakes/headless_ui.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>
#include <limits>

namespace {

constexpr ImU32 kShape = IM_COL32(240, 20, 200, 255);
constexpr ImU32 kCorners = IM_COL32(20, 240, 200, 255);

class DrawGuardTest : public testsupport::HeadlessUiTest {};

TEST_F(DrawGuardTest, EveryRadiusDrawsWithoutEndingTheFrame) {
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        const char* name;
        float radius;
        float kept;
    } cases[] = {
        {"NaN", std::nanf(""), 0.0f},
        {"infinite", inf, kMaxDrawRadius},
        {"minus infinite", -inf, 0.0f},
        {"2^31", 2147483648.0f, kMaxDrawRadius},
        {"largest float", std::numeric_limits<float>::max(), kMaxDrawRadius},
        {"below zero", -12.0f, 0.0f},
        {"zero", 0.0f, 0.0f},
        {"a screen's", 18.5f, 18.5f},
        {"the largest kept", kMaxDrawRadius, kMaxDrawRadius},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(drawRadius(c.radius), c.kept);
        // Every shape whose segment count Dear ImGui derives from the radius, as the arena's labels draw them.
        frame([&] {
            ImDrawList* dl = ImGui::GetWindowDrawList();
            const ImVec2 centre(100, 100);
            const float r = drawRadius(c.radius);
            dl->AddCircleFilled(centre, r, kShape);
            dl->AddCircle(centre, r, kShape);
            dl->PathArcTo(centre, r, 0.0f, IM_PI);
            dl->PathStroke(kShape, 0, 2.0f);
            dl->PathArcToFast(centre, r, 0, 6);
            dl->PathStroke(kShape, 0, 2.0f);
            dl->AddRectFilled(ImVec2(20, 20), ImVec2(20 + 2 * r, 20 + 2 * r), kCorners, r);
            dl->AddRect(ImVec2(20, 20), ImVec2(20 + 2 * r, 20 + 2 * r), kCorners, r);
        });
        // Reaching here is the point; a radius kept draws its round shapes, and the corners stay.
        EXPECT_EQ(frameHasColour(kShape), c.kept > 0.0f);
        EXPECT_TRUE(frameHasColour(kCorners));
    }
}

} // namespace
