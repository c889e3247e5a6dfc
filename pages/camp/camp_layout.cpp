/*
 * Measures and draws the camp page anew in each call of CampPage::draw, which returns the height
 * it used. Later drawing covers earlier drawing, so the order runs from background to columns,
 * then curtain, then dialogs. Heights are computed before the columns are drawn, because the
 * armour and weapon lists are aligned to the bottom of the tallest column; the measuring helpers
 * must therefore agree with what the drawing code takes up. The curtain hides a change of data:
 * while it closes, replies are left unpolled, and it reopens once they are in or a time limit has
 * passed.
 */
#include "pages/camp/camp_layout.h"

#include "app/ascii_text.h"
#include "pages/camp/camp_page.h"
#include "ui/fonts.h"
#include "ui/image_draw.h"
#include "ui/modal.h"
#include "ui/texture_cache.h"
#include "ui/torch.h"
#include "ui/translate.h"
#include "ui/widgets.h"

#include <algorithm>
#include <cmath>

namespace camp {

std::string skinAsset(const std::string& name) {
    return assetPath((skinIndex() == 1 ? "assets/ostrel-reference/dark/" : "assets/ostrel-reference/") + name);
}

std::string campBackgroundPath() { return skinAsset("lager.webp"); }

bool darkSkinButton(const char* id, ImVec2 pos, ImVec2 size, const std::string& label, float fontSize, bool enabled) {
    bool hovered = false;
    const bool clicked = hitArea(id, pos, size, &hovered, enabled);
    hovered = hovered && enabled;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 max(pos.x + size.x, pos.y + size.y);
    fillGradientV(dl, pos, max, hovered ? 0xFF88736A : 0xFF68554A, hovered ? 0xFF54423A : 0xFF40302A);
    drawImage(dl, skinAsset(hovered ? "button-hover.webp" : "button-normal.webp"), pos, max);
    dl->AddRect(pos, max, 0xFF30221A, 0, 0, 1.0f);
    // Drawn before the label, so the veil dims the picture but not the text.
    if (!enabled) dl->AddRectFilled(pos, max, 0x8C100A08);
    pushUiFont(fontSize, true);
    dl->PushClipRect(pos, max, true);
    drawTextCentered(dl, pos, max, enabled ? 0xFFFAF4F0 : 0xFFBCA89A, label);
    dl->PopClipRect();
    popFont();
    return clicked;
}

bool pageButton(const char* id, ImVec2 pos, ImVec2 size, const std::string& label, float fontSize, bool enabled) {
    if (skinIndex() == 1) return darkSkinButton(id, pos, size, label, fontSize, enabled);
    return darkButton(id, pos, size, label, fontSize, enabled);
}

std::string toLowerAscii(std::string text) { return lowerAscii(std::move(text)); }

// Slow at both ends: 0.25 gives 0.0625 and 0.75 gives 0.9375, and the two halves meet at 0.5. The
// clamp matters to drawCurtain, whose time quotient can pass 1 in the last frame of a movement.
float easeInOutCubic(float t) {
    t = std::clamp(t, 0.0f, 1.0f);
    if (t < 0.5f) return 4 * t * t * t;
    const float u = 2 - 2 * t;
    return 1 - u * u * u / 2;
}

// Gaps lie only between rows: three rows of 49 with a gap of 2 make 151. An empty list takes 50 z,
// the height in which emptyListNote centres its text.
float listHeight(float rowHeight, int count, float gap) {
    if (count <= 0) return 50 * uiZoom();
    return float(count) * rowHeight + float(count - 1) * gap;
}

float lineHeight(float size, bool bold) {
    pushUiFont(size, bold);
    const float h = ImGui::GetFontSize();
    popFont();
    return h;
}

// draw reserves this height for drawGladiatorPanel and puts the controls beneath it, so a change
// to the panel's contents has to be repeated here. The large middle part is 92 z or nine text
// lines, whichever is more.
float gladiatorPanelHeight(const CampExtra& extra) {
    const float z = uiZoom();
    const float b10 = lineHeight(10, true), r10 = lineHeight(10, false), r9 = lineHeight(9, false),
                r8 = lineHeight(8, false);
    const float pumpkin = extra.halloween_event ? 4 * z + std::max(r9 + 10 * z, 28 * z) : 0.0f;
    return 2 * z + (b10 + 6 * z) + 3 * z + std::max(92 * z, 9 * (r10 + 3 * z)) + 3 * z + (b10 + 6 * z) + 3 * z +
           (2 * r8 + 58 * z) + 3 * z + (b10 + 4 * z) + pumpkin + 2 * z;
}

// The row must hold the tallest of three things side by side: the name with four text lines, the
// three buttons, or the picture with its bar. With z = 1 and fonts 9, 8 and 7 high these are 41,
// 37 and 45, so the row is 49 high.
float equipmentRowHeight() {
    const float z = uiZoom();
    const float b9 = lineHeight(9, true), r8 = lineHeight(8, false), b7 = lineHeight(7, true);
    return 4 * z + std::max({b9 + 4 * r8, 4 * z + 3 * (b7 + 4 * z), 45 * z});
}

// The comparison is exact, including case. A known name still yields the general picture as long
// as its own texture has no drawId.
std::string gladiatorPicturePath(const std::string& name) {
    static const char* const known[] = {"Versus", "Magnus", "Priscus", "Valerias"};
    for (const char* k : known)
        if (name == k) {
            const std::string path = assetPath("assets/images/chars/" + toLowerAscii(name) + "/full_ostrel.webp");
            if (getTexture(path)->drawId) return path;
            break;
        }
    return assetPath("assets/ostrel-reference/gladiator-main.webp");
}

// Looks for the name as a part of the lower-cased display name, and the first match wins. An
// unknown name gives an empty path, which the caller has to handle. Tiers are brought into 1 to 3:
// 0 becomes 1, 7 becomes 3.
std::string gladiatorModelPath(const std::string& displayName, int tier) {
    const std::string name = toLowerAscii(displayName);
    const int t = std::max(tier, 1);
    const std::string d = std::to_string(std::min(t, 3));
    if (name.find("magnus") != std::string::npos) return "assets/models/magnus_tier" + d + "/magnus_tier" + d + "_idle.glb";
    if (name.find("priscus") != std::string::npos)
        return "assets/models/priscus_tier" + d + "/priscus_tier" + d + "_idle.glb";
    if (name.find("versus") != std::string::npos)
        return t >= 3 ? "assets/models/versus_tier3/versus_idle.glb"
                      : "assets/models/versus_tier" + d + "/versus_tier" + d + "_idle.glb";
    if (name.find("valeri") != std::string::npos)
        return t >= 3 ? "assets/models/neu/neu_idle.glb"
                      : "assets/models/valerias_tier" + d + "/valerias_tier" + d + "_idle.glb";
    return {};
}

} // namespace camp

using namespace camp;

namespace {

// The warm light and drifting embers of the gold skin's camp.
void drawCampFire(ImDrawList* dl, float x, float T, float width, float P, double t) {
    const float z = uiZoom();
    drawTorchLight(dl, x + 0.74f * width, T + 0.28f * P, 0.18f * width, 0.26f * P, 1.0f, 0.55f, 0.16f, 0.36f);
    drawTorchLight(dl, x + 0.18f * width, T + 0.46f * P, 0.14f * width, 0.2f * P, 1.0f, 0.48f, 0.14f, 0.2f);
    auto frac = [](double v) { return float(v - std::floor(v)); };
    const float pi = 3.14159265f;
    // u is the way from bottom to top and wraps after 1 / 0.045, about 22 seconds. The sine fades
    // the light to nothing at both ends, so the jump back to the bottom does not show.
    for (int i = 0; i < 3; ++i) {
        const float u = frac(0.31 * i + 0.045 * t), v = frac(0.29 * i + 0.17);
        drawTorchLight(dl, x + (0.22f + 0.56f * v) * width, T + (0.1f + 0.72f * (1 - u)) * P, 16 * z, 20 * z, 1.0f,
                       0.78f, 0.32f, 0.14f * std::sin(pi * u));
    }
    // Each ember climbs at its own pace, k = 0 the slowest. (47 * k) % 100 scatters neighbours
    // across the width: 0, 47, 94, 41.
    for (int k = 0; k < 12; ++k) {
        const float u = frac((0.016 + 0.0012 * k) * t + 0.17 * k);
        const int alpha = int(32 * std::sin(pi * u));
        if (alpha <= 0) continue;
        dl->AddCircleFilled(ImVec2(x + (0.1f + 0.8f * float((47 * k) % 100) / 100) * width,
                                   T + (0.05f + 0.88f * (1 - u)) * P),
                            1.1f * z, ImU32(alpha) << 24 | 0x8cbad6u, 6);
    }
}

void emptyListNote(ImDrawList* dl, float left, float top, float width) {
    pushUiFont(11, false);
    drawTextCentered(dl, ImVec2(left, top), ImVec2(left + width, top + 50 * uiZoom()), 0xff555555,
                     trText("Inventar ist leer."));
    popFont();
}

} // namespace

float CampPage::draw(ImVec2 origin, float width) {
    // Starts the first load. The test of loadError keeps a failed load from being started again in
    // each frame; the reload button clears the error.
    if (!loaded && !snapshotReply.valid() && loadError.empty()) refresh();
    // In state 1 the curtain is still closing, so replies wait and new data does not appear in
    // plain view. State 2 then waits for the same replies.
    if (curtainState != 1) pollReplies();

    const float z = uiZoom();
    const bool dark = skinIndex() == 1;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const float x = origin.x, y = origin.y;

    // Title band with its help mark.
    const ImVec2 bandMin(x, y + 2 * z), bandMax(x + width, y + 30 * z);
    fillGradientV(dl, bandMin, bandMax, dark ? 0xff38241a : 0xff10205a, dark ? 0xff18100c : 0xff08123a);
    dl->AddRect(bandMin, bandMax, dark ? 0xff18100a : 0xff08102a);
    pushUiFont(11, true);
    drawTextCentered(dl, bandMin, bandMax, dark ? 0xffdcd0c8 : 0xffa0d9f0,
                     trText("BEREITE DEINEN GLADIATOR AUF DEN KAMPF VOR:"));
    popFont();
    const ImVec2 mark(bandMax.x - 18 * z, (bandMin.y + bandMax.y) * 0.5f);
    dl->AddCircleFilled(mark, 8 * z, 0xff27a2c9, 24);
    pushUiFont(10, true);
    drawTextCentered(dl, ImVec2(mark.x - 8 * z, mark.y - 8 * z), ImVec2(mark.x + 8 * z, mark.y + 8 * z), 0xff080e1a, "?");
    popFont();

    const float T = y + 33 * z;
    if (!loaded) {
        const ImVec2 max(x + width, T + 500 * z);
        dl->AddRectFilled(ImVec2(x, T), max, dark ? 0xff18100c : 0xff080f1c);
        drawImage(dl, campBackgroundPath(), ImVec2(x, T), max);
        dl->AddRect(ImVec2(x, T), max, dark ? 0xff60483a : 0xff223a5a, 0, 0, 2 * z);
        pushUiFont(12, true);
        const ImVec2 tMin(x, T + 200 * z), tMax(x + width, T + 230 * z);
        if (!loadError.empty()) drawTextCentered(dl, tMin, tMax, 0xff6060ff, loadError);
        else drawTextCentered(dl, tMin, tMax, 0xffa0d5e8, trText("Lade Lagerstätte ..."));
        popFont();
        if (!loadError.empty() &&
            skinButton("##reload", ImVec2(x + width / 2 - 70 * z, T + 240 * z), ImVec2(140 * z, 26 * z),
                       trText("ERNEUT LADEN"), 10, true, true, 0xff08121a)) {
            loadError.clear();
            refresh();
        }
        return T + 504 * z - y;
    }

    // Three columns: armour left, the gladiator and the camp's controls in the middle, weapons right.
    const float L1 = x + 10 * z;
    // The 32 z are two outer margins of 10 z and two gaps of 6 z. With width 832 and z = 1, A is
    // 800: columns of 216, 368 and 216 start at 10, 232 and 606 from x.
    const float A = width - 32 * z;
    const float C1 = 0.27f * A, C2 = 0.46f * A;
    const float L2 = L1 + C1 + 6 * z, L3 = L2 + C2 + 6 * z;
    const float R = T + 8 * z;
    const float G = infoHidden ? 0.0f : gladiatorPanelHeight(extra);
    // With the info panel hidden, 240 z stay reserved, so the gladiator's picture keeps its room
    // above the armour.
    const float G2 = std::max(G, 240 * z);
    const float S = lineHeight(9, true) + 6 * z;
    const float rowH = equipmentRowHeight();
    const float HA = listHeight(rowH, int(snapshot.armor_items.size()), 2 * z);
    const float HW = listHeight(rowH, int(snapshot.weapon_items.size()), 2 * z);
    // The fixed heights 64, 52 and 48 z and their gaps are repeated where the middle column is
    // drawn below; both places must change together.
    const float M = G2 + 4 * z + S + 4 * z + 64 * z + 4 * z + 52 * z + 4 * z + 48 * z;
    // Armour is counted from beneath G2, as its list stands under the picture, while weapons may
    // use the full height.
    const float H = std::max({M, G2 + 4 * z + HA, HW});
    const float P = std::max(H + 18 * z, 500 * z);
    const ImVec2 panelMin(x, T), panelMax(x + width, T + P);

    dl->AddRectFilled(panelMin, panelMax, dark ? 0xff18100c : 0xff080f1c);
    drawImage(dl, campBackgroundPath(), panelMin, panelMax);
    if (!dark) drawCampFire(dl, x, T, width, P, now());

    // The gladiator's full picture stands behind the armour column.
    {
        const float armourTop = R + H - HA;
        const float N = std::min(360 * z, C1);
        const float bottom = armourTop + 30 * z;
        // The picture reaches 30 z behind the top of the armour list. Since H is at least G2 + 4 z
        // + HA, 274 z or more are available here.
        const float h = std::min(360 * z, bottom - R);
        const float left = L1 + (C1 - N) * 0.5f;
        dl->PushClipRect(ImVec2(x + 2 * z, T + 2 * z), ImVec2(panelMax.x - 2 * z, panelMax.y - 2 * z), true);
        if (h > 0)
            drawImageFadeOut(dl, gladiatorPicturePath(snapshot.character_display), ImVec2(left, bottom - h),
                             ImVec2(left + N, bottom), 0.62f);
        dl->PopClipRect();
    }
    dl->AddRect(panelMin, panelMax, dark ? 0xff60483a : 0xff223a5a, 0, 0, 2 * z);

    // Armour and weapons, bottom-aligned in their columns.
    {
        float top = R + H - HA;
        if (snapshot.armor_items.empty()) emptyListNote(dl, L1, top, C1);
        // Rows out of view are skipped: a long list must not overflow the frame's draw list.
        auto inView = [&](float x, float y) { return ImGui::IsRectVisible(ImVec2(x, y), ImVec2(x + C1, y + rowH)); };
        for (const CampItem& item : snapshot.armor_items) {
            if (inView(L1, top)) drawItemRow(item, false, ImVec2(L1, top), C1);
            // Skipped rows advance too, so positions do not depend on scrolling. The 2 z must
            // equal the gap given to listHeight, or the list misses the bottom edge.
            top += rowH + 2 * z;
        }
        top = R + H - HW;
        // HW was counted from snapshot.weapon_items, so the bottom edge fits only if this list has
        // the same length.
        const std::vector<const CampItem*> weapons = orderedWeapons();
        if (weapons.empty()) emptyListNote(dl, L3, top, C1);
        for (const CampItem* item : weapons) {
            if (inView(L3, top)) drawItemRow(*item, true, ImVec2(L3, top), C1);
            top += rowH + 2 * z;
        }
    }

    // Middle column.
    if (!infoHidden) drawGladiatorPanel(ImVec2(L2, R), C2);
    {
        const ImVec2 sMin(L2, R + G2 + 4 * z), sMax(L2 + C2, R + G2 + 4 * z + S);
        bool hovered = false;
        // The heights were computed above with the old value, so in this frame only the label
        // changes; the layout follows in the next.
        if (hitArea("##hideinfo", sMin, ImVec2(C2, S), &hovered, true)) infoHidden = !infoHidden;
        fillGradientV(dl, sMin, sMax, 0xff1c3d6e, 0xff12294a);
        drawImage(dl, skinAsset("panel-header.webp"), sMin, sMax);
        dl->AddRect(sMin, sMax, hovered ? 0xff27a2c9 : 0xff30446a);
        pushUiFont(9, true);
        drawTextCentered(dl, sMin, sMax, 0xffc0e0f0, trText(infoHidden ? "INFOS EINBLENDEN" : "INFOS AUSBLENDEN"));
        popFont();
        float yy = sMax.y + 4 * z;
        drawActionBar(ImVec2(L2, yy), C2, 64 * z);
        yy += 64 * z + 4 * z;
        drawAlloyQuickPanel(ImVec2(L2, yy), C2, 52 * z);
        yy += 52 * z + 4 * z;
        drawAbilityShop(ImVec2(L2, yy), C2, 48 * z);
    }

    const float A2 = drawAlloyShop(ImVec2(x, T + P + 4 * z), width);
    const float used = T + P + 4 * z + A2 + 4 * z - y;

    // Needs the final height, hence its place after the shop. The dialogs come last, so requests
    // raised by clicks on the rows can reach them in the same frame.
    drawCurtain(origin, width, used);
    drawConfirmDialog();
    drawAmmoWindow();
    drawUpgradeWindow();
    drawRepairWindow();
    drawInfoModal();
    drawHappyHour();
    return used;
}

void CampPage::drawConfirmDialog() {
    const float z = uiZoom();
    // ImGui ties a popup's id to the id stack, so it is opened here, next to its begin call, and
    // not where the flag was raised. Clearing the flag opens it once per request.
    if (confirmOpenRequest) {
        ImGui::OpenPopup("##lager-modal");
        confirmOpenRequest = false;
    }
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    ImGui::SetNextWindowPos(ImVec2(display.x * 0.5f, display.y * 0.5f), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(380 * z, 0));
    ImGui::PushStyleColor(ImGuiCol_PopupBg, 0xfa080f1c);
    ImGui::PushStyleColor(ImGuiCol_Border, 0xff27a2c9);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 2 * z);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(14 * z, 12 * z));
    if (beginModalPopup("##lager-modal", nullptr,
                               ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoSavedSettings)) {
        ImDrawList* dl = ImGui::GetWindowDrawList();
        const float contentW = ImGui::GetContentRegionAvail().x;
        const float left = ImGui::GetCursorScreenPos().x;
        pushUiFont(14, true);
        const float tw = textWidth(confirmTitle);
        drawTextAt(dl, ImVec2(left + std::max(0.0f, (contentW - tw) * 0.5f), ImGui::GetCursorScreenPos().y),
                   0xff00d7ff, confirmTitle);
        // Text put straight into the draw list does not move ImGui's cursor; the dummy reserves
        // its line.
        ImGui::Dummy(ImVec2(contentW, ImGui::GetFontSize()));
        popFont();
        ImGui::Dummy(ImVec2(contentW, 6 * z));
        pushUiFont(11, false);
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + contentW);
        ImGui::PushStyleColor(ImGuiCol_Text, 0xffa0d5e8);
        ImGui::TextUnformatted(confirmText.c_str());
        ImGui::PopStyleColor();
        ImGui::PopTextWrapPos();
        popFont();
        ImGui::Dummy(ImVec2(contentW, 10 * z));
        const ImVec2 size(110 * z, 26 * z);
        // With z = 1 the content is 380 - 28 = 352 wide; two buttons take 230 and start 61 from
        // its left edge.
        const float group = confirmAllowed ? 2 * size.x + 10 * z : size.x;
        const ImVec2 at(left + (contentW - group) * 0.5f, ImGui::GetCursorScreenPos().y);
        if (confirmAllowed) {
            if (skinButton("##modal-yes", at, size, "JA", 10, true, true, 0xff08121a)) {
                postAction(confirmFields, confirmSuccessText);
                ImGui::CloseCurrentPopup();
            }
            if (skinButton("##modal-no", ImVec2(at.x + size.x + 10 * z, at.y), size, trText("ABBRECHEN"), 10, true,
                           true, 0xff08121a))
                ImGui::CloseCurrentPopup();
        } else if (skinButton("##modal-ok", at, size, trText("OK"), 10, true, true, 0xff08121a)) {
            ImGui::CloseCurrentPopup();
        }
        // Moves the cursor below the buttons; the dummy after it makes ImGui count that space in
        // the window's height.
        ImGui::SetCursorScreenPos(ImVec2(left, at.y + size.y));
        ImGui::Dummy(ImVec2(contentW, 2 * z));
        ImGui::EndPopup();
    }
    // Must run even when the popup is closed, since the pushes come before the begin call.
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor(2);
}

// curtainState runs from 1 (closing) over 2 (closed) and 3 (opening) to 0 (idle). curtainStart is
// reset on entering 2 and 3, and d is the time since then. curtainProgress is 0 for open and 1 for
// closed.
void CampPage::drawCurtain(ImVec2 origin, float width, float height) {
    const float z = uiZoom();
    const double t = now();
    double d = t - curtainStart;
    const std::string image = skinAsset("lager-curtain-panel.webp");
    switch (curtainState) {
    case 1:
        curtainProgress = easeInOutCubic(float(d / 0.7));
        if (d >= 0.7) {
            curtainState = 2;
            curtainStart = t;
            // Without this the old 0.7 would pass the 0.6 test below and flash the waiting text
            // for one frame.
            d = 0;
        }
        break;
    case 2: {
        curtainProgress = 1;
        const bool previewReady = preview.poll();
        const bool busy = actionReply.valid() || snapshotReply.valid() || extraReply.valid() || (!previewReady && d < 3);
        // The curtain stays closed for at least 0.25 s and opens after 8 s even if a reply is
        // still out. The preview alone can hold it for 3 s: with the replies in at 1 s and no
        // preview, it opens at 3 s.
        if (d >= 8 || (d >= 0.25 && !busy)) {
            curtainState = 3;
            curtainStart = t;
            d = 0;
        }
        break;
    }
    case 3:
        curtainProgress = 1 - easeInOutCubic(float(d / 0.9));
        if (d >= 0.9) {
            curtainState = 0;
            curtainProgress = 0;
            return;
        }
        break;
    default:
        curtainProgress = 0;
        // Asks for the picture while idle, so that it can be ready when the curtain next closes.
        getTexture(image);
        return;
    }

    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 max(origin.x + width, origin.y + height);
    const float p = curtainProgress;
    dl->PushClipRect(origin, max, true);
    dl->AddRectFilled(origin, max, IM_COL32(0, 0, 0, int(110 * p)));
    const float panelW = width * 0.5f + 10 * z;
    // At p = 0 the inner edges lie 10 z outside the page, at p = 1 both are at its middle. With
    // width 800 and z = 1, panelW is 410; the left edge moves from -10 to 400, the right one from
    // 810 to 400.
    const float leftInner = origin.x - 10 * z + p * panelW;
    const float rightInner = origin.x + width + 10 * z - p * panelW;
    drawImage(dl, image, ImVec2(leftInner - panelW, origin.y), ImVec2(leftInner, max.y));
    drawImage(dl, image, ImVec2(rightInner, origin.y), ImVec2(rightInner + panelW, max.y), 0xFFFFFFFF, true);
    const ImU32 shade = IM_COL32(0, 0, 0, int(150 * p)), clear = IM_COL32(0, 0, 0, 0);
    // Corner colours go clockwise from the top left, so the shadow is darkest at the panel's edge
    // and fades towards the gap.
    dl->AddRectFilledMultiColor(ImVec2(leftInner, origin.y), ImVec2(leftInner + 26 * z, max.y), shade, clear, clear,
                                shade);
    dl->AddRectFilledMultiColor(ImVec2(rightInner - 26 * z, origin.y), ImVec2(rightInner, max.y), clear, shade, shade,
                                clear);
    // Waits shorter than 0.6 s pass without the text.
    if (curtainState == 2 && d >= 0.6) {
        const float top = origin.y + 0.42f * height;
        pushUiFont(12, true);
        const char* text = trText("GLADIATOR WIRD VORBEREITET ...");
        drawTextCentered(dl, ImVec2(origin.x + z, top + z), ImVec2(max.x + z, top + 24 * z + z), 0xc8000000, text);
        drawTextCentered(dl, ImVec2(origin.x, top), ImVec2(max.x, top + 24 * z), 0xffa0d9f0, text);
        popFont();
    }
    dl->PopClipRect();
}
