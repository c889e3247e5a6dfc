#include "ui/font_fallback_fit.h"

#include FT_SYNTHESIS_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>

namespace {

// The letters that carry the umlauts: their capitals' height and the ink of all of them are what a
// fallback is fitted by.
constexpr char kMeasuredLetters[] = "AOUaou";

// Beyond twice its coverage a glyph's edges lose their smoothing and it reads as a blot.
constexpr int kStrengthSteps = 20;
constexpr float kStrengthStep = 0.05f;

// The rasteriser asks FreeType for whole pixels (it cuts the size down) of ascender plus descender.
bool sizeAsTheAtlasDoes(FT_Face face, float sizePx) {
    FT_Size_RequestRec request{};
    request.type = FT_SIZE_REQUEST_TYPE_REAL_DIM;
    request.height = FT_Long(std::max(std::floor(sizePx), 1.0f)) * 64;
    return FT_Request_Size(face, &request) == 0;
}

// A face's capitals, as a share of the line the rasteriser sizes it by.
struct LetterShape {
    double capHeight = 0;
    double emboldenGrowth = 0; // what thickening adds on top of every glyph
    bool bold = false;
};

std::optional<LetterShape> letterShape(FT_Face face) {
    const double line = double(face->ascender) - double(face->descender);
    if (line <= 0 || FT_Select_Charmap(face, FT_ENCODING_UNICODE) != 0) return std::nullopt;
    const FT_UInt h = FT_Get_Char_Index(face, 'H');
    if (h == 0 || FT_Load_Glyph(face, h, FT_LOAD_NO_SCALE | FT_LOAD_NO_BITMAP) != 0) return std::nullopt;
    const double cap = double(face->glyph->metrics.height);
    if (cap <= 0) return std::nullopt;
    // Semi-bold and heavier count as bold; a face without the table goes by its style.
    const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    const bool bold = os2 && os2->version != 0xFFFF ? os2->usWeightClass >= 600 : (face->style_flags & FT_STYLE_FLAG_BOLD) != 0;
    // The rasteriser thickens by a 24th of the em, which the glyph grows by above its baseline.
    return LetterShape{cap / line, double(face->units_per_EM) / 24.0 / line, bold};
}

// How many pixels of each coverage value the measured letters make, rasterised as the atlas does.
using Coverage = std::array<double, 256>;

std::optional<Coverage> coverageOf(FT_Face face, float sizePx, bool embolden) {
    if (!sizeAsTheAtlasDoes(face, sizePx)) return std::nullopt;
    Coverage counts{};
    for (const char* c = kMeasuredLetters; *c; ++c) {
        const FT_UInt index = FT_Get_Char_Index(face, FT_ULong(*c));
        if (index == 0 || FT_Load_Glyph(face, index, FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_LIGHT) != 0)
            return std::nullopt;
        if (face->glyph->format != FT_GLYPH_FORMAT_OUTLINE) return std::nullopt;
        if (embolden) FT_GlyphSlot_Embolden(face->glyph);
        if (FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) != 0) return std::nullopt;
        const FT_Bitmap& bitmap = face->glyph->bitmap;
        if (bitmap.pixel_mode != FT_PIXEL_MODE_GRAY) return std::nullopt;
        for (unsigned y = 0; y < bitmap.rows; ++y)
            for (unsigned x = 0; x < bitmap.width; ++x) counts[bitmap.buffer[ptrdiff_t(y) * bitmap.pitch + x]] += 1;
    }
    return counts;
}

// The letters' ink with their coverage multiplied as the rasteriser's table does it.
double inkOf(const Coverage& counts, float multiply) {
    double ink = 0;
    for (unsigned a = 0; a < counts.size(); ++a) ink += counts[a] * std::min(255u, unsigned(float(a) * multiply));
    return ink;
}

} // namespace

FallbackFit fitFallback(FT_Face face, float sizePx, FT_Face fallback) {
    FallbackFit fit{sizePx, false, 1.0f};
    const std::optional<LetterShape> own = letterShape(face), other = letterShape(fallback);
    if (!own || !other) return fit;
    fit.embolden = own->bold && !other->bold;
    const double capPx = std::max(std::floor(sizePx), 1.0f) * own->capHeight;
    const double perPx = other->capHeight + (fit.embolden ? other->emboldenGrowth : 0.0);
    fit.sizePx = float(std::max(1.0, std::round(capPx / perPx)));

    const std::optional<Coverage> mine = coverageOf(face, sizePx, false);
    const std::optional<Coverage> theirs = coverageOf(fallback, fit.sizePx, fit.embolden);
    if (!mine || !theirs) return fit;
    const double wanted = inkOf(*mine, 1.0f);
    for (int step = 0; step <= kStrengthSteps; ++step) {
        fit.strength = 1.0f + float(step) * kStrengthStep;
        if (inkOf(*theirs, fit.strength) >= wanted) break;
    }
    return fit;
}

FallbackFit fitFallback(const std::string& facePath, float sizePx, const std::string& fallbackPath, int faceIndex) {
    FallbackFit fit{sizePx, false, 1.0f};
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0) return fit;
    FT_Face face = nullptr, fallback = nullptr;
    if (FT_New_Face(library, facePath.c_str(), 0, &face) == 0 &&
        FT_New_Face(library, fallbackPath.c_str(), faceIndex, &fallback) == 0)
        fit = fitFallback(face, sizePx, fallback);
    // The library's faces go with it.
    FT_Done_FreeType(library);
    return fit;
}
