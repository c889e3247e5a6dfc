#pragma once
// The arena editor's own small controls. Colours are given as 0xRRGGBB; sizes are pixels.
#include <imgui.h>

#include <cstdint>
#include <string>

namespace editor {

// Toolbar button: a vertical gradient, a 1-pixel border and the bold label at 10 centred (grey
// when disabled). True when clicked while enabled.
bool editorButton(const char* id, ImVec2 pos, ImVec2 size, const std::string& label, bool enabled, uint32_t top,
                  uint32_t bottom, uint32_t labelColour, uint32_t border);
// One arrow of the pan pad.
bool panPadButton(const char* id, ImVec2 pos, ImVec2 size, const char* label);
// The questions' answer button: parchment gradient and skin picture, bold label at 11.
bool confirmButton(const char* id, ImVec2 pos, ImVec2 size, const std::string& label, ImDrawList* dl);

// Name and password fields on parchment; every other input and the combos in dark brown.
void pushLightInputStyle();
void pushDarkInputStyle();
void popInputStyle();

// A line of the panel's hints in the regular face at 9.
void drawHintLine(ImDrawList* dl, ImVec2 pos, uint32_t rgb, const char* text);
// Text broken into lines that fit between min.x and max.x, each line centred, the block centred
// vertically in the rectangle; lines beyond max.y are left out.
void drawWrappedCentered(ImDrawList* dl, ImVec2 min, ImVec2 max, ImU32 colour, const std::string& text);

} // namespace editor
