#pragma once
// Drawing shorthands of the clan page's files: lengths are units of the hub's page zoom, colours
// 0xRRGGBB at full opacity unless an alpha is given.
#include "ui/fonts.h"
#include "ui/widgets.h"

#include <imgui.h>

#include <cstdint>
#include <string>

namespace clan {

// Label colour of every primary button of the page.
constexpr uint32_t kButtonText = 0x1A1208;

inline float u(float units) { return units * uiZoom(); }
inline ImU32 col(uint32_t rgb, uint8_t alpha = 255) { return rgbToCol32(rgb, alpha); }

// One text in a page font; server text is drawn as it stands (never as a format).
inline void text(ImDrawList* dl, float x, float y, float size, bool bold, uint32_t rgb, const std::string& s) {
    pushUiFont(size, bold);
    drawTextAt(dl, ImVec2(x, y), col(rgb), s);
    popFont();
}

inline void textCentered(ImDrawList* dl, ImVec2 min, ImVec2 max, float size, bool bold, uint32_t rgb,
                         const std::string& s) {
    pushUiFont(size, bold);
    drawTextCentered(dl, min, max, col(rgb), s);
    popFont();
}

// A primary button: skinned, bold label in the page's dark ink.
inline bool primaryButton(const std::string& id, float x, float y, float w, float h, const std::string& label,
                          float fontSize, bool enabled, ImDrawList* dl = nullptr) {
    return skinButton(id.c_str(), ImVec2(x, y), ImVec2(u(w), u(h)), label, fontSize, enabled, true,
                      rgbToCol32(kButtonText), dl);
}

inline bool secondaryButton(const std::string& id, float x, float y, float w, float h, const std::string& label,
                            float fontSize, bool enabled) {
    return darkButton(id.c_str(), ImVec2(x, y), ImVec2(u(w), u(h)), label, fontSize, enabled);
}

// Pushes the four colours of a parchment combo popup; pop with ImGui::PopStyleColor(4).
inline void pushComboColours(const float popup[3], const float header[3], const float hovered[3],
                             const float active[3]) {
    ImGui::PushStyleColor(ImGuiCol_PopupBg, ImVec4(popup[0], popup[1], popup[2], 1));
    ImGui::PushStyleColor(ImGuiCol_Header, ImVec4(header[0], header[1], header[2], 1));
    ImGui::PushStyleColor(ImGuiCol_HeaderHovered, ImVec4(hovered[0], hovered[1], hovered[2], 1));
    ImGui::PushStyleColor(ImGuiCol_HeaderActive, ImVec4(active[0], active[1], active[2], 1));
}

// The member-picker colours shared by the payout and the rights combos.
inline void pushMemberComboColours() {
    const float popup[] = {220 / 255.f, 200 / 255.f, 155 / 255.f}, header[] = {184 / 255.f, 149 / 255.f, 106 / 255.f},
                hovered[] = {196 / 255.f, 160 / 255.f, 110 / 255.f}, active[] = {168 / 255.f, 132 / 255.f, 88 / 255.f};
    pushComboColours(popup, header, hovered, active);
}

} // namespace clan
