#pragma once
// What one frame may spend on the many things a level or a saved arena places: the screen area
// they cover (as views' worth of overdraw) and the triangles of their models. Within it everything
// is drawn; beyond it the nearest come first, so a frame stays short whatever was placed.
#include <glm/glm.hpp>

#include <cstdint>
#include <vector>

namespace gfx {

// Views' worth of covered area a frame draws of placed things: far above a crowded arena's.
inline constexpr double kPlacedCoverBudget = 24.0;
// Triangles a frame draws of placed models.
inline constexpr double kPlacedTriangleBudget = 2.0e6;

// Share of the view that a box (lo..hi in the space that toClip maps to clip space) covers: the
// rectangle of its corners, cut to the view. 0 when it lies beside or behind the view.
double viewShare(const glm::mat4& toClip, const glm::vec3& lo, const glm::vec3& hi);

class DrawBudget {
public:
    void clear();
    // A candidate, in drawing order; distance ranks it when not all fit.
    void add(double share, double triangles, float distance);
    // Positions of the candidates that fit, in the order added.
    const std::vector<uint32_t>& choose(double coverBudget = kPlacedCoverBudget,
                                        double triangleBudget = kPlacedTriangleBudget);
    // The last choose left candidates out.
    bool leftOut() const { return leftOut_; }

private:
    struct Candidate {
        double share, triangles;
        float distance;
    };
    std::vector<Candidate> candidates_;
    std::vector<uint32_t> chosen_;
    double share_ = 0, triangles_ = 0;
    bool leftOut_ = false;
};

} // namespace gfx
