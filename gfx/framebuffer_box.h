#pragma once
// A rectangle in UI coordinates as a GL box (bottom-left origin) in framebuffer pixels.
#include <imgui.h>

#include <algorithm>
#include <cmath>

namespace gfx {

struct FramebufferBox {
    int x = 0, y = 0;
    int w = 0, h = 0;
};

// A NaN, infinite or absurdly large coordinate (a layout gone wrong) would make the casts
// undefined; such a rectangle gives an empty box, and the rest stops at a size GL takes.
inline FramebufferBox toFramebuffer(const ImDrawData* dd, ImVec2 mn, ImVec2 mx) {
    const ImVec2 d = dd->DisplayPos, s = dd->DisplaySize, f = dd->FramebufferScale;
    const float v[4] = {(mn.x - d.x) * f.x, f.y * s.y - (mx.y - d.y) * f.y, (mx.x - mn.x) * f.x, (mx.y - mn.y) * f.y};
    for (float c : v)
        if (!std::isfinite(c)) return {};
    constexpr float kLimit = 1 << 20;
    auto px = [&](float c) { return static_cast<int>(std::clamp(c, -kLimit, kLimit)); };
    return {px(v[0]), px(v[1]), std::max(px(v[2]), 0), std::max(px(v[3]), 0)};
}

} // namespace gfx
