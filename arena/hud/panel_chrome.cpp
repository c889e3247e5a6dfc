/*
 * Opens borderless ImGui windows over given rectangles and paints the shared HUD pieces into their
 * draw lists. beginPanel pushes three style values and places the window in the display order; the
 * values stay in force for what is drawn inside until endPanel pops them, so the two calls must
 * pair up. The clickable pieces first ask hitArea for this frame's click and hover, then paint
 * from that into the current window, so they need an open one. Text is measured and centred with
 * whatever font is pushed at the call, so the font must be set first.
 */
#include "arena/hud/panel_chrome.h"
#include "app/key_queue.h"

#include "arena/session/arena_screen.h"
#include "ui/fonts.h"
#include "ui/password_field.h"
#include "ui/widgets.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

namespace {

// A HUD panel that appears (the chat shown again, the HUD unhidden, a notice) goes over the arena
// and the other panels but stays under the windows the player opened.
void raiseBelowOpenWindows(ImGuiWindow* panel) {
    // Starts from the front, where the panel stays if the loop finds no opened window.
    ImGui::BringWindowToDisplayFront(panel);
    // Panels begun without bringToFront carry NoBringToFrontOnFocus, so they are passed over here,
    // as are child windows, tooltips and popups.
    const ImGuiWindowFlags notOpened = ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_ChildWindow |
                                       ImGuiWindowFlags_Tooltip | ImGuiWindowFlags_Popup;
    // The first match is the rearmost opened window, so going just behind it puts the panel behind
    // all of them. WasActive also counts a window drawn last frame whose Begin has not run yet in
    // this one.
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows) // back to front
        if (w != panel && (w->Active || w->WasActive) && !w->IsFallbackWindow && !(w->Flags & notOpened)) {
            // This call reorders the list being walked, so the loop must end right after it.
            ImGui::BringWindowToDisplayBehind(panel, w);
            return;
        }
}

} // namespace

ImDrawList* beginPanel(const char* id, ImVec2 min, ImVec2 max, bool bringToFront, ImGuiWindowFlags extraFlags) {
    ImGui::SetNextWindowPos(min, ImGuiCond_Always);
    // ImGui takes a size of 0 as a request to fit the content, so an empty or inverted rectangle
    // is held at 1 pixel: min.x 100 and max.x 100 give width 1.
    ImGui::SetNextWindowSize(ImVec2(std::max(max.x - min.x, 1.0f), std::max(max.y - min.y, 1.0f)), ImGuiCond_Always);
    // Three style values are pushed before Begin and endPanel pops exactly three; a push added
    // here needs the count changed there.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    // A panel is exactly its rectangle, also when that is smaller than a normal window may be.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(1, 1));
    ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                             ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoCollapse |
                             ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoSavedSettings |
                             ImGuiWindowFlags_NoFocusOnAppearing | extraFlags;
    if (!bringToFront) flags |= ImGuiWindowFlags_NoBringToFrontOnFocus;
    ImGui::Begin(id, nullptr, flags);
    // Panels brought forward every frame stack in the order they are begun. A window that may not come
    // forward on focus is created at the back of the display order, behind the arena scene: it comes
    // forward once when it appears, under the windows brought forward.
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (bringToFront)
        ImGui::BringWindowToDisplayFront(window);
    else if (ImGui::IsWindowAppearing())
        raiseBelowOpenWindows(window);
    return ImGui::GetWindowDrawList();
}

void raiseCurrentBelowOpenWindows() { raiseBelowOpenWindows(ImGui::GetCurrentWindow()); }

// Compares against the window being built, so call it between beginPanel and endPanel. A higher
// display index is nearer the front. With a style alpha below 1 the window underneath would show
// through, and a name that has no window yet gives false.
bool panelHidesWindow(const char* name) {
    ImGuiWindow* under = ImGui::FindWindowByName(name);
    ImGuiWindow* panel = ImGui::GetCurrentWindow();
    return ImGui::GetStyle().Alpha >= 1.0f && under && panel && under != panel &&
           ImGui::FindWindowDisplayIndex(under) >= 0 &&
           ImGui::FindWindowDisplayIndex(under) < ImGui::FindWindowDisplayIndex(panel);
}

void endPanel() {
    ImGui::End();
    ImGui::PopStyleVar(3);
}

void drawShadowText(ImDrawList* drawList, ImVec2 pos, ImU32 colour, const std::string& text) {
    if (!drawList || text.empty()) return;
    // Keeps only the alpha byte, so the shadow is black and fades with the text: 0x80FFFFFF gives
    // 0x80000000.
    const ImU32 shadow = colour & 0xFF000000u;
    drawList->AddText(ImVec2(pos.x + 1, pos.y + 1), shadow, text.data(), text.data() + text.size());
    drawList->AddText(pos, colour, text.data(), text.data() + text.size());
}

void drawShadowTextCentered(ImDrawList* drawList, ImVec2 min, ImVec2 max, ImU32 colour, const std::string& text) {
    const ImVec2 size = ImGui::CalcTextSize(text.data(), text.data() + text.size());
    // Rounding down puts the text on whole pixels, which keeps it sharp: a 31 wide text in a 100
    // wide box starts at 34, not 34.5. A text larger than the box sticks out on both sides.
    drawShadowText(drawList,
                   ImVec2(std::floor(min.x + (max.x - min.x - size.x) * 0.5f), std::floor(min.y + (max.y - min.y - size.y) * 0.5f)),
                   colour, text);
}

ImVec2 drawPanelFrame(ImDrawList* drawList, ImVec2 min, ImVec2 max, const std::string& title, float titleBarHeight) {
    const float s = uiScale();
    // Colours given as plain numbers are in ImGui's default order: alpha, blue, green, red. The
    // four corners run clockwise from the top left.
    drawList->AddRectFilledMultiColor(min, max, 0xFF68B0D4, 0xFF50A0C9, 0xFF14698B, 0xFF2878A0);
    drawList->AddRect(min, max, 0xFF103A5A, 0.0f, 0, 1.0f);
    const ImVec2 bodyMin(min.x + 6 * s, min.y + 6 * s), bodyMax(max.x - 6 * s, max.y - 6 * s);
    drawList->AddRectFilled(bodyMin, bodyMax, 0xFF08084A);
    drawList->AddRect(bodyMin, bodyMax, 0xFF02022A, 0.0f, 0, 2 * s);
    const ImVec2 barMin(bodyMin.x + 2 * s, bodyMin.y + 2 * s), barMax(bodyMax.x - 2 * s, bodyMin.y + 2 * s + titleBarHeight);
    fillGradientV(drawList, barMin, barMax, 0xFF10106A, 0xFF04043A);
    const float titlePx = 14 * s;
    pushFont(uiFonts().title, titlePx);
    drawShadowText(drawList, ImVec2(barMin.x + 14 * s, barMin.y + (titleBarHeight - ImGui::GetFontSize()) * 0.5f), 0xFF9BC8DC, title);
    popFont();
    // At scale 1, with min at 0,0 and a title bar 24 high, the bar starts at 8,8 (6 for the frame,
    // 2 for the inner edge) and the content origin is 8,32.
    return ImVec2(barMin.x, barMin.y + titleBarHeight);
}

void pushCompactFont(float size, bool bold) {
    const UiFonts& f = uiFonts();
    pushFont(bold ? f.compactBold : f.compact, std::max(size, 6.0f));
}

float currentTextWidth(const std::string& text) { return ImGui::CalcTextSize(text.data(), text.data() + text.size()).x; }

std::string ellipsizeText(const std::string& text, float maxWidth) {
    // Measures with the font pushed now, so shorten a text under the same font that will draw it.
    return ellipsizeText(text, maxWidth, [](const std::string& t) { return currentTextWidth(t); });
}

void drawBannerLine(BannerStack& stack, const std::string& text, ImU32 fill, ImU32 border) {
    // An empty text leaves stack.y alone, so it makes no gap between banners.
    if (text.empty()) return;
    std::string line = text;
    // A line break would make the measured text taller than one line; spaces keep the banner to a
    // single row.
    std::replace(line.begin(), line.end(), '\n', ' ');
    std::replace(line.begin(), line.end(), '\r', ' ');
    const float s = stack.scale;
    pushCompactFont(11 * s, true);
    const ImVec2 ts = ImGui::CalcTextSize(line.data(), line.data() + line.size());
    // The display limit is applied last and beats the minimum: at scale 1 on an 800 wide display a
    // 100 wide text gets a box of 180, a 900 wide text one of 776.
    const float width = std::min(std::max(ts.x + 24 * s, 180 * s), stack.displayWidth - 24 * s);
    const float left = std::floor((stack.displayWidth - width) * 0.5f);
    const float top = stack.y;
    const float height = std::max(14 * s, ts.y) + 10 * s;
    const ImVec2 a(left, top), b(left + width, top + height);
    stack.drawList->AddRectFilled(a, b, fill, 3 * s);
    stack.drawList->AddRect(a, b, border, 3 * s, 0, 2 * s);
    // A text wider than the capped box is still centred, so it is cut at both ends here instead of
    // running out of the box.
    stack.drawList->PushClipRect(a, b, true);
    drawShadowTextCentered(stack.drawList, a, b, 0xFFD8F6FF, line);
    stack.drawList->PopClipRect();
    popFont();
    // y refers to the caller's variable, so the next banner starts 4 scaled pixels below this one.
    // At scale 1, with text up to 14 high, each banner moves it by 28.
    stack.y = b.y + 4 * s;
}

void drawCross(ImDrawList* drawList, ImVec2 min, ImVec2 max, ImU32 colour, float thickness) {
    const ImVec2 c((min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f);
    // The reach from the centre comes from the shorter side, so the cross stays square in an
    // oblong box: 20 by 20 gives 4.4 each way.
    const float h = 0.22f * std::min(max.x - min.x, max.y - min.y);
    drawList->AddLine(ImVec2(c.x - h, c.y - h), ImVec2(c.x + h, c.y + h), colour, thickness);
    drawList->AddLine(ImVec2(c.x + h, c.y - h), ImVec2(c.x - h, c.y + h), colour, thickness);
}

bool closeBox(const char* id, ImVec2 pos, float size) {
    const float s = uiScale();
    bool hovered = false;
    const bool clicked = hitArea(id, pos, ImVec2(size, size), &hovered, true);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 max(pos.x + size, pos.y + size);
    fillGradientV(dl, pos, max, rgbToCol32(hovered ? 0x9A2020 : 0x7A1010), rgbToCol32(0x3A0404));
    dl->AddRect(pos, max, rgbToCol32(0xC9A050), 0.0f, 0, 1.0f);
    drawCross(dl, pos, max, rgbToCol32(0xF0E8D8), std::max(1.6f * s, 1.5f));
    return clicked;
}

bool goldEdgeButton(const char* id, ImVec2 pos, ImVec2 size, const std::string& label) {
    const float s = uiScale();
    bool hovered = false;
    const bool clicked = hitArea(id, pos, size, &hovered, true);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 max(pos.x + size.x, pos.y + size.y);
    // These are the colours of style 3 in hudButton, written red first here and blue first there.
    // Change both places to keep the two buttons alike.
    fillGradientV(dl, pos, max, rgbToCol32(hovered ? 0x5A2E14 : 0x3D2010), rgbToCol32(hovered ? 0x2E1208 : 0x1D0F07));
    dl->AddRect(pos, max, rgbToCol32(hovered ? 0xFFD700 : 0x7A5E1A), 0.0f, 0, std::max(1.5f * s, 1.0f));
    pushCompactFont(10 * s, true);
    drawTextCentered(dl, pos, max, hovered ? 0xFFFFFFFF : rgbToCol32(0xFFD700), label);
    popFont();
    return clicked;
}

void fillEllipse(ImDrawList* drawList, ImVec2 centre, float rx, float ry, ImU32 colour, int segments) {
    // The points run clockwise on screen because y grows downwards, which ImGui's edge smoothing
    // expects of filled shapes. The first point is not repeated, as the fill closes the outline;
    // fewer than three segments draw nothing.
    for (int i = 0; i < segments; ++i) {
        const float a = 2.0f * IM_PI * static_cast<float>(i) / static_cast<float>(segments);
        drawList->PathLineTo(ImVec2(centre.x + std::cos(a) * rx, centre.y + std::sin(a) * ry));
    }
    drawList->PathFillConvex(colour);
}

bool hudTextField(const char* id, ImVec2 pos, float width, char* buffer, size_t size, const char* hint, float fontPx,
                  bool password, bool* active) {
    pushCompactFont(fontPx, false);
    ImGui::SetCursorScreenPos(pos);
    ImGui::PushStyleColor(ImGuiCol_FrameBg, rgbToCol32(0x1B1209));
    ImGui::PushStyleColor(ImGuiCol_Text, rgbToCol32(0xDCC89B));
    ImGui::SetNextItemWidth(width);
    // With EnterReturnsTrue an edit alone does not make the field return true. CallbackAlways runs
    // repeatHeldKeys on each frame the field is active.
    ImGuiInputTextFlags flags = ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_CallbackAlways;
    if (password) flags |= ImGuiInputTextFlags_Password;
    const bool enter = ImGui::InputTextWithHint(id, hint, buffer, size, flags, keyqueue::repeatHeldKeys);
    if (password) notePasswordField(buffer);
    // Asks about the last item submitted, so no other item may come between the field and this
    // line.
    if (active) *active = ImGui::IsItemActive();
    ImGui::PopStyleColor(2);
    popFont();
    return enter;
}

// The HUD button in its six looks (0 light, 1 tab, 2 grey, 3 gold edge, 4 close, 5 light with a
// dark red label).
bool ArenaScreen::hudButton(const char* id, ImVec2 pos, ImVec2 size, const std::string& label, int style, bool enabled) {
    const float s = uiScale();
    bool hovered = false;
    const bool clicked = hitArea(id, pos, size, &hovered, enabled);
    // A disabled button gets no highlight under the mouse. Styles 1 and 3 also dim their label;
    // the others look just as they do when enabled and not hovered.
    hovered = hovered && enabled;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 max(pos.x + size.x, pos.y + size.y);
    const float f = hovered ? (style == 1 ? 1.25f : 1.08f) : 1.0f;
    switch (style) {
    case 0:
    case 5:
        fillGradientV(dl, pos, max, scaleColor(0xFFC4E0EF, f), scaleColor(0xFF5895B8, f));
        dl->AddLine(ImVec2(pos.x + 1, pos.y + 1), ImVec2(max.x - 1, pos.y + 1), 0x5AFFFFFF, 1.0f);
        dl->AddRect(pos, max, 0xFF000000, 0.0f, 0, 1.0f);
        pushCompactFont(9 * s, true);
        drawTextCentered(dl, pos, max, style == 0 ? 0xFF101A2A : 0xFF000055, label);
        popFont();
        break;
    case 1:
        fillGradientV(dl, pos, max, scaleColor(0xFF182A3D, f), scaleColor(0xFF0A121A, f));
        dl->AddRect(pos, max, hovered ? 0xFF4B738C : 0xFF354B5E, 0.0f, 0, 2 * s);
        pushCompactFont(9 * s, true);
        drawShadowTextCentered(dl, pos, max, enabled ? 0xFF9BC8DC : 0xFF506A7A, label);
        popFont();
        break;
    case 2: {
        fillGradientV(dl, pos, max, scaleColor(0xFFB0B0B0, f), scaleColor(0xFF9A9A9A, f));
        const float h = max.y - pos.y;
        // A darker band over the middle tenth of the height, painted before the label so the text
        // lies on it: on a button 20 high it runs from 9 to 11.
        dl->AddRectFilled(ImVec2(pos.x, pos.y + 0.45f * h), ImVec2(max.x, pos.y + 0.55f * h), scaleColor(0xFF7A7A7A, f));
        dl->AddRect(pos, max, 0xFF3A3A3A, 0.0f, 0, 1.0f);
        pushCompactFont(12 * s, true);
        drawTextCentered(dl, pos, max, 0xFF000000, label);
        popFont();
        break;
    }
    case 3:
        fillGradientV(dl, pos, max, hovered ? 0xFF142E5A : 0xFF10203D, hovered ? 0xFF08122E : 0xFF070F1D);
        dl->AddRect(pos, max, hovered ? 0xFF00D7FF : 0xFF1A5E7A, 0.0f, 0, std::max(1.5f * s, 1.0f));
        pushCompactFont(10 * s, true);
        drawTextCentered(dl, pos, max, !enabled ? 0xFF587A8A : (hovered ? 0xFFFFFFFF : 0xFF00D7FF), label);
        popFont();
        break;
    case 4:
        // This look paints a cross and ignores the label.
        fillGradientV(dl, pos, max, hovered ? 0xFF20209A : 0xFF10107A, 0xFF04043A);
        dl->AddRect(pos, max, 0xFF50A0C9, 0.0f, 0, 1.0f);
        drawCross(dl, pos, max, 0xFFD8E8F0, std::max(1.6f * s, 1.5f));
        break;
    // An unknown style paints nothing, yet its area still reports clicks.
    default:
        break;
    }
    return clicked && enabled;
}
