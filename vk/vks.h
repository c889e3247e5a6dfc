#pragma once
// Vulkan scene renderer: the 3D scene code (gfx::Scene) calls these instead of OpenGL whenever the
// Vulkan renderer is active. Free functions over one file-level state; main thread only (the
// pipeline build runs on its own tasks and meets the main thread through a future).
#include <glm/glm.hpp>
#include <imgui.h>

#include <cstddef>
#include <cstdint>

namespace gfx::vks {

struct Mesh;
struct Tex;

// One scene draw's frame: viewProj in OpenGL clip conventions (beginDraw converts it); lightVP
// already in Vulkan's, as the shadow stage made it.
struct FrameDesc {
    glm::mat4 viewProj{1.0f};
    glm::vec3 ambient{0.0f}, hemiSky{0.0f}, hemiGround{0.0f};
    glm::vec3 lightDir[4]{}; // towards each directional light, normalised; the first is the sun
    glm::vec3 lightCol[4]{};
    int lightCount = 0;
    bool aces = false;
    float exposure = 1.0f;
    float desaturation = 0.0f;
    glm::vec3 camPos{0.0f};
    glm::vec4 pointPos[8]{}; // xyz position, w range
    glm::vec4 pointCol[8]{};
    int pointCount = 0;
    glm::mat4 lightVP{1.0f};
    bool shadows = false; // the sun-shadow stage ran this frame
};

// One draw: material, instance and effect inputs.
struct DrawParams {
    glm::mat4 model{1.0f};
    glm::vec4 color{1.0f};     // material base colour
    glm::vec4 tint{1.0f};      // instance colour and opacity
    glm::vec3 emissive{0.0f};  // added after lighting
    glm::vec3 emisFactor{0.0f};
    glm::vec2 uvScale{1.0f};
    float cutoff = 0.5f; // alpha-mask cutoff; effects read it as life, seed, kind or layer
    float glow = 0.0f;   // aura inflation and dissolve amount
    bool skinned = false, mask = false, unlit = false, blob = false, fire = false, smoke = false;
    int effect = 0;
    float time = 0.0f;
    // Relief ground whose texture the caller found magnified wherever it is drawn (groundMagnified):
    // it is read at its base level through a plain bilinear sampler.
    bool magnified = false;
    // The relief ground's heights (createHeightTexture): a magnified relief reads them for its slopes.
    Tex* heights = nullptr;
    // Drawn where no caster's shadow reaches (splitGroundByShadow): the shadow map's taps are left out.
    bool noSunShadow = false;
};

// std140 blocks shared with the scene shaders; the byte offsets are the contract.
struct FrameU {
    glm::mat4 vp;
    glm::vec4 ambient, hemiSky, hemiGround;
    glm::vec4 lightDir[4], lightCol[4];
    glm::ivec4 misc; // light count, ACES, point count, shadow mode (0 none, 1 map, 2 ray query)
    glm::vec4 params; // exposure, desaturation
    glm::vec4 camPos;
    glm::vec4 pointPos[8], pointCol[8];
    glm::mat4 lightVP;
};
struct DrawU {
    glm::mat4 model;
    glm::vec4 color, tint, emissive, emisFactor, uvCut;
    glm::ivec4 flags, flags2;
};
struct JointU {
    glm::mat4 j[100];
};
static_assert(sizeof(FrameU) == 608 && sizeof(DrawU) == 176 && sizeof(JointU) == 6400);

// Geometry of a mesh for acceleration-structure builds.
struct MeshGeometry {
    uint64_t vertexBuffer = 0; // VkBuffer
    uint64_t indexBuffer = 0;  // VkBuffer
    uint32_t vertexCount = 0;
    uint32_t indexCount = 0;
    uint32_t stride = 64;
};

// Start-up and shutdown.
bool ensureInit();
bool initPending();
void shutdown();
bool ensureDlssPipes();
// Pipelines of single fragment branches still being made in the background; until they are there
// their draws take the slower full pipeline (benchmarks wait for them before measuring).
int branchBuildsRunning();
// Waits until the running ones are made (a draw after that may start the next ones).
void waitForBranchBuilds();

// Uniforms.
bool pushUniforms(const void* data, size_t size, uint32_t& offset);
// OpenGL clip space to Vulkan's (y negated, depth 0..1).
glm::mat4 clipFix();
void fillFrameUniforms(FrameU& out, const FrameDesc& desc, const glm::mat4& vp);

// Meshes and textures.
Mesh* createMesh(const float* vertices, size_t floatCount, const uint32_t* indices, size_t indexCount);
void destroyMesh(Mesh* mesh);
Tex* createTexture(const unsigned char* rgba, int width, int height);
// The same texture made in parts, its mip levels sent by the caller (vkr::beginImage): drawn only
// once finished.
Tex* beginTexture(int width, int height);
bool textureRows(Tex* tex, int level, const unsigned char* rgba, int firstRow, int rows);
void finishTexture(Tex* tex);
void destroyTexture(Tex* tex);
// One float a texel, filtered linearly; null where the device cannot filter them.
Tex* createHeightTexture(const float* heights, int width, int height);
// Pixels of a texture's base level; zero for none.
glm::ivec2 textureSize(const Tex* tex);
bool meshGeometry(const Mesh* mesh, MeshGeometry& out);

// Drawing. Clip and scene rectangles in UI coordinates; clip is (x1, y1, x2, y2).
bool beginDraw(const ImVec4& clip, ImVec2 rectMin, ImVec2 rectMax, const FrameDesc& frame);
bool beginDlssDraw(int width, int height, const FrameDesc& frame);
void setTransparentPass(bool transparent);
void setJoints(const glm::mat4* joints, int count);
void drawMesh(Mesh* mesh, uint32_t firstIndex, uint32_t indexCount, Tex* base, Tex* emissive, const DrawParams& params);
void drawQuad(Tex* tex, const DrawParams& params);
// Narrows the scene's scissor for the draws that follow to a rectangle in framebuffer pixels
// (top-left origin); an empty one gives the scene its own back.
void narrowScissor(int x, int y, int width, int height);

// Sun shadows: a shadow map, or ray-traced casters where the device has ray queries.
bool beginShadows(int size, const glm::mat4& lightVP, const glm::vec3& sunDir);
void addShadowCaster(Mesh* mesh, uint32_t firstIndex, uint32_t indexCount, const glm::mat4& model, bool skinned,
                     const glm::mat4* joints, size_t jointCount);
void endShadows();
// The shadow map's edge in texels.
int shadowMapEdge();
void setRtShadows(bool wish);
bool rtShadowsEnabled();
bool rtShadowsActive();
// The settings window's ray-tracing checkbox: selectable only with the Vulkan renderer chosen and
// running on a device with ray queries; its hint says why not otherwise.
bool raytracingSelectable(bool vulkanSetting);
const char* raytracingHintKey(bool vulkanSetting);

} // namespace gfx::vks
