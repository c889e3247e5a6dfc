#pragma once
// CSS-like gradients, easing and the small drawing routines of the loading screen. Sizes are in
// pixels already multiplied by the UI zoom unless a parameter says unscaled.
#include <imgui.h>

#include <functional>
#include <string>
#include <vector>

namespace loader {

struct Stop {
    float pos = 0;
    ImVec4 colour;
};
using Stops = std::vector<Stop>;

// Colour of the gradient at t; stops are in ascending order (nothing sorts them).
ImVec4 sampleStops(const Stops& stops, float t);
// A nx × ny mesh over the rectangle coloured per vertex by colourAt.
void fillGradient(ImDrawList* dl, ImVec2 min, ImVec2 max, int nx, int ny,
                  const std::function<ImVec4(float, float)>& colourAt, float alpha);
// CSS linear-gradient: 0 degrees points up, 90 right.
void linearDeg(ImDrawList* dl, ImVec2 min, ImVec2 max, float angleDeg, const Stops& stops, int segments);
// Position of a point along linearDeg's gradient (0 .. 1 inside the rectangle).
float linearPosition(ImVec2 min, ImVec2 max, float angleDeg, float x, float y);
void radial(ImDrawList* dl, ImVec2 min, ImVec2 max, ImVec2 centre, float rx, float ry, const Stops& stops,
            int segments, float alpha);
// Top-to-bottom gradient drawn as bands between the stops.
void verticalStops(ImDrawList* dl, ImVec2 min, ImVec2 max, const Stops& stops, float alpha);
// CSS cubic-bezier timing function.
float cubicBezier(float x1, float y1, float x2, float y2, float x);
ImU32 rgbColor(unsigned rgb, float alpha);
ImU32 fadeColor(ImU32 colour, float factor);
// "#rrggbb" to a colour; anything else gives the default.
ImVec4 parseHexColor(const std::string& text, ImVec4 fallback);
// Height / width of the picture at an asset path, or the default while it is not loaded.
float imageAspect(const std::string& path, float fallback);
// Lines that fit the width in the current font; line feeds end lines, long words stay whole.
std::vector<std::string> wrapWords(const std::string& text, float width);
// Width of text drawn by drawLetterSpaced.
float letterSpacedWidth(const std::string& text, float spacing);
float drawTextVCentered(ImDrawList* dl, ImVec2 pos, float boxHeight, const std::string& text, float fontSize,
                        unsigned rgb, bool bold);
void drawLetterSpaced(ImDrawList* dl, ImVec2 pos, ImU32 colour, const std::string& text, float spacing);
float drawKeyCap(ImDrawList* dl, ImVec2 pos, const std::string& label, float minWidth, float fontSize);
float drawTextButton(ImDrawList* dl, ImVec2 pos, const std::string& label, unsigned top, unsigned bottom,
                     unsigned border, unsigned text, float minWidth, float boxHeight);

} // namespace loader
