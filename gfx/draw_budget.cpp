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

bool boxOutsideView(const glm::mat4& toClip, const glm::vec3& lo, const glm::vec3& hi) {
    int outside[6] = {0, 0, 0, 0, 0, 0};
    for (int n = 0; n < 8; ++n) {
        const glm::vec4 p = toClip * glm::vec4(n & 1 ? hi.x : lo.x, n & 2 ? hi.y : lo.y, n & 4 ? hi.z : lo.z, 1.0f);
        outside[0] += p.x < -p.w, outside[1] += p.x > p.w, outside[2] += p.y < -p.w;
        outside[3] += p.y > p.w, outside[4] += p.z < -p.w, outside[5] += p.z > p.w;
    }
    return std::any_of(std::begin(outside), std::end(outside), [](int n) { return n == 8; });
}

float floorDistance2(const glm::mat4& toWorld, const glm::vec3& lo, const glm::vec3& hi, float x, float z) {
    float x0 = INFINITY, x1 = -INFINITY, z0 = INFINITY, z1 = -INFINITY;
    for (int n = 0; n < 8; ++n) {
        const glm::vec4 p = toWorld * glm::vec4(n & 1 ? hi.x : lo.x, n & 2 ? hi.y : lo.y, n & 4 ? hi.z : lo.z, 1.0f);
        x0 = std::min(x0, p.x), x1 = std::max(x1, p.x), z0 = std::min(z0, p.z), z1 = std::max(z1, p.z);
    }
    const float dx = std::max({x0 - x, 0.0f, x - x1}), dz = std::max({z0 - z, 0.0f, z - z1});
    const float d = dx * dx + dz * dz;
    // A box no number places ranks last.
    return std::isfinite(d) ? d : INFINITY;
}

namespace {

// The smallest share of the most a frame is given: the floor of the cover, the smaller of the two.
constexpr double kLeastPace = kPlacedCoverFloor / kPlacedCoverBudget;

} // namespace

void DrawBudget::frameAt(double clockSeconds) {
    const double took = clockSeconds - lastFrameAt_;
    const bool known = lastFrameAt_ >= 0 && std::isfinite(took) && took >= 0;
    lastFrameAt_ = std::isfinite(clockSeconds) ? clockSeconds : -1;
    coverSpent_ = trianglesSpent_ = 0;
    lastDrawn_.swap(drawn_);
    drawn_.clear();
    std::sort(lastDrawn_.begin(), lastDrawn_.end());
    if (pace_ == 0) pace_ = kLeastPace;
    if (!known) return;
    // Follows the mean of the last few frames, so frame times that jitter leave it where it is;
    // a frame far slower than the goal shrinks it at once (to a sixteenth at most). Near the goal
    // it holds; otherwise it moves towards it, growing back by a quarter a frame at most.
    meanFrame_ = meanFrame_ < 0 ? took : meanFrame_ + (took - meanFrame_) * 0.5;
    const double judged = took > 4 * kFrameGoalSeconds ? std::max(took, meanFrame_) : meanFrame_;
    if (judged > kFrameGoalSeconds / 1.25 && judged < kFrameGoalSeconds * 1.25) return;
    const double step = std::clamp(kFrameGoalSeconds / std::max(judged, 1e-6), 1.0 / 16, 1.25);
    pace_ = std::clamp(pace_ * step, kLeastPace, 1.0);
}

double DrawBudget::coverBudget() const {
    return std::max(kPlacedCoverFloor, std::max(pace_, kLeastPace) * kPlacedCoverBudget);
}

double DrawBudget::triangleBudget() const {
    return std::max(kPlacedTriangleFloor, std::max(pace_, kLeastPace) * kPlacedTriangleBudget);
}

void DrawBudget::clear() {
    candidates_.clear();
    share_ = triangles_ = 0;
}

void DrawBudget::add(double share, double triangles, float distance, bool inView, uint64_t key) {
    // A cost no number describes is the most a frame can spend.
    if (!(share >= 0)) share = kPlacedCoverBudget;
    if (!(triangles >= 0)) triangles = kPlacedTriangleBudget;
    const bool kept = key != kNoKey && std::binary_search(lastDrawn_.begin(), lastDrawn_.end(), key);
    candidates_.push_back({share, triangles, std::isfinite(distance) ? distance : INFINITY, inView, kept, key});
    share_ += share;
    triangles_ += triangles;
}

const std::vector<uint32_t>& DrawBudget::choose() { return choose(coverLeft(), trianglesLeft()); }

const std::vector<uint32_t>& DrawBudget::choose(double cover, double triangles) {
    chosen_.resize(candidates_.size());
    std::iota(chosen_.begin(), chosen_.end(), 0u);
    leftOut_ = share_ > cover || triangles_ > triangles;
    if (leftOut_) {
        // What is in view first, then what only reaches into it (a shadow), each nearest first;
        // what was drawn last frame ranks as if it stood nearer.
        auto rank = [](const Candidate& c) { return c.kept ? c.distance * kKeptNearer : c.distance; };
        std::stable_sort(chosen_.begin(), chosen_.end(), [&](uint32_t a, uint32_t b) {
            const Candidate &ca = candidates_[a], &cb = candidates_[b];
            if (ca.inView != cb.inView) return ca.inView;
            return rank(ca) < rank(cb);
        });
        double share = 0, count = 0;
        size_t kept = 0;
        for (const uint32_t i : chosen_) {
            const Candidate& c = candidates_[i];
            // The nearest thing in view is drawn however large it is (the ground under the player):
            // a frame then spends at most one thing beyond its budget. What was drawn last frame
            // stays within the slack.
            // What costs nothing (paid for with something else) is always drawn.
            const bool first = kept == 0 && c.inView, free = c.share <= 0 && c.triangles <= 0;
            const double slack = c.kept ? kKeptSlack : 1.0;
            if (!first && !free && (share + c.share > cover * slack || count + c.triangles > triangles * slack)) continue;
            share += c.share;
            count += c.triangles;
            chosen_[kept++] = i;
        }
        chosen_.resize(kept);
        std::sort(chosen_.begin(), chosen_.end());
    }
    for (const uint32_t i : chosen_) {
        const Candidate& c = candidates_[i];
        coverSpent_ += c.share;
        trianglesSpent_ += c.triangles;
        if (c.key != kNoKey) drawn_.push_back(c.key);
    }
    return chosen_;
}

} // namespace gfx
