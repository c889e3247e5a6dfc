// The launcher's own widgets on a headless UI context: button, slider and progress block.
#include "launcher/launcher_texts.h"
#include "launcher/launcher_widgets.h"

#include "tests/fakes/headless_ui.h"

#include <gtest/gtest.h>

namespace {

// Every test starts at scale 1, so the pixel positions below are the ones the widgets use.
class LauncherWidgets : public testsupport::HeadlessUiTest {
protected:
    void SetUp() override {
        HeadlessUiTest::SetUp();
        setLauncherFonts({});
        setLauncherScale(1.0f);
    }
};

TEST_F(LauncherWidgets, DisabledButtonTakesNoClickAndKeepsItsLook) {
    const ImVec2 pos(100, 100), size(200, 40), inside(200, 120);
    EXPECT_TRUE(click(inside, [&] { return drawButton("Spielen", pos, size, true); }));
    EXPECT_FALSE(click(inside, [&] { return drawButton("Bitte warten", pos, size, false); }));

    // The disabled button is told apart by its alpha of 0.45. The pointer rests on it, so finding
    // the idle colour and not the hover colour shows that it ignores hovering.
    const ImU32 idleTop = colorWithAlpha(0xD4B888, 0.45f), hoverTop = colorWithAlpha(0xEAD4A8, 0.45f);
    ImGui::GetIO().MousePos = inside;
    frame([] {});
    auto verts = drawn([&] { drawButton("Bitte warten", pos, size, false); });
    EXPECT_TRUE(hasColour(verts, idleTop));
    EXPECT_FALSE(hasColour(verts, hoverTop));
    verts = drawn([&] { drawButton("Spielen", pos, size, true); });
    EXPECT_TRUE(hasColour(verts, colorWithAlpha(0xEAD4A8, 1.0f)));
}

TEST_F(LauncherWidgets, VolumeSliderFollowsThePointerAndClamps) {
    EXPECT_EQ(volumeText(0, "Aus"), "Aus");
    EXPECT_EQ(volumeText(1, "Aus"), "1%");
    EXPECT_EQ(volumeText(100, "Off"), "100%");

    struct Case {
        float mouseX;
        int value;
    };
    // Track from x 100, 200 wide; the knob is held and dragged to mouseX.
    const Case cases[] = {{20, 0}, {100, 0}, {150, 25}, {201, 51}, {300, 100}, {900, 100}};
    // The value is the pointer's share of the track, rounded: 201 gives 101 / 200 = 50.5, so 51.
    // 20 and 900 lie beyond the ends and clamp.
    for (const Case& c : cases) {
        int value = 30;
        bool changed = false;
        ImGuiIO& io = ImGui::GetIO();
        // The press lands at (160 - 100) / 200 = 30 %, which is the starting value, so only the
        // later drag can change it.
        io.MousePos = ImVec2(160, 100 + 18 + 4);
        io.MouseDown[0] = false;
        frame([&] { drawVolumeSlider("##v", "MUSIK", value, ImVec2(100, 100), 200, "Aus"); });
        io.MouseDown[0] = true;
        frame([&] { drawVolumeSlider("##v", "MUSIK", value, ImVec2(100, 100), 200, "Aus"); });
        io.MousePos = ImVec2(c.mouseX, 100 + 18 + 4);
        frame([&] { changed = drawVolumeSlider("##v", "MUSIK", value, ImVec2(100, 100), 200, "Aus"); });
        io.MouseDown[0] = false;
        // Releasing in a frame of its own ends the drag, so the next case starts with no slider
        // held.
        frame([] {});
        EXPECT_EQ(value, c.value) << c.mouseX;
        EXPECT_EQ(changed, c.value != 30) << c.mouseX; // the press at 160 kept 30
    }
}

TEST_F(LauncherWidgets, ProgressBlockClampsItsFraction) {
    EXPECT_EQ(progressPercentText("de", 1.7f), "Fortschritt: 100%");
    EXPECT_EQ(progressPercentText("en", -0.4f), "Progress: 0%");
    // 0.425 is 42.5 percent and rounds up.
    EXPECT_EQ(progressPercentText("ru", 0.425f), "Прогресс: 43%");

    const ImU32 left = colorWithAlpha(0x6B4E12, 1.0f), right = colorWithAlpha(0xF0D48A, 1.0f);
    ProgressContext ctx{"de", "x.png", 50, 450, colorWithAlpha(0xA89078, 1.0f)};
    float y = 100;
    auto full = drawn([&] { drawProgressBar(ctx, y, 1.7f, left, right); });
    EXPECT_TRUE(hasColour(full, left));
    EXPECT_TRUE(hasColour(full, right));
    EXPECT_GT(y, 100.0f);
    float y2 = 100;
    // A fraction below 0 counts as 0 and leaves no fill, so the left colour is missing.
    auto none = drawn([&] { drawProgressBar(ctx, y2, -1.0f, left, right); });
    EXPECT_FALSE(hasColour(none, left));
    // The block advances y by the same height whatever the fraction, so the layout below it does
    // not jump.
    EXPECT_EQ(y, y2);
}

} // namespace
