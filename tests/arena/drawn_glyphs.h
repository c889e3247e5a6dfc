#pragma once
// Glyphs of one colour in a draw list as the UI drew them: which of the HUD's compact faces each
// came from, at what pixel size, and where. Told apart from rectangles and lines of the same
// colour by their texture coordinates.
#include "tests/fakes/drawn_text.h"
#include "ui/fonts.h"

#include <imgui.h>

#include <string>
#include <vector>

namespace arenatest {

struct DrawnGlyph {
    bool bold = false;
    float sizePx = 0;
    ImVec2 min, max;
};

// The headless UI draws with the library's own font; faces to tell apart are built here (the
// system's DejaVu faces; beyond basic Latin only with the fallback, which texts in other
// languages need).
inline void buildCompactFaces(float scale = 1.0f, bool fallback = false) {
    FontPaths p = fakes::dejavuFaces();
    if (fallback) p.sans.path = p.compactRegular;
    buildUiFonts(p, scale);
}

inline std::vector<DrawnGlyph> drawnGlyphs(const ImDrawList* dl, ImU32 colour) {
    std::vector<DrawnGlyph> out;
    const UiFonts& f = uiFonts();
    if (!f.compact || !f.compactBold) return out;
    for (int i = 0; i + 3 < dl->VtxBuffer.Size;) {
        const ImDrawVert* v = &dl->VtxBuffer[i];
        // A glyph is four corners in the order top-left, top-right, bottom-right, bottom-left.
        if (v[0].col != colour || v[3].col != colour || v[0].uv.x == v[1].uv.x || v[0].uv.y == v[3].uv.y) {
            ++i;
            continue;
        }
        for (const bool bold : {false, true}) {
            const ImFont* font = bold ? f.compactBold : f.compact;
            for (const ImFontGlyph& g : font->Glyphs)
                if (g.U0 == v[0].uv.x && g.V0 == v[0].uv.y && g.Y1 > g.Y0)
                    out.push_back({bold, (v[3].pos.y - v[0].pos.y) / (g.Y1 - g.Y0) * font->FontSize, v[0].pos, v[2].pos});
        }
        i += 4;
    }
    return out;
}

} // namespace arenatest
