#pragma once
// Sources of the scene program and of its depth-only twin (same vertex stage).
namespace gfx {
extern const char* const kSceneVertexShader;
extern const char* const kSceneFragmentShader;
extern const char* const kDepthFragmentShader;
}
