// What characters carry: the weapon on its hand bone, the look of an alloyed weapon (tint, flames,
// a spark, a flickering light, rising particles and a swipe trail during attacks), the Halloween
// helmet, the anchor of the burning hand and the glowing eyes of pumpkins.
#include "arena/session/arena_screen.h"

#include "app/ascii_text.h"

#include "app/app_context.h"
#include "arena/world/model_names.h"
#include "arena/world/render/render_math.h"
#include "arena/world/weapon_attach.h"
#include "gfx/scene.h"
#include "ui/widgets.h"

#include <algorithm>
#include <cmath>

namespace {

// One row per alloy: tint and emissive colour the weapon model, trail colours the swipe ribbon,
// light, strength and radius feed the point light, and rate is particles per second.
struct AlloyLook {
    glm::vec4 tint;
    glm::vec3 emissive;
    glm::vec3 trail;
    uint32_t light;
    float strength, radius, rate, flameFactor;
};

// Fire, tin and poison.
const AlloyLook kAlloys[3] = {
    {{1, 0.6667f, 0.5882f, 1}, {0.6f, 0.0988f, 0}, {1, 0.28f, 0.03f}, 0xFF6A1A, 2.2f, 5.5f, 46, 3.4f},
    {{0.6196f, 0.7137f, 1, 1}, {0.0714f, 0.2086f, 0.7f}, {0.32f, 0.58f, 1}, 0x4AA8FF, 1.5f, 4.2f, 20, 2.6f},
    {{0.6588f, 1, 0.6588f, 1}, {0.0471f, 0.4f, 0.1506f}, {0.16f, 0.95f, 0.22f}, 0x46FF3A, 1.5f, 4.2f, 26, 3.4f},
};

// The result indexes kAlloys, so these numbers must follow its row order. The kind also picks
// particle motion and shifts the glow quads' coordinates; -1 means no alloy.
int alloyKind(const std::string& type) {
    if (type == "fire") return 0;
    if (type == "tin") return 1;
    if (type == "poison") return 2;
    return -1;
}

// A quad whose height follows axis as far as it can while it faces the camera.
glm::mat4 axisQuad(const wr::CameraAxes& cam, const glm::vec3& p, const glm::vec3& axis, float w, float h) {
    // The cross product puts the width at right angles to both the axis and the view. Seen
    // straight along the axis it shrinks to zero and cannot be normalized, hence the switch to the
    // camera's right.
    glm::vec3 side = glm::cross(axis, cam.back);
    if (glm::length(side) < 0.001f) side = cam.right;
    side = glm::normalize(side);
    // This equals the axis with its part along the view direction removed, so the quad keeps
    // leaning the way the axis does on screen.
    const glm::vec3 up = wr::normalizeOr(glm::cross(cam.back, side), cam.up);
    return wr::columns(side * w, up * h, wr::normalizeOr(glm::cross(side * w, up * h), cam.back), p);
}

// The weapon's node: the named bone, the first right hand by name, any hand bone, a right arm.
int weaponNode(const std::vector<std::string>& names, const std::string& bone) {
    if (!bone.empty()) {
        const std::string key = normalizeAssetName(bone);
        for (size_t i = 0; i < names.size(); ++i)
            if (normalizeAssetName(names[i]) == key) return int(i);
    }
    if (const int hand = indexByNormalizedName(names); hand >= 0) return hand;
    for (size_t i = 0; i < names.size(); ++i)
        if (isHandBoneName(normalizeAssetName(names[i]))) return int(i);
    // Last resort for skeletons without a recognised hand. If this fails too, the -1 makes
    // drawWeapon float the weapon beside the character.
    for (size_t i = 0; i < names.size(); ++i)
        if (normalizeAssetName(names[i]).find("rightarm") != std::string::npos) return int(i);
    return -1;
}

// Exact names are tried over the whole list first, so a node that merely contains "head" cannot
// win by standing earlier in it.
int headNode(const std::vector<std::string>& names) {
    for (size_t i = 0; i < names.size(); ++i) {
        const std::string n = normalizeAssetName(names[i]);
        if (n == "mixamorighead" || n == "head") return int(i);
    }
    for (size_t i = 0; i < names.size(); ++i) {
        const std::string n = normalizeAssetName(names[i]);
        // A "headtop" node also contains "head", but drawHelmet needs the head itself, from which
        // it looks up that child to measure the head.
        if (n.find("head") != std::string::npos && n.find("headtop") == std::string::npos) return int(i);
    }
    return -1;
}

// Unlike weaponNode this never settles for an arm: without a hand it returns -1 and
// burningHandModel reports failure.
int handNode(const std::vector<std::string>& names) {
    if (const int hand = indexByNormalizedName(names); hand >= 0) return hand;
    for (size_t i = 0; i < names.size(); ++i)
        if (isHandBoneName(normalizeAssetName(names[i]))) return int(i);
    return -1;
}

constexpr size_t kMaxAttachNodeKeys = 1024;

} // namespace

// Finds a bone once per model path and suffix; which selects weapon (0), head (1) or hand
// (anything else). The key leaves which out, so different kinds of search need different suffixes.
int ArenaScreen::attachNode(gfx::Model& character, const std::string& suffix, int which, const std::string& bone) {
    const std::string key = character.impl->path + "|" + suffix;
    auto it = attachNodeCache.find(key);
    // A stored -1 counts as a hit, so a skeleton without the wanted bone is not searched again
    // each frame.
    if (it != attachNodeCache.end()) return it->second;
    // Keyed by texts a server names (the bone): a server naming a new one per message cannot
    // grow it without end; the few real keys come back at the cost of one lookup each.
    if (attachNodeCache.size() >= kMaxAttachNodeKeys) attachNodeCache.clear();
    const auto& names = character.nodeNames();
    const int node = which == 0 ? weaponNode(names, bone) : which == 1 ? headNode(names) : handNode(names);
    attachNodeCache.emplace(key, node);
    return node;
}

// Places the weapon on its bone and draws it, then adds glow and swipe trail for alloyed weapons
// only. Nothing appears until the weapon model is ready. The offsets, angles and scale are copies,
// so the adjustments below stay local.
void ArenaScreen::drawWeapon(const std::shared_ptr<gfx::Model>& character, const std::vector<gfx::AnimLayer>& pose,
                             const glm::mat4& modelMatrix, const std::string& weaponModelPath, float x, float y, float z, float rx,
                             float ry, float rz, float scale, const std::string& bone, const std::string& alloyType,
                             const std::string& weaponName, bool legacyAdjust, int64_t effectKey, bool attacking) {
    if (weaponModelPath.empty() || weaponModelPath.rfind("http", 0) == 0 || !character) return;
    auto weapon = gfx::Model::get(assetPath(weaponModelPath));
    if (!weapon->ready()) return;
    if (legacyAdjust) {
        const std::string lower = lowerAscii(weaponModelPath);
        if (lower.find("1axt.glb") != std::string::npos) {
            // Only scales under 10 are enlarged: 0.5 becomes 20, while 20 stays 20. Likewise y is
            // raised only when it is below 1.
            if (scale < 10) scale *= 40;
            if (y < 1) y += 0.25f;
            x += 0.02f;
        } else if (lower.find("speer") != std::string::npos) {
            scale *= 3.5f;
            z += 0.35f;
            y += 0.02f;
        }
    }
    const int node = attachNode(*character, bone, 0, bone);
    glm::mat4 B(1.0f);
    if (node < 0 || !character->nodeMatrix(pose, node, B)) {
        // No hand to hold it: the weapon floats beside the character.
        B = glm::mat4(1.0f);
        // These values replace the caller's offset and rotation, which were meant for a bone's
        // space. The scale is kept, including the legacy adjustment.
        x = 0.4f, y = 1.2f, z = 0.3f;
        rx = ry = rz = 0;
    }
    // Read from right to left: scale, turn about z, y and x, shift within the bone's space, then
    // follow the posed bone and the character. Shifting before the bone matrix makes the offset
    // turn with the hand.
    const glm::mat4 W = modelMatrix * B * wr::T(x, y, z) * wr::Rx(rx) * wr::Ry(ry) * wr::Rz(rz) * wr::S(scale);
    const int kind = alloyKind(alloyType);
    glm::vec4 tint(1);
    glm::vec3 emissive(0);
    if (kind >= 0) {
        tint = kAlloys[kind].tint;
        emissive = kAlloys[kind].emissive;
    } else if (lowerAscii(weaponName).find("kriegs-gladius") != std::string::npos) {
        tint = {1, 0.8431f, 0, 1};
        emissive = {0.33f, 0.27f, 0};
    }
    scene.addModel(weapon, W, {}, tint, emissive, 0, 0);
    // Weapons coloured by name alone stop here, because kind is still -1 and must not index
    // kAlloys below.
    if (kind < 0) return;

    const glm::vec3 bmin = weapon->boundsMin(), bmax = weapon->boundsMax();
    const glm::vec3 e = bmax - bmin;
    glm::vec3 D;
    // D is half the longest side of the model's box, taken as the blade's direction. Ties prefer
    // x, then z. A box of 0.1 by 1.2 by 0.2 gives D = (0, 0.6, 0).
    if (e.x >= e.y && e.x >= e.z) D = glm::vec3(std::max(0.2f, e.x) * 0.5f, 0, 0);
    else if (e.z >= e.x && e.z >= e.y) D = glm::vec3(0, 0, std::max(0.2f, e.z) * 0.5f);
    else D = glm::vec3(0, std::max(0.2f, e.y) * 0.5f, 0);
    const glm::vec3 c = (bmin + bmax) * 0.5f;
    // The glow runs from just under the middle to the far end. If that 1.2 long box starts at y =
    // 0, base lies at 0.51 and tip at 1.2, before W takes both into the world.
    const glm::vec3 base = glm::vec3(W * glm::vec4(c - 0.15f * D, 1)), tip = glm::vec3(W * glm::vec4(c + D, 1));
    const float len = glm::length(tip - base);
    if (len < 0.05f) return;
    // Flame size follows the blade's length in world units within limits: a length of 0.69 gives
    // 0.152, which is raised to 0.16.
    const float size = std::clamp(0.22f * len, 0.16f, 0.34f);
    drawEquipmentGlow(effectKey, kind, base, tip, size);
    drawSwipeTrail(effectKey, base * 0.82f + tip * 0.18f, tip, kAlloys[kind].trail, attacking);
}

// Flames, spark and light are computed afresh on each call; the particles persist in
// equipmentGlowEmitters under the key and move on by the time since that key's last call.
void ArenaScreen::drawEquipmentGlow(int64_t key, int kind, const glm::vec3& base, const glm::vec3& tip, float size) {
    const wr::CameraAxes cam = wr::cameraAxes(viewMatrix);
    const AlloyLook& look = kAlloys[kind];
    static constexpr float kFlames[5] = {0.46f, 0.6f, 0.73f, 0.86f, 0.98f};
    for (int i = 0; i < 5; ++i) {
        const float f = kFlames[i];
        const glm::vec3 p = base * (1 - f) + tip * f;
        // Flames grow towards the tip: u is about 0.91 for the first and 1.09 for the last.
        const float u = 0.75f + 0.35f * f;
        const float w = 1.25f * size * u, h = size * (kind == 1 ? 2.6f : 3.4f) * u;
        // The whole part of this number stays the alloy kind, since the fraction reaches only 0.81
        // at the fifth flame. The third tin flame gets 1.43. Spark and particles keep to the same
        // scheme.
        const float phase = float(i) * 0.19f + 0.05f + float(kind);
        // Raising the centre by 0.36 of the height leaves only 0.14 of it below the blade point.
        // The world's up axis keeps flames upright however the weapon is held.
        scene.addQuad(":alloy_flame", axisQuad(cam, p + glm::vec3(0, 0.36f * h, 0), glm::vec3(0, 1, 0), w, h),
                      glm::vec2(phase, phase), glm::vec4(1, 1, 1, 0.92f), true, true, false);
    }
    const glm::vec3 q = tip * 0.82f + base * 0.18f;
    scene.addQuad(":alloy_spark", axisQuad(cam, q, glm::vec3(0, 1, 0), 3.2f * size, 3.2f * size),
                  glm::vec2(float(kind) + 0.3f), glm::vec4(1, 1, 1, 0.28f), true, true, false);
    const double t = now();
    // The product of two sines moves the factor between 0.64 and 1. The key's remainder shifts the
    // first sine, so weapons with different remainders flicker out of step.
    const float flicker = float(std::sin(double(key % 7) + 17 * t) * 0.18 * std::sin(6.3 * t)) + 0.82f;
    scene.addPointLight(q + glm::vec3(0, 0.25f, 0), look.radius, gfx::hexToLinear(look.light, look.strength * flicker));

    // Without a positive key there is no identity to store particles under, so such a weapon shows
    // only the effects above.
    if (key <= 0) return;
    GlowEmitter& E = equipmentGlowEmitters[key];
    // The first call yields zero and later steps stop at 0.05 seconds, so a long pause cannot
    // fling particles away or release a burst: fire then owes at most 2.3 new ones.
    const float dt = E.lastTime > 0 ? std::clamp(float(t - E.lastTime), 0.0f, 0.05f) : 0.0f;
    E.lastTime = t;
    // Fractions carry over between frames. Fire at 60 frames a second earns about 0.77 a frame, so
    // some frames emit nothing and the rate still comes out right.
    E.accumulator += dt * look.rate;
    while (E.accumulator >= 1 && E.particles.size() < 90) {
        E.accumulator -= 1;
        GlowParticle g;
        const float f = 0.45f + 0.6f * nextRandom();
        glm::vec3 p = base * (1 - f) + tip * f;
        p.z += (nextRandom() - 0.5f) * size;
        p.y += (nextRandom() - 0.2f) * size;
        p.x += (nextRandom() - 0.5f) * size;
        g.x = p.x, g.y = p.y, g.z = p.z;
        const float a = nextRandom() - 0.5f, b = nextRandom() - 0.5f, c = nextRandom();
        if (kind == 0) {
            g.vx = 0.9f * b, g.vy = 1.3f + 1.6f * c, g.vz = 0.9f * a;
            g.lifetime = 0.55f + 0.7f * nextRandom();
            g.size = 0.022f + 0.03f * nextRandom();
        } else if (kind == 1) {
            g.vx = 0.6f * b, g.vy = 0.35f * c - 0.15f, g.vz = 0.6f * a;
            g.lifetime = 0.7f + 0.8f * nextRandom();
            g.size = 0.035f + 0.04f * nextRandom();
        } else {
            // The sign of vy chosen here lasts for the particle's life: rising ones keep their
            // speed, while those starting at -0.2 are pulled down further in the loop below.
            g.vy = c < 0.35f ? 0.5f + 0.6f * nextRandom() : -0.2f;
            g.vx = 0.35f * b, g.vz = 0.35f * a;
            g.lifetime = 0.6f + 0.6f * nextRandom();
            g.size = 0.03f + 0.035f * nextRandom();
        }
        E.particles.push_back(g);
    }
    // A full emitter forgets what it owes instead of bursting later.
    if (E.particles.size() >= 90 && E.accumulator > 1) E.accumulator = 0;

    for (size_t i = 0; i < E.particles.size();) {
        GlowParticle& g = E.particles[i];
        g.age += dt;
        if (g.age >= g.lifetime) {
            // The last particle fills the gap and i stays put, so the moved one is still updated
            // this frame. Order in the list is not kept.
            g = E.particles.back();
            E.particles.pop_back();
            continue;
        }
        if (kind == 0) {
            const float angle = 3 * g.x + 7 * g.age;
            g.vx += std::sin(angle) * 2.2f * dt;
            g.vy += 0.4f * dt;
            g.vz += std::cos(1.3f * angle) * 2.2f * dt;
        } else if (kind == 2 && g.vy < 0) {
            g.vy -= 2.6f * dt;
        }
        g.x += g.vx * dt;
        g.y += g.vy * dt;
        g.z += g.vz * dt;
        const glm::vec3 v(g.vx, g.vy, g.vz);
        const float s = glm::length(v);
        // The speed limit also protects the division v / s below. A falling poison drop passes
        // -0.3 after about 0.04 seconds and is stretched from then on.
        const bool stretched = (kind == 0 || (kind == 2 && g.vy < -0.3f)) && s > 0.05f;
        // Length grows with speed: at speed 2 the quad is 1.7 times as long as wide, and never
        // more than 3.2 times.
        const glm::mat4 m = stretched ? axisQuad(cam, glm::vec3(g.x, g.y, g.z), v / s, g.size, g.size * (1 + std::min(2.2f, 0.35f * s)))
                                      : axisQuad(cam, glm::vec3(g.x, g.y, g.z), glm::vec3(0, 1, 0), g.size, g.size);
        scene.addQuad(":alloy_spark", m, glm::vec2(std::min(0.99f, g.age / g.lifetime) + float(kind)), glm::vec4(1, 1, 1, 0.95f), true,
                      true, false);
        ++i;
    }
    // Emitters not drawn for two seconds are dropped here, which bounds the map as weapons vanish.
    // The current one was stamped with t above and survives.
    std::erase_if(equipmentGlowEmitters, [&](const auto& kv) { return t - kv.second.lastTime > 2.0; });
}

// Keeps recent blade positions per key and joins neighbours with quads. It must also be called
// when no attack runs, so that the remaining samples age and the ribbon fades out.
void ArenaScreen::drawSwipeTrail(int64_t key, const glm::vec3& base, const glm::vec3& tip, const glm::vec3& colour, bool attacking) {
    if (key <= 0) return;
    SwipeTrail& T = swipeTrails[key];
    const double t = now();
    if (attacking) {
        bool add = T.samples.empty();
        if (!add) {
            const TrailSample& last = T.samples.back();
            const float d = glm::length(tip - glm::vec3(last.tipX, last.tipY, last.tipZ));
            if (d > 1.2f) {
                // A teleport or a swing from elsewhere starts a new trail.
                T.samples.clear();
                add = true;
            } else {
                // A blade that has moved 0.02 or less adds no sample, so standing still does not
                // fill the 24 places with the same spot.
                add = d > 0.02f;
            }
        }
        if (add) T.samples.push_back({base.x, base.y, base.z, tip.x, tip.y, tip.z, t});
        if (T.samples.size() > 24) T.samples.erase(T.samples.begin());
    }
    // Samples are appended in time order, so expiry leaves the list running from oldest to newest,
    // which the fading below relies on.
    std::erase_if(T.samples, [&](const TrailSample& s) { return t - s.time > kSwipeTrailSec; });
    const size_t n = T.samples.size();
    if (n < 2) return;
    for (size_t i = 1; i < n; ++i) {
        const TrailSample& A = T.samples[i - 1];
        const TrailSample& B = T.samples[i];
        const glm::vec3 aBase(A.baseX, A.baseY, A.baseZ), aTip(A.tipX, A.tipY, A.tipZ);
        const glm::vec3 bBase(B.baseX, B.baseY, B.baseZ), bTip(B.tipX, B.tipY, B.tipZ);
        const glm::vec3 mA = (aBase + aTip) * 0.5f, mB = (bBase + bTip) * 0.5f;
        const glm::vec3 along = mB - mA;
        const glm::vec3 blade = (aTip + bTip) * 0.5f - (aBase + bBase) * 0.5f;
        // A segment without length or width has no plane to draw and would give a useless normal.
        if (glm::length(along) <= 0.001f || glm::length(blade) <= 0.001f) continue;
        const glm::vec3 normal = wr::normalizeOr(glm::cross(blade, along), glm::vec3(0, 1, 0));
        // Age fades a segment over 0.18 seconds and its place in the ribbon weighs it up to 1 at
        // the newest. With five samples, i = 2 and an age of 0.09, alpha is 0.5 * 0.675, about
        // 0.34.
        const float alpha = (1 - std::clamp(float((t - B.time) / 0.18), 0.0f, 1.0f)) * (0.35f + 0.65f * float(i) / float(n - 1));
        scene.addQuad(":swipe", wr::columns(blade, along, normal, (mA + mB) * 0.5f), glm::vec2(1, 1), glm::vec4(colour, alpha), true,
                      true, false);
    }
}

// Draws upright quads that turn to the camera about the vertical axis only. The point is their
// lower edge, strength sets their height and size their width.
void ArenaScreen::drawEyeAura(const glm::vec3& point, const glm::vec3& colour, float strength, float size) {
    const wr::CameraAxes cam = wr::cameraAxes(viewMatrix);
    glm::vec3 dir(cam.position.x - point.x, 0, cam.position.z - point.z);
    // A camera straight above or below leaves no horizontal direction, so a fixed one stands in.
    if (glm::length(dir) < 0.001f) dir = glm::vec3(0, 0, 1);
    const glm::vec3 side = wr::normalizeOr(glm::cross(glm::vec3(0, 1, 0), dir), glm::vec3(0, 1, 0));
    auto standing = [&](const glm::vec3& p, float w, float h, float alpha) {
        const glm::vec3 a = side * w, b = glm::vec3(0, h, 0);
        scene.addQuad(":eye_aura", wr::columns(a, b, glm::cross(a, b), p + glm::vec3(0, h * 0.5f, 0)), glm::vec2(1, 1),
                      glm::vec4(colour, alpha), true, true, false);
    };
    // Three overlapping quads of unequal width, height and opacity break up the outline. For
    // strength 1.15 and size 0.34 the heights are 1.15, 0.94 and 1.24.
    standing(point, size, strength, 0.95f);
    standing(point + side * 0.35f * size, 0.55f * size, 0.82f * strength, 0.72f);
    standing(point - side * 0.28f * size, 0.45f * size, 1.08f * strength, 0.58f);
}

void ArenaScreen::drawHelmet(const std::shared_ptr<gfx::Model>& character, const std::vector<gfx::AnimLayer>& pose,
                             const glm::mat4& modelMatrix) {
    if (!character) return;
    auto helmet = gfx::Model::get(assetPath("assets/models/khelm.glb"));
    if (!helmet->ready()) return;
    const int head = attachNode(*character, "halloweenhead", 1, {});
    glm::mat4 H(1.0f);
    // Unlike a weapon, the helmet has no floating fallback: without a posed head nothing is drawn.
    if (head < 0 || !character->nodeMatrix(pose, head, H)) return;
    glm::vec3 v(0);
    float L = 0;
    if (character->findChild(head, "headtop", v)) L = glm::length(v);
    // A missing or nearly coincident head top gives no usable measure, so a default direction and
    // head length take over.
    if (L <= 0.05f) {
        v = glm::vec3(0, 0.22f, 0);
        L = 0.45f;
    }
    // The helmet sits 40 percent of the way along v in the head's own space and scales with the
    // head: the default L of 0.45 gives about 0.64.
    scene.addModel(helmet, modelMatrix * H * wr::T(0.4f * v) * wr::S(L * 2.7f / 1.9f), {}, glm::vec4(1), glm::vec3(0), 21, 0);
}

// Gives the world position of a point just off the hand bone. The output is written only on
// success, so callers must check the result.
bool ArenaScreen::burningHandModel(const std::shared_ptr<gfx::Model>& character, const std::vector<gfx::AnimLayer>& pose,
                                   const glm::mat4& modelMatrix, glm::vec3& out) {
    if (!character) return false;
    const int hand = attachNode(*character, "brandhand", 2, {});
    glm::mat4 H(1.0f);
    if (hand < 0 || !character->nodeMatrix(pose, hand, H)) return false;
    out = glm::vec3(modelMatrix * H * glm::vec4(0, 0.08f, 0.04f, 1));
    return true;
}
