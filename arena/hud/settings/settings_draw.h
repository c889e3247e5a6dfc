#pragma once
// Small drawing pieces shared by the settings window, the clan voice panel and the calendar:
// sized text over a shadow, the framed panel and the four button looks.
#include <imgui.h>

#include <string>

namespace settings {

ImU32 rgb(unsigned hex, int alpha = 255);
// Text at pos with a one-pixel black shadow; size in UI units.
void shadowText(ImDrawList* dl, ImVec2 pos, ImU32 colour, float size, const std::string& text);
float textWidth(float size, const std::string& text);
// A panel background with a gold frame and a title bar; returns the content origin.
ImVec2 panelFrame(ImDrawList* dl, ImVec2 min, ImVec2 max, const char* title, float titleHeight);
enum class Look { tab = 1, grey = 2, gold = 3 };
// A button over an invisible hit area; true on click.
bool button(ImDrawList* dl, const char* id, const std::string& label, ImVec2 pos, ImVec2 size, Look look);
// A window over the whole area for a panel: no decoration, margins or border.
bool beginArea(const char* id, ImVec2 pos, ImVec2 size, int extraFlags);
void endArea();

} // namespace settings
