/*
 * Collects a frame's lights, models and quads in state_->recorded, then hands them to
 * state_->drawn, the side the renderers read. begin must come first; end prepares the sun's
 * shadows if needed, commits, and queues a callback that renders while the UI's draw list is
 * processed. With a recording attached, the drawing calls are stored as SceneCalls first and go no
 * further unless passThrough is on. The free functions turn effect names, blob shadows, covered
 * rows and colours into values the renderers or callers can use directly.
 */
#include "gfx/scene.h"

#include "gfx/texture3d.h"
#include "vk/vkr.h"

#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace gfx {

Scene::Scene() : state_(std::make_unique<SceneState>()) {}
Scene::~Scene() = default;

// A true result tells the caller to return at once. With passThrough on the call is stored and
// then carried out as well.
bool Scene::recordOnly(SceneCall&& call) {
    if (!recording_) return false;
    recording_->calls.push_back(std::move(call));
    return !recording_->passThrough;
}

void Scene::begin(const FrameState& frame, ImVec2 rectMin, ImVec2 rectMax) {
    // Reset and counted ahead of the recording check, so the triangle count also works for a scene
    // that is only watched.
    trianglesAdded_ = 0;
    if (recording_) {
        SceneCall c;
        c.kind = SceneCall::Kind::Begin;
        c.frame = frame;
        c.rectMin = rectMin;
        c.rectMax = rectMax;
        if (recordOnly(std::move(c))) return;
    }
    SceneFrame& r = state_->recorded;
    r.frame = frame;
    r.rectMin = rectMin;
    r.rectMax = rectMax;
    // The new recording has no shadows yet; end prepares them unless prepareShadows is called
    // before it.
    state_->shadowReady = false;
    state_->shadowsPrepared = false;
    r.instances.clear();
    r.quads.clear();
}

void Scene::addPointLight(const glm::vec3& position, float radius, const glm::vec3& colour) {
    if (recording_) {
        SceneCall c;
        c.kind = SceneCall::Kind::PointLight;
        c.position = position;
        c.size = radius;
        c.colour = colour;
        if (recordOnly(std::move(c))) return;
    }
    auto& lights = state_->recorded.frame.pointLights;
    // The renderers read at most eight point lights. Those already in the frame given to begin
    // count too, and further ones are dropped.
    if (lights.size() >= 8) return;
    lights.push_back({position, radius > 0.5f ? radius : 0.5f, colour});
}

void Scene::addModel(const std::shared_ptr<Model>& model, const glm::mat4& matrix, const std::vector<AnimLayer>& layers,
                     const glm::vec4& tint, const glm::vec3& emissive, int fx, float glow) {
    if (model) trianglesAdded_ += double(model->triangles());
    if (recording_) {
        SceneCall c;
        c.kind = SceneCall::Kind::Model;
        c.model = model;
        c.layers = layers;
        c.matrix = matrix;
        c.tint = tint;
        c.colour = emissive;
        c.fx = fx;
        c.size = glow;
        if (recordOnly(std::move(c))) return;
    }
    if (!model) return;
    model->impl->poll();
    // A model that is not ready is left out of this frame only; the caller adds it again in the
    // next.
    if (!model->impl->ready) return;
    for (const AnimLayer& layer : layers)
        if (layer.clip) layer.clip->impl->poll();
    SceneInstance inst;
    // The shared pointer keeps the model alive until the render has read it, and the pose is
    // worked out now, so the layers need not outlive this call.
    inst.model = model;
    inst.matrix = matrix;
    inst.nodeMatrices = model->pose(layers);
    inst.tint = tint;
    inst.emissive = emissive;
    inst.fx = fx;
    inst.glow = std::clamp(glow, 0.0f, 0.55f);
    state_->recorded.instances.push_back(std::move(inst));
}

namespace {

struct Effect {
    const char* name;
    int kind;
    // fire makes the renderers send effect 1 in place of kind, which is why ":fire" can carry kind
    // 0.
    bool fire, smoke;
    // Quads without noMask draw in the opaque, alpha-tested pass; those with it are blended later
    // without writing depth.
    bool noMask;
    bool keepUv;  // the caller's UV scale stays; otherwise (1, 1) and its X becomes the parameter
    bool param;   // the parameter is the caller's UV scale X
};

// Built-in effects drawn by the scene shader instead of a texture.
constexpr Effect kEffects[] = {
    {":fire", 0, true, false, true, true, false},
    {":bird", 13, false, false, true, false, true},
    {":ghost", 20, false, false, true, false, true},
    {":eye_aura", 22, false, false, true, false, false},
    {":leaf", 8, false, false, true, false, true},
    {":branch", 9, false, false, false, false, true},
    {":rock", 10, false, false, false, false, true},
    {":splinter", 14, false, false, true, false, true},
    {":alloy_flame", 17, false, false, true, false, true},
    {":alloy_spark", 18, false, false, true, false, true},
    {":storm_ground", 16, false, false, true, false, false},
    {":rain", 2, false, false, true, false, true},
    {":splash", 3, false, false, true, false, true},
    {":bolt", 4, false, false, true, false, true},
    {":aura", 5, false, false, true, false, true},
    {":swipe", 6, false, false, true, false, true},
    {":click_smoke", 0, false, true, true, false, true},
};

} // namespace

// Tries the storm prefix, then the effect table, then a texture. For example ":leaf" with a UV
// scale of (3, 1) gives kind 8, UV scale (1, 1) and param 3. A colon name that matches no effect
// goes on to the texture lookup.
bool quadForName(const std::string& name, const glm::mat4& matrix, glm::vec2 uvScale, const glm::vec4& tint,
                 bool unlit, bool noMask, bool alt, SceneQuad& q) {
    q = SceneQuad{};
    q.matrix = matrix;
    q.tint = tint;
    if (name.size() > 1 && name[0] == ':') {
        static constexpr char kStorm[] = ":storm_rain";
        // Only the 11-character prefix is compared, because a digit may follow: ":storm_rain2"
        // gives param 2, and no digit gives 0.
        if (name.compare(0, sizeof(kStorm) - 1, kStorm) == 0) {
            q.kind = 15;
            q.unlit = q.noMask = true;
            q.uvScale = uvScale;
            q.param = name.size() > 11 ? float(name[11] - '0') : 0.0f;
            return true;
        }
        for (const Effect& e : kEffects) {
            if (name.size() != std::strlen(e.name) || name != e.name) continue;
            q.kind = e.kind;
            q.fire = e.fire;
            q.smoke = e.smoke;
            q.unlit = true;
            // For kind 14 the tint decides the pass: opaque pieces are alpha-tested and write
            // depth, and those fading below 0.99 are blended.
            q.noMask = e.kind == 14 ? tint.a < 0.99f : e.noMask;
            q.uvScale = e.keepUv ? uvScale : glm::vec2(1.0f);
            q.param = e.param ? uvScale.x : 0.0f;
            return true;
        }
    }
    // An empty name means a plain tinted quad with texture 0, while a named texture that yields 0
    // makes the call fail, so the quad is skipped rather than drawn untextured.
    q.texture = name.empty() ? 0 : texture3d(name, alt);
    if (!name.empty() && q.texture == 0) return false;
    if (alt) q.heights = reliefHeights3d(name);
    q.unlit = unlit;
    q.noMask = noMask;
    q.uvScale = uvScale;
    // Kind 7 is the relief ground, the only one given a heights texture.
    q.kind = alt ? 7 : 0;
    return true;
}

void Scene::addQuad(const std::string& name, const glm::mat4& matrix, glm::vec2 uvScale, const glm::vec4& tint, bool unlit,
                    bool noMask, bool alt) {
    trianglesAdded_ += 2;
    if (recording_) {
        SceneCall c;
        c.kind = SceneCall::Kind::Quad;
        c.name = name;
        c.matrix = matrix;
        c.uvScale = uvScale;
        c.tint = tint;
        c.unlit = unlit;
        c.noMask = noMask;
        c.alt = alt;
        if (recordOnly(std::move(c))) return;
    }
    // Checked before quadForName, so no texture is looked up while the scene program is
    // unavailable.
    if (!ensureSceneProgram()) return;
    SceneQuad q;
    if (quadForName(name, matrix, uvScale, tint, unlit, noMask, alt, q)) state_->recorded.quads.push_back(q);
}

// Reads the first light, or a fixed direction without lights. The default (0.55, 0.4) normalises
// to about (0.81, 0.59), which for size 1 moves the centre by about (0.23, 0.025, 0.16).
SceneQuad blobShadowQuad(const FrameState& frame, const glm::vec3& position, float size, float opacity) {
    glm::vec2 h = frame.lights.empty() ? glm::vec2(0.55f, 0.4f)
                                       : glm::vec2(frame.lights[0].direction.x, frame.lights[0].direction.z);
    const float len2 = glm::dot(h, h);
    // A light straight overhead has no horizontal part; the fixed direction avoids a division by
    // zero.
    h = len2 <= 0.000001f ? glm::vec2(0.0f, 1.0f) : h / std::sqrt(len2);
    // The small lift keeps the quad from sharing its depth with a ground at the same height.
    const glm::vec3 centre = position + glm::vec3(h.x, 0.0f, h.y) * 0.28f * size + glm::vec3(0.0f, 0.025f, 0.0f);
    glm::mat4 m = glm::translate(glm::mat4(1.0f), centre);
    // The matrices apply to the quad in reverse order: scale, lay flat facing up, turn, move.
    // Local y ends up along h and x across it, so the 2.85 side lies across the light's direction.
    m = glm::rotate(m, std::atan2(h.x, h.y), glm::vec3(0, 1, 0));
    m = glm::rotate(m, -glm::half_pi<float>(), glm::vec3(1, 0, 0));
    m = glm::scale(m, glm::vec3(2.85f * size, 1.85f * size, 1.0f));
    SceneQuad q;
    q.matrix = m;
    // The cap of 0.72 is reached from an opacity of about 0.63.
    q.tint = glm::vec4(0.0f, 0.0f, 0.0f, std::clamp(opacity * 1.15f, 0.0f, 0.72f));
    q.unlit = q.noMask = q.blob = true;
    return q;
}

void Scene::addBlobShadow(const glm::vec3& position, float size, float opacity) {
    trianglesAdded_ += 2;
    if (recording_) {
        SceneCall c;
        c.kind = SceneCall::Kind::BlobShadow;
        c.position = position;
        c.size = size;
        c.strength = opacity;
        if (recordOnly(std::move(c))) return;
    }
    if (!ensureSceneProgram()) return;
    // The light comes from the recorded frame, so begin must have run.
    state_->recorded.quads.push_back(blobShadowQuad(state_->recorded.frame, position, size, opacity));
}

// Draws the recorded instances, so call it after the last addModel and before the main pass. It
// tries ray-traced shadows first and falls back to a shadow map; shadowReady is set only when one
// of them succeeds.
void Scene::prepareShadows() {
    if (recording_ && recordOnly(SceneCall{.kind = SceneCall::Kind::PrepareShadows})) return;
    state_->shadowReady = false;
    // Set before the early returns, so end does not try again after a failed attempt.
    state_->shadowsPrepared = true;
    const FrameState& f = state_->recorded.frame;
    if (!vkr::active() || !f.shadows || !vks::ensureInit() || vkr::inMainPass()) return;
    const glm::vec3 sun = f.lights.empty() ? glm::vec3(0.4f, 0.85f, 0.3f) : glm::normalize(f.lights[0].direction);
    vks::setRtShadows(f.rtShadows);
    const bool rt = f.rtShadows && vkr::rayQuerySupported() && vks::rtShadowsEnabled();
    if (!rt && f.shadowMapSize <= 0) return;
    // The edge must equal the one given to beginShadows, since sunViewProj snaps to whole texels:
    // a half extent of 46 gives 92 / 2048, about 0.045 units each.
    state_->lightMatrix = vks::clipFix() * sunViewProj(f, 2048);
    // Shared by both attempts, because a failed ray-traced one must submit every caster again for
    // the map.
    auto casters = [&] {
        std::vector<glm::mat4> joints;
        for (const SceneInstance& inst : state_->recorded.instances) {
            const Model::Impl& m = *inst.model->impl;
            // Effect 19, the hull, casts no shadow.
            if (inst.fx == 19 || !m.ready || !m.vkMesh) continue;
            jointMatrices(m, inst.nodeMatrices, joints);
            for (const Primitive& p : m.primitives) {
                // Joints already place skinned vertices, so these take the instance matrix alone.
                // A missing or out-of-range node does the same.
                const glm::mat4 world = p.skinned || p.node < 0 || size_t(p.node) >= inst.nodeMatrices.size()
                                            ? inst.matrix
                                            : inst.matrix * inst.nodeMatrices[size_t(p.node)];
                vks::addShadowCaster(m.vkMesh, uint32_t(p.firstIndex), uint32_t(p.indexCount), world, p.skinned,
                                     joints.empty() ? nullptr : joints.data(), joints.size());
            }
        }
    };
    if (rt) {
        if (vks::beginShadows(2048, state_->lightMatrix, sun)) {
            casters();
            vks::endShadows();
            // Asked only after endShadows: beginning the stage does not yet prove that ray-traced
            // shadows are in use.
            if (vks::rtShadowsActive()) {
                state_->shadowReady = true;
                return;
            }
        }
        vks::setRtShadows(false);
    }
    if (f.shadowMapSize > 0 && vks::beginShadows(2048, state_->lightMatrix, sun)) {
        casters();
        vks::endShadows();
        state_->shadowReady = true;
    }
}

// The lists are swapped rather than copied, so recorded is left with the previously drawn ones
// until begin clears them. The frame and rectangle are copied, which keeps projectToScreen working
// after end.
void Scene::commit() {
    if (recording_ && recordOnly(SceneCall{.kind = SceneCall::Kind::Commit})) return;
    state_->drawn.frame = state_->recorded.frame;
    state_->drawn.rectMin = state_->recorded.rectMin;
    state_->drawn.rectMax = state_->recorded.rectMax;
    // Bands belong to one committed frame, so coverRows has to come after this.
    state_->drawn.coveredRows.clear();
    std::swap(state_->drawn.instances, state_->recorded.instances);
    std::swap(state_->drawn.quads, state_->recorded.quads);
}

void Scene::end(ImDrawList* drawList) {
    if (recording_ && recordOnly(SceneCall{.kind = SceneCall::Kind::End})) return;
    if (!ensureSceneProgram() || !drawList) return;
    // Its own steps are not calls of the caller's.
    SceneRecording* watching = std::exchange(recording_, nullptr);
    // On Vulkan the sun's shadow map is drawn now, before the frame's main pass begins, unless the
    // screen already drew it for this recording.
    if (vkr::active() && !state_->shadowsPrepared) prepareShadows();
    // The recording is detached around this step, or commit would be stored as a call of its own
    // and, without passThrough, skipped.
    commit();
    recording_ = watching;
    // The callback gets a bare pointer to the state: the scene must live until the draw list is
    // rendered, and another commit before then changes what it draws.
    drawList->AddCallback(&Scene::drawCallback, state_.get());
    // Has the UI's backend restore its own render state, which the scene's draw has changed.
    drawList->AddCallback(ImDrawCallback_ResetRenderState, nullptr);
}

// Renders the committed side without a draw command, which takes the upscaler's path in
// renderVulkan; commit must come first.
bool Scene::renderNow() {
    if (recording_ && recordOnly(SceneCall{.kind = SceneCall::Kind::RenderNow})) return false;
    if (!vkr::active()) return false;
    return renderVulkan(*state_, nullptr);
}

// Undoes the swap of commit and puts the frame back, so the same recording can be committed again.
// The shadow flags stay, and end will not prepare the shadows twice.
void Scene::uncommit() {
    if (recording_ && recordOnly(SceneCall{.kind = SceneCall::Kind::Uncommit})) return;
    std::swap(state_->drawn.instances, state_->recorded.instances);
    std::swap(state_->drawn.quads, state_->recorded.quads);
    state_->recorded.frame = state_->drawn.frame;
    state_->recorded.rectMin = state_->drawn.rectMin;
    state_->recorded.rectMax = state_->drawn.rectMax;
}

// renderShadowsAhead finds scenes in the draw data by comparing callbacks with this function, so
// scenes must be queued through it.
void Scene::drawCallback(const ImDrawList*, const ImDrawCmd* cmd) {
    if (cmd && cmd->UserCallbackData) renderGl(*static_cast<SceneState*>(cmd->UserCallbackData), cmd);
}

void Scene::coverRows(float top, float bottom) {
    if (std::isfinite(top) && std::isfinite(bottom) && bottom > top) state_->drawn.coveredRows.emplace_back(top, bottom);
}

// Shrinks one range from both ends; a band in the middle changes nothing. With rows 0 to 1000 and
// bands (0, 100.5) and (90, 300), top goes to 99, which lies in the second band, then to 299.
void uncoveredRows(const SceneFrame& frame, float& top, float& bottom) {
    top = frame.rectMin.y;
    bottom = frame.rectMax.y;
    // A band may reach the open rows only through another band, so the bands are tried again until
    // none moves an edge. One row of margin on the open side keeps rows the band covers in part.
    for (bool moved = true; moved && top < bottom;) {
        moved = false;
        for (const ImVec2& band : frame.coveredRows) {
            // An edge moves only if it gets strictly further in, which also ends the outer loop.
            if (band.x <= top && top < band.y && std::floor(band.y) - 1.0f > top) {
                top = std::floor(band.y) - 1.0f;
                moved = true;
            }
            if (band.x < bottom && bottom <= band.y && std::ceil(band.x) + 1.0f < bottom) {
                bottom = std::ceil(band.x) + 1.0f;
                moved = true;
            }
        }
    }
}

bool Scene::projectToScreen(const glm::vec3& world, ImVec2& out) const {
    const SceneFrame& r = state_->recorded;
    const glm::vec4 clip = r.frame.proj * r.frame.view * glm::vec4(world, 1.0f);
    // Points at or behind the camera would divide by zero or come out mirrored.
    if (clip.w <= 0.0001f) return false;
    out.x = (clip.x / clip.w * 0.5f + 0.5f) * (r.rectMax.x - r.rectMin.x) + r.rectMin.x;
    // y is flipped because display rows count downwards. A point outside the rectangle still
    // counts as projected.
    out.y = (0.5f - clip.y / clip.w * 0.5f) * (r.rectMax.y - r.rectMin.y) + r.rectMin.y;
    // Labels are placed on this point; a NaN one would reach the draw list's rounded shapes.
    return std::isfinite(out.x) && std::isfinite(out.y);
}

// Undoes the sRGB curve per channel: 0xFF8000 at intensity 1 gives about (1, 0.216, 0). Bits above
// the low 24 are ignored.
glm::vec3 hexToLinear(uint32_t rgb, float intensity) {
    auto channel = [](uint32_t v) {
        const float c = float(v & 0xFF) / 255.0f;
        return c < 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
    };
    return glm::vec3(channel(rgb >> 16), channel(rgb >> 8), channel(rgb)) * intensity;
}

} // namespace gfx
