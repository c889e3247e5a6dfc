#pragma once
// The launcher's own look: gold button, dark checkbox, volume slider, progress block, title-bar
// buttons and letter-spaced headings. All sizes are multiplied by the launcher's UI scale s
// (display width / 1080). UI thread only, inside an open window.
#include <imgui.h>

#include <string>
#include <string_view>
#include <vector>

struct LauncherFonts {
    ImFont* regular = nullptr;
    ImFont* bold = nullptr;
    ImFont* serifBold = nullptr;
    ImFont* serif = nullptr;
};

// The scale the fonts are baked for at a UI scale s: quarter steps, at least 1 (a window dragged
// a little wider keeps its fonts).
float launcherFontScale(float s);
// The size the fonts are baked at for that scale: the largest regular text (14 s) with room to
// spare; the title's face is baked at twice it.
float launcherFontBakePx(float fontScale);
// The four fonts, loaded into the current atlas. Baked at bakePx so that the largest sizes the
// window uses stay sharp.
LauncherFonts loadLauncherFonts(float bakePx);
// The first existing candidate at bakePx (the atlas's default font when none loads).
ImFont* loadFontPair(const std::vector<std::string>& candidates, float bakePx);
const LauncherFonts& launcherFonts();
void setLauncherFonts(const LauncherFonts& fonts);

void setLauncherScale(float s);
float launcherScale();

// Pushes a launcher font at size × s pixels; pair with popFont (ui/fonts.h).
void pushLauncherFont(ImFont* font, float size);

// Lines of text no wider than width in the current font.
std::vector<std::string> wrapText(const std::string& text, float width);

void drawSpacedText(ImDrawList* dl, ImVec2 pos, ImU32 colour, std::string_view text, float spacing);
float measureSpacedText(std::string_view text, float spacing);

bool drawButton(const std::string& label, ImVec2 pos, ImVec2 size, bool enabled);
bool drawCheckbox(const std::string& label, bool& value, ImVec2 pos);
bool drawVolumeSlider(const char* id, const std::string& heading, int& value, ImVec2 pos, float width,
                      const std::string& offText);

struct ProgressContext {
    std::string language;
    std::string status;
    float left = 0;
    float right = 0;
    ImU32 textColour = 0;
};
// "Fortschritt: 42%" in the language, the fraction clamped to 0..1.
std::string progressPercentText(const std::string& language, float fraction);
// The slider's value text: "1%" .. "100%", or the off text at 0.
std::string volumeText(int value, const std::string& offText);
void drawProgressBar(const ProgressContext& ctx, float& y, float fraction, ImU32 left, ImU32 right);

bool drawTitleButton(const char* id, ImVec2 pos, const char* label, ImU32 colour);
