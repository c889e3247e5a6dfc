/*
 * Reduces a model's vertices to a few boxes once, then turns those boxes into world boxes for any
 * pose without touching the vertices again. casterBounds walks each primitive's indices and sorts
 * positions into per-primitive, per-joint or rest boxes; primitiveCasterBoxes places them with the
 * current matrices. Both start from inverted boxes, which must be skipped rather than placed.
 */
#include "gfx/caster_bounds.h"

#include <cmath>

namespace gfx {

namespace {

void grow(WorldBox& box, glm::vec3 p) {
    box.lo = glm::min(box.lo, p);
    box.hi = glm::max(box.hi, p);
}

bool empty(const WorldBox& box) { return box.lo.x > box.hi.x; }

// Refits an axis-aligned box around the eight moved corners; the bits of c pick them, so 5 is high
// x, low y, high z. An empty box must not come here: its corners at 1e30 would yield a huge one.
WorldBox placed(const WorldBox& box, const glm::mat4& m) {
    WorldBox out{glm::vec3(1e30f), glm::vec3(-1e30f)};
    for (int c = 0; c < 8; ++c)
        grow(out, glm::vec3(m * glm::vec4(c & 1 ? box.hi.x : box.lo.x, c & 2 ? box.hi.y : box.lo.y,
                                          c & 4 ? box.hi.z : box.lo.z, 1.0f)));
    return out;
}

} // namespace

CasterBounds casterBounds(const CpuModel& model) {
    CasterBounds b;
    const WorldBox none{glm::vec3(1e30f), glm::vec3(-1e30f)};
    b.primitives.assign(model.primitives.size(), none);
    b.joints.assign(std::min(model.joints.size(), size_t(kMaxJoints)), none);
    const size_t vertexCount = model.vertices.size() / kVertexFloats;
    for (size_t i = 0; i < model.primitives.size(); ++i) {
        const Primitive& p = model.primitives[i];
        const size_t first = size_t(std::max(p.firstIndex, 0));
        // Clamped to the index list: first 6 with count 12 in a list of 15 reads 6 to 14.
        const size_t end = std::min(first + size_t(std::max(p.indexCount, 0)), model.indices.size());
        for (size_t k = first; k < end; ++k) {
            const size_t v = model.indices[k];
            if (v >= vertexCount) continue;
            const float* f = &model.vertices[v * kVertexFloats];
            const glm::vec3 pos(f[0], f[1], f[2]);
            if (!p.skinned) {
                grow(b.primitives[i], pos);
                continue;
            }
            // The vertex stage leaves a vertex whose weights sum to (almost) nothing unposed.
            const float sum = f[12] + f[13] + f[14] + f[15];
            if (sum <= 0.0001f) {
                grow(b.rest, pos);
                continue;
            }
            // One such vertex clears the flag for the whole model, so all its skinned primitives
            // are refused later.
            if (std::fabs(sum - 1.0f) > 0.001f) b.bounded = false;
            for (int c = 0; c < 4; ++c) {
                // The sum alone would miss this: 1.5 and -0.5 add up to one, yet put the vertex
                // beyond its joints.
                if (f[12 + c] < 0.0f) b.bounded = false;
                const size_t j = size_t(f[8 + c]);
                if (f[12 + c] != 0.0f && j < b.joints.size()) grow(b.joints[j], pos);
            }
        }
    }
    return b;
}

bool primitiveCasterBoxes(const CasterBounds& bounds, const Primitive& primitive, size_t index, const glm::mat4& matrix,
                          const std::vector<glm::mat4>& joints, std::vector<WorldBox>& out) {
    if (!primitive.skinned) {
        if (index < bounds.primitives.size() && !empty(bounds.primitives[index]))
            out.push_back(placed(bounds.primitives[index], matrix));
        return true;
    }
    // Joint boxes belong to the model, not to one primitive, so each skinned primitive gets the
    // box of the entire skin.
    if (!bounds.bounded) return false;
    // One box around all the posed joint boxes: a vertex between two joints can lie outside both
    // boxes, never outside the box around them.
    WorldBox all{glm::vec3(1e30f), glm::vec3(-1e30f)};
    auto add = [&](const WorldBox& b) {
        if (empty(b)) return;
        all.lo = glm::min(all.lo, b.lo);
        all.hi = glm::max(all.hi, b.hi);
    };
    if (!empty(bounds.rest)) add(placed(bounds.rest, matrix));
    for (size_t j = 0; j < bounds.joints.size(); ++j) {
        if (empty(bounds.joints[j])) continue;
        // A joint the pose does not have is drawn with the unit matrix.
        add(placed(bounds.joints[j], j < joints.size() ? matrix * joints[j] : matrix));
    }
    if (!empty(all)) out.push_back(all);
    return true;
}

} // namespace gfx
