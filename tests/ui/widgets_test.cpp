/*
 * Checks number, text, colour and path helpers by plain calls, and the buttons by drawing them in
 * a headless Dear ImGui context and looking at the click result, the item's size or the colours of
 * the emitted vertices. The button tests run on the fixture, which builds the fonts before each of
 * them. Locale, asset root, zoom and skin index outlive a test, so a test that changes one resets
 * it at its end, and checks with EXPECT rather than ASSERT so that a failure still reaches that
 * step.
 */
#include "ui/widgets.h"

#include "app/config.h"
#include "ui/texture_cache.h"
#include "ui_frame_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <string>

namespace {

TEST(FormatNumber, GermanNotation) {
    struct Case {
        double value;
        int decimals;
        const char* expected;
    };
    // The sign follows the rounded value: -0.004 at two decimals gives "0,00" without a minus,
    // while -0.005 goes away from zero to "-0,01". A negative count of decimals acts as none, so
    // 12.75 with -1 gives "13".
    const Case cases[] = {
        {-0.004, 2, "0,00"},
        {-0.005, 2, "-0,01"},
        {1234567.891, 2, "1.234.567,89"},
        {999, 0, "999"},
        {1000, 0, "1.000"},
        {1000000, 2, "1.000.000,00"},
        {-1234.5, 1, "-1.234,5"},
        {-0.4, 0, "0"},
        {-0.6, 0, "-1"},
        {0, 3, "0,000"},
        {12.75, -1, "13"},
        {123456, 0, "123.456"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(formatNumber(c.value, c.decimals), c.expected) << c.value << " / " << c.decimals;
}

TEST(FormatNumber, KeepsEveryDigitOfHugeValues) {
    const std::string text = formatNumber(1e70, 0);
    // 1e70 has 71 digits: a leading pair and 23 groups of three, hence 23 dots and a text that
    // starts "10.0". Output cut to a shorter buffer would fail the length check.
    EXPECT_EQ(std::count(text.begin(), text.end(), '.'), 23);
    EXPECT_EQ(text.size(), 71u + 23u);
    EXPECT_EQ(text.substr(0, 4), "10.0");
}

TEST(FormatNumber, IgnoresTheProcessLocale) {
    // Only meaningful where a comma locale is installed; harmless elsewhere.
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    // Copied because a later setlocale call may overwrite the string the pointer refers to.
    std::string saved = previous ? previous : "C";
    if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") || std::setlocale(LC_NUMERIC, "fr_FR.UTF-8")) {
        EXPECT_EQ(formatNumber(1234.5, 2), "1.234,50");
    }
    std::setlocale(LC_NUMERIC, saved.c_str());
}

TEST(ToUpperUtf8, LatinLettersOnly) {
    struct Case {
        const char* in;
        const char* out;
    };
    // Latin-1 small letters lie 0x20 above their capitals, so ü (U+00FC) becomes Ü (U+00DC). The
    // same step would turn ÷ (U+00F7) into × (U+00D7), which is why it needs a row of its own.
    const Case cases[] = {
        {"müller straße", "MÜLLER STRAßE"},
        {"àéîõü", "ÀÉÎÕÜ"},
        {"a÷b", "A÷B"},       // the division sign is no letter
        {"ÿ", "ÿ"},           // its capital lies outside Latin-1
        {"ıi", "ıI"},         // Turkish dotless i stays
        {"привет", "привет"}, // Cyrillic stays
        {"þ", "Þ"},
        {"abc\xC3", "ABC\xC3"}, // a lead byte at the very end is copied
        {"", ""},
        {"ABC 123", "ABC 123"},
    };
    for (const Case& c : cases) EXPECT_EQ(toUpperUtf8(c.in), c.out) << c.in;
}

TEST(RgbToCol32, SwapsRedAndBlueAndAddsAlpha) {
    struct Case {
        uint32_t rgb;
        uint8_t alpha;
        ImU32 expected;
    };
    const Case cases[] = {
        {0x112233, 0xFF, 0xFF332211},
        {0xFF0000, 0x80, 0x800000FF},
        {0x0000FF, 0x00, 0x00FF0000},
        {0xFFFFFFFF, 0x7F, 0x7FFFFFFF}, // bits above the RGB word are ignored
    };
    for (const Case& c : cases) EXPECT_EQ(rgbToCol32(c.rgb, c.alpha), c.expected);
}

TEST(AssetPath, JoinsThePublicRootOnlyWhileARootIsSet) {
    EXPECT_EQ(assetPath("assets/images/a.png"), "assets/images/a.png");
    Config config;
    config.public_root = "/srv/game/public";
    setAssetRoot(&config);
    EXPECT_EQ(assetPath("assets/images/a.png"), "/srv/game/public/assets/images/a.png");
    // The leading "/public" is not doubled behind a root that already ends in it, and the query
    // "?v=3" is dropped from the file name.
    EXPECT_EQ(assetPath("/public/assets/b.png?v=3"), "/srv/game/public/assets/b.png");
    setAssetRoot(nullptr);
    EXPECT_EQ(assetPath("assets/images/a.png"), "assets/images/a.png");
}

TEST(PageSettings, ZoomAndSkinAreKept) {
    EXPECT_FLOAT_EQ(uiZoom(), 1.0f);
    setUiZoom(1.5f);
    EXPECT_FLOAT_EQ(uiZoom(), 1.5f);
    setUiZoom(1.0f);
    setSkinIndex(1);
    EXPECT_EQ(skinIndex(), 1);
    setSkinIndex(0);
}

using Buttons = UiFrameTest;

// The three positioned buttons share their click rules.
TEST_F(Buttons, ClickCountsOnlyWhileEnabled) {
    using Draw = bool (*)(bool enabled);
    struct Case {
        const char* name;
        Draw draw;
    };
    const Case cases[] = {
        {"hitArea", [](bool e) { return hitArea("##b", ImVec2(100, 100), ImVec2(80, 30), nullptr, e); }},
        {"darkButton", [](bool e) { return darkButton("##b", ImVec2(100, 100), ImVec2(80, 30), "Los", 12, e); }},
        {"skinButton", [](bool e) { return skinButton("##b", ImVec2(100, 100), ImVec2(80, 30), "Los", 12, e); }},
    };
    for (const Case& c : cases) {
        // The button covers x 100 to 180 and y 100 to 130, so (120, 110) hits it and (300, 300)
        // misses.
        EXPECT_TRUE(click(ImVec2(120, 110), [&] { return c.draw(true); })) << c.name;
        EXPECT_FALSE(click(ImVec2(120, 110), [&] { return c.draw(false); })) << c.name;
        EXPECT_FALSE(click(ImVec2(300, 300), [&] { return c.draw(true); })) << c.name << " outside";
    }
}

TEST_F(Buttons, DisabledAreaStillCoversWhatLiesBelow) {
    // The item submitted first owns the hover, so a disabled area over a button shields it.
    bool below = false;
    click(ImVec2(120, 110), [&] {
        hitArea("##top", ImVec2(100, 100), ImVec2(80, 30), nullptr, false);
        below = hitArea("##below", ImVec2(100, 100), ImVec2(80, 30));
        return false;
    });
    EXPECT_FALSE(below);
}

TEST_F(Buttons, ZeroSizeStillGetsOnePixel) {
    ImVec2 size;
    frame([&] {
        hitArea("##zero", ImVec2(10, 10), ImVec2(0, 0));
        // Refers to the item submitted last, so it must be read inside the frame, directly after
        // hitArea.
        size = ImGui::GetItemRectSize();
    });
    EXPECT_EQ(size.x, 1.0f);
    EXPECT_EQ(size.y, 1.0f);
}

TEST_F(Buttons, PillTextColour) {
    struct Case {
        bool selected;
        ImU32 given;
        ImU32 drawn;
    };
    // A given colour of 0 selects the default text colour; a selected pill is white whatever
    // colour was given.
    const Case cases[] = {
        {false, 0, 0xFF90B0C0},
        {false, 0xFF112233, 0xFF112233},
        {true, 0xFF112233, 0xFFFFFFFF},
    };
    for (const Case& c : cases) {
        auto verts = drawn([&] { pillButton("Arena", c.selected, c.given); });
        EXPECT_TRUE(hasColour(verts, c.drawn)) << std::hex << c.drawn;
    }
}

TEST_F(Buttons, SkinButtonCentresEachLine) {
    const ImU32 colour = 0xFF0000FE;
    auto verts = drawn([&] { skinButton("##two", ImVec2(100, 100), ImVec2(120, 80), "OBEN\nUNTEN", 14, true, true, colour); });
    // The bounds start inverted, so if no vertex has the text colour, top stays above bottom and
    // the ASSERT_LT stops the test before the centre is computed.
    float top = 1e9f, bottom = -1e9f, left = 1e9f, right = -1e9f;
    for (const ImDrawVert& v : verts) {
        if (v.col != colour) continue;
        top = std::min(top, v.pos.y), bottom = std::max(bottom, v.pos.y);
        left = std::min(left, v.pos.x), right = std::max(right, v.pos.x);
    }
    ASSERT_LT(top, bottom);
    // Two lines of 14 px: the block is centred on the button's middle (y 140) and spans them.
    EXPECT_NEAR((top + bottom) / 2, 140.0f, 4.0f);
    // One 14 px line could not span more than 20 px, so this proves that the newline split the
    // label.
    EXPECT_GT(bottom - top, 20.0f);
    EXPECT_NEAR((left + right) / 2, 160.0f, 4.0f);
}

TEST_F(Buttons, DisabledSkinButtonVeilsAndFadesItsText) {
    auto verts = drawn([&] { skinButton("##off", ImVec2(10, 10), ImVec2(100, 30), "Aus", 12, false, true, 0xFF102030); });
    EXPECT_TRUE(hasColour(verts, 0x6E0C1826));
    // Same RGB as the colour passed in, with alpha 0x96 in place of 0xFF; the next check makes
    // sure no opaque copy is drawn as well.
    EXPECT_TRUE(hasColour(verts, 0x96102030));
    EXPECT_FALSE(hasColour(verts, 0xFF102030));
}

} // namespace
