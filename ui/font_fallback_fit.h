#pragma once
#include <imgui.h>
#include <imgui_freetype.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <string>

// How every source of the UI atlas is rasterised: light hinting snaps shapes to the pixel rows
// only, which keeps the spacing of words as designed.
constexpr unsigned kAtlasBuilderFlags = ImGuiFreeTypeBuilderFlags_LightHinting;

// How a fallback face is drawn inside one face at one size. The fallbacks' letters (umlauts, ß,
// accented and Cyrillic letters) stand among the face's own in the same words, so they are drawn
// as tall and as heavy as the face's, whatever the fallback's own proportions and weight.
struct FallbackFit {
    float sizePx = 0;      // the fallback's own pixel size
    bool embolden = false; // thickened: the face is bold, the fallback is not
    float strength = 1;    // coverage multiplier of its glyphs (the UI library's RasterizerMultiply)
};

// Fits a fallback to a face rasterised at sizePx: sized so that its capitals are as tall as the
// face's, thickened where it joins a bold face, and its coverage raised until its letters carry as
// much ink as the face's own. Both faces belong to one FreeType library, used by this thread only;
// their sizes are changed. A face without the letters to measure by keeps the face's size.
FallbackFit fitFallback(FT_Face face, float sizePx, FT_Face fallback);

// The same for font files (faceIndex: the face inside a collection), in a FreeType library of its
// own: how the atlas draws that fallback in a face built from facePath.
FallbackFit fitFallback(const std::string& facePath, float sizePx, const std::string& fallbackPath, int faceIndex);
