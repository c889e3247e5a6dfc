#pragma once
// The launcher's own texts: every call site gives German, English, French and Spanish; Turkish and
// Russian come from one table keyed by the German text.
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct LauncherTextRow {
    const char* german;
    const char* turkish;
    const char* russian;
};
std::span<const LauncherTextRow> launcherTextTable();

std::string uiText(const std::string& language, const char* german, const char* english, const char* french,
                   const char* spanish);

// Display name of a graphics preset key in the language ("Hoch" for anything unknown).
std::string qualityDisplayName(const std::string& language, const std::string& preset);

// Name of a language code as shown in the language menu; unknown codes show "Deutsch".
const char* languageName(const std::string& code);
// The six codes in menu order.
std::span<const char* const> launcherLanguages();

// ASCII and Latin-1 letters à..þ (not ÷) upper-cased; ß, Turkish and Cyrillic letters unchanged.
std::string toUpperLatin(const std::string& text);
// The part after the last '/' or '\'.
std::string fileName(const std::string& path);
// 0xRRGGBB plus an alpha 0..1 to the UI library's packed 0xAABBGGRR.
uint32_t colorWithAlpha(uint32_t rgb, float alpha);
inline uint32_t rgb(uint32_t hex, float alpha = 1.0f) { return colorWithAlpha(hex, alpha); }

// Length in bytes of the UTF-8 code point starting at text[i] (a truncated sequence takes the rest).
size_t codePointLength(std::string_view text, size_t i);

// Lines of text no wider than width as measured by measure: paragraphs at '\n', words at single
// spaces, words wider than a line broken between code points.
std::vector<std::string> wrapText(const std::string& text, float width,
                                  const std::function<float(std::string_view)>& measure);
