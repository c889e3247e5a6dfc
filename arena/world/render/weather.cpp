// The level's weather inside the 3D scene: rain streaks, snow flakes and dust motes re-created in
// place, splashes where rain lands, and in a thunderstorm bolts, the flash value, strikes that set
// cover burning for a few seconds, and the thunder sound.
#include "arena/session/arena_screen.h"

#include "app/assets.h"
#include "app/app_context.h"
#include "arena/world/effect_rules.h"
#include "arena/world/render/render_math.h"
#include "gfx/scene.h"
#include "media/sfx.h"

#include <algorithm>
#include <cmath>

namespace {

// Keeps a fixed number of weather particles falling through the scene, re-rolling each one in
// place when it lands or strays, and adds splashes and thunderstorm effects. Each frame the camera
// axes and view extents are worked out once and shared by the placing, culling and facing of the
// quads. The layers hold particles, splashes, bolts and fires between frames, while the weather
// parameters hold the flash and the storm timers. Particles run before splashes, so a drop's
// splash shows in the frame it lands, and new bolts and fires are made before the loops that age
// and draw them.
struct WeatherView {
    wr::CameraAxes cam;
    glm::vec3 forward{0, 0, -1};
    float halfW = 1, halfH = 1;
};

WeatherView weatherView(const std::array<float, 16>& view, const std::array<float, 16>& proj) {
    WeatherView v;
    v.cam = wr::cameraAxes(view);
    v.forward = -v.cam.back;
    const glm::mat4 p = wr::toMat(proj);
    // For an orthographic projection the first scale is one over half the view's width, so 0.05
    // gives 20 world units. The floor avoids a division by zero, and the absolute value below
    // accepts a projection that flips y.
    v.halfW = 1.0f / std::max(p[0][0], 0.0001f);
    v.halfH = 1.0f / std::max(std::fabs(p[1][1]), 0.0001f);
    return v;
}

// Names not listed, whatever they are, get the last, sandy tint.
glm::vec4 moteTint(const std::string& name) {
    if (name == "snow" || name == "snowstorm") return {1, 1, 1, 0.85f};
    if (name == "autumn_storm") return {0.85f, 0.5f, 0.2f, 0.7f};
    if (name == "sunny_storm") return {1, 0.92f, 0.7f, 0.55f};
    return {0.85f, 0.7f, 0.4f, 0.55f};
}

} // namespace

// Serves both the first filling and each later reuse, so it has to set every value the drawing
// reads. It takes its position from the current camera or player, which lets the weather follow
// them without moving old particles.
void ArenaScreen::weatherParticle(WeatherParticle& p) {
    const std::string& w = weatherEffect;
    p.phase = 6.28f * nextRandom();
    const float wind = float(windDir);
    if (isRainLike(w)) {
        const WeatherView v = weatherView(viewMatrix, projMatrix);
        // Picks a point on the screen rather than in the world, up to 6 percent past the edges, so
        // no drops are spent where they cannot be seen.
        const float u = (nextRandom() - 0.5f) * 2.0f * v.halfW * 1.06f;
        const float s = (nextRandom() - 0.5f) * 2.0f * v.halfH * 1.06f;
        const float h = 0.6f + 18.0f * nextRandom();
        // Solves for the distance along the view direction at which the point has height h. With
        // the camera at height 30, s at 0 and a forward y of -0.6, a height of 9 gives 35. A
        // nearly level view would divide by almost zero, so it takes a fixed 40.
        const float t = std::fabs(v.forward.y) > 0.05f ? (h - v.cam.position.y - s * v.cam.up.y) / v.forward.y : 40.0f;
        const glm::vec3 point = v.cam.position + u * v.cam.right + s * v.cam.up + t * v.forward;
        p.x = point.x;
        p.z = point.z;
        // Holds the start above the 0.15 landing height even when the fixed distance was used, so
        // a new drop does not land at once.
        p.y = std::clamp(point.y, 0.35f, 24.0f);
        p.vx = (nextRandom() - 0.5f) * 1.4f + (w == "rain" ? 2.2f : 7.5f) * wind;
        p.vy = -(11.0f + 7.0f * nextRandom());
        p.vz = (nextRandom() - 0.5f) * 1.2f;
        p.width = 0.11f + 0.05f * nextRandom();
        p.length = 0.95f + 0.45f * nextRandom();
        // Storm rain replaces the values above: it falls at 20 to 34 instead of 11 to 18, in
        // thinner and longer streaks.
        if (w == "storm" || w == "thunder") {
            p.vy = -(20.0f + 14.0f * nextRandom());
            p.width = 0.035f + 0.02f * nextRandom();
            p.length = 1.5f + 0.9f * nextRandom();
        }
    } else if (w == "snow" || w == "snowstorm") {
        // Spread up to 35 units either side of the player, well inside the 48 at which a flake is
        // re-rolled, so it has room to drift.
        p.x = playerX + (nextRandom() - 0.5f) * 70.0f;
        p.z = playerZ + (nextRandom() - 0.5f) * 70.0f;
        p.y = 6.0f + 18.0f * nextRandom();
        p.vx = (nextRandom() - 0.5f) * 0.8f + 0.8f * wind;
        p.vy = -(1.6f + 1.8f * nextRandom());
        p.vz = (nextRandom() - 0.5f) * 0.8f;
        p.width = p.length = w == "snowstorm" ? 0.28f : 0.22f;
    } else {
        p.x = playerX + (nextRandom() - 0.5f) * 70.0f;
        p.z = playerZ + (nextRandom() - 0.5f) * 70.0f;
        p.y = 6.0f + 18.0f * nextRandom();
        // Wind outweighs the fall here, so these motes mostly blow sideways.
        p.vx = (nextRandom() - 0.5f) * 2.0f + 6.0f * wind;
        p.vy = -(0.4f + 1.2f * nextRandom());
        p.vz = (nextRandom() - 0.5f) * 1.5f;
        p.width = 0.45f;
        p.length = 0.22f;
    }
}

void ArenaScreen::drawWeather(float dt) {
    const std::string& w = weatherEffect;
    if (app->config.hide_weather || w.empty()) return;
    // Caps the step after a stall: the fastest drop then moves at most 1.7 units in a frame. Storm
    // timers use the same capped step.
    const float dtc = std::clamp(dt, 0.0f, 0.05f);
    const WeatherView v = weatherView(viewMatrix, projMatrix);
    const bool rainLike = isRainLike(w), stormy = w == "storm" || w == "thunder";
    const bool snow = w == "snow" || w == "snowstorm";
    auto& layers = weatherLayers;

    const size_t count = size_t(weatherParticleCount(w, app->config.performance_mode));
    // The count depends on the weather and on performance mode; a change rebuilds the whole set
    // instead of topping it up.
    if (layers.particles.size() != count) {
        layers.particles.assign(count, WeatherParticle{});
        for (WeatherParticle& p : layers.particles) weatherParticle(p);
    }

    const glm::vec4 tint = rainLike ? glm::vec4(1, 1, 1, stormy ? 0.55f : 0.92f) : moteTint(w);
    for (WeatherParticle& p : layers.particles) {
        p.phase += dtc;
        float sx = p.vx, sz = p.vz;
        if (snow) {
            // The sway goes into a copy of the velocity, so it swings around the drift and never
            // builds up in the particle.
            sx += 0.6f * std::sin(1.3f * p.phase);
            sz += 0.45f * std::cos(p.phase);
        }
        p.x += sx * dtc;
        p.y += p.vy * dtc;
        p.z += sz * dtc;
        // Only rain leaves a splash, and at most 70 are alive from this source; past that the drop
        // is still reused, just without one.
        if (p.y < 0.15f) {
            if (rainLike && layers.splashes.size() < 70) {
                RainSplash s{p.x, p.z, 0.0f, 0.28f + 0.16f * nextRandom(), 0.0f};
                s.size = 0.22f + 0.28f * nextRandom();
                layers.splashes.push_back(s);
            }
            weatherParticle(p);
            // A particle that was just re-rolled is first drawn in the next frame.
            continue;
        }
        const glm::vec3 pos(p.x, p.y, p.z);
        if (rainLike) {
            const glm::vec3 rel = pos - v.cam.position;
            // Measured along the camera's axes. The limit of 1.12 is wider than the 1.06 used for
            // placing, so a drop at the edge is not re-rolled immediately.
            if (std::fabs(glm::dot(rel, v.cam.right)) > 1.12f * v.halfW || std::fabs(glm::dot(rel, v.cam.up)) > 1.12f * v.halfH) {
                weatherParticle(p);
                continue;
            }
        } else if (std::fabs(p.x - playerX) > 48 || std::fabs(p.z - playerZ) > 48) {
            weatherParticle(p);
            continue;
        }
        // Streaks point along their velocity, flakes and motes along the camera's up axis.
        const glm::vec3 axis = rainLike ? wr::normalizeOr(glm::vec3(p.vx, p.vy, p.vz), glm::vec3(0, -1, 0), 0.0001f) : v.cam.up;
        // Perpendicular to both the axis and the view direction, so the quad faces the camera. If
        // the axis points straight at the camera the cross product vanishes and the camera's right
        // is used.
        const glm::vec3 side = wr::normalizeOr(glm::cross(axis, v.cam.back), v.cam.right, 0.000001f) * p.width;
        const glm::vec3 along = wr::normalizeOr(glm::cross(v.cam.back, side), v.cam.up) * p.length;
        const glm::mat4 m = wr::columns(side, along, glm::cross(side, along), pos);
        scene.addQuad(rainLike ? ":rain" : "", m, glm::vec2(1, 1), tint, true, true, false);
    }

    if (rainLike) {
        // The index advances only when nothing is erased, since erasing moves the next splash into
        // this slot. The bolt and fire loops work the same way.
        for (size_t i = 0; i < layers.splashes.size();) {
            RainSplash& s = layers.splashes[i];
            s.age += dtc;
            if (s.age >= s.lifetime) {
                layers.splashes.erase(layers.splashes.begin() + long(i));
                continue;
            }
            const float t = s.age / s.lifetime;
            // Grows from 0.65 to 1.55 times its size over its life.
            const float size = (0.65f + 0.9f * t) * s.size;
            scene.addQuad(":splash", wr::T(s.x, 0.045f, s.z) * wr::Rx(-wr::kPi / 2) * wr::S(size, size, 1), glm::vec2(t, 1),
                          glm::vec4(1), true, true, false);
            ++i;
        }
    }

    WeatherParams& wp = weatherParams;
    // Any other weather drops leftover bolts, fires and flash, so nothing of a storm outlasts it.
    if (w != "thunder") {
        layers.bolts.clear();
        layers.fires.clear();
        wp.flash = 0;
        return;
    }
    // A flash of 0.85 dies away in about 0.15 s.
    wp.flash = std::max(wp.flash - 5.5f * dtc, 0.0f);
    wp.boltTimer += dtc;
    if (wp.boltTimer >= wp.boltInterval) {
        wp.boltTimer = 0;
        wp.boltInterval = 4.5f + 3.5f * nextRandom();
        // Two to four bolts at once, 8 to 36 units from the player. These only light the sky; the
        // strike below brings the fire and the sound.
        const int n = 2 + int(3.0f * nextRandom());
        for (int i = 0; i < n; ++i) {
            const float a = wr::kTau * nextRandom();
            const float d = 8.0f + 28.0f * nextRandom();
            LightningBolt b;
            b.lifetime = 0.16f + 0.08f * nextRandom();
            b.height = 14.0f + 8.0f * nextRandom();
            b.centreY = 6.0f + 8.0f * nextRandom();
            b.width = 1.15f + 0.45f * nextRandom();
            b.x = playerX + std::cos(a) * d;
            b.z = playerZ + std::sin(a) * d;
            layers.bolts.push_back(b);
            wp.flash = std::max(wp.flash, 0.85f);
        }
    }
    wp.strikeTimer += dtc;
    // The timer keeps running while something burns, but the strike waits for the fire to go out,
    // so at most one burns at a time.
    if (wp.strikeTimer >= wp.strikeInterval && layers.fires.empty()) {
        wp.strikeTimer = 0;
        wp.strikeInterval = 30.0f + 30.0f * nextRandom();
        std::string local;
        // The sound plays only if the request returns 0; otherwise this strike is silent and still
        // drawn.
        if (assets::request(assets::normalizePath(app->config, "assets/sound/blitz.mp3"), local) == 0) sfx::play(local, 1.0f);
        std::vector<const ArenaDecor*> candidates;
        for (const ArenaDecor& d : decor) {
            const float dist = std::hypot(d.posX - playerX, d.posZ - playerZ);
            // Takes the first eight pieces in list order within the ring, not the nearest. The
            // inner limit keeps strikes off the player's own spot.
            if (dist >= 4 && dist <= 32) candidates.push_back(&d);
            if (candidates.size() >= 8) break;
        }
        const float r1 = nextRandom(), r2 = nextRandom();
        if (!candidates.empty()) {
            // Subtracting 0.001 keeps the index below the size even for a draw of 1: with eight
            // candidates the highest is 7.
            const ArenaDecor& d = *candidates[size_t((float(candidates.size()) - 0.001f) * r1)];
            const float s = std::max(d.scale, 0.6f);
            const float top = std::max(0.55f * s, 0.8f);
            // The flames scale with the piece within limits. A scale of 4 gives a top of 2.2 and a
            // height of 1.68; the width would be 0.92 and is raised to 1.
            const float fireHeight = std::clamp(0.42f * s, 1.5f, 3.4f);
            const float fireWidth = std::clamp(0.55f * fireHeight, 1.0f, 2.2f);
            layers.bolts.push_back({d.posX, d.posZ, top + 2.0f, 16.0f + 6.0f * r2, 1.15f + 0.45f * nextRandom(), 0.0f, 0.28f});
            wp.flash = std::max(wp.flash, 0.85f);
            layers.fires.push_back({d.posX, top, d.posZ, fireWidth, fireHeight, 0.0f, 6.5f});
            // Not held to the limit of 70. The splash loop has already run, so this one cannot
            // show before the next frame.
            layers.splashes.push_back({d.posX, d.posZ, 0.0f, 0.55f, 1.6f});
        } else {
            // With no cover in range the bolt hits open ground 6 to 20 units away, and its fire is
            // smaller and lasts 3.5 s instead of 6.5.
            const float a = wr::kTau * r1, d = 6.0f + 14.0f * r2;
            const float x = playerX + std::cos(a) * d, z = playerZ + std::sin(a) * d;
            layers.bolts.push_back({x, z, 1.2f, 18.0f, 1.15f + 0.45f * nextRandom(), 0.0f, 0.26f});
            wp.flash = std::max(wp.flash, 0.85f);
            layers.fires.push_back({x, 1.1f, z, 1.3f, 2.0f, 0.0f, 3.5f});
        }
    }
    for (size_t i = 0; i < layers.bolts.size();) {
        LightningBolt& b = layers.bolts[i];
        b.age += dtc;
        if (b.age >= b.lifetime) {
            layers.bolts.erase(layers.bolts.begin() + long(i));
            continue;
        }
        const float t = 1.0f - b.age / b.lifetime;
        // Two upright quads, turned about 77 degrees apart, keep the bolt from vanishing when one
        // is seen edge on. The second is narrower and fainter, and both fade with age.
        scene.addQuad(":bolt", wr::T(b.x, b.centreY, b.z) * wr::Ry(0.4f) * wr::S(b.width, b.height, 1), glm::vec2(1, 1),
                      glm::vec4(1, 1, 1, t), true, true, false);
        scene.addQuad(":bolt", wr::T(b.x, b.centreY, b.z) * wr::Ry(1.75f) * wr::S(0.82f * b.width, b.height, 1),
                      glm::vec2(1, 1), glm::vec4(1, 1, 1, 0.8f * t), true, true, false);
        ++i;
    }
    for (size_t i = 0; i < layers.fires.size();) {
        LightningFire& f = layers.fires[i];
        f.age += dtc;
        if (f.age >= f.lifetime) {
            layers.fires.erase(layers.fires.begin() + long(i));
            continue;
        }
        // Flickers between 0.64 and 1, shifted by the fire's x. Size and light share this factor,
        // so the glow dims as the flame shrinks.
        const float k = 0.82f + 0.18f * float(std::sin(17.0 * now() + f.x));
        const glm::vec3 side = wr::normalizeOr(glm::cross(v.cam.up, v.cam.back), v.cam.right, 0.000001f) * (k * f.width);
        const glm::vec3 along = wr::normalizeOr(glm::cross(v.cam.back, side), v.cam.up) * (k * f.height);
        scene.addQuad(":fire", wr::columns(side, along, glm::cross(side, along), glm::vec3(f.x, f.y, f.z)), glm::vec2(1, 1),
                      glm::vec4(1, 1, 1, 0.95f), true, true, false);
        scene.addPointLight(glm::vec3(f.x, f.y + 0.3f, f.z), 11.0f, gfx::hexToLinear(0xff6a1a, 2.4f * k));
        ++i;
    }
}
