/*
 * Each helper pushes the compact font at size times uiScale() and pops it before returning, so the
 * caller's font is untouched and a width measured here matches text drawn at the same size and
 * face.
 */
#include "arena/hud/settings/screen_draw.h"

#include "arena/hud/panel_chrome.h"
#include "ui/fonts.h"

namespace settings {

void shadowText(ImDrawList* dl, ImVec2 pos, ImU32 colour, float size, const std::string& text, bool bold) {
    pushCompactFont(size * uiScale(), bold);
    drawShadowText(dl, pos, colour, text);
    popFont();
}

float textWidth(float size, const std::string& text, bool bold) {
    pushCompactFont(size * uiScale(), bold);
    const float width = currentTextWidth(text);
    popFont();
    return width;
}

std::string fittedText(float size, const std::string& text, float maxWidth) {
    pushCompactFont(size * uiScale(), false);
    std::string fitted = ellipsizeText(text, maxWidth);
    popFont();
    return fitted;
}

} // namespace settings
