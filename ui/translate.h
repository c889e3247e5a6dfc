#pragma once
#include <cstddef>
#include <span>
#include <string>

// German source texts (hub labels, server texts) into the current interface language.
// German is the source language: with German selected everything here returns its input.

// One row of a German-keyed table: German, English, Spanish, Turkish, French, Russian.
struct GermanTextRow {
    const char* text[6];
};

// The translation of a fixed German text, or the input itself (also for null and empty).
const char* trText(const char* germanText);
std::string trTextString(const char* germanText);
// The translation, or null when there is none or German is selected.
const char* lookupGermanText(const char* germanText);
// The cell of a six-column row for a language index 1..5; null for other indices or an empty cell.
const char* germanTextColumn(const GermanTextRow& row, int languageIndex);

// Longest server text translated; longer ones are cut at a character before translation and end
// in "…" (phrase replacement costs time per byte, and no label or description comes near this).
constexpr size_t kServerTextMaxBytes = 4096;

// A text from the web back end: whole-text lookup, texts with a number, known label prefixes,
// then phrase replacement; a copy of the input when nothing applies.
std::string trServerText(const std::string& text);
// When text begins with prefix (label plus separator): the translated label, the separator
// and the rest of the text; else an empty string.
std::string trPrefixed(const std::string& text, const char* prefix, const char* label);
// The text with every known phrase replaced (longest match first); empty when nothing was
// replaced or German is selected.
std::string trPhrases(const std::string& text);
// Replaces every occurrence left to right; the search resumes after each inserted replacement.
void replaceAll(std::string& text, const std::string& search, const std::string& replacement);

// The tables, for checks of their order and completeness.
std::span<const GermanTextRow> germanTextTable();
std::span<const GermanTextRow> germanTextTable2();
std::span<const GermanTextRow> germanPhraseTable();
