#pragma once
// The headless UI context with the game's own fonts in place of the built-in atlas.
#include "tests/fakes/headless_ui.h"
#include "ui/fonts.h"

class UiFrameTest : public testsupport::HeadlessUiTest {
protected:
    void SetUp() override {
        HeadlessUiTest::SetUp();
        FontPaths paths;
        paths.displayRegular = "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf";
        paths.displayBold = "/usr/share/fonts/truetype/dejavu/DejaVuSerif-Bold.ttf";
        paths.compactRegular = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
        paths.compactBold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
        buildUiFonts(paths, 1.0f);
    }
};
