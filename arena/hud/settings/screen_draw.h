#pragma once
// Sized text for the settings window, the clan voice panel and the calendar: the HUD's compact
// font (or its bold face) at a size in UI units, over its one-pixel shadow; and the button looks of
// hudButton used here.
#include <imgui.h>

#include <string>

namespace settings {

void shadowText(ImDrawList* dl, ImVec2 pos, ImU32 colour, float size, const std::string& text, bool bold = false);
float textWidth(float size, const std::string& text, bool bold = false);
// The text cut with "..." to fit maxWidth in the regular face at size.
std::string fittedText(float size, const std::string& text, float maxWidth);
enum ButtonLook : int { lookTab = 1, lookGrey = 2, lookGold = 3 };

} // namespace settings
