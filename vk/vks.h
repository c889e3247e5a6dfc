#pragma once
// Vulkan scene renderer as the 3D scene and the model caches call it. Until the Vulkan renderer
// exists these answer "not available", so every caller takes its OpenGL road.
#include <glm/glm.hpp>
#include <imgui.h>

#include <cstddef>
#include <cstdint>

namespace gfx::vks {

struct Mesh;
struct Tex;

// One frame of a scene: matrices in OpenGL clip convention; beginDraw converts them itself.
struct FrameDesc {
    glm::mat4 viewProj{1.0f};
    glm::vec3 ambient{0.0f}, hemiSky{0.0f}, hemiGround{0.0f};
    glm::vec3 lightDir[4]{}, lightCol[4]{};
    int lightCount = 0;
    glm::vec4 pointPos[8]{}; // position and radius
    glm::vec3 pointCol[8]{};
    int pointCount = 0;
    glm::mat4 lightMatrix{1.0f};
    bool shadowReady = false;
    bool aces = false;
    float exposure = 1.0f, desaturation = 0.0f;
    glm::vec3 camPos{0.0f};
};

struct DrawParams {
    glm::mat4 model{1.0f};
    glm::vec4 baseColor{1.0f}, tint{1.0f};
    glm::vec3 emissive{0.0f};
    float glow = 0.0f;
    glm::vec3 emissiveFactor{0.0f};
    glm::vec2 uvScale{1.0f};
    float cutoff = 0.5f;
    bool skinned = false, mask = false;
    int fx = 0;
    float time = 0.0f;
};

struct QuadParams {
    glm::mat4 matrix{1.0f};
    glm::vec4 baseColor{1.0f}, tint{1.0f};
    glm::vec2 uvScale{1.0f};
    float cutoff = 0.5f;
    bool mask = false, unlit = false, blob = false, fire = false, smoke = false;
    int kind = 0;
    float time = 0.0f;
};

bool ensureInit();
bool initPending();
Mesh* createMesh(const float* vertices, size_t floatCount, const uint32_t* indices, size_t indexCount);
Tex* createTexture(const unsigned char* rgba, int width, int height);
void destroyMesh(Mesh* mesh);
void destroyTexture(Tex* tex);
void setRtShadows(bool on);
bool rtShadowsEnabled();
bool rtShadowsActive();
bool beginShadows(int mapSize, const glm::mat4& lightMatrix, const glm::vec3& sunDir);
void addShadowCaster(Mesh* mesh, int firstIndex, int indexCount, const glm::mat4& model, bool skinned,
                     const glm::mat4* joints, int jointCount);
void endShadows();
bool beginDraw(const ImDrawCmd* cmd, ImVec2 rectMin, ImVec2 rectMax, const FrameDesc& frame);
bool beginDlssDraw(int width, int height, const FrameDesc& frame);
void setTransparentPass(bool transparent);
void setJoints(const glm::mat4* joints, int count);
void drawMesh(Mesh* mesh, int firstIndex, int indexCount, Tex* base, Tex* emissive, const DrawParams& params);
void drawQuad(Tex* tex, const QuadParams& params);
void shutdown();

} // namespace gfx::vks
