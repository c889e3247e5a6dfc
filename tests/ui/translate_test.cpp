/*
 * Holds the translation of German UI and server texts to exact expected results. The language is
 * shared state chosen with setLanguage, so a test sets it before the calls that depend on it, and
 * the translated text comes from that language's column of a table row. The first tests run server
 * texts, phrases and fixed texts through the translation functions. The last ones check the table
 * rows themselves: their order, their completeness and their agreement with each other.
 */
#include "ui/translate.h"

#include "ui/localization.h"

#include "text_checks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <string_view>

namespace {

// The position is the column in GermanTextRow::text, with German, the lookup key, at 0. Tests use
// it both to switch to the language of a column and to name a column in a failure message, so the
// order has to match the rows.
const char* const kTranslateLanguages[] = {"de", "en", "es", "tr", "fr", "ru"};

class Translate : public ::testing::Test {
protected:
    // The language outlives a test, so each test of this fixture hands back German. A test outside
    // it that changes the language has to do so itself.
    void TearDown() override { setLanguage("de"); }
};

struct ServerCase {
    const char* language;
    const char* input;
    const char* expected;
};

TEST_F(Translate, ServerTextRules) {
    // "05 Tage" shows the closed patterns at work: the number reads as 5, the rebuilt text is "5
    // Tage", which differs from the input, so nothing is translated. Prefixes differ in what
    // happens to the rest: after "Belohnung: " the coin names are translated too, after "Gebühr: "
    // SILBER stays as it is. "Rezept: Neue Besiege" goes through three steps: "Recipe: ", then
    // "New ", then the whole-text lookup of "Besiege".
    const ServerCase cases[] = {
        // Numbers: for the open patterns only the text up to the number counts.
        {"en", "Zerstöre 12 Kisten", "Destroy 12 boxes"},
        {"en", "Zerstöre 12 Fässer", "Destroy 12 boxes"},
        {"en", "Besiege 3 Gegner", "Defeat 3 enemies"},
        {"fr", "Besiege 3 Gegner", "Défaite 3 ennemis"},
        {"en", "Zeitlimit: 15 Minuten", "Time limit: 15 minutes"},
        {"en", "NUR TOP 100 (Du bist #7)", "TOP 100 ONLY (#7)"},
        {"tr", "AB LEVEL 20", "MİN SEVİYE 20"},
        {"ru", "Zerstöre -4 Kisten", "Уничтожить -4 ящики"},
        // The closed patterns need the rebuilt text to match exactly.
        {"en", "LIGA 3", "LEAGUE 3"},
        {"en", "LIGA 3 Nord", "LIGA 3 Nord"},
        {"es", "Liga 2", "Liga 2"},
        {"fr", "Liga 2", "Ligue 2"},
        {"en", "5 Tage", "5 days"},
        {"en", "05 Tage", "05 Tage"},
        {"ru", "5 Tage", "5 дн."},
        {"tr", "10 MIN", "10 DK"},
        {"en", "10 MINUTEN", "10 MINUTEN"},
        // A number too large for an int is no match, not undefined behaviour.
        {"en", "Zerstöre 99999999999 Kisten", "Zerstöre 99999999999 Kisten"},
        {"en", "LIGA 99999999999", "LIGA 99999999999"},
        // Prefixes.
        {"es", "Belohnung: 500 SILBER, 20 GOLD", "Recompensa: 500 PLATA, 20 ORO"},
        {"tr", "Belohnung: 1 GOLD", "Ödül: 1 ALTIN"},
        {"en", "Start: 20:00", "Start: 20:00"},
        {"fr", "Preispool: 5.000", "Cagnotte: 5.000"},
        {"ru", "Gebühr: 100 SILBER", "Сбор: 100 SILBER"},
        {"es", "Angemeldet 12/32", "Inscrito 12/32"},
        // Recipe and "Neue " translate the rest as a server text of its own.
        {"en", "Rezept: Neue Waffe", "Recipe: New Weapon"},
        {"en", "Rezept: Neue Besiege", "Recipe: New Defeat"},
        {"fr", "Rezept: 5 Tage", "Recette : 5 jours"},
        {"en", "Neue LIGA 4", "New LEAGUE 4"},
        // Whole-text lookup comes before everything else, the second table after the first.
        {"en", "Besiege", "Defeat"},
        {"es", "2FA aktiviert", "2FA activada"},
        // Nothing applies: unchanged.
        {"en", "Gladiator Maximus", "Gladiator Maximus"},
        {"ru", "", ""},
        // German is the source language.
        {"de", "Zerstöre 12 Kisten", "Zerstöre 12 Kisten"},
        {"de", "Belohnung: 500 SILBER", "Belohnung: 500 SILBER"},
    };
    for (const ServerCase& c : cases) {
        setLanguage(c.language);
        EXPECT_EQ(trServerText(c.input), c.expected) << c.language << ": " << c.input;
    }
}

TEST_F(Translate, PhrasesInsideServerTexts) {
    // Only the phrase itself changes. German around it stays, as "und mehr" does, and the two-byte
    // letters Ä and Ö have to come through whole.
    const ServerCase cases[] = {
        {"en", "Ring. Aktivierung: Taste 1", "Ring. Activation: key 1"},
        // The longest phrase at a position wins over a shorter one that it begins with.
        {"es", "Aktivierung: Taste 2 und mehr", "Activación: tecla 2 und mehr"},
        {"fr", "Aktivierung: Taste", "Activation : touche "},
        {"ru", "Ä Aktivierung: Taste 3 Ö", "Ä Активация: клавиша 3 Ö"},
    };
    for (const ServerCase& c : cases) {
        setLanguage(c.language);
        EXPECT_EQ(trServerText(c.input), c.expected) << c.language << ": " << c.input;
    }
}

TEST_F(Translate, PhrasePassReportsWhetherItReplaced) {
    setLanguage("en");
    // An empty result means that no phrase was replaced, not that the text became empty; a caller
    // has to keep its own text then. German gives the same answer even for a known phrase.
    EXPECT_EQ(trPhrases("nichts Bekanntes hier"), "");
    EXPECT_EQ(trPhrases(""), "");
    // A multi-byte character cut off at the end is copied byte by byte, not read past the end.
    std::string cut = "Aktivierung: Taste 1 \xC3";
    EXPECT_EQ(trPhrases(cut), "Activation: key 1 \xC3");
    setLanguage("de");
    EXPECT_EQ(trPhrases("Aktivierung: Taste 1"), "");
}

TEST_F(Translate, FixedTextsReturnTableTextOrTheInputItself) {
    const char* unknown = "Kein bekannter Text";
    const char* empty = "";
    const char* known = "Besiege";
    for (const char* lang : kTranslateLanguages) {
        setLanguage(lang);
        // EXPECT_EQ on two char pointers compares addresses, so trText has to hand back the very
        // pointer it was given, not a copy with equal characters. This also covers the empty text
        // and null. lookupGermanText differs: it reports a miss as null.
        EXPECT_EQ(trText(unknown), unknown) << lang;
        EXPECT_EQ(trText(empty), empty) << lang;
        EXPECT_EQ(trText(nullptr), nullptr) << lang;
        EXPECT_EQ(lookupGermanText(nullptr), nullptr) << lang;
        EXPECT_EQ(lookupGermanText(unknown), nullptr) << lang;
        EXPECT_EQ(trTextString(unknown), unknown) << lang;
    }
    setLanguage("de");
    EXPECT_EQ(trText(known), known);
    // In German even a text that is in the table counts as a miss.
    EXPECT_EQ(lookupGermanText(known), nullptr);
    setLanguage("tr");
    EXPECT_STREQ(trText(known), "Alt et");
    EXPECT_EQ(trTextString(known), "Alt et");
}

TEST_F(Translate, FirstTableWinsForTextsInBoth) {
    std::map<std::string_view, const GermanTextRow*> first;
    // The map holds views and row pointers into the table instead of copies, so it relies on the
    // table's storage staying in place for the whole test.
    for (const GermanTextRow& row : germanTextTable()) first[row.text[0]] = &row;
    for (const GermanTextRow& row : germanTextTable2()) {
        auto it = first.find(row.text[0]);
        if (it == first.end()) continue;
        // Starts at 1 because column 0 is the German key, which trText returns unchanged.
        for (int lang = 1; lang < kLanguageCount; ++lang) {
            setLanguage(kTranslateLanguages[lang]);
            EXPECT_STREQ(trText(row.text[0]), it->second->text[lang]) << row.text[0];
        }
    }
}

TEST_F(Translate, ColumnByLanguageIndex) {
    // The last cell is empty on purpose: an empty cell must come back as null, like a missing one.
    // Index 0 gives null because German needs no translation, and 6 and -1 lie outside the six
    // languages.
    const GermanTextRow row = {{"de", "en", "es", "tr", "fr", ""}};
    EXPECT_EQ(germanTextColumn(row, 0), nullptr);
    EXPECT_STREQ(germanTextColumn(row, 1), "en");
    EXPECT_STREQ(germanTextColumn(row, 4), "fr");
    EXPECT_EQ(germanTextColumn(row, 5), nullptr);
    EXPECT_EQ(germanTextColumn(row, 6), nullptr);
    EXPECT_EQ(germanTextColumn(row, -1), nullptr);
}

TEST(TranslateHelpers, PrefixedAndReplaceAll) {
    setLanguage("en");
    // The label is translated and the rest is copied untouched, so GOLD stays here. Without the
    // full prefix, colon and space included, the result is empty.
    EXPECT_EQ(trPrefixed("Belohnung: 5 GOLD", "Belohnung: ", "Belohnung"), "Reward: 5 GOLD");
    EXPECT_EQ(trPrefixed("Belohnung", "Belohnung: ", "Belohnung"), "");
    EXPECT_EQ(trPrefixed("Start: x", "Belohnung: ", "Belohnung"), "");
    // This test does not use the Translate fixture, so no TearDown restores German.
    setLanguage("de");

    struct Case {
        std::string text, search, replacement, expected;
    };
    // In "aXa" the first "a" becomes "aa" and the search goes on behind both letters, which gives
    // "aaXaa". An empty search text would match at every position, so it has to leave the text
    // alone.
    const Case cases[] = {
        {"a-b-c", "-", "+", "a+b+c"},
        // A replacement that contains the search text is not replaced again.
        {"aXa", "a", "aa", "aaXaa"},
        {"5 GOLD, 7 GOLD", " GOLD", " GOLD GOLD", "5 GOLD GOLD, 7 GOLD GOLD"},
        {"none here", "x", "y", "none here"},
        {"abc", "", "z", "abc"},
    };
    for (const Case& c : cases) {
        std::string text = c.text;
        replaceAll(text, c.search, c.replacement);
        EXPECT_EQ(text, c.expected) << c.text;
    }
}

TEST_F(Translate, LongRunOfNestedPrefixesNeitherRecursesNorCopies) {
    setLanguage("en");
    std::string text;
    // 300 of each prefix make 3900 bytes, and "Besiege" brings the text to 3907. The last round is
    // odd, so the text ends in "Neue Besiege".
    for (int i = 0; i < 600; ++i) text += i % 2 ? "Neue " : "Rezept: ";
    text += "Besiege";
    // A text over the limit would be cut and lose its ending, and the checks below would then fail
    // for a reason that has nothing to do with nesting.
    ASSERT_LE(text.size(), kServerTextMaxBytes);
    std::string out = trServerText(text);
    EXPECT_TRUE(out.starts_with("Recipe: New Recipe: New "));
    EXPECT_TRUE(out.ends_with("New Defeat"));
}

// Phrase replacement costs time per byte: a 20 MB text took seconds. Longer texts are cut at a
// character before translation.
TEST_F(Translate, LongServerTextIsCutBeforeTranslation) {
    const std::string phrase = "Aktivierung: Taste";
    for (const char* language : {"de", "en"}) {
        setLanguage(language);
        // The two bytes of "ä" straddle the limit: the first is the last byte that fits, the
        // second is one too many. The cut therefore has to fall before the letter, leaving the run
        // of "a" plus the three-byte ellipsis. German is cut as well, although it translates
        // nothing.
        std::string text = std::string(kServerTextMaxBytes - 1, 'a') + "\xC3\xA4" + std::string(20u << 20, 'b');
        std::string out = trServerText(text);
        EXPECT_EQ(out, std::string(kServerTextMaxBytes - 1, 'a') + "\xE2\x80\xA6") << language;

        // Here the phrase stands well before the cut, so it survives and has to be translated in
        // what is left. The text is 118 bytes over the limit; the margin of 64 leaves room for the
        // ellipsis and a change in phrase length.
        text = std::string(100, 'x') + phrase;
        text += std::string(kServerTextMaxBytes, 'y');
        out = trServerText(text);
        EXPECT_EQ(out.size() < kServerTextMaxBytes + 64, true) << language;
        EXPECT_TRUE(out.ends_with("y\xE2\x80\xA6")) << language;
        // English must have replaced the phrase, German must still contain it.
        EXPECT_EQ(out.find(phrase) == std::string::npos, std::string(language) == "en") << language;
    }
}

// The lookup is a binary search over bytes; a row out of order is a text that silently
// stops translating.
void expectStrictByteOrder(std::span<const GermanTextRow> table, const char* name) {
    // strcmp compares bytes as unsigned values, so "Ä", which starts with C3, belongs after "z".
    // Demanding strictly less also rules out duplicate keys.
    for (size_t i = 1; i < table.size(); ++i)
        EXPECT_LT(std::strcmp(table[i - 1].text[0], table[i].text[0]), 0)
            << name << " rows " << i - 1 << " and " << i << " are out of byte order or duplicate: \""
            << table[i - 1].text[0] << "\" / \"" << table[i].text[0] << "\"";
}

void expectCompleteRows(std::span<const GermanTextRow> table, const char* name) {
    for (const GermanTextRow& row : table) {
        auto german = textcheck::conversions(row.text[0]);
        // Starts at 0 so that the German text gets the UTF-8 check too.
        for (int lang = 0; lang < kLanguageCount; ++lang) {
            const char* cell = row.text[lang];
            // ASSERT leaves this function at a null or empty cell, before the checks below read
            // it. The rest of this table then goes unchecked, but the calling test carries on with
            // the next one.
            ASSERT_TRUE(cell && cell[0]) << name << ": \"" << row.text[0] << "\" has no " << kTranslateLanguages[lang];
            EXPECT_EQ(textcheck::utf8Problem(cell), "") << name << ": \"" << row.text[0] << "\" " << kTranslateLanguages[lang];
            EXPECT_EQ(textcheck::conversions(cell), german) << name << ": \"" << row.text[0] << "\" " << kTranslateLanguages[lang];
        }
    }
}

// Each text table is sorted on its own, and a text may stand in both. The phrase table is only
// checked for completeness here, because it is ordered by length instead.
TEST(TranslateTables, TextTablesAreSortedByBytesAndComplete) {
    expectStrictByteOrder(germanTextTable(), "germanTextTable");
    expectStrictByteOrder(germanTextTable2(), "germanTextTable2");
    expectCompleteRows(germanTextTable(), "germanTextTable");
    expectCompleteRows(germanTextTable2(), "germanTextTable2");
    expectCompleteRows(germanPhraseTable(), "germanPhraseTable");
}

// Length is counted in bytes. Equal lengths may stand in either order, since two different phrases
// of one length cannot both match at the same position.
TEST(TranslateTables, PhrasesRunLongestFirst) {
    auto phrases = germanPhraseTable();
    for (size_t i = 1; i < phrases.size(); ++i)
        EXPECT_GE(std::strlen(phrases[i - 1].text[0]), std::strlen(phrases[i].text[0]))
            << "\"" << phrases[i].text[0] << "\" stands after a shorter phrase";
}

// French and Russian of the first table are keyed by its English text, so two German texts
// with one English text must agree on them.
TEST(TranslateTables, SameEnglishTextMeansSameFrenchAndRussian) {
    std::map<std::string_view, const GermanTextRow*> byEnglish;
    for (const GermanTextRow& row : germanTextTable()) {
        // emplace keeps the first row with an English text and returns it for later ones.
        // Comparing each later row with that first one is enough to make the whole group agree in
        // columns 4 and 5, French and Russian.
        auto [it, fresh] = byEnglish.emplace(row.text[1], &row);
        if (fresh) continue;
        EXPECT_STREQ(row.text[4], it->second->text[4]) << "\"" << row.text[0] << "\" and \"" << it->second->text[0] << "\"";
        EXPECT_STREQ(row.text[5], it->second->text[5]) << "\"" << row.text[0] << "\" and \"" << it->second->text[0] << "\"";
    }
}

} // namespace
