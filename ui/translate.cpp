/*
 * Turns German source texts into the current interface language. Fixed texts are found by binary
 * search in two sorted tables. Server texts are bounded in length and then run through whole-text
 * lookup, number patterns, label prefixes and phrase replacement, where the first step that
 * applies decides the result. The translators ask for the language on each call and nothing is
 * cached here, so a language change shows at the next call.
 */
#include "ui/translate.h"

#include "ui/localization.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>
#include <optional>
#include <string_view>

namespace {

// Both text tables are sorted byte-wise by their German text; the lookup relies on it.
const GermanTextRow kGermanTextTable[] = {
#include "ui/texts_german.inc"
};
const GermanTextRow kGermanTextTable2[] = {
#include "ui/texts_german2.inc"
};
// Longest German sentence first, so a longer phrase wins over one it contains.
const GermanTextRow kGermanPhraseTable[] = {
#include "ui/texts_phrases.inc"
};

// string_view compares bytes as unsigned char, the same order strcmp gives.
const GermanTextRow* findRow(std::span<const GermanTextRow> table, std::string_view german) {
    auto it = std::lower_bound(table.begin(), table.end(), german, [](const GermanTextRow& row, std::string_view key) {
        return std::string_view(row.text[0]) < key;
    });
    // lower_bound stops at the first row that is not less than the key, which may be a greater
    // text or the end, so equality still has to be tested.
    if (it == table.end() || std::string_view(it->text[0]) != german) return nullptr;
    return &*it;
}

const char* lookup(std::string_view german) {
    if (german.empty() || currentLanguage().starts_with("d")) return nullptr;
    // French and Russian of the first table follow its English text: rows with the same
    // English text carry the same French and Russian, which the table check enforces.
    if (const GermanTextRow* row = findRow(kGermanTextTable, german)) return germanTextColumn(*row, currentLanguageIndex());
    // Reached only when the first table has no row for the text. A row there whose cell is empty
    // for this language has already returned null.
    if (const GermanTextRow* row = findRow(kGermanTextTable2, german)) return germanTextColumn(*row, currentLanguageIndex());
    return nullptr;
}

// A number as "%d" reads it: optional blanks, an optional sign, at least one digit.
// A value outside int is no match instead of undefined behaviour.
std::optional<int> scanInt(std::string_view text, size_t& pos) {
    while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos]))) ++pos;
    size_t start = pos;
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) negative = text[pos++] == '-';
    size_t digits = pos;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') ++pos;
    if (pos == digits) {
        // Gives back a lone sign; the blanks skipped before it stay consumed.
        pos = start;
        return std::nullopt;
    }
    long long value = 0;
    // from_chars takes no leading plus, so it gets the bare digits. A run too long for long long
    // fails here, and 2147483648 fails at the range test below, while -2147483648 passes.
    auto [end, ec] = std::from_chars(text.data() + digits, text.data() + pos, value);
    if (ec != std::errc() || end != text.data() + pos) return std::nullopt;
    if (negative) value = -value;
    if (value < INT32_MIN || value > INT32_MAX) return std::nullopt;
    return static_cast<int>(value);
}

// The pattern's text before "%d" is matched the scanf way (a blank matches any run of
// blanks, also none), then the number is read. What follows the number is not looked at.
std::optional<int> scanLeadingNumber(std::string_view text, std::string_view before) {
    size_t pos = 0;
    for (char c : before) {
        if (std::isspace(static_cast<unsigned char>(c))) {
            while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos]))) ++pos;
        } else {
            if (pos >= text.size() || text[pos] != c) return std::nullopt;
            ++pos;
        }
    }
    return scanInt(text, pos);
}

// Open patterns rebuild the text from the table's parts, so "Besiege 07 Gegner" comes out with 7
// and words after the number are dropped. The league and unit patterns compare the whole text with
// a rebuilt one, so "LIGA 03" is no match.
std::optional<std::string> trNumberPattern(std::string_view text) {
    // The input is matched against before alone; the other fields build the output. A null
    // trailingLabel means no second word follows the number.
    struct Open {
        const char* before;
        const char* label;
        const char* between;
        const char* trailingLabel;
        const char* after;
    };
    static const Open open[] = {
        {"Zerstöre ", "Zerstöre", " ", "Kisten", ""},
        {"Besiege ", "Besiege", " ", "Gegner", ""},
        {"Zeitlimit: ", "Zeitlimit", ": ", "Minuten", ""},
        {"NUR TOP 100 (Du bist #", "NUR TOP 100", " (#", nullptr, ")"},
        {"AB LEVEL ", "AB LEVEL", " ", nullptr, ""},
    };
    for (const Open& p : open) {
        auto n = scanLeadingNumber(text, p.before);
        if (!n) continue;
        // "NUR TOP 100 (Du bist #42)" becomes the translated label, then " (#", 42 and ")".
        std::string out = trTextString(p.label) + p.between + std::to_string(*n);
        if (p.trailingLabel) out += " " + trTextString(p.trailingLabel);
        return out + p.after;
    }
    for (const char* label : {"LIGA", "Liga"}) {
        std::string before = std::string(label) + " ";
        auto n = scanLeadingNumber(text, before);
        if (n && text == before + std::to_string(*n)) return trTextString(label) + " " + std::to_string(*n);
    }
    if (auto n = scanLeadingNumber(text, "")) {
        std::string number = std::to_string(*n);
        // This table key carries its own leading blank, while "MIN" is keyed without one and gets
        // it here.
        if (text == number + " Tage") return number + trTextString(" Tage");
        if (text == number + " MIN") return number + " " + trTextString("MIN");
    }
    return std::nullopt;
}

std::string prefixed(std::string_view text, std::string_view prefix, std::string_view label) {
    // An empty result means no match. The second test keeps the substr below within the prefix:
    // "Start: " less "Start" leaves ": " as the separator.
    if (!text.starts_with(prefix) || !prefix.starts_with(label)) return {};
    std::string out = trTextString(std::string(label).c_str());
    out += prefix.substr(label.size());
    out += text.substr(prefix.size());
    return out;
}

// Length of a character from its first byte, e.g. 0xC3 gives 2. ASCII, stray continuation bytes
// and invalid leads give 1, so a caller still moves forward.
size_t utf8Length(unsigned char lead) {
    if ((lead & 0xE0) == 0xC0) return 2;
    if ((lead & 0xF0) == 0xE0) return 3;
    if ((lead & 0xF8) == 0xF0) return 4;
    return 1;
}

} // namespace

const char* germanTextColumn(const GermanTextRow& row, int languageIndex) {
    if (languageIndex < 1 || languageIndex > 5) return nullptr;
    const char* cell = row.text[languageIndex];
    return cell != nullptr && cell[0] != '\0' ? cell : nullptr;
}

const char* lookupGermanText(const char* germanText) {
    // A string_view must not be built from a null pointer.
    if (germanText == nullptr) return nullptr;
    return lookup(germanText);
}

// A hit points into the static tables and a miss returns the caller's own pointer, so the result
// must not outlive the input.
const char* trText(const char* germanText) {
    const char* text = lookupGermanText(germanText);
    return text != nullptr ? text : germanText;
}

std::string trTextString(const char* germanText) { return trText(germanText); }

std::string trPrefixed(const std::string& text, const char* prefix, const char* label) {
    return prefixed(text, prefix, label);
}

// Tries the phrases at each position and copies one character where none applies. Inserted
// translations are not searched again.
std::string trPhrases(const std::string& text) {
    int language = currentLanguageIndex();
    if (language == 0 || text.empty()) return {};
    std::string out;
    bool replaced = false;
    size_t pos = 0;
    while (pos < text.size()) {
        const GermanTextRow* best = nullptr;
        size_t bestLength = 0;
        for (const GermanTextRow& row : kGermanPhraseTable) {
            size_t length = std::strlen(row.text[0]);
            // Strictly longer, so the first of two equally long rows wins and an empty phrase,
            // which would not advance pos, cannot match.
            if (length > bestLength && text.compare(pos, length, row.text[0]) == 0) {
                best = &row;
                bestLength = length;
            }
        }
        // If the longest match has no cell for this language, shorter matches here are not tried;
        // one character is copied instead.
        const char* translated = best ? germanTextColumn(*best, language) : nullptr;
        if (translated) {
            out += translated;
            replaced = true;
            pos += bestLength;
            continue;
        }
        size_t length = utf8Length(static_cast<unsigned char>(text[pos]));
        // A character cut off by the end of the text is copied byte by byte.
        if (pos + length > text.size()) length = 1;
        out.append(text, pos, length);
        pos += length;
    }
    return replaced ? out : std::string();
}

void replaceAll(std::string& text, const std::string& search, const std::string& replacement) {
    // find reports an empty search text at every position, so the loop would not end.
    if (search.empty()) return;
    size_t pos = 0;
    while ((pos = text.find(search, pos)) != std::string::npos) {
        text.replace(pos, search.size(), replacement);
        pos += replacement.size();
    }
}

namespace {

std::string trServerTextBounded(std::string_view text) {
    // "Rezept: " and "Neue " translate the rest as a server text of its own; they are peeled
    // off in a loop over a view, so a long run of them costs neither stack nor copies.
    std::string head;
    // Each pass returns or removes a prefix of 8 or 5 bytes, so the loop ends.
    while (true) {
        if (text.empty() || currentLanguage().starts_with("d")) return head.append(text);
        if (const char* found = lookup(text)) return head + found;
        if (auto numbered = trNumberPattern(text)) return head + *numbered;

        static const std::pair<std::string_view, std::string_view> prefixes[] = {
            {"Belohnung: ", "Belohnung"}, {"Start: ", "Start"}, {"Preispool: ", "Preispool"},
            {"Gebühr: ", "Gebühr"},       {"Angemeldet ", "Angemeldet"},
        };
        for (const auto& [prefix, label] : prefixes) {
            std::string out = prefixed(text, prefix, label);
            if (out.empty()) continue;
            if (label == "Belohnung") {
                // Only currency words after a blank are replaced; the rest of a prefixed text
                // stays as it came.
                replaceAll(out, " SILBER", " " + trTextString("SILBER"));
                replaceAll(out, " GOLD", " " + trTextString("GOLD"));
            }
            return head + out;
        }
        if (text.starts_with("Rezept: ")) {
            head += trTextString("Rezept:") + " ";
            text.remove_prefix(8);
            continue;
        }
        if (text.starts_with("Neue ")) {
            head += trTextString("Neue ");
            text.remove_prefix(5);
            continue;
        }
        std::string current(text);
        std::string phrased = trPhrases(current);
        return head + (phrased.empty() ? current : phrased);
    }
}

} // namespace

std::string trServerText(const std::string& whole) {
    std::string_view text = whole;
    std::string_view tail;
    if (text.size() > kServerTextMaxBytes) {
        // If a two-byte character starts at byte 4095, byte 4096 is its continuation and the cut
        // moves back to 4095, dropping the character whole.
        size_t cut = kServerTextMaxBytes;
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
        text = text.substr(0, cut);
        tail = "\xE2\x80\xA6";
    }
    return trServerTextBounded(text) + std::string(tail);
}

std::span<const GermanTextRow> germanTextTable() { return kGermanTextTable; }
std::span<const GermanTextRow> germanTextTable2() { return kGermanTextTable2; }
std::span<const GermanTextRow> germanPhraseTable() { return kGermanPhraseTable; }
