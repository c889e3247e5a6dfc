#pragma once
// A Dear ImGui context for benchmarks that draw without a window: a 1920 x 1080 display at 60
// frames a second, its font atlas built. Does nothing when a context exists already.
#include <imgui.h>

inline void headlessUi() {
    if (ImGui::GetCurrentContext()) return;
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(1920, 1080);
    io.DeltaTime = 1.0f / 60.0f;
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
}
