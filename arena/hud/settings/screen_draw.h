#pragma once
// Sized text for the settings window, the clan voice panel and the calendar: the HUD's compact
// font at a size in UI units, over its one-pixel shadow; and the button looks of hudButton used here.
#include <imgui.h>

#include <string>

namespace settings {

void shadowText(ImDrawList* dl, ImVec2 pos, ImU32 colour, float size, const std::string& text);
float textWidth(float size, const std::string& text);
enum ButtonLook : int { lookTab = 1, lookGrey = 2, lookGold = 3 };

} // namespace settings
