/*
 * Checks how server text is cut before it is shown: at a byte limit, without splitting a UTF-8
 * sequence, and with at most eight combining marks in a row. The second test checks the function
 * that tells such marks from letters.
 */
#include "app/server_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string repeat(const std::string& piece, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) out += piece;
    return out;
}

const std::string kAcute = "\xCC\x81";       // U+0301
const std::string kHebrewPoint = "\xD6\xB8"; // U+05B8
const std::string kArabicMark = "\xD9\x8E";  // U+064E

TEST(ShownText, CutsAtTheLimitAndCapsMarksOnOneLetter) {
    struct Case {
        const char* what;
        std::string input;
        std::string expected;
    };
    // Six pairs of a Hebrew and an Arabic mark are twelve marks, of which four pairs, eight marks,
    // stay. With one byte left before the limit, a two-byte letter does not fit and goes whole.
    const Case cases[] = {
        {"plain text stays", "Marcus: gut gekämpft!", "Marcus: gut gekämpft!"},
        {"real accents stay", "Vie\xCC\xA3\xCC\x82t", "Vie\xCC\xA3\xCC\x82t"},
        {"eight marks stay", "a" + repeat(kAcute, 8) + "b", "a" + repeat(kAcute, 8) + "b"},
        {"the ninth mark goes", "a" + repeat(kAcute, 9) + "b", "a" + repeat(kAcute, 8) + "b"},
        {"marks count again after a letter", "a" + repeat(kAcute, 12) + "b" + repeat(kAcute, 12),
         "a" + repeat(kAcute, 8) + "b" + repeat(kAcute, 8)},
        {"mixed blocks count together", "x" + repeat(kHebrewPoint + kArabicMark, 6), "x" + repeat(kHebrewPoint + kArabicMark, 4)},
        {"marks with no letter", repeat(kAcute, 20), repeat(kAcute, 8)},
        {"long text cut at the limit", repeat("z", 10000), repeat("z", kShownTextMaxBytes)},
        {"never inside a sequence", repeat("z", kShownTextMaxBytes - 1) + repeat("\xC3\xA4", 3), repeat("z", kShownTextMaxBytes - 1)},
        {"invalid bytes pass as they are", "\xFF\xCC" + repeat(kAcute, 2), "\xFF\xCC" + repeat(kAcute, 2)},
    };
    for (const Case& c : cases) EXPECT_EQ(shownText(c.input), c.expected) << c.what;
}

TEST(ShownText, MarkBlocks) {
    for (char32_t c : {U'\u0300', U'\u036F', U'\u0483', U'\u0591', U'\u064B', U'\u1DC0', U'\u20D0', U'\uFE20'})
        EXPECT_TRUE(isCombiningMark(c)) << std::hex << uint32_t(c);
    // Hebrew and Arabic letters stand close to the marks of their scripts, so a block range drawn
    // too wide would fail here.
    for (char32_t c : {U'a', U'ä', U'Я', U'\u05D0', U'\u0627', U'\u2014'})
        EXPECT_FALSE(isCombiningMark(c)) << std::hex << uint32_t(c);
}

} // namespace
