// Every umlaut the client draws, in every face, weight, colour and zoom, drawn through the real
// OpenGL renderer as the screens draw it: each shows two dots, apart from each other and from its
// letter, as dark as the letter's strokes, and its letter is as bold and as large as the face's plain
// letter. Labels are drawn from a bake of another size, scaled, and at fractional positions; the dots
// once blurred into one faint smear on the letter's top ("KAMPFPLÄTZE" read "KAMPFPLATZE"), into a
// bar, or onto the letter, and the HUD's Ä stood thinner and paler than its A. Needs a display
// (xvfb-run).
#include "ui/fonts.h"
#include "ui/widgets.h"
#include "font_choices.h"

#include "tests/fakes/offscreen_gl.h"

#include <stb/stb_image_write.h>

#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 720, kHeight = 760;

enum class Face { UiBold, UiBody, Title, Compact, CompactBold };

// A label as a screen draws it: the font it pushes at which size, its colours, and whether it
// has the HUD's shadow (black, a pixel down and right).
struct Label {
    const char* where;
    const char* text;
    Face face;
    float size;  // pixels before the scale (the HUD's) or the page zoom (pushUiFont's)
    float zoom;  // the page zoom, as a multiple of the UI scale
    ImU32 colour, background;
    bool shadow;
};

const Label kLabels[] = {
    {"hub tab bar", "KAMPFPL\xC3\x84TZE", Face::UiBold, 10, 1, IM_COL32_WHITE, IM_COL32_BLACK, false},
    {"market tab", "GOLDR\xC3\x9CSTUNGEN", Face::UiBold, 9, 1, IM_COL32_WHITE, IM_COL32_BLACK, false},
    {"market tab", "SILBERR\xC3\x9CSTUNGEN", Face::UiBold, 9, 1, IM_COL32_WHITE, IM_COL32_BLACK, false},
    {"camp alloys", "HIER ERH\xC3\x84LTST DU LEGIERUNGEN", Face::UiBold, 11, 1, IM_COL32_WHITE, IM_COL32_BLACK, false},
    {"upgrade window", "ST\xC3\x84RKE ERH\xC3\x96HEN", Face::UiBold, 13, 1, IM_COL32_WHITE, IM_COL32_BLACK, false},
    {"upgrade table head", "ST\xC3\x84RKE", Face::UiBold, 9, 1, IM_COL32_WHITE, IM_COL32_BLACK, false},
    {"camp heading", "R\xC3\xBCstung", Face::UiBold, 12, 1, IM_COL32(0xA0, 0xD5, 0xE8, 0xFF), IM_COL32(0x10, 0x0C, 0x08, 0xFF), false},
    {"body text at 160 %", "B\xC3\xA4r \xC3\x96l \xC3\xBC" "ber", Face::UiBody, 11, 1.6f, IM_COL32(0x9B, 0xC8, 0xDC, 0xFF), IM_COL32(0x0C, 0x07, 0x05, 0xFF), false},
    {"small text", "w\xC3\xA4re z\xC3\xBCnden r\xC3\xB6sten", Face::UiBody, 9, 1, IM_COL32(0xDC, 0xC8, 0x9B, 0xFF), IM_COL32(0x0C, 0x07, 0x05, 0xFF), false},
    {"HUD list", "\xC3\x84rger \xC3\x96l T\xC3\xBCr", Face::Compact, 10, 0, IM_COL32(0xDC, 0xC8, 0x9B, 0xFF), IM_COL32(0x1A, 0x12, 0x0A, 0xFF), true},
    {"vendor window title", "H\xC3\x84NDLER", Face::Title, 14, 0, IM_COL32(0xDC, 0xC8, 0x9B, 0xFF), IM_COL32(0x3D, 0x29, 0x12, 0xFF), true},
    {"countdown button", "WEITERK\xC3\x84MPFEN", Face::CompactBold, 12, 0, IM_COL32_BLACK, IM_COL32(0xAA, 0xAA, 0xAA, 0xFF), false},
    {"event banner", "\xC3\x9C" "bungswoche: doppelte Beute in der \xC3\x9C" "bungsarena", Face::CompactBold, 11, 0, IM_COL32(0xFF, 0xF6, 0xD8, 0xFF), IM_COL32(0x30, 0x22, 0x08, 0xFF), true},
    {"arena banner", "AAAAAAAA \xC3\x84\xC3\x84\xC3\x84\xC3\x84\xC3\x84\xC3\x84\xC3\x84\xC3\x84", Face::CompactBold, 11, 0, IM_COL32(0xFF, 0xF6, 0xD8, 0xFF), IM_COL32(0x30, 0x22, 0x08, 0xFF), true},
};

constexpr std::pair<unsigned, char> kUmlauts[] = {{0xC4, 'A'}, {0xD6, 'O'}, {0xDC, 'U'}, {0xE4, 'a'}, {0xF6, 'o'}, {0xFC, 'u'}};

// A glyph as drawn: its quad on the screen.
struct DrawnGlyph {
    size_t label;
    unsigned codepoint; // the umlaut, or the plain letter
    bool umlaut;
    ImVec2 min, max;
};

class UmlautDots : public ::testing::TestWithParam<float> {
protected:
    void SetUp() override {
        if (!testsupport::haveDisplay()) GTEST_SKIP() << "no display";
        ASSERT_TRUE(gl_.open(kWidth, kHeight));
    }
    void TearDown() override { gl_.close(); }

    static float lineHeight() { return 34.0f * uiScale(); }

    // Draws every label on its own background, one per line; returns its umlauts and plain letters.
    std::vector<DrawnGlyph> drawLabels() {
        std::vector<DrawnGlyph> out;
        gl_.newFrame();
        ImDrawList* dl = ImGui::GetForegroundDrawList();
        const float s = uiScale();
        for (size_t i = 0; i < std::size(kLabels); ++i) {
            const Label& label = kLabels[i];
            const float top = 6.0f + lineHeight() * float(i);
            dl->AddRectFilled(ImVec2(0, top), ImVec2(float(kWidth), top + lineHeight()), label.background);
            setUiZoom(label.zoom * s);
            switch (label.face) {
            case Face::UiBold: pushUiFont(label.size, true); break;
            case Face::UiBody: pushUiFont(label.size, false); break;
            case Face::Title: pushFont(uiFonts().title, label.size * s); break;
            case Face::Compact: pushFont(uiFonts().compact, label.size * s); break;
            case Face::CompactBold: pushFont(uiFonts().compactBold, label.size * s); break;
            }
            ImFont* font = ImGui::GetFont();
            // At a fractional place, as centred and zoomed texts land.
            const ImVec2 at(12.3f, top + 10.0f * s + 0.4f);
            if (label.shadow) drawTextAt(dl, ImVec2(at.x + 1, at.y + 1), label.colour & 0xFF000000u, label.text);
            const int first = dl->VtxBuffer.Size;
            drawTextAt(dl, at, label.colour, label.text);
            popFont();
            // A glyph is four corners: top-left, top-right, bottom-right, bottom-left.
            for (int v = first; v + 3 < dl->VtxBuffer.Size; v += 4) {
                const ImDrawVert* q = &dl->VtxBuffer[v];
                for (const auto& [umlaut, letter] : kUmlauts)
                    for (const unsigned c : {umlaut, unsigned(letter)}) {
                        const ImFontGlyph* g = font->FindGlyphNoFallback(ImWchar(c));
                        if (g && g->U0 == q[0].uv.x && g->V0 == q[0].uv.y) out.push_back({i, c, c == umlaut, q[0].pos, q[2].pos});
                    }
            }
        }
        setUiZoom(1.0f);
        gl_.render(0, 0, 0);
        return out;
    }

    testsupport::OffscreenGl gl_;
};

// Each umlaut drawn, with its neighbourhood, enlarged side by side for a look (next to the test
// binary).
void writeEnlarged(const std::vector<unsigned char>& rgba, const std::vector<DrawnGlyph>& glyphs, float scale,
                   const std::string& tag) {
    constexpr int kZoom = 12, kPerRow = 8;
    const int cropW = int(std::ceil(16 * scale * 1.6f)), cropH = int(std::ceil(20 * scale * 1.6f));
    std::vector<const DrawnGlyph*> umlauts;
    for (const DrawnGlyph& g : glyphs)
        if (g.umlaut) umlauts.push_back(&g);
    const int rows = int(umlauts.size() + kPerRow - 1) / kPerRow;
    const int outW = kPerRow * cropW * kZoom, outH = std::max(1, rows) * cropH * kZoom;
    std::vector<unsigned char> big(size_t(outW) * size_t(outH) * 4, 64);
    for (size_t i = 0; i < umlauts.size(); ++i) {
        const int ox = int(std::floor(umlauts[i]->min.x)) - 3, oy = int(std::floor(umlauts[i]->min.y)) - cropH / 2;
        const int tx = int(i % kPerRow) * cropW * kZoom, ty = int(i / kPerRow) * cropH * kZoom;
        for (int y = 0; y < cropH * kZoom - 2; ++y)
            for (int x = 0; x < cropW * kZoom - 2; ++x) {
                const int sx = std::clamp(ox + x / kZoom, 0, kWidth - 1), sy = std::clamp(oy + y / kZoom, 0, kHeight - 1);
                std::copy_n(&rgba[(size_t(sy) * kWidth + size_t(sx)) * 4], 4, &big[(size_t(ty + y) * size_t(outW) + size_t(tx + x)) * 4]);
            }
    }
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    std::ostringstream name;
    name << "umlaut_dots_" << tag << "_" << scale << ".png";
    const auto path = (ec ? std::filesystem::current_path() : exe.parent_path()) / name.str();
    stbi_write_png(path.string().c_str(), outW, outH, 4, big.data(), outW * 4);
    name.str("");
    name << "umlaut_labels_" << tag << "_" << scale << ".png";
    const auto whole = (ec ? std::filesystem::current_path() : exe.parent_path()) / name.str();
    stbi_write_png(whole.string().c_str(), kWidth, kHeight, 4, rgba.data(), kWidth * 4);
}

float luminance(ImU32 c) {
    return 0.299f * float(c & 0xFF) + 0.587f * float((c >> 8) & 0xFF) + 0.114f * float((c >> 16) & 0xFF);
}

TEST_P(UmlautDots, EveryDotStandsApartAsDarkAsTheStrokesOverALetterAsBoldAsThePlainOne) {
    const float scale = GetParam();
    const std::vector<FontChoice> choices = displayFaceChoices();
    for (const FontChoice& choice : choices) {
        SCOPED_TRACE(choice.name);
        ASSERT_FALSE(choice.paths.cambriaMath.path.empty()) << "scripts/setup.sh installs fonts-noto-core";
        buildUiFonts(choice.paths, scale);
        const std::vector<DrawnGlyph> glyphs = drawLabels();
        const std::vector<unsigned char> rgba = gl_.readRows();
        writeEnlarged(rgba, glyphs, scale, choice.paths.displayRegular.find("NotoSerifDisplay") != std::string::npos ? "served" : "debian");
        // How far a pixel is from the label's background towards its text colour: 0 to 1.
        auto ink = [&](const Label& label, int x, int y) {
            if (x < 0 || y < 0 || x >= kWidth || y >= kHeight) return 0.0f;
            const unsigned char* p = &rgba[(size_t(y) * kWidth + size_t(x)) * 4];
            const float l = 0.299f * p[0] + 0.587f * p[1] + 0.114f * p[2];
            const float bg = luminance(label.background), fg = luminance(label.colour);
            return std::clamp((l - bg) / (fg - bg), 0.0f, 1.0f);
        };
        auto inkOf = [&](const Label& label, ImVec2 min, ImVec2 max) {
            float sum = 0;
            for (int y = int(std::floor(min.y)); y < int(std::ceil(max.y)); ++y)
                for (int x = int(std::floor(min.x)); x < int(std::ceil(max.x)); ++x) sum += ink(label, x, y);
            return sum;
        };
        // The plain letters' quads in each label.
        std::map<std::pair<size_t, unsigned>, ImVec2> plain;
        for (const DrawnGlyph& g : glyphs)
            if (!g.umlaut) plain[{g.label, g.codepoint}] = ImVec2(g.max.x - g.min.x, g.max.y - g.min.y);

        std::vector<size_t> seen;
        for (const DrawnGlyph& u : glyphs) {
            if (!u.umlaut) continue;
            const Label& label = kLabels[u.label];
            seen.push_back(u.label);
            SCOPED_TRACE(testing::Message() << label.where << " \"" << label.text << "\" U+" << std::hex << u.codepoint
                                            << std::dec << " at x " << u.min.x);
            const int x0 = int(std::floor(u.min.x)), x1 = int(std::ceil(u.max.x));
            const int bodyTop = int(std::floor(u.min.y)), bodyEnd = int(std::ceil(u.max.y));
            float stroke = 0;
            for (int y = bodyTop; y < bodyEnd; ++y)
                for (int x = x0; x < x1; ++x) stroke = std::max(stroke, ink(label, x, y));
            EXPECT_GE(stroke, 0.3f) << "the letter drawn";
            // The row right above the letter is blank; above it, the dots.
            const int blank = bodyTop - 1;
            const int dotsTop = blank - int(std::ceil(0.5f * float(bodyEnd - bodyTop)));
            float blankInk = 0;
            for (int x = x0; x < x1; ++x) blankInk = std::max(blankInk, ink(label, x, blank));
            std::vector<float> column;
            for (int x = x0; x < x1; ++x) {
                float darkest = 0;
                for (int y = dotsTop; y < blank; ++y) darkest = std::max(darkest, ink(label, x, y));
                column.push_back(darkest);
            }
            std::ostringstream profile;
            for (float c : column) profile << int(c * 100) << " ";
            // Runs of columns with a quarter of the strokes' ink or more: exactly two dots, with a
            // clear column between them, each as dark as the strokes.
            std::vector<float> runs;
            for (size_t x = 0; x < column.size(); ++x) {
                if (column[x] < 0.25f * stroke) continue;
                if (x == 0 || column[x - 1] < 0.25f * stroke) runs.push_back(0);
                runs.back() = std::max(runs.back(), column[x]);
            }
            EXPECT_LE(blankInk, 0.25f * stroke) << "a blank row between the dots and the letter";
            ASSERT_EQ(runs.size(), 2u) << "two dots apart; columns " << profile.str();
            for (float r : runs) EXPECT_GE(r, 0.9f * stroke) << "each dot as dark as the strokes; columns " << profile.str();
            // The letter under the dots as large as the face's plain letter beside it.
            unsigned letter = 0;
            for (const auto& [umlaut, l] : kUmlauts)
                if (umlaut == u.codepoint) letter = unsigned(l);
            const auto found = plain.find({u.label, letter});
            if (found != plain.end()) {
                EXPECT_NEAR(u.max.x - u.min.x, found->second.x, 0.01f) << "as wide as the plain letter";
                EXPECT_NEAR(u.max.y - u.min.y, found->second.y, 0.01f) << "as tall as the plain letter";
            }
        }
        // The HUD's banner: the word of Ä is as bold as the word of A beside it, its letters
        // carrying as much ink (the dots left out).
        for (size_t i = 0; i < std::size(kLabels); ++i) {
            if (std::string(kLabels[i].where) != "arena banner") continue;
            float inkA = 0, inkUmlaut = 0;
            for (const DrawnGlyph& g : glyphs)
                if (g.label == i) (g.umlaut ? inkUmlaut : inkA) += inkOf(kLabels[i], g.min, g.max);
            EXPECT_GT(inkA, 0.0f);
            EXPECT_GE(inkUmlaut, 0.9f * inkA) << "the umlauts as bold as the A";
        }
        for (size_t i = 0; i < std::size(kLabels); ++i)
            EXPECT_NE(std::find(seen.begin(), seen.end(), i), seen.end()) << kLabels[i].text << " drew its umlauts";
    }
}

// A window 900 pixels tall, 1080, and 1620.
INSTANTIATE_TEST_SUITE_P(Scales, UmlautDots, ::testing::Values(900.0f / 1080.0f, 1.0f, 1.5f));

} // namespace
