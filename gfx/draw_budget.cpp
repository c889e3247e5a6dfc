#include "gfx/draw_budget.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace gfx {

double viewShare(const glm::mat4& toClip, const glm::vec3& lo, const glm::vec3& hi) {
    float x0 = 1, x1 = -1, y0 = 1, y1 = -1;
    bool behind = true;
    for (int n = 0; n < 8; ++n) {
        const glm::vec4 p = toClip * glm::vec4(n & 1 ? hi.x : lo.x, n & 2 ? hi.y : lo.y, n & 4 ? hi.z : lo.z, 1.0f);
        // A corner at or behind the eye of a perspective view spreads over the whole view.
        if (!(p.w > 1e-6f)) {
            x0 = y0 = -1, x1 = y1 = 1;
            continue;
        }
        behind = false;
        const float x = p.x / p.w, y = p.y / p.w;
        x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
    }
    if (behind) return 0;
    const double w = std::max(0.0f, std::min(x1, 1.0f) - std::max(x0, -1.0f));
    const double h = std::max(0.0f, std::min(y1, 1.0f) - std::max(y0, -1.0f));
    const double share = w * h / 4.0;
    // A box no number describes is drawn nowhere one could see.
    return std::isfinite(share) ? share : 0.0;
}

void DrawBudget::clear() {
    candidates_.clear();
    share_ = triangles_ = 0;
}

void DrawBudget::add(double share, double triangles, float distance) {
    candidates_.push_back({share, triangles, std::isfinite(distance) ? distance : INFINITY});
    share_ += share;
    triangles_ += triangles;
}

const std::vector<uint32_t>& DrawBudget::choose(double coverBudget, double triangleBudget) {
    chosen_.resize(candidates_.size());
    std::iota(chosen_.begin(), chosen_.end(), 0u);
    leftOut_ = share_ > coverBudget || triangles_ > triangleBudget;
    if (!leftOut_) return chosen_;
    std::stable_sort(chosen_.begin(), chosen_.end(),
                     [&](uint32_t a, uint32_t b) { return candidates_[a].distance < candidates_[b].distance; });
    double share = 0, triangles = 0;
    size_t kept = 0;
    for (const uint32_t i : chosen_) {
        const Candidate& c = candidates_[i];
        if (share + c.share > coverBudget || triangles + c.triangles > triangleBudget) continue;
        share += c.share;
        triangles += c.triangles;
        chosen_[kept++] = i;
    }
    chosen_.resize(kept);
    std::sort(chosen_.begin(), chosen_.end());
    return chosen_;
}

} // namespace gfx
