#pragma once
#include <imgui.h>

#include <cstdint>
#include <string>

struct Config;

// Themed controls drawn straight onto ImGui. They keep nothing between frames: each call draws
// and reports this frame's interaction. Colours are 0xAABBGGRR words as ImGui packs them.

// Invisible button under an identifier (each side at least 1 pixel). A disabled area still
// takes the click away from what lies below it, but never reports it.
bool hitArea(const char* id, ImVec2 pos, ImVec2 size, bool* hovered = nullptr, bool enabled = true);
bool darkButton(const char* id, ImVec2 pos, ImVec2 size, const std::string& label, float fontSizePx,
                bool enabled = true);
// Laid out at the cursor; the label is also the identifier.
bool goldButton(const char* label, ImVec2 size);
bool pillButton(const char* label, bool selected, ImU32 textColour = 0);
// The image-skinned button; the label may hold line breaks. A null draw list draws into the
// current window.
bool skinButton(const char* id, ImVec2 pos, ImVec2 size, const std::string& label, float fontSizePx,
                bool enabled = true, bool bold = true, ImU32 textColour = 0xFF08121A,
                ImDrawList* drawList = nullptr);

void centeredText(const char* text, ImU32 colour, ImFont* font = nullptr);
void drawTextAt(ImDrawList* drawList, ImVec2 pos, ImU32 colour, const std::string& text);
void drawTextRight(ImDrawList* drawList, ImVec2 rightTop, ImU32 colour, const std::string& text);
void drawTextCentered(ImDrawList* drawList, ImVec2 min, ImVec2 max, ImU32 colour,
                      const std::string& text);
// Width of the whole text in the current font ("##" hides nothing here).
float textWidth(const std::string& text);
void fillGradientV(ImDrawList* drawList, ImVec2 min, ImVec2 max, ImU32 top, ImU32 bottom);
void uiAddRect(ImDrawList* drawList, ImVec2 min, ImVec2 max, ImU32 colour, float rounding,
               ImDrawFlags flags, float thickness);

// German notation in every language: 1.234.567,89. A value that rounds to zero has no sign.
std::string formatNumber(double value, int decimals);
// ASCII and the Latin-1 letters à..þ (not ÷) upper-cased; everything else unchanged.
std::string toUpperUtf8(const std::string& text);
// 0xRRGGBB plus alpha to 0xAABBGGRR.
constexpr ImU32 rgbToCol32(uint32_t rgb, uint8_t alpha = 255) {
    return ImU32(alpha) << 24 | (rgb & 0xFFu) << 16 | (rgb & 0xFF00u) | (rgb >> 16 & 0xFFu);
}

// Page zoom that the hub and the loading screen set every frame.
float uiZoom();
void setUiZoom(float zoom);
// 0 gold skin, 1 dark skin.
uint8_t skinIndex();
void setSkinIndex(uint8_t index);

// The configuration whose public root resolves UI asset paths (null: paths stay as given).
void setAssetRoot(const Config* config);
// Clears the root when it is config, whose owner is going.
void forgetAssetRoot(const Config* config);
std::string assetPath(const std::string& relative);
