#include "ui/font_fallback_fit.h"
#include "ui/fonts.h"
#include "ui/hud_text.h"

#include "image_test_support.h"
#include "tests/fakes/damaged_font.h"
#include "tests/fakes/drawn_text.h"
#include "tests/fakes/headless_ui.h"
#include "tests/fakes/test_support.h"
#include "ui/widgets.h"
#include "font_choices.h"
#include "ui_frame_fixture.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_freetype.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cfloat>
#include <cmath>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

const std::string kDejaVu = "/usr/share/fonts/truetype/dejavu/";

FontPaths serifOnly() { return fakes::dejavuFaces(); }

class Fonts : public testsupport::HeadlessUiTest {
protected:
    static bool has(ImFont* font, unsigned short c) { return font->FindGlyphNoFallback(c) != nullptr; }
};

TEST_F(Fonts, MembersAreBuiltAtScaledSizes) {
    buildUiFonts(serifOnly(), 1.25f);
    EXPECT_FLOAT_EQ(uiScale(), 1.25f);
    const UiFonts& f = uiFonts();
    struct Case {
        ImFont* font;
        float size;
    };
    const Case cases[] = {{f.body, 17.5f}, {f.bold, 16.25f}, {f.title, 25.0f},
                          {f.small, 14.375f}, {f.compact, 12.5f}, {f.compactBold, 12.5f}};
    for (const Case& c : cases) {
        ASSERT_NE(c.font, nullptr);
        EXPECT_FLOAT_EQ(c.font->FontSize, c.size);
    }
    EXPECT_EQ(ImGui::GetIO().FontDefault, f.body);
    EXPECT_FLOAT_EQ(ImGui::GetStyle().FramePadding.x, 8 * 1.25f);
    EXPECT_EQ(ImGui::GetColorU32(ImGui::GetStyle().Colors[ImGuiCol_Text]), 0xFFA0D5E8u);
}

// A 16384 pixel window asked for scale 15 and corrupted the heap while the atlas was built.
TEST_F(Fonts, ScaleStopsAtItsLimit) {
    buildUiFonts(serifOnly(), 15.0f);
    EXPECT_FLOAT_EQ(uiScale(), kMaxUiScale);
    EXPECT_FLOAT_EQ(uiFonts().body->FontSize, 14.0f * kMaxUiScale);
    buildUiFonts(serifOnly(), 1.0f);
}

TEST_F(Fonts, OnlyBasicLatinComesFromTheFaceEverythingElseFromFallbacks) {
    // The display face itself has umlauts, Cyrillic and arrows too, but only basic Latin is taken
    // from it.
    buildUiFonts(serifOnly(), 1.0f);
    EXPECT_TRUE(has(uiFonts().body, 0x0041));
    for (unsigned short c : {0x00E4, 0x00DF, 0x00D6, 0x011F, 0x0131, 0x0153, 0x0416, 0x2192})
        EXPECT_FALSE(has(uiFonts().body, c)) << std::hex << c;

    FontPaths withFallback = serifOnly();
    withFallback.symbols = {kDejaVu + "DejaVuSans.ttf", 0};
    buildUiFonts(withFallback, 1.0f);
    for (unsigned short c : {0x00E4, 0x00DF, 0x0131, 0x0416, 0x2192})
        EXPECT_TRUE(has(uiFonts().body, c)) << std::hex << c;
}

TEST_F(Fonts, LogLineNamesDisplayFaceAndSymbols) {
    struct Case {
        FontPaths paths;
        std::string expected;
    };
    FontPaths none;
    none.symbols = {kDejaVu + "DejaVuSans.ttf", 0};
    FontPaths bare;
    const Case cases[] = {
        {none, "Ostrel-Schrift: ImGui-Default + " + kDejaVu + "DejaVuSans.ttf"},
        {bare, "Ostrel-Schrift: ImGui-Default\n"},
        {serifOnly(), "Ostrel-Schrift: " + kDejaVu + "DejaVuSerif.ttf\n"},
    };
    for (const Case& c : cases) {
        testsupport::LogCapture log;
        buildUiFonts(c.paths, 1.0f);
        EXPECT_NE(log.text().find(c.expected), std::string::npos) << log.text();
    }
}

// The built-in font keeps its own 13 pixels whatever the member's size and the scale.
TEST_F(Fonts, MissingDisplayFaceGivesBuiltInFontWithoutFallbacks) {
    FontPaths paths;
    paths.symbols = {kDejaVu + "DejaVuSans.ttf", 0};
    for (float scale : {1.0f, 1.25f}) {
        buildUiFonts(paths, scale);
        const UiFonts& f = uiFonts();
        for (ImFont* font : {f.body, f.bold, f.title, f.small, f.compact, f.compactBold}) {
            ASSERT_NE(font, nullptr);
            EXPECT_TRUE(has(font, 'A'));
            EXPECT_FALSE(has(font, 0x2192)); // nothing merged into the built-in font
            EXPECT_FLOAT_EQ(font->FontSize, 13.0f) << scale;
        }
    }
    buildUiFonts(paths, 1.0f);
}

TEST_F(Fonts, BrokenFontFilesAreSkipped) {
    testsupport::TempFolder dir;
    const std::string broken = (dir / "Cinzel-Regular.ttf").string();
    testsupport::writeText(broken, "not a font at all");
    FontPaths paths = serifOnly();
    paths.displayRegular = broken;
    paths.cambriaMath = {broken, 1};
    paths.symbols = {kDejaVu + "DejaVuSans.ttf", 0};

    testsupport::LogCapture log;
    buildUiFonts(paths, 1.0f);
    ASSERT_TRUE(ImGui::GetIO().Fonts->IsBuilt());
    EXPECT_FALSE(has(uiFonts().body, 0x2192)); // the broken face became the built-in font
    EXPECT_FLOAT_EQ(uiFonts().body->FontSize, 13.0f);
    EXPECT_FLOAT_EQ(uiFonts().small->FontSize, 13.0f);
    EXPECT_TRUE(has(uiFonts().bold, 0x2192));  // the broken fallback was passed over
    // The only line is the one naming the faces asked for; the broken one is not reported.
    const std::string text = log.text();
    EXPECT_EQ(testsupport::occurrences(text, "\n"), 1u) << text;
    EXPECT_NE(text.find("INFO  Ostrel-Schrift: " + broken + " + "), std::string::npos) << text;
}

// The reference: every fallback asked for the whole fallback range, as merging works by itself.
struct GlyphBox {
    float advance, x0, y0, x1, y1;
    bool operator==(const GlyphBox&) const = default;
};

// What a glyph puts on screen: its box and advance, and its picture in the atlas. Empty when the
// font does not have the character.
struct GlyphPicture {
    GlyphBox box{};
    int width = 0; // of the picture, in pixels
    std::vector<unsigned char> alpha;
    bool operator==(const GlyphPicture&) const = default;
};

GlyphPicture pictureOf(const ImFont* font, unsigned c) {
    const ImFontGlyph* g = font->FindGlyphNoFallback(ImWchar(c));
    if (!g) return {};
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    font->ContainerAtlas->GetTexDataAsAlpha8(&pixels, &w, &h);
    const int x0 = int(std::lround(g->U0 * float(w))), x1 = int(std::lround(g->U1 * float(w)));
    GlyphPicture p{{g->AdvanceX, g->X0, g->Y0, g->X1, g->Y1}, x1 - x0, {}};
    const int y0 = int(std::lround(g->V0 * float(h))), y1 = int(std::lround(g->V1 * float(h)));
    for (int y = y0; y < y1; ++y) p.alpha.insert(p.alpha.end(), pixels + y * w + x0, pixels + y * w + x1);
    return p;
}

// An atlas of the UI library's own, built as the UI's, for faces loaded on their own or merged.
struct ReferenceAtlas {
    ImFontAtlas atlas;
    ReferenceAtlas() {
        atlas.FontBuilderIO = ImGui::GetIO().Fonts->FontBuilderIO;
        atlas.FontBuilderFlags = ImGui::GetIO().Fonts->FontBuilderFlags;
    }
    ImFont* add(const std::string& path, float size, const ImWchar* ranges, bool merge = false, int face = 0,
                const FallbackFit& fit = {}) {
        ImFontConfig cfg;
        cfg.OversampleH = 2;
        cfg.MergeMode = merge;
        cfg.FontNo = face;
        cfg.FontBuilderFlags = fit.builderFlags();
        return atlas.AddFontFromFileTTF(path.c_str(), fit.sizePx > 0 ? fit.sizePx : size, &cfg, ranges);
    }
    // A fallback as the UI's atlas draws it inside the face of facePath at size: from its bold
    // file where the face is bold; its umlauts fitted to read where it gives them (letters).
    ImFont* addFitted(const std::string& facePath, float size, const FontFile& fallback, const ImWchar* ranges,
                      bool merge, bool letters = true) {
        const std::string path = !fallback.bold.empty() && boldFile(facePath) ? fallback.bold : fallback.path;
        return add(path, size, ranges, merge, fallback.face, fitFallback(facePath, size, path, fallback.face, letters));
    }
    static bool boldFile(const std::string& path) {
        FT_Library library = nullptr;
        FT_Face face = nullptr;
        bool bold = FT_Init_FreeType(&library) == 0 && FT_New_Face(library, path.c_str(), 0, &face) == 0 && isBoldFace(face);
        if (library) FT_Done_FreeType(library);
        return bold;
    }
};

// The reference is one build of the UI library's own, every fallback asked for the whole fallback
// range: the faces, rasterised side by side and put together, draw every glyph as it would.
TEST_F(Fonts, FallbacksGiveTheSameGlyphsAsOneWholeBuildWouldAndTheAtlasFitsThem) {
    const FontPaths paths = resolveFontPaths("", "");
    ASSERT_FALSE(paths.symbols.path.empty());
    buildUiFonts(paths, 1.0f);
    const ImFontAtlas* atlas = ImGui::GetIO().Fonts;

    ReferenceAtlas reference;
    std::vector<FontFile> order = {paths.cambriaMath, paths.math, paths.symbols, paths.arialUnicode};
    if (paths.sans.path != paths.symbols.path) order.push_back(paths.sans);
    order.push_back(paths.eastAsian);
    auto add = [&](const std::string& path, float size) {
        ImFont* font = reference.add(path, size, primaryGlyphRanges());
        for (const FontFile& f : order)
            if (!f.path.empty()) reference.addFitted(path, size, f, fallbackGlyphRanges(), true, f.path == order[0].path);
        return font;
    };
    struct Case {
        const char* name;
        const ImFont* built;
        const ImFont* wanted;
    };
    const Case cases[] = {{"body", uiFonts().body, add(paths.displayRegular, 14.0f)},
                          {"title", uiFonts().title, add(paths.displayBold, 20.0f)},
                          {"compact", uiFonts().compact, add(paths.compactRegular, 10.0f)}};
    ASSERT_TRUE(reference.atlas.Build());

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(c.wanted, nullptr);
        EXPECT_EQ(c.built->ContainerAtlas, atlas);
        EXPECT_EQ(c.built->Glyphs.Size, c.wanted->Glyphs.Size);
        EXPECT_EQ(c.built->Ascent, c.wanted->Ascent);
        EXPECT_EQ(c.built->FallbackChar, c.wanted->FallbackChar);
        int differing = 0;
        // The umlauts' dots are redrawn as solid blocks after the build (UmlautDots tests).
        auto redrawn = [](unsigned c) { return c == 0xC4 || c == 0xD6 || c == 0xDC || c == 0xE4 || c == 0xF6 || c == 0xFC; };
        for (const ImFontGlyph& g : c.wanted->Glyphs)
            if (!redrawn(g.Codepoint) && !(pictureOf(c.built, g.Codepoint) == pictureOf(c.wanted, g.Codepoint)) && ++differing < 10)
                ADD_FAILURE() << "glyph U+" << std::hex << g.Codepoint << " differs or is missing";
        EXPECT_EQ(differing, 0);
    }

    // No rows beyond the last glyph: the height is not rounded up to a power of two.
    float lowest = 0;
    for (const ImFont* font : atlas->Fonts)
        for (const ImFontGlyph& g : font->Glyphs) lowest = std::max(lowest, g.V1 * float(atlas->TexHeight));
    EXPECT_LE(float(atlas->TexHeight) - lowest, 4.0f) << atlas->TexWidth << "x" << atlas->TexHeight;
}

// A glyph's box with its rows counted from the baseline: a merged glyph stands on the line of the
// face it is merged into.
GlyphBox onBaseline(const ImFontGlyph& g, const ImFont& font) {
    const float base = std::round(font.Ascent);
    return {g.AdvanceX, g.X0, g.Y0 - base, g.X1, g.Y1 - base};
}

// Ä Ö Ü ä ö ü ß
constexpr unsigned short kUmlautsAndSharpS[] = {0x00C4, 0x00D6, 0x00DC, 0x00E4, 0x00F6, 0x00FC, 0x00DF};

unsigned short umlautLetter(unsigned short umlaut) {
    switch (umlaut) {
    case 0x00C4: return 'A';
    case 0x00D6: return 'O';
    case 0x00DC: return 'U';
    case 0x00E4: return 'a';
    case 0x00F6: return 'o';
    case 0x00FC: return 'u';
    default: return 0;
    }
}

// Umlauts and ß are not the display face's own letters: they come from the first fallback of the
// merge order (on Debian the serif text face Noto Serif), drawn as it is fitted to the face.
TEST_F(Fonts, UmlautsAndSharpSComeFromTheFirstFallback) {
    const FontPaths paths = resolveFontPaths("", "");
    ASSERT_FALSE(paths.cambriaMath.path.empty());
    buildUiFonts(paths, 1.0f);

    ReferenceAtlas reference;
    static const ImWchar kLatin1[] = {0x00A0, 0x00FF, 0};
    ImFont* fallback14 = reference.addFitted(paths.displayRegular, 14.0f, paths.cambriaMath, kLatin1, false);
    ImFont* fallback13 = reference.addFitted(paths.displayBold, 13.0f, paths.cambriaMath, kLatin1, false);
    ImFont* ownBody = reference.add(paths.displayRegular, 14.0f, kLatin1);
    ASSERT_TRUE(fallback14 && fallback13 && ownBody && reference.atlas.Build());

    struct Case {
        const char* name;
        const ImFont* built;
        const ImFont* face;
    };
    const Case cases[] = {{"body", uiFonts().body, fallback14}, {"bold", uiFonts().bold, fallback13}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (unsigned short ch : kUmlautsAndSharpS) {
            const ImFontGlyph* got = c.built->FindGlyphNoFallback(ch);
            const ImFontGlyph* want = c.face->FindGlyphNoFallback(ch);
            ASSERT_TRUE(got && want) << std::hex << ch;
            const GlyphBox drawn = onBaseline(*got, *c.built), fitted = onBaseline(*want, *c.face);
            if (ch == 0x00DF) {
                EXPECT_EQ(drawn, fitted) << std::hex << ch;
                continue;
            }
            // An umlaut the fallback gives is drawn as the face's own letter, its dots added where
            // the frame is drawn (UmlautDots tests).
            EXPECT_EQ(pictureOf(c.built, ch), pictureOf(c.built, umlautLetter(ch))) << std::hex << ch;
        }
    }
    // Not the display face's own umlaut.
    const GlyphPicture got = pictureOf(uiFonts().body, 0x00E4), own = pictureOf(ownBody, 0x00E4);
    ASSERT_FALSE(got.alpha.empty() || own.alpha.empty());
    EXPECT_NE(got, own);
    // Of the operators and dingbats only the two characters the interface writes are taken.
    EXPECT_TRUE(has(uiFonts().body, 0x221E));
    EXPECT_TRUE(has(uiFonts().body, 0x2713));
    EXPECT_FALSE(has(uiFonts().body, 0x2714));
    EXPECT_FALSE(has(uiFonts().body, 0x2200));
}

// With the display face the development server serves, an umlaut from the first fallback stands
// in the display face's words as its own letter would: as tall, on the line, and taking no more
// room (words read "Kämpfe", not "Kä mpfe" with a larger letter). The atlas sizes each face by its
// line height, so the stand-in must be a text face whose lines are as tall, for its size, as the
// display face's. The fallback has one weight: in bold words its letters are a little narrower.
TEST_F(Fonts, UmlautsStandInTheDisplayFacesWordsAsItsOwnLetters) {
    const std::string noto = "/usr/share/fonts/truetype/noto/";
    FontPaths paths = resolveFontPaths(noto + "NotoSerifDisplay-Regular.ttf", noto + "NotoSerifDisplay-Bold.ttf");
    ASSERT_EQ(paths.displayRegular, noto + "NotoSerifDisplay-Regular.ttf") << "scripts/setup.sh installs fonts-noto-core";
    for (const float scale : {1.0f, 1.5f}) {
        SCOPED_TRACE(scale);
        buildUiFonts(paths, scale);
        ReferenceAtlas reference;
        static const ImWchar kLatin1[] = {0x0020, 0x00FF, 0};
        auto own = [&](const std::string& path, float size) { return reference.add(path, size * scale, kLatin1); };
        struct Case {
            const char* name;
            const ImFont* built;
            const ImFont* own;
            float narrowerBy; // at most, in pixels at scale 1
        };
        const Case cases[] = {
            {"body", uiFonts().body, own(paths.displayRegular, 14), 1},
            {"small", uiFonts().small, own(paths.displayRegular, 11.5f), 1},
            {"title", uiFonts().title, own(paths.displayBold, 20), 2},
        };
        ASSERT_TRUE(reference.atlas.Build());
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            for (unsigned short ch : kUmlautsAndSharpS) {
                const ImFontGlyph* got = c.built->FindGlyphNoFallback(ch);
                const ImFontGlyph* mine = c.own->FindGlyphNoFallback(ch);
                ASSERT_TRUE(got && mine) << std::hex << ch;
                const GlyphBox drawn = onBaseline(*got, *c.built), wanted = onBaseline(*mine, *c.own);
                EXPECT_LE(drawn.advance, wanted.advance + 1.0f) << std::hex << ch << ": no gap after it";
                EXPECT_GE(drawn.advance, wanted.advance - c.narrowerBy * scale) << std::hex << ch;
                EXPECT_NEAR(drawn.y1, wanted.y1, 1.0f) << std::hex << ch << ": on the line";
                // An umlaut's glyph is its letter; its dots are added as the frame is drawn.
                const ImFontGlyph* letter = umlautLetter(ch) ? c.own->FindGlyphNoFallback(umlautLetter(ch)) : mine;
                ASSERT_TRUE(letter);
                const GlyphBox body = onBaseline(*letter, *c.own);
                EXPECT_NEAR(drawn.y1 - drawn.y0, body.y1 - body.y0, 1.0f * scale) << std::hex << ch << ": as tall";
            }
        }
    }
}

// A glyph's rows read from the top, a pixel counting as ink from a quarter of full coverage: an
// umlaut is a band of dots, blank rows, then its letter's body down to the line.
struct UmlautShape {
    float top = 0, bottom = 0; // the first inked row and the one below the last, in the line's pixels
    bool blankRow = false;     // a blank row between the dots and the letter
    int dotRuns = 0;           // separate runs of inked columns in the dots' rows
    int bodyRows = 0;          // rows from the letter's top down to the line
    float height() const { return bottom - top; }
};

UmlautShape shapeOf(const GlyphPicture& p) {
    UmlautShape s;
    const int rows = p.width > 0 ? int(p.alpha.size()) / p.width : 0;
    auto ink = [&](int x, int y) { return p.alpha[size_t(y) * size_t(p.width) + size_t(x)] >= 64; };
    auto inkedRow = [&](int y) {
        for (int x = 0; x < p.width; ++x)
            if (ink(x, y)) return true;
        return false;
    };
    int first = 0, last = rows - 1;
    while (first < rows && !inkedRow(first)) ++first;
    while (last >= first && !inkedRow(last)) --last;
    if (first > last) return s;
    s.top = p.box.y0 + float(first);
    s.bottom = p.box.y0 + float(last + 1);
    int dotsEnd = first;
    while (dotsEnd <= last && inkedRow(dotsEnd)) ++dotsEnd;
    int bodyStart = dotsEnd;
    while (bodyStart <= last && !inkedRow(bodyStart)) ++bodyStart;
    s.blankRow = bodyStart > dotsEnd && bodyStart <= last;
    if (!s.blankRow) dotsEnd = bodyStart = first + 1; // one band: its top row stands for the dots
    for (int x = 0; x < p.width; ++x) {
        bool column = false, before = false;
        for (int y = first; y < dotsEnd; ++y) column = column || ink(x, y);
        for (int y = first; x > 0 && y < dotsEnd; ++y) before = before || ink(x - 1, y);
        if (column && !before) ++s.dotRuns;
    }
    s.bodyRows = s.blankRow ? last - bodyStart + 1 : last - first + 1;
    return s;
}

// Every font of the atlas, at every scale, with either choice of display face: an umlaut's glyph
// is the face's own letter (its dots are added as the frame is drawn), and ß from the fallback
// stands on the face's line, as tall as the face's own. An arena banner "AAAAAAAA ÄÄÄÄÄÄÄÄ" in the
// HUD's bold face once drew each Ä thinner and paler than the A beside it: the fallback's letter.
TEST_F(Fonts, MergedUmlautsReadAsTheFacesOwn) {
    const std::vector<FontChoice> choices = displayFaceChoices();
    struct Pair {
        unsigned short umlaut, letter;
    };
    const Pair pairs[] = {{0x00C4, 'A'}, {0x00D6, 'O'}, {0x00DC, 'U'}, {0x00E4, 'a'},
                          {0x00F6, 'o'}, {0x00FC, 'u'}, {0x00DF, 's'}};
    static const ImWchar kLatin1[] = {0x0020, 0x00FF, 0};
    for (const FontChoice& choice : choices) {
        SCOPED_TRACE(choice.name);
        const FontPaths& paths = choice.paths;
        ASSERT_FALSE(paths.cambriaMath.path.empty()) << "scripts/setup.sh installs fonts-noto-core";
        for (const float scale : {1.0f, 1.25f, 1.6f, 2.0f}) {
            SCOPED_TRACE(scale);
            buildUiFonts(paths, scale);
            const UiFonts& f = uiFonts();
            struct Baked {
                std::string name;
                const ImFont* font;
                std::string path;
            };
            std::vector<Baked> baked = {{"body", f.body, paths.displayRegular},
                                        {"bold", f.bold, paths.displayBold},
                                        {"title", f.title, paths.displayBold},
                                        {"small", f.small, paths.displayRegular},
                                        {"compact", f.compact, paths.compactRegular},
                                        {"compactBold", f.compactBold, paths.compactBold}};
            // The larger bakes that zoomed pages draw from.
            frame([&] {
                for (const size_t k : {size_t(0), size_t(1)}) {
                    const Baked member = baked[k]; // a copy: the list grows below
                    pushFont(const_cast<ImFont*>(member.font), 1000.0f);
                    if (ImGui::GetFont() != member.font) baked.push_back({member.name + " large", ImGui::GetFont(), member.path});
                    popFont();
                }
            });
            ASSERT_EQ(baked.size(), 8u) << "every font of the atlas";

            ReferenceAtlas reference;
            std::vector<const ImFont*> own;
            for (const Baked& b : baked) own.push_back(reference.add(b.path, b.font->FontSize, kLatin1));
            ASSERT_TRUE(reference.atlas.Build());
            for (size_t i = 0; i < baked.size(); ++i) {
                SCOPED_TRACE(baked[i].name);
                for (const Pair& pair : pairs) {
                    SCOPED_TRACE(testing::Message() << "U+" << std::hex << pair.umlaut);
                    const GlyphPicture umlaut = pictureOf(baked[i].font, pair.umlaut);
                    const GlyphPicture letter = pictureOf(baked[i].font, pair.letter);
                    const GlyphPicture ownUmlaut = pictureOf(own[i], pair.umlaut);
                    ASSERT_FALSE(umlaut.alpha.empty() || letter.alpha.empty() || ownUmlaut.alpha.empty());
                    if (pair.umlaut != 0x00DF) {
                        // The face's own letter, as bold and as large as beside it; the dots are
                        // added where the frame is drawn (UmlautDots tests).
                        EXPECT_EQ(umlaut, letter) << "the face's letter";
                        continue;
                    }
                    const UmlautShape drawn = shapeOf(umlaut), wanted = shapeOf(ownUmlaut), beside = shapeOf(letter);
                    EXPECT_NEAR(drawn.bottom, beside.bottom, 1.0f) << "on the line";
                    // Never noticeably shorter; the dots may stand a row or two lower or higher, and
                    // where the face's own dots touch its small letter, the redrawn ones (two rows
                    // and a blank one, to stay dark when drawn smaller) stand a row higher still.
                    const bool capital = pair.letter < 'a';
                    EXPECT_GE(drawn.height(), wanted.height() - 2.0f) << "as tall as the face's own";
                    EXPECT_LE(drawn.height(), wanted.height() + (wanted.blankRow ? 2.0f : 3.0f)) << "as tall as the face's own";
                    if (pair.umlaut == 0x00DF) continue;
                    // At the two smallest text sizes the stand-in's dots are a pixel apart at best.
                    if (!(scale == 1.0f && (baked[i].name == "small" || baked[i].name == "compact"))) {
                        if (wanted.dotRuns == 2) {
                            EXPECT_EQ(drawn.dotRuns, 2) << "two dots apart, as the face's own";
                        }
                        if (wanted.blankRow) {
                            EXPECT_TRUE(drawn.blankRow) << "a blank row above the letter, as the face's own";
                        }
                    }
                    // Hinted apart, the letters' heights differ by a row at most; dots that touch
                    // the letter add a row.
                    const int slack = capital ? 1 : 2;
                    if (drawn.blankRow) {
                        EXPECT_NEAR(drawn.bodyRows, beside.bodyRows, slack) << "as tall as its letter";
                    } else {
                        EXPECT_NEAR(drawn.bodyRows, beside.bodyRows + 1, slack) << "as tall as its letter";
                    }
                }
            }
        }
    }
}

using fakes::DamagedFont;

// Whatever a font file holds, the fonts are built and draw: a display face in the player's data
// folder, or the umlauts' stand-in, with a letter whose stated box is forty times its height or
// one unit high, or with a line one unit high, once asked the atlas for glyphs of thousands of
// pixels (a heap overrun, a crash, or minutes and hundreds of megabytes before the first window).
// A face whose letters cannot be held is passed over as a broken one is; a fallback's fit never
// strays beyond twice the face's size; no glyph is larger than the atlas can hold.
TEST_F(Fonts, DamagedFontFilesStillGiveFontsThatDraw) {
    const std::string noto = "/usr/share/fonts/truetype/noto/";
    const std::string displayRegular = noto + "NotoSerifDisplay-Regular.ttf", displayBold = noto + "NotoSerifDisplay-Bold.ttf";
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path& fonts, const std::filesystem::path& standIn)> damage;
        bool displayFaceKept; // else the built-in font stands for it
    };
    const Case cases[] = {
        {"display face with an H forty times as tall",
         [&](auto& fonts, auto&) { DamagedFont(displayRegular).statedHeight('H', 40).writeTo(fonts / "Cinzel-Regular.ttf"); },
         true},
        {"display face whose line is one unit high",
         [&](auto& fonts, auto&) {
             DamagedFont(displayRegular).line(1, 0).writeTo(fonts / "Cinzel-Regular.ttf");
             DamagedFont(displayBold).line(1, 0).writeTo(fonts / "Cinzel-Bold.ttf");
         },
         false},
        {"display face whose letters are forty lines tall",
         [&](auto& fonts, auto&) { DamagedFont(displayRegular).line(27, -7).writeTo(fonts / "Cinzel-Regular.ttf"); },
         false},
        {"stand-in with an H one unit high",
         [&](auto&, auto& standIn) { DamagedFont(noto + "NotoSerif-Regular.ttf").statedHeight('H', 0.001).writeTo(standIn); },
         true},
        {"stand-in whose line is one unit high",
         [&](auto&, auto& standIn) { DamagedFont(noto + "NotoSerif-Regular.ttf").line(1, 0).writeTo(standIn); },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempFolder dir;
        const std::filesystem::path fonts = dir / "assets" / "fonts", standIn = dir / "NotoSerif-Regular.ttf";
        std::filesystem::create_directories(fonts);
        if (!std::filesystem::exists(fonts / "Cinzel-Regular.ttf")) std::filesystem::copy_file(displayRegular, fonts / "Cinzel-Regular.ttf");
        c.damage(fonts, standIn);
        if (!std::filesystem::exists(fonts / "Cinzel-Bold.ttf")) std::filesystem::copy_file(displayBold, fonts / "Cinzel-Bold.ttf");
        FontPaths paths = resolveFontPaths((fonts / "Cinzel-Regular.ttf").string(), (fonts / "Cinzel-Bold.ttf").string());
        if (std::filesystem::exists(standIn)) paths.cambriaMath = {standIn.string(), 0, ""};
        for (const float scale : {1.0f, kMaxUiScale}) {
            SCOPED_TRACE(scale);
            buildUiFonts(paths, scale);
            const ImFontAtlas* atlas = ImGui::GetIO().Fonts;
            ASSERT_TRUE(atlas->IsBuilt());
            EXPECT_LE(atlas->TexWidth, 4096);
            EXPECT_LE(atlas->TexHeight, 8192);
            const ImFont* body = uiFonts().body;
            EXPECT_EQ(body->FontSize == 14.0f * scale, c.displayFaceKept) << body->FontSize;
            // Every letter is drawn, and every glyph of the atlas is one it can hold.
            for (const unsigned short ch : {0x0041, 0x0048, 0x00C4, 0x00E4, 0x00DF})
                if (c.displayFaceKept) {
                    EXPECT_TRUE(has(uiFonts().body, ch)) << std::hex << ch;
                }
            for (const ImFont* font : atlas->Fonts)
                for (const ImFontGlyph& g : font->Glyphs) {
                    EXPECT_LE(g.X1 - g.X0, kMaxGlyphSide) << std::hex << g.Codepoint;
                    EXPECT_LE(g.Y1 - g.Y0, kMaxGlyphSide) << std::hex << g.Codepoint;
                    EXPECT_LE(double(g.X1 - g.X0) * double(g.Y1 - g.Y0), kMaxGlyphArea) << std::hex << g.Codepoint;
                }
            // The umlaut stands beside its letter at about its height, from whichever face it comes.
            if (c.displayFaceKept) {
                const ImFontGlyph* a = body->FindGlyphNoFallback('A');
                const ImFontGlyph* umlaut = body->FindGlyphNoFallback(0x00C4);
                ASSERT_TRUE(a && umlaut);
                EXPECT_LT(umlaut->Y1 - umlaut->Y0, 2.0f * (a->Y1 - a->Y0));
                EXPECT_GT(umlaut->Y1 - umlaut->Y0, 0.75f * (a->Y1 - a->Y0));
            }
        }
    }
}

// As at start-up: the atlas is built ahead on a worker before any UI context exists.
class FontsBuiltAhead : public ::testing::Test {
protected:
    void TearDown() override {
        dropPreparedUiFonts();
        if (ImGui::GetCurrentContext()) ImGui::DestroyContext();
    }
    static bool has(ImFont* font, unsigned short c) { return font->FindGlyphNoFallback(c) != nullptr; }
    const FontPaths paths = resolveFontPaths("", "");
};

TEST_F(FontsBuiltAhead, FirstRebuildOfTheSameScaleTakesTheAtlas) {
    prepareUiFonts(paths, 1.25f);
    waitForPreparedUiFonts();
    ImGui::CreateContext();
    const ImFontAtlas* own = ImGui::GetIO().Fonts;
    buildUiFonts(paths, 1.25f);
    const ImFontAtlas* taken = ImGui::GetIO().Fonts;
    EXPECT_NE(taken, own);
    ASSERT_TRUE(taken->IsBuilt());
    EXPECT_FLOAT_EQ(uiFonts().body->FontSize, 17.5f);
    EXPECT_EQ(uiFonts().body->ContainerAtlas, taken);
    EXPECT_EQ(ImGui::GetIO().FontDefault, uiFonts().body);
    EXPECT_TRUE(has(uiFonts().body, 0x00E4));
    EXPECT_FLOAT_EQ(uiScale(), 1.25f);

    // Later scale changes rebuild that same atlas in place.
    buildUiFonts(paths, 1.0f);
    EXPECT_EQ(ImGui::GetIO().Fonts, taken);
    EXPECT_FLOAT_EQ(uiFonts().body->FontSize, 14.0f);
}

TEST_F(FontsBuiltAhead, OtherScaleOrFontsAreBuiltAfresh) {
    struct Case {
        const char* name;
        float aheadScale;
        bool otherFonts;
    };
    for (const Case& c : {Case{"other scale", 2.0f, false}, Case{"other fonts", 1.0f, true}}) {
        SCOPED_TRACE(c.name);
        FontPaths ahead = paths;
        if (c.otherFonts) ahead.symbols = {};
        prepareUiFonts(ahead, c.aheadScale);
        waitForPreparedUiFonts();
        ImGui::CreateContext();
        const ImFontAtlas* own = ImGui::GetIO().Fonts;
        buildUiFonts(paths, 1.0f);
        EXPECT_EQ(ImGui::GetIO().Fonts, own);
        EXPECT_FLOAT_EQ(uiFonts().body->FontSize, 14.0f);
        EXPECT_TRUE(has(uiFonts().body, 0x2192));
        ImGui::DestroyContext();
    }
}

TEST_F(FontsBuiltAhead, NothingIsBuiltAheadOnceAContextExists) {
    ImGui::CreateContext();
    prepareUiFonts(paths, 1.0f);
    const ImFontAtlas* own = ImGui::GetIO().Fonts;
    buildUiFonts(paths, 1.0f);
    EXPECT_EQ(ImGui::GetIO().Fonts, own);
}

// The faces go with the context whose atlas holds them, however they were installed: the next
// context's text is drawn with its own font instead of faces of a freed atlas. Another context
// that goes (one that held faces before) leaves them alone.
TEST_F(Fonts, FacesGoWithTheContextThatHoldsThem) {
    ImGuiContext* own = ImGui::GetCurrentContext();
    for (const bool ahead : {false, true}) {
        SCOPED_TRACE(ahead ? "atlas built ahead" : "built in place");
        ImGuiContext* earlier = ImGui::CreateContext();
        ImGui::SetCurrentContext(earlier);
        buildUiFonts(serifOnly(), 1.0f);
        ImGui::SetCurrentContext(nullptr);
        if (ahead) {
            prepareUiFonts(serifOnly(), 1.0f);
            waitForPreparedUiFonts();
        }
        ImGuiContext* holder = ImGui::CreateContext();
        ImGui::SetCurrentContext(holder);
        buildUiFonts(serifOnly(), 1.0f);
        ImGui::DestroyContext(earlier);
        ImGui::SetCurrentContext(holder);
        ASSERT_NE(uiFonts().body, nullptr);
        EXPECT_EQ(uiFonts().body->ContainerAtlas, ImGui::GetIO().Fonts);
        ImGui::DestroyContext(holder);
        EXPECT_EQ(uiFonts().body, nullptr);
        EXPECT_EQ(uiFonts().bold, nullptr);

        ImGui::SetCurrentContext(own);
        frame([] {
            for (const bool bold : {false, true}) {
                pushUiFont(20.0f, bold);
                EXPECT_EQ(ImGui::GetFont(), ImGui::GetIO().Fonts->Fonts[0]);
                ImGui::TextUnformatted("Arena");
                popFont();
            }
        });
    }
}

// One frame with the UI fonts: body runs with the default font pushed inside a window.
void uiFrame(const std::function<void()>& body) {
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(800, 600);
    io.DeltaTime = 1.0f / 60.0f;
    ImGui::NewFrame();
    ImGui::Begin("fonts", nullptr, ImGuiWindowFlags_NoDecoration);
    body();
    ImGui::End();
    ImGui::Render();
}

// A missing display face falls back without a word of its own: the one line names the face chosen.
TEST_F(Fonts, MissingNamedFilesPassWithoutALine) {
    testsupport::TempFolder dir;
    testsupport::LogCapture log;
    const FontPaths paths = resolveFontPaths((dir / "Cinzel-Regular.ttf").string(), (dir / "Cinzel-Bold.ttf").string());
    EXPECT_EQ(log.text(), "");
    buildUiFonts(paths, 1.0f);
    const std::string text = log.text();
    EXPECT_EQ(testsupport::occurrences(text, "\n"), 1u) << text;
    EXPECT_NE(text.find("INFO  Ostrel-Schrift: " + paths.displayRegular), std::string::npos) << text;
    EXPECT_EQ(text.find("Cinzel"), std::string::npos) << text;
}

TEST(FontCandidates, FirstExistingEntryWins) {
    testsupport::TempFolder dir;
    testsupport::writeText(dir / "b.ttf", "x");
    std::filesystem::create_directory(dir / "folder");
    EXPECT_EQ(firstExistingPath({(dir / "a.ttf").string(), (dir / "b.ttf").string()}), (dir / "b.ttf").string());
    EXPECT_EQ(firstExistingPath({(dir / "folder").string(), (dir / "b.ttf").string()}), (dir / "folder").string());
    EXPECT_EQ(firstExistingPath({(dir / "a.ttf").string(), ""}), "");
}

TEST(FontCandidates, PublicRootFacesComeFirstThenDebianFonts) {
    testsupport::TempFolder dir;
    testsupport::writeText(dir / "Cinzel-Regular.ttf", "x");
    FontPaths p = resolveFontPaths((dir / "Cinzel-Regular.ttf").string(), (dir / "Cinzel-Bold.ttf").string());
    EXPECT_EQ(p.displayRegular, (dir / "Cinzel-Regular.ttf").string());
    EXPECT_EQ(p.displayBold, kDejaVu + "DejaVuSerif-Bold.ttf");
    EXPECT_EQ(p.compactRegular, kDejaVu + "DejaVuSans.ttf");
    // Symbols and sans resolve to the same DejaVu file; it is merged once.
    EXPECT_EQ(p.symbols.path, p.sans.path);
}

TEST_F(Fonts, DebianFontsCoverTheInterfaceLanguagesAtDoubleScale) {
    applyUiScale(2.0f);
    const UiFonts& f = uiFonts();
    ASSERT_TRUE(ImGui::GetIO().Fonts->IsBuilt());
    EXPECT_FLOAT_EQ(f.body->FontSize, 28.0f);
    // German, Spanish, French, Turkish and Russian letters, a currency sign and an arrow.
    for (ImFont* font : {f.body, f.compactBold})
        for (unsigned short c : {0x00E4, 0x00F1, 0x0153, 0x011F, 0x0131, 0x0436, 0x20AC, 0x2192})
            EXPECT_TRUE(has(font, c)) << std::hex << c;
}

// A window 8,192 pixels wide (an 8K display, or one over two 4K screens) builds at the largest
// scale: every face is its own file at its size, none the built-in font, with every letter.
TEST_F(Fonts, EveryFaceIsKeptWithItsLettersAtTheLargestScale) {
    for (const FontChoice& choice : displayFaceChoices()) {
        SCOPED_TRACE(choice.name);
        buildUiFonts(choice.paths, kMaxUiScale);
        const UiFonts& f = uiFonts();
        const std::pair<ImFont*, float> members[] = {{f.body, 14}, {f.bold, 13}, {f.title, 20},
                                                     {f.small, 11.5f}, {f.compact, 10}, {f.compactBold, 10}};
        for (const auto& [font, nominal] : members) {
            ASSERT_NE(font, nullptr);
            EXPECT_FLOAT_EQ(font->FontSize, nominal * kMaxUiScale) << "the face, not the built-in font";
            for (unsigned short c = 'A'; c <= 'z'; ++c)
                if (std::isalpha(c)) EXPECT_TRUE(has(font, c)) << char(c);
            for (unsigned short c : {0x00C4, 0x00D6, 0x00DC, 0x00E4, 0x00F6, 0x00FC, 0x00DF}) EXPECT_TRUE(has(font, c)) << std::hex << c;
        }
    }
}

// The dots of the umlauts are added to the finished frame: each lands after its letter in the
// same command, in the text's colour, and a list near what 16-bit indices reach keeps every index
// within its vertices (the dots past the limit are left out, the letters stay).
TEST_F(Fonts, UmlautDotsJoinTheirLettersCommandWithinTheListsIndices) {
    buildUiFonts(resolveFontPaths("", ""), 1.0f);
    const ImU32 colour = IM_COL32(10, 200, 30, 255);
    for (const int umlauts : {3, 16000}) {
        SCOPED_TRACE(umlauts);
        std::string text;
        for (int i = 0; i < umlauts; ++i) text += "\xC3\x84";
        int quadsBefore = 0;
        frame([&] {
            pushFont(uiFonts().body);
            ImDrawList* dl = ImGui::GetWindowDrawList();
            const int before = dl->VtxBuffer.Size;
            // Every glyph drawn: none is left out for lying outside the window.
            dl->PushClipRect(ImVec2(0, 0), ImVec2(1e6f, 1e6f));
            dl->AddText(ImVec2(10.3f, 20.6f), colour, text.c_str());
            dl->PopClipRect();
            quadsBefore = (dl->VtxBuffer.Size - before) / 4;
            popFont();
        });
        const ImDrawData* data = ImGui::GetDrawData();
        int dots = 0;
        for (int l = 0; l < data->CmdListsCount; ++l) {
            const ImDrawList* dl = data->CmdLists[l];
            for (const ImDrawCmd& cmd : dl->CmdBuffer) {
                ASSERT_LE(cmd.IdxOffset + cmd.ElemCount, unsigned(dl->IdxBuffer.Size));
                for (unsigned i = cmd.IdxOffset; i < cmd.IdxOffset + cmd.ElemCount; ++i)
                    ASSERT_LT(size_t(dl->IdxBuffer[int(i)]) + cmd.VtxOffset, size_t(dl->VtxBuffer.Size));
            }
            const ImVec2 white = ImGui::GetIO().Fonts->TexUvWhitePixel;
            for (const ImDrawVert& v : dl->VtxBuffer)
                if (v.col == colour && v.uv.x == white.x && v.uv.y == white.y) ++dots;
        }
        EXPECT_EQ(quadsBefore, umlauts);
        if (umlauts == 3) {
            EXPECT_EQ(dots, 3 * 2 * 4) << "two squares for each umlaut";
        } else {
            EXPECT_GT(dots, 0);
            EXPECT_LT(dots, umlauts * 2 * 4) << "none past what the list's indices reach";
        }
    }
}

using FontPush = UiFrameTest;

TEST_F(FontPush, SizesNestAndRestore) {
    frame([&] {
        const float base = fontSize();
        pushUiFont(5, false);
        EXPECT_FLOAT_EQ(fontSize(), 6.0f);
        popFont();

        pushFont(uiFonts().body, 30);
        EXPECT_FLOAT_EQ(fontSize(), 30.0f);
        // A large size is drawn from a large bake rather than a magnified small one.
        EXPECT_GE(ImGui::GetFont()->FontSize, 28.0f);
        pushFont(uiFonts().body);
        EXPECT_FLOAT_EQ(fontSize(), 14.0f);
        popFont();
        EXPECT_FLOAT_EQ(fontSize(), 30.0f);
        popFont();
        EXPECT_FLOAT_EQ(fontSize(), base);

        setUiZoom(2.0f);
        pushUiFont(12, true);
        EXPECT_FLOAT_EQ(fontSize(), 24.0f);
        popFont();
        setUiZoom(1.0f);

        pushFont(nullptr);
        EXPECT_FLOAT_EQ(fontSize(), base);
        popFont();
        popFont(); // unmatched: ignored
        EXPECT_FLOAT_EQ(fontSize(), base);
    });
}

} // namespace

// The HUD font carries the package in front of the event items, a character above U+FFFF, under a
// stand-in that hudText puts in its place: drawn, the text shows the pictograph's own glyph, inked
// in the atlas and standing on the line like the letters, not the font's fallback character.
TEST_F(Fonts, TheHudFontDrawsThePackagePictograph) {
    ASSERT_TRUE(std::filesystem::exists("/usr/share/fonts/truetype/noto/NotoSansSymbols2-Regular.ttf"))
        << "scripts/setup.sh installs fonts-noto-core";
    buildUiFonts(resolveFontPaths("", ""), 1.5f);
    ImFont* hud = uiFonts().compactBold;
    const unsigned short standIn = standInOf(0x1F4E6);
    ASSERT_NE(standIn, 0);
    EXPECT_EQ(standInOf(0x1F4E7), 0) << "only what the font carries";

    struct Case {
        const char* text;
        const char* drawn;
    } cases[] = {
        {"\xF0\x9F\x93\xA6 Zahn", "\xEE\x80\x80 Zahn"},
        {"Zahn \xF0\x9F\x93\xA6\xF0\x9F\x93\xA6", "Zahn \xEE\x80\x80\xEE\x80\x80"},
        {"\xF0\x9F\x98\x80 bleibt", "\xF0\x9F\x98\x80 bleibt"}, // a character the font does not carry
        {"\xF0\x9F\x93", "\xF0\x9F\x93"},                         // cut short
        {"Zähne", "Zähne"},
    };
    for (const Case& c : cases) EXPECT_EQ(hudText(c.text), c.drawn) << c.text;

    const GlyphPicture package = pictureOf(hud, standIn);
    ASSERT_FALSE(package.alpha.empty()) << "no glyph in the atlas";
    // An outline drawing: its strokes cover a good part of its box.
    const size_t inked = size_t(std::count_if(package.alpha.begin(), package.alpha.end(), [](unsigned char a) { return a > 32; }));
    EXPECT_GT(inked, package.alpha.size() / 5) << "the glyph's picture is empty";
    EXPECT_GT(package.box.advance, hud->FontSize * 0.5f);
    EXPECT_GE(package.box.y0, 0.0f);
    EXPECT_LE(package.box.y1, hud->FontSize + 1.0f);
    const ImFontGlyph* z = hud->FindGlyphNoFallback(ImWchar('Z'));
    ASSERT_NE(z, nullptr);
    EXPECT_NEAR(package.box.y1, z->Y1, 0.2f * hud->FontSize) << "on the line of the letters";
    EXPECT_FALSE(package == pictureOf(hud, hud->FallbackChar));

    // A frame draws it from that glyph.
    std::vector<ImDrawVert> drawn;
    uiFrame([&] {
        ImDrawList* dl = ImGui::GetWindowDrawList();
        pushFont(hud);
        const int before = dl->VtxBuffer.Size;
        ImGui::TextUnformatted(hudText("\xF0\x9F\x93\xA6").c_str());
        drawn.assign(dl->VtxBuffer.Data + before, dl->VtxBuffer.Data + dl->VtxBuffer.Size);
        popFont();
    });
    const ImFontGlyph* g = hud->FindGlyphNoFallback(standIn);
    ASSERT_GE(drawn.size(), 4u);
    EXPECT_FLOAT_EQ(drawn[0].uv.x, g->U0);
    EXPECT_FLOAT_EQ(drawn[2].uv.y, g->V1);
}
