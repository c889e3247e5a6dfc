#pragma once
// The texts of one colour in a draw list, read back as the player sees them. Each glyph quad's
// texture corner names its glyph in the font atlas, its height gives the scale, and the pen
// positions of neighbouring glyphs show where a blank was passed over. Lines come top to bottom,
// each read left to right.
#include "ui/fonts.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

struct DrawnLine {
    std::string text;
    ImVec2 min, max;
    float top = 0; // the pen's y, where the line was drawn from
};

inline void appendUtf8(std::string& out, unsigned c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

inline std::vector<DrawnLine> drawnLines(const ImDrawList* dl, ImU32 colour) {
    std::map<std::pair<float, float>, const ImFontGlyph*> byCorner;
    for (const ImFont* font : ImGui::GetIO().Fonts->Fonts)
        for (const ImFontGlyph& g : font->Glyphs)
            if (g.Visible && g.Y1 > g.Y0) byCorner.emplace(std::make_pair(g.U0, g.V0), &g);
    struct Placed {
        unsigned codepoint;
        float top, pen, advance;
        ImVec2 min, max;
    };
    std::vector<Placed> glyphs;
    for (int i = 0; i + 3 < dl->VtxBuffer.Size;) {
        const ImDrawVert* v = &dl->VtxBuffer[i];
        // A glyph is four corners in the order top-left, top-right, bottom-right, bottom-left.
        if (v[0].col != colour || v[3].col != colour || v[0].uv.x == v[1].uv.x || v[0].uv.y == v[3].uv.y) {
            ++i;
            continue;
        }
        const auto found = byCorner.find({v[0].uv.x, v[0].uv.y});
        if (found == byCorner.end()) {
            ++i;
            continue;
        }
        const ImFontGlyph& g = *found->second;
        const float scale = (v[3].pos.y - v[0].pos.y) / (g.Y1 - g.Y0);
        glyphs.push_back({g.Codepoint, v[0].pos.y - g.Y0 * scale, v[0].pos.x - g.X0 * scale, g.AdvanceX * scale, v[0].pos, v[2].pos});
        i += 4;
    }
    // Glyphs whose lines start within half a pixel of each other share a line.
    std::sort(glyphs.begin(), glyphs.end(), [](const Placed& a, const Placed& b) { return a.top < b.top; });
    std::vector<std::vector<Placed>> rows;
    for (const Placed& g : glyphs) {
        if (rows.empty() || g.top - rows.back().front().top > 0.5f) rows.emplace_back();
        rows.back().push_back(g);
    }
    std::vector<DrawnLine> lines;
    for (std::vector<Placed>& row : rows) {
        std::sort(row.begin(), row.end(), [](const Placed& a, const Placed& b) { return a.pen < b.pen; });
        DrawnLine line{"", row.front().min, row.front().max, row.front().top};
        for (size_t i = 0; i < row.size(); ++i) {
            const Placed& g = row[i];
            if (i > 0 && g.pen > row[i - 1].pen + row[i - 1].advance + 0.5f) line.text += ' ';
            appendUtf8(line.text, g.codepoint);
            line.min = ImVec2(std::min(line.min.x, g.min.x), std::min(line.min.y, g.min.y));
            line.max = ImVec2(std::max(line.max.x, g.max.x), std::max(line.max.y, g.max.y));
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

// True when some line of that colour reads the text (as the whole line or a part of it).
inline bool drawsText(const ImDrawList* dl, ImU32 colour, const std::string& text) {
    for (const DrawnLine& l : drawnLines(dl, colour))
        if (l.text.find(text) != std::string::npos) return true;
    return false;
}

// Whether some line of text in a frame, of any colour, holds a word of four letters or more.
inline bool showsWords(const ImDrawData* data) {
    for (int i = 0; data && i < data->CmdListsCount; ++i) {
        const ImDrawList* list = data->CmdLists[i];
        std::vector<ImU32> colours;
        for (const ImDrawVert& v : list->VtxBuffer)
            if (std::find(colours.begin(), colours.end(), v.col) == colours.end()) colours.push_back(v.col);
        for (ImU32 colour : colours)
            for (const DrawnLine& line : drawnLines(list, colour)) {
                int run = 0;
                for (char c : line.text) {
                    run = ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) ? run + 1 : 0;
                    if (run >= 4) return true;
                }
            }
    }
    return false;
}

} // namespace testsupport

// What a frame shows as text in drawing order. Blanks and line breaks draw nothing, so they are
// not part of the text read back; compare with withoutBlanks of the expected text.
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

using testsupport::appendUtf8;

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
