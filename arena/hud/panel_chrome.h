#pragma once
// The chrome every HUD panel hangs on: the borderless window over a rectangle, the framed look,
// shadowed text, the compact font push, banner lines and the red close box of the list windows.
#include "arena/hud/hud_format.h"

#include <imgui.h>

#include <string>

// Opens a window exactly over min..max and returns its draw list. The caller draws, then calls
// endPanel (which ends the window and pops its style values). extraFlags adds window flags, as
// NoMouseInputs for a panel that only shows. bringToFront: the window is brought to the front of the
// display order every frame, so such windows stack in the order they are begun.
ImDrawList* beginPanel(const char* id, ImVec2 min, ImVec2 max, bool bringToFront, ImGuiWindowFlags extraFlags = 0);
void endPanel();
// Brings the current window over the arena and the HUD panels, but keeps it under every window the
// player opened (settings, lists, dialogs), so it never hides their titles or buttons.
void raiseCurrentBelowOpenWindows();
// What the open panel fills opaquely hides the named window this frame: that window exists and is
// behind the panel, and the UI is drawn unfaded.
bool panelHidesWindow(const char* name);
// The framed look; returns the content origin (title bar left, title bar bottom).
ImVec2 drawPanelFrame(ImDrawList* drawList, ImVec2 min, ImVec2 max, const std::string& title, float titleBarHeight);
void drawShadowText(ImDrawList* drawList, ImVec2 pos, ImU32 colour, const std::string& text);
void drawShadowTextCentered(ImDrawList* drawList, ImVec2 min, ImVec2 max, ImU32 colour, const std::string& text);
// compactBold or compact at size pixels, at least 6. The caller pops with popFont.
void pushCompactFont(float size, bool bold);
// The current font's measure, for ellipsizeText.
float currentTextWidth(const std::string& text);
std::string ellipsizeText(const std::string& text, float maxWidth);

struct BannerStack {
    float& displayWidth;
    float& scale;
    float& y;
    ImDrawList* drawList;
};
void drawBannerLine(BannerStack& stack, const std::string& text, ImU32 fill, ImU32 border);

// The red close box of the roster, user and block windows; true when clicked.
bool closeBox(const char* id, ImVec2 pos, float size);
// The small gold button of the user and block windows and the vendor's BUY; true when clicked.
bool goldEdgeButton(const char* id, ImVec2 pos, ImVec2 size, const std::string& label);
// A cross of two lines inside min..max (the close look).
void drawCross(ImDrawList* drawList, ImVec2 min, ImVec2 max, ImU32 colour, float thickness);
// An ellipse as a path (this ImGui has no filled ellipse).
void fillEllipse(ImDrawList* drawList, ImVec2 centre, float rx, float ry, ImU32 colour, int segments);
// A single-line text field with the HUD's dark look; returns true on Enter.
bool hudTextField(const char* id, ImVec2 pos, float width, char* buffer, size_t size, const char* hint,
                  float fontPx, bool password = false, bool* active = nullptr);
