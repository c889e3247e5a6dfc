/*
 * Paints text, frames and buttons straight into an ImGui draw list; ImGui items serve just for the
 * hit test in button. Text sizes and titleHeight are in UI units and get scaled here, while
 * positions and box sizes arrive in pixels, so scaling those again would misplace them. beginArea
 * and endArea form a pair around a panel's drawing.
 */
#include "arena/hud/settings/settings_draw.h"

#include "ui/fonts.h"

#include <algorithm>

namespace settings {

// Takes 0xRRGGBB and packs it in ImGui's order: 0xC9A050 becomes red 201, green 160, blue 80.
ImU32 rgb(unsigned hex, int alpha) { return IM_COL32((hex >> 16) & 0xFF, (hex >> 8) & 0xFF, hex & 0xFF, alpha); }

void shadowText(ImDrawList* dl, ImVec2 pos, ImU32 colour, float size, const std::string& text) {
    // Text never goes below 6 pixels: size 9 at scale 0.5 would be 4.5 and is drawn at 6.
    // textWidth repeats this limit and must stay in step, or centred labels shift.
    const float px = std::max(6.0f, size * uiScale());
    dl->AddText(ImGui::GetFont(), px, ImVec2(pos.x + 1, pos.y + 1), IM_COL32(0, 0, 0, 200), text.c_str());
    dl->AddText(ImGui::GetFont(), px, pos, colour, text.c_str());
}

float textWidth(float size, const std::string& text) {
    const float px = std::max(6.0f, size * uiScale());
    return ImGui::GetFont()->CalcTextSizeA(px, FLT_MAX, 0.0f, text.c_str()).x;
}

ImVec2 panelFrame(ImDrawList* dl, ImVec2 min, ImVec2 max, const char* title, float titleHeight) {
    const float s = uiScale();
    dl->AddRectFilled(min, max, rgb(0x140A04, 235), 4 * s);
    // The corner colours run clockwise from the upper left, so two equal pairs give a vertical
    // gradient.
    dl->AddRectFilledMultiColor(min, ImVec2(max.x, min.y + titleHeight * s), rgb(0x3D2010), rgb(0x3D2010), rgb(0x1D0F07),
                                rgb(0x1D0F07));
    dl->AddRect(min, max, rgb(0xC9A050), 4 * s, 0, std::max(1.5f * s, 1.0f));
    shadowText(dl, ImVec2(min.x + 12 * s, min.y + (titleHeight * s - 11 * s) / 2), rgb(0xFFD700), 11, title);
    return ImVec2(min.x, min.y + titleHeight * s);
}

bool button(ImDrawList* dl, const char* id, const std::string& label, ImVec2 pos, ImVec2 size, Look look) {
    // InvisibleButton sits at the cursor position, and ImGui asserts on a zero size, hence the
    // minimum of 1.
    ImGui::SetCursorScreenPos(pos);
    const bool clicked = ImGui::InvisibleButton(id, ImVec2(std::max(size.x, 1.0f), std::max(size.y, 1.0f)));
    const bool hovered = ImGui::IsItemHovered();
    const ImVec2 max(pos.x + size.x, pos.y + size.y);
    // These are the tab look's colours; gold and grey replace all four, while a hovered tab
    // changes just its top and edge.
    unsigned top = 0x2A1C10, bottom = 0x120C06, edge = 0x6A4A22, text = 0xDCC89B;
    if (look == Look::gold) {
        top = hovered ? 0x5A2E14 : 0x3D2010;
        bottom = hovered ? 0x2E1208 : 0x1D0F07;
        edge = hovered ? 0xFFD700 : 0xC9A050;
        text = hovered ? 0xFFFFFF : 0xFFD700;
    } else if (look == Look::grey) {
        top = hovered ? 0x4A4640 : 0x34302C;
        bottom = 0x1A1816;
        edge = hovered ? 0xC9A050 : 0x5A5650;
        text = hovered ? 0xFFFFFF : 0xDCD4C8;
    } else if (hovered) {
        top = 0x3A2816;
        edge = 0xC9A050;
    }
    dl->AddRectFilledMultiColor(pos, max, rgb(top), rgb(top), rgb(bottom), rgb(bottom));
    dl->AddRect(pos, max, rgb(edge), 0, 0, std::max(1.0f * uiScale(), 1.0f));
    const float w = textWidth(10, label);
    shadowText(dl, ImVec2(pos.x + (size.x - w) / 2, pos.y + (size.y - 10 * uiScale()) / 2 - 1), rgb(text), 10, label);
    return clicked;
}

// The two style variables stay pushed until endArea pops them. endArea must follow even when this
// returns false, because ImGui requires End after each Begin.
bool beginArea(const char* id, ImVec2 pos, ImVec2 size, int extraFlags) {
    ImGui::SetNextWindowPos(pos);
    ImGui::SetNextWindowSize(ImVec2(std::max(size.x, 1.0f), std::max(size.y, 1.0f)));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    const int flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollbar |
                      ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                      ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoFocusOnAppearing | extraFlags;
    return ImGui::Begin(id, nullptr, flags);
}

void endArea() {
    ImGui::End();
    ImGui::PopStyleVar(2);
}

} // namespace settings
