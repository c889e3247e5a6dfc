#pragma once
// What a frame shows as text, read back from its draw lists: each glyph quad is matched to its
// place in the font atlas. Blanks and line breaks draw nothing, so they are not part of the text
// read back; compare with withoutBlanks of the expected text.
#include "ui/fonts.h"

#include <imgui.h>

#include <map>
#include <string>
#include <utility>

namespace fakes {

// The system's DejaVu faces in the four roles, no fallbacks.
inline FontPaths dejavuFaces() {
    const std::string dejavu = "/usr/share/fonts/truetype/dejavu/";
    FontPaths p;
    p.displayRegular = dejavu + "DejaVuSerif.ttf";
    p.displayBold = dejavu + "DejaVuSerif-Bold.ttf";
    p.compactRegular = dejavu + "DejaVuSans.ttf";
    p.compactBold = dejavu + "DejaVuSans-Bold.ttf";
    return p;
}

// DejaVu faces with DejaVu Sans behind them, so that umlauts, Turkish and Cyrillic letters are
// glyphs of their own rather than the library font's fallback.
inline void buildReadableFonts() {
    FontPaths p = dejavuFaces();
    p.sans.path = p.compactRegular;
    buildUiFonts(p, 1.0f);
}

inline void appendUtf8(std::string& out, unsigned c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | c >> 6);
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xE0 | c >> 12);
        out += char(0x80 | (c >> 6 & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

// The glyphs drawn in colour into one list, in drawing order, as UTF-8.
inline std::string drawnText(const ImDrawList* dl, ImU32 colour) {
    std::map<std::pair<float, float>, const ImFontGlyph*> byCorner;
    for (const ImFont* font : ImGui::GetIO().Fonts->Fonts)
        for (const ImFontGlyph& g : font->Glyphs)
            if (g.Visible) byCorner.emplace(std::make_pair(g.U0, g.V0), &g);
    std::string out;
    for (int i = 0; i + 3 < dl->VtxBuffer.Size;) {
        const ImDrawVert* v = &dl->VtxBuffer[i];
        auto it = v[0].col == colour ? byCorner.find({v[0].uv.x, v[0].uv.y}) : byCorner.end();
        // A glyph is four corners: top-left, top-right, bottom-right, bottom-left.
        if (it == byCorner.end() || v[2].uv.x != it->second->U1 || v[2].uv.y != it->second->V1) {
            ++i;
            continue;
        }
        appendUtf8(out, it->second->Codepoint);
        i += 4;
    }
    return out;
}

// The glyphs drawn in colour by the whole last frame, list after list.
inline std::string drawnText(ImU32 colour) {
    std::string out;
    const ImDrawData* dd = ImGui::GetDrawData();
    for (int i = 0; dd && i < dd->CmdListsCount; ++i) out += drawnText(dd->CmdLists[i], colour);
    return out;
}

inline std::string withoutBlanks(const std::string& text) {
    std::string out;
    for (char c : text)
        if (c != ' ' && c != '\n') out += c;
    return out;
}

} // namespace fakes
