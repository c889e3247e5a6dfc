/*
 * Turns button codes into words and into symbols painted on an ImGui draw list. Words and symbols
 * both ask family() on each call, so they change style with the controller without any stored
 * state; a family that is not PlayStation gets the Xbox look. Words for the PlayStation shapes and
 * the d-pad pass through the translator, with German as fallback. A symbol takes one of four paths
 * by its code: lettered disc, shape disc, arrow disc, or a pill with a short label for the rest.
 */
#include "app/gamepad_glyphs.h"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "app/gamepad.h"

namespace gamepad {
namespace {

constexpr const char* kDash = "\xE2\x80\x94"; // —
constexpr int kSegments = 20;
// ImGui's default packing puts alpha in the top byte, then blue, green, red: this is white at
// alpha 90 of 255, so the fill shows through the ring.
constexpr ImU32 kRing = 0x5AFFFFFF;
constexpr ImU32 kWhite = 0xFFFFFFFF;
constexpr ImU32 kLight = 0xFFFAF5F5;
constexpr float kMeasureWidth = 1000.0f;

TranslateFn g_translate = nullptr;

struct KeyText {
    const char* key;
    const char* german;
};
// Codes 0 to 3 in PlayStation style, then the d-pad 11 to 14.
constexpr std::array<KeyText, 8> kTranslated = {{
    {"pad.cross", "Kreuz"},
    {"pad.circle", "Kreis"},
    {"pad.square", "Quadrat"},
    {"pad.triangle", "Dreieck"},
    {"pad.up", "Hoch"},
    {"pad.right", "Rechts"},
    {"pad.down", "Runter"},
    {"pad.left", "Links"},
}};

// The slot is a row of kTranslated, not a button code: code 12 is slot 5. Each slot owns its
// string, so labels of different buttons can be held side by side; the strings are shared without
// a lock, which ties this to one thread.
const char* translated(int slot) {
    static std::array<std::string, kTranslated.size()> texts;
    const KeyText& kt = kTranslated[static_cast<size_t>(slot)];
    std::string text = g_translate ? g_translate(kt.key) : std::string();
    texts[static_cast<size_t>(slot)] = text.empty() ? kt.german : text;
    return texts[static_cast<size_t>(slot)].c_str();
}

bool playStationStyle() { return family() == kFamilyPs4 || family() == kFamilyPs5; }

const char* pillLabel(int code, bool ps) {
    switch (code) {
    case 4: return ps ? "L1" : "LB";
    case 5: return ps ? "R1" : "RB";
    // PS4 and PS5 name this button differently, so the style flag alone cannot decide.
    case 6: return family() == kFamilyPs4 ? "SH" : family() == kFamilyPs5 ? "CR" : "SEL";
    case 7: return ps ? "OP" : "ST";
    case 8: return ps ? "PS" : "G";
    case 9: return "L3";
    case 10: return "R3";
    case kRightTrigger: return ps ? "R2" : "RT";
    case kLeftTrigger: return ps ? "L2" : "LT";
    default: return kDash;
    }
}

// The floor of one pixel keeps the outline visible on small glyphs: r 10 would give 0.8, r 20
// gives 1.6.
void ring(ImDrawList* dl, ImVec2 c, float r) { dl->AddCircle(c, r, kRing, kSegments, std::max(r * 0.08f, 1.0f)); }

void centredText(ImDrawList* dl, float cx, float cy, float size, const char* text, ImU32 color) {
    ImFont* font = ImGui::GetFont();
    if (!font) return;
    ImVec2 ts = font->CalcTextSizeA(size, kMeasureWidth, 0.0f, text);
    // AddText takes the top left corner, hence half the measured size is taken off the centre.
    dl->AddText(font, size, ImVec2(cx - ts.x * 0.5f, cy - ts.y * 0.5f), color, text);
}

} // namespace

void setTranslator(TranslateFn fn) { g_translate = fn; }

const char* buttonLabel(int code) {
    bool ps = playStationStyle();
    switch (code) {
    case 0: return ps ? translated(0) : "A";
    case 1: return ps ? translated(1) : "B";
    case 2: return ps ? translated(2) : "X";
    case 3: return ps ? translated(3) : "Y";
    case 4: return ps ? "L1" : "LB";
    case 5: return ps ? "R1" : "RB";
    case 6: return family() == kFamilyPs4 ? "Share" : family() == kFamilyPs5 ? "Create" : "Select";
    case 7: return ps ? "Options" : "Start";
    case 8: return ps ? "PS" : "Guide";
    case 9: return "L3";
    case 10: return "R3";
    case 11: return translated(4);
    case 12: return translated(5);
    case 13: return translated(6);
    case 14: return translated(7);
    case kRightTrigger: return ps ? "R2" : "RT";
    case kLeftTrigger: return ps ? "L2" : "LT";
    default: return kDash;
    }
}

void drawGlyphLabel(ImDrawList* dl, float cx, float cy, float r, const char* label, unsigned int color) {
    if (!dl || !label) return;
    // Counts bytes, not characters. At r 20 "A" is drawn at 24 pixels, a three-letter label at 17.
    float size = std::strlen(label) > 2 ? r * 0.85f : r * 1.2f;
    centredText(dl, cx, cy, size, label, color);
}

void drawButtonGlyph(ImDrawList* dl, float cx, float cy, float r, int code) {
    // Unbound (-1) draws nothing. The check also keeps a negative code from indexing the tables
    // below.
    if (!dl || code < 0 || r < 1.0f) return;
    const ImVec2 c(cx, cy);
    const bool ps = playStationStyle();

    if (code <= 3 && !ps) {
        static constexpr ImU32 fills[4] = {0xFF2A9610, 0xFF241CC4, 0xFFD25C1C, 0xFF18B0D6};
        static constexpr const char* letters[4] = {"A", "B", "X", "Y"};
        dl->AddCircleFilled(c, r, fills[code], kSegments);
        ring(dl, c, r);
        // The yellow Y disc is too bright for white, so its letter is dark.
        drawGlyphLabel(dl, cx, cy, r, letters[code], code == 3 ? 0xFF08181E : kWhite);
        return;
    }
    if (code <= 3) {
        dl->AddCircleFilled(c, r, 0xFF1C1210, kSegments);
        ring(dl, c, r);
        const float s = r * 0.48f;
        const float w = std::max(r * 0.2f, 1.15f);
        switch (code) {
        case 0:
            dl->AddLine(ImVec2(cx - s, cy - s), ImVec2(cx + s, cy + s), 0xFFFFA850, w);
            dl->AddLine(ImVec2(cx + s, cy - s), ImVec2(cx - s, cy + s), 0xFFFFA850, w);
            break;
        case 1: dl->AddCircle(c, s, 0xFF342AE6, kSegments, w); break;
        case 2: dl->AddRect(ImVec2(cx - s, cy - s), ImVec2(cx + s, cy + s), 0xFFBE46E6, r * 0.12f, 0, w); break;
        default:
            dl->AddTriangle(ImVec2(cx, cy - s), ImVec2(cx - s, cy + 0.78f * s), ImVec2(cx + s, cy + 0.78f * s),
                            0xFF4EC42E, w);
            break;
        }
        return;
    }
    if (code >= 11 && code <= 14) {
        dl->AddCircleFilled(c, r, 0xFF1C1818, kSegments);
        ring(dl, c, r);
        // The tip lies a from the centre and the base b behind it: at r 20 that is 8.4 and 5.88.
        const float a = r * 0.42f;
        const float b = a * 0.7f;
        ImVec2 p1, p2, p3;
        switch (code) {
        case 11: p1 = {cx, cy - a}; p2 = {cx - a, cy + b}; p3 = {cx + a, cy + b}; break;
        case 13: p1 = {cx, cy + a}; p2 = {cx - a, cy - b}; p3 = {cx + a, cy - b}; break;
        case 14: p1 = {cx - a, cy}; p2 = {cx + b, cy - a}; p3 = {cx + b, cy + a}; break;
        default: p1 = {cx + a, cy}; p2 = {cx - b, cy - a}; p3 = {cx - b, cy + a}; break;
        }
        dl->AddTriangleFilled(p1, p2, p3, kLight);
        return;
    }

    const char* label = pillLabel(code, ps);
    const float size = r * 0.95f;
    ImFont* font = ImGui::GetFont();
    float textWidth = font ? font->CalcTextSizeA(size, kMeasureWidth, 0.0f, label).x : 0.0f;
    // The pill widens once the text exceeds 1.4 r: at r 20 it stays 41 wide up to 28 pixels of
    // text, then grows with it.
    const float width = std::max(r * 2.05f, textWidth + r * 0.65f);
    const float height = r * 1.65f;
    const ImVec2 lo(cx - width * 0.5f, cy - height * 0.5f);
    const ImVec2 hi(cx + width * 0.5f, cy + height * 0.5f);
    const float rounding = height * 0.45f;
    dl->AddRectFilled(lo, hi, 0xFF221C1C, rounding);
    dl->AddRect(lo, hi, 0xB4DCD2D2, rounding, 0, std::max(r * 0.08f, 1.0f));
    centredText(dl, cx, cy, size, label, kLight);
}

} // namespace gamepad
