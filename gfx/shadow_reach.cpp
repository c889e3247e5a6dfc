#include "gfx/shadow_reach.h"

#include <algorithm>
#include <cmath>

namespace gfx {

namespace {

using Poly = std::vector<glm::dvec2>;

// Keeps the part of a convex polygon where f >= 0, f linear on the plane.
template <class F>
void clipPolygon(Poly& poly, F f) {
    Poly next;
    for (size_t i = 0; i < poly.size(); ++i) {
        const glm::dvec2 a = poly[i], b = poly[(i + 1) % poly.size()];
        const double fa = f(a), fb = f(b);
        if (fa >= 0) next.push_back(a);
        if ((fa >= 0) != (fb >= 0)) next.push_back(a + (b - a) * (fa / (fa - fb)));
    }
    poly.swap(next);
}

bool overlapsOrTouches(const PixelRect& a, const PixelRect& b) {
    return a.x <= b.x + b.w && b.x <= a.x + a.w && a.y <= b.y + b.h && b.y <= a.y + a.h;
}

PixelRect unite(const PixelRect& a, const PixelRect& b) {
    const int x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
    return {x0, y0, std::max(a.x + a.w, b.x + b.w) - x0, std::max(a.y + a.h, b.y + b.h) - y0};
}

PixelRect intersect(const PixelRect& a, const PixelRect& b) {
    const int x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
    const int x1 = std::min(a.x + a.w, b.x + b.w), y1 = std::min(a.y + a.h, b.y + b.h);
    return {x0, y0, std::max(x1 - x0, 0), std::max(y1 - y0, 0)};
}

int floorTo4(double v) { return int(std::floor(v / 4.0)) * 4; }
int ceilTo4(double v) { return int(std::ceil(v / 4.0)) * 4; }

// The pixels of the part of the ground whose shadow-map coordinates fall in [lo, hi], as a rectangle
// on whole blocks; false when that part is off the ground or out of view.
bool reachOnScreen(const glm::dmat4& clipOf, const glm::dvec2 uv0, const glm::dvec2 du, const glm::dvec2 dv,
                   glm::dvec2 lo, glm::dvec2 hi, PixelRect view, PixelRect& out) {
    Poly poly = {{-0.5, -0.5}, {0.5, -0.5}, {0.5, 0.5}, {-0.5, 0.5}};
    auto uvAt = [&](glm::dvec2 p) { return uv0 + p.x * du + p.y * dv; };
    clipPolygon(poly, [&](glm::dvec2 p) { return uvAt(p).x - lo.x; });
    clipPolygon(poly, [&](glm::dvec2 p) { return hi.x - uvAt(p).x; });
    clipPolygon(poly, [&](glm::dvec2 p) { return uvAt(p).y - lo.y; });
    clipPolygon(poly, [&](glm::dvec2 p) { return hi.y - uvAt(p).y; });
    // The view volume, a little wider than the viewport.
    const double mx = 1.0 + 8.0 / view.w, my = 1.0 + 8.0 / view.h;
    const glm::dvec4 planes[6] = {{1, 0, 0, mx}, {-1, 0, 0, mx}, {0, 1, 0, my}, {0, -1, 0, my}, {0, 0, 1, 1}, {0, 0, -1, 1}};
    auto clipAt = [&](glm::dvec2 p) { return clipOf * glm::dvec4(p.x, p.y, 0.0, 1.0); };
    for (const glm::dvec4& plane : planes) {
        if (poly.empty()) return false;
        clipPolygon(poly, [&](glm::dvec2 p) { return glm::dot(plane, clipAt(p)); });
    }
    if (poly.empty()) return false;
    double x0 = 1e30, y0 = 1e30, x1 = -1e30, y1 = -1e30;
    for (const glm::dvec2& p : poly) {
        const glm::dvec4 c = clipAt(p);
        if (!(c.w > 1e-9)) return false;
        const double px = view.x + (c.x / c.w * 0.5 + 0.5) * view.w, py = view.y + (c.y / c.w * 0.5 + 0.5) * view.h;
        x0 = std::min(x0, px), x1 = std::max(x1, px), y0 = std::min(y0, py), y1 = std::max(y1, py);
    }
    if (!std::isfinite(x0 + x1 + y0 + y1)) return false;
    // Two pixels of margin for the rasteriser's rounding, then out to whole blocks.
    constexpr double kLimit = 1 << 20;
    x0 = std::clamp(x0 - 2.0, -kLimit, kLimit), x1 = std::clamp(x1 + 2.0, -kLimit, kLimit);
    y0 = std::clamp(y0 - 2.0, -kLimit, kLimit), y1 = std::clamp(y1 + 2.0, -kLimit, kLimit);
    out = {floorTo4(x0), floorTo4(y0), ceilTo4(x1) - floorTo4(x0), ceilTo4(y1) - floorTo4(y0)};
    return true;
}

// The rectangles of clip that none of `taken` (disjoint from each other or not) covers, in bands.
std::vector<PixelRect> complement(const std::vector<PixelRect>& taken, PixelRect clip) {
    std::vector<int> ys = {clip.y, clip.y + clip.h};
    for (const PixelRect& r : taken) ys.push_back(r.y), ys.push_back(r.y + r.h);
    std::sort(ys.begin(), ys.end());
    ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
    std::vector<PixelRect> out;
    for (size_t i = 0; i + 1 < ys.size(); ++i) {
        const int ya = ys[i], yb = ys[i + 1];
        if (ya < clip.y || yb > clip.y + clip.h) continue;
        std::vector<std::pair<int, int>> spans;
        for (const PixelRect& r : taken)
            if (r.y <= ya && r.y + r.h >= yb) spans.emplace_back(r.x, r.x + r.w);
        std::sort(spans.begin(), spans.end());
        int x = clip.x;
        auto open = [&](int to) {
            if (to <= x) return;
            // A band with the same columns as the one below continues its rectangle.
            auto same = std::find_if(out.begin(), out.end(),
                                     [&](const PixelRect& r) { return r.x == x && r.w == to - x && r.y + r.h == ya; });
            if (same != out.end()) same->h += yb - ya;
            else out.push_back({x, ya, to - x, yb - ya});
        };
        for (const auto& [a, b] : spans) {
            open(std::min(a, clip.x + clip.w));
            x = std::max(x, b);
        }
        open(clip.x + clip.w);
    }
    return out;
}

} // namespace

bool splitGroundByShadow(const glm::mat4& viewProj, const glm::mat4& ground, float normalOffset, const glm::mat4& lightVP,
                         int mapEdge, const std::vector<WorldBox>& casters, PixelRect view, PixelRect clip,
                         GroundSplit& out) {
    out.shadowed.clear();
    out.open.clear();
    clip = intersect(clip, view);
    if (clip.w <= 0 || clip.h <= 0 || view.w <= 0 || view.h <= 0 || mapEdge <= 0) return false;
    const glm::dmat4 light(lightVP);
    // Only an orthographic light keeps the map's coordinates affine over the ground.
    if (light[0][3] != 0.0 || light[1][3] != 0.0 || light[2][3] != 0.0 || light[3][3] == 0.0) return false;
    auto uvOf = [&](glm::dvec3 w) {
        const glm::dvec4 p = light * glm::dvec4(w, 1.0);
        return glm::dvec2(p.x, p.y) / p.w * 0.5 + 0.5;
    };
    const glm::dmat4 g(ground);
    const glm::dvec3 origin(g[3]), ex(g[0]), ey(g[1]);
    const glm::dvec2 uv0 = uvOf(origin), du = uvOf(origin + ex) - uv0, dv = uvOf(origin + ey) - uv0;
    // The normal offset moves a fragment's map coordinates by at most this much either way (a ground
    // seen from below flips its normal).
    glm::dvec3 n = glm::cross(ex, ey);
    const double nl = glm::length(n);
    if (!(nl > 0.0) || !std::isfinite(nl)) return false;
    n *= double(normalOffset) / nl;
    const glm::dvec2 shift = glm::abs(uvOf(origin + n) - uv0);
    // Every read reaches less than four texels from its point (a 6 × 6 window, or taps 1.35 texels
    // apart each read filtered): six texels leave margin for the rasteriser's coverage rules.
    const glm::dvec2 reach = glm::dvec2(6.0 / mapEdge) + shift;
    const glm::dmat4 clipOf = glm::dmat4(viewProj) * g;

    std::vector<PixelRect> taken;
    for (const WorldBox& box : casters) {
        glm::dvec2 lo(1e30), hi(-1e30);
        for (int c = 0; c < 8; ++c) {
            const glm::dvec3 corner(c & 1 ? box.hi.x : box.lo.x, c & 2 ? box.hi.y : box.lo.y, c & 4 ? box.hi.z : box.lo.z);
            const glm::dvec2 uv = uvOf(corner);
            lo = glm::min(lo, uv), hi = glm::max(hi, uv);
        }
        if (!std::isfinite(lo.x + lo.y + hi.x + hi.y)) return false;
        lo -= reach, hi += reach;
        // A caster wholly off the map draws nothing into it.
        if (hi.x <= 0.0 || hi.y <= 0.0 || lo.x >= 1.0 || lo.y >= 1.0) continue;
        PixelRect r;
        if (!reachOnScreen(clipOf, uv0, du, dv, lo, hi, view, r)) continue;
        r = intersect(r, clip);
        if (r.w > 0 && r.h > 0) taken.push_back(r);
    }
    // Overlapping reaches become one rectangle: a few more pixels with the taps, far fewer draws.
    for (bool merged = true; merged;) {
        merged = false;
        for (size_t i = 0; i < taken.size() && !merged; ++i)
            for (size_t j = i + 1; j < taken.size() && !merged; ++j)
                if (overlapsOrTouches(taken[i], taken[j])) {
                    taken[i] = intersect(unite(taken[i], taken[j]), clip);
                    taken.erase(taken.begin() + long(j));
                    merged = true;
                }
    }
    out.open = complement(taken, clip);
    out.shadowed = std::move(taken);
    if (out.open.empty()) {
        out.shadowed.clear();
        return false;
    }
    return true;
}

} // namespace gfx
