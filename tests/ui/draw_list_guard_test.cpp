// No text drawn can end a frame: a window whose draw list passes what 16-bit indices reach is
// rendered without the part that does, through the headless context and the OpenGL renderer.
#include "ui/draw_list_guard.h"

#include "app/server_text.h"
#include "tests/fakes/headless_ui.h"
#include "tests/fakes/offscreen_gl.h"
#include "tests/fakes/test_support.h"
#include "ui/fonts.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <string>

namespace {

// One Arabic letter under 20,000 vowel marks: the marks have no advance, so every one of them is
// in view, 80,000 vertices in one call.
std::string piledMarks() {
    std::string text = "\xD8\xB9";
    for (int i = 0; i < 20000; ++i) text += "\xD9\x8E";
    return text;
}

constexpr ImU32 kBefore = IM_COL32(250, 10, 10, 255);
constexpr ImU32 kAfter = IM_COL32(10, 250, 10, 255);

// A frame's window: a red square, the text, a green square.
void drawAround(const std::string& text) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(ImVec2(10, 10), ImVec2(60, 60), kBefore);
    ImGui::SetCursorScreenPos(ImVec2(100, 100));
    ImGui::TextUnformatted(text.c_str(), text.c_str() + text.size());
    dl->AddRectFilled(ImVec2(10, 200), ImVec2(60, 250), kAfter);
}

class DrawListGuardTest : public testsupport::HeadlessUiTest {
protected:
    void SetUp() override {
        HeadlessUiTest::SetUp();
        drawListOverflowExpected_ = true;
        // The client's own fonts: with them the marks pile up as they do on a player's screen.
        buildUiFonts(resolveFontPaths("", ""), 1.0f);
    }
};

TEST_F(DrawListGuardTest, AWindowWhoseListOverflowsIsStillRenderedWithoutAbort) {
    const struct {
        const char* renderer;
        bool vertexOffsets; // both renderers of the client honour them; a list without is one run
        bool squaresStay;
        bool logged; // a window is named once: over the limit, it is so every frame
    } cases[] = {{"with vertex offsets", true, true, true}, {"without vertex offsets", false, false, false}};
    const std::string text = piledMarks();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.renderer);
        ImGuiIO& io = ImGui::GetIO();
        if (c.vertexOffsets) io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
        else io.BackendFlags &= ~ImGuiBackendFlags_RendererHasVtxOffset;
        testsupport::LogCapture log;
        int drawnBefore = 0;
        frame([&] {
            ASSERT_NE(ImGui::GetFont()->FindGlyphNoFallback(0x064E), nullptr);
            EXPECT_EQ(ImGui::GetFont()->FindGlyphNoFallback(0x064E)->AdvanceX, 0.0f);
            drawAround(text);
            drawnBefore = ImGui::GetWindowDrawList()->VtxBuffer.Size;
        });
        // Reaching here is the point: the frame was rendered.
        EXPECT_GT(drawnBefore, 65536);
        EXPECT_LT(fullestDrawList(), 65536);
        EXPECT_EQ(frameHasColour(kBefore), c.squaresStay);
        EXPECT_EQ(frameHasColour(kAfter), c.squaresStay);
        EXPECT_EQ(log.contains("Fenster test: "), c.logged) << log.text();
        EXPECT_EQ(log.contains("nicht gezeichnet"), c.logged) << log.text();

        // The next frame with a text of sane size draws all of it.
        frame([&] { drawAround(shownText(text)); });
        EXPECT_TRUE(frameHasColour(kBefore));
        EXPECT_TRUE(frameHasColour(kAfter));
    }
}

// The same window through the OpenGL renderer the client uses: it takes vertex offsets, and the
// squares on both sides of the text reach the screen.
TEST(DrawListGuardGl, TheRendererTakesVertexOffsetsAndDrawsAroundAnOverflow) {
    if (!testsupport::haveDisplay()) GTEST_SKIP() << "no display";
    testsupport::OffscreenGl gl;
    ASSERT_TRUE(gl.open(320, 320));
    buildUiFonts(resolveFontPaths("", ""), 1.0f);
    EXPECT_TRUE(ImGui::GetIO().BackendFlags & ImGuiBackendFlags_RendererHasVtxOffset);
    const std::string text = piledMarks();
    gl.newFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(320, 320));
    ImGui::Begin("gl", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground);
    drawAround(text);
    ImGui::End();
    gl.render(0, 0, 0);
    const std::vector<unsigned char> rows = gl.readRows();
    auto at = [&](int x, int y) { return &rows[(size_t(y) * 320 + size_t(x)) * 4]; };
    EXPECT_GT(at(30, 30)[0], 200);
    EXPECT_GT(at(30, 220)[1], 200);
}

} // namespace
