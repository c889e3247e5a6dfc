#pragma once
// What one frame may spend on the many things a level or a saved arena places: the screen area
// they cover (as views' worth of overdraw) and the triangles of their models. Within it everything
// is drawn; beyond it what is in view comes first, nearest first, so a frame stays short whatever
// was placed. The budget follows how long recent frames took: a machine that draws slowly (a
// software renderer) gets less, never less than a crowded arena needs.
#include <glm/glm.hpp>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace gfx {

// Views' worth of covered area a frame draws of placed things at most: far above a crowded arena's.
inline constexpr double kPlacedCoverBudget = 24.0;
// Triangles a frame draws of placed things at most.
inline constexpr double kPlacedTriangleBudget = 2.0e6;
// The largest arena a normal server sends: the arena list's default of 35 players, with room for
// their enemies and crates (the development server's arena has 3 and 4), each a character of the
// program's own weight with its weapon, helmet and companions (about 11,000 triangles at most).
inline constexpr double kNormalArenaActors = 64;
inline constexpr double kNormalActorTriangles = 6000;
inline constexpr double kNormalActorCover = 0.02;
// What a frame draws however slow the machine: a crowded arena's few hundred trees and the
// pictures on its floor, its whole crowd and the coins it drops, which a software renderer draws
// in a fraction of a second.
inline constexpr double kPlacedCoverFloor = 3.0 + kNormalArenaActors * kNormalActorCover;
inline constexpr double kPlacedTriangleFloor = 3.0e5 + kNormalArenaActors * kNormalActorTriangles + 6.0e4;
// The time a frame should take; slower frames shrink the budget, quicker ones let it grow back.
inline constexpr double kFrameGoalSeconds = 0.125;
// What was drawn last frame stays while the frame can hold half as much again (frame times that
// jitter move the budget by a third); something new takes its place only when it comes clearly
// nearer (its squared distance ranks at this share).
inline constexpr double kKeptSlack = 1.5;
inline constexpr float kKeptNearer = 0.5f;

// Share of the view that a box (lo..hi in the space that toClip maps to clip space) covers: the
// rectangle of its corners, cut to the view. 0 when it lies beside or behind the view.
double viewShare(const glm::mat4& toClip, const glm::vec3& lo, const glm::vec3& hi);
// The box lies wholly beyond one side of the view (and its depth range).
bool boxOutsideView(const glm::mat4& toClip, const glm::vec3& lo, const glm::vec3& hi);
// Squared distance on the floor (x and z) from a point to the box lo..hi placed by toWorld.
float floorDistance2(const glm::mat4& toWorld, const glm::vec3& lo, const glm::vec3& hi, float x, float z);

// One frame's budget for everything drawn into the world. A frame starts it (frameAt) and may
// choose several times (decor, actors and pickups at once, then marks): each choice spends what
// the frame has left. Candidates carry a key that stays the same from frame to frame; what was
// drawn last frame keeps its place (kKeptSlack, kKeptNearer), so nothing blinks as frame times
// jitter.
class DrawBudget {
public:
    static constexpr uint64_t kNoKey = ~uint64_t(0);
    // A frame starts at this clock time (seconds): the time since the last start is what the last
    // frame took, and the budget follows it. Nothing of the new frame is spent yet.
    void frameAt(double clockSeconds);
    double coverBudget() const;
    double triangleBudget() const;
    // What this frame has not spent yet.
    double coverLeft() const { return std::max(0.0, coverBudget() - coverSpent_); }
    double trianglesLeft() const { return std::max(0.0, triangleBudget() - trianglesSpent_); }

    void clear();
    // A candidate, in drawing order; whether it is in view, then distance, rank it when not all fit.
    void add(double share, double triangles, float distance, bool inView = true, uint64_t key = kNoKey);
    // Positions of the candidates that fit what the frame has left, in the order added; what they
    // cost is spent.
    const std::vector<uint32_t>& choose();
    const std::vector<uint32_t>& choose(double cover, double triangles);
    // The last choose left candidates out.
    bool leftOut() const { return leftOut_; }

private:
    struct Candidate {
        double share, triangles;
        float distance;
        bool inView, kept;
        uint64_t key;
    };
    std::vector<Candidate> candidates_;
    std::vector<uint32_t> chosen_;
    double share_ = 0, triangles_ = 0;
    double coverSpent_ = 0, trianglesSpent_ = 0;
    bool leftOut_ = false;
    // Keys drawn in the last frame (sorted) and in this one.
    std::vector<uint64_t> lastDrawn_, drawn_;
    // Of the span from the floor to the most: a frame starts at the floor and earns the rest.
    double pace_ = 0;
    double lastFrameAt_ = -1;
    double meanFrame_ = -1;
};

} // namespace gfx
