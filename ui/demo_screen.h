#pragma once
#include <imgui.h>

// A debug screen that shows the widget kit, the image fitting modes, the stage backdrop and the
// torch glow with pictures it makes itself. Draw it between ImGui::NewFrame and ImGui::Render,
// after applyUiScale.
void drawDemoScreen(float dt);

// Where the demo puts its parts on a display of the given size (for checks of the drawn frame).
struct DemoLayout {
    ImVec2 buttonRow;       // top left of the first button
    ImVec2 imageRow;        // top left of the first picture
    float imageSize = 0;    // side of each picture's square
    float imageGap = 0;     // gap between pictures
    ImVec2 torchCentre;     // centre of the left glow
    ImVec2 textRow;         // top left of the text samples
};
DemoLayout demoLayout(ImVec2 display);

// The demo's test pictures: 200 x 100 in quadrants (red, green / blue, white) and a 100 x 200
// portrait in four horizontal bands (yellow, cyan, magenta, grey from the top).
extern const char* const kDemoWidePicture;
extern const char* const kDemoPortrait;
