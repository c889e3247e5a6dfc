// The small capitals of the hub and the arena's banner drawn through the real OpenGL renderer: every
// umlaut shows two dots apart, each as dark as its letter's strokes. The labels are drawn from a
// larger bake scaled down and at fractional positions; the dots once blurred into one faint smear
// on the letter's top ("KAMPFPLÄTZE" read "KAMPFPLATZE"). Needs a display (xvfb-run).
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
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 640, kHeight = 480;

// A label as a screen draws it: the font it pushes and its pixel size.
struct Label {
    const char* where;
    const char* text;
    float sizePx; // pushUiFont's size; 0: the HUD's compact bold face at its own size
};

const Label kLabels[] = {
    {"hub tab bar", "KAMPFPL\xC3\x84TZE", 10},
    {"market tab", "GOLDR\xC3\x9CSTUNGEN", 9},
    {"market tab", "SILBERR\xC3\x9CSTUNGEN", 9},
    {"camp alloys", "HIER ERH\xC3\x84LTST DU LEGIERUNGEN", 11},
    {"upgrade window", "ST\xC3\x84RKE ERH\xC3\x96HEN", 13},
    {"upgrade window", "SCHUTZ ERH\xC3\x96HEN", 13},
    {"upgrade table head", "ST\xC3\x84RKE", 9},
    {"arena banner", "AAAAAAAA \xC3\x84\xC3\x84\xC3\x84\xC3\x84\xC3\x84\xC3\x84\xC3\x84\xC3\x84", 0},
};

// An umlaut as drawn: its quad on the screen and the glyphs of it and its letter.
struct DrawnUmlaut {
    size_t label;
    ImVec2 min, max;
    const ImFontGlyph* umlaut;
    const ImFontGlyph* letter;
};

class UmlautDots : public ::testing::TestWithParam<float> {
protected:
    void SetUp() override {
        if (!testsupport::haveDisplay()) GTEST_SKIP() << "no display";
        ASSERT_TRUE(gl_.open(kWidth, kHeight));
    }
    void TearDown() override { gl_.close(); }

    // Draws every label, white on black, one per line; returns its umlauts.
    std::vector<DrawnUmlaut> drawLabels() {
        std::vector<DrawnUmlaut> out;
        gl_.newFrame();
        ImDrawList* dl = ImGui::GetForegroundDrawList();
        for (size_t i = 0; i < std::size(kLabels); ++i) {
            const Label& label = kLabels[i];
            if (label.sizePx > 0) pushUiFont(label.sizePx, true);
            else pushFont(uiFonts().compactBold);
            ImFont* font = ImGui::GetFont();
            const int first = dl->VtxBuffer.Size;
            drawTextAt(dl, ImVec2(12.0f, 10.0f + 40.0f * float(i) * uiScale()), IM_COL32_WHITE, label.text);
            popFont();
            // A glyph is four corners: top-left, top-right, bottom-right, bottom-left.
            for (int v = first; v + 3 < dl->VtxBuffer.Size; v += 4) {
                const ImDrawVert* q = &dl->VtxBuffer[v];
                for (const auto& [umlaut, letter] : {std::pair{0xC4, 'A'}, {0xD6, 'O'}, {0xDC, 'U'}}) {
                    const ImFontGlyph* g = font->FindGlyphNoFallback(ImWchar(umlaut));
                    if (g && g->U0 == q[0].uv.x && g->V0 == q[0].uv.y)
                        out.push_back({i, q[0].pos, q[2].pos, g, font->FindGlyphNoFallback(ImWchar(letter))});
                }
            }
        }
        gl_.render(0, 0, 0);
        return out;
    }

    testsupport::OffscreenGl gl_;
};

// Each umlaut drawn, with its neighbourhood, enlarged side by side for a look (next to the test
// binary).
void writeEnlarged(const std::vector<unsigned char>& rgba, const std::vector<DrawnUmlaut>& umlauts, float scale,
                   const std::string& tag) {
    constexpr int kZoom = 16, kPerRow = 6;
    const int cropW = int(std::ceil(12 * scale)), cropH = int(std::ceil(14 * scale));
    const int rows = int(umlauts.size() + kPerRow - 1) / kPerRow;
    const int outW = kPerRow * cropW * kZoom, outH = std::max(1, rows) * cropH * kZoom;
    std::vector<unsigned char> big(size_t(outW) * size_t(outH) * 4, 64);
    for (size_t i = 0; i < umlauts.size(); ++i) {
        const int ox = int(std::floor(umlauts[i].min.x)) - 2, oy = int(std::floor(umlauts[i].min.y)) - 2;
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
}

TEST_P(UmlautDots, EveryDotStandsApartAsDarkAsTheStrokes) {
    const float scale = GetParam();
    const std::vector<FontChoice> choices = displayFaceChoices();
    for (const FontChoice& choice : choices) {
        SCOPED_TRACE(choice.name);
        ASSERT_FALSE(choice.paths.cambriaMath.path.empty()) << "scripts/setup.sh installs fonts-noto-core";
        buildUiFonts(choice.paths, scale);
        const std::vector<DrawnUmlaut> umlauts = drawLabels();
        const std::vector<unsigned char> rgba = gl_.readRows();
        writeEnlarged(rgba, umlauts, scale, choice.paths.displayRegular.find("NotoSerifDisplay") != std::string::npos ? "served" : "debian");
        auto ink = [&](int x, int y) { return int(rgba[(size_t(y) * kWidth + size_t(x)) * 4]); };

        std::vector<size_t> seen;
        for (const DrawnUmlaut& u : umlauts) {
            seen.push_back(u.label);
            SCOPED_TRACE(testing::Message() << kLabels[u.label].where << " \"" << kLabels[u.label].text << "\" at x "
                                            << u.min.x);
            ASSERT_NE(u.letter, nullptr);
            const float s = (u.max.y - u.min.y) / (u.umlaut->Y1 - u.umlaut->Y0);
            // The letter's top as drawn; above it, the dots.
            const float letterTop = u.min.y + (u.letter->Y0 - u.umlaut->Y0) * s;
            const int x0 = int(std::floor(u.min.x)), x1 = int(std::ceil(u.max.x));
            const int dotsTop = int(std::floor(u.min.y)), dotsEnd = int(std::floor(letterTop));
            const int bodyTop = int(std::ceil(letterTop)), bodyEnd = int(std::ceil(u.max.y));
            ASSERT_LT(dotsTop, dotsEnd) << "room for dots above the letter";
            int stroke = 0;
            for (int y = bodyTop; y < bodyEnd; ++y)
                for (int x = x0; x < x1; ++x) stroke = std::max(stroke, ink(x, y));
            // The darkest pixel of each column in the dots' rows.
            std::vector<int> column;
            for (int x = x0; x < x1; ++x) {
                int darkest = 0;
                for (int y = dotsTop; y < dotsEnd; ++y) darkest = std::max(darkest, ink(x, y));
                column.push_back(darkest);
            }
            // The darkest column, and the darkest other one with a clearly lighter column between.
            const size_t a = size_t(std::max_element(column.begin(), column.end()) - column.begin());
            int other = 0;
            for (size_t b = 0; b < column.size(); ++b) {
                const size_t lo = std::min(a, b), hi = std::max(a, b);
                int valley = 255;
                for (size_t k = lo + 1; k < hi; ++k) valley = std::min(valley, column[k]);
                if (hi > lo + 1 && valley * 2 <= std::min(column[a], column[b])) other = std::max(other, column[b]);
            }
            std::ostringstream profile;
            for (int c : column) profile << c << " ";
            EXPECT_GE(stroke, 128) << "the letter drawn";
            EXPECT_GE(column[a] * 4, stroke * 3) << "a dot as dark as the strokes; columns " << profile.str();
            EXPECT_GE(other * 4, stroke * 3) << "a second dot apart, as dark; columns " << profile.str();
        }
        for (size_t i = 0; i < std::size(kLabels); ++i)
            EXPECT_NE(std::find(seen.begin(), seen.end(), i), seen.end()) << kLabels[i].text << " drew its umlauts";
    }
}

// A window 900 pixels tall, 1080, and 1620.
INSTANTIATE_TEST_SUITE_P(Scales, UmlautDots, ::testing::Values(900.0f / 1080.0f, 1.0f, 1.5f));

} // namespace
