#pragma once
// Pieces the camp's shop panels and windows share: purchase amounts, the amount drop-down, the
// small card and button of the quick panels, and the helpers of the modal windows.
#include <imgui.h>

#include <cstdint>
#include <optional>
#include <string>

// The purchase amounts 10, 20, 50, 100, 500; the index is clamped to the table.
int32_t alloyAmount(int32_t index);
// An amount drop-down over the box at pos; index is the chosen entry.
void drawAmountSelector(const char* id, ImVec2 pos, ImVec2 size, int32_t& index);
void drawPanelCard(ImVec2 min, ImVec2 max);
bool quickPanelButton(const char* id, ImVec2 pos, ImVec2 size, const std::string& label, bool highlighted);

// The typed ammunition quantity as the standard conversion reads it (blanks, sign, digits up to the
// first other character); empty when there are no digits or it leaves the 32-bit range.
std::optional<int32_t> readAmmoQuantity(const std::string& text);
// Most units one ammunition purchase may hold.
inline constexpr int32_t kAmmoMaxPerPurchase = 10000;

// The left button went down this frame outside the current window.
bool clickedOutsideWindow();
// Word-wrapped paragraphs drawn line by line in boxes of lineHeight; a null list only measures.
float drawCenteredLines(ImDrawList* list, ImVec2 pos, float wrapWidth, ImU32 colour, const std::string& text,
                        float lineHeight);
