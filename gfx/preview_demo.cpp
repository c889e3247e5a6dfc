/*
 * Draws a turning character preview in a small fixed panel at the display's upper right. Each draw
 * hands the models and the turn to one preview kept between calls, then draws it in the rectangle
 * from previewDemoLayout, or shows dots until poll returns true. The first draw creates the
 * preview; after a release the next draw creates a new one.
 */
#include "gfx/preview_demo.h"

#include "gfx/charmodel.h"
#include "ui/widgets.h"

#include <GLFW/glfw3.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>

const char* const kPreviewDemoBody = "assets/models/gladiator.glb";
const char* const kPreviewDemoHelmet = "assets/models/helmet.glb";

namespace {
charmodel::Preview* g_preview = nullptr;
}

// At 1920 by 1080 the width is min(320, 384) = 320 and the height min(416, 486) = 416, giving
// (1576, 48) to (1896, 464).
PreviewDemoLayout previewDemoLayout(float displayWidth, float displayHeight) {
    const float w = std::floor(std::min(320.0f, displayWidth * 0.2f)), h = std::floor(std::min(w * 1.3f, displayHeight * 0.45f));
    const float x1 = displayWidth - 24, y0 = 48;
    return PreviewDemoLayout{x1 - w, y0, x1, y0 + h};
}

void drawPreviewDemo() {
    if (!g_preview) g_preview = new charmodel::Preview;
    g_preview->setModel(assetPath(kPreviewDemoBody), 1, 1, 1);
    g_preview->setHelmet(assetPath(kPreviewDemoHelmet), true);
    // One turn in about 16 seconds.
    g_preview->setTurn(float(std::fmod(glfwGetTime() * 0.4, 6.283185307179586)));

    const ImVec2 display = ImGui::GetIO().DisplaySize;
    const PreviewDemoLayout l = previewDemoLayout(display.x, display.y);
    // The window adds 8 units around the picture but 30 above it for the title bar, hence 38 in
    // height.
    ImGui::SetNextWindowPos(ImVec2(l.x0 - 8, l.y0 - 30));
    ImGui::SetNextWindowSize(ImVec2(l.x1 - l.x0 + 16, l.y1 - l.y0 + 38));
    ImGui::Begin("Gladiator##preview-demo", nullptr,
                 ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse |
                     ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoScrollbar);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilledMultiColor(ImVec2(l.x0, l.y0), ImVec2(l.x1, l.y1), IM_COL32(38, 30, 26, 255), IM_COL32(38, 30, 26, 255),
                                IM_COL32(12, 10, 9, 255), IM_COL32(12, 10, 9, 255));
    if (g_preview->poll()) {
        g_preview->draw(dl, ImVec2(l.x0, l.y0), ImVec2(l.x1, l.y1));
    } else {
        ImGui::SetCursorScreenPos(ImVec2(l.x0 + 8, l.y0 + 8));
        ImGui::TextUnformatted("...");
    }
    ImGui::End();
}

void releasePreviewDemo() {
    delete g_preview;
    g_preview = nullptr;
}
