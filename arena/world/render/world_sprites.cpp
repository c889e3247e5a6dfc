// Small drawing routines the world passes share: camera-facing sprites, ground markers, relation
// rings, the fire bottle, net panels, thrown spears and lances, the darkness of blindness and the
// screen blood of the own death.
#include "arena/session/arena_screen.h"

#include "app/app_context.h"
#include "arena/world/render/render_math.h"
#include "gfx/scene.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>

// Works the axis out from viewMatrix on each call, whereas drawSprite reads frameRight, which
// drawWorld sets once near the start of the frame.
glm::vec3 ArenaScreen::cameraRight() const { return wr::cameraAxes(viewMatrix).right; }
glm::vec3 ArenaScreen::cameraUp() const { return wr::cameraAxes(viewMatrix).up; }

// Needs frameRight and frameUp, so drawWorld must have stored this frame's camera axes before any
// pass gets here. The two axes scaled by w and h span the quad, their cross product is its normal,
// and p is its origin.
void ArenaScreen::drawSprite(const std::string& name, const glm::vec3& p, float w, float h, const glm::vec4& tint) {
    const glm::vec3 r = frameRight * w, u = frameUp * h;
    scene.addQuad(name, wr::columns(r, u, glm::cross(frameRight, frameUp), p), glm::vec2(1, 1), tint, true, true, false);
}

void ArenaScreen::drawFacingArrow(float a, float b, float c, const glm::vec4& tint) {
    // Yaw 0 looks along +z, so the forward vector is (sin, cos) and s is its perpendicular on the
    // ground. With yaw 0 and a = 2 the spike lands at playerZ + 2, b long and c wide.
    const glm::vec3 f(std::sin(playerYaw), 0, std::cos(playerYaw)), s(std::cos(playerYaw), 0, -std::sin(playerYaw));
    const glm::vec3 p = glm::vec3(playerX, 0.06f, playerZ) + f * a;
    scene.addQuad(":ground_spike", wr::columns(s * c, f * b, glm::vec3(0, 1, 0), glm::vec3(p.x, 0.06f, p.z)), glm::vec2(1, 1),
                  tint, true, true, false);
}

void ArenaScreen::drawRelationRing(float x, float z, float yaw, int64_t clanId) {
    const int r = clanRelationOf(clanId);
    // Relation 0 has no marker at all, so the first table entry is only a placeholder that keeps
    // the indices aligned.
    if (r == 0) return;
    static constexpr uint32_t kColours[] = {0, 0x00AA44, 0xAA0000, 0xCCCC00, 0x0066CC};
    // Relation 5 is white and is picked before the lookup, because the table ends at index 4.
    const glm::vec4 tint(r == 5 ? glm::vec3(1) : gfx::hexToLinear(kColours[r], 1.0f), 0.88f);
    // The quad stands in the xy plane, so it is scaled first and then tipped by -90 degrees to lie
    // flat. Its height of 0.045 stays below the spike's 0.06, which keeps the two flat quads out
    // of one plane.
    scene.addQuad(":ground_ring", wr::T(x, 0.045f, z) * wr::Rx(-wr::kPi / 2) * wr::S(2.53f, 2.53f, 1), glm::vec2(1, 1), tint,
                  true, true, false);
    const glm::vec3 side(std::cos(yaw), 0, -std::sin(yaw)), f(std::sin(yaw), 0, std::cos(yaw));
    scene.addQuad(":ground_spike",
                  wr::columns(side * 0.552f, f * 0.69f, glm::vec3(0, 1, 0),
                              glm::vec3(x + std::sin(yaw) * 1.656f, 0.06f, z + std::cos(yaw) * 1.656f)),
                  glm::vec2(1, 1), tint, true, true, false);
}

void ArenaScreen::drawBrandBottle(const glm::vec3& p) {
    drawSprite(":brand_bottle", p, 0.62f, 1.35f, glm::vec4(1));
    // The factor swings between 0.56 and 1.0 about four and a half times a second, so the flame's
    // width runs from roughly 0.16 to 0.28. It depends on time alone, so all bottles flicker in
    // step.
    const float f = float(std::sin(now() * 28.0)) * 0.22f + 0.78f;
    drawSprite(":brand_flame", p + glm::vec3(0, 0.72f, 0), f * 0.28f, f * 0.52f, glm::vec4(1, 1, 1, 0.95f));
}

void ArenaScreen::drawNetPanel(float theta, float a, float b, float c, float d, float e, float t, float x, float z,
                               const std::string& texture) {
    const float s = std::sin(theta), k = std::cos(theta);
    // The lower edge sways by 0.05 around d. Adding theta to the phase keeps panels at different
    // angles from moving together.
    const float m = std::sin(t * 0.9f + theta) * 0.05f + d;
    const float q = e + 0.35f;
    // At theta 0 outward is +z and sideways is +x: the top edge sits at (x + e, b, z - 0.12) and
    // the bottom edge at (x + e + 0.35, c, z + m). The panel therefore flares outwards and slants
    // sideways as it goes down.
    const glm::vec3 top(x - s * 0.12f + k * e, b, z - k * 0.12f - s * e);
    const glm::vec3 bottom(x + s * m + k * q, c, z + k * m - s * q);
    const glm::vec3 A(k * a, 0, -s * a), V = top - bottom;
    // When the edge and the slope are parallel or zero their cross product has no direction, so
    // the normal falls back to straight up.
    const glm::vec3 n = wr::normalizeOr(glm::cross(A, V), glm::vec3(0, 1, 0), 0.000001f);
    scene.addQuad(texture, wr::columns(A, V, n, (top + bottom) * 0.5f), glm::vec2(1, 1), glm::vec4(1, 1, 1, 0.96f), true, true,
                  false);
}

bool ArenaScreen::drawProjectileModel(const std::shared_ptr<gfx::Model>& model, float length, const Projectile& p, float x,
                                      float z) {
    // False tells the caller that nothing was drawn because the model is absent or still loading.
    if (!model || !model->ready()) return false;
    const glm::vec3 e = model->boundsMax() - model->boundsMin();
    glm::vec3 l(1, 0, 0);
    float longest = e.x;
    // The longest side of the bounding box is taken as the shaft. Extents of (0.2, 0.2, 1.8)
    // choose z, and a length of 2.7 then scales by 1.5. On a tie y wins over the others, and z
    // over x.
    if (e.y >= e.x && e.y >= e.z) l = glm::vec3(0, 1, 0), longest = e.y;
    else if (e.z >= e.x && e.z >= e.y) l = glm::vec3(0, 0, 1), longest = e.z;
    const glm::vec3 d = wr::normalizeOr(glm::vec3(p.dirX, 0, p.dirZ), glm::vec3(0, 0, 1));
    const glm::vec3 centre = (model->boundsMin() + model->boundsMax()) * 0.5f;
    // Read from right to left: centre the box on the origin, scale, turn the shaft onto the flight
    // direction, then move into place. Without the centring first, a model with an off-centre
    // origin would swing away from (x, z). The 0.001 floor avoids dividing by zero for an empty
    // box.
    const glm::mat4 m = wr::T(x, 1.05f, z) * wr::turnOnto(l, d, glm::vec3(0, 1, 0)) * wr::S(length / std::max(0.001f, longest)) *
                        wr::T(-centre);
    scene.addModel(model, m, {}, glm::vec4(1), glm::vec3(0), 0, 0);
    return true;
}

bool ArenaScreen::drawLanceModel(const std::shared_ptr<gfx::Model>& model, const Projectile& p, float x, float z) {
    if (!model || !model->ready()) return false;
    // Unlike drawProjectileModel, this takes the axis from the model itself, uses a fixed scale
    // and does not recentre, so the model's own origin lands at (x, 1, z).
    const glm::vec3 a = wr::normalizeOr(model->flagAxis(), glm::vec3(0, 1, 0));
    const glm::vec3 d = wr::normalizeOr(glm::vec3(p.dirX, 0, p.dirZ), glm::vec3(0, 0, 1));
    scene.addModel(model, wr::T(x, 1.0f, z) * wr::turnOnto(a, d, glm::vec3(0, 1, 0)) * wr::S(0.38f), {}, glm::vec4(1), glm::vec3(0),
                   0, 0);
    return true;
}

// The blinded ids, worked out again only when the marks changed (one was given, extended or
// swept), so each actor's test is one lookup rather than a walk over every mark.
const ArenaScreen::BlindIndex& ArenaScreen::blindIndex() const {
    BlindIndex& b = blindIndexCache;
    // Address and count alone would miss a mark changed in place, such as an extended one, so any
    // code that edits statusEffects must also change statusEffectsVersion.
    if (b.marks == statusEffects.data() && b.count == statusEffects.size() && b.version == statusEffectsVersion) return b;
    b = BlindIndex{statusEffects.data(), statusEffects.size(), statusEffectsVersion, {}, {}};
    for (const StatusEffect& s : statusEffects) {
        if (s.kind != 3) continue;
        // With several marks on one target the latest expiry wins: 12 and 15 give 15. Id 0 means
        // the mark names no such target.
        if (s.enemyId != 0) b.enemies[s.enemyId] = std::max(b.enemies[s.enemyId], s.expiresAt);
        if (s.playerId != 0) b.players[s.playerId] = std::max(b.players[s.playerId], s.expiresAt);
    }
    return b;
}

bool ArenaScreen::enemyBlinded(int32_t enemyId) const {
    const auto& until = blindIndex().enemies;
    const auto it = until.find(enemyId);
    // The index is not rebuilt when a mark merely runs out, so the expiry has to be compared with
    // the clock here.
    return enemyId != 0 && it != until.end() && it->second > now();
}

bool ArenaScreen::playerBlinded(int64_t playerId) const {
    const auto& until = blindIndex().players;
    const auto it = until.find(playerId);
    return playerId != 0 && it != until.end() && it->second > now();
}

namespace {

// A 48-segment ring from r0 (colour c0) to r1 (colour c1), two triangles per segment, all on the
// font atlas's white texel so it needs no texture of its own.
void drawAnnulus(ImDrawList* dl, ImVec2 centre, float r0, float r1, ImU32 c0, ImU32 c1, ImVec2 uv) {
    constexpr int kSegments = 48;
    // The reserved counts must match the writes below exactly: 288 indices and 192 vertices for 48
    // segments.
    dl->PrimReserve(kSegments * 6, kSegments * 4);
    for (int i = 0; i < kSegments; ++i) {
        const float a0 = float(i) * wr::kTau / kSegments, a1 = float(i + 1) * wr::kTau / kSegments;
        // Read before the four vertex writes, since each of them advances _VtxCurrentIdx.
        const ImDrawIdx base = ImDrawIdx(dl->_VtxCurrentIdx);
        dl->PrimWriteVtx(ImVec2(centre.x + std::cos(a0) * r0, centre.y + std::sin(a0) * r0), uv, c0);
        dl->PrimWriteVtx(ImVec2(centre.x + std::cos(a1) * r0, centre.y + std::sin(a1) * r0), uv, c0);
        dl->PrimWriteVtx(ImVec2(centre.x + std::cos(a1) * r1, centre.y + std::sin(a1) * r1), uv, c1);
        dl->PrimWriteVtx(ImVec2(centre.x + std::cos(a0) * r1, centre.y + std::sin(a0) * r1), uv, c1);
        dl->PrimWriteIdx(base);
        dl->PrimWriteIdx(ImDrawIdx(base + 1));
        dl->PrimWriteIdx(ImDrawIdx(base + 2));
        dl->PrimWriteIdx(base);
        dl->PrimWriteIdx(ImDrawIdx(base + 2));
        dl->PrimWriteIdx(ImDrawIdx(base + 3));
    }
}

} // namespace

void ArenaScreen::drawBlindOverlay(ImDrawList* dl, ImVec2 display) {
    if (!(now() < blindUntil) || deathLocked()) return;
    const float width = display.x, height = display.y;
    float cx = width * 0.5f, cy = height * 0.52f;
    // Projects a point 1.2 above the ground at the player, so the clear spot follows the gladiator
    // on screen. The centre set above remains when w is too close to zero to divide by.
    const glm::vec4 clip = wr::toMat(projMatrix) * wr::toMat(viewMatrix) * glm::vec4(playerX, 1.2f, playerZ, 1);
    if (std::fabs(clip.w) > 0.0001f) {
        const glm::vec3 ndc = glm::vec3(clip) / clip.w;
        cx = std::clamp((ndc.x * 0.5f + 0.5f) * width, 0.0f, width);
        // Screen y grows downwards, hence the flip. The clamp keeps the centre inside the display.
        cy = std::clamp((1.0f - (ndc.y * 0.5f + 0.5f)) * height, 0.0f, height);
    }
    const float m = std::min(width, height);
    // Proportional on small displays and capped on large ones: a shorter side of 1080 gives 194.4,
    // 280, 360 and 440. The radii must keep rising, as each neighbouring pair bounds one ring.
    const float r[5] = {0, std::min(200.0f, m * 0.18f), std::min(280.0f, m * 0.26f), std::min(360.0f, m * 0.34f),
                        std::min(440.0f, m * 0.42f)};
    // Black with alpha in the top byte: clear up to r[1], then 40%, 82% and fully opaque at r[4].
    const ImU32 c[5] = {0x00000000u, 0x00000000u, 0x66000000u, 0xD1000000u, 0xFF000000u};
    // Distance to the farthest corner, so the last black ring covers the display even when the
    // centre is off to one side.
    const float far = std::hypot(std::max(width - cx, cx), std::max(height - cy, cy));
    const ImVec2 centre(cx, cy);
    const ImVec2 white = ImGui::GetIO().Fonts->TexUvWhitePixel;
    // The white texel's coordinates only make sense on the font atlas, so it must be bound while
    // the rings are written.
    dl->PushTextureID(ImGui::GetIO().Fonts->TexID);
    for (int k = 0; k < 4; ++k) drawAnnulus(dl, centre, r[k], r[k + 1], c[k], c[k + 1], white);
    drawAnnulus(dl, centre, r[4], far + 4.0f, 0xFF000000u, 0xFF000000u, white);
    dl->PopTextureID();
}

namespace {

// The drops are laid out as the record's fields in order: position, start, end, velocity, radius,
// drip, drip limit, drip speed, age, life, flight time, phase, falling.
ScreenBloodDrop bloodDrop(const std::array<float, 17>& r) {
    ScreenBloodDrop d;
    d.x = r[0], d.y = r[1], d.startX = r[2], d.startY = r[3], d.endX = r[4], d.endY = r[5];
    d.vx = r[6], d.vy = r[7], d.radius = r[8], d.drip = r[9], d.dripMax = r[10], d.dripSpeed = r[11];
    d.age = r[12], d.life = r[13], d.flyTime = r[14], d.phase = r[15];
    d.falling = static_cast<int32_t>(r[16]);
    return d;
}

} // namespace

void ArenaScreen::emitScreenBlood() {
    if (app->config.hide_blood) return;
    screenBlood.clear();
    const float left = viewRectMin.first, top = viewRectMin.second, right = viewRectMax.first, bottom = viewRectMax.second;
    const float w = right - left, h = bottom - top;
    // The old drops are already cleared here, so a view under 16 pixels wide or high ends up with
    // none.
    if (w < 16 || h < 16) return;
    auto u = [&] { return nextRandom(); };
    const int splats = 16 + int(u() * 8);
    for (int i = 0; i < splats; ++i) {
        const int side = int(4 * u());
        const float p = u(), q = u();
        float x = 0, y = 0;
        switch (side) {
        case 0: x = left + p * w, y = top - 36 - q * 110; break;
        case 1: x = right + 24 + p * 80, y = top + q * h; break;
        case 2: x = left + p * w, y = bottom + 24 + q * 80; break;
        default: x = left - 24 - p * 80, y = top + q * h; break;
        }
        // About two in five splats drop their place outside the view and start near the middle
        // instead. For a 1000 by 1000 view at the origin that is y = 420 and x between 400 and
        // 600.
        if (u() < 0.4f) {
            y = (top + bottom) * 0.42f;
            x = (left + right) * 0.5f + (u() - 0.5f) * w * 0.2f;
        }
        // The indices follow bloodDrop's field order, and fields left unset stay zero. Splats get
        // a start and an end point but no velocity.
        std::array<float, 17> rec{};
        rec[0] = rec[2] = x;
        rec[1] = rec[3] = y;
        rec[4] = left + u() * w;
        rec[5] = top + u() * h * 0.76f;
        rec[8] = u() * 54 + 16;
        rec[9] = 0;
        rec[10] = u() * h * 0.42f + 36;
        rec[11] = u() * 130 + 46;
        rec[12] = 0;
        rec[13] = u() * 6 + 12;
        rec[14] = u() * 0.22f + 0.16f;
        rec[15] = u() * wr::kTau;
        rec[16] = 0;
        screenBlood.push_back(bloodDrop(rec));
    }
    for (int i = 0; i < 20; ++i) {
        // These drops are the opposite of the splats: they start above the view with a velocity
        // and the falling flag, and have no end point.
        std::array<float, 17> rec{};
        rec[0] = left + u() * w;
        rec[1] = top - 10 - u() * 140;
        rec[6] = (u() - 0.5f) * 180;
        rec[7] = u() * 480 + 160;
        rec[8] = u() * 6 + 2.4f;
        rec[10] = 80;
        rec[11] = 60;
        rec[13] = u() * 4 + 4.5f;
        rec[14] = 0.25f;
        rec[16] = 1;
        screenBlood.push_back(bloodDrop(rec));
    }
}
