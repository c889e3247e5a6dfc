#pragma once
// Where a ground quad can receive the sun's shadow. A software rasteriser runs the shadow map's taps
// for every fragment of the ground whether anything casts a shadow there or not; the rest of the
// ground can be drawn without them and looks the same, since there every tap passes.
#include <glm/glm.hpp>

#include <vector>

namespace gfx {

struct WorldBox {
    glm::vec3 lo{0.0f}, hi{0.0f};
};

// Framebuffer pixels, bottom-left origin (as GL's viewport and scissor).
struct PixelRect {
    int x = 0, y = 0, w = 0, h = 0;
    bool operator==(const PixelRect&) const = default;
};

struct GroundSplit {
    std::vector<PixelRect> shadowed; // a caster's shadow may reach: drawn with the taps
    std::vector<PixelRect> open;     // no caster's shadow reaches: drawn without them
};

// Splits the clip rectangle of a ground quad (the unit quad placed by `ground`, drawn with viewProj
// into `view`) into disjoint rectangles. The ground's fragments are offset along its normal by up to
// normalOffset before the shadow map (edge mapEdge, orthographic lightVP) is read, and every read
// reaches a few texels around that point. The shadowed rectangles hold every pixel that can read a
// texel of a caster's box. Edges fall on whole 4-pixel blocks of the framebuffer where the clip allows,
// so no block is shaded twice. False when there is nothing to gain (nothing open, or a light that is
// not orthographic): then the quad is drawn whole.
bool splitGroundByShadow(const glm::mat4& viewProj, const glm::mat4& ground, float normalOffset, const glm::mat4& lightVP,
                         int mapEdge, const std::vector<WorldBox>& casters, PixelRect view, PixelRect clip,
                         GroundSplit& out);

} // namespace gfx
