#include "ui/font_fallback_fit.h"

#include FT_OUTLINE_H
#include FT_SYNTHESIS_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

namespace {

// In every real face a capital takes between a fifth and the whole of the line the rasteriser
// sizes the face by. Outside that a table is damaged (an H one unit high, a line one unit high),
// and a fit by it would ask for glyphs of thousands of pixels.
constexpr double kMinCapShare = 0.2, kMaxCapShare = 1.0;
// A fitted size stays within this factor of the face's, either way.
constexpr float kMaxFitFactor = 2.0f;
// Sizes tried on either side of the one the capitals' proportions give.
constexpr int kFitTries = 2;
// No real glyph reaches this many lines on any side (the widest run to about one and a half).
constexpr double kMaxGlyphLines = 3.0;
// More contours or points than any real glyph has (the most intricate ideographs have a few hundred
// points): the rasteriser may give up on such an outline, and the atlas's builder takes a glyph it
// cannot render for a fault of its own.
constexpr int kMaxGlyphContours = 1000, kMaxGlyphPoints = 20000;
// A rendered pixel counts as ink from a quarter of full coverage.
constexpr unsigned kInk = 64;

constexpr FT_ULong kCapitalA = 'A';
// The umlauts with the letters they stand on: Ä Ö Ü ä ö ü.
constexpr std::pair<FT_ULong, FT_ULong> kUmlauts[] = {{0x00C4, 'A'}, {0x00D6, 'O'}, {0x00DC, 'U'},
                                                      {0x00E4, 'a'}, {0x00F6, 'o'}, {0x00FC, 'u'}};

// The line the rasteriser sizes a face by: ascender plus descender.
double lineOf(FT_Face face) { return double(face->ascender) - double(face->descender); }

// The rasteriser asks FreeType for whole pixels (it cuts the size down) of ascender plus descender.
bool sizeAsTheAtlasDoes(FT_Face face, float sizePx) {
    FT_Size_RequestRec request{};
    request.type = FT_SIZE_REQUEST_TYPE_REAL_DIM;
    request.height = FT_Long(std::max(std::floor(sizePx), 1.0f)) * 64;
    return FT_Request_Size(face, &request) == 0;
}

// A face's capital height as a share of its line; none where it lacks an H or the share makes no sense.
std::optional<double> capShare(FT_Face face) {
    const double line = lineOf(face);
    if (line <= 0 || FT_Select_Charmap(face, FT_ENCODING_UNICODE) != 0) return std::nullopt;
    const FT_UInt h = FT_Get_Char_Index(face, 'H');
    if (h == 0 || FT_Load_Glyph(face, h, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0 ||
        face->glyph->format != FT_GLYPH_FORMAT_OUTLINE)
        return std::nullopt;
    FT_BBox box;
    FT_Outline_Get_CBox(&face->glyph->outline, &box);
    const double share = double(box.yMax - box.yMin) / line;
    if (share < kMinCapShare || share > kMaxCapShare) return std::nullopt;
    return share;
}

// A glyph as the atlas renders it: which of its pixels carry ink, rows counted up from the baseline.
struct GlyphPicture {
    int top = 0; // the row of the bitmap's first line
    int width = 0, rows = 0;
    std::vector<bool> ink;
    bool inked(int x, int row) const { return ink[size_t(top - row) * size_t(width) + size_t(x)]; }
    bool rowInked(int row) const {
        if (row > top || row <= top - rows) return false;
        for (int x = 0; x < width; ++x)
            if (inked(x, row)) return true;
        return false;
    }
    // Highest and lowest row with ink; top < bottom when there is none.
    int highest() const {
        for (int row = top; row > top - rows; --row)
            if (rowInked(row)) return row;
        return top - rows;
    }
    int lowest() const {
        for (int row = top - rows + 1; row <= top; ++row)
            if (rowInked(row)) return row;
        return top + 1;
    }
};

std::optional<GlyphPicture> render(FT_Face face, FT_ULong c, float sizePx, bool embolden, bool fullHinting = false) {
    const FT_UInt index = FT_Get_Char_Index(face, c);
    if (index == 0 || !glyphFits(face, index, sizePx, embolden) || !sizeAsTheAtlasDoes(face, sizePx) ||
        FT_Load_Glyph(face, index, FT_LOAD_NO_BITMAP | (fullHinting ? FT_LOAD_TARGET_NORMAL : FT_LOAD_TARGET_LIGHT)) != 0 ||
        face->glyph->format != FT_GLYPH_FORMAT_OUTLINE)
        return std::nullopt;
    if (embolden) FT_GlyphSlot_Embolden(face->glyph);
    if (FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) != 0) return std::nullopt;
    const FT_Bitmap& bitmap = face->glyph->bitmap;
    if (bitmap.pixel_mode != FT_PIXEL_MODE_GRAY) return std::nullopt;
    GlyphPicture p{face->glyph->bitmap_top - 1, int(bitmap.width), int(bitmap.rows), {}};
    p.ink.resize(size_t(p.width) * size_t(p.rows));
    for (int y = 0; y < p.rows; ++y)
        for (int x = 0; x < p.width; ++x)
            p.ink[size_t(y) * size_t(p.width) + size_t(x)] = bitmap.buffer[ptrdiff_t(y) * bitmap.pitch + x] >= kInk;
    return p;
}

// How far an umlaut falls short of reading as its letter with two dots: a point for dots that
// touch the letter (no blank row right above it), one for dots not in two separate runs of columns.
int umlautFaults(const GlyphPicture& umlaut, int letterTop) {
    std::vector<bool> columns(size_t(umlaut.width), false);
    for (int row = letterTop + 1; row <= umlaut.top; ++row)
        for (int x = 0; x < umlaut.width; ++x)
            if (umlaut.inked(x, row)) columns[size_t(x)] = true;
    int runs = 0;
    for (size_t x = 0; x < columns.size(); ++x)
        if (columns[x] && (x == 0 || !columns[x - 1])) ++runs;
    return (umlaut.rowInked(letterTop + 1) ? 1 : 0) + (runs == 2 ? 0 : 1);
}

} // namespace

bool isBoldFace(FT_Face face) {
    const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    return os2 && os2->version != 0xFFFF ? os2->usWeightClass >= 600 : (face->style_flags & FT_STYLE_FLAG_BOLD) != 0;
}

bool glyphFits(FT_Face face, FT_UInt glyph, float sizePx, bool embolden, double* area, bool* sound) {
    if (sound) *sound = false;
    const double line = lineOf(face);
    if (line <= 0 || !(sizePx > 0) || face->units_per_EM == 0) return false;
    if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0 ||
        face->glyph->format != FT_GLYPH_FORMAT_OUTLINE)
        return false;
    const FT_Outline& outline = face->glyph->outline;
    if (outline.n_contours > kMaxGlyphContours || outline.n_points > kMaxGlyphPoints) return false;
    FT_BBox box;
    FT_Outline_Get_CBox(&face->glyph->outline, &box);
    const double width = double(box.xMax) - double(box.xMin), height = double(box.yMax) - double(box.yMin);
    const double perUnit = double(sizePx) / line;
    // Hinting and rounding add a pixel or two; thickening a 24th of the em on each axis.
    const double margin = 3.0 + (embolden ? double(face->units_per_EM) * perUnit / 24.0 : 0.0);
    const double w = width * perUnit + margin, h = height * perUnit + margin;
    if (area) *area = w * h;
    if (width > kMaxGlyphLines * line || height > kMaxGlyphLines * line) return false;
    if (sound) *sound = true;
    return w * h <= kMaxGlyphArea && w <= kMaxGlyphSide && h <= kMaxGlyphSide;
}

FallbackFit fitFallback(FT_Face face, float sizePx, FT_Face fallback, bool letters) {
    FallbackFit fit{sizePx, false, false};
    const std::optional<double> own = capShare(face), other = capShare(fallback);
    if (!own || !other) return fit;
    fit.embolden = isBoldFace(face) && !isBoldFace(fallback);
    const float lowest = std::max(1.0f, std::floor(sizePx / kMaxFitFactor));
    const float highest = std::max(lowest, std::floor(sizePx * kMaxFitFactor));
    const float estimate =
        std::clamp(float(std::round(std::max(std::floor(sizePx), 1.0f) * *own / *other)), lowest, highest);
    fit.sizePx = estimate;

    // The face's capital as the atlas draws it; the fallback's Ä stands beside it.
    const std::optional<GlyphPicture> letter = render(face, kCapitalA, sizePx, false);
    if (!letter || letter->highest() < letter->lowest()) return fit;
    const int letterRows = letter->highest() - letter->lowest() + 1;
    // Fewest rows off the face's capital, then the fewest faults of its umlauts, then the hinting of
    // the faces, then nearest the proportions' size.
    std::tuple<int, int, bool, float> best{INT32_MAX, 0, false, 0.0f};
    for (const bool fullHinting : {false, true}) {
        // Full hinting is only tried where the faces' own hinting leaves an umlaut unread.
        if (fullHinting && (!letters || (std::get<0>(best) == 0 && std::get<1>(best) == 0))) break;
        for (int step = -kFitTries; step <= kFitTries; ++step) {
            const float size = estimate + float(step);
            if (size < lowest || size > highest) continue;
            const std::optional<GlyphPicture> a = render(fallback, kCapitalA, size, fit.embolden, fullHinting);
            if (!a || a->highest() < a->lowest()) continue;
            int faults = 0;
            for (const auto& [umlaut, base] : kUmlauts) {
                if (!letters) break;
                const std::optional<GlyphPicture> u = render(fallback, umlaut, size, fit.embolden, fullHinting);
                const std::optional<GlyphPicture> l = render(fallback, base, size, fit.embolden, fullHinting);
                faults += u && l ? umlautFaults(*u, l->highest()) : 2;
            }
            const std::tuple<int, int, bool, float> key{std::abs(a->highest() - a->lowest() + 1 - letterRows), faults,
                                                        fullHinting, std::fabs(size - estimate)};
            if (key < best) {
                best = key;
                fit.sizePx = size;
                fit.fullHinting = fullHinting;
            }
        }
    }
    return fit;
}

FallbackFit fitFallback(const std::string& facePath, float sizePx, const std::string& fallbackPath, int faceIndex,
                        bool letters) {
    FallbackFit fit{sizePx, false, false};
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0) return fit;
    FT_Face face = nullptr, fallback = nullptr;
    if (FT_New_Face(library, facePath.c_str(), 0, &face) == 0 &&
        FT_New_Face(library, fallbackPath.c_str(), faceIndex, &fallback) == 0)
        fit = fitFallback(face, sizePx, fallback, letters);
    // The library's faces go with it.
    FT_Done_FreeType(library);
    return fit;
}
