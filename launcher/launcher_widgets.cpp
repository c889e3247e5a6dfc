/*
 * Loads the launcher's faces into the ImGui atlas and draws its widgets in immediate mode. A
 * widget places an InvisibleButton for the mouse, paints its look over the same spot with the
 * window's draw list, and reports a click or change to the caller for that frame. The widgets
 * share two globals, the font set and the UI scale: setLauncherFonts has to follow
 * loadLauncherFonts, which just returns its result, and setLauncherScale has to come before the
 * drawing of a frame, since sizes and offsets are multiplied by it.
 */
#include "launcher/launcher_widgets.h"

#include "launcher/launcher_texts.h"
#include "ui/font_judge.h"
#include "ui/fonts.h"

#include <imgui_freetype.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <set>

namespace {

// Borrowed pointers: the ImGui atlas owns the fonts, so this set must be replaced through
// setLauncherFonts when the atlas is cleared.
LauncherFonts g_fonts;
float g_scale = 1.0f;

// Latin with the Turkish letters, Cyrillic, punctuation (dashes, ellipsis) and the square of the
// maximise button.
const ImWchar kRanges[] = {0x0020, 0x024F, 0x0400, 0x045F, 0x2010, 0x2027, 0x25A0, 0x25A1, 0};


void handCursorIfHovered() {
    if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
}

} // namespace

// The characters a face gives at a size (those it has that the atlas holds). The atlas reads them
// whenever it is built, so each list lives on; the same few come back at every rebuild.
const ImWchar* keptRanges(std::vector<ImWchar> ranges) {
    static std::mutex lock;
    static std::set<std::vector<ImWchar>> kept;
    std::lock_guard<std::mutex> hold(lock);
    // insert leads to the stored list whether it is new or was there before. The elements of a
    // std::set do not move, and nothing here changes or erases them, so the pointer stays valid.
    return kept.insert(std::move(ranges)).first->data();
}

ImFont* loadFontPair(const std::vector<std::string>& candidates, float bakePx) {
    ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    // The faces are baked by the builder they were judged for, with its flags.
    atlas->FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
    for (const std::string& path : candidates) {
        std::error_code ec;
        if (!std::filesystem::exists(path, ec)) continue;
        // A file the builder cannot bake (unreadable, empty, damaged, without its letters) does
        // not load: the next candidate, else the built-in font, stands for it. A face only large
        // at this size is kept: a glyph too large is left out, and letters too large for the
        // builder are baked smaller and drawn scaled up.
        std::vector<unsigned char> bytes;
        if (!readFontFile(path, bytes)) continue;
        const FaceBake bake = judgeFontFace(bytes.data(), bytes.size(), 0, bakePx, atlas->FontBuilderFlags, kRanges);
        if (!bake.usable) continue;
        ImFontConfig cfg;
        cfg.OversampleH = 2;
        // Named by its file, as the UI library names the faces it reads itself.
        const std::string name = std::filesystem::path(path).filename().string();
        std::snprintf(cfg.Name, sizeof(cfg.Name), "%s", name.c_str());
        // The atlas owns what it is given and frees it with itself.
        void* data = IM_ALLOC(bytes.size());
        std::memcpy(data, bytes.data(), bytes.size());
        if (ImFont* font = atlas->AddFontFromMemoryTTF(data, int(bytes.size()), bake.sizePx, &cfg, keptRanges(bake.ranges)))
            return font;
    }
    ImFontConfig cfg;
    cfg.SizePixels = bakePx;
    return atlas->AddFontDefault(&cfg);
}

// A scale of 1.3 gives 5.2 quarters, rounded to 5 and so 1.25; the bake is then 18 × 1.25 = 22.5,
// raised to 23 pixels.
float launcherFontScale(float s) { return std::max(1.0f, std::round(s * 4.0f) / 4.0f); }
float launcherFontBakePx(float fontScale) { return std::ceil(18.0f * fontScale); }

LauncherFonts loadLauncherFonts(float bakePx) {
    const std::string dejavu = systemFontFolder() + "/truetype/dejavu/";
    const std::string noto = systemFontFolder() + "/truetype/noto/";
    LauncherFonts f;
    f.regular = loadFontPair({dejavu + "DejaVuSans.ttf", noto + "NotoSans-Regular.ttf"}, bakePx);
    f.bold = loadFontPair({dejavu + "DejaVuSans-Bold.ttf", noto + "NotoSans-Bold.ttf"}, bakePx);
    // The page title is drawn at 34 s: its face gets a larger bake.
    f.serifBold = loadFontPair({dejavu + "DejaVuSerif-Bold.ttf", noto + "NotoSerif-Bold.ttf"}, bakePx * 2.0f);
    // The launcher window writes its headline in this face at 34 s, hence the doubled size here
    // too.
    f.serif = loadFontPair({dejavu + "DejaVuSerif.ttf", noto + "NotoSerif-Regular.ttf"}, bakePx * 2.0f);
    return f;
}

const LauncherFonts& launcherFonts() { return g_fonts; }
void setLauncherFonts(const LauncherFonts& fonts) { g_fonts = fonts; }
// A display width of 0 would make the scale 0 and the font sizes with it; 0, negative values and
// NaN therefore become 1.
void setLauncherScale(float s) { g_scale = s > 0 ? s : 1.0f; }
float launcherScale() { return g_scale; }

void pushLauncherFont(ImFont* font, float size) { pushFont(font, size * g_scale); }

// Measures with the font that is current at the call, so the caller pushes it first. The pieces
// are views without a terminating null, hence the explicit end pointer.
std::vector<std::string> wrapText(const std::string& text, float width) {
    return wrapText(text, width, [](std::string_view t) {
        return ImGui::CalcTextSize(t.data(), t.data() + t.size()).x;
    });
}

// spacing is a share of the font size: 0.06 at 12 pixels adds 0.72 after a character. Walking by
// code points keeps a multi-byte letter in one AddText call.
void drawSpacedText(ImDrawList* dl, ImVec2 pos, ImU32 colour, std::string_view text, float spacing) {
    ImFont* font = ImGui::GetFont();
    const float size = ImGui::GetFontSize();
    float x = pos.x;
    for (size_t i = 0; i < text.size();) {
        size_t n = codePointLength(text, i);
        const char* begin = text.data() + i;
        dl->AddText(font, size, ImVec2(x, pos.y), colour, begin, begin + n);
        x += ImGui::CalcTextSize(begin, begin + n).x + size * spacing;
        i += n;
    }
}

// Has to add up widths exactly as drawSpacedText advances, or centred labels shift. The gap after
// the last character is counted too: two letters of 10 pixels at size 12 and spacing 0.06 measure
// 21.44.
float measureSpacedText(std::string_view text, float spacing) {
    const float size = ImGui::GetFontSize();
    float w = 0;
    for (size_t i = 0; i < text.size();) {
        size_t n = codePointLength(text, i);
        w += ImGui::CalcTextSize(text.data() + i, text.data() + i + n).x + size * spacing;
        i += n;
    }
    return w;
}

bool drawButton(const std::string& label, ImVec2 pos, ImVec2 size, bool enabled) {
    const float s = g_scale;
    ImGui::SetCursorScreenPos(pos);
    ImGui::PushID(label.c_str());
    // InvisibleButton comes before && enabled so that a disabled button is submitted as well: it
    // still takes the mouse but reports no click. ImGui refuses a zero size, hence the minimum of
    // 1 pixel.
    bool clicked = ImGui::InvisibleButton("##btn", ImVec2(std::max(size.x, 1.0f), std::max(size.y, 1.0f))) && enabled;
    bool hovered = enabled && ImGui::IsItemHovered();
    ImGui::PopID();
    if (hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    const float a = enabled ? 1.0f : 0.45f;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    ImVec2 max(pos.x + size.x, pos.y + size.y);
    ImU32 top = rgb(hovered ? 0xEAD4A8 : 0xD4B888, a), bottom = rgb(hovered ? 0xC4A070 : 0xA08058, a);
    dl->AddRectFilledMultiColor(pos, max, top, top, bottom, bottom);
    dl->AddRect(pos, max, rgb(hovered ? 0xC9A962 : 0x6A5030, a), 0.0f, 0, 1.0f);

    pushLauncherFont(g_fonts.bold, 12);
    std::string text = toUpperLatin(label);
    float w = measureSpacedText(text, 0.06f);
    float fs = ImGui::GetFontSize();
    drawSpacedText(dl, ImVec2(std::floor(pos.x + (size.x - w) / 2), std::floor(pos.y + (size.y - fs) / 2)),
                   rgb(0x1A1208, a), text, 0.06f);
    popFont();
    (void)s;
    return clicked;
}

bool drawCheckbox(const std::string& label, bool& value, ImVec2 pos) {
    const float s = g_scale;
    // Pushed before the button is placed, because the clickable area reaches over the label and
    // its width depends on the font.
    pushLauncherFont(g_fonts.regular, 10);
    const float fs = ImGui::GetFontSize();
    const float b = 11 * s;
    const float labelW = ImGui::CalcTextSize(label.c_str()).x;
    ImGui::SetCursorScreenPos(pos);
    ImGui::PushID(label.c_str());
    bool clicked = ImGui::InvisibleButton("##chk", ImVec2(std::max(6 * s + b + labelW, 1.0f), std::max(std::max(fs, b), 1.0f)));
    ImGui::PopID();
    bool hovered = ImGui::IsItemHovered();
    if (clicked) value = !value;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    ImVec2 bmax(pos.x + b, pos.y + b);
    dl->AddRectFilled(pos, bmax, rgb(0x1A1008));
    dl->AddRect(pos, bmax, rgb(hovered ? 0xC9A962 : 0x6A5030), 0.0f, 0, 1.0f);
    if (value) {
        ImVec2 p1(pos.x + 0.2f * b, pos.y + 0.52f * b), p2(pos.x + 0.42f * b, pos.y + 0.75f * b),
            p3(pos.x + 0.8f * b, pos.y + 0.25f * b);
        dl->AddLine(p1, p2, rgb(0xC9A962), 1.6f * s);
        dl->AddLine(p2, p3, rgb(0xC9A962), 1.6f * s);
    }
    dl->AddText(ImVec2(pos.x + b + 6 * s, pos.y + (b - fs) / 2), rgb(0xC4A870), label.c_str());
    popFont();
    if (hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    return clicked;
}

// Returns true in a frame in which the value changed, so one drag can report many times.
bool drawVolumeSlider(const char* id, const std::string& heading, int& value, ImVec2 pos, float width,
                      const std::string& offText) {
    const float s = g_scale;
    const int before = value;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    pushLauncherFont(g_fonts.bold, 10);
    dl->AddText(pos, rgb(0xEEBB99), heading.c_str());
    popFont();
    pushLauncherFont(g_fonts.regular, 10);
    std::string valueText = volumeText(value, offText);
    float vw = ImGui::CalcTextSize(valueText.c_str()).x;
    dl->AddText(ImVec2(pos.x + width - vw, pos.y), rgb(0xC4B8A8), valueText.c_str());
    popFont();

    const float y = pos.y + 18 * s;
    ImGui::SetCursorScreenPos(ImVec2(pos.x, y - 6 * s));
    ImGui::InvisibleButton(id, ImVec2(std::max(width, 1.0f), std::max(22 * s, 1.0f)));
    const bool active = ImGui::IsItemActive();
    const bool hovered = ImGui::IsItemHovered();
    // The item stays active while the mouse button is held, even with the mouse beyond the bar,
    // hence the clamp. With pos.x 100 and width 200, a mouse at 150 gives 25 and one at 320 gives
    // 110, cut to 100.
    if (active) {
        float mx = ImGui::GetIO().MousePos.x;
        value = std::clamp(int(std::lround((mx - pos.x) / std::max(width, 1.0f) * 100.0f)), 0, 100);
    }
    dl->AddRectFilled(ImVec2(pos.x, y), ImVec2(pos.x + width, y + 8 * s), rgb(0x1A1008));
    float fill = float(value) / 100.0f * width;
    if (fill > 1) dl->AddRectFilled(ImVec2(pos.x, y), ImVec2(pos.x + fill, y + 8 * s), rgb(0xC9A962));
    dl->AddRect(ImVec2(pos.x, y), ImVec2(pos.x + width, y + 8 * s), rgb(active ? 0xF0D878 : 0x6A5030), 0.0f, 0, 1.0f);
    // The 12 s wide knob is centred on the value but kept inside the bar: with width 200 and s 1,
    // value 50 puts it at 94, and 100 at 188 instead of 194. width must be at least 12 s, as
    // std::clamp needs ordered bounds.
    float knob = std::clamp(pos.x + fill - 6 * s, pos.x, pos.x + width - 12 * s);
    dl->AddRectFilled(ImVec2(knob, y - 2 * s), ImVec2(knob + 12 * s, y + 8 * s + 2 * s), rgb(0xF0D878));
    if (hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    return value != before;
}

std::string progressPercentText(const std::string& language, float fraction) {
    // std::clamp lets NaN through, and rounding it would give no usable number, so NaN becomes 0
    // first. Rounding also means that 0.996 already reads 100%.
    const float f = std::clamp(std::isnan(fraction) ? 0.0f : fraction, 0.0f, 1.0f);
    return uiText(language, "Fortschritt: ", "Progress: ", "Progression : ", "Progreso: ") +
           std::to_string(int(std::lround(f * 100.0f))) + "%";
}

std::string volumeText(int value, const std::string& offText) {
    return value > 0 ? std::to_string(value) + "%" : offText;
}

// y is both input and output: it moves down by the text height plus 24 s, so the next block can be
// drawn with the same variable.
void drawProgressBar(const ProgressContext& ctx, float& y, float fraction, ImU32 c1, ImU32 c2) {
    const float s = g_scale;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const float f = std::clamp(std::isnan(fraction) ? 0.0f : fraction, 0.0f, 1.0f);
    pushLauncherFont(g_fonts.regular, 13);
    const float fs = ImGui::GetFontSize();
    std::string percent = progressPercentText(ctx.language, f);
    float pw = ImGui::CalcTextSize(percent.c_str()).x;
    std::string left =
        uiText(ctx.language, "Aktuelle Datei: ", "Current file: ", "Fichier actuel : ", "Archivo actual: ") + ctx.status;
    // The file name is clipped 8 s before the percentage, so a long name cannot run into it.
    ImVec4 clip(ctx.left, y, ctx.right - 8 * s - pw, y + fs + 2 * s);
    dl->AddText(ImGui::GetFont(), fs, ImVec2(ctx.left, y), ctx.textColour, left.c_str(), nullptr, 0.0f, &clip);
    dl->AddText(ImVec2(ctx.right - pw, y), ctx.textColour, percent.c_str());
    popFont();
    y += fs + 6 * s;
    dl->AddRectFilled(ImVec2(ctx.left, y), ImVec2(ctx.right, y + 9 * s), rgb(0x1A0C08), 2 * s);
    float w = (ctx.right - ctx.left) * f;
    if (w > 1) {
        // The top byte of a packed colour is its alpha; setting it makes the fill opaque whatever
        // the caller passed.
        ImU32 a = c1 | 0xFF000000u, b = c2 | 0xFF000000u;
        dl->AddRectFilledMultiColor(ImVec2(ctx.left, y), ImVec2(ctx.left + w, y + 9 * s), a, b, b, a);
    }
    y += 18 * s;
}

bool drawTitleButton(const char* id, ImVec2 pos, const char* label, ImU32 colour) {
    const float s = g_scale;
    ImGui::SetCursorScreenPos(pos);
    bool clicked = ImGui::InvisibleButton(id, ImVec2(26 * s, 20 * s));
    bool hovered = ImGui::IsItemHovered();
    pushLauncherFont(g_fonts.regular, 14);
    ImGui::GetWindowDrawList()->AddText(ImVec2(pos.x + 6 * s, pos.y), hovered ? rgb(0xF0D48A) : colour, label);
    popFont();
    handCursorIfHovered();
    return clicked;
}
