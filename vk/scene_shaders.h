#pragma once
// Sources of the scene shaders for either renderer, assembled from one shared body.
#include <glm/glm.hpp>

#include <string>

namespace gfx::shaders {

enum class Target { OpenGL, Vulkan };

const std::string& sceneVertex(Target target);
const std::string& sceneFragment(Target target);
// The depth-only fragment stage of the sun's shadow pass.
const char* depthFragment(Target target);

// Branches of the scene fragment stage's main: -2 blob, -1 smoke, else an effect code (the
// material's codes among them, 0 for the plain material); the material has three lightings
// (unlit 0 to 2). Each renderer can make a program or pipeline per branch, which a software
// rasteriser needs: it would otherwise run every branch under a mask for every fragment.
constexpr int kFirstBranch = -2, kLastBranch = 22, kLightings = 3;

struct Branch {
    int code = 0;
    int unlit = 0; // the material's lighting; 0 for the other branches
    // Relief ground read at its base level without anisotropy: the caller found the ground
    // magnified everywhere it is seen (the OpenGL path's magnified check).
    bool baseLevel = false;
};

// The branch main takes for a draw, tested in the order main tests them.
Branch fragmentBranch(bool smoke, int effect, bool blob, int unlit, bool magnified = false);
// Whether a branch is the material's (it alone reads the draw's textures), and whether it reads
// the sun's shadow (the lit material only).
bool materialBranch(Branch branch);
bool readsSunShadow(Branch branch);

// Whether a pixel step moves less than a texel of a textured-ground quad wherever the quad is drawn
// (viewProj in OpenGL clip conventions, model placing the unit quad; viewSize in pixels), so that
// its texture is magnified everywhere and every filter reads the base level's bilinear texel.
bool groundMagnified(const glm::mat4& viewProj, const glm::mat4& model, glm::vec2 uvScale, glm::ivec2 textureSize,
                     glm::ivec2 viewSize);

} // namespace gfx::shaders
