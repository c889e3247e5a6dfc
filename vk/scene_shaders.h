#pragma once
// Sources of the scene shaders for either renderer, assembled from one shared body.
#include <string>

namespace gfx::shaders {

enum class Target { OpenGL, Vulkan };

const std::string& sceneVertex(Target target);
const std::string& sceneFragment(Target target);
// The depth-only fragment stage of the sun's shadow pass.
const char* depthFragment(Target target);

} // namespace gfx::shaders
