// The dust panel above the bottom bar: one card per dust with its stock, the active alloy and the
// "keep dust active" check box.
#include "arena/hud/panel_chrome.h"
#include "arena/session/arena_screen.h"

#include "app/app_context.h"
#include "ui/fonts.h"
#include "ui/image_draw.h"
#include "ui/localization.h"
#include "ui/widgets.h"

#include <algorithm>
#include <cmath>

void ArenaScreen::setDustPermanent(bool on) {
    dustPermanent = on;
    // With the settings window open its unsaved edits stay out of the file: the settings as they
    // were at opening plus this one option are written. The window's snapshot is left alone, so
    // its Cancel takes this choice back like every other one made while it is open.
    Config saved = settingsOpen ? settingsCopy : app->config;
    saved.dust_permanent = on;
    saved.settings_path = app->config.settings_path;
    saved.save();
    app->config.dust_permanent = on;
}

void ArenaScreen::drawAlloyPanel(ImVec2 display) {
    const float s = uiScale();
    const float w = std::min(display.x - 20 * s, 520 * s);
    const float x0 = (display.x - w) * 0.5f, y0 = display.y - 72 * s - 196 * s, x1 = x0 + w, y1 = y0 + 196 * s;
    ImDrawList* dl = beginPanel("##alloy", ImVec2(x0, y0), ImVec2(x1, y1), true);
    dl->AddRectFilled(ImVec2(x0, y0), ImVec2(x1, y1), 0xF5050A14);
    dl->AddRect(ImVec2(x0, y0), ImVec2(x1, y1), 0xFF4B738C, 0.0f, 0, 2 * s);
    fillGradientV(dl, ImVec2(x0 + 2 * s, y0 + 2 * s), ImVec2(x1 - 2 * s, y0 + 26 * s), 0xFF000055, 0xFF000022);
    pushCompactFont(11 * s, true);
    drawShadowText(dl, ImVec2(x0 + 12 * s, y0 + 8 * s), 0xFF99BBEE, tr("arena.dust"));
    popFont();
    if (hudButton("##alloyx", ImVec2(x1 - 24 * s, y0 + 4 * s), ImVec2(20 * s, 20 * s), "", 4, true)) alloyPanelOpen = false;

    struct Card {
        const char* type;
        const char* picture;
        int32_t stock;
    };
    const Card cards[3] = {{"tin", "assets/images/items/alloys/tin.png", dustTin},
                           {"poison", "assets/images/items/alloys/gift.png", dustPoison},
                           {"fire", "assets/images/items/alloys/fire.png", dustFire}};
    float left = x0 + (w - (2 * 8 * s + 3 * 110 * s)) * 0.5f;
    const float top = y0 + 38 * s;
    for (const Card& c : cards) {
        const float right = left + 110 * s, bottom = top + 124 * s;
        const bool active = alloyHitsLeft > 0 && activeAlloy == c.type;
        const bool stocked = c.stock > 0;
        bool hovered = false;
        const std::string id = std::string("##alloy") + c.type;
        // One request at a time: a second click while one is in flight would spend a second dust.
        if (hitArea(id.c_str(), ImVec2(left, top), ImVec2(110 * s, 124 * s), &hovered, stocked) && stocked && !alloyUseInFlight)
            useAlloy(c.type, false);
        hovered = hovered && stocked;
        fillGradientV(dl, ImVec2(left, top), ImVec2(right, bottom), hovered ? 0xFF12243A : 0xFF0A182A, 0xFF040812);
        if (active) dl->AddRect(ImVec2(left, top), ImVec2(right, bottom), 0xFF00D7FF, 0.0f, 0, 2 * s);
        else dl->AddRect(ImVec2(left, top), ImVec2(right, bottom), hovered ? 0xFF50A0C9 : 0xFF153B5E, 0.0f, 0, 1.0f);
        drawImageContain(dl, assetPath(c.picture), ImVec2(left + 30 * s, top + 8 * s), ImVec2(right - 30 * s, top + 58 * s));
        pushCompactFont(10 * s, true);
        drawShadowTextCentered(dl, ImVec2(left, top + 62 * s), ImVec2(right, top + 76 * s), stocked ? 0xFFD8E8F0 : 0xFF687A8A, alloyLabel(c.type));
        popFont();
        pushCompactFont(9 * s, false);
        drawShadowTextCentered(dl, ImVec2(left, top + 78 * s), ImVec2(right, top + 92 * s), 0xFF00CCFF,
                               std::string(tr("arena.available")) + std::to_string(c.stock));
        popFont();
        left = right + 8 * s;
    }

    pushCompactFont(9 * s, false);
    const std::string status = alloyStatusLine(activeAlloy, alloyHitsLeft);
    const ImVec2 ts = ImGui::CalcTextSize(status.c_str());
    drawShadowText(dl, ImVec2(std::floor(x0 + (w - ts.x) * 0.5f), std::floor(y1 - 30 * s + (14 * s - ts.y) * 0.5f)), 0xFF9BC8DC, status);
    ImGui::SetCursorScreenPos(ImVec2(x0 + 12 * s, y1 - 16 * s));
    ImGui::PushStyleColor(ImGuiCol_Text, 0xFF9BC8DC);
    ImGui::PushStyleColor(ImGuiCol_FrameBg, 0xFF09121B);
    ImGui::PushStyleColor(ImGuiCol_CheckMark, 0xFF00D7FF);
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(1, 1));
    bool keep = dustPermanent;
    if (ImGui::Checkbox(tr("arena.dustPerm"), &keep)) setDustPermanent(keep);
    ImGui::PopStyleVar();
    ImGui::PopStyleColor(3);
    popFont();
    endPanel();
}
