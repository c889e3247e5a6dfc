// The login card's own controls: the button, the labelled text field with its paste and copy
// menu, rotated pictures, and opening web pages.
#include "screens/login_screen.h"

#include "platform/process.h"
#include "ui/fonts.h"
#include "ui/password_field.h"
#include "ui/localization.h"
#include "ui/texture_cache.h"
#include "ui/widgets.h"

#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// A paste waits here until the field can take it: either through the field's callback while it
// is being edited, or straight into the buffer while it is not.
struct PasteSlot {
    // Null marks a free slot. Ids are compared by address, not by text, so a field finds its slot
    // again only if it passes the same pointer in every frame.
    const char* fieldId = nullptr;
    // True only while a non-empty text waits; whichever route takes the paste clears both.
    bool pending = false;
    std::string text;
};
// Static storage keeps each slot at a fixed address, which InputText relies on when it hands the
// slot to pasteIntoInput as UserData.
PasteSlot g_slots[8];

PasteSlot& slotFor(const char* id) {
    // Claimed slots are searched before a free one is taken, so a known id does not get a second
    // slot.
    for (PasteSlot& s : g_slots)
        if (s.fieldId == id) return s;
    for (PasteSlot& s : g_slots)
        if (!s.fieldId) {
            s.fieldId = id;
            return s;
        }
    return g_slots[0];
}

// Runs in every frame in which the field is being edited, because loginInput sets CallbackAlways,
// and does nothing unless a paste is waiting. It edits through the callback data and not the
// caller's buffer, since the library works on its own copy of the text meanwhile.
int pasteIntoInput(ImGuiInputTextCallbackData* data) {
    auto* slot = static_cast<PasteSlot*>(data->UserData);
    if (!slot || !slot->pending) return 0;
    // The selection goes first, so that the room computed below counts the freed bytes. With
    // BufSize 16 and 10 bytes of text, 4 of them selected, room is 15 - 6 = 9 instead of 5.
    if (data->HasSelection()) {
        int lo = std::min(data->SelectionStart, data->SelectionEnd);
        int hi = std::max(data->SelectionStart, data->SelectionEnd);
        data->DeleteChars(lo, hi - lo);
        data->CursorPos = lo;
    }
    // InsertChars refuses a text that does not fit; cut it to the room left first.
    int room = data->BufSize - 1 - data->BufTextLen;
    std::string text = slot->text;
    if (int(text.size()) > room) {
        // The extra byte holds the terminator. The result can be shorter than room, as
        // copyToBuffer does not split a character.
        std::vector<char> cut(size_t(std::max(room, 0)) + 1, '\0');
        copyToBuffer(cut.data(), cut.size(), text);
        text = cut.data();
    }
    if (!text.empty()) data->InsertChars(data->CursorPos, text.c_str());
    data->ClearSelection();
    // The paste counts as done even when nothing fitted; left pending, it would be tried again in
    // every frame.
    slot->pending = false;
    slot->text.clear();
    return 0;
}

std::string clipboardText() {
    // A null result becomes an empty string, which the callers treat as nothing to paste;
    // std::string must not be built from null.
    const char* text = ImGui::GetClipboardText();
    return text ? std::string(text) : std::string();
}

} // namespace

// Copies as much of text as fits with a terminator, cutting only between UTF-8 characters. For
// size 3 and the bytes 61 C3 A9, n starts at 2; A9 is a continuation byte, so n drops to 1 and
// only 61 is copied.
void copyToBuffer(char* buffer, size_t size, const std::string& text) {
    if (!buffer || size == 0) return;
    size_t n = std::min(text.size(), size - 1);
    // Back off to the start of a UTF-8 sequence when the cut would split one.
    if (n < text.size()) {
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    }
    std::memcpy(buffer, text.data(), n);
    // Since n is at most size - 1, this always writes the terminator, and it also wipes what a
    // longer earlier text left behind.
    std::memset(buffer + n, 0, size - n);
}

// An invisible button supplies the click, the hover state and the layout space; everything visible
// is then painted over its rectangle through the draw list, which does not move the cursor.
bool loginButton(const char* label, float width) {
    const float s = uiScale();
    pushFont(uiFonts().bold);
    // Measured after the bold font is pushed, and without any part of the label from ## on, which
    // belongs to the id only. FindRenderedTextEnd below cuts the drawn text at the same place, so
    // the centring stays right.
    const ImVec2 textSize = ImGui::CalcTextSize(label, nullptr, true);
    const float height = textSize.y + 12 * s;
    const ImVec2 p0 = ImGui::GetCursorScreenPos();
    // ImGui does not accept an item size of zero, hence the minimum of one pixel.
    bool clicked = ImGui::InvisibleButton(label, ImVec2(std::max(width, 1.0f), std::max(height, 1.0f)));
    bool hovered = ImGui::IsItemHovered();
    const ImVec2 p1(p0.x + width, p0.y + height);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(ImVec2(p0.x + 2 * s, p0.y + 3 * s), ImVec2(p1.x + 2 * s, p1.y + 4 * s), 0x96000000, 3 * s);
    fillGradientV(dl, p0, p1, hovered ? 0xf220548f : 0xf2204876, 0xf80c1a30);
    dl->AddRect(p0, p1, hovered ? 0xff00d7ff : 0xff30628a, 3 * s, 0, hovered ? 2 * s : 1.4f * s);
    dl->AddLine(ImVec2(p0.x + 4 * s, p0.y + 1.5f * s), ImVec2(p1.x - 4 * s, p0.y + 1.5f * s),
                hovered ? 0x6e82d6ff : 0x3082d6ff, 1.0f);
    const char* end = ImGui::FindRenderedTextEnd(label);
    // Centres the text: a width of 200 and a text 80 wide put it 60 from the left edge.
    ImVec2 at(p0.x + (width - textSize.x) / 2, p0.y + (height - textSize.y) / 2);
    dl->AddText(ImVec2(at.x + 1, at.y + 1), 0xa0000000, label, end);
    dl->AddText(at, hovered ? 0xffd2f4ff : 0xffd4e6f0, label, end);
    popFont();
    return clicked;
}

bool loginInput(const char* label, const char* id, char* buffer, size_t size, int flags, float width, bool focus) {
    const UiFonts& fonts = uiFonts();
    pushFont(fonts.small);
    ImGui::PushStyleColor(ImGuiCol_Text, 0xffd4e6f0);
    ImGui::TextUnformatted(label);
    ImGui::PopStyleColor();
    popFont();

    ImGui::PushStyleColor(ImGuiCol_FrameBg, ImVec4(0.06f, 0.04f, 0.025f, 0.94f));
    ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, ImVec4(0.09f, 0.06f, 0.03f, 0.96f));
    ImGui::PushStyleColor(ImGuiCol_FrameBgActive, ImVec4(0.11f, 0.07f, 0.035f, 1.0f));
    ImGui::PushStyleColor(ImGuiCol_Text, 0xffb0e2f3);
    ImGui::PushStyleColor(ImGuiCol_Border, 0xff27a2c9);
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 2.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1.0f);
    ImGui::SetNextItemWidth(width);
    // Focus goes to the next widget submitted, so nothing may be submitted between this and the
    // InputText below.
    if (focus) ImGui::SetKeyboardFocusHere();

    // These fields keep the library's own paste, which filters characters; text put in through
    // InsertChars would skip that filter.
    const bool digitsOnly = (flags & (ImGuiInputTextFlags_CharsDecimal | ImGuiInputTextFlags_CharsHexadecimal)) != 0;
    const bool secret = (flags & ImGuiInputTextFlags_Password) != 0;
    PasteSlot& slot = slotFor(id);
    // Must be computed under the same ID stack as the InputText call, or the comparisons with
    // ActiveId would not match this field.
    const ImGuiID fieldId = ImGui::GetID(id);
    ImGuiContext& g = *GImGui;

    // The route for a field not being edited: the paste replaces the whole content, whereas the
    // callback inserts at the cursor. It has to happen before InputText so that the new text shows
    // in this frame.
    if (slot.pending && g.ActiveId != fieldId) {
        copyToBuffer(buffer, size, slot.text);
        slot.pending = false;
        slot.text.clear();
        // The edit state of a field that was just left would otherwise write its old text back.
        if (g.InputTextState.ID == fieldId) g.InputTextState.ID = 0;
    }

    ImGuiIO& io = ImGui::GetIO();
    bool restoreCtrl = false, restoreShift = false;
    if (g.ActiveId == fieldId && !digitsOnly && !slot.pending) {
        // Alt is excluded because AltGr arrives as Ctrl+Alt on some keyboards, and AltGr+V is not
        // a paste.
        const bool ctrlV = io.KeyCtrl && !io.KeyAlt && ImGui::IsKeyPressed(GLFW_KEY_V);
        const bool shiftInsert = io.KeyShift && ImGui::IsKeyPressed(GLFW_KEY_INSERT);
        if (ctrlV || shiftInsert) {
            slot.text = clipboardText();
            slot.pending = !slot.text.empty();
            // Our callback inserts the text; the library's own paste must not run as well.
            if (ctrlV) {
                restoreCtrl = true;
                // KeyCtrl and KeyMods describe the same key state, so both are changed together,
                // here and when they are restored.
                io.KeyCtrl = false;
                io.KeyMods &= ~ImGuiKeyModFlags_Ctrl;
            } else {
                restoreShift = true;
                io.KeyShift = false;
                io.KeyMods &= ~ImGuiKeyModFlags_Shift;
            }
        }
    }

    pushFont(fonts.small);
    // With EnterReturnsTrue the result reports the Enter key, not an edit; the buffer changes
    // without it.
    bool entered = ImGui::InputText(id, buffer, size,
                                    flags | ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_CallbackAlways,
                                    pasteIntoInput, &slot);
    if (secret) notePasswordField(buffer);
    popFont();
    // Restored right after the field, so that widgets drawn later in this frame see the keys as
    // they are really held.
    if (restoreCtrl) {
        io.KeyCtrl = true;
        io.KeyMods |= ImGuiKeyModFlags_Ctrl;
    }
    if (restoreShift) {
        io.KeyShift = true;
        io.KeyMods |= ImGuiKeyModFlags_Shift;
    }

    // Attaches to the last submitted item, so the field must come directly before it. Choosing
    // paste only fills the slot; the next call delivers it, through the buffer or the callback,
    // depending on whether the field is active by then.
    if (ImGui::BeginPopupContextItem(id)) {
        if (!digitsOnly && ImGui::MenuItem(tr("login.paste"))) {
            slot.text = clipboardText();
            slot.pending = !slot.text.empty();
        }
        // Password fields offer no copy, which keeps the plain text off the clipboard. Elsewhere
        // the whole buffer is copied, not just a selection.
        if (!secret && ImGui::MenuItem(tr("login.copy"))) ImGui::SetClipboardText(buffer);
        ImGui::EndPopup();
    }
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor(5);
    return entered;
}

// Takes the centre, half the width and height, and an angle in radians. Screen y points down, so a
// positive angle turns clockwise: with hw 10, hh 5 and a quarter turn, the top left corner lands
// at (cx + 5, cy - 10).
void drawRotatedImage(ImDrawList* list, const CachedTexture* texture, float cx, float cy, float hw, float hh,
                      float angle, float alpha) {
    if (!list || !texture || !texture->drawId || hw < 0.5f || hh < 0.5f || alpha <= 0.01f) return;
    const float c = std::cos(angle), sn = std::sin(angle);
    auto corner = [&](float x, float y) { return ImVec2(x * c - y * sn + cx, x * sn + y * c + cy); };
    const ImU32 tint = IM_COL32(255, 255, 255, int(std::clamp(alpha, 0.0f, 1.0f) * 255));
    list->AddImageQuad(imTextureId(*texture), corner(-hw, -hh), corner(hw, -hh), corner(hw, hh), corner(-hw, hh),
                       ImVec2(0, 0), ImVec2(1, 0), ImVec2(1, 1), ImVec2(0, 1), tint);
}

// The platform qualifier below is essential: without it this function would call itself.
void openUrl(const std::string& url) {
    // What the browser makes of it is its own business: the result is not looked at.
    if (!url.empty()) platform::openUrl(url);
}
