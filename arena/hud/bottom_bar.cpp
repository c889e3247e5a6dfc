// The strip along the lower edge: weapon or belt switch, the slots with their corner texts and
// veils, the dust button with the alloy's hits, and the SP strip at the right.
#include "arena/hud/panel_chrome.h"
#include "arena/session/arena_screen.h"

#include "app/gamepad.h"
#include "app/gamepad_bindings.h"
#include "app/gamepad_glyphs.h"
#include "app/app_context.h"
#include "ui/fonts.h"
#include "ui/image_draw.h"
#include "ui/localization.h"
#include "ui/widgets.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

namespace {

// All offsets are multiples of m around the centre c, so the symbol scales with it. The stroke
// widths have a floor to stay visible when small: with m 6.5 the long line would be 1.43 wide and
// is drawn 1.5.
void drawTabSymbol(ImDrawList* dl, ImVec2 c, float m, bool belt, ImU32 colour) {
    if (!belt) {
        dl->AddLine(ImVec2(c.x - 0.7f * m, c.y + 0.7f * m), ImVec2(c.x + 0.75f * m, c.y - 0.75f * m), colour, std::max(0.22f * m, 1.5f));
        dl->AddLine(ImVec2(c.x - 0.55f * m, c.y + 0.05f * m), ImVec2(c.x - 0.05f * m, c.y + 0.55f * m), colour, std::max(0.2f * m, 1.5f));
        return;
    }
    dl->AddRectFilled(ImVec2(c.x - 0.65f * m, c.y - 0.25f * m), ImVec2(c.x + 0.65f * m, c.y + 0.75f * m), colour, 0.2f * m);
    // Screen y grows downwards, so the angles from pi to two pi trace the upper half of the
    // circle: a handle on top of the box, left open below.
    dl->PathArcTo(ImVec2(c.x, c.y - 0.25f * m), 0.35f * m, IM_PI, 2 * IM_PI, 10);
    dl->PathStroke(colour, 0, std::max(0.16f * m, 1.2f));
}

} // namespace

void ArenaScreen::drawBottomBar(ImDrawList*, ImVec2 displaySize) {
    const float s = uiScale(), W = displaySize.x, H = displaySize.y, top = H - 70 * s;
    // Read once, so all slots of a frame measure their waiting time against the same moment.
    const double t = now();
    ImDrawList* dl = beginPanel("##hud-bottom", ImVec2(0, top), ImVec2(W, H), false);
    // These colour literals are in ImGui's packed order of alpha, blue, green, red: 0xff0c162a has
    // red 2a and is a dark brown, not a blue.
    dl->AddRectFilledMultiColor(ImVec2(0, top), ImVec2(W, H), 0xff0c162a, 0xff0c162a, 0xff04060c, 0xff04060c);
    // Opaque from edge to edge: the arena under it is not drawn.
    if (panelHidesWindow(kSceneWindow)) scene.coverRows(top, H);
    dl->AddLine(ImVec2(0, top), ImVec2(W, top), 0xff183a5a, 1.5f * s);
    if (halloweenEvent) drawHalloweenBats(dl, ImVec2(0, top), ImVec2(W, H), "arena-bottom", s);

    // The mode is copied before the tabs are handled. A click on a tab changes beltMode at once,
    // but this frame goes on drawing and answering with the old row, so a slot click can't reach a
    // row that isn't on screen.
    const bool belt_ = beltMode;
    for (int i = 0; i < 2; ++i) {
        const ImVec2 p(4 * s + 26 * s * static_cast<float>(i), top + 3 * s), q(p.x + 24 * s, p.y + 18 * s);
        bool hovered = false;
        const std::string id = "##bartab" + std::to_string(i);
        if (hitArea(id.c_str(), p, ImVec2(24 * s, 18 * s), &hovered, true)) {
            beltMode = (i == 1);
            // The next arena screen opens on the same bar, as after the key.
            app->session.arenaToggle = beltMode;
        }
        const bool selected = belt_ == (i == 1);
        fillGradientV(dl, p, q, selected ? 0xff28507a : 0xff18304a, selected ? 0xff10203a : 0xff081424);
        dl->AddRect(p, q, selected ? 0xff50a0c9 : (hovered ? 0xff427a9a : 0xff224a6a), 0.0f, 0, 1.0f);
        drawTabSymbol(dl, ImVec2((p.x + q.x) * 0.5f, (p.y + q.y) * 0.5f), 6.5f * s, i == 1, selected ? 0xffd0e8f0 : 0xff50a0c9);
    }

    // The count sets the width of the row, 462 * s for the belt and 416 * s for the weapons, and
    // further down how far left the dust button may go.
    const int n = belt_ ? 10 : 9;
    const float slotTop = H - 44 * s, slotBottom = H - 2 * s;
    dl->AddRectFilled(ImVec2(2 * s - 1, slotTop - 1), ImVec2(2 * s + 46 * s * n + 1, slotBottom + 1), 0xff040810);
    dl->AddRect(ImVec2(2 * s - 1, slotTop - 1), ImVec2(2 * s + 46 * s * n + 1, slotBottom + 1), 0xff10243a, 0.0f, 0, 1.0f);
    const bool padGlyphs = gamepad::connected();
    for (int k = 1; k <= n; ++k) {
        // Slots count from 1: slot 1 spans 2 * s to 48 * s, slot 10 spans 416 * s to 462 * s.
        const float left = 2 * s + 46 * s * static_cast<float>(k - 1), right = left + 46 * s;
        // A slot without an item leaves these empty and so gets no picture and no tooltip, yet it
        // still takes clicks.
        std::string image, name, corner;
        bool current = false, armed = false, cooling = false, blocked = false;
        if (!belt_) {
            for (const ArenaWeapon& w : weapons)
                if (w.slot == k) {
                    image = w.image;
                    name = w.name;
                    if (w.durability < 100) corner = std::to_string(w.durability) + "%";
                }
            current = k == activeWeaponSlot;
        } else {
            for (const BeltItem& b : belt) {
                if (b.slot != k) continue;
                image = b.image;
                name = b.name;
                // The corner has room for one text. An armed triple throw shows the throws still
                // armed, otherwise a quantity above 1 wins over a durability of 1 to 99. With 5 in
                // stock and 2 armed the corner reads "2".
                if (isTripleThrowItem(b.name)) {
                    if (tripleThrow.active && tripleThrow.beltSlot == k && tripleThrow.armed > 0) {
                        corner = std::to_string(tripleThrow.armed);
                        armed = true;
                    } else if (b.quantity > 1) {
                        corner = std::to_string(b.quantity);
                    }
                } else if (b.quantity > 1) {
                    corner = std::to_string(b.quantity);
                } else if (b.durability >= 1 && b.durability <= 99) {
                    corner = std::to_string(b.durability) + "%";
                }
                // beltUseState gives, per inventory id, the time on the clock of now() at which
                // the wait ends. While it runs, the seconds replace whatever corner text was
                // chosen above; an entry whose time has passed has no effect.
                auto cd = beltUseState.find(b.inventoryId);
                if (cd != beltUseState.end() && t < cd->second) {
                    corner = std::to_string(wholeSecondsLeft(cd->second - t)) + "s";
                    current = true;
                    cooling = true;
                }
            }
            // This check goes by item name, unlike the wait above, which belongs to one inventory
            // id. An empty slot is never marked as blocked.
            blocked = !image.empty() && itemOnCooldown(name);
        }
        const ImVec2 smin(left, slotTop), smax(right, slotBottom);
        bool hovered = false;
        const std::string id = "##slot" + std::to_string(k);
        // hitArea stands first in the condition so that it runs, and sets hovered, even while the
        // leave summary is open; only the click is then ignored.
        if (hitArea(id.c_str(), smin, ImVec2(46 * s, 42 * s), &hovered, true) && !leaveSummaryOpen) {
            if (belt_) useBeltItem(k);
            else switchWeapon(k);
        }
        const ImVec2 in0(left + 1, slotTop + 1), in1(right - 1, slotBottom - 1);
        // The strongest state decides the look: blocked first, then the armed frame, then the
        // frame of the current slot. A cooling item was set to current above, so it is lit as
        // well.
        if (blocked) {
            fillGradientV(dl, smin, smax, 0xff08188a, 0xff04043a);
            dl->AddRect(in0, in1, 0xff2020ff, 0.0f, 0, 2 * s);
        } else {
            fillGradientV(dl, smin, smax, current ? 0xff08105a : (hovered ? 0xff121e2c : 0xff0a121c), current ? 0xff04042a : 0xff06080c);
            if (armed) dl->AddRect(in0, in1, 0xff2266ff, 0.0f, 0, 2 * s);
            else if (current) dl->AddRect(in0, in1, 0x78283cff, 0.0f, 0, 2 * s);
        }
        if (k < n) dl->AddLine(ImVec2(right, slotTop), ImVec2(right, slotBottom), 0xff0c1a2a, 1.0f);
        // The picture sits 3 * s above the middle to leave the lower edge to the key label and the
        // corner text.
        const ImVec2 c((left + right) * 0.5f, (slotTop + slotBottom) * 0.5f - 3 * s);
        if (!image.empty()) drawImageContain(dl, assetPath(image), ImVec2(c.x - 13 * s, c.y - 13 * s), ImVec2(c.x + 13 * s, c.y + 13 * s));
        // The veil is drawn after the picture, so it dims it, and before the texts, so they stay
        // bright.
        if (blocked) dl->AddRectFilled(smin, smax, 0x800000aa);
        else if (cooling) dl->AddRectFilled(smin, smax, 0x6e000000);

        pushCompactFont(8 * s, true);
        const int button = belt_ ? gamepad::itemSlotButton(k) : gamepad::weaponSlotButton(k);
        const float line = slotBottom - 7.5f * s;
        // Pad glyphs appear only with a pad connected and a button number of 0 or more for this
        // slot; otherwise the keyboard label is shown.
        if (padGlyphs && button >= 0) {
            // A belt slot on the pad is a chord, the hold button plus the slot's button, so two
            // smaller-spaced glyphs with a plus are drawn. Without a hold button just the slot's
            // own glyph remains.
            const int hold = belt_ ? gamepad::actionButton(gamepad::kItemHold) : -1;
            if (hold >= 0) {
                gamepad::drawButtonGlyph(dl, left + 7.5f * s, line, 5.1f * s, hold);
                drawShadowText(dl, ImVec2(left + 13.9f * s, line - 5 * s), 0xffd0e8f0, "+");
                gamepad::drawButtonGlyph(dl, left + 22.1f * s, line, 6 * s, button);
            } else {
                gamepad::drawButtonGlyph(dl, left + 8 * s, line, 6 * s, button);
            }
        } else {
            // Slots 1 to 9 read T1 to T9; the tenth, which only the belt has, gets no number.
            drawShadowText(dl, ImVec2(left + 3 * s, slotBottom - 11 * s), 0xffd0e8f0, k <= 9 ? "T" + std::to_string(k) : "\xE2\x80\x93");
        }
        if (!corner.empty()) {
            // The width is measured in the compact font pushed above. Measuring after popFont
            // would shift the right-aligned text.
            const float cw = currentTextWidth(corner);
            const ImVec2 at(right - 3 * s - cw, slotBottom - 11 * s);
            dl->AddText(ImVec2(at.x + 1, at.y + 1), 0xFF000000, corner.c_str());
            dl->AddText(at, 0xffd8f6ff, corner.c_str());
        }
        popFont();
        // The name goes through "%s" so that a percent sign in it is not taken as a format.
        if (hovered && !name.empty()) ImGui::SetTooltip("%s", name.c_str());
    }

    // The font is pushed here only to measure the label, so that a long translation widens the
    // button beyond its 140 * s.
    pushCompactFont(10 * s, true);
    const std::string dust = tr("arena.dust");
    const float bw = std::max(currentTextWidth(dust) + 28 * s, 140 * s);
    popFont();
    // Centred, unless that would run into the slots. With s 1, W 1000 and bw 140 the centre gives
    // 430; the weapon row allows it, as its limit is 425, but the belt row pushes the button to
    // 471.
    const float bx = std::max((W - bw) / 2, 2 * s + 46 * s * n + 1 + 8 * s);
    const float by = top + 23 * s;
    if (hudButton("##dustbtn", ImVec2(bx, by), ImVec2(bw, 24 * s), dust, 3, true)) {
        alloyPanelOpen = !alloyPanelOpen;
        // The data is fetched on opening only; closing the panel asks for nothing.
        if (alloyPanelOpen) fetchHud();
    }
    if (alloyHitsLeft > 0 && !activeAlloy.empty()) {
        pushCompactFont(8 * s, true);
        drawShadowTextCentered(dl, ImVec2(bx, top + 47 * s), ImVec2(bx + bw, top + 59 * s), 0xff9fe89f,
                               alloyLabel(activeAlloy) + ": " + std::to_string(alloyHitsLeft));
        popFont();
    }
    // The strip takes what is left to the right of the button, 288 * s at most, and is dropped at
    // 120 * s or less. With s 1 and the button from 471 to 611, a width of 700 leaves 81 and no
    // strip is drawn.
    const float room = std::clamp(W - (bx + bw + 8 * s), 0.0f, 288 * s);
    if (room > 120 * s) drawSpStrip(dl, ImVec2(W - room, top + 1), ImVec2(W, H));
    endPanel();
}

// Laid out from the lower edge upwards: three counter cells of 18 * s, the progress bar above
// them, and two SP boxes filling the rest.
void ArenaScreen::drawSpStrip(ImDrawList* dl, ImVec2 min, ImVec2 max) {
    const float s = uiScale();
    const SessionCounters& counters = app->session.sessionCounters;
    dl->AddRectFilled(min, max, 0xff020c1f);
    fillGradientV(dl, min, max, 0xff020c1f, 0xff040812);
    dl->AddLine(min, ImVec2(max.x, min.y), 0xff153b5e, 1.0f);
    dl->AddLine(min, ImVec2(min.x, max.y), 0xff153b5e, 1.0f);
    const float L = min.x + 2 * s, R = max.x - 2 * s, T = min.y + 2 * s;
    // The 25 * s kept free below the boxes are a gap of 2, the bar of 4, a gap of 1 and the cells
    // of 18.
    const float hb = max.y - T - 25 * s, bw = (R - L - 2 * s) / 2;
    double into = 0, span = 0;
    bool atLast = false;
    spLevelProgress(into, span, atLast);
    // Below the last level this is the distance still to go, never negative: into 30 of span 100
    // leaves 70. At the last level span itself is shown.
    const double need = atLast ? span : std::max(span - into, 0.0);
    // Stays pushed to the end of the method, because ellipsizeText and GetFontSize below both
    // depend on the current font.
    pushCompactFont(9 * s, true);
    const std::string texts[2] = {std::string(tr("arena.nowSp")) + formatTrimmed(into, 1, 2) + " SP",
                                  std::string(tr("arena.needSp")) + formatTrimmed(need, 1, 2) + " SP"};
    for (int i = 0; i < 2; ++i) {
        const float x = L + (bw + 2 * s) * static_cast<float>(i);
        fillGradientV(dl, ImVec2(x, T), ImVec2(x + bw, T + hb), 0xff08086a, 0xff000032);
        dl->AddRect(ImVec2(x, T), ImVec2(x + bw, T + hb), 0xff13458b, 0.0f, 0, 1.0f);
        drawShadowText(dl, ImVec2(x + 5 * s, T + (hb - ImGui::GetFontSize()) / 2), 0xffd8e8f0, ellipsizeText(texts[i], bw - 10 * s));
    }
    const ImVec2 b0(L + s, T + hb + 2 * s), b1(R - s, T + hb + 6 * s);
    dl->AddRectFilled(b0, b1, 0xff040812);
    // The last level shows a full bar. A span of 0 gives an empty bar instead of a division by
    // zero, and 30 of 100 fills 0.3 of the width.
    const double fraction = atLast ? 1.0 : (span > 0 ? std::clamp(into / span, 0.0, 1.0) : 0.0);
    if (fraction > 0) fillGradientV(dl, b0, ImVec2(b0.x + (b1.x - b0.x) * static_cast<float>(fraction), b1.y), 0xff4488ff, 0xff0011cc);
    dl->AddRect(b0, b1, 0xff13458b, 0.0f, 0, 1.0f);
    dl->AddLine(ImVec2(L, max.y - 18 * s), ImVec2(R, max.y - 18 * s), 0xff10203a, 1.0f);
    const float cw = (R - L) / 3;
    const std::string cells[3] = {std::string(tr("arena.jackpot")) + formatNumber(counters.jackpot, 2),
                                  std::string(tr("arena.enemies")) + std::to_string(counters.kills),
                                  std::string(tr("arena.gold")) + formatNumber(counters.gold, 2)};
    for (int i = 0; i < 3; ++i) {
        const float x = L + cw * static_cast<float>(i);
        fillGradientV(dl, ImVec2(x, max.y - 18 * s + 1), ImVec2(x + cw, max.y), 0xff08182a, 0xff040a12);
        if (i > 0) dl->AddLine(ImVec2(x, max.y - 18 * s + 1), ImVec2(x, max.y), 0xff10203a, 1.0f);
        drawShadowText(dl, ImVec2(x + 5 * s, max.y - 18 * s + 1 + (18 * s - ImGui::GetFontSize()) / 2), 0xff50a0c9,
                       ellipsizeText(cells[i], cw - 10 * s));
    }
    popFont();
}
