#pragma once
// The one road by which game code draws 3D: a screen records a frame into its scene (begin, lights,
// models, quads, blob shadows, end) and the scene is rendered while the UI renders its window,
// clipped to it. Main thread only.
#include "gfx/model.h"
#include "gfx/shadow_reach.h"

#include <glm/glm.hpp>
#include <imgui.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace gfx {

struct DirLight {
    glm::vec3 direction{0.0f, 1.0f, 0.0f}; // towards the light; need not be normalised
    glm::vec3 colour{0.0f};
};

struct PointLight {
    glm::vec3 position{0.0f};
    float radius = 1.0f;
    glm::vec3 colour{0.0f};
};

struct FrameState {
    glm::mat4 view{1.0f};
    glm::mat4 proj{1.0f};
    glm::vec3 ambient{0.0f};
    glm::vec3 hemiSky{0.0f};
    glm::vec3 hemiGround{0.0f};
    std::vector<DirLight> lights;
    std::vector<PointLight> pointLights;
    float exposure = 1.0f;
    float desaturation = 0.0f;
    bool aces = false;
    bool shadows = false;
    bool keepDepth = false;
    glm::vec3 shadowFocus{0.0f};
    float shadowHalfExtent = 46.0f;
    int shadowMapSize = 2048;
    bool rtShadows = false;
    // The character preview's lighting, drawn by the OpenGL renderer: models of effect 0 get
    // base * (1.2 + 2 d) / pi with d the first light's angle term, clamped and raised to 1/2.2;
    // no ambient, specular, emissive or tone mapping. Other effects (the helmet's glow) keep the
    // scene lighting.
    bool previewLighting = false;
};

struct SceneInstance {
    std::shared_ptr<Model> model;
    glm::mat4 matrix{1.0f};
    std::vector<glm::mat4> nodeMatrices;
    glm::vec4 tint{1.0f};
    glm::vec3 emissive{0.0f};
    int fx = 0;
    float glow = 0.0f;
};

struct SceneQuad {
    size_t texture = 0;
    glm::mat4 matrix{1.0f};
    glm::vec2 uvScale{1.0f};
    glm::vec4 tint{1.0f};
    bool unlit = false;
    bool noMask = false;
    bool blob = false;
    bool fire = false;
    bool smoke = false;
    int kind = 0;
    float param = 0.0f;
    size_t heights = 0; // relief ground: its heights texture (reliefHeights3d), 0 for none
};

// One side of a scene: what is recorded, or what the renderer reads.
struct SceneFrame {
    FrameState frame;
    ImVec2 rectMin{0, 0}, rectMax{0, 0};
    // Bands of display rows (top, bottom) that opaque UI covers across the whole display this frame.
    std::vector<ImVec2> coveredRows;
    std::vector<SceneInstance> instances;
    std::vector<SceneQuad> quads;
};

struct SceneState {
    SceneFrame recorded;
    bool shadowReady = false;
    // The shadow stage ran for this recording: end must not record it a second time.
    bool shadowsPrepared = false;
    glm::mat4 lightMatrix{1.0f};
    SceneFrame drawn;
};

// One call made on a scene, as it was made (quads keep their name, models their handle).
struct SceneCall {
    enum class Kind : uint8_t { Begin, PointLight, Model, Quad, BlobShadow, PrepareShadows, End, Commit, RenderNow, Uncommit };
    Kind kind = Kind::Begin;
    std::string name;            // quad name
    std::shared_ptr<Model> model;
    std::vector<AnimLayer> layers;
    FrameState frame;            // Begin only
    ImVec2 rectMin{0, 0}, rectMax{0, 0};
    glm::mat4 matrix{1.0f};
    glm::vec4 tint{1.0f};
    glm::vec3 position{0.0f};    // point light, blob shadow
    glm::vec3 colour{0.0f};      // point light colour, model emissive
    glm::vec2 uvScale{1.0f};
    float size = 0.0f;           // light radius, shadow size, model glow
    float strength = 0.0f;       // shadow strength
    int fx = 0;
    bool unlit = false, noMask = false, alt = false;
};

// Where a scene writes its calls when it is watched (tests, benchmarks). With passThrough off the
// scene records nothing of its own and needs no renderer.
struct SceneRecording {
    std::vector<SceneCall> calls;
    bool passThrough = false;
};

class Scene {
public:
    Scene();
    ~Scene();
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    void begin(const FrameState& frame, ImVec2 rectMin, ImVec2 rectMax);
    void addPointLight(const glm::vec3& position, float radius, const glm::vec3& colour);
    void addModel(const std::shared_ptr<Model>& model, const glm::mat4& matrix, const std::vector<AnimLayer>& layers,
                  const glm::vec4& tint, const glm::vec3& emissive, int fx, float glow);
    void addQuad(const std::string& name, const glm::mat4& matrix, glm::vec2 uvScale, const glm::vec4& tint, bool unlit,
                 bool noMask, bool alt);
    void addBlobShadow(const glm::vec3& position, float size, float opacity);
    void prepareShadows();
    void end(ImDrawList* drawList);
    void commit();
    bool renderNow();
    void uncommit();
    bool projectToScreen(const glm::vec3& world, ImVec2& out) const;
    // Triangles the calls since begin asked to draw (a quad or a shadow counts two): the world
    // render charges what a thing really drew to its place in the frame's budget.
    double trianglesAdded() const { return trianglesAdded_; }
    // Opaque UI drawn over this frame's scene covers the display rows [top, bottom) from edge to
    // edge: the renderer leaves the rows it covers whole undrawn (a software rasteriser would shade
    // them for nothing). Called after end, in the frame the scene is rendered.
    void coverRows(float top, float bottom);

    static void drawCallback(const ImDrawList* list, const ImDrawCmd* cmd);
    static void renderGl(SceneState& state, const ImDrawCmd* cmd);
    static bool renderVulkan(SceneState& state, const ImDrawCmd* cmd);

    // Read access for renderers and tests.
    const SceneState& state() const { return *state_; }
    // Watches every later call (nullptr stops watching).
    void setRecording(SceneRecording* recording) { recording_ = recording; }

private:
    // True when the call was only recorded.
    bool recordOnly(SceneCall&& call);

    std::unique_ptr<SceneState> state_;
    SceneRecording* recording_ = nullptr;
    double trianglesAdded_ = 0;
};

// The rows of the drawn scene's rectangle that no covered band hides, in display units: top and
// bottom (bottom <= top when every row is covered).
void uncoveredRows(const SceneFrame& frame, float& top, float& bottom);

// A quad's record for a name: the effect table, else a texture lookup. False: nothing to record
// this frame (the texture is not there yet).
bool quadForName(const std::string& name, const glm::mat4& matrix, glm::vec2 uvScale, const glm::vec4& tint,
                 bool unlit, bool noMask, bool alt, SceneQuad& out);
// The flat ellipse quad under an actor, stretched across the sun's horizontal direction.
SceneQuad blobShadowQuad(const FrameState& frame, const glm::vec3& position, float size, float opacity);

// 0xRRGGBB (sRGB) to linear RGB times intensity.
glm::vec3 hexToLinear(uint32_t rgb, float intensity);

// OpenGL side of the renderer.
bool loadGlFunctions();
bool ensureSceneProgram();
bool ensureShadowMap(int requested);
void destroyShadowMap();
int shadowMapEdge();
// Each draw uses a program whose shading branch is fixed for it and whose sun shadow gathers its
// texels (the default), or, when on, the one program that picks its branch per draw from the
// uniforms and filters the shadow tap by tap: the reference that pictures are compared with.
void setReferenceShading(bool on);
// The clock the effect looks move with (seconds); nullptr gives the window library's.
void setEffectClock(double (*clock)());
// Both renderers draw a relief ground that receives the sun's shadow map in pieces, those no
// caster's shadow reaches without the map's taps (on by default; off draws it whole, for
// comparison). The last split made, for tests: empty when the last ground was drawn whole.
void setGroundSplit(bool on);
// OpenGL: draws the sun's shadow map of the frame's first shadowed scene before anything else of the
// frame (call it after ImGui::Render, before the window's clear), so that the software rasteriser's
// threads draw it while the main thread records the rest; that scene's render then only reads it.
void renderShadowsAhead(const ImDrawData* drawData);
const GroundSplit& lastGroundSplit();
glm::mat4 sunViewProj(const FrameState& frame, int mapEdge);
unsigned compileShader(unsigned type, const char* source);
void releaseSceneGl();
void describeModelVertexLayout();

} // namespace gfx
