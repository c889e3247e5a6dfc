#pragma once
#include <span>
#include <string>

// Interface languages by index: 0 de, 1 en, 2 es, 3 tr, 4 fr, 5 ru.
inline constexpr int kLanguageCount = 6;

// Exactly "en", "es", "tr", "fr" or "ru" select that language; anything else selects German.
void setLanguage(const std::string& code);
// The code of the current language ("de", "en", ...).
const std::string& currentLanguage();
int currentLanguageIndex();

// The text of a dotted key in the current language. Table texts live for the whole run;
// an unknown key returns the caller's own pointer, so a label is never empty.
const char* tr(const char* key);

// One row of the key table: the key, then its text in each language in index order.
struct UiTextRow {
    const char* key;
    const char* text[kLanguageCount];
};
std::span<const UiTextRow> uiTextRows();
