/*
 * Checks which torch glows reach an ImGui draw list and under which index. Each test starts the
 * torch frame, draws, and copies the callbacks out while the window is still open. The comparison
 * runs on that copy after the frame has ended.
 */
#include "ui/torch.h"

#include "ui_frame_fixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using Torch = UiFrameTest;

// Callbacks in the window's draw list after body ran: glow indices, -1 for ImGui's state reset.
std::vector<intptr_t> callbacksOf(const ImDrawList* dl) {
    std::vector<intptr_t> out;
    for (const ImDrawCmd& cmd : dl->CmdBuffer) {
        if (cmd.UserCallback == torchDrawCallback)
            out.push_back(reinterpret_cast<intptr_t>(cmd.UserCallbackData));
        else if (cmd.UserCallback == ImDrawCallback_ResetRenderState)
            out.push_back(-1);
    }
    return out;
}

TEST_F(Torch, OnlyVisibleGlowsAreQueued) {
    struct Case {
        const char* name;
        float halfWidth, halfHeight, intensity;
        bool queued;
    };
    // Each rejected row differs from the visible one in a single value, so a failure points at one
    // limit. An intensity of exactly 0.01 is already too weak.
    const Case cases[] = {
        {"visible", 40, 60, 1.0f, true},
        {"intensity at the limit", 40, 60, 0.01f, false},
        {"too narrow", 0.5f, 60, 1.0f, false},
        {"too flat", 40, 0.9f, 1.0f, false},
    };
    for (const Case& c : cases) {
        std::vector<intptr_t> callbacks;
        frame([&] {
            beginTorchFrame();
            drawTorchLight(ImGui::GetWindowDrawList(), 100, 100, c.halfWidth, c.halfHeight, 1, 0.6f, 0.3f, c.intensity);
            // Visible by its values, so only the null draw list can keep this glow out.
            drawTorchLight(nullptr, 100, 100, 40, 60, 1, 1, 1, 1);
            callbacks = callbacksOf(ImGui::GetWindowDrawList());
        });
        // A queued glow leaves a pair: its index, then the render state reset.
        const std::vector<intptr_t> expected = c.queued ? std::vector<intptr_t>{0, -1} : std::vector<intptr_t>{};
        EXPECT_EQ(callbacks, expected) << c.name;
    }
}

TEST_F(Torch, IndicesStartAgainEachFrame) {
    // A single round would pass without a reset. In the second, indices that ran on would be 2 and
    // 3 and the count 4.
    for (int round = 0; round < 2; ++round) {
        std::vector<intptr_t> callbacks;
        frame([&] {
            beginTorchFrame();
            drawTorchLight(ImGui::GetWindowDrawList(), 100, 100, 40, 60, 1, 1, 1, 1);
            drawTorchLight(ImGui::GetWindowDrawList(), 300, 100, 40, 60, 1, 1, 1, 1);
            callbacks = callbacksOf(ImGui::GetWindowDrawList());
        });
        EXPECT_EQ(callbacks, (std::vector<intptr_t>{0, -1, 1, -1}));
        EXPECT_EQ(torchCount(), 2);
    }
}

} // namespace
