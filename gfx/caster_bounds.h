#pragma once
// Boxes that hold everything a model draws into the sun's shadow map, however it is posed.
#include "gfx/model_loader.h"
#include "gfx/shadow_reach.h"

#include <glm/glm.hpp>

#include <vector>

namespace gfx {

// Found once when a model loads. A skinned vertex is a weighted sum of its joints' placements of it;
// with weights that sum to one it lies among them, so each joint's box of the vertices it moves,
// posed by that joint, bounds the skin. Empty boxes have lo > hi.
struct CasterBounds {
    std::vector<WorldBox> primitives; // each primitive's vertices in its node's space (unskinned ones)
    std::vector<WorldBox> joints;     // per joint, the bind-space vertices it weighs
    WorldBox rest{glm::vec3(1e30f), glm::vec3(-1e30f)}; // skinned vertices without weights (drawn unposed)
    bool bounded = true; // false when a weight is negative or the weights do not sum to one
};

CasterBounds casterBounds(const CpuModel& model);

// Appends a world box holding what one primitive draws (none for a primitive without vertices):
// matrix places the primitive (its node for an unskinned one, the instance for a skinned one) and
// joints are the posed joint matrices. False when nothing can be promised (an unbounded skin).
bool primitiveCasterBoxes(const CasterBounds& bounds, const Primitive& primitive, size_t index, const glm::mat4& matrix,
                          const std::vector<glm::mat4>& joints, std::vector<WorldBox>& out);

} // namespace gfx
