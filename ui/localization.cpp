#include "ui/localization.h"

#include <array>
#include <string_view>
#include <unordered_map>

namespace {

const std::array<std::string, kLanguageCount> kLanguageCodes = {"de", "en", "es", "tr", "fr", "ru"};
int g_languageIndex = 0;

// Rows are grouped by screen area in separate files so each stays reviewable.
const UiTextRow uiTextTable[] = {
#include "ui/texts_login.inc"
#include "ui/texts_arena.inc"
#include "ui/texts_fight.inc"
#include "ui/texts_profile.inc"
};

// Built once; the first row of a key wins, as a walk from the top would find it.
const std::unordered_map<std::string_view, const UiTextRow*>& rowsByKey() {
    static const auto map = [] {
        std::unordered_map<std::string_view, const UiTextRow*> m;
        for (const UiTextRow& row : uiTextTable) m.emplace(row.key, &row);
        return m;
    }();
    return map;
}

bool filled(const char* text) { return text != nullptr && text[0] != '\0'; }

} // namespace

void setLanguage(const std::string& code) {
    g_languageIndex = 0;
    for (int i = 1; i < kLanguageCount; ++i)
        if (code == kLanguageCodes[size_t(i)]) g_languageIndex = i;
}

const std::string& currentLanguage() { return kLanguageCodes[size_t(g_languageIndex)]; }

int currentLanguageIndex() {
    const std::string& code = currentLanguage();
    if (code.starts_with("en")) return 1;
    if (code.starts_with("es")) return 2;
    if (code.starts_with("t")) return 3;
    if (code.starts_with("f")) return 4;
    if (code.starts_with("r")) return 5;
    return 0;
}

const char* tr(const char* key) {
    if (key == nullptr) return key;
    const auto& map = rowsByKey();
    auto it = map.find(std::string_view(key));
    if (it == map.end()) return key;
    const UiTextRow& row = *it->second;
    const char* text = row.text[g_languageIndex];
    if (filled(text)) return text;
    // French and Russian were added after the other languages; a gap there shows English.
    if (g_languageIndex >= 4 && filled(row.text[1])) return row.text[1];
    return key;
}

std::span<const UiTextRow> uiTextRows() { return uiTextTable; }
