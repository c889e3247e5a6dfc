/*
 * Draws themed controls on ImGui draw lists. Each button first submits an invisible ImGui button
 * for the interaction and then paints gradient, outline and text over the same rectangle. Zoom,
 * skin index and asset root are file-wide settings that callers set beforehand; darkButton and
 * skinButton size their text by the zoom, goldButton and pillButton work with uiScale. The text
 * helpers measure in the current font, so a font must be pushed before them and popped afterwards.
 */
#include "ui/widgets.h"

#include "app/assets.h"
#include "app/config.h"
#include "ui/fonts.h"
#include "ui/texture_cache.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>

namespace {

float g_zoom = 1.0f;
uint8_t g_skin = 0;
// Borrowed, not owned: it must be forgotten before the configuration dies, because assetPath reads
// through it.
const Config* g_assetRoot = nullptr;

constexpr ImU32 kWhite = 0xFFFFFFFF;
// Alpha FF, blue 00, green D7, red FF.
constexpr ImU32 kGold = 0xFF00D7FF;
constexpr ImU32 kTextShadow = 0xCC000000;

// The shared part of every positioned button: hovered only while enabled, a click only counts
// while enabled.
bool placeButton(const char* id, ImVec2 pos, ImVec2 size, bool enabled, bool& hovered) {
    ImGui::SetCursorScreenPos(pos);
    // ImGui asserts on an invisible button with a zero side, hence the minimum of 1.
    bool clicked = ImGui::InvisibleButton(id, ImVec2(std::max(size.x, 1.0f), std::max(size.y, 1.0f)));
    hovered = enabled && ImGui::IsItemHovered();
    if (hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    return clicked && enabled;
}

ImVec2 add(ImVec2 a, ImVec2 b) { return ImVec2(a.x + b.x, a.y + b.y); }

} // namespace

bool hitArea(const char* id, ImVec2 pos, ImVec2 size, bool* hovered, bool enabled) {
    bool isHovered = false;
    bool clicked = placeButton(id, pos, size, enabled, isHovered);
    if (hovered) *hovered = isHovered;
    return clicked;
}

bool darkButton(const char* id, ImVec2 pos, ImVec2 size, const std::string& label, float fontSizePx,
                bool enabled) {
    bool hovered = false;
    bool clicked = placeButton(id, pos, size, enabled, hovered);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    ImVec2 max = add(pos, size);
    fillGradientV(dl, pos, max, hovered ? 0xFF142E5A : 0xFF10203D, hovered ? 0xFF08122E : 0xFF070F1D);
    dl->AddRect(pos, max, hovered ? kGold : 0xFF1A5E7A, 2.0f * g_zoom, 0, 1.0f);
    pushFont(uiFonts().bold, std::max(fontSizePx * g_zoom, 6.0f));
    drawTextCentered(dl, pos, max, !enabled ? 0xFF587A8A : hovered ? kWhite : kGold, label);
    popFont();
    return clicked;
}

bool goldButton(const char* label, ImVec2 size) {
    pushFont(uiFonts().bold);
    bool clicked = ImGui::InvisibleButton(label, ImVec2(std::max(size.x, 1.0f), std::max(size.y, 1.0f)));
    bool hovered = ImGui::IsItemHovered();
    bool held = ImGui::IsItemActive();
    ImVec2 min = ImGui::GetItemRectMin();
    ImVec2 max = ImGui::GetItemRectMax();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const float s = uiScale();
    fillGradientV(dl, min, max, hovered ? 0xFF2C588A : 0xFF1C3D6E, held ? 0xFF0A162B : 0xFF12294A);
    dl->AddRect(min, max, hovered ? kGold : 0xFF27A2C9, 3.0f * s, 0, 1.5f * s);
    // The shadow goes first and one pixel lower, so the gold text lies over it.
    drawTextCentered(dl, ImVec2(min.x, min.y + 1), ImVec2(max.x, max.y + 1), kTextShadow, label);
    drawTextCentered(dl, min, max, kGold, label);
    popFont();
    return clicked;
}

bool pillButton(const char* label, bool selected, ImU32 textColour) {
    pushFont(uiFonts().bold);
    const float s = uiScale();
    // Measured after pushFont, since the bold font decides the pill's size. At scale 1 a text of
    // 50 x 14 gives a pill of 74 x 26.
    const ImVec2 textSize = ImGui::CalcTextSize(label);
    const ImVec2 pad(12.0f * s, 6.0f * s);
    const ImVec2 size(textSize.x + 2 * pad.x, textSize.y + 2 * pad.y);
    bool clicked = ImGui::InvisibleButton(label, size);
    bool hovered = ImGui::IsItemHovered();
    ImVec2 min = ImGui::GetItemRectMin();
    ImVec2 max = ImGui::GetItemRectMax();
    ImDrawList* dl = ImGui::GetWindowDrawList();

    dl->AddRectFilled(ImVec2(min.x, min.y + 2), ImVec2(max.x, max.y + 2), 0x80000000, 3.0f * s);
    ImU32 top, bottom, outline, text;
    if (selected) {
        top = 0xFF2C588A, bottom = 0xFF12294A, outline = kGold, text = kWhite;
    } else if (hovered) {
        top = 0xFF18325C, bottom = 0xFF0B172F, outline = 0xFF27A2C9, text = kGold;
    } else {
        top = 0xFF10203D, bottom = 0xFF070F1D, outline = 0xFF15305A;
        // A textColour of 0 selects the default. The caller's colour shows only while the pill is
        // neither selected nor hovered.
        text = textColour ? textColour : 0xFF90B0C0;
    }
    fillGradientV(dl, min, max, top, bottom);
    dl->AddRect(min, max, outline, 3.0f * s, 0, 1.0f);
    if (selected) dl->AddRect(add(min, ImVec2(1, 1)), ImVec2(max.x - 1, max.y - 1), 0x5A00D7FF, 3.0f * s, 0, 2.0f);
    ImVec2 textPos = add(min, pad);
    dl->AddText(ImVec2(textPos.x, textPos.y + 1), kTextShadow, label);
    dl->AddText(textPos, text, label);
    popFont();
    return clicked;
}

bool skinButton(const char* id, ImVec2 pos, ImVec2 size, const std::string& label, float fontSizePx,
                bool enabled, bool bold, ImU32 textColour, ImDrawList* drawList) {
    bool hovered = false;
    bool clicked = placeButton(id, pos, size, enabled, hovered);
    ImDrawList* dl = drawList ? drawList : ImGui::GetWindowDrawList();
    ImVec2 max = add(pos, size);

    fillGradientV(dl, pos, max, hovered ? 0xFFA8D4EA : 0xFF88B8D4, hovered ? 0xFF70A0C4 : 0xFF5880A0);
    const CachedTexture* skin = getTexture(assetPath(hovered ? "assets/ostrel-reference/button-hover.webp"
                                                             : "assets/ostrel-reference/button-normal.webp"));
    // The gradient beneath is what shows as long as the picture has no drawId.
    if (skin->drawId) dl->AddImage(imTextureId(*skin), pos, max);
    dl->AddRect(pos, max, 0xFF30506A, 0.0f, 0, 1.0f);
    // This veil dims the face and the outline but comes before the label, which is dimmed through
    // its own alpha below.
    if (!enabled) dl->AddRectFilled(pos, max, 0x6E0C1826);

    const float px = std::max(fontSizePx * g_zoom, 6.0f);
    pushFont(bold ? uiFonts().bold : uiFonts().body, px);
    const float lineHeight = ImGui::GetFontSize();
    // Keeps blue, green and red and replaces the alpha: 0xFF08121A becomes 0x9608121A when
    // disabled.
    ImU32 colour = enabled ? textColour : (textColour & 0x00FFFFFFu) | 0x96000000u;

    std::vector<std::string> lines;
    size_t start = 0;
    // Splits at line breaks and keeps empty lines. An empty label still yields one line, and "A\n"
    // yields two.
    for (;;) {
        size_t end = label.find('\n', start);
        lines.push_back(label.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    dl->PushClipRect(pos, max, true);
    // Centres the block of lines: two lines of 20 in a height of 60 start 10 below the top. A
    // block taller than the button starts above it and is cut by the clip rectangle.
    float y = pos.y + (size.y - float(lines.size()) * lineHeight) / 2.0f;
    for (const std::string& line : lines) {
        drawTextCentered(dl, ImVec2(pos.x, y), ImVec2(max.x, y + lineHeight), colour, line);
        y += lineHeight;
    }
    dl->PopClipRect();
    popFont();
    return clicked;
}

void centeredText(const char* text, ImU32 colour, ImFont* font) {
    if (font) pushFont(font);
    const ImVec2 size = ImGui::CalcTextSize(text);
    const float avail = ImGui::GetContentRegionAvail().x;
    const float offset = (avail - size.x) / 2.0f;
    // A text wider than its room stays centred and loses both ends to the room's edges.
    const ImVec2 room = ImGui::GetCursorScreenPos();
    const bool cut = offset < 0;
    // For a text of 140 in a room of 100 the offset is -20, so 20 is cut from each side.
    if (cut) ImGui::PushClipRect(room, ImVec2(room.x + avail, room.y + size.y), true);
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + offset);
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    ImGui::TextUnformatted(text);
    ImGui::PopStyleColor();
    if (cut) ImGui::PopClipRect();
    if (font) popFont();
}

void drawTextAt(ImDrawList* drawList, ImVec2 pos, ImU32 colour, const std::string& text) {
    drawList->AddText(pos, colour, text.data(), text.data() + text.size());
}

void drawTextRight(ImDrawList* drawList, ImVec2 rightTop, ImU32 colour, const std::string& text) {
    drawTextAt(drawList, ImVec2(rightTop.x - textWidth(text), rightTop.y), colour, text);
}

void drawTextCentered(ImDrawList* drawList, ImVec2 min, ImVec2 max, ImU32 colour,
                      const std::string& text) {
    ImVec2 size = ImGui::CalcTextSize(text.data(), text.data() + text.size());
    // Rounds the offset down to whole pixels: a text 33 wide in a box of 100 starts 33 from the
    // left, not 33.5.
    ImVec2 pos(min.x + std::floor((max.x - min.x - size.x) / 2.0f),
               min.y + std::floor((max.y - min.y - size.y) / 2.0f));
    drawTextAt(drawList, pos, colour, text);
}

float textWidth(const std::string& text) {
    return ImGui::CalcTextSize(text.data(), text.data() + text.size(), false).x;
}

void fillGradientV(ImDrawList* drawList, ImVec2 min, ImVec2 max, ImU32 top, ImU32 bottom) {
    // ImGui takes the corners clockwise from the upper left, so the first two colours form the
    // upper edge.
    drawList->AddRectFilledMultiColor(min, max, top, top, bottom, bottom);
}

void uiAddRect(ImDrawList* drawList, ImVec2 min, ImVec2 max, ImU32 colour, float rounding,
               ImDrawFlags flags, float thickness) {
    drawList->AddRect(min, max, colour, rounding, flags, thickness);
}

// Formats the magnitude with to_chars, then adds sign, grouping dots and decimal comma by hand, so
// the process locale has no influence. Negative decimals count as 0.
std::string formatNumber(double value, int decimals) {
    decimals = std::max(decimals, 0);
    const double magnitude = std::fabs(value);
    // Digits of the largest double plus the decimals; the whole number is always kept.
    std::vector<char> buffer(std::size_t(340 + decimals));
    auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), magnitude,
                                   std::chars_format::fixed, decimals);
    if (ec != std::errc()) return "0";
    std::string digits(buffer.data(), end);

    size_t point = digits.find('.');
    std::string integer = digits.substr(0, point);
    std::string fraction = point == std::string::npos ? std::string() : digits.substr(point + 1);

    std::string out;
    // Half a unit of the last place decides the sign: with two decimals -0.004 prints as 0,00 and
    // -0.006 as -0,01.
    if (value < 0 && magnitude >= 0.5 * std::pow(10.0, -decimals)) out += '-';
    for (size_t i = 0; i < integer.size(); ++i) {
        // A dot goes in wherever the digits left are a multiple of three: in 1234567 before the 2
        // (six left) and before the 5 (three left).
        if (i > 0 && (integer.size() - i) % 3 == 0) out += '.';
        out += integer[i];
    }
    if (decimals > 0) out += "," + fraction;
    return out;
}

// Works in place on a copy, as each handled letter keeps its byte length.
std::string toUpperUtf8(const std::string& text) {
    std::string out = text;
    for (size_t i = 0; i < out.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(out[i]);
        if (c >= 'a' && c <= 'z') {
            out[i] = char(c - 32);
        } else if (c == 0xC3 && i + 1 < out.size()) {
            unsigned char next = static_cast<unsigned char>(out[i + 1]);
            // In UTF-8 these letters are 0xC3 plus a second byte 0x20 above that of the capital: ä
            // is C3 A4, Ä is C3 84. ß (C3 9F) lies below the range and stays.
            if (next >= 0xA0 && next <= 0xBE && next != 0xB7) out[i + 1] = char(next - 0x20);
            ++i;
        }
    }
    return out;
}

float uiZoom() { return g_zoom; }
void setUiZoom(float zoom) { g_zoom = zoom; }
uint8_t skinIndex() { return g_skin; }
void setSkinIndex(uint8_t index) { g_skin = index; }

void setAssetRoot(const Config* config) { g_assetRoot = config; }
void forgetAssetRoot(const Config* config) {
    // The comparison keeps a newer root in place when the owner of an older one goes.
    if (g_assetRoot == config) g_assetRoot = nullptr;
}

std::string assetPath(const std::string& relative) {
    return g_assetRoot ? assets::normalizePath(*g_assetRoot, relative) : relative;
}
