// OpenGL 3.3 renderer of a scene's draw side: sun shadow pass into a depth texture, then
// alpha-tested quads, opaque models, translucent models, blob shadows and blended quads with one
// program. On the Vulkan path the same records are handed to gfx::vks.
#include "gfx/scene.h"

#include "app/log.h"
#include "gfx/framebuffer_box.h"
#include "gfx/shadow_reach.h"
#include "vk/scene_shaders.h"
#include "gfx/texture3d.h"
#include "vk/vkr.h"

#include <GLFW/glfw3.h>
#include <glad/gl.h>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include <algorithm>
#include <cmath>

namespace gfx {

namespace {

enum Uniform {
    uVP, uModel, uJoints, uSkinned, uColor, uHasTex, uTex, uMask, uCutoff, uAmbient, uHemiSky, uHemiGround,
    uLightDir, uLightCol, uLightCount, uPointPos, uPointCol, uPointCount, uTint, uUnlit, uAces, uExposure, uDesat,
    uUvScale, uBlob, uFire, uSmoke, uTime, uEmissive, uEmisTex, uHasEmisTex, uEmisFactor, uCamPos, uLightVP, uShadow,
    uHasShadow, uReceiveShadow, kUniformCount
};

constexpr const char* kUniformNames[kUniformCount] = {
    "uVP", "uModel", "uJoints", "uSkinned", "uColor", "uHasTex", "uTex", "uMask", "uCutoff", "uAmbient", "uHemiSky",
    "uHemiGround", "uLightDir", "uLightCol", "uLightCount", "uPointPos", "uPointCol", "uPointCount", "uTint", "uUnlit",
    "uAces", "uExposure", "uDesat", "uUvScale", "uBlob", "uFire", "uSmoke", "uTime", "uEmissive", "uEmisTex",
    "uHasEmisTex", "uEmisFactor", "uCamPos", "uLightVP", "uShadow", "uHasShadow", "uReceiveShadow"};

// One scene program with its main fixed to one branch (see fragmentBranch).
struct GlProgram {
    GLuint id = 0;
    GLint loc[kUniformCount] = {};
    unsigned frame = 0; // the rendered scene whose frame uniforms it holds
    bool failed = false;
};

using shaders::Branch;
using shaders::fragmentBranch;
using shaders::kFirstBranch;
using shaders::kLastBranch;
using shaders::kLightings;

struct GlScene {
    // [1] compiles the sun's shadow taps out, for ground no caster's shadow reaches.
    GlProgram programs[2][(kLastBranch - kFirstBranch + 1) * kLightings];
    GlProgram reliefBaseLevel[2][kLightings];
    // Samplers without anisotropy: the base level alone for magnified ground, and the scene
    // textures' trilinear filter for the reference's magnified ground and the preview's body.
    GLuint baseSampler = 0, trilinearSampler = 0;
    PixelRect view, clip; // the scene's viewport and scissor, in framebuffer pixels
    bool shadowMapped = false; // this scene's frame has the sun's shadow map
    // What the shadow map holds, found at the scene's first lit ground; unbounded when a skin is.
    std::vector<WorldBox> casters;
    bool castersKnown = false, castersBounded = false;
    bool reference = false;
    double (*clock)() = nullptr; // the effects' time; the window library's when unset
    GlProgram referenceProgram; // the reference: picks its branch per draw, filters the shadow tap by tap
    GlProgram* current = nullptr;
    unsigned frame = 0;
    const SceneState* frameScene = nullptr;
    GLuint depthProgram = 0;
    GLint depthVP = -1, depthModel = -1, depthJoints = -1, depthSkinned = -1;
    GLuint quadVao = 0, quadVbo = 0;
    GLuint batchVao = 0, batchVbo = 0; // runs of alike quads, already in world space
    std::vector<float> batchVertices;
    GLuint shadowFbo = 0, shadowTex = 0;
    int shadowEdge = 0;
};

GlScene& gl() {
    static GlScene s;
    return s;
}

bool glLoaded() { return glCreateShader != nullptr; }

GlProgram& branchProgram(Branch b, bool sunShadow = true) {
    const int set = sunShadow ? 0 : 1;
    if (b.baseLevel) return gl().reliefBaseLevel[set][b.unlit];
    return gl().programs[set][(b.code - kFirstBranch) * kLightings + b.unlit];
}

GLint loc(int uniform) { return gl().current->loc[uniform]; }

float effectTime() { return float(gl().clock ? gl().clock() : glfwGetTime()); }

GLuint linkProgram(const char* vs, const char* fs, bool quiet) {
    // Both stages are compiled, so a failing pair reports both logs.
    const GLuint v = compileShader(GL_VERTEX_SHADER, vs);
    const GLuint f = compileShader(GL_FRAGMENT_SHADER, fs);
    if (!v || !f) {
        if (v) glDeleteShader(v);
        if (f) glDeleteShader(f);
        return 0;
    }
    const GLuint p = glCreateProgram();
    glAttachShader(p, v);
    glAttachShader(p, f);
    glLinkProgram(p);
    glDeleteShader(v);
    glDeleteShader(f);
    GLint ok = 0;
    glGetProgramiv(p, GL_LINK_STATUS, &ok);
    if (ok) return p;
    if (!quiet) {
        char log[1024] = {};
        glGetProgramInfoLog(p, sizeof log, nullptr, log);
        logWarn(std::string("3D-Shader-Link-Fehler: ") + log);
    }
    glDeleteProgram(p);
    return 0;
}

// Links the scene program with the given lines after its version line and looks up its uniforms.
bool buildProgram(GlProgram& p, const std::string& defines) {
    std::string fragment = shaders::sceneFragment(shaders::Target::OpenGL);
    fragment.insert(fragment.find('\n') + 1, defines);
    p.id = linkProgram(shaders::sceneVertex(shaders::Target::OpenGL).c_str(), fragment.c_str(), false);
    for (int i = 0; i < kUniformCount; ++i) p.loc[i] = p.id ? glGetUniformLocation(p.id, kUniformNames[i]) : -1;
    return p.id != 0;
}

// The scene program with its main fixed to one branch. Nothing is remembered when the plain
// material (the scene program) fails, so it is tried again on the next call.
bool buildBranch(Branch b, bool sunShadow = true) {
    GlProgram& p = branchProgram(b, sunShadow);
    buildProgram(p, "#define SCENE_BRANCH " + std::to_string(b.code) + "\n#define SCENE_UNLIT " +
                        std::to_string(b.unlit) + (b.baseLevel ? "\n#define SCENE_RELIEF_LOD0\n" : "\n") +
                        (sunShadow ? "" : "#define SCENE_NO_SUN_SHADOW\n"));
    p.failed = (b.code != 0 || b.unlit != 0 || !sunShadow) && !p.id;
    return p.id != 0;
}

using Box = FramebufferBox;

glm::mat4 primitiveMatrix(const SceneInstance& inst, const Primitive& p) {
    if (p.skinned || p.node < 0 || size_t(p.node) >= inst.nodeMatrices.size()) return inst.matrix;
    return inst.matrix * inst.nodeMatrices[size_t(p.node)];
}

// The scene whose sun shadow stage renderShadowsAhead ran this frame, and what it gave.
const SceneState* aheadFor = nullptr;
bool aheadRan = false;
bool groundSplitOn = true;
GroundSplit lastSplit;

// A quad of the opaque pass whose shading reads the sun's shadow map.
bool receivesSunShadow(const SceneQuad& q) {
    return !q.noMask && !q.blob &&
           shaders::readsSunShadow(fragmentBranch(q.smoke, q.fire ? 1 : q.kind, q.blob, q.unlit ? 1 : 0));
}

// How far each renderer's shadow read moves a fragment along its normal first.
constexpr float kGlShadowNormalOffset = 0.035f, kVkShadowNormalOffset = 0.045f;

// World boxes of everything the sun's shadow stage draws for this frame (both renderers leave the
// hull effect out); false when one cannot be bounded.
bool sceneCasterBoxes(const SceneFrame& frame, std::vector<WorldBox>& out) {
    out.clear();
    std::vector<glm::mat4> joints;
    for (const SceneInstance& inst : frame.instances) {
        const Model::Impl& m = *inst.model->impl;
        if (inst.fx == 19 || !m.ready) continue;
        jointMatrices(m, inst.nodeMatrices, joints);
        for (size_t i = 0; i < m.primitives.size(); ++i)
            if (!primitiveCasterBoxes(m.shadowBounds, m.primitives[i], i, primitiveMatrix(inst, m.primitives[i]), joints,
                                      out))
                return false;
    }
    return true;
}

bool translucent(const SceneInstance& inst) { return inst.tint.a < 0.999f; }

void uploadJoints(GLint location, const Model::Impl& m, const SceneInstance& inst, std::vector<glm::mat4>& joints) {
    jointMatrices(m, inst.nodeMatrices, joints);
    if (!joints.empty()) glUniformMatrix4fv(location, GLsizei(joints.size()), GL_FALSE, glm::value_ptr(joints[0]));
}

float quadCutoff(const SceneQuad& q) {
    static constexpr int kParamKinds[] = {3, 8, 9, 10, 13, 14, 15, 17, 18, 20};
    const bool param = q.smoke || std::find(std::begin(kParamKinds), std::end(kParamKinds), q.kind) != std::end(kParamKinds);
    return param ? q.param : 0.5f;
}

// False when the pass did not run: then blob shadows stand in for the shadow map.
// The light's matrix stays with the scene: another scene drawn between this one's shadow stage and
// its frame must not change what this frame reads its shadow map with.
bool shadowPass(SceneState& s) {
    GlScene& g = gl();
    const FrameState& f = s.drawn.frame;
    s.lightMatrix = glm::mat4(1.0f);
    if (!f.shadows || !g.depthProgram || f.shadowMapSize <= 0 || !ensureShadowMap(f.shadowMapSize)) return false;
    GLint oldFbo = 0, oldViewport[4] = {};
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &oldFbo);
    glGetIntegerv(GL_VIEWPORT, oldViewport);
    s.lightMatrix = sunViewProj(f, g.shadowEdge);
    glBindFramebuffer(GL_FRAMEBUFFER, g.shadowFbo);
    glViewport(0, 0, g.shadowEdge, g.shadowEdge);
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
    glDepthFunc(GL_LESS);
    glDisable(GL_BLEND);
    glDisable(GL_CULL_FACE);
    glEnable(GL_POLYGON_OFFSET_FILL);
    glPolygonOffset(1.8f, 4.0f);
    glClear(GL_DEPTH_BUFFER_BIT);
    glUseProgram(g.depthProgram);
    glUniformMatrix4fv(g.depthVP, 1, GL_FALSE, glm::value_ptr(s.lightMatrix));
    std::vector<glm::mat4> joints;
    for (const SceneInstance& inst : s.drawn.instances) {
        const Model::Impl& m = *inst.model->impl;
        if (inst.fx == 19 || !m.ready || !m.vao) continue;
        uploadJoints(g.depthJoints, m, inst, joints);
        glBindVertexArray(m.vao);
        for (const Primitive& p : m.primitives) {
            glUniformMatrix4fv(g.depthModel, 1, GL_FALSE, glm::value_ptr(primitiveMatrix(inst, p)));
            glUniform1i(g.depthSkinned, p.skinned ? 1 : 0);
            glDrawElements(GL_TRIANGLES, p.indexCount, GL_UNSIGNED_INT,
                           reinterpret_cast<const void*>(size_t(p.firstIndex) * sizeof(uint32_t)));
        }
    }
    glDisable(GL_POLYGON_OFFSET_FILL);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glBindFramebuffer(GL_FRAMEBUFFER, GLuint(oldFbo));
    glViewport(oldViewport[0], oldViewport[1], oldViewport[2], oldViewport[3]);
    glEnable(GL_SCISSOR_TEST);
    glDepthFunc(GL_LEQUAL);
    return true;
}

} // namespace

unsigned compileShader(unsigned type, const char* source) {
    const GLuint s = glCreateShader(type);
    glShaderSource(s, 1, &source, nullptr);
    glCompileShader(s);
    GLint ok = 0;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (ok) return s;
    char log[1024] = {};
    glGetShaderInfoLog(s, sizeof log, nullptr, log);
    logWarn(std::string("3D-Shader-Fehler: ") + log);
    glDeleteShader(s);
    return 0;
}

bool loadGlFunctions() {
    static int version = 0;
    if (version) return true;
    version = gladLoadGL(reinterpret_cast<GLADloadfunc>(glfwGetProcAddress));
    if (!version) return false;
    const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    logInfo(std::string("OpenGL-Gerät: ") + (renderer ? renderer : "?"));
    return true;
}

bool ensureSceneProgram() {
    if (vkr::active()) return vks::ensureInit();
    GlScene& g = gl();
    if (branchProgram({}).id) return true;
    if (!glLoaded() || !buildBranch({})) return false;
    if (!g.depthProgram) {
        // Without it only the OpenGL shadows stay off.
        g.depthProgram = linkProgram(shaders::sceneVertex(shaders::Target::OpenGL).c_str(),
                                     shaders::depthFragment(shaders::Target::OpenGL), true);
        if (g.depthProgram) {
            g.depthVP = glGetUniformLocation(g.depthProgram, "uVP");
            g.depthModel = glGetUniformLocation(g.depthProgram, "uModel");
            g.depthJoints = glGetUniformLocation(g.depthProgram, "uJoints");
            g.depthSkinned = glGetUniformLocation(g.depthProgram, "uSkinned");
        }
    }
    const float quad[4][16] = {{-0.5f, -0.5f, 0, 0, 0, 1, 0, 1}, {0.5f, -0.5f, 0, 0, 0, 1, 1, 1},
                               {0.5f, 0.5f, 0, 0, 0, 1, 1, 0}, {-0.5f, 0.5f, 0, 0, 0, 1, 0, 0}};
    glGenVertexArrays(1, &g.quadVao);
    glBindVertexArray(g.quadVao);
    glGenBuffers(1, &g.quadVbo);
    glBindBuffer(GL_ARRAY_BUFFER, g.quadVbo);
    glBufferData(GL_ARRAY_BUFFER, sizeof quad, quad, GL_STATIC_DRAW);
    describeModelVertexLayout();
    glGenVertexArrays(1, &g.batchVao);
    glBindVertexArray(g.batchVao);
    glGenBuffers(1, &g.batchVbo);
    glBindBuffer(GL_ARRAY_BUFFER, g.batchVbo);
    describeModelVertexLayout();
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    return true;
}

bool ensureShadowMap(int requested) {
    if (!glLoaded()) return false;
    GlScene& g = gl();
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    if (maxSize <= 0) maxSize = 2048;
    const int edge = std::clamp(requested, 512, std::max(512, std::min(int(maxSize), 8192)));
    if (g.shadowFbo && g.shadowEdge == edge) return true;
    destroyShadowMap();
    glGenTextures(1, &g.shadowTex);
    glBindTexture(GL_TEXTURE_2D, g.shadowTex);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, edge, edge, 0, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    const float border[4] = {1, 1, 1, 1};
    glTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, border);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
    GLint oldFbo = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &oldFbo);
    glGenFramebuffers(1, &g.shadowFbo);
    glBindFramebuffer(GL_FRAMEBUFFER, g.shadowFbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, g.shadowTex, 0);
    glDrawBuffer(GL_NONE);
    glReadBuffer(GL_NONE);
    const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    glBindFramebuffer(GL_FRAMEBUFFER, GLuint(oldFbo));
    glBindTexture(GL_TEXTURE_2D, 0);
    if (complete) {
        g.shadowEdge = edge;
        return true;
    }
    logWarn("Schattenkarte konnte nicht erstellt werden");
    destroyShadowMap();
    return false;
}

void destroyShadowMap() {
    GlScene& g = gl();
    if (g.shadowFbo) glDeleteFramebuffers(1, &g.shadowFbo);
    if (g.shadowTex) glDeleteTextures(1, &g.shadowTex);
    g.shadowFbo = g.shadowTex = 0;
    g.shadowEdge = 0;
}

int shadowMapEdge() { return gl().shadowEdge; }

void setReferenceShading(bool on) { gl().reference = on; }

void setEffectClock(double (*clock)()) { gl().clock = clock; }

void setGroundSplit(bool on) { groundSplitOn = on; }

void renderShadowsAhead(const ImDrawData* dd) {
    aheadFor = nullptr;
    if (!dd || vkr::active() || !gl().depthProgram) return;
    for (int i = 0; i < dd->CmdListsCount; ++i)
        for (const ImDrawCmd& cmd : dd->CmdLists[i]->CmdBuffer) {
            if (cmd.UserCallback != &Scene::drawCallback || !cmd.UserCallbackData) continue;
            SceneState& s = *static_cast<SceneState*>(cmd.UserCallbackData);
            if (!s.drawn.frame.shadows) continue;
            aheadRan = shadowPass(s);
            aheadFor = &s;
            // What the window's clear and the UI renderer expect.
            glDisable(GL_SCISSOR_TEST);
            glDisable(GL_DEPTH_TEST);
            glBindVertexArray(0);
            glUseProgram(0);
            return;
        }
}

const GroundSplit& lastGroundSplit() { return lastSplit; }

void releaseSceneGl() {
    GlScene& g = gl();
    if (!glLoaded()) return;
    destroyShadowMap();
    for (auto& set : g.programs)
        for (GlProgram& p : set)
            if (p.id) glDeleteProgram(p.id);
    for (auto& set : g.reliefBaseLevel)
        for (GlProgram& p : set)
            if (p.id) glDeleteProgram(p.id);
    if (g.baseSampler) glDeleteSamplers(1, &g.baseSampler);
    if (g.trilinearSampler) glDeleteSamplers(1, &g.trilinearSampler);
    if (g.referenceProgram.id) glDeleteProgram(g.referenceProgram.id);
    if (g.depthProgram) glDeleteProgram(g.depthProgram);
    if (g.quadVao) glDeleteVertexArrays(1, &g.quadVao);
    if (g.quadVbo) glDeleteBuffers(1, &g.quadVbo);
    if (g.batchVao) glDeleteVertexArrays(1, &g.batchVao);
    if (g.batchVbo) glDeleteBuffers(1, &g.batchVbo);
    g = GlScene{};
}

glm::mat4 sunViewProj(const FrameState& frame, int mapEdge) {
    const glm::vec3 d = frame.lights.empty() ? glm::vec3(0, 1, 0) : glm::normalize(frame.lights[0].direction);
    const float e = std::max(frame.shadowHalfExtent, 16.0f);
    const glm::vec3 f = frame.shadowFocus;
    const glm::vec3 up = std::fabs(glm::dot(d, glm::vec3(0, 1, 0))) > 0.92f ? glm::vec3(0, 0, 1) : glm::vec3(0, 1, 0);
    glm::mat4 v = glm::lookAt(f + 160.0f * d, f, up);
    // Snapping the focus to whole texels keeps the shadow edges still while the focus moves.
    const float texel = 2.0f * e / float(std::max(mapEdge, 1));
    glm::vec4 p = v * glm::vec4(f, 1.0f);
    p.x = std::floor(p.x / texel) * texel;
    p.y = std::floor(p.y / texel) * texel;
    const glm::vec3 snapped = glm::vec3(glm::inverse(v) * p);
    v = glm::lookAt(snapped + 160.0f * d, snapped, up);
    return glm::ortho(-e, e, -e, e, 1.0f, 320.0f) * v;
}

namespace {

void setFrameUniforms(const SceneState& s) {
    const GlScene& g = gl();
    const FrameState& f = s.drawn.frame;
    const glm::mat4 vp = f.proj * f.view;
    glUniformMatrix4fv(loc(uVP), 1, GL_FALSE, glm::value_ptr(vp));
    glUniform3fv(loc(uAmbient), 1, glm::value_ptr(f.ambient));
    glUniform3fv(loc(uHemiSky), 1, glm::value_ptr(f.hemiSky));
    glUniform3fv(loc(uHemiGround), 1, glm::value_ptr(f.hemiGround));
    glm::vec3 dirs[4]{}, cols[4]{};
    const int lights = int(std::min<size_t>(f.lights.size(), 4));
    for (int i = 0; i < lights; ++i) {
        dirs[i] = glm::normalize(f.lights[size_t(i)].direction);
        cols[i] = f.lights[size_t(i)].colour;
    }
    glUniform3fv(loc(uLightDir), 4, glm::value_ptr(dirs[0]));
    glUniform3fv(loc(uLightCol), 4, glm::value_ptr(cols[0]));
    glUniform1i(loc(uLightCount), lights);
    glm::vec4 pos[8]{}, pcol[8]{};
    const int points = int(std::min<size_t>(f.pointLights.size(), 8));
    for (int i = 0; i < points; ++i) {
        pos[i] = glm::vec4(f.pointLights[size_t(i)].position, f.pointLights[size_t(i)].radius);
        pcol[i] = glm::vec4(f.pointLights[size_t(i)].colour, 0.0f);
    }
    glUniform4fv(loc(uPointPos), 8, glm::value_ptr(pos[0]));
    glUniform4fv(loc(uPointCol), 8, glm::value_ptr(pcol[0]));
    glUniform1i(loc(uPointCount), points);
    glUniform1i(loc(uAces), f.aces ? 1 : 0);
    glUniform1f(loc(uExposure), f.exposure);
    glUniform1f(loc(uDesat), f.desaturation);
    const glm::vec3 cam = glm::vec3(glm::inverse(f.view)[3]);
    glUniform3fv(loc(uCamPos), 1, glm::value_ptr(cam));
    glUniformMatrix4fv(loc(uLightVP), 1, GL_FALSE, glm::value_ptr(s.lightMatrix));
    glUniform1i(loc(uHasShadow), f.shadows && g.shadowTex ? 1 : 0);
    glUniform1i(loc(uReceiveShadow), 1);
    glUniform1i(loc(uTex), 0);
    glUniform1i(loc(uEmisTex), 1);
    glUniform1i(loc(uShadow), 2);
    glActiveTexture(GL_TEXTURE2);
    glBindTexture(GL_TEXTURE_2D, g.shadowTex);
    glActiveTexture(GL_TEXTURE0);
}

// Makes the program of a branch current: built on the first draw that needs it, given the frame
// uniforms on the first draw of each scene. A branch that cannot be built draws with the plain
// material; the base-level relief falls back to the relief, a branch without the sun's shadow
// taps to the one with them (the same picture where it is used).
void useBranch(Branch b, bool sunShadow = true) {
    GlScene& g = gl();
    GlProgram* p = &branchProgram(b);
    if (!sunShadow && !g.reference) {
        GlProgram& open = branchProgram(b, false);
        if (!open.id && !open.failed) buildBranch(b, false);
        if (open.id) p = &open;
    }
    if (g.reference) {
        p = &g.referenceProgram;
        if (!p->id && !p->failed) p->failed = !buildProgram(*p, "#define SCENE_SHADOW_TAPS\n");
    } else if (!p->id && !p->failed) {
        buildBranch(b);
    }
    if (!p->id && b.baseLevel) {
        b.baseLevel = false;
        p = &branchProgram(b);
        if (!p->id && !p->failed) buildBranch(b);
    }
    if (!p->id) p = &branchProgram({});
    if (p != g.current) {
        glUseProgram(p->id);
        g.current = p;
    }
    if (p->frame != g.frame) {
        p->frame = g.frame;
        setFrameUniforms(*g.frameScene);
    }
}

// The samplers without anisotropy, made at their first use: the base level alone, and the scene
// textures' trilinear filter.
void makePlainSamplers() {
    GlScene& g = gl();
    if (g.baseSampler) return;
    GLuint made[2] = {};
    glGenSamplers(2, made);
    for (GLuint sampler : made) {
        glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, GL_REPEAT);
        glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, GL_REPEAT);
    }
    glSamplerParameteri(made[0], GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glSamplerParameteri(made[1], GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    g.baseSampler = made[0], g.trilinearSampler = made[1];
}

void drawModelsGl(const SceneState& s, bool translucentPass) {
    const float time = effectTime();
    std::vector<glm::mat4> joints;
    for (const SceneInstance& inst : s.drawn.instances) {
        const Model::Impl& m = *inst.model->impl;
        if (translucent(inst) != translucentPass || !m.ready || !m.vao) continue;
        const int unlit = s.drawn.frame.previewLighting && inst.fx == 0 ? 2 : 0;
        const Branch branch = fragmentBranch(false, inst.fx, false, unlit);
        useBranch(branch);
        // The hull's own program drops its back faces, after shading their every pixel block in
        // software; the rasteriser drops the same faces before they are shaded.
        const bool cullBack = branch.code == 19 && gl().current == &branchProgram(branch);
        if (cullBack) {
            glFrontFace(GL_CCW);
            glCullFace(GL_BACK);
            glEnable(GL_CULL_FACE);
        }
        // The quads' values of these stay in a program the quads shared.
        glUniform2f(loc(uUvScale), 1, 1);
        glUniform1i(loc(uBlob), 0);
        glUniform1i(loc(uSmoke), 0);
        glUniform1i(loc(uReceiveShadow), 1);
        glUniform1f(loc(uTime), time);
        uploadJoints(loc(uJoints), m, inst, joints);
        glUniform4fv(loc(uTint), 1, glm::value_ptr(inst.tint));
        glUniform4f(loc(uEmissive), inst.emissive.x, inst.emissive.y, inst.emissive.z, inst.glow);
        glUniform1i(loc(uFire), inst.fx);
        glUniform1i(loc(uUnlit), unlit);
        // The character preview's body shares its textures with the scene's models, but is read
        // without their anisotropic filter.
        if (unlit == 2) {
            makePlainSamplers();
            glBindSampler(0, gl().trilinearSampler);
        }
        glBindVertexArray(m.vao);
        const bool silhouette = inst.tint.r + inst.tint.g + inst.tint.b < 0.001f;
        for (const Primitive& p : m.primitives) {
            glUniformMatrix4fv(loc(uModel), 1, GL_FALSE, glm::value_ptr(primitiveMatrix(inst, p)));
            glUniform1i(loc(uSkinned), p.skinned ? 1 : 0);
            glUniform4fv(loc(uColor), 1, glm::value_ptr(p.baseColor));
            // A picture that failed or found no room has no texture: the primitive draws in its colour.
            auto texture = [&](int32_t i) { return i >= 0 && size_t(i) < m.glTextures.size() ? m.glTextures[size_t(i)] : 0u; };
            const bool hasTex = texture(p.baseColorTexture) != 0;
            glUniform1i(loc(uHasTex), hasTex ? 1 : 0);
            const bool emisTex = !silhouette && texture(p.emissiveTexture) != 0;
            const glm::vec3 emisFactor = silhouette ? glm::vec3(0.0f) : p.emissiveFactor;
            glUniform3fv(loc(uEmisFactor), 1, glm::value_ptr(emisFactor));
            glUniform1i(loc(uHasEmisTex), emisTex ? 1 : 0);
            glActiveTexture(GL_TEXTURE1);
            glBindTexture(GL_TEXTURE_2D, emisTex ? texture(p.emissiveTexture) : 0);
            glActiveTexture(GL_TEXTURE0);
            glBindTexture(GL_TEXTURE_2D, hasTex ? texture(p.baseColorTexture) : 0);
            glUniform1i(loc(uMask), !translucentPass && p.alphaMask ? 1 : 0);
            glUniform1f(loc(uCutoff), p.alphaCutoff);
            glDrawElements(GL_TRIANGLES, p.indexCount, GL_UNSIGNED_INT,
                           reinterpret_cast<const void*>(size_t(p.firstIndex) * sizeof(uint32_t)));
        }
        if (cullBack) glDisable(GL_CULL_FACE);
        if (unlit == 2) glBindSampler(0, 0);
    }
}

// The ground quad's texture is magnified wherever the quad is drawn (the texture is bound).
bool groundMagnified(const SceneQuad& q) {
    const GlScene& g = gl();
    const FrameState& f = g.frameScene->drawn.frame;
    if (q.kind != 7 || !q.texture || !q.heights) return false;
    GLint tw = 0, th = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &tw);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &th);
    return shaders::groundMagnified(f.proj * f.view, q.matrix, q.uvScale, {tw, th}, {g.view.w, g.view.h});
}

// What a magnified relief ground binds for its draw: its sampler and its heights.
void unbindGroundReads() {
    glBindSampler(0, 0);
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, 0);
    glActiveTexture(GL_TEXTURE0);
}

// True when the quad draws with a sampler and heights of its own, which the caller unbinds after its
// draw (unbindGroundReads).
bool setQuadUniforms(const SceneQuad& q, const glm::mat4& model, bool magnified, bool sunShadow = true) {
    GlScene& g = gl();
    const Branch branch = fragmentBranch(q.smoke, q.fire ? 1 : q.kind, q.blob, q.unlit ? 1 : 0, magnified);
    useBranch(branch, sunShadow);
    // Magnified, every filter is the magnification filter: the base level's bilinear texel. Some
    // software drivers run their anisotropic filter even then, which both costs and departs from it.
    const bool baseLevel = branch.baseLevel;
    if (baseLevel) {
        makePlainSamplers();
        glBindSampler(0, g.reference ? g.trilinearSampler : g.baseSampler);
        glActiveTexture(GL_TEXTURE1);
        glBindTexture(GL_TEXTURE_2D, GLuint(q.heights));
        glActiveTexture(GL_TEXTURE0);
    }
    glUniformMatrix4fv(loc(uModel), 1, GL_FALSE, glm::value_ptr(model));
    glUniform1i(loc(uSkinned), 0);
    glUniform2fv(loc(uUvScale), 1, glm::value_ptr(q.uvScale));
    glUniform4f(loc(uColor), 1, 1, 1, 1);
    glUniform4fv(loc(uTint), 1, glm::value_ptr(q.tint));
    glUniform4f(loc(uEmissive), 0, 0, 0, 0);
    glUniform3f(loc(uEmisFactor), 0, 0, 0);
    glUniform1i(loc(uHasEmisTex), 0);
    glUniform1i(loc(uHasTex), q.texture != 0 ? 1 : 0);
    glBindTexture(GL_TEXTURE_2D, GLuint(q.texture));
    glUniform1i(loc(uMask), q.noMask ? 0 : 1);
    glUniform1i(loc(uUnlit), q.unlit ? 1 : 0);
    glUniform1i(loc(uBlob), q.blob ? 1 : 0);
    glUniform1i(loc(uFire), q.fire ? 1 : q.kind);
    glUniform1f(loc(uCutoff), quadCutoff(q));
    glUniform1i(loc(uSmoke), q.smoke ? 1 : 0);
    glUniform1f(loc(uTime), effectTime());
    glUniform1i(loc(uReceiveShadow), !q.unlit && !q.blob ? 1 : 0);
    return baseLevel;
}

// Opaque ground (any opaque quad of the lit material) split by where the sun's shadow can reach it,
// when that is worth doing.
bool splitGround(const SceneQuad& q, GroundSplit& split) {
    GlScene& g = gl();
    const FrameState& f = g.frameScene->drawn.frame;
    if (!groundSplitOn || !receivesSunShadow(q) || g.reference || !g.shadowMapped || f.lights.empty()) return false;
    if (!g.castersKnown) {
        g.castersKnown = true;
        g.castersBounded = sceneCasterBoxes(g.frameScene->drawn, g.casters);
    }
    return g.castersBounded && splitGroundByShadow(f.proj * f.view, q.matrix, kGlShadowNormalOffset, g.frameScene->lightMatrix, g.shadowEdge, g.casters,
                               g.view, g.clip, split);
}

void noteGroundDrawn(const SceneQuad& q, const GroundSplit& split, bool used) {
    if (receivesSunShadow(q)) lastSplit = used ? split : GroundSplit{};
}

void drawQuadGl(const SceneQuad& q) {
    GlScene& g = gl();
    glBindTexture(GL_TEXTURE_2D, GLuint(q.texture));
    const bool magnified = groundMagnified(q);
    GroundSplit split;
    glBindVertexArray(g.quadVao);
    const bool splitUsed = splitGround(q, split);
    noteGroundDrawn(q, split, splitUsed);
    if (splitUsed) {
        // Each rectangle is one scissored draw of the whole quad: the same triangles, so every
        // pixel is covered, interpolated and shaded as by one draw, by one of the two programs.
        for (const bool sunShadow : {false, true}) {
            const auto& rects = sunShadow ? split.shadowed : split.open;
            if (rects.empty()) continue;
            const bool plainSampler = setQuadUniforms(q, q.matrix, magnified, sunShadow);
            for (const PixelRect& r : rects) {
                glScissor(r.x, r.y, r.w, r.h);
                glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
            }
            if (plainSampler) unbindGroundReads();
        }
        glScissor(g.clip.x, g.clip.y, g.clip.w, g.clip.h);
        return;
    }
    const bool plainSampler = setQuadUniforms(q, q.matrix, magnified);
    glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
    if (plainSampler) unbindGroundReads();
}

// Quads that differ only in where they stand draw alike. The hull effect reads the model matrix
// in the vertex stage, so it keeps a draw of its own.
bool drawAlike(const SceneQuad& a, const SceneQuad& b) {
    const int effect = a.fire ? 1 : a.kind;
    return effect != 19 && a.texture == b.texture && a.uvScale == b.uvScale && a.tint == b.tint && a.unlit == b.unlit &&
           a.noMask == b.noMask && a.blob == b.blob && a.fire == b.fire && a.smoke == b.smoke && a.kind == b.kind &&
           a.param == b.param;
}

// Draws the quads `pick` accepts, in their order. A run of neighbours that draw alike (snow flakes,
// rain streaks) goes out as one draw of world-space triangles in the same order, so the picture is
// the same; a software rasteriser pays a large fixed cost for every draw.
template <class Pick>
void drawQuadsGl(const std::vector<SceneQuad>& quads, Pick pick) {
    GlScene& g = gl();
    // The unit quad's fan as two triangles: corner, uv.
    static constexpr float kCorners[6][4] = {{-0.5f, -0.5f, 0, 1}, {0.5f, -0.5f, 1, 1}, {0.5f, 0.5f, 1, 0},
                                             {-0.5f, -0.5f, 0, 1}, {0.5f, 0.5f, 1, 0},  {-0.5f, 0.5f, 0, 0}};
    for (size_t i = 0; i < quads.size();) {
        if (!pick(quads[i])) {
            ++i;
            continue;
        }
        size_t end = i + 1;
        while (end < quads.size() && pick(quads[end]) && drawAlike(quads[i], quads[end])) ++end;
        if (end - i == 1 || !g.batchVao) {
            for (size_t k = i; k < end; ++k) drawQuadGl(quads[k]);
            i = end;
            continue;
        }
        std::vector<float>& v = g.batchVertices;
        v.assign((end - i) * 6 * 16, 0.0f);
        float* out = v.data();
        for (size_t k = i; k < end; ++k) {
            const glm::mat4& m = quads[k].matrix;
            const glm::vec3 n = glm::mat3(m) * glm::vec3(0, 0, 1);
            for (const auto& c : kCorners) {
                const glm::vec4 p = m * glm::vec4(c[0], c[1], 0, 1);
                out[0] = p.x, out[1] = p.y, out[2] = p.z;
                out[3] = n.x, out[4] = n.y, out[5] = n.z;
                out[6] = c[2], out[7] = c[3];
                out += 16;
            }
        }
        glBindTexture(GL_TEXTURE_2D, GLuint(quads[i].texture));
        bool magnified = true;
        for (size_t k = i; k < end && magnified; ++k) magnified = groundMagnified(quads[k]);
        const bool plainSampler = setQuadUniforms(quads[i], glm::mat4(1.0f), magnified);
        glBindVertexArray(g.batchVao);
        glBindBuffer(GL_ARRAY_BUFFER, g.batchVbo);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(v.size() * sizeof(float)), v.data(), GL_STREAM_DRAW);
        glDrawArrays(GL_TRIANGLES, 0, GLsizei((end - i) * 6));
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        if (plainSampler) unbindGroundReads();
        i = end;
    }
}

} // namespace

void Scene::renderGl(SceneState& s, const ImDrawCmd* cmd) {
    if (vkr::active()) {
        renderVulkan(s, cmd);
        return;
    }
    GlScene& g = gl();
    const ImDrawData* dd = ImGui::GetDrawData();
    if (!branchProgram({}).id || !dd || !cmd) return;
    const ImVec2 m = s.drawn.rectMin, M = s.drawn.rectMax;
    float openTop = 0, openBottom = 0;
    uncoveredRows(s.drawn, openTop, openBottom);
    const ImVec2 clipMin(std::max(m.x, cmd->ClipRect.x), std::max({m.y, cmd->ClipRect.y, openTop}));
    const ImVec2 clipMax(std::min(M.x, cmd->ClipRect.z), std::min({M.y, cmd->ClipRect.w, openBottom}));
    if (clipMax.x <= clipMin.x || clipMax.y <= clipMin.y) return;
    const Box view = toFramebuffer(dd, m, M), clip = toFramebuffer(dd, clipMin, clipMax);
    if (view.w <= 0 || view.h <= 0 || clip.w <= 0 || clip.h <= 0) return;
    glViewport(view.x, view.y, view.w, view.h);
    g.view = {view.x, view.y, view.w, view.h};
    g.clip = {clip.x, clip.y, clip.w, clip.h};
    glEnable(GL_SCISSOR_TEST);
    glScissor(clip.x, clip.y, clip.w, clip.h);
    glBindSampler(0, 0);
    glBindSampler(1, 0);
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
    glDepthFunc(GL_LEQUAL);
    if (!s.drawn.frame.keepDepth) glClear(GL_DEPTH_BUFFER_BIT);
    glDisable(GL_BLEND);
    glDisable(GL_CULL_FACE);

    const bool shadowRan = (aheadFor == &s) ? (aheadFor = nullptr, aheadRan) : shadowPass(s);
    glViewport(view.x, view.y, view.w, view.h);
    g.shadowMapped = shadowRan;
    g.castersKnown = false;
    g.casters.clear();

    // Every program the scene draws with gets this scene's frame uniforms on its first draw.
    ++g.frame;
    g.frameScene = &s;
    g.current = nullptr;
    drawQuadsGl(s.drawn.quads, [](const SceneQuad& q) { return !q.noMask && !q.blob; });
    drawModelsGl(s, false);
    glEnable(GL_BLEND);
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glDepthMask(GL_FALSE);
    drawModelsGl(s, true);
    // A shadow map replaces the blobs.
    if (!shadowRan) drawQuadsGl(s.drawn.quads, [](const SceneQuad& q) { return q.blob; });
    drawQuadsGl(s.drawn.quads, [](const SceneQuad& q) { return q.noMask && !q.blob; });

    glDepthMask(GL_TRUE);
    glBindVertexArray(0);
    glActiveTexture(GL_TEXTURE2);
    glBindTexture(GL_TEXTURE_2D, 0);
    glActiveTexture(GL_TEXTURE0);
    glDisable(GL_DEPTH_TEST);
}

bool Scene::renderVulkan(SceneState& s, const ImDrawCmd* cmd) {
    const FrameState& f = s.drawn.frame;
    vks::FrameDesc d;
    d.viewProj = f.proj * f.view;
    d.ambient = f.ambient;
    d.hemiSky = f.hemiSky;
    d.hemiGround = f.hemiGround;
    d.lightCount = int(std::min<size_t>(f.lights.size(), 4));
    for (int i = 0; i < d.lightCount; ++i) {
        d.lightDir[i] = glm::normalize(f.lights[size_t(i)].direction);
        d.lightCol[i] = f.lights[size_t(i)].colour;
    }
    d.pointCount = int(std::min<size_t>(f.pointLights.size(), 8));
    for (int i = 0; i < d.pointCount; ++i) {
        d.pointPos[i] = glm::vec4(f.pointLights[size_t(i)].position, f.pointLights[size_t(i)].radius);
        d.pointCol[i] = glm::vec4(f.pointLights[size_t(i)].colour, 0.0f);
    }
    d.lightVP = s.lightMatrix;
    d.shadows = s.shadowReady;
    d.aces = f.aces;
    d.exposure = f.exposure;
    d.desaturation = f.desaturation;
    d.camPos = glm::vec3(glm::inverse(f.view)[3]);
    ImVec4 clip = cmd ? cmd->ClipRect : ImVec4();
    float openTop = 0, openBottom = 0;
    uncoveredRows(s.drawn, openTop, openBottom);
    clip.y = std::max(clip.y, openTop);
    clip.w = std::min(clip.w, openBottom);
    const bool started = cmd ? vks::beginDraw(clip, s.drawn.rectMin, s.drawn.rectMax, d)
                             : vks::beginDlssDraw(dlss::renderWidth(), dlss::renderHeight(), d);
    if (!started) return false;
    const float time = effectTime();
    // The scene's viewport in pixels, as the magnified check of the relief ground needs it.
    glm::ivec2 viewSize(dlss::renderWidth(), dlss::renderHeight());
    // The ground can be split where the sun's shadow map is read (not on the upscaler's path).
    PixelRect viewBox, clipBox;
    int framebufferHeight = 0;
    bool splits = false;
    std::vector<WorldBox> casters;
    if (const ImDrawData* dd = ImGui::GetDrawData(); cmd && dd) {
        const Box view = toFramebuffer(dd, s.drawn.rectMin, s.drawn.rectMax);
        viewSize = {view.w, view.h};
        const Box c = toFramebuffer(dd, ImVec2(std::max(clip.x, s.drawn.rectMin.x), std::max(clip.y, s.drawn.rectMin.y)),
                                    ImVec2(std::min(clip.z, s.drawn.rectMax.x), std::min(clip.w, s.drawn.rectMax.y)));
        viewBox = {view.x, view.y, view.w, view.h};
        clipBox = {c.x, c.y, c.w, c.h};
        framebufferHeight = int(dd->DisplaySize.y * dd->FramebufferScale.y);
        splits = groundSplitOn && s.shadowReady && !vks::rtShadowsActive() && !f.lights.empty() &&
                 sceneCasterBoxes(s.drawn, casters);
    }
    auto quad = [&](const SceneQuad& q, bool mask) {
        vks::DrawParams p;
        p.model = q.matrix;
        p.tint = q.tint;
        p.uvScale = q.uvScale;
        p.cutoff = quadCutoff(q);
        p.mask = mask;
        p.unlit = q.unlit;
        p.blob = q.blob;
        p.fire = q.fire;
        p.smoke = q.smoke;
        p.effect = q.kind;
        p.time = time;
        vks::Tex* tex = reinterpret_cast<vks::Tex*>(q.texture);
        p.heights = reinterpret_cast<vks::Tex*>(q.heights);
        p.magnified = q.kind == 7 && tex && p.heights &&
                      shaders::groundMagnified(d.viewProj, q.matrix, q.uvScale, vks::textureSize(tex), viewSize);
        GroundSplit split;
        const bool splitUsed =
            mask && splits && receivesSunShadow(q) &&
            splitGroundByShadow(d.viewProj, q.matrix, kVkShadowNormalOffset, d.lightVP, vks::shadowMapEdge(), casters,
                                viewBox, clipBox, split);
        noteGroundDrawn(q, split, splitUsed);
        if (splitUsed) {
            // As on OpenGL: scissored draws of the whole quad, each pixel by one of them.
            for (const bool open : {true, false}) {
                p.noSunShadow = open;
                for (const PixelRect& r : open ? split.open : split.shadowed) {
                    vks::narrowScissor(r.x, framebufferHeight - (r.y + r.h), r.w, r.h);
                    vks::drawQuad(tex, p);
                }
            }
            vks::narrowScissor(0, 0, 0, 0);
            return;
        }
        vks::drawQuad(tex, p);
    };
    auto models = [&](bool translucentPass) {
        std::vector<glm::mat4> joints;
        for (const SceneInstance& inst : s.drawn.instances) {
            const Model::Impl& m = *inst.model->impl;
            if (translucent(inst) != translucentPass || !m.ready || !m.vkMesh) continue;
            jointMatrices(m, inst.nodeMatrices, joints);
            if (!joints.empty()) vks::setJoints(joints.data(), int(joints.size()));
            const bool silhouette = inst.tint.r + inst.tint.g + inst.tint.b < 0.001f;
            for (const Primitive& p : m.primitives) {
                auto tex = [&](int i) {
                    return i >= 0 && size_t(i) < m.vkTextures.size() ? m.vkTextures[size_t(i)] : nullptr;
                };
                vks::DrawParams dp;
                dp.model = primitiveMatrix(inst, p);
                dp.skinned = p.skinned;
                dp.color = p.baseColor;
                dp.tint = inst.tint;
                dp.effect = inst.fx;
                dp.glow = inst.glow;
                dp.emissive = silhouette ? glm::vec3(0.0f) : inst.emissive;
                dp.emisFactor = silhouette ? glm::vec3(0.0f) : p.emissiveFactor;
                dp.mask = !translucentPass && p.alphaMask;
                dp.cutoff = p.alphaCutoff;
                dp.time = time;
                vks::drawMesh(m.vkMesh, uint32_t(p.firstIndex), uint32_t(p.indexCount), tex(p.baseColorTexture),
                              silhouette ? nullptr : tex(p.emissiveTexture), dp);
            }
        }
    };
    vks::setTransparentPass(false);
    for (const SceneQuad& q : s.drawn.quads)
        if (!q.noMask && !q.blob) quad(q, true);
    models(false);
    vks::setTransparentPass(true);
    models(true);
    // Unlike OpenGL, blobs stay under a shadow map here.
    for (const SceneQuad& q : s.drawn.quads)
        if (q.blob) quad(q, false);
    for (const SceneQuad& q : s.drawn.quads)
        if (q.noMask && !q.blob) quad(q, false);
    return true;
}

} // namespace gfx
