// The upgrade window: a table of the next ten levels (standard) or a chosen target level (premium).
#include "app/json_read.h"
#include "app/app_context.h"
#include "app/tasks.h"
#include "pages/camp/camp_items.h"
#include "pages/camp/camp_layout.h"
#include "pages/camp/camp_modal.h"
#include "pages/camp/camp_page.h"
#include "pages/camp/camp_prices.h"
#include "pages/camp/camp_shops.h"
#include "pages/page_json.h"
#include "ui/fonts.h"
#include "ui/image_draw.h"
#include "ui/modal.h"
#include "ui/translate.h"
#include "ui/widgets.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

ImU32 rgb(uint32_t v, uint8_t alpha = 255) { return rgbToCol32(v, alpha); }

// A button of the window's bottom rows. The kind decides both when it is enabled and what it
// sends: 0 closes the window, 1 buys one level, 2 buys ten, 3 buys up to the chosen target level.
struct UpgradeButton {
    std::string label;
    int kind;
};

} // namespace

// Works out the numbers the window shows and compares with the purse, from its arguments alone.
// drawUpgradeWindow calls it anew on each frame, so a changed level or target needs no
// invalidation. The table rows and the target figures are computed separately, both starting from
// the current level and value.
UpgradePlan planUpgrade(const CampExtra& x, const CampItemConfig& cfg, bool weapon, int32_t level, double current,
                        int32_t target) {
    // The level comes from the server; the loops below run from it to the target.
    level = std::clamp(level, 1, 250);
    UpgradePlan p;
    double value = current, cumulative = 0;
    // Up to ten rows, fewer near the cap: level 245 gives 246 to 250, and level 250 gives none.
    // Each value is derived from the one before it, so the levels have to be walked in order.
    for (int32_t L = level + 1; L <= 250 && int(p.rows.size()) < 10; ++L) {
        cumulative += upgradeStepCost(cfg, x.upgrade_cost_mul, L);
        value = upgradeLevelValue(cfg, weapon, x.gold_armor_ramp_level, L, value);
        p.rows.push_back({L, value, cumulative});
    }
    p.onePrice = upgradeStepCost(cfg, x.upgrade_cost_mul, level + 1);
    // The last row's running total, so near the cap it covers fewer than ten levels. With no rows
    // it is 0, which the window shows as a dash and treats as not for sale.
    p.tenPrice = p.rows.empty() ? 0 : p.rows.back().cumulativeCost;
    p.minTarget = std::min(level + 1, 250);
    // The lower bound is applied last and therefore wins. At level 40 the minimum is 41, so a
    // target of 30 becomes 41 and one of 300 becomes 250.
    p.target = std::max(std::min(target, 250), p.minTarget);
    // With both end costs known, the price is the difference between the curve at the target and
    // at the current level, multiplied and then rounded up once. Otherwise the single steps are
    // added up, as in the table.
    if (cfg.cost_l1 && cfg.cost_l250) {
        p.targetPrice = std::ceil(std::max(0.0, upgradeCost(*cfg.cost_l1, *cfg.cost_l250, p.target) -
                                                    upgradeCost(*cfg.cost_l1, *cfg.cost_l250, level)) *
                                  x.upgrade_cost_mul);
    } else {
        for (int32_t L = level + 1; L <= p.target; ++L) p.targetPrice += upgradeStepCost(cfg, x.upgrade_cost_mul, L);
    }
    // Replayed level by level from the current value, because upgradeLevelValue builds on the
    // previous result. At level 250 the loop does not run and the value stays as it is.
    p.targetValue = current;
    for (int32_t L = level + 1; L <= p.target; ++L)
        p.targetValue = upgradeLevelValue(cfg, weapon, x.gold_armor_ramp_level, L, p.targetValue);
    return p;
}

// Collects the answer to an upgrade once it has arrived and returns at once while it is pending.
// The red general error is set first, so each early return below leaves it standing; only an
// accepted reply turns the message green.
void CampPage::takeUpgradeReply() {
    if (!tasks::ready(upgradeReply)) return;
    const HttpResponse r = upgradeReply.get();
    // drawUpgradeWindow takes a valid handle as a running request, so the emptied one ends that
    // part of the busy state.
    upgradeReply = {};
    upgradeMessage = trText("Fehler beim Upgrade.");
    upgradeMessageColor = rgb(0xFF0000);
    const Json body = jsonParse(r.body);
    // A reply that is not an object, or whose members have other types, is a failed upgrade.
    if (!r.error.empty() || !body.is_object()) return;
    const std::string text = stripMarkup(camp::stringAt(body, "message"));
    // A missing member passes, one of the wrong type does not: a reply without "gold" is accepted,
    // one with "gold" as a string fails. This is checked before the purse or an item is touched,
    // so a malformed reply is not half applied.
    auto typed = [&](const char* key, bool number) {
        auto it = body.find(key);
        return it == body.end() || (number ? it->is_number() : it->is_boolean());
    };
    if (!typed("ok", false) || !typed("gold", true) || !typed("silver", true) || !typed("level", true)) return;
    if (camp::boolAt(body, "ok")) {
        writePurse(app->session, upgradePurseStamp, body);
        // The id may belong to either list, so both are searched. The new level is written
        // straight into the snapshot, and a reply without "level" keeps the old one. The suggested
        // target moves along: reaching 41 proposes 42, and 250 stays 250.
        for (auto* list : {&snapshot.armor_items, &snapshot.weapon_items})
            for (CampItem& i : *list)
                if (i.inventory_id == upgradeInventoryId) {
                    i.level = camp::intAt(body, "level", i.level);
                    upgradeTargetLevel = std::min(i.level + 1, 250);
                }
        upgradeMessage = text;
        upgradeMessageColor = rgb(0x00FF00);
        // For three seconds after a success the buying buttons stay disabled and the window shows
        // a countdown.
        upgradeCooldownUntil = now() + 3;
        refresh();
    } else if (!text.empty()) {
        // The server's reason replaces the general error but keeps its red colour.
        upgradeMessage = text;
    }
}

// Draws the window from the snapshot, the extra data and a fresh plan, top to bottom with y as the
// running position. The reply is taken before the popup is tested, so it is also collected when
// the window has been closed in the meantime. The premium flag chooses between the table with
// fixed amounts and the field for a target level.
void CampPage::drawUpgradeWindow() {
    takeUpgradeReply();
    const float z = uiZoom();
    // ImGui ties a popup to the ID stack it is opened from, so the request is only noted elsewhere
    // and carried out here, next to the matching begin call.
    if (upgradeOpenRequest) {
        ImGui::OpenPopup("##upgrade-modal");
        upgradeOpenRequest = false;
    }
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    ImGui::SetNextWindowPos(ImVec2(display.x * 0.5f, display.y * 0.5f), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    // A height of 0 lets ImGui fit the window to its content, which the Dummy at the end reports.
    ImGui::SetNextWindowSize(ImVec2(392 * z, 0));
    pushCampModalStyle();
    const bool open = beginModalPopup("##upgrade-modal", nullptr,
                                             ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                                 ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoScrollbar |
                                                 ImGuiWindowFlags_NoSavedSettings);
    // Popped before the early return, so the style stack is balanced whether or not the popup is
    // open.
    popCampModalStyle();
    if (!open) return;

    // Looked up on each frame, as the pointer leads into the snapshot's lists and must not outlive
    // a change to them. The first match wins, armour before weapons.
    const CampItem* item = nullptr;
    for (const auto* list : {&snapshot.armor_items, &snapshot.weapon_items})
        for (const CampItem& i : *list)
            if (!item && i.inventory_id == upgradeInventoryId) item = &i;
    auto cfgIt = extra.items.find(upgradeInventoryId);
    // Without the item or its configuration there is nothing to price, so the window closes.
    // EndPopup is still due because the begin call returned true.
    if (!item || cfgIt == extra.items.end()) {
        ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
        return;
    }
    const CampItemConfig& cfg = cfgIt->second;
    const bool weapon = upgradeIsWeapon;
    // The click that opened the window may still be registered on its first frame; counted as an
    // outside click, it would close the window again at once.
    bool close = !ImGui::IsWindowAppearing() && clickedOutsideWindow();
    drawCampModalFrame();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 wp = ImGui::GetWindowPos();
    const float ww = ImGui::GetWindowWidth();
    const float W = ImGui::GetContentRegionAvail().x;
    const float x = ImGui::GetCursorScreenPos().x;
    // Nearly everything below goes through the draw list, which does not move ImGui's cursor, so y
    // has to be advanced by hand after each block.
    float y = ImGui::GetCursorScreenPos().y;

    // The displayed strength or defence is preferred where the extra data has one for this item;
    // the item's own base value is the fallback. The plan builds its values on this number.
    double current = item->base_strength;
    if (weapon) {
        auto w = extra.weapons.find(item->inventory_id);
        if (w != extra.weapons.end()) current = w->second.display_strength;
    } else {
        auto d = extra.armor_defense.find(item->inventory_id);
        current = d != extra.armor_defense.end() ? d->second : item->base_defense;
    }
    const std::string currency = trText(cfg.currency_gold ? "Gold" : "Silber");
    const double supply = cfg.currency_gold ? app->session.gold : app->session.silver;
    // Covers both the running request and the pause after a success, so a second purchase cannot
    // replace a reply still awaited.
    const bool busy = upgradeReply.valid() || now() < upgradeCooldownUntil;
    // Only the upper bound is enforced here. A number below the minimum is left alone because it
    // may be half typed: on the way to 120 the field briefly holds 1, while the plan already
    // counts with its own minimum.
    if (upgradeTargetLevel > 250) upgradeTargetLevel = 250;
    // Made before the input field is handled, so the figures belong to the target as it stood at
    // the start of the frame.
    const UpgradePlan plan = planUpgrade(extra, cfg, weapon, item->level, current, upgradeTargetLevel);
    const bool premium = extra.upgrade_premium;

    // Close box.
    {
        const ImVec2 c0(wp.x + ww - 10 * z - 22 * z, wp.y + 8 * z), c1(c0.x + 22 * z, c0.y + 22 * z);
        bool hovered = false;
        if (hitArea("##up-close", c0, ImVec2(22 * z, 22 * z), &hovered, true)) close = true;
        fillGradientV(dl, c0, c1, rgb(0xD1C4AB), rgb(0xB8A88A));
        dl->AddRect(c0, c1, rgb(hovered ? 0xC9A962 : 0x7A5E1A), 2 * z, 0, 1.0f);
        pushUiFont(15, true);
        drawTextCentered(dl, c0, c1, rgb(hovered ? 0x000000 : 0x1A1A1A), "×");
        popFont();
    }
    pushUiFont(13, true);
    drawTextCentered(dl, ImVec2(x + 8 * z, y + 2 * z), ImVec2(x + W - 28 * z, y + 2 * z + ImGui::GetFontSize()),
                     rgb(0xE8D5A0), trText(weapon ? "STÄRKE ERHÖHEN" : "SCHUTZ ERHÖHEN"));
    y += 2 * z + ImGui::GetFontSize() + 10 * z;
    popFont();
    dl->AddLine(ImVec2(x, y), ImVec2(x + W, y), rgb(0x7A5E1A), 1.0f);
    y += 12 * z;

    const ImVec2 b0(x + 4 * z, y), b1(x + 4 * z + 92 * z, y + 78 * z);
    dl->AddRectFilled(b0, b1, IM_COL32(0, 0, 0, 90));
    dl->AddRect(b0, b1, rgb(0x7A5E1A), 0, 0, 1.0f);
    if (!item->image_path.empty())
        drawImageContain(dl, assetPath(item->image_path), ImVec2(b0.x + 3 * z, b0.y + 3 * z),
                         ImVec2(b1.x - 3 * z, b1.y - 3 * z), 0.5f);
    float ty = y;
    const float tx = b1.x + 10 * z;
    pushUiFont(12, true);
    drawTextAt(dl, ImVec2(tx, ty), rgb(0xE8D5A0), trText(weapon ? "Waffe" : "Rüstung"));
    ty += ImGui::GetFontSize() + 4 * z;
    popFont();
    pushUiFont(11, false);
    ty += drawWrappedCentered(dl, ImVec2(tx, ty), x + W - 4 * z - tx, rgb(0xDCC89B),
                              std::string(trText("Hier erhöhst du die Stärke deiner Ausrüstung. Verstärke deine Waffen und "
                                                 "Rüstungen mit Silber oder Gold. ")) +
                                  trText("Erkämpfe Reichtum in der Arena."),
                              false);
    // The next block starts below the taller of the two columns, the text or the 78-unit picture
    // box.
    y = std::max(ty, b1.y) + 10 * z;
    if (premium) {
        y += drawWrappedCentered(dl, ImVec2(x + 4 * z, y), W - 8 * z, rgb(0xDCC89B),
                                 trText("Als Premium-Mitglied kannst du das gewünschte Level selbst festlegen (bis zum "
                                        "Maximallevel)."),
                                 false) +
             10 * z;
    }
    char line[256];
    // A translated pattern must keep %d before %s, since the level and the formatted number are
    // passed in that order. Longer text is cut at the buffer's size.
    std::snprintf(line, sizeof line,
                  matchingFormat(weapon ? "Aktuelle Angriffsstärke (Level %d) beträgt %s Angriffspunkte."
                                        : "Aktueller Schutz (Level %d) beträgt %s Schutzpunkte."),
                  item->level, formatNumber(std::round(current), 0).c_str());
    y += drawWrappedCentered(dl, ImVec2(x + 4 * z, y), W - 8 * z, rgb(0xDCC89B), line, false) + 10 * z;
    popFont();

    std::vector<UpgradeButton> buttons;
    // Stays -1 unless the target is confirmed in this very frame; the purchase below then prefers
    // it to the plan's older target.
    int32_t editedTarget = -1;
    if (!premium) {
        y += 8 * z;
        const float t0 = y;
        const float il = x + 2 * z, ir = x + W - 2 * z;
        // The level column has a fixed width; the value column gets 42 percent of the rest and the
        // costs 58. With 300 left over, the third column starts 126 after the second.
        const float col2 = il + 44 * z, col3 = col2 + 0.42f * (ir - col2);
        const float hh = camp::lineHeight(9, true) + 10 * z, rh = camp::lineHeight(10, false) + 10 * z;
        // The height is needed before the rows are drawn, because the draw list paints in call
        // order and the background has to lie beneath them. Without rows only the heading remains.
        const float th = 4 * z + hh + rh * float(plan.rows.size());
        dl->AddRectFilled(ImVec2(x, t0), ImVec2(x + W, t0 + th), IM_COL32(0, 0, 0, 90));
        fillGradientV(dl, ImVec2(il, t0 + 2 * z), ImVec2(ir, t0 + 2 * z + hh), rgb(0x5C2B12), rgb(0x3E1B09));
        pushUiFont(9, true);
        const float hy = t0 + 2 * z + (hh - ImGui::GetFontSize()) / 2;
        drawTextAt(dl, ImVec2(il + 8 * z, hy), rgb(0xFFD700), trText("LVL"));
        drawTextAt(dl, ImVec2(col2 + 8 * z, hy), rgb(0xFFD700), trText(weapon ? "STÄRKE" : "SCHUTZ"));
        drawTextAt(dl, ImVec2(col3 + 8 * z, hy), rgb(0xFFD700), trText("KOSTEN (KUM.)"));
        popFont();
        pushUiFont(10, false);
        float ry = t0 + 2 * z + hh;
        for (size_t i = 0; i < plan.rows.size(); ++i) {
            const UpgradeRow& r = plan.rows[i];
            if (i % 2 == 1) dl->AddRectFilled(ImVec2(il, ry), ImVec2(ir, ry + rh), rgb(0xFFD700, 10));
            const float ly = ry + (rh - ImGui::GetFontSize()) / 2;
            drawTextRight(dl, ImVec2(col2 - 8 * z, ly), rgb(0xE8D5A0), std::to_string(r.level));
            drawTextRight(dl, ImVec2(col3 - 8 * z, ly), rgb(0xE8D5A0), formatNumber(std::round(r.value), 0));
            drawTextRight(dl, ImVec2(ir - 8 * z, ly), rgb(0xFFD700), formatNumber(r.cumulativeCost, 0) + " " + currency);
            dl->AddLine(ImVec2(il, ry + rh - 1), ImVec2(ir, ry + rh - 1), rgb(0x7A5E1A, 90));
            ry += rh;
        }
        popFont();
        dl->AddRect(ImVec2(x, t0), ImVec2(x + W, t0 + th), rgb(0x7A5E1A), 3 * z, 0, 2 * z);
        y = t0 + th + 8 * z;
        {
            // The two parts use different fonts, so both are measured before either is drawn and
            // are then centred as one line. With W 300 and widths 60 and 40, the label starts at
            // 100 and the amount at 160.
            pushUiFont(10, false);
            const std::string a = trText("Dein Vorrat: ");
            const float wa = textWidth(a);
            popFont();
            pushUiFont(10, true);
            const std::string b = formatNumber(supply, 0) + " " + currency;
            const float wb = textWidth(b);
            drawTextAt(dl, ImVec2(x + (W - wa - wb) / 2 + wa, y), rgb(0xFFD700), b);
            const float lh = ImGui::GetFontSize();
            popFont();
            pushUiFont(10, false);
            drawTextAt(dl, ImVec2(x + (W - wa - wb) / 2, y), rgb(0xA08060), a);
            popFont();
            y += lh;
        }
        if (!upgradeMessage.empty()) {
            pushUiFont(10, true);
            y += drawWrappedCentered(dl, ImVec2(x, y), W, upgradeMessageColor, upgradeMessage, true);
            popFont();
        }
        y += 12 * z;
        buttons.push_back({trText("ABBRECHEN"), 0});
        buttons.push_back({trText("1× UPGRADE (") + formatNumber(plan.onePrice, 0) + " " + currency + ")", 1});
        buttons.push_back({trText("10× UPGRADE (") + (plan.tenPrice > 0 ? formatNumber(plan.tenPrice, 0) : "—") + " " +
                               currency + ")",
                           2});
    } else {
        const float p0 = x + 2 * z, p1 = x + W - 2 * z;
        const float b11 = camp::lineHeight(11, true);
        // Adds up the panel's parts: 8 above the heading, 6 below it, 30 for the field and 8
        // underneath make the 52 beside the heading's own line.
        const float ph = b11 + 52 * z;
        fillGradientV(dl, ImVec2(p0, y), ImVec2(p1, y + ph), rgb(0x4A1C10), rgb(0x2C1008));
        dl->AddRect(ImVec2(p0, y), ImVec2(p1, y + ph), rgb(0x5A2A14), 0, 0, 1.0f);
        // The value column has to clear the controls to its left: field 56, arrows 16, gap 6 and
        // OK 42 take 120 of the 156.
        const float xl = p0 + 10 * z, xv = xl + 156 * z, xp = p1 - 98 * z;
        pushUiFont(11, true);
        drawTextAt(dl, ImVec2(xl, y + 8 * z), rgb(0xC4A870), trText("Lvl"));
        drawTextAt(dl, ImVec2(xv, y + 8 * z), rgb(0xC4A870), trText(weapon ? "Stärke" : "Schutz"));
        drawTextAt(dl, ImVec2(xp, y + 8 * z), rgb(0xC4A870), currency);
        popFont();
        const float iy = y + 8 * z + b11 + 6 * z;
        pushUiFont(13, true);
        ImGui::SetCursorScreenPos(ImVec2(xl, iy));
        // The padding brings the field to the 30 units of its neighbours: a 14-pixel font at zoom
        // 1 gets 8 above and below. A larger font must not make it negative.
        ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(6 * z, std::max(0.0f, (30 * z - ImGui::GetFontSize()) / 2)));
        ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1.0f);
        ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 2 * z);
        ImGui::PushStyleColor(ImGuiCol_Text, rgb(0xE0B84A));
        ImGui::PushStyleColor(ImGuiCol_FrameBg, rgb(0x1A0D07));
        ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, rgb(0x24120A));
        ImGui::PushStyleColor(ImGuiCol_FrameBgActive, rgb(0x2B1509));
        ImGui::PushStyleColor(ImGuiCol_Border, rgb(0x8A6A28));
        ImGui::SetNextItemWidth(56 * z);
        int typed = upgradeTargetLevel;
        // A step of 0 hides ImGui's own plus and minus buttons; the arrows drawn further down take
        // their place.
        ImGui::InputInt("##up-target", &typed, 0, 0);
        if (typed != upgradeTargetLevel) upgradeTargetLevel = typed;
        // Refers to the last item submitted, so it has to follow the input directly. It reports
        // the moment an edited field is left, whereas the target itself already follows each
        // change of the typed number.
        const bool edited = ImGui::IsItemDeactivatedAfterEdit();
        ImGui::PopStyleColor(5);
        ImGui::PopStyleVar(3);
        popFont();
        bool changed = edited;
        const float sx = xl + 56 * z;
        dl->AddRectFilled(ImVec2(sx, iy), ImVec2(sx + 16 * z, iy + 30 * z), rgb(0x2B1509));
        dl->AddRect(ImVec2(sx, iy), ImVec2(sx + 16 * z, iy + 30 * z), rgb(0x8A6A28), 2 * z);
        dl->AddLine(ImVec2(sx, iy + 15 * z), ImVec2(sx + 16 * z, iy + 15 * z), rgb(0x8A6A28));
        bool upHover = false, downHover = false;
        if (hitArea("##up-spin-up", ImVec2(sx, iy), ImVec2(16 * z, 15 * z), &upHover, true)) {
            // Starts from at least one below the minimum, so a half-typed number jumps straight to
            // a usable level: with minimum 41, a 7 becomes 41 and a 41 becomes 42. Going past 250
            // is undone by the clamp below.
            upgradeTargetLevel = std::max(upgradeTargetLevel, plan.minTarget - 1) + 1;
            changed = true;
        }
        if (hitArea("##up-spin-dn", ImVec2(sx, iy + 15 * z), ImVec2(16 * z, 15 * z), &downHover, true)) {
            upgradeTargetLevel -= 1;
            changed = true;
        }
        pushUiFont(8, true);
        drawTextCentered(dl, ImVec2(sx, iy), ImVec2(sx + 16 * z, iy + 15 * z), rgb(upHover ? 0xFFD700 : 0xE0B84A), "▲");
        drawTextCentered(dl, ImVec2(sx, iy + 15 * z), ImVec2(sx + 16 * z, iy + 30 * z),
                         rgb(downHover ? 0xFFD700 : 0xE0B84A), "▼");
        popFont();
        const ImVec2 o0(sx + 16 * z + 6 * z, iy), o1(o0.x + 42 * z, iy + 30 * z);
        bool okHover = false;
        // OK only confirms the number and brings it into range; buying is left to the button at
        // the bottom.
        if (hitArea("##up-target-ok", o0, ImVec2(42 * z, 30 * z), &okHover, true)) changed = true;
        fillGradientV(dl, o0, o1, rgb(0x3A2414), rgb(0x1C1008));
        dl->AddRect(o0, o1, rgb(okHover ? 0xC9A962 : 0x8A6A28), 2 * z);
        pushUiFont(11, true);
        drawTextCentered(dl, o0, o1, rgb(okHover ? 0xFFFFFF : 0xE8D5A0), trText("OK"));
        popFont();
        if (changed) {
            // This is where a number below the minimum is finally corrected: stepping down from 41
            // at level 40 gives 40 and returns to 41. planUpgrade keeps minTarget at 250 or less,
            // as std::clamp requires.
            upgradeTargetLevel = std::clamp(upgradeTargetLevel, plan.minTarget, 250);
            editedTarget = upgradeTargetLevel;
        }
        pushUiFont(12, true);
        const float vy = iy + (30 * z - ImGui::GetFontSize()) / 2;
        // These figures come from the plan made earlier in the frame, so a target changed just now
        // shows its value and price on the next one.
        const std::string v = formatNumber(std::round(plan.targetValue), 0), pr = formatNumber(plan.targetPrice, 0);
        drawTextAt(dl, ImVec2(xv + 1, vy + 1), rgb(0x000000), v);
        drawTextAt(dl, ImVec2(xv, vy), rgb(0xE0B84A), v);
        drawTextAt(dl, ImVec2(xp + 1, vy + 1), rgb(0x000000), pr);
        drawTextAt(dl, ImVec2(xp, vy), rgb(0xE0B84A), pr);
        popFont();
        y += ph;
        if (!upgradeMessage.empty()) {
            y += 10 * z;
            pushUiFont(10, true);
            y += drawWrappedCentered(dl, ImVec2(x, y), W, upgradeMessageColor, upgradeMessage, true);
            popFont();
            y += 8 * z;
        } else {
            y += 14 * z;
        }
        buttons.push_back({trText("Jetzt upgraden"), 3});
    }

    // Buttons in centred rows.
    const float font = premium ? 11.0f : 9.0f;
    const float bh = camp::lineHeight(font, true) + (premium ? 16 : 14) * z;
    const float minW = (premium ? 160 : 100) * z;
    size_t i = 0;
    // Fills each row with as many buttons as fit. With W 300, a gap of 8 and widths 100, 150 and
    // 150, the first two take 258 and the third starts a new row.
    while (i < buttons.size()) {
        size_t j = i;
        float rowW = 0;
        while (j < buttons.size()) {
            const float bw = campModalButtonWidth(buttons[j].label, font, minW);
            // The first button of a row is accepted even if it is wider than W; otherwise j would
            // stay at i and the outer loop would never end.
            if (j > i && rowW + 8 * z + bw > W) break;
            rowW += (j > i ? 8 * z : 0) + bw;
            ++j;
        }
        float bx = x + (W - rowW) / 2;
        for (size_t k = i; k < j; ++k) {
            const UpgradeButton& b = buttons[k];
            // Measured with the same arguments as in the row calculation, or the row would no
            // longer be centred.
            const float bw = campModalButtonWidth(b.label, font, minW);
            bool enabled = true;
            // Buying needs an idle state and enough of the item's currency. Cancelling has no
            // condition, so the window can be left while a request runs.
            if (b.kind == 1) enabled = !busy && supply >= plan.onePrice;
            if (b.kind == 2) enabled = !busy && plan.tenPrice > 0 && plan.tenPrice <= supply;
            if (b.kind == 3) enabled = !busy && supply >= plan.targetPrice;
            // Built from the kind and not from the label, whose price changes; ImGui needs the
            // same id across frames to link a press with its release.
            const std::string id = "##up-btn" + std::to_string(b.kind);
            if (campModalButton(id.c_str(), ImVec2(bx, y), ImVec2(bw, bh), b.label, b.kind == 0 ? 0 : b.kind == 3 ? 2 : 1,
                                enabled, font)) {
                const std::string inv = std::to_string(upgradeInventoryId);
                if (b.kind == 0) close = true;
                else if (b.kind == 3)
                    postUpgrade({{"action", "upgrade_item"},
                                 {"inventory_id", inv},
                                 {"upgrade_target_level", std::to_string(editedTarget >= 0 ? editedTarget : plan.target)},
                                 {"ajax", "1"}});
                else
                    postUpgrade({{"action", "upgrade_item"},
                                 {"inventory_id", inv},
                                 {"upgrade_amount", b.kind == 1 ? "1" : "10"},
                                 {"ajax", "1"}});
            }
            bx += bw + 8 * z;
        }
        // The gap belongs between rows, so the last one adds none.
        y += bh + (j < buttons.size() ? 8 * z : 0);
        i = j;
    }
    if (now() < upgradeCooldownUntil) {
        y += 8 * z;
        const std::string name = itemDisplayName(extra, *item, weapon);
        // Rounded up, so 2.1 seconds left read as 3s. An item without a name gets the general
        // wording.
        const std::string text = (name.empty() ? std::string(trText("Wird verbessert"))
                                               : trServerText(name) + trText(" wird verbessert")) +
                                 " " + std::to_string(int(std::ceil(upgradeCooldownUntil - now()))) + "s";
        pushUiFont(11, true);
        y += drawWrappedCentered(dl, ImVec2(x, y), W, rgb(0xFFCC00), text, true);
        popFont();
    }
    // Drawn shapes do not count towards ImGui's content size. This item at the final y is what
    // makes the automatic window height include them.
    ImGui::SetCursorScreenPos(ImVec2(x, y));
    ImGui::Dummy(ImVec2(W, 1));
    // Left until the end so that the frame is drawn in full, but still before EndPopup, because
    // the call acts on the popup being built.
    if (close) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}
