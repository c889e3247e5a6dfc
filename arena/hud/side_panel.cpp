// The side panel under the top bar: the minimap, the column of four buttons and the box with the
// run's collected event items.
#include "arena/hud/panel_chrome.h"
#include "arena/session/arena_screen.h"

#include "app/app_context.h"
#include "ui/fonts.h"
#include "ui/image_draw.h"
#include "ui/localization.h"
#include "ui/widgets.h"

#include <algorithm>
#include <ctime>

// Draws the column at the left edge from top to bottom and handles its button clicks in the same
// pass. The map's size comes from the config and pushes the buttons and the item box down.
// hudHidden folds the column to the single button that brings it back, while sidePanelToggle
// suppresses all of it. drawMinimapGrid fills the map from the decor and the world's crates,
// enemies and players, with the player's own marker on top.
void ArenaScreen::drawSidePanel() {
    if (sidePanelToggle) return;
    const float s = uiScale(), W = 116 * s;
    // The clamp keeps the map at least as wide as the 116-unit button column. At scale 1, 150
    // percent gives 174 pixels.
    const float D = static_cast<float>(std::clamp(app->config.minimap_pct, 100, 250)) * W / 100.0f;
    if (!hudHidden) {
        ImDrawList* dl = beginPanel("##hud-map", ImVec2(2 * s, 44 * s), ImVec2(2 * s + D, 44 * s + D), false);
        drawMinimapGrid(dl, ImVec2(2 * s, 44 * s), ImVec2(2 * s + D, 44 * s + D));
        endPanel();
    }
    // The buttons start 2 units below the map: at scale 1 with D = 174 that is 44 + 174 + 2 = 220.
    const float T = hudHidden ? 46 * s : 44 * s + D + 2 * s;
    // When hidden, only index 0 is drawn, so the show/hide button has to stay first in the labels
    // and in the click handling.
    const int n = hudHidden ? 1 : 4;
    const float B = hudHidden ? 0.0f : (halloweenEvent ? 56 * s : 42 * s);
    // Each row is 21 units, a 19-unit button and a gap of 2. Four rows and the 42-unit box make
    // 126; the event's candy row adds 14.
    ImDrawList* dl = beginPanel("##hud-side", ImVec2(2 * s, T), ImVec2(2 * s + W, T + n * 21 * s + B), false);
    const char* labels[4] = {hudHidden ? "arena.show" : "arena.hide", "arena.list", "arena.vendor", "arena.events"};
    for (int i = 0; i < n; ++i) {
        const ImVec2 a(2 * s, T + static_cast<float>(i) * 21 * s), b(2 * s + W, a.y + 19 * s);
        bool hovered = false;
        const std::string id = "##side" + std::to_string(i);
        const bool clicked = hitArea(id.c_str(), a, ImVec2(W, 19 * s), &hovered, true);
        const float f = hovered ? 1.25f : 1.0f;
        fillGradientV(dl, a, b, scaleColor(0xff182a3d, f), scaleColor(0xff0a121a, f));
        dl->AddRect(a, b, hovered ? 0xff4b738c : 0xff354b5e, 0.0f, 0, 2 * s);
        pushCompactFont(9 * s, true);
        drawShadowTextCentered(dl, a, b, 0xff9bc8dc, tr(labels[i]));
        popFont();
        if (!clicked) continue;
        if (i == 0) {
            hudHidden = !hudHidden;
        } else if (i == 1) {
            arenaListOpen = !arenaListOpen;
            // Only the click that opens the list loads it and sets overlayTimes; the closing click
            // does neither.
            if (arenaListOpen) {
                loadArenaList();
                overlayTimes = now() + 15.0;
            }
        } else if (i == 2) {
            vendorOpen = !vendorOpen;
            // Cleared on opening and closing alike, so an old message does not return with the
            // next visit.
            vendorMessage.clear();
        } else {
            openEventCalendar();
        }
    }
    if (!hudHidden) {
        const float Y = T + 4 * 21 * s, x0 = 2 * s;
        // Bare colour literals here are in ImGui's default packed order of alpha, blue, green,
        // red: 0xd9000050 is a dark red at alpha 217.
        dl->AddRectFilled(ImVec2(x0, Y), ImVec2(x0 + W, Y + B), 0xd9000050);
        dl->AddRect(ImVec2(x0, Y), ImVec2(x0 + W, Y + B), 0xff20208b, 0.0f, 0, 2 * s);
        pushCompactFont(9 * s, true);
        drawShadowText(dl, ImVec2(x0 + 5 * s, Y + 3 * s), 0xff99bbee, tr("arena.current"));
        popFont();
        // Tooth: a rounded crown with two pointed roots.
        dl->AddRectFilled(ImVec2(x0 + 6.5f * s, Y + 16 * s), ImVec2(x0 + 13.5f * s, Y + 21 * s), 0xffe6f0f4, 2.5f * s);
        dl->AddTriangleFilled(ImVec2(x0 + 6.5f * s, Y + 20 * s), ImVec2(x0 + 9.5f * s, Y + 20 * s), ImVec2(x0 + 7.5f * s, Y + 24.5f * s), 0xffe6f0f4);
        dl->AddTriangleFilled(ImVec2(x0 + 10.5f * s, Y + 20 * s), ImVec2(x0 + 13.5f * s, Y + 20 * s), ImVec2(x0 + 12.5f * s, Y + 24.5f * s), 0xffe6f0f4);
        // A pink oval with two dark dots marks the second row, beside the extraB count.
        fillEllipse(dl, ImVec2(x0 + 10 * s, Y + 32 * s), 5 * s, 3.8f * s, 0xffb09bf2, 20);
        dl->AddCircleFilled(ImVec2(x0 + 8.3f * s, Y + 32 * s), 1.1f * s, 0xff30206a);
        dl->AddCircleFilled(ImVec2(x0 + 11.7f * s, Y + 32 * s), 1.1f * s, 0xff30206a);
        const SessionCounters& c = app->session.sessionCounters;
        pushCompactFont(9 * s, false);
        drawShadowText(dl, ImVec2(x0 + 19 * s, Y + 15 * s), 0xffc0e0f0, std::to_string(c.extraA));
        drawShadowText(dl, ImVec2(x0 + 19 * s, Y + 27 * s), 0xffc0e0f0, std::to_string(c.extraB));
        if (halloweenEvent) {
            drawImage(dl, assetPath("assets/images/items/halloween_suessigkeit.png"), ImVec2(x0 + 4 * s, Y + 39 * s), ImVec2(x0 + 16 * s, Y + 51 * s));
            // The escapes are the UTF-8 bytes of u umlaut and sharp s. The last one ends before
            // the i, which is not a hex digit.
            drawShadowText(dl, ImVec2(x0 + 19 * s, Y + 39 * s), 0xff47b3ff, "S\xC3\xBC\xC3\x9Figkeiten " + std::to_string(halloweenCandy));
        }
        popFont();
    }
    endPanel();
}

void ArenaScreen::drawMinimapGrid(ImDrawList* dl, ImVec2 min, ImVec2 max) {
    const float s = uiScale();
    dl->AddRectFilled(min, max, 0xeb000814);
    const ImVec2 i0(min.x + 2 * s, min.y + 2 * s), i1(max.x - 2 * s, max.y - 2 * s);
    // Seven lines each way cut the map into eight cells, each 18.75 world units wide.
    for (int k = 1; k < 8; ++k) {
        const float fx = i0.x + (i1.x - i0.x) * static_cast<float>(k) / 8, fy = i0.y + (i1.y - i0.y) * static_cast<float>(k) / 8;
        dl->AddLine(ImVec2(fx, i0.y), ImVec2(fx, i1.y), 0x46153b5e, 1.0f);
        dl->AddLine(ImVec2(i0.x, fy), ImVec2(i1.x, fy), 0x46153b5e, 1.0f);
    }
    // The map always shows -75..75 on both axes, x to the right and z downward.
    dl->PushClipRect(i0, i1, true);
    auto map = [&](float x, float z) {
        // -75 lands on the left or upper inner edge, 0 in the middle and 75 on the far edge.
        // Positions beyond that fall outside and are cut off by the clip rectangle.
        return ImVec2(i0.x + (x + 75) / 150 * (i1.x - i0.x), i0.y + (z + 75) / 150 * (i1.y - i0.y));
    };
    // Comes before the loop because holes() yields indices into decor, which have to match its
    // present contents.
    refreshDecorGrid();
    for (const uint32_t i : decorGrid.holes())
        dl->AddCircleFilled(map(decor[i].posX, decor[i].posZ), 3 * s, holeOpen ? 0xff55dd33 : 0xff777777);
    for (const auto& [id, c] : world.crates) {
        // A crate without a positive maxHp stays on the map whatever its hp; others vanish once hp
        // reaches 0.
        if (c.maxHp > 0 && c.hp <= 0) continue;
        const ImVec2 p = map(c.x, c.z);
        dl->AddRectFilled(ImVec2(p.x - 1.5f * s, p.y - 1.5f * s), ImVec2(p.x + 1.5f * s, p.y + 1.5f * s), 0xff3a7ab0);
    }
    // An enemy with hp below 1 is left out even if its dead flag is not set.
    for (const auto& [id, e] : world.enemies)
        if (!e.streamedOut && !e.dead && e.hp >= 1) dl->AddCircleFilled(map(e.drawX, e.drawZ), 1.8f * s, 0xff3030ff);
    for (const auto& [id, p] : world.players)
        if (p.hasPosition) dl->AddCircleFilled(map(p.drawX, p.drawZ), 2 * s, 0xffffaa55);
    // Drawn after the other markers, so the player's own dot is not covered in a crowd.
    if (spawnPlaced) {
        const ImVec2 p = map(playerX, playerZ);
        dl->AddCircleFilled(p, 3.2f * s, 0xff55dd33, 16);
        dl->AddCircle(p, 3.6f * s, 0xdcffffff, 16, 1.2f * s);
    }
    dl->PopClipRect();
    // The frame lies outside the inset clip rectangle, so it has to wait until the clip is popped.
    dl->AddRect(min, max, 0xff153b5e, 0.0f, 0, 2 * s);
}
