// The effect passes of the arena frame: they age, prune and draw the short-lived records (ghost
// marks, birds, the carried fire bottle, projectiles, blood, flame and fire zones, smoke, heal
// marks, fragments, sleep and status marks) and raise blood from changes of hit points. They run
// only on frames that advance time.
#include "arena/session/arena_screen.h"

#include "app/app_context.h"
#include "arena/world/effect_rules.h"
#include "arena/world/render/render_math.h"
#include "gfx/scene.h"
#include "ui/widgets.h"

#include <algorithm>
#include <cmath>

namespace {

// Removes list[i] by moving the last record into its place.
template <class T> void swapRemove(std::vector<T>& list, size_t i) {
    // The order of the list is not kept. An unseen record may now sit at i, so a loop must look at
    // i again instead of stepping on. The list must not be empty.
    list[i] = std::move(list.back());
    list.pop_back();
}

} // namespace

// The order matters: falls in hit points are turned into blood and crate chips first, and the
// lists are aged and drawn afterwards, so new records show in the same frame. dt moves the
// records, while ghost marks and flame zones go by the clock.
void ArenaScreen::drawEffects(float dt) {
    const double t = now();
    const int64_t ownId = app->session.userId;
    const bool transformed = nowMillis() < transformedUntilMs;

    // Ghost marks of crate effects.
    pruneStaleTimes(crateEffectPoints, t);
    for (const CrateEffectBurst& g : crateEffectPoints) {
        // Over 2.4 s the mark rises from 0.9 to 4.3; k also goes to the quad as its phase.
        const float k = std::clamp(float((t - g.at) / 2.4), 0.0f, 1.0f);
        scene.addQuad(":ghost", wr::columns(frameRight * 1.7f, frameUp * 2.3f, glm::cross(frameRight, frameUp),
                                            glm::vec3(g.x, k * 3.4f + 0.9f, g.z)),
                      glm::vec2(k, 1), glm::vec4(1), true, true, false);
    }

    // Birds, flat and seen from above, with their shadow on the floor.
    for (const Bird& b : birdSwarms) {
        const glm::vec3 d = wr::normalizeOr(glm::vec3(b.vx, 0, b.vz), glm::vec3(0, 0, 1), 0.0025f);
        const glm::vec3 side(-d.z, 0, d.x);
        // Floor velocity and width do not change during a flight, so a bird keeps one value
        // between 0 and 1 for life and the swarm does not look uniform.
        const float f = std::fmod(std::fabs(b.vz * 0.13f + b.vx * 0.17f + b.width * 3.1f), 1.0f);
        scene.addQuad(":bird", wr::columns(d * b.width * 1.25f, side * b.width * 1.85f, glm::vec3(0, 1, 0), glm::vec3(b.x, b.y, b.z)),
                      glm::vec2(f, 1), glm::vec4(1), true, true, false);
        const float h = std::clamp(b.y, 0.4f, 14.0f);
        // The shadow grows and pales with height: at 0.8 it has size 0.33 and strength 0.26, at 14
        // and above size 0.49 and strength 0.047.
        scene.addBlobShadow(glm::vec3(b.x, 0.02f, b.z), h * 0.012f + 0.32f, (1 - std::clamp((h - 0.8f) / 10, 0.0f, 0.82f)) * 0.26f);
    }

    // The carried fire bottle and its aim bar.
    if ((aimFlags[0] || aimFlags[1]) && !transformed) {
        const float s = std::sin(playerYaw), c = std::cos(playerYaw);
        // Without a position from flameVisual the bottle is held beside and ahead of the player:
        // at yaw 0 that is 0.55 towards +x and 0.35 towards +z.
        const glm::vec3 p = flameVisual.on ? glm::vec3(flameVisual.x, flameVisual.y, flameVisual.z)
                                           : glm::vec3(playerX + c * 0.55f + s * 0.35f, 1.65f, playerZ - s * 0.55f + c * 0.35f);
        drawBrandBottle(p);
        // Either flag shows the bottle, only the first one shows the bar.
        if (aimFlags[0])
            scene.addQuad("", wr::T(playerX + s * 2.2f, 0.2f, playerZ + c * 2.2f) * wr::Ry(playerYaw) * wr::Rx(-wr::kPi / 2) *
                                  wr::S(0.35f, 0.9f, 1),
                          glm::vec2(1, 1), glm::vec4(1, 0.4f, 0, 0.9f), true, true, false);
    }

    // Projectiles: a thrown flame arcs as a bottle; spears fly as their model, or as sticks.
    for (const Projectile& p : projectiles) {
        if (!p.active) continue;
        if (p.arcing) {
            const float u = std::min(p.elapsed / std::max(p.duration, 0.05f), 1.0f);
            // The arc starts and ends at 1.05 and peaks halfway. A range of 10 adds 3.8 there, so
            // the bottle passes at 4.85.
            const float h = std::sin(u * wr::kPi) * std::clamp(p.range * 0.38f, 1.0f, 5.2f) + 1.05f;
            drawBrandBottle(glm::vec3(p.startX + p.dirX * p.range * u, h, p.startZ + p.dirZ * p.range * u));
            continue;
        }
        const float x = p.startX + p.dirX * p.travelled, z = p.startZ + p.dirZ * p.travelled;
        bool drawn = false;
        if (p.plainSpear) {
            if (!p.modelPath.empty()) drawn = drawLanceModel(gfx::Model::get(assetPath(p.modelPath)), p, x, z);
            // A plain spear tries its own model first, then the common lance. drawn carries the
            // outcome, so the later stages run only if nothing has been shown yet.
            if (!drawn) drawn = drawLanceModel(gfx::Model::get(assetPath("assets/models/lanze.glb")), p, x, z);
        } else if (!p.modelPath.empty() && p.cornuKind != 0) {
            drawn = drawProjectileModel(gfx::Model::get(assetPath(p.modelPath)), 1.4f, p, x, z);
        }
        // The flight direction as the projectile carries it; a spear thrown without one has none.
        const glm::vec3 d(p.dirX, 0, p.dirZ);
        if (!drawn && p.cornuKind != 0) {
            auto model = gfx::Model::get(assetPath(p.cornuKind == 2 ? "assets/models/cornug.glb" : "assets/models/cornu.glb"));
            if (model->ready()) {
                // The model's +y laid along the flight.
                const glm::mat4 R = wr::turnOnto(glm::vec3(0, 1, 0), d, glm::vec3(1, 0, 0));
                scene.addModel(model, wr::T(x, 1.0f, z) * R * wr::S(0.55f), {}, glm::vec4(1), glm::vec3(0), 0, 0);
                drawn = true;
            }
        }
        // Last resort while no model can be drawn: two crossed quads, one flat and one upright, so
        // the stick shows from above and from the side.
        if (!drawn) {
            const glm::vec3 side(-d.z, 0, d.x);
            const glm::vec4 wood(gfx::hexToLinear(0x8A7A6A, 1.0f), 1.0f);
            scene.addQuad("", wr::columns(side * 0.15f, d * 3.5f, glm::vec3(0, 1, 0), glm::vec3(x, 1.0f, z)), glm::vec2(1, 1), wood,
                          true, true, false);
            scene.addQuad("", wr::columns(d * 3.5f, glm::vec3(0, 0.15f, 0), side, glm::vec3(x, 1.0f, z)), glm::vec2(1, 1), wood, true,
                          true, false);
        }
    }

    // Blood raised by hit points that fell since the last frame.
    for (const auto& [id, e] : world.enemies) {
        // An enemy seen for the first time has no earlier value and does not bleed. The margin of
        // 0.01 ignores tiny differences.
        auto last = enemyLastHp.find(id);
        if (last != enemyLastHp.end() && e.hp < last->second - 0.01) {
            emitBlood(e.drawX, 1.55f, e.drawZ);
            // insert reports true only for a new id, so the death burst and the pool come once per
            // enemy for as long as it stays in the world.
            if (e.hp <= 0 && bloodEmittedEnemies.insert(id).second) {
                emitBlood(e.drawX, 1.35f, e.drawZ);
                emitBloodPool(e.drawX, e.drawZ, true);
            }
        }
        enemyLastHp[id] = e.hp;
    }
    // Forgetting those who left keeps the tables small and lets an id that returns start afresh.
    std::erase_if(enemyLastHp, [&](const auto& kv) { return !world.enemies.count(kv.first); });
    std::erase_if(bloodEmittedEnemies, [&](int32_t id) { return !world.enemies.count(id); });
    for (const auto& [id, p] : world.players) {
        // A skipped player keeps the old mark, so a loss during that time bleeds once the position
        // is known again.
        if (!p.hasPosition || !(p.maxHp > 0)) continue;
        auto last = playerLastHp.find(id);
        if (last != playerLastHp.end() && p.hp < last->second - 0.01) {
            emitBlood(p.drawX, 1.7f, p.drawZ);
            if (p.hp <= 0 && bloodEmittedPlayers.insert(id).second) {
                emitBlood(p.drawX, 1.45f, p.drawZ);
                emitBloodPool(p.drawX, p.drawZ, true);
            }
        }
        playerLastHp[id] = p.hp;
    }
    std::erase_if(playerLastHp, [&](const auto& kv) { return !world.players.count(kv.first); });
    std::erase_if(bloodEmittedPlayers, [&](int64_t id) { return !world.players.count(id); });
    {
        // The own hit has a mark of its own: the hit points carried across a reconnect would
        // otherwise hide the drop.
        const double hp = world.serverHp, max = world.serverMaxHp;
        // A negative mark means no hit points have been seen yet.
        if (ownBloodHpMark >= 0 && max > 0 && hp < ownBloodHpMark - 0.01) emitBlood(playerX, 1.5f, playerZ);
        // Death needs no observed drop here, unlike for the others. The flag holds it to one burst
        // until the hit points are above zero again.
        if (max > 0 && hp <= 0 && !ownDeathBloodShown) {
            ownDeathBloodShown = true;
            emitBlood(playerX, 1.2f, playerZ);
            emitBloodPool(playerX, playerZ, true);
            emitScreenBlood();
        }
        if (max > 0) ownBloodHpMark = hp;
        if (hp > 0) ownDeathBloodShown = false;
    }
    for (const auto& [id, crate] : world.crates) {
        auto last = crateLastHp.find(id);
        // A crate that was already empty gives no more chips.
        if (last != crateLastHp.end() && last->second > 0.01 && crate.hp < last->second - 0.01) {
            auto hit = crateLastHitAt.find(id);
            // A hit noted within the last 0.35 s keeps this drop from raising chips.
            if (t - (hit != crateLastHitAt.end() ? hit->second : 0.0) > 0.35) emitHitParticles(crate.x, crate.z);
        }
        crateLastHp[id] = crate.hp;
    }
    std::erase_if(crateLastHp, [&](const auto& kv) { return !world.crates.count(kv.first); });
    // Clearing on each frame lets the setting take effect at once, including on blood already
    // lying there.
    if (app->config.hide_blood) {
        bloodDrops.clear();
        bloodPools.clear();
        screenBlood.clear();
    }

    // Blood drops: streaks, hit splashes and mist.
    const glm::vec3 n = wr::normalizeOr(glm::cross(frameRight, frameUp), glm::vec3(0, 0, 1));
    for (size_t i = 0; i < bloodDrops.size();) {
        BloodDrop& d = bloodDrops[i];
        d.age += dt;
        if (d.kind != 2) {
            d.vy -= 9.0f * dt;
            d.x += d.vx * dt;
            d.y += d.vy * dt;
            d.z += d.vz * dt;
        }
        const float k = d.age / d.lifetime;
        // Streaks and mist also end when they reach the floor; the splash does not move and ends
        // by age alone.
        if (k >= 1 || (d.kind != 2 && d.y < 0.05f)) {
            swapRemove(bloodDrops, i);
            continue;
        }
        const float fade = (1 - k) * (1 - k) * 0.95f;
        const glm::vec3 pos(d.x, d.y, d.z);
        if (d.kind == 1) {
            const glm::vec3 v(d.vx, d.vy, d.vz);
            // Taking out the part of the velocity along the view axis leaves the motion as seen on
            // screen, and the streak is laid along it.
            const glm::vec3 m = wr::normalizeOr(v - n * glm::dot(v, n), frameUp, 0.0001f);
            const glm::vec3 w = wr::normalizeOr(glm::cross(n, m), frameRight);
            scene.addQuad(":blood_drop", wr::columns(w * d.size * 0.42f, m * (k * 0.6f + 2.4f) * d.size, n, pos), glm::vec2(1, 1),
                          glm::vec4(1, 0.92f, 0.9f, fade), true, true, false);
        } else if (d.kind == 2) {
            const float q = (k * 0.55f + 0.72f) * d.size;
            drawSprite(":blood_hit", pos, q, q, glm::vec4(1, 0.9f, 0.88f, fade));
        } else {
            drawSprite(":blood_mist", pos, d.size, d.size, glm::vec4(1, 0.92f, 0.9f, fade));
        }
        ++i;
    }

    for (size_t i = 0; i < bloodPools.size();) {
        BloodPool& p = bloodPools[i];
        p.age += dt;
        if (p.age >= p.lifetime) {
            swapRemove(bloodPools, i);
            continue;
        }
        // A pool spreads for 0.55 s, from 78 % to its full radius, and fades in over the same
        // time.
        const float g = std::min(p.age / 0.55f, 1.0f);
        float alpha;
        if (p.large) {
            // A large pool keeps its strength for 82 % of its life, 123 of 150 s, and then fades
            // evenly; at 136.5 s half is left.
            const float tail = p.age < p.lifetime * 0.82f ? 1.0f : std::max(1 - (p.age - p.lifetime * 0.82f) / (p.lifetime * 0.18f), 0.0f);
            alpha = g * 0.92f * tail;
        } else {
            const float k = 1 - p.age / p.lifetime;
            // A small pool fades from the start, by the square of the time left: a quarter remains
            // at 4.5 of 9 s.
            alpha = g * k * k;
        }
        const float q = (g * 0.22f + 0.78f) * p.radius;
        scene.addQuad(":blood_pool", wr::T(p.x, 0.04f, p.z) * wr::Ry(p.rotation) * wr::Rx(-wr::kPi / 2) * wr::S(q, q * 0.78f, 1),
                      glm::vec2(1, 1), glm::vec4(1, 0.86f, 0.84f, alpha), true, true, false);
        ++i;
    }

    for (const FlameZone& f : flameZones) {
        // The glow and the fire fade evenly over the zone's life: 5 s before the end a quarter is
        // left.
        const float k = std::clamp(float((f.endTime - t) / 20.0), 0.0f, 1.0f);
        scene.addQuad(":brand_glow", wr::T(f.x, 0.05f, f.z) * wr::Rx(-wr::kPi / 2) * wr::S(11.2f, 11.2f, 1), glm::vec2(1, 1),
                      glm::vec4(1, 0.55f, 0.16f, k * 0.4f), true, true, false);
        drawSprite(":fire", glm::vec3(f.x, 4.5f, f.z), 15.2f, 9.0f, glm::vec4(1, 1, 1, k));
    }
    for (const FireZone& z : fireZones) {
        // Flickers between 0.64 and 1, about once a second. The x position shifts the phase, so
        // zones side by side do not pulse together.
        const float p = float(std::sin(z.x * 0.7 + t * 6.5)) * 0.18f + 0.82f;
        const float r = std::clamp(z.radius * 2.1f, 3.2f, 12.0f);
        scene.addQuad(":brand_glow", wr::T(z.x, 0.06f, z.z) * wr::Rx(-wr::kPi / 2) * wr::S(r, r, 1), glm::vec2(1, 1),
                      glm::vec4(1, 0.48f, 0.12f, p * 0.46f), true, true, false);
        const float h = std::clamp(z.radius * 0.48f, 1.5f, 3.6f);
        drawSprite(":fire", glm::vec3(z.x, h * 1.75f * 0.42f, z.z), h, h * 1.75f, glm::vec4(1, 1, 1, p));
    }

    for (size_t i = 0; i < smokePuffs.size();) {
        SmokePuff& s = smokePuffs[i];
        s.age += dt;
        s.x += s.vx * dt;
        s.y += s.vy * dt;
        s.z += s.vz * dt;
        // A slight sway on top of the drift; the phase given by the emitter keeps puffs of one
        // batch from swaying in step.
        s.x += std::sin(s.age * 1.4f + s.phase) * dt * 0.06f;
        s.z += std::cos(s.age * 1.15f + s.phase) * dt * 0.05f;
        // The lower bound avoids a division by zero for a record without a lifetime.
        const float k = s.age / std::max(s.lifetime, 0.05f);
        if (k >= 1) {
            swapRemove(smokePuffs, i);
            continue;
        }
        const float grow = k * 0.22f + 1;
        scene.addQuad(":click_smoke", wr::columns(frameRight * grow * s.width, frameUp * grow * s.height,
                                                  glm::cross(frameRight, frameUp), glm::vec3(s.x, s.y, s.z)),
                      glm::vec2(k, 1), glm::vec4(s.r, s.g, s.b, s.alpha), true, true, false);
        ++i;
    }

    for (size_t i = 0; i < healMarks.size();) {
        HealMark& m = healMarks[i];
        m.age += dt;
        const float k = m.age / std::max(m.lifetime, 0.05f);
        if (k >= 1) {
            swapRemove(healMarks, i);
            continue;
        }
        const float h = k * 3.4f + 0.35f;
        drawSprite("", glm::vec3(m.x, h * 0.5f, m.z), (1 - k * 0.25f) * 0.85f, h, glm::vec4(gfx::hexToLinear(0xFF2A2A, 1), (1 - k) * 0.22f));
        drawSprite("", glm::vec3(m.x, h * 0.55f, m.z), 0.32f, h * 0.7f, glm::vec4(gfx::hexToLinear(0xFF6A4A, 1), (1 - k) * 0.4f));
        for (int j = 0; j < 8; ++j) {
            // Eight sparks, an eighth of the way apart, climb and start again at the floor: at k =
            // 0.5 the fifth has passed 1 and stands at 0.025.
            const float u = std::fmod(float(j) * 0.125f + k * 1.05f, 1.0f);
            const float rho = std::sin(float(j) + k * 5) * 0.08f + 0.28f;
            const float a = float(j) * 0.785398f + k * 1.6f;
            // A spark pales with its height and with the age of the mark, so one that has just
            // started again near the end stays faint.
            drawSprite("", glm::vec3(m.x + std::cos(a) * rho, u * 3.7f + 0.1f, m.z + std::sin(a) * rho), 0.16f, 0.46f,
                       glm::vec4(gfx::hexToLinear(j % 2 ? 0xFF2A2A : 0xCC1010, 1), (1 - u) * 0.9f * (1 - k)));
        }
        ++i;
    }

    // Comes after the crates above, so chips raised in this frame are already in the list.
    drawParticles(dt);
    drawMarks(t, ownId);
}
