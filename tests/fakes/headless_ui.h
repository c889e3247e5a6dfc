#pragma once
// A UI context with no window and no renderer: an 800×600 display at 60 frames a second and the
// built-in font atlas, so frames are built and examined on the CPU. Nothing is saved to an ini file.
#include <gtest/gtest.h>
#include "ui/draw_list_guard.h"

#include <imgui.h>

#include <algorithm>
#include <cstdint>
#include <cfloat>
#include <functional>
#include <vector>

namespace testsupport {

class HeadlessUiTest : public ::testing::Test {
protected:
    void SetUp() override {
        context_ = ImGui::CreateContext();
        // As in the client: no text from outside ends a frame, whatever reader let it through.
        guardDrawLists(context_);
        droppedAtStart_ = droppedDrawListVertices();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(800, 600);
        io.DeltaTime = 1.0f / 60.0f;
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    }
    void TearDown() override {
        // The check keeps the client alive; a test still fails when it had to drop anything,
        // unless that is what the test is about.
        if (!drawListOverflowExpected_) {
            EXPECT_EQ(droppedDrawListVertices(), droppedAtStart_) << "a draw list passed what 16-bit indices reach";
        }
        ImGui::DestroyContext(context_);
    }

    // One frame with a full-screen window; body draws into it and may read its draw list.
    void frame(const std::function<void()>& body) {
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
        ImGui::Begin("test", nullptr,
                     ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground |
                         ImGuiWindowFlags_NoSavedSettings);
        body();
        ImGui::End();
        ImGui::Render();
    }

    // Press and release the left button at pos over several frames; returns what body
    // reported in the frame of the release.
    bool click(ImVec2 pos, const std::function<bool()>& body) {
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = pos;
        bool result = false;
        const bool downs[] = {false, false, true, false};
        for (bool down : downs) {
            io.MouseDown[0] = down;
            frame([&] { result = body(); });
        }
        io.MouseDown[0] = false;
        io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
        return result;
    }

    // Vertices added to the window's draw list by body.
    std::vector<ImDrawVert> drawn(const std::function<void()>& body) {
        std::vector<ImDrawVert> out;
        frame([&] {
            ImDrawList* dl = ImGui::GetWindowDrawList();
            const int before = dl->VtxBuffer.Size;
            body();
            out.assign(dl->VtxBuffer.Data + before, dl->VtxBuffer.Data + dl->VtxBuffer.Size);
        });
        return out;
    }

    // Vertices of the fullest draw list of the last frame (child windows and popups included). A
    // list with 16-bit indices holds at most 65536: a frame that draws every row of a long list
    // overflows it.
    static int fullestDrawList() {
        int most = 0;
        const ImDrawData* dd = ImGui::GetDrawData();
        for (int i = 0; dd && i < dd->CmdListsCount; ++i) most = std::max(most, dd->CmdLists[i]->VtxBuffer.Size);
        return most;
    }
    // Whether any draw list of the last frame holds a vertex of the colour.
    static bool frameHasColour(ImU32 colour) {
        const ImDrawData* dd = ImGui::GetDrawData();
        for (int i = 0; dd && i < dd->CmdListsCount; ++i)
            for (const ImDrawVert& v : dd->CmdLists[i]->VtxBuffer)
                if (v.col == colour) return true;
        return false;
    }

    // Whether any draw command of the last frame draws with the texture of that id.
    static bool frameUsesTexture(uint64_t drawId) {
        const ImDrawData* dd = ImGui::GetDrawData();
        for (int i = 0; dd && i < dd->CmdListsCount; ++i)
            for (const ImDrawCmd& cmd : dd->CmdLists[i]->CmdBuffer)
                if (reinterpret_cast<uintptr_t>(cmd.TextureId) == drawId && cmd.ElemCount > 0) return true;
        return false;
    }

    static bool hasColour(const std::vector<ImDrawVert>& verts, ImU32 colour) {
        for (const ImDrawVert& v : verts)
            if (v.col == colour) return true;
        return false;
    }

    // Set by a test that overflows a draw list on purpose.
    bool drawListOverflowExpected_ = false;

private:
    ImGuiContext* context_ = nullptr;
    size_t droppedAtStart_ = 0;
};

} // namespace testsupport
