#pragma once
// What one frame may spend on the many things a level or a saved arena places: the screen area
// they cover (as views' worth of overdraw) and the triangles of their models. Within it everything
// is drawn; beyond it what is in view comes first, nearest first, so a frame stays short whatever
// was placed. The budget follows how long recent frames took: a machine that draws slowly (a
// software renderer) gets less, never less than a crowded arena needs.
#include <glm/glm.hpp>

#include <cstdint>
#include <vector>

namespace gfx {

// Views' worth of covered area a frame draws of placed things at most: far above a crowded arena's.
inline constexpr double kPlacedCoverBudget = 24.0;
// Triangles a frame draws of placed models at most.
inline constexpr double kPlacedTriangleBudget = 2.0e6;
// What a frame draws however slow the machine: a crowded arena's few hundred trees and the
// pictures on its floor, which a software renderer draws in a fraction of a second.
inline constexpr double kPlacedCoverFloor = 3.0;
inline constexpr double kPlacedTriangleFloor = 3.0e5;
// The time a frame should take; slower frames shrink the budget, quicker ones let it grow back.
inline constexpr double kFrameGoalSeconds = 0.125;

// Share of the view that a box (lo..hi in the space that toClip maps to clip space) covers: the
// rectangle of its corners, cut to the view. 0 when it lies beside or behind the view.
double viewShare(const glm::mat4& toClip, const glm::vec3& lo, const glm::vec3& hi);
// The box lies wholly beyond one side of the view (and its depth range).
bool boxOutsideView(const glm::mat4& toClip, const glm::vec3& lo, const glm::vec3& hi);
// Squared distance on the floor (x and z) from a point to the box lo..hi placed by toWorld.
float floorDistance2(const glm::mat4& toWorld, const glm::vec3& lo, const glm::vec3& hi, float x, float z);

class DrawBudget {
public:
    // A frame starts at this clock time (seconds): the time since the last start is what the last
    // frame took, and the budget follows it.
    void frameAt(double clockSeconds);
    double coverBudget() const;
    double triangleBudget() const;

    void clear();
    // A candidate, in drawing order; whether it is in view, then distance, rank it when not all fit.
    void add(double share, double triangles, float distance, bool inView = true);
    // Positions of the candidates that fit this frame's budget, in the order added.
    const std::vector<uint32_t>& choose();
    const std::vector<uint32_t>& choose(double cover, double triangles);
    // The last choose left candidates out.
    bool leftOut() const { return leftOut_; }

private:
    struct Candidate {
        double share, triangles;
        float distance;
        bool inView;
    };
    std::vector<Candidate> candidates_;
    std::vector<uint32_t> chosen_;
    double share_ = 0, triangles_ = 0;
    bool leftOut_ = false;
    // Of the span from the floor to the most: a frame starts at the floor and earns the rest.
    double pace_ = 0;
    double lastFrameAt_ = -1;
};

} // namespace gfx
