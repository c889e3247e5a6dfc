#pragma once
// The player's gladiator as a small 3D figure in a rectangle of a page: the body playing its own
// animation and, when wanted, a helmet placed on its head. Fixed camera, one light, no shadows.
#include "gfx/scene.h"

#include <glm/glm.hpp>
#include <imgui.h>

#include <memory>
#include <string>
#include <vector>

namespace charmodel {

class Preview {
public:
    struct Impl;

    Preview();
    ~Preview();
    Preview(const Preview&) = delete;
    Preview& operator=(const Preview&) = delete;

    // Both are called every frame by the owner; a changed path starts over.
    void setModel(const std::string& path, float sx, float sy, float sz);
    void setHelmet(const std::string& path, bool shown);
    // Extra turn about the vertical axis, in radians (0 is the standard pose).
    void setTurn(float radians);
    // Advances the loads; true when the body can be drawn.
    bool poll();
    // Nothing is drawn while poll is false (the owner shows its own picture then).
    void draw(ImDrawList* drawList, ImVec2 rectMin, ImVec2 rectMax);

    // For tests and tools: the scene the preview recorded last.
    const gfx::Scene& scene() const;
    bool helmetPlaced() const;

private:
    std::unique_ptr<Impl> impl_;
};

bool loadGlFunctions();

// Head node of a skeleton: an exact "head" (or "mixamorighead") by normalised name, else the
// first name longer than 3 characters that contains "head" but not "headtop"; -1 for none.
int headNodeIndex(const std::vector<std::string>& nodeNames);
// Helmet placement relative to the head, from the rest offset of the head's "headtop" child.
glm::mat4 helmetMatrix(const std::vector<gfx::Node>& nodes, const std::vector<std::string>& nodeNames, int head);

glm::mat4 previewProjection(ImVec2 rectMin, ImVec2 rectMax);
glm::mat4 previewView();
glm::mat4 bodyMatrix(const glm::vec3& scale, float turn);
// Seconds into the body's own animation (0 for a body without one).
float animationTime(float duration, double now);

} // namespace charmodel
