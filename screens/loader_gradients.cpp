/*
 * Computes gradient colours from lists of stops and paints them, with letter-spaced text, key caps
 * and buttons, into an ImGui draw list. The mesh painters share one path: a callback turns each
 * vertex position into a number along the gradient, sampleStops turns that into a colour, and the
 * GPU blends between vertices. Banded gradients skip the mesh and draw one rectangle per stretch
 * between stops. Text is measured in whichever font is current, so measuring and drawing must
 * happen under the same pushed font. The routines that push a font pop it before returning and
 * hand back the width they used.
 */
#include "screens/loader_gradients.h"

#include "ui/fonts.h"
#include "ui/texture_cache.h"
#include "ui/widgets.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace loader {

namespace {

ImVec4 mix(const ImVec4& a, const ImVec4& b, float f) {
    return ImVec4(a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f, a.z + (b.z - a.z) * f, a.w + (b.w - a.w) * f);
}

ImU32 pack(ImVec4 c, float alpha) {
    c.w *= alpha;
    return ImGui::ColorConvertFloat4ToU32(c);
}

// Length of the UTF-8 sequence starting with byte b; 0 when b cannot start one.
int utf8Length(unsigned char b) {
    // The leading bits give the length: 0xC3 matches 110xxxxx and gives 2. Continuation bytes
    // (0x80 to 0xBF) and 0xF8 upwards match no case.
    if (b < 0x80) return 1;
    if ((b & 0xE0) == 0xC0) return 2;
    if ((b & 0xF0) == 0xE0) return 3;
    if ((b & 0xF8) == 0xF0) return 4;
    return 0;
}

// Calls f once per UTF-8 character and stops for good at the first malformed or cut-off sequence.
// Measuring and drawing both go through here, so they stop at the same character and their widths
// agree.
template <class F>
void forEachCharacter(const std::string& text, F f) {
    size_t i = 0;
    while (i < text.size()) {
        const int n = utf8Length(static_cast<unsigned char>(text[i]));
        // The length is checked before the continuation bytes are read, which keeps the loop below
        // inside the string.
        if (n == 0 || i + static_cast<size_t>(n) > text.size()) return;
        for (int k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(text[i + static_cast<size_t>(k)]) & 0xC0) != 0x80) return;
        f(text.substr(i, static_cast<size_t>(n)));
        i += static_cast<size_t>(n);
    }
}

} // namespace

// Finds the first stop at or beyond t and blends from the one before it. With stops at 0, 0.55 and
// 1, t = 0.775 lands in the last pair with a factor of 0.225 / 0.45 = 0.5. Outside the stops the
// end colours hold, and an empty list gives transparent black. Two stops at one position make a
// hard edge: t exactly there takes the earlier colour, anything above blends from the later one.
ImVec4 sampleStops(const Stops& stops, float t) {
    if (stops.empty()) return ImVec4(0, 0, 0, 0);
    if (t <= stops.front().pos) return stops.front().colour;
    for (size_t i = 1; i < stops.size(); ++i) {
        if (t <= stops[i].pos) {
            const float span = std::max(stops[i].pos - stops[i - 1].pos, 0.000001f);
            return mix(stops[i - 1].colour, stops[i].colour, (t - stops[i - 1].pos) / span);
        }
    }
    return stops.back().colour;
}

void fillGradient(ImDrawList* dl, ImVec2 min, ImVec2 max, int nx, int ny,
                  const std::function<ImVec4(float, float)>& colourAt, float alpha) {
    // Written as negated comparisons so that a NaN corner is turned away along with empty or
    // inverted rectangles.
    if (!(max.x > min.x) || !(min.y < max.y) || nx < 1 || ny < 1) return;
    // The reserved counts must match exactly what the loops write: nx = 2, ny = 1 needs 12 indices
    // and 6 vertices.
    dl->PrimReserve(nx * ny * 6, (nx + 1) * (ny + 1));
    const ImVec2 uv = ImGui::GetFontTexUvWhitePixel();
    // Read after PrimReserve, because reserving can begin a new vertex offset and restart the
    // current index.
    const ImDrawIdx first = static_cast<ImDrawIdx>(dl->_VtxCurrentIdx);
    for (int i = 0; i <= ny; ++i) {
        const float y = min.y + (max.y - min.y) * static_cast<float>(i) / static_cast<float>(ny);
        for (int j = 0; j <= nx; ++j) {
            const float x = min.x + (max.x - min.x) * static_cast<float>(j) / static_cast<float>(nx);
            dl->PrimWriteVtx(ImVec2(x, y), uv, pack(colourAt(x, y), alpha));
        }
    }
    for (int i = 0; i < ny; ++i) {
        for (int j = 0; j < nx; ++j) {
            // A row holds nx + 1 vertices, so v + nx + 1 lies directly below v. With nx = 2 the
            // first cell becomes the triangles 0, 1, 4 and 0, 4, 3.
            const ImDrawIdx v = static_cast<ImDrawIdx>(first + i * (nx + 1) + j);
            dl->PrimWriteIdx(v);
            dl->PrimWriteIdx(static_cast<ImDrawIdx>(v + 1));
            dl->PrimWriteIdx(static_cast<ImDrawIdx>(v + nx + 2));
            dl->PrimWriteIdx(v);
            dl->PrimWriteIdx(static_cast<ImDrawIdx>(v + nx + 2));
            dl->PrimWriteIdx(static_cast<ImDrawIdx>(v + nx + 1));
        }
    }
}

// Projects the point's offset from the centre onto the gradient direction and divides by the
// gradient's length. For a rectangle 100 wide at 90 degrees the length is 100, so the left edge
// gives -50 / 100 + 0.5 = 0 and the right edge 1.
float linearPosition(ImVec2 min, ImVec2 max, float angleDeg, float x, float y) {
    const float a = angleDeg * 3.14159265f / 180.0f;
    // Screen y grows downwards, hence the minus that makes 0 degrees point up.
    const float dx = std::sin(a), dy = -std::cos(a);
    const float cx = (min.x + max.x) / 2, cy = (min.y + max.y) / 2;
    const float w = max.x - min.x, h = max.y - min.y;
    // The rectangle's extent along the direction: at slanted angles, positions 0 and 1 fall on
    // opposite corners.
    const float len = std::fabs(w * std::sin(a)) + std::fabs(h * std::cos(a));
    return ((x - cx) * dx + (y - cy) * dy) / std::max(len, 0.001f) + 0.5f;
}

void linearDeg(ImDrawList* dl, ImVec2 min, ImVec2 max, float angleDeg, const Stops& stops, int segments) {
    fillGradient(dl, min, max, segments, segments,
                 [&](float x, float y) { return sampleStops(stops, linearPosition(min, max, angleDeg, x, y)); }, 1.0f);
}

// Position 1 lies on the ellipse with radii rx and ry around centre, and points further out take
// the last stop's colour once past it. Colours are exact only at the vertices, so more segments
// follow the curve more closely.
void radial(ImDrawList* dl, ImVec2 min, ImVec2 max, ImVec2 centre, float rx, float ry, const Stops& stops,
            int segments, float alpha) {
    // A zero radius would divide by zero in the callback.
    const float sx = std::max(rx, 0.001f), sy = std::max(ry, 0.001f);
    fillGradient(dl, min, max, segments, segments,
                 [&](float x, float y) {
                     const float u = (x - centre.x) / sx, v = (y - centre.y) / sy;
                     return sampleStops(stops, std::sqrt(u * u + v * v));
                 },
                 alpha);
}

// p is how far down the rectangle has been painted, as a fraction. Stops at 0, 0.55 and 1 give no
// band for the first, then 0 to 0.55 and 0.55 to 1. A first stop below the top gets a plain band
// of its own colour above it.
void verticalStops(ImDrawList* dl, ImVec2 min, ImVec2 max, const Stops& stops, float alpha) {
    const float h = max.y - min.y;
    float p = 0;
    for (const Stop& s : stops) {
        const float q = std::clamp(s.pos, 0.0f, 1.0f);
        if (q > p) {
            const ImU32 top = pack(sampleStops(stops, p), alpha), bottom = pack(sampleStops(stops, q), alpha);
            dl->AddRectFilledMultiColor(ImVec2(min.x, min.y + p * h), ImVec2(max.x, min.y + q * h), top, top, bottom,
                                        bottom);
        }
        p = std::max(p, q);
    }
    // Stops that end early leave a rest, filled with the last colour.
    if (p < 1) dl->AddRectFilled(ImVec2(min.x, min.y + p * h), max, pack(sampleStops(stops, 1), alpha));
}

// Solves the curve's x equation for the parameter s with Newton steps, then returns y at that s.
// With 0.42, 0, 0.58, 1 and x = 0.5 the first guess already fits and the result is 0.5. The input
// is clamped to 0..1, but y1 or y2 outside that range can carry the result past it.
float cubicBezier(float x1, float y1, float x2, float y2, float x) {
    const float X = std::clamp(x, 0.0f, 1.0f);
    float s = X;
    for (int i = 0; i < 8; ++i) {
        const float bx = 3 * (1 - s) * (1 - s) * s * x1 + 3 * (1 - s) * s * s * x2 + s * s * s;
        if (std::fabs(bx - X) < 0.00001f) break;
        const float d = 3 * (1 - s) * (1 - s) * x1 + 6 * (1 - s) * s * (x2 - x1) + 3 * s * s * (1 - x2);
        // A nearly flat curve would make the Newton step explode, so the current s is kept.
        if (std::fabs(d) < 0.000001f) break;
        s = std::clamp(s - (bx - X) / d, 0.0f, 1.0f);
    }
    return 3 * (1 - s) * (1 - s) * s * y1 + 3 * (1 - s) * s * s * y2 + s * s * s;
}

// Takes 0xRRGGBB: 0x706050 gives the bytes 112, 96 and 80.
ImU32 rgbColor(unsigned rgb, float alpha) {
    return ImGui::ColorConvertFloat4ToU32(ImVec4(static_cast<float>((rgb >> 16) & 255) / 255.0f,
                                                 static_cast<float>((rgb >> 8) & 255) / 255.0f,
                                                 static_cast<float>(rgb & 255) / 255.0f, alpha));
}

ImU32 fadeColor(ImU32 colour, float factor) {
    ImVec4 c = ImGui::ColorConvertU32ToFloat4(colour);
    c.w *= factor;
    return ImGui::ColorConvertFloat4ToU32(c);
}

ImVec4 parseHexColor(const std::string& text, ImVec4 fallback) {
    if (text.size() != 7 || text[0] != '#') return fallback;
    char* end = nullptr;
    const char* digits = text.c_str() + 1;
    const unsigned long v = std::strtoul(digits, &end, 16);
    if (end == digits) return fallback;
    return ImVec4(static_cast<float>((v >> 16) & 255) / 255.0f, static_cast<float>((v >> 8) & 255) / 255.0f,
                  static_cast<float>(v & 255) / 255.0f, 1.0f);
}

// A picture 200 wide and 100 high gives 0.5. The texture is looked up on each call, so the result
// can change from the fallback to the real ratio between frames.
float imageAspect(const std::string& path, float fallback) {
    const CachedTexture* t = getTexture(assetPath(path));
    if (t && t->width > 0 && t->height > 0) return static_cast<float>(t->height) / static_cast<float>(t->width);
    return fallback;
}

std::vector<std::string> wrapWords(const std::string& text, float width) {
    std::vector<std::string> lines;
    std::string line, word;
    // Moves the finished word onto the line, or starts a new line when the joined text would be
    // too wide. The width is tested only when the line already holds something, so an overlong
    // word gets its own line. Runs of spaces collapse because an empty word is ignored.
    auto flush = [&] {
        if (word.empty()) return;
        const std::string candidate = line.empty() ? word : line + " " + word;
        if (!line.empty() && textWidth(candidate) > width) {
            lines.push_back(line);
            line = word;
        } else {
            line = candidate;
        }
        word.clear();
    };
    for (char c : text) {
        if (c == ' ') {
            flush();
        } else if (c == '\n') {
            // The pending word must join its line before that line is pushed. Empty lines are
            // pushed too: "a\n\nb" gives "a", "" and "b".
            flush();
            lines.push_back(line);
            line.clear();
        } else {
            word += c;
        }
    }
    flush();
    if (!line.empty()) lines.push_back(line);
    return lines;
}

float letterSpacedWidth(const std::string& text, float spacing) {
    float total = 0;
    int count = 0;
    forEachCharacter(text, [&](const std::string& ch) {
        total += textWidth(ch);
        ++count;
    });
    // Gaps lie only between characters: three characters at spacing 2 and zoom 1.5 add 6 pixels.
    // The max keeps empty text at zero.
    return total + spacing * uiZoom() * static_cast<float>(std::max(count - 1, 0));
}

float drawTextVCentered(ImDrawList* dl, ImVec2 pos, float boxHeight, const std::string& text, float size,
                        unsigned rgb, bool bold) {
    // Pushed before measuring, since both the width and the vertical centring depend on this font.
    pushUiFont(size, bold);
    const float w = textWidth(text);
    dl->AddText(ImVec2(pos.x, pos.y + (boxHeight - fontSize()) / 2), rgbColor(rgb, 1), text.c_str());
    popFont();
    return w;
}

void drawLetterSpaced(ImDrawList* dl, ImVec2 pos, ImU32 colour, const std::string& text, float spacing) {
    float x = pos.x;
    forEachCharacter(text, [&](const std::string& ch) {
        dl->AddText(ImVec2(x, pos.y), colour, ch.c_str());
        x += textWidth(ch) + spacing * uiZoom();
    });
}

float drawKeyCap(ImDrawList* dl, ImVec2 pos, const std::string& label, float minWidth, float size) {
    const float z = uiZoom();
    pushUiFont(size, true);
    // minWidth is unscaled here, unlike pos. The cap is 26 units high whatever the font size: a
    // 24-unit body over a darker plate that shows 2 units below it.
    const float W = std::max(textWidth(label) + 10 * z + 2 * z, minWidth * z);
    const float r = 4 * z;
    dl->AddRectFilled(ImVec2(pos.x, pos.y + 2 * z), ImVec2(pos.x + W, pos.y + 26 * z), rgbColor(0x706050, 1), r);
    const ImVec2 bodyMax(pos.x + W, pos.y + 24 * z);
    dl->AddRectFilled(pos, bodyMax, rgbColor(0x9A8A70, 1), r);
    dl->PushClipRect(ImVec2(pos.x + 1, pos.y + 1), ImVec2(bodyMax.x - 1, bodyMax.y - 1), true);
    // Inset by one pixel so the fill beneath stays visible as an outline.
    verticalStops(dl, ImVec2(pos.x + 1, pos.y + 1), ImVec2(bodyMax.x - 1, bodyMax.y - 1),
                  {{0, ImVec4(242 / 255.f, 234 / 255.f, 216 / 255.f, 1)},
                   {0.55f, ImVec4(212 / 255.f, 196 / 255.f, 160 / 255.f, 1)},
                   {1, ImVec4(184 / 255.f, 164 / 255.f, 128 / 255.f, 1)}},
                  1.0f);
    dl->PopClipRect();
    dl->AddLine(ImVec2(pos.x + 1 + 2 * z, pos.y + 1), ImVec2(pos.x + W - 1 - 2 * z, pos.y + 1), IM_COL32(255, 255, 255, 140));
    drawTextCentered(dl, pos, bodyMax, rgbColor(0x2A2420, 1), label);
    popFont();
    return W;
}

float drawTextButton(ImDrawList* dl, ImVec2 pos, const std::string& label, unsigned top, unsigned bottom,
                     unsigned border, unsigned text, float minWidth, float boxHeight) {
    // minWidth is multiplied by the zoom, while boxHeight is taken as already scaled. The button's
    // height comes from the font, and boxHeight only centres it: at zoom 1 with a font height of
    // 8, H is 14 and a box of 24 puts it 5 pixels down.
    const float z = uiZoom();
    pushUiFont(8, true);
    const float W = std::max(textWidth(label) + 12 * z + 2, minWidth * z);
    const float H = fontSize() + 4 * z + 2;
    const ImVec2 min(pos.x, pos.y + (boxHeight - H) / 2), max(min.x + W, min.y + H);
    fillGradientV(dl, min, max, rgbColor(top, 1), rgbColor(bottom, 1));
    dl->AddRect(min, max, rgbColor(border, 1), 2 * z, 0, 1);
    drawTextCentered(dl, min, max, rgbColor(text, 1), label);
    popFont();
    return W;
}

} // namespace loader
