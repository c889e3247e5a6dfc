#pragma once
// Signed distances to simple shapes for the generated pictures: negative inside, positive outside.
#include <algorithm>
#include <cmath>

namespace fakes {

inline float circle(float x, float y, float cx, float cy, float r) { return std::hypot(x - cx, y - cy) - r; }
inline float box(float x, float y, float x0, float y0, float x1, float y1) {
    return std::max(std::max(x0 - x, x - x1), std::max(y0 - y, y - y1));
}

} // namespace fakes
