/*
 * Draws the editor's small controls straight into ImGui draw lists at pixel positions given by the
 * caller. The three buttons share one pattern: hitArea covers the rectangle and reports the click,
 * then background, border and label are painted in that order and the click is returned. The input
 * styles only push onto ImGui's stacks, so each push function needs one popInputStyle after the
 * fields are drawn. The wrapped text uses whichever font is current, so the caller sets face and
 * size first.
 */
#include "pages/editor/editor_widgets.h"

#include "pages/page_common.h"
#include "ui/fonts.h"
#include "ui/image_draw.h"
#include "ui/widgets.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace editor {

bool editorButton(const char* id, ImVec2 pos, ImVec2 size, const std::string& label, bool enabled, uint32_t top,
                  uint32_t bottom, uint32_t labelColour, uint32_t border) {
    const bool clicked = hitArea(id, pos, size, nullptr, enabled);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 max(pos.x + size.x, pos.y + size.y);
    fillGradientV(dl, pos, max, rgbToCol32(top), rgbToCol32(bottom));
    dl->AddRect(pos, max, rgbToCol32(border), 0, 0, 1.0f);
    pushUiFont(10, true);
    drawTextCentered(dl, pos, max, rgbToCol32(enabled ? labelColour : 0x666666), label);
    popFont();
    return clicked;
}

bool panPadButton(const char* id, ImVec2 pos, ImVec2 size, const char* label) {
    bool hovered = false;
    const bool clicked = hitArea(id, pos, size, &hovered);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const float z = uiZoom();
    const ImVec2 max(pos.x + size.x, pos.y + size.y);
    dl->AddRectFilled(pos, max, rgbToCol32(hovered ? 0x3A2010 : 0x1A0B05), 6 * z);
    dl->AddRect(pos, max, rgbToCol32(0x5E3B15), 6 * z);
    pushUiFont(16, true);
    drawTextCentered(dl, pos, max, rgbToCol32(0xDCC89B), label);
    popFont();
    return clicked;
}

bool confirmButton(const char* id, ImVec2 pos, ImVec2 size, const std::string& label, ImDrawList* dl) {
    bool hovered = false;
    const bool clicked = hitArea(id, pos, size, &hovered);
    const ImVec2 max(pos.x + size.x, pos.y + size.y);
    // The gradient goes in before the picture, so it shows wherever the picture is transparent.
    // The list comes from the caller and need not be the current window's.
    if (hovered) fillGradientV(dl, pos, max, rgbToCol32(0xEAD4A8), rgbToCol32(0xC4A070));
    else fillGradientV(dl, pos, max, rgbToCol32(0xD8BC88), rgbToCol32(0xA07A48));
    drawImage(dl,
              assetPath(hovered ? "assets/ostrel-reference/button-hover.webp"
                                : "assets/ostrel-reference/button-normal.webp"),
              pos, max);
    dl->AddRect(pos, max, rgbToCol32(0x6A5030), 0, 0, 1.0f);
    pushUiFont(11, true);
    drawTextCentered(dl, pos, max, rgbToCol32(0x1A1208), label);
    popFont();
    return clicked;
}

namespace {
void pushInputSpacing() {
    const float z = uiZoom();
    // Common to both input styles, and the second of the two style variables that popInputStyle
    // takes off.
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(4 * z, 3 * z));
}
} // namespace

void pushLightInputStyle() {
    // Normal, hovered and active share one colour, so the field keeps its shade under the mouse
    // and while typing.
    ImGui::PushStyleColor(ImGuiCol_FrameBg, ImVec4(0.961f, 0.925f, 0.847f, 1));
    ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, ImVec4(0.961f, 0.925f, 0.847f, 1));
    ImGui::PushStyleColor(ImGuiCol_FrameBgActive, ImVec4(0.961f, 0.925f, 0.847f, 1));
    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(0.165f, 0.102f, 0.063f, 1));
    ImGui::PushStyleColor(ImGuiCol_PopupBg, ImVec4(0.961f, 0.925f, 0.847f, 1));
    ImGui::PushStyleColor(ImGuiCol_HeaderHovered, ImVec4(0.85f, 0.78f, 0.65f, 1));
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 3.0f);
    pushInputSpacing();
}

void pushDarkInputStyle() {
    ImGui::PushStyleColor(ImGuiCol_FrameBg, ImVec4(0.1f, 0.05f, 0, 1));
    ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, ImVec4(0.1f, 0.05f, 0, 1));
    ImGui::PushStyleColor(ImGuiCol_FrameBgActive, ImVec4(0.1f, 0.05f, 0, 1));
    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(0.86f, 0.78f, 0.61f, 1));
    ImGui::PushStyleColor(ImGuiCol_PopupBg, ImVec4(0.16f, 0.08f, 0.06f, 1));
    ImGui::PushStyleColor(ImGuiCol_HeaderHovered, ImVec4(0.45f, 0.28f, 0.12f, 1));
    // Pushed even though it is zero: both styles must push the same number of variables for the
    // shared pop to fit.
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 0.0f);
    pushInputSpacing();
}

void popInputStyle() {
    // Two variables (rounding and padding) and six colours. A push added to one style must be
    // added to the other and counted here.
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor(6);
}

void drawHintLine(ImDrawList* dl, ImVec2 pos, uint32_t rgb, const char* text) {
    pushUiFont(9, false);
    drawTextAt(dl, pos, rgbToCol32(rgb), text);
    popFont();
}

void drawWrappedCentered(ImDrawList* dl, ImVec2 min, ImVec2 max, ImU32 colour, const std::string& text) {
    ImFont* font = ImGui::GetFont();
    const float size = ImGui::GetFontSize();
    const float width = std::max(max.x - min.x, 4.0f);
    // The ratio of the current size to the size the font was built at: a font built at 20 and
    // shown at 10 gives 0.5.
    const float scale = size / font->FontSize;
    std::vector<std::pair<const char*, const char*>> lines;
    const char* s = text.data();
    const char* end = text.data() + text.size();
    while (s < end) {
        const char* wrap = wrappedLineEnd(font, scale, s, end, width);
        const char* lineEnd = wrap;
        while (lineEnd > s && lineEnd[-1] == ' ') --lineEnd;
        // The pair points into the text and leaves out trailing spaces, which would pull the
        // centred line to the left. The spaces and newlines after the break are skipped as well,
        // so a run of newlines there counts as one.
        lines.emplace_back(s, lineEnd);
        s = wrap;
        while (s < end && (*s == ' ' || *s == '\n')) ++s;
    }
    // Three lines of 10 in a rectangle 50 high start 10 below its top. A block taller than the
    // rectangle starts at the top, so only its end is lost.
    float y = min.y + std::max((max.y - min.y - size * float(lines.size())) / 2, 0.0f);
    for (const auto& [a, b] : lines) {
        // Half a pixel of tolerance keeps a last line that overshoots merely through rounding.
        if (y + size > max.y + 0.5f) break;
        // The extra pixel of maximum width keeps rounding from ending the measurement before the
        // line's last character.
        const float w = font->CalcTextSizeA(size, width + 1, 0, a, b).x;
        dl->AddText(font, size, ImVec2(std::floor(min.x + (width - w) / 2), std::floor(y)), colour, a, b);
        y += size;
    }
}

} // namespace editor
