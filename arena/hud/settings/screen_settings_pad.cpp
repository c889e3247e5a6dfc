// The controller tab: connection state, a picture of the controller family and press-a-button
// capture for the weapon slots, the belt item slots and the actions. The capture itself runs in
// the gamepad service's poll; this tab only starts and cancels it.
#include "app/gamepad.h"
#include "app/gamepad_bindings.h"
#include "app/gamepad_glyphs.h"
#include "arena/hud/panel_chrome.h"
#include "arena/hud/settings/screen_draw.h"
#include "arena/hud/settings/screen_tabs.h"
#include "arena/session/arena_screen.h"
#include "ui/fonts.h"
#include "ui/image_draw.h"
#include "ui/localization.h"
#include "ui/widgets.h"

#include <algorithm>
#include <string>

using namespace settings;

namespace {

// The place where the tab draws next. y is the running position: each slot bar moves it down past
// its own tiles, and the action rows start where the last bar left it.
struct PadLayout {
    ImDrawList* dl;
    float left, y, width, tile, gap;
    const ArenaScreen& screen;
};

// The picture of what lies in a slot: the last weapon or belt item that names it.
std::string slotPicture(const ArenaScreen& screen, int slot, bool items) {
    // Stays empty when nothing names the slot, and the caller then draws no picture.
    std::string image;
    if (items) {
        for (const BeltItem& b : screen.belt)
            if (b.slot == slot) image = b.image;
    } else {
        for (const ArenaWeapon& w : screen.weapons)
            if (w.slot == slot) image = w.image;
    }
    return image;
}

// Draws one titled bar of slot tiles, wrapping to the list's width, and lets a click start or
// cancel the capture for a slot. hintKey may be null, in which case no space is taken for a hint.
void drawPadSlotBar(PadLayout& l, const char* title, const char* hintKey, int count, bool items) {
    const float s = uiScale();
    shadowText(l.dl, ImVec2(l.left + 4 * s, l.y), rgbToCol32(0xEEBB99), 9, tr(title), true);
    l.y += 16 * s;
    if (hintKey) {
        shadowText(l.dl, ImVec2(l.left + 4 * s, l.y), rgbToCol32(0xC4B8A8), 8, tr(hintKey));
        l.y += 14 * s;
    }
    const int hold = gamepad::actionButton(gamepad::kItemHold);
    float x = l.left + 4 * s;
    for (int slot = 1; slot <= count; ++slot) {
        // Wraps before a tile that would cross the right margin, but never before a row's first
        // tile, so a very narrow list still gets one tile per row. At scale 1 with left 0, width
        // 160, tile 42 and gap 4, tiles start at 4, 50 and 96; the next at 142 would end at 184,
        // beyond 154, and wraps.
        if (x + l.tile > l.left + l.width - 6 * s && x > l.left + 4 * s) {
            l.y += l.tile + l.gap;
            x = l.left + 4 * s;
        }
        const ImVec2 a(x, l.y), b(x + l.tile, l.y + l.tile);
        const std::string id = std::string(items ? "##paditem" : "##padwep") + std::to_string(slot);
        bool hovered = false;
        const bool clicked = hitArea(id.c_str(), a, ImVec2(l.tile, l.tile), &hovered);
        // Read before the click is handled, so a click on a waiting tile cancels and the tile
        // still draws as waiting until the next frame.
        const bool capturing = items ? gamepad::isCapturingItemSlot(slot) : gamepad::isCapturingWeaponSlot(slot);
        if (clicked) {
            if (capturing) gamepad::cancelCapture();
            else if (items) gamepad::beginCaptureItemSlot(slot);
            else gamepad::beginCaptureWeaponSlot(slot);
        }
        const unsigned top = hovered ? 0x2C1E12 : 0x1C120A;
        l.dl->AddRectFilledMultiColor(a, b, rgbToCol32(top), rgbToCol32(top), rgbToCol32(0x0C0806), rgbToCol32(0x0C0806));
        l.dl->AddRect(a, b, rgbToCol32(capturing ? 0xFFD700 : hovered ? 0xC9A050 : 0x6A4A22), 0, 0, capturing ? 2.0f : 1.0f);
        if (const std::string image = slotPicture(l.screen, slot, items); !image.empty()) {
            // The centre is raised by 9 units for items and 5 for weapons, which leaves the lower
            // part of the tile to the button glyphs.
            const float half = (items ? 16 : 22) * s / 2, cx = (a.x + b.x) / 2, cy = (a.y + b.y) / 2 - (items ? 9 : 5) * s;
            drawImageContain(l.dl, assetPath(image), ImVec2(cx - half, cy - half), ImVec2(cx + half, cy + half));
        }
        const int button = items ? gamepad::itemSlotButton(slot) : gamepad::weaponSlotButton(slot);
        if (capturing) {
            shadowText(l.dl, ImVec2(a.x + 4 * s, b.y - 13 * s), rgbToCol32(0xFFD700), 8, "...", true);
        } else if (button >= 0) {
            if (!items) {
                // A weapon slot shows its button alone. An item slot is reached by a chord, so it
                // shows the hold button, a plus and its own button; with no hold button bound, its
                // own button is centred instead.
                gamepad::drawButtonGlyph(l.dl, a.x + 8.2f * s, b.y - 7.7f * s, 6.2f * s, button);
            } else if (hold >= 0) {
                gamepad::drawButtonGlyph(l.dl, a.x + 8.2f * s, b.y - 9.2f * s, 7.2f * s, hold);
                shadowText(l.dl, ImVec2((a.x + b.x) / 2 - 3 * s, b.y - 15.2f * s), rgbToCol32(0xF0E8D0), 9, "+", true);
                gamepad::drawButtonGlyph(l.dl, b.x - 8.2f * s, b.y - 9.2f * s, 7.2f * s, button);
            } else {
                gamepad::drawButtonGlyph(l.dl, (a.x + b.x) / 2, b.y - 9.2f * s, 7.2f * s, button);
            }
        }
        x += l.tile + l.gap;
    }
    l.y += l.tile + 10 * s;
}

} // namespace

// On return y is the top of the controller picture and the binding list, not their end: both fill
// the space down towards b, and the list scrolls inside its own child window.
void drawControllerTab(ArenaScreen& screen, ImDrawList* dl, float x0, float& y, float r, float b) {
    const float s = uiScale();
    std::string status;
    if (gamepad::connected()) {
        // controllerName() may return null, which must not reach std::string; an empty name falls
        // back to "Gamepad" below.
        const std::string name = gamepad::controllerName() ? gamepad::controllerName() : "";
        status = std::string(tr("arena.padOn")) + (name.empty() ? "Gamepad" : name);
    } else {
        status = tr("arena.padNone");
    }
    shadowText(dl, ImVec2(x0 + 12 * s, y), rgbToCol32(0xEEBB99), 9, status);
    y += 16 * s;
    ImGui::SetCursorScreenPos(ImVec2(x0 + 12 * s, y));
    // ImGui takes the wrap position relative to the window, while r is a screen coordinate, so the
    // window's x is subtracted.
    ImGui::PushTextWrapPos(r - 16 * s - ImGui::GetWindowPos().x);
    ImGui::PushStyleColor(ImGuiCol_Text, rgbToCol32(0xC4B8A8));
    pushCompactFont(9 * s, false);
    ImGui::TextWrapped("%s", tr("arena.padHint"));
    popFont();
    ImGui::PopStyleColor();
    ImGui::PopTextWrapPos();
    // The number of wrapped lines depends on the language and the width, so the next position is
    // read back from ImGui's cursor.
    y = ImGui::GetCursorScreenPos().y + 6 * s;

    static const char* kPictures[] = {nullptr, "assets/images/ui/pad_xbox.png", "assets/images/ui/pad_ps4.png", "assets/images/ui/pad_ps5.png"};
    const int family = gamepad::connected() ? gamepad::family() : 0;
    float picture = 0;
    // The range check also protects the table: index 0 is null and there is no entry above 3.
    // Other families, and no controller at all, leave picture at 0 and give the list the full
    // width.
    if (family >= 1 && family <= 3) {
        drawImageContain(dl, assetPath(kPictures[family]), ImVec2(r - 224 * s, y), ImVec2(r - 10 * s, b - 46 * s), 0.08f);
        picture = 210 * s;
    }
    // With 600 units between x0 and r, the list is 600 - 16 - 210 = 374 wide beside a picture and
    // 584 without one, but never below 160.
    const float wc = std::max(r - x0 - 16 * s - picture, 160 * s);
    ImGui::SetCursorScreenPos(ImVec2(x0 + 8 * s, y));
    ImGui::PushStyleColor(ImGuiCol_ChildBg, IM_COL32(0, 0, 0, 0));
    if (ImGui::BeginChild("##padbinds", ImVec2(wc, std::max(b - y - 52 * s, 40 * s)), false)) {
        ImDrawList* cdl = ImGui::GetWindowDrawList();
        // Taken inside the child, where the cursor already includes the scroll offset, so
        // everything placed from start moves with the scrolling.
        const ImVec2 start = ImGui::GetCursorScreenPos();
        PadLayout l{cdl, start.x, start.y, wc, 42 * s, 4 * s, screen};
        drawPadSlotBar(l, "arena.padWeapons", nullptr, gamepad::kWeaponSlots, false);
        drawPadSlotBar(l, "arena.padItems", "arena.padItemHow", gamepad::kItemSlots, true);
        struct Row {
            int action;
            const char* label;
        };
        // The number is the action passed to the gamepad service, and the order of the entries is
        // the display order, so actions 12 and 13 stand before 8. The loop and the Dummy below
        // both use 14 and must change along with this table.
        static const Row kRows[] = {{0, "arena.padConfirm"}, {1, "arena.padCancel"},   {2, "arena.padAttack"},   {3, "arena.padSkill"},
                                    {4, "arena.padChat"},    {5, "arena.padSettings"}, {6, "arena.padVendor"},   {7, "arena.padArenas"},
                                    {12, "arena.padVoice"},  {13, "arena.padRecord"},  {8, "arena.padBar"},      {11, "arena.padItemHold"},
                                    {9, "arena.padNext"},    {10, "arena.padPrev"}};
        const float bw = std::min(0.42f * wc, 130 * s);
        for (int row = 0; row < 14; ++row) {
            const float ry = l.y + 22 * s * row;
            shadowText(cdl, ImVec2(l.left + 8 * s, ry + 2 * s), rgbToCol32(0xDCC89B), 9, tr(kRows[row].label));
            const int action = kRows[row].action;
            const bool capturing = gamepad::isCapturingAction(action);
            const int bound = gamepad::actionButton(action);
            const std::string label = capturing ? tr("arena.padWait") : gamepad::buttonLabel(bound);
            const std::string id = "##padb" + std::to_string(row);
            if (screen.hudButton(id.c_str(), ImVec2(l.left + wc - bw - 8 * s, ry), ImVec2(bw, 18 * s), label, capturing ? lookGold : lookGrey, true)) {
                if (capturing) gamepad::cancelCapture();
                else gamepad::beginCaptureAction(action);
            }
            // The glyph is left out while waiting, since the button it shows may be about to be
            // replaced.
            if (!capturing && bound >= 0) gamepad::drawButtonGlyph(cdl, l.left + wc - bw - 18 * s, ry + 9 * s, 7 * s, bound);
        }
        ImGui::SetCursorScreenPos(ImVec2(start.x, start.y));
        // The bars and rows are placed by hand, so this item spans their whole height to give the
        // child its scroll range; the 14 rows alone take 14 * 22 = 308 units.
        ImGui::Dummy(ImVec2(1, (l.y - start.y) + 14 * 22 * s + 8 * s));
    }
    // EndChild is due even when BeginChild returns false, so it stands outside the condition.
    ImGui::EndChild();
    ImGui::PopStyleColor();
}
