// The repair window and the look it shares with the upgrade window.
#include "app/json_read.h"
#include "app/app_context.h"
#include "app/tasks.h"
#include "pages/camp/camp_layout.h"
#include "pages/camp/camp_modal.h"
#include "pages/camp/camp_page.h"
#include "pages/camp/camp_prices.h"
#include "pages/page_common.h"
#include "ui/fonts.h"
#include "ui/image_draw.h"
#include "ui/modal.h"
#include "ui/texture_cache.h"
#include "ui/translate.h"
#include "ui/widgets.h"

#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>

// Transparent popup background and border, because drawCampModalFrame paints both itself; the dim
// colour is black at alpha 0xC8, about 78 percent. Each call needs one popCampModalStyle. The
// padding and border size are taken over when the window begins, so the style may be popped right
// after the begin call.
void pushCampModalStyle() {
    const float z = uiZoom();
    ImGui::PushStyleColor(ImGuiCol_PopupBg, 0x00000000);
    ImGui::PushStyleColor(ImGuiCol_Border, 0x00000000);
    ImGui::PushStyleColor(ImGuiCol_ModalWindowDimBg, 0xC8000000);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(14 * z, 12 * z));
}

// The counts must match pushCampModalStyle: two style variables and three colours. A push added
// there without a change here leaves ImGui's style stack unbalanced.
void popCampModalStyle() {
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor(3);
}

// Call this after the window has begun and before its content: it reads the current window's
// position and size, and later draw calls land on top of it.
void drawCampModalFrame() {
    const float z = uiZoom();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 p = ImGui::GetWindowPos();
    const ImVec2 q(p.x + ImGui::GetWindowWidth(), p.y + ImGui::GetWindowHeight());
    // The outer strokes lie up to a few pixels outside the window rectangle, so the window's own
    // clip rectangle would cut them off.
    dl->PushClipRectFullScreen();
    dl->AddRect(ImVec2(p.x - 3 * z, p.y - 3 * z), ImVec2(q.x + 3 * z, q.y + 3 * z), 0xFF323F4A, 4 * z, 0, 3 * z);
    dl->AddRect(ImVec2(p.x - 1, p.y - 1), ImVec2(q.x + 1, q.y + 1), 0xFF070D1A, 4 * z, 0, 1.0f);
    // Two gradients meet at 55 percent of the height. The first ends in the colour the second
    // starts with, so no seam shows.
    const float split = p.y + 0.55f * (q.y - p.y);
    fillGradientV(dl, p, ImVec2(q.x, split), 0xFF09152B, 0xFF070D1A);
    fillGradientV(dl, ImVec2(p.x, split), q, 0xFF070D1A, 0xFF040812);
    dl->AddRect(p, q, 0xFF1A5E7A, 4 * z, 0, 2 * z);
    dl->AddRect(ImVec2(p.x + 3 * z, p.y + 3 * z), ImVec2(q.x - 3 * z, q.y - 3 * z), 0x731A5E7A, 2 * z, 0, 1.0f);
    dl->PopClipRect();
}

// Paints a button at a fixed screen position and returns whether it was clicked in this frame.
// Position and size are final pixels, already scaled by the caller; the ImGui cursor is not used
// for the layout here.
bool campModalButton(const char* id, ImVec2 pos, ImVec2 size, const std::string& label, int style, bool enabled,
                     float fontSize) {
    const float z = uiZoom();
    bool hovered = false;
    const bool clicked = hitArea(id, pos, size, &hovered, enabled);
    struct Look {
        ImU32 top, bottom, border, label;
    };
    // The colours carry no alpha byte; it is ORed in below, so one table serves enabled and
    // disabled buttons. A value with its top byte set would defeat the fading.
    static const Look looks[3] = {{0x1A305C, 0x0B172F, 0x1A5E7A, 0xA0D5E8},
                                  {0x408A3D, 0x205E1B, 0x327D2E, 0xE8FFE8},
                                  {0x8AB0C4, 0x34566A, 0xA0C4D4, 0x08121A}};
    // An out-of-range style falls back to the nearest row: -1 gives row 0 and 7 gives row 2.
    Look l = looks[std::clamp(style, 0, 2)];
    if (hovered) {
        if (style == 0) l.border = 0x00D7FF, l.label = 0xFFFFFF;
        else if (style == 1) l.border = 0x5CB85C;
        else l = {0xA0C4D4, 0x65829A, 0xB0E7FF, 0x000000};
    }
    // A disabled button is drawn at alpha 0x66, 40 percent, in all its parts.
    const ImU32 a = enabled ? 0xFF000000u : 0x66000000u;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 max(pos.x + size.x, pos.y + size.y);
    fillGradientV(dl, pos, max, a | l.top, a | l.bottom);
    dl->AddRect(pos, max, a | l.border, 2 * z, 0, 1.0f);
    pushUiFont(fontSize, true);
    // A label wider than the button is cut at its edge instead of running into the neighbour.
    dl->PushClipRect(pos, max, true);
    drawTextCentered(dl, pos, max, a | l.label, toUpperUtf8(label));
    dl->PopClipRect();
    popFont();
    return clicked;
}

// Measures the upper-case label in the bold font, exactly as campModalButton draws it, and adds 14
// zoomed pixels on each side. minWidth is not scaled here, so callers pass it already multiplied
// by the zoom.
float campModalButtonWidth(const std::string& label, float fontSize, float minWidth) {
    pushUiFont(fontSize, true);
    const float w = textWidth(toUpperUtf8(label)) + 28 * uiZoom();
    popFont();
    return std::max(w, minWidth);
}

// Draws in the font currently pushed and returns the height used, so callers can advance their y
// by it. Empty text draws nothing and returns 0.
float drawWrappedCentered(ImDrawList* list, ImVec2 pos, float width, ImU32 colour, const std::string& text,
                          bool centred) {
    if (text.empty()) return 0;
    ImFont* font = ImGui::GetFont();
    const float size = ImGui::GetFontSize();
    if (!centred) {
        const ImVec2 s = font->CalcTextSizeA(size, FLT_MAX, width, text.c_str());
        list->AddText(font, size, pos, colour, text.c_str(), nullptr, width);
        return s.y;
    }
    const char* s = text.c_str();
    const char* e = s + text.size();
    float y = pos.y;
    while (s < e) {
        // The loop advances only through this result and the blank skipping below, so the break
        // must lie beyond s whenever s is at a visible character.
        const char* brk = wrappedLineEnd(font, size / font->FontSize, s, e, width);
        // Trailing spaces are left out of the measured width, otherwise a wrapped line would sit
        // left of the centre.
        const char* lineEnd = brk;
        while (lineEnd > s && lineEnd[-1] == ' ') --lineEnd;
        const float w = font->CalcTextSizeA(size, FLT_MAX, 0, s, lineEnd).x;
        list->AddText(font, size, ImVec2(std::floor(pos.x + (width - w) / 2), y), colour, s, lineEnd);
        y += size;
        // Blanks and line breaks at the wrap point are swallowed, so the next line starts with
        // visible text and several newlines in a row produce no empty line.
        s = brk;
        while (s < e && (*s == ' ' || *s == '\n' || *s == '\t' || *s == '\r')) ++s;
    }
    return y - pos.y;
}

// The first item with the chosen inventory id supplies the level, armour before weapons; without a
// match level 1 is used. repairQuote gets a null config when the extra data has no entry for the
// item.
int32_t CampPage::repairCost() const {
    int32_t level = 1;
    bool found = false;
    for (const auto* list : {&snapshot.armor_items, &snapshot.weapon_items})
        for (const CampItem& i : *list)
            if (!found && i.inventory_id == repairInventoryId) {
                level = i.level;
                found = true;
            }
    auto cfg = extra.items.find(repairInventoryId);
    return repairQuote(extra, cfg == extra.items.end() ? nullptr : &cfg->second, repairIsWeapon, level,
                       repairDurability, repairPercent)
        .cost;
}

// Zero means no share is chosen and leaves repairFinePercent alone, so the slider knob keeps its
// place. Other values are clamped into both fields: -5 becomes 1 and 130 becomes 100. The knob
// position relies on repairFinePercent staying within 1 to 100.
void CampPage::setRepairPercent(int32_t p) {
    if (p == 0) {
        repairPercent = 0;
        return;
    }
    repairPercent = repairFinePercent = std::clamp(p, 1, 100);
}

// Runs the repair and draws its window, once per frame. repairState is 0 while waiting for a
// choice, 1 during the three-second countdown, 2 while the request is under way and 3 after
// success, until the window closes. The reply and the countdown are handled before the popup is
// opened or tested, so a reply is still taken after the window has closed.
void CampPage::drawRepairWindow() {
    const float z = uiZoom();
    const double t = now();
    if (tasks::ready(repairReply)) {
        const HttpResponse r = repairReply.get();
        repairReply = {};
        const Json body = jsonParse(r.body);
        // Anything but an object with a boolean ok counts as a failed repair.
        const bool ok = r.error.empty() && body.is_object() && camp::boolAt(body, "ok");
        const std::string text = stripMarkup(camp::stringAt(body, "message"));
        if (ok) {
            repairStatus = repairItemName.empty() ? std::string(trText("Repariert"))
                                                  : trServerText(repairItemName) + trText(" wurde repariert");
            // Success stays visible for three seconds, then the finished test below closes the
            // window. A failure goes back to state 0 instead, which enables OK again for another
            // try.
            repairState = 3;
            repairStateUntil = t + 3;
            refresh();
        } else {
            repairStatus = text.empty() ? std::string(trText("Reparatur fehlgeschlagen.")) : text;
            repairState = 0;
        }
        // The server's text also goes to the page's message, with an end time of seven seconds,
        // later than the three after which a successful window closes.
        if (!text.empty()) {
            message = text;
            messageIsError = !ok;
            messageUntil = t + 7;
        }
    }
    // The request leaves only here, once the countdown has run out. The presets and the slider
    // stay usable until then, so the share sent is the one chosen at this moment, not the one
    // shown when OK was pressed. State 2 is set along with the request, so the next frame does not
    // send it again.
    if (repairState == 1 && t >= repairStateUntil) {
        if (repairPercent >= 1) {
            repairState = 2;
            repairReply = Http::postFormAsync(app->config.web_base + "index.php?page=lager",
                                              {{"action", repairIsWeapon ? "repair_weapon" : "repair_armor"},
                                               {"ajax", "1"},
                                               {"inventory_id", std::to_string(repairInventoryId)},
                                               {"repair_percent", std::to_string(repairPercent)}});
        } else {
            repairStatus = trText("Bitte zuerst einen Reparatur-Anteil wählen (z. B. 25 %).");
            repairState = 0;
        }
    }
    // The popup is opened here and not where the request flag is set, because ImGui resolves a
    // popup name against the current id stack, which must be the same for OpenPopup and the begin
    // call below.
    if (repairOpenRequest) {
        ImGui::OpenPopup("##repair-modal");
        repairOpenRequest = false;
    }
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    ImGui::SetNextWindowPos(ImVec2(display.x * 0.5f, display.y * 0.5f), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    // Height 0 lets ImGui fit the window to its content, which is why the Dummy at the end has to
    // mark the lowest point drawn.
    ImGui::SetNextWindowSize(ImVec2(400 * z, 0));
    pushCampModalStyle();
    const bool open = beginModalPopup("##repair-modal", nullptr,
                                             ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                                 ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoScrollbar |
                                                 ImGuiWindowFlags_NoSavedSettings);
    // Popped before the early return, so a closed popup leaves no style behind.
    popCampModalStyle();
    if (!open) return;
    const bool finished = repairState == 3 && t >= repairStateUntil;
    drawCampModalFrame();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const float W = ImGui::GetContentRegionAvail().x;
    const float x = ImGui::GetCursorScreenPos().x;
    float y = ImGui::GetCursorScreenPos().y;

    pushUiFont(13, true);
    drawTextCentered(dl, ImVec2(x, y), ImVec2(x + W, y + ImGui::GetFontSize()), 0xFF00D7FF,
                     trText(repairIsWeapon ? "WAFFE WIRD REPARIERT" : "RÜSTUNG WIRD REPARIERT"));
    y += ImGui::GetFontSize() + 8 * z;
    popFont();
    dl->AddLine(ImVec2(x, y), ImVec2(x + W, y), 0xFF1A5E7A, 1.0f);
    y += 10 * z;

    const std::string picture =
        assetPath(repairIsWeapon ? "assets/images/repair/repair.webp" : "assets/images/repair/repair2.webp");
    const CachedTexture* tex = getTexture(picture);
    // Scales the picture to the full width, at most 200 zoomed pixels high. At zoom 1, W is 400 -
    // 2 * 14 = 372: an 800 x 300 image gets 139.5, while 800 x 600 would need 279 and is held at
    // 200. Until a texture is available the full 200 are reserved.
    const float ph = tex->drawId ? std::min(float(tex->height) * W / float(std::max(tex->width, 1)), 200 * z) : 200 * z;
    dl->AddRectFilled(ImVec2(x, y), ImVec2(x + W, y + ph), 0x5A000000);
    drawImageCover(dl, picture, ImVec2(x, y), ImVec2(x + W, y + ph), 0.5f, 0.5f);
    dl->AddRect(ImVec2(x, y), ImVec2(x + W, y + ph), 0xFF1A5E7A, 0, 0, 2 * z);
    y += ph + 10 * z;

    pushUiFont(12, true);
    const std::string name = repairItemName.empty()
                                 ? std::string(trText(repairIsWeapon ? "Unbekannte Waffe" : "Unbekannte Rüstung"))
                                 : trServerText(repairItemName);
    y += drawWrappedCentered(dl, ImVec2(x, y), W, 0xFF00D7FF, name, true) + 2 * z;
    popFont();

    int32_t level = 1;
    for (const auto* list : {&snapshot.armor_items, &snapshot.weapon_items})
        for (const CampItem& i : *list)
            if (i.inventory_id == repairInventoryId) level = i.level;
    auto cfgIt = extra.items.find(repairInventoryId);
    // Worked out before the presets and the slider are handled, so the cost line and the
    // durability bar show a newly picked share one frame later.
    const RepairQuote quote = repairQuote(extra, cfgIt == extra.items.end() ? nullptr : &cfgIt->second, repairIsWeapon,
                                          level, repairDurability, repairPercent);
    char line[200];
    if (repairPercent >= 1)
        std::snprintf(line, sizeof line, matchingFormat("Haltbarkeit: %.1f%% – Reparaturkosten: %s Gold (+%.1f %%)"),
                      repairDurability, formatNumber(repairCost(), 0).c_str(), quote.gain);
    else
        std::snprintf(line, sizeof line, matchingFormat("Haltbarkeit: %.1f%% – Reparaturkosten: %s Gold (0%%)"),
                      repairDurability, formatNumber(repairCost(), 0).c_str());
    pushUiFont(10, false);
    y += drawWrappedCentered(dl, ImVec2(x, y), W, 0xFF6080A0, line, true) + 8 * z;
    popFont();

    pushUiFont(10, true);
    drawTextCentered(dl, ImVec2(x, y), ImVec2(x + W, y + ImGui::GetFontSize()), 0xFFA0D5E8, trText("REPARATURUMFANG:"));
    y += ImGui::GetFontSize() + 6 * z;
    popFont();

    // Six presets.
    static const int32_t presets[6] = {1, 10, 25, 50, 75, 100};
    const float g = 5 * z;
    // At zoom 1 with W = 372 this is (372 - 25) / 6, about 57.8, just under the limit of 58, so
    // the row fills the width. In a wider window the buttons stop at 58 and the row is centred.
    const float bw = std::min((W - 5 * g) / 6, 58 * z);
    const float bh = camp::lineHeight(9, true) + 10 * z;
    float bx = x + (W - (6 * bw + 5 * g)) / 2;
    for (int32_t pct : presets) {
        const std::string id = "##rp" + std::to_string(pct);
        bool hovered = false;
        if (hitArea(id.c_str(), ImVec2(bx, y), ImVec2(bw, bh), &hovered, true)) setRepairPercent(pct);
        // Read after the click is applied, so the clicked preset lights up at once. A slider value
        // equal to a preset lights it too; 37 lights none.
        const bool selected = pct == repairPercent;
        const ImVec2 bmax(bx + bw, y + bh);
        fillGradientV(dl, ImVec2(bx, y), bmax, selected ? 0xFF24427C : 0xFF1A305C, selected ? 0xFF0E1F3E : 0xFF0B172F);
        dl->AddRect(ImVec2(bx, y), bmax, selected || hovered ? 0xFF00D7FF : 0xFF1A5E7A, 2 * z, 0, 1.0f);
        pushUiFont(9, true);
        drawTextCentered(dl, ImVec2(bx, y), bmax, selected ? 0xFF00D7FF : hovered ? 0xFFFFFFFF : 0xFFA0D5E8,
                         std::to_string(pct) + " %");
        popFont();
        bx += bw + g;
    }
    y += bh + 4 * z;

    // Fine slider.
    {
        // Each part is measured in the font it is drawn with, since the total width must be known
        // before the row can be centred. The gaps in total must match the steps of rx below.
        pushUiFont(9, false);
        const std::string label = trText("FEINWAHL 1–100 %:");
        const float lw = textWidth(label);
        popFont();
        pushUiFont(11, true);
        const std::string value = std::to_string(repairFinePercent);
        const float vw = textWidth(value), vh = ImGui::GetFontSize();
        popFont();
        pushUiFont(11, false);
        const float pw = textWidth("%");
        popFont();
        const float rowH = std::max(14 * z, vh) + 8 * z;
        const float total = lw + 6 * z + 160 * z + 6 * z + vw + 2 * z + pw;
        float rx = x + (W - total) / 2;
        const float mid = y + rowH / 2;
        pushUiFont(9, false);
        drawTextAt(dl, ImVec2(rx, mid - ImGui::GetFontSize() / 2), 0xFF6080A0, label);
        popFont();
        rx += lw + 6 * z;
        ImGui::SetCursorScreenPos(ImVec2(rx, mid - 8 * z));
        // The grab area is 16 zoomed pixels high, twice the painted bar, and makes the knob easier
        // to hit.
        ImGui::InvisibleButton("##repair-slider", ImVec2(160 * z, 16 * z));
        if (ImGui::IsItemHovered() || ImGui::IsItemActive()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        if (ImGui::IsItemActive()) {
            // An active item keeps following the mouse outside its area, hence the clamp. The 99
            // steps plus 1 map the ends to 1 and 100, never 0. At zoom 1, 80 pixels in gives 0.5 *
            // 99 = 49.5, rounded to 50, so 51 percent.
            const float tt = std::clamp((ImGui::GetIO().MousePos.x - rx) / (160 * z), 0.0f, 1.0f);
            setRepairPercent(int32_t(std::lround(tt * 99)) + 1);
        }
        fillGradientV(dl, ImVec2(rx, mid - 4 * z), ImVec2(rx + 160 * z, mid + 4 * z), 0xFF070D1A, 0xFF09152B);
        dl->AddRect(ImVec2(rx, mid - 4 * z), ImVec2(rx + 160 * z, mid + 4 * z), 0xFF1A5E7A, 4 * z);
        // The inverse of the mapping above: 1 puts the knob at the left end and 100 at the right
        // end.
        const float kx = rx + float(repairFinePercent - 1) * 160 * z / 99;
        dl->AddCircleFilled(ImVec2(kx, mid), 7 * z, 0xFF10405A, 20);
        dl->AddCircleFilled(ImVec2(kx, mid), 5 * z, 0xFF00D7FF, 20);
        dl->AddCircleFilled(ImVec2(kx, mid + 2 * z), 3 * z, 0xFF27A2C9, 16);
        rx += 160 * z + 6 * z;
        pushUiFont(11, true);
        drawTextAt(dl, ImVec2(rx, mid - vh / 2), 0xFF00D7FF, value);
        popFont();
        pushUiFont(11, false);
        drawTextAt(dl, ImVec2(rx + vw + 2 * z, mid - vh / 2), 0xFF6080A0, "%");
        popFont();
        y += rowH + 6 * z;
    }

    // Durability after the chosen repair.
    {
        const ImVec2 b0(x, y), b1(x + W, y + 8 * z);
        dl->AddRectFilled(b0, b1, 0x73000000, 4 * z);
        // Durability 60 with a gain of 25 shows 85: at W = 372 the fill ends 1 + 370 * 0.85 =
        // 315.5 pixels from x. The clamp keeps the fill inside the frame.
        const double shown = std::clamp(repairDurability + quote.gain, 0.0, 100.0);
        if (shown > 0) {
            const float fx = x + 1 + (W - 2) * float(shown / 100);
            fillGradientV(dl, ImVec2(x + 1, y + 1), ImVec2(fx, y + 4 * z), 0xFF5CB85C, 0xFF327D2E);
            fillGradientV(dl, ImVec2(x + 1, y + 4 * z), ImVec2(fx, b1.y - 1), 0xFF327D2E, 0xFF205E1B);
        }
        dl->AddRect(b0, b1, 0xFF1A5E7A, 4 * z, 0, 1.0f);
        y += 8 * z + 6 * z;
    }

    std::string status = repairStatus;
    if (repairState == 1) {
        // Rounded up, so the text counts 3, 2, 1: with 2.2 seconds left it reads 3s. The countdown
        // text replaces repairStatus only for display and leaves the stored text untouched.
        const double left = std::ceil(repairStateUntil - t);
        status = (repairItemName.empty() ? std::string(trText("Wird repariert"))
                                         : trServerText(repairItemName) + trText(" wird repariert")) +
                 " " + std::to_string(left < 1 ? 0 : int(left)) + "s";
    }
    pushUiFont(10, false);
    // An empty status still takes up one line, so the buttons do not jump when a text appears.
    const float sh = std::max(drawWrappedCentered(dl, ImVec2(x, y), W, 0xFF6080A0, status, true), ImGui::GetFontSize());
    popFont();
    y += sh + 12 * z;

    const float fh = camp::lineHeight(9, true) + 14 * z;
    const float cw = campModalButtonWidth(trText("ABBRECHEN"), 9, 96 * z);
    const float ow = campModalButtonWidth(trText("OK"), 9, 96 * z);
    const float bx0 = x + (W - (cw + 8 * z + ow)) / 2;
    bool cancelHovered = false;
    const bool cancel = hitArea("##rep-cancel", ImVec2(bx0, y), ImVec2(cw, fh), &cancelHovered, true);
    fillGradientV(dl, ImVec2(bx0, y), ImVec2(bx0 + cw, y + fh), 0xFF1A305C, 0xFF0B172F);
    dl->AddRect(ImVec2(bx0, y), ImVec2(bx0 + cw, y + fh), cancelHovered ? 0xFF00D7FF : 0xFF1A5E7A, 2 * z);
    pushUiFont(9, true);
    drawTextCentered(dl, ImVec2(bx0, y), ImVec2(bx0 + cw, y + fh), cancelHovered ? 0xFFFFFFFF : 0xFFA0D5E8,
                     toUpperUtf8(trText("ABBRECHEN")));
    popFont();
    // OK works only in state 0 with a share chosen, so a second click cannot start another repair
    // during the countdown, the request or the success display. It starts the countdown and sends
    // nothing itself.
    if (campModalButton("##rep-ok", ImVec2(bx0 + cw + 8 * z, y), ImVec2(ow, fh), trText("OK"), 1,
                        repairPercent >= 1 && repairState == 0, 9)) {
        repairState = 1;
        repairStateUntil = t + 3;
    }
    ImGui::SetCursorScreenPos(ImVec2(x, y + fh));
    // Nearly everything above is painted straight into the draw list, which ImGui does not count
    // as content. This item below the buttons gives the auto-sized window its height.
    ImGui::Dummy(ImVec2(W, 1));
    // In state 2 the request is already on its way: cancelling only closes the window, and the
    // reply is still evaluated at the top of a later call.
    if (cancel) {
        if (repairState == 1) repairState = 0; // within the countdown nothing is sent
        ImGui::CloseCurrentPopup();
    }
    // CloseCurrentPopup acts on the popup being built, so it has to come before EndPopup.
    if (finished) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}
