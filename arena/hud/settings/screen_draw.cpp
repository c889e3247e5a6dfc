#include "arena/hud/settings/screen_draw.h"

#include "arena/hud/panel_chrome.h"
#include "ui/fonts.h"

namespace settings {

void shadowText(ImDrawList* dl, ImVec2 pos, ImU32 colour, float size, const std::string& text) {
    pushCompactFont(size * uiScale(), false);
    drawShadowText(dl, pos, colour, text);
    popFont();
}

float textWidth(float size, const std::string& text) {
    pushCompactFont(size * uiScale(), false);
    const float width = currentTextWidth(text);
    popFont();
    return width;
}

} // namespace settings
