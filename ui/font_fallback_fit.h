#pragma once
#include <imgui.h>
#include <imgui_freetype.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <string>

// How the faces of the UI atlas are rasterised: light hinting snaps shapes to the pixel rows
// only, which keeps the spacing of words as designed. Fallbacks are given theirs by their fit.
constexpr unsigned kAtlasBuilderFlags = ImGuiFreeTypeBuilderFlags_LightHinting;

// The largest glyph the atlas is ever asked for. Its builder keeps each rendered glyph in a scratch
// block of 256 KB at 4 bytes a pixel: a larger one overruns it. A glyph no wider than the
// narrowest texture the builder chooses always finds a place in it.
constexpr double kMaxGlyphArea = 256.0 * 1024.0 / 4.0;
constexpr float kMaxGlyphSide = 512.0f;

// How a fallback face is drawn inside one face at one size. The fallbacks' letters (umlauts, ß,
// accented and Cyrillic letters) stand among the face's own in the same words, so they are drawn
// as tall as the face's, whatever the fallback's own proportions.
struct FallbackFit {
    float sizePx = 0;      // the fallback's own pixel size
    bool embolden = false; // thickened: the face is bold, the fallback is not
    // Snapped to the pixel grid across as well as up: small dots then keep a column apart.
    bool fullHinting = false;
    // The rasteriser's flags for its glyphs.
    unsigned builderFlags() const {
        return (fullHinting ? 0u : kAtlasBuilderFlags) | (embolden ? unsigned(ImGuiFreeTypeBuilderFlags_Bold) : 0u);
    }
};

// Semi-bold and heavier count as bold; a face without the weight table goes by its style.
bool isBoldFace(FT_Face face);

// Fits a fallback to a face rasterised at sizePx: sized so that its capitals come out as many
// pixel rows tall as the face's and, where its letters stand in the face's words (letters), with
// the size and hinting among such whose umlauts most often keep their two dots apart and a blank
// row above the letter; thickened where a regular fallback joins a bold face. Both
// faces belong to one FreeType library, used by this thread only; their sizes are changed. Where
// either face lacks the letters to measure by, or its measures make no sense, the fallback keeps
// the face's size; a fitted size stays within half and twice the face's.
FallbackFit fitFallback(FT_Face face, float sizePx, FT_Face fallback, bool letters = true);

// The same for font files (faceIndex: the face inside a collection), in a FreeType library of its
// own: how the atlas draws that fallback in a face built from facePath.
FallbackFit fitFallback(const std::string& facePath, float sizePx, const std::string& fallbackPath, int faceIndex,
                        bool letters = true);

// Whether the atlas can hold the glyph (an index of face) rasterised at sizePx, thickened or not:
// its outline, as the atlas scales it, stays within kMaxGlyphArea and kMaxGlyphSide, and within
// three lines on either side. Judged by the outline's own points, not by the boxes the file states.
// *area, when given, receives the pixels the glyph takes at most; *sound, when given, whether the
// outline itself makes sense (it loads, its points are few enough and within three lines): a glyph
// that is sound but does not fit is only too large at that size.
bool glyphFits(FT_Face face, FT_UInt glyph, float sizePx, bool embolden, double* area = nullptr,
               bool* sound = nullptr);
