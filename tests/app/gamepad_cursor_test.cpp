/*
 * Checks the pad-driven mouse cursor, the button labels and the drawn button glyphs against a
 * headless Dear ImGui. Tests change a fake pad's state, run a frame that polls the pad and updates
 * the cursor, then read the mouse position and button from ImGui's IO. The fixture installs the
 * fake backend before a test and removes it afterwards, because backend, window and translator are
 * shared state. A plugged pad takes effect at the next poll, so the helper that plugs one polls at
 * once.
 */
#include <gtest/gtest.h>

#include <imgui.h>

#include <string>

#include "app/gamepad.h"
#include "tests/fakes/fake_pad.h"
#include "tests/fakes/headless_ui.h"

namespace {

// The cursor feeds the headless UI's mouse and its glyphs are drawn with the built-in font.
class GamepadUiTest : public testsupport::HeadlessUiTest {
protected:
    // The base class goes first here and last in TearDown, so the UI is there while the pad code
    // is set up and cleared.
    void SetUp() override {
        HeadlessUiTest::SetUp();
        fake_pad::reset();
        gamepad::setPadBackend(&fake_pad::backend());
        gamepad::resetBindings();
        gamepad::setWindow(nullptr);
        gamepad::setCursorMode(true);
    }
    void TearDown() override {
        // One test installs a translator; left in place, it would change the labels seen by later
        // tests.
        gamepad::setTranslator(nullptr);
        gamepad::resetBindings();
        gamepad::setWindow(nullptr);
        gamepad::setPadBackend(nullptr);
        HeadlessUiTest::TearDown();
    }

    fake_pad::Pad& plugPad(const std::string& name = "Xbox Wireless Controller") {
        fake_pad::Pad& p = fake_pad::plug(0, name);
        gamepad::poll();
        return p;
    }

    // One frame as the main loop runs it: the platform backend writes the real mouse button into
    // the UI, then the pad is read and the cursor updated.
    ImVec2 frame(float dt, bool realMouseDown = false) {
        ImGuiIO& io = ImGui::GetIO();
        // Written before the update, as the cursor has to add its press on top. Overwriting it
        // each frame also clears the virtual press of the frame before, so a held pad button must
        // be applied anew.
        io.MouseDown[0] = realMouseDown;
        gamepad::poll();
        gamepad::updateCursor(dt);
        return io.MousePos;
    }
};

TEST_F(GamepadUiTest, CursorStartsCentredAndMovesWithStickAndDpad) {
    fake_pad::Pad& p = plugPad();
    ImVec2 pos = frame(0.0f);
    EXPECT_FLOAT_EQ(pos.x, 400.0f);
    EXPECT_FLOAT_EQ(pos.y, 300.0f);
    EXPECT_TRUE(ImGui::GetIO().MouseDrawCursor);

    p.state.axes[0] = 1.0f;  // full right
    p.state.axes[1] = -1.0f; // and up
    // The diagonal is brought to length 1, so each axis gets 0.70711. Full speed is 980 pixels a
    // second, 98 in 0.1 s, which moves the cursor by about 69.3 each way, to 469.3 and 230.7.
    // Screen y grows downwards, so up subtracts.
    pos = frame(0.1f);
    EXPECT_NEAR(pos.x, 400.0f + 0.70711f * 98.0f, 0.01f);
    EXPECT_NEAR(pos.y, 300.0f - 0.70711f * 98.0f, 0.01f);

    p.state.axes[0] = p.state.axes[1] = 0.0f;
    p.state.buttons[14] = true; // d-pad left
    p.state.buttons[13] = true; // d-pad down
    ImVec2 before = pos;
    // The d-pad moves at 420 pixels a second on each axis, 42 in 0.1 s, and a diagonal is not
    // shortened as it is for the stick.
    pos = frame(0.1f);
    EXPECT_NEAR(pos.x, before.x - 42.0f, 0.01f);
    EXPECT_NEAR(pos.y, before.y + 42.0f, 0.01f);

    // 100 seconds would carry the cursor 42000 pixels, so it must stop at the edges: 0 on the left
    // and 599, the last row, at the bottom.
    pos = frame(100.0f);
    EXPECT_FLOAT_EQ(pos.x, 0.0f);
    EXPECT_FLOAT_EQ(pos.y, 599.0f);
}

TEST_F(GamepadUiTest, RealMouseMovementTakesOverTheCursor) {
    plugPad();
    gamepad::setWindow(fake_pad::window());
    auto& fake = fake_pad::state();
    fake.mouseKnown = true;
    fake.mouseX = 100.0;
    fake.mouseY = 100.0;
    ImVec2 pos = frame(0.0f);
    EXPECT_FLOAT_EQ(pos.x, 400.0f) << "the first mouse reading only sets the reference";
    fake.mouseX = 101.0;
    pos = frame(0.0f);
    EXPECT_FLOAT_EQ(pos.x, 400.0f) << "a jitter of one pixel is ignored";
    fake.mouseX = 103.0;
    pos = frame(0.0f);
    // The cursor jumps to the real mouse's position, 103, and does not add the distance to its
    // own, which would give 403.
    EXPECT_FLOAT_EQ(pos.x, 103.0f);
    EXPECT_FLOAT_EQ(pos.y, 100.0f);
}

TEST_F(GamepadUiTest, ConfirmButtonActsAsTheLeftMouseButton) {
    fake_pad::Pad& p = plugPad();
    ImGuiIO& io = ImGui::GetIO();
    frame(0.0f);
    EXPECT_FALSE(io.MouseDown[0]);
    p.state.buttons[0] = true;
    frame(0.0f);
    EXPECT_TRUE(io.MouseDown[0]);
    frame(0.0f);
    EXPECT_TRUE(io.MouseDown[0]) << "held across frames although the backend wrote the real mouse";
    p.state.buttons[0] = false;
    frame(0.0f);
    EXPECT_FALSE(io.MouseDown[0]);
    // The pad button is up here, so releasing the virtual press must not clear a press made with
    // the real mouse.
    frame(0.0f, true);
    EXPECT_TRUE(io.MouseDown[0]) << "the real mouse button is left alone";
}

TEST_F(GamepadUiTest, CursorIsOffWhileCapturingOrWithoutPad) {
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = ImVec2(5, 6);
    frame(0.0f);
    EXPECT_FALSE(io.MouseDrawCursor);
    EXPECT_FLOAT_EQ(io.MousePos.x, 5.0f);

    fake_pad::Pad& p = plugPad();
    p.state.buttons[0] = true;
    frame(0.0f);
    ASSERT_TRUE(io.MouseDown[0]);
    gamepad::beginCaptureAction(4);
    // Called directly, not through the frame helper: that would set MouseDown[0] to false itself
    // and hide whether the cursor code lets go. Its poll could also take a press and end the
    // capture.
    gamepad::updateCursor(0.0f);
    EXPECT_FALSE(io.MouseDrawCursor);
    EXPECT_FALSE(io.MouseDown[0]) << "the virtual button is released";
}

TEST_F(GamepadUiTest, SwitchingCursorModeOnReCentres) {
    fake_pad::Pad& p = plugPad();
    p.state.axes[0] = 1.0f;
    // Moves the cursor off centre first, since the last check would otherwise pass without any
    // re-centring.
    frame(0.1f);
    p.state.axes[0] = 0.0f;
    gamepad::setCursorMode(false);
    frame(0.0f);
    EXPECT_FALSE(ImGui::GetIO().MouseDrawCursor);
    gamepad::setCursorMode(true);
    EXPECT_FLOAT_EQ(frame(0.0f).x, 400.0f);
}

// Unknown codes such as 57 and the unbound -1 both give a dash, written as its UTF-8 bytes.
// Without a controller the Xbox wording is used.
TEST_F(GamepadUiTest, LabelsFollowTheControllerFamily) {
    struct Case {
        const char* pad; // null: no controller
        int code;
        const char* label;
    } cases[] = {
        {"DualSense Wireless Controller", 6, "Create"}, {"PS4 Controller", 6, "Share"},
        {"Xbox Wireless Controller", 6, "Select"},      {nullptr, 6, "Select"},
        {"DualSense Wireless Controller", 57, "\xE2\x80\x94"}, {"Xbox Wireless Controller", -1, "\xE2\x80\x94"},
        {"Xbox Wireless Controller", 0, "A"},           {"PS4 Controller", 0, "Kreuz"},
        {"PS4 Controller", 3, "Dreieck"},               {"Xbox Wireless Controller", 11, "Hoch"},
        {"PS4 Controller", 100, "R2"},                  {"Xbox Wireless Controller", 101, "LT"},
        {"PS4 Controller", 7, "Options"},               {"Xbox Wireless Controller", 8, "Guide"},
    };
    for (const auto& c : cases) {
        // Clears the previous case's pad, which would otherwise still decide the label.
        fake_pad::reset();
        gamepad::setPadBackend(&fake_pad::backend());
        if (c.pad) plugPad(c.pad);
        EXPECT_STREQ(gamepad::buttonLabel(c.code), c.label) << (c.pad ? c.pad : "(none)") << " " << c.code;
    }
}

TEST_F(GamepadUiTest, LabelsUseTheTranslatorWithGermanFallback) {
    plugPad("PS5 Controller");
    // Answers a single key and returns an empty string for the rest, so one label is translated
    // and the next has to fall back to the built-in German.
    gamepad::setTranslator([](const char* key) -> std::string {
        return std::string(key) == "pad.cross" ? "Cross" : std::string();
    });
    EXPECT_STREQ(gamepad::buttonLabel(0), "Cross");
    EXPECT_STREQ(gamepad::buttonLabel(1), "Kreis") << "an empty translation never gives an empty label";
}

TEST_F(GamepadUiTest, GlyphsDrawForEveryStyleAndSkipNonsense) {
    // Draw lists belong to a frame, so one has to be open while glyphs are added and until the
    // last count is read.
    ImGui::NewFrame();
    ImDrawList* dl = ImGui::GetBackgroundDrawList();
    for (const char* pad : {"Xbox Wireless Controller", "DualSense Wireless Controller"}) {
        fake_pad::reset();
        gamepad::setPadBackend(&fake_pad::backend());
        plugPad(pad);
        for (int code : {0, 1, 2, 3, 4, 6, 8, 11, 12, 13, 14, 100, 101, 57}) {
            // Glyphs are judged by growth of the vertex buffer, not by their look. Code 57 must
            // draw something too, unlike -1 below.
            int before = dl->VtxBuffer.Size;
            gamepad::drawButtonGlyph(dl, 50.0f, 50.0f, 12.0f, code);
            EXPECT_GT(dl->VtxBuffer.Size, before) << pad << " " << code;
        }
    }
    // A null draw list, the unbound code and a size of 0.5 must each add no vertices.
    int before = dl->VtxBuffer.Size;
    gamepad::drawButtonGlyph(nullptr, 50.0f, 50.0f, 12.0f, 0);
    gamepad::drawButtonGlyph(dl, 50.0f, 50.0f, 12.0f, -1);
    gamepad::drawButtonGlyph(dl, 50.0f, 50.0f, 0.5f, 0);
    EXPECT_EQ(dl->VtxBuffer.Size, before);
    ImGui::EndFrame();
}

} // namespace
