#pragma once
// Dear ImGui derives the segment counts of rounded shapes from their sizes, and a NaN or infinite
// size reads outside its tables. Shapes placed from outside numbers (world positions, hit points
// a server sends) are checked with these before they are drawn.
#include <imgui.h>

#include <cmath>

inline bool finitePoint(ImVec2 p) { return std::isfinite(p.x) && std::isfinite(p.y); }
inline bool finiteRect(ImVec2 min, ImVec2 max) { return finitePoint(min) && finitePoint(max); }
// Dear ImGui turns a circle's or a rounded corner's radius into an int to pick its segment count: a
// NaN, infinite or huge radius (2^31 and up) reads outside its tables. No screen shows a radius
// near this one, so a radius within it draws as it is.
inline constexpr float kMaxDrawRadius = 1.0e6f;
// A radius Dear ImGui accepts: NaN and below zero give 0 (nothing is drawn), the rest stops at
// kMaxDrawRadius.
inline float drawRadius(float r) { return r > 0.0f ? (r < kMaxDrawRadius ? r : kMaxDrawRadius) : 0.0f; }
// A fill fraction for a bar: NaN gives 0, the rest stops at 0..1.
inline float barFraction(float f) { return f > 0.0f ? (f < 1.0f ? f : 1.0f) : 0.0f; }
