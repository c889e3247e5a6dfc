#pragma once
#include <string>
#include <vector>

struct ImFont;
struct Config;

// The six UI fonts. Handles belong to ImGui's font atlas and die at the next applyUiScale:
// read them every frame, never keep them.
struct UiFonts {
    ImFont* body = nullptr;
    ImFont* bold = nullptr;
    ImFont* title = nullptr;
    ImFont* small = nullptr;
    ImFont* compact = nullptr;
    ImFont* compactBold = nullptr;
};

struct FontFile {
    std::string path; // empty: none of the candidates exists
    int face = 0;     // face index inside a font collection
    std::string bold; // the same family's bold file, drawn inside bold faces; empty: none
};

// One chosen file per role; the fallbacks are merged behind every face in this order.
struct FontPaths {
    std::string displayRegular;
    std::string displayBold;
    std::string compactRegular;
    std::string compactBold;
    FontFile cambriaMath;
    FontFile math;
    FontFile symbols;
    FontFile arialUnicode;
    FontFile sans;
    FontFile eastAsian;
};

// The folder the system's font files are found in, "/usr/share/fonts" (tests give one of their own).
void setSystemFontFolder(const std::string& folder);
const std::string& systemFontFolder();

// First path for which the file system reports an entry of any type; empty when none does.
std::string firstExistingPath(const std::vector<std::string>& candidates);

// The system's font choice; the display faces are looked for under the public root first.
FontPaths resolveFontPaths(const std::string& cinzelRegular, const std::string& cinzelBold);

// Largest UI scale fonts are built for: a window of 4320 pixels' height and more draws at it.
// Beyond it the atlas outgrows what the UI library can pack (a 16384 pixel window asked for 15).
constexpr float kMaxUiScale = 4.0f;

float uiScale();
// Rebuilds fonts and style for a display scale. The display faces are looked up through
// assetPath, so the asset root should be set beforehand.
void applyUiScale(float scale);
void applyUiScale(const Config& config, float scale);
// The rebuild itself with a given font choice (tests pass their own).
void buildUiFonts(const FontPaths& paths, float scale);

// Start-up: builds the whole atlas for the expected scale on a worker while the window is being
// made, before the UI context exists (it does nothing once one does). Wait for it before creating
// the context; the first rebuild with the same scale and fonts then takes it instead of building,
// so the first frame already draws every glyph.
void prepareUiFonts(const FontPaths& paths, float scale);
void prepareUiFonts(const Config& config, float scale);
void waitForPreparedUiFonts();
// Forgets an atlas built ahead that was not taken (waits for its build first). Call before the UI
// context goes.
void dropPreparedUiFonts();

const UiFonts& uiFonts();
// Forgets the faces. Destroying the UI context that holds their atlas does this by itself, so that
// a later context does not push fonts that no longer exist.
void forgetUiFonts();

// Pushes a font at the size it was built with. A null font pushes nothing visible but still
// needs its popFont.
void pushFont(ImFont* font);
// Pushes a font at any pixel size (at least 1).
void pushFont(ImFont* font, float sizePx);
void popFont();
// Body or bold at size × uiZoom, at least 6 pixels: text that follows the page zoom.
void pushUiFont(float sizePx, bool bold);
float fontSize();

// Code point ranges merged from the fallback fonts, zero-terminated. Ranges above U+FFFF are
// left out: this ImGui stores characters in 16 bits.
const unsigned short* fallbackGlyphRanges();
// Code point ranges every face takes from its own file (where it has the character), zero-terminated.
const unsigned short* primaryGlyphRanges();
