// The last effect passes: tumbling fragments (leaves, twigs, chips, splinters) that fall, bounce
// once and lie on the floor, and the marks over sleeping, poisoned, netted, whipped and dusted
// targets, which follow their target.
#include "arena/session/arena_screen.h"

#include "app/app_context.h"
#include "arena/world/effect_rules.h"
#include "arena/world/render/render_math.h"
#include "gfx/draw_budget.h"
#include "gfx/scene.h"
#include "ui/widgets.h"

#include <algorithm>
#include <cmath>

// Ages and moves the loose fragments, then queues their quads, and afterwards draws the marks that
// hang on enemies and players. Fragments carry their whole state, so one loop steps and draws each
// in turn, and a landed one skips the motion and is only drawn. The marks take two passes over the
// same lists: the first moves each mark to its target and enters it in the world budget, the
// second draws those the budget chose. The passes are tied together by list position alone, so
// nothing may be added, removed or reordered between them.
void ArenaScreen::drawParticles(float dt) {
    const glm::vec3 up(0, 1, 0);
    for (Particle& p : particles) {
        // Age runs on after landing, because the fade and the removal of kind 4 are measured from
        // it.
        p.age += dt;
        if (!p.landed) {
            if (p.kind == 1) {
                p.vy -= 2.6f * dt;
                // The clamp matters on a long frame: from dt of about 1.11 s the factor would turn
                // negative and throw the fragment backwards.
                const float drag = std::max(1 - dt * 0.9f, 0.0f);
                p.vx *= drag;
                p.vz *= drag;
                // The sway is added after the drag and uses each fragment's own phase, so
                // fragments released together drift apart.
                p.vx += std::sin(p.age * 6 + p.phase) * dt * 0.8f;
                p.vz += std::cos(p.age * 5 + p.phase) * dt * 0.8f;
            } else {
                p.vy -= (p.kind == 2 || p.kind == 4 ? 6.2f : 11.5f) * dt;
            }
            p.x += p.vx * dt;
            p.y += p.vy * dt;
            p.z += p.vz * dt;
            p.rotX += p.spinX * dt;
            p.rotY += p.spinY * dt;
            p.rotZ += p.spinZ * dt;
            // The resting height of the centre: thin kinds lie just above the floor, while the
            // solid ones rest at a share of their size, for example 0.11 for size 0.5.
            const float floorY = p.kind == 1 ? 0.03f : p.kind == 2 || p.kind == 4 ? 0.045f : p.size * 0.22f;
            if (p.y <= floorY) {
                p.y = floorY;
                // One bounce at most, and only from an impact faster than 0.8. A fall at 5 units a
                // second goes back up at 1.6 with 45 percent of its sideways speed; the next
                // contact ends the motion. Kind 1 settles at its first touch.
                if (p.kind != 1 && p.bounces < 1 && std::fabs(p.vy) > 0.8f) {
                    p.vy = std::fabs(p.vy) * 0.32f;
                    p.vx *= 0.45f;
                    p.vz *= 0.45f;
                    ++p.bounces;
                } else {
                    p.vx = p.vy = p.vz = 0;
                    p.landed = true;
                    if (p.kind == 1) p.rotY = -wr::kPi / 2;
                    if (p.kind == 2) p.rotY = wr::kPi / 2;
                }
            }
        }
        const glm::vec3 pos(p.x, p.y, p.z);
        const glm::vec4 tint(p.r, p.g, p.b, 0.96f);
        // A resting fragment has no velocity left to point along, so its heading comes from the
        // angle where its spin stopped.
        const glm::vec3 flat(std::cos(p.rotX), 0, std::sin(p.rotX));
        const glm::vec3 horizontal(p.vx, 0, p.vz);
        if (p.kind == 1) {
            // The width swings between 0.82 and 1.18 of the size while falling, which reads as a
            // flutter, and is exactly the size once landed.
            const float w = (p.landed ? 0.0f : std::sin(p.age * 8 + p.phase) * 0.18f) + 1.0f;
            const float width = w * p.size, height = p.size * 1.45f;
            glm::mat4 m;
            if (p.landed) {
                // Tips the upright quad onto the floor first, then turns it about the vertical.
                // Scaling the first two columns afterwards equals a scale applied before both
                // rotations, so the shape is not skewed.
                m = wr::T(pos) * wr::Ry(p.rotX) * wr::Rx(-wr::kPi / 2);
                m[0] *= width;
                m[1] *= height;
            } else {
                // In the air the quad faces the camera. Only its right edge is tilted, by up to a
                // quarter of the up axis, so the shape leans and shears a little as it falls.
                const glm::vec3 right = glm::normalize(frameRight + frameUp * (std::sin(p.age * 3 + p.phase) * 0.25f));
                m = wr::columns(right * width, frameUp * height, glm::cross(right, frameUp), pos);
            }
            scene.addQuad(":leaf", m, glm::vec2(p.phase, 1), tint, true, true, false);
        } else if (p.kind == 2 || p.kind == 4) {
            const bool twig = p.kind == 2;
            // The thresholds are squared speeds, about 0.45 for a twig and 0.39 for a splinter.
            // Below them the direction is unsteady, and normalising a zero vector would give NaN,
            // so the heading from the spin is used instead.
            const bool moving = !p.landed && glm::dot(horizontal, horizontal) > (twig ? 0.2f : 0.15f);
            const glm::vec3 axis = moving ? glm::normalize(horizontal) : flat;
            // Horizontal and at right angles to the axis, so these quads stay level in flight as
            // well as at rest, and the cross products below point up.
            const glm::vec3 side(-axis.z, 0, axis.x);
            if (twig) {
                const glm::vec3 a = side * std::max(p.size, 0.05f), b = axis * p.length;
                scene.addQuad(":branch", wr::columns(a, b, wr::normalizeOr(glm::cross(a, b), up), pos), glm::vec2(p.phase, 1), tint,
                              true, false, false);
            } else {
                // Opaque until 5.2 s, then fading evenly to nothing at 6.5 s; at 5.85 s it is half
                // gone.
                const float f = p.age < 5.2f ? 1.0f : std::max(1 - (p.age - 5.2f) / 1.3f, 0.0f);
                const glm::vec3 n = wr::normalizeOr(glm::cross(side, axis), up) * std::max(p.size * 0.45f, 0.03f);
                scene.addQuad(":splinter", wr::columns(side * std::max(p.size, 0.04f), axis * p.length, n, pos),
                              glm::vec2(1, 1), glm::vec4(p.r, p.g, p.b, f), true, f < 0.99f, false);
            }
        } else {
            // Three quads through one centre, one for each pair of the rotated axes, stand at
            // right angles to each other, so the chip shows some face from whichever side it is
            // seen.
            const glm::mat4 r = wr::Ry(p.rotY) * wr::Rx(p.rotX) * wr::Rz(p.rotZ);
            const glm::vec3 c[3] = {glm::vec3(r[0]), glm::vec3(r[1]), glm::vec3(r[2])};
            const int pairs[3][2] = {{0, 1}, {0, 2}, {1, 2}};
            for (const auto& pr : pairs) {
                const glm::vec3 A = c[pr[0]], B = c[pr[1]];
                scene.addQuad(":rock", wr::columns(A * p.size, B * p.size * 0.86f, wr::normalizeOr(glm::cross(A, B), up), pos),
                              glm::vec2(p.phase, 1), tint, true, false, false);
            }
        }
    }
    // Runs after the loop because erasing inside it would invalidate the iteration. The limit of
    // 6.6 s lies just past the end of the fade, so nothing visible disappears.
    std::erase_if(particles, [](const Particle& p) { return p.kind == 4 && p.age > 6.6f; });
}

namespace {

// The drawn position of a mark's target; false when the target is gone (the mark keeps its own).
// A sleep mark follows an enemy wherever it exists; a status effect loses one that is streamed out.
bool markTarget(const ArenaWorld& world, int32_t enemyId, int64_t playerId, int64_t ownId, float ownX, float ownZ, float ownYaw,
                float& x, float& z, float& facing, bool streamedOutCounts = false) {
    // An enemy id takes precedence over a player id. On a false return x, z and facing are left
    // untouched, which callers use to keep the last known values.
    if (enemyId >= 1) {
        auto e = world.enemies.find(enemyId);
        if (e == world.enemies.end() || (e->second.streamedOut && !streamedOutCounts)) return false;
        x = e->second.drawX, z = e->second.drawZ, facing = e->second.ry;
        return true;
    }
    if (playerId <= 0) return false;
    // The own gladiator's position comes from the caller, so it needs no entry in the player
    // table.
    if (playerId == ownId) {
        x = ownX, z = ownZ, facing = ownYaw;
        return true;
    }
    auto p = world.players.find(playerId);
    if (p == world.players.end()) return false;
    // Until a player has a drawn position, the plain one stands in for it.
    x = p->second.hasPosition ? p->second.drawX : p->second.x;
    z = p->second.hasPosition ? p->second.drawZ : p->second.z;
    facing = p->second.ry;
    return true;
}

} // namespace

void ArenaScreen::drawMarks(double t, int64_t ownId) {
    // Every mark follows its target first. A mark over an actor is drawn or left out with it (the
    // actor's place in the frame's budget paid for it); the rest spend what the frame's budget has
    // left, in view and nearest the gladiator first, as the decor and the crowd do.
    const glm::mat4 projView = wr::toMat(projMatrix) * wr::toMat(viewMatrix);
    // Emptied first so that the indices handed out below start at zero and match those of inView.
    worldBudget.clear();
    enum Fate { Hidden, WithItsActor, Budgeted };
    // A mark whose target has left the tables has no actor to pay for it, so it is budgeted on its
    // own; one whose actor exists but was not drawn is hidden.
    auto fateOf = [&](int32_t enemyId, int64_t playerId) {
        if (enemyId >= 1) {
            if (!world.enemies.count(enemyId)) return Budgeted;
            return crowdDrawn(crowdEnemies, enemyId) ? WithItsActor : Hidden;
        }
        if (playerId > 0 && playerId == ownId) return WithItsActor;
        if (playerId > 0 && world.players.count(playerId)) return crowdDrawn(crowdPlayers, playerId) ? WithItsActor : Hidden;
        return Budgeted;
    };
    // A mark wholly beside the view shows nothing (marks cast no shadow) and is not drawn.
    std::vector<uint8_t> inView;
    // Every mark is entered, even a hidden one, because its position in the budget must equal its
    // position in inView. Marks that do not spend are entered at no cost.
    auto pend = [&](Fate fate, float x, float z, float half, float y0, float y1, double layers, double triangles) {
        const glm::vec3 lo(x - half, y0, z - half), hi(x + half, y1, z + half);
        inView.push_back(fate != Hidden && !gfx::boxOutsideView(projView, lo, hi));
        const bool spends = fate == Budgeted && inView.back();
        worldBudget.add(spends ? gfx::viewShare(projView, lo, hi) * layers : 0, spends ? triangles : 0,
                        gfx::floorDistance2(glm::mat4(1.0f), lo, hi, playerX, playerZ), inView.back(),
                        wr::worldKey(wr::WorldKind::Mark, int64_t(inView.size())));
    };
    // Expired marks go before any is entered; removing one later would shift the indices of those
    // behind it.
    std::erase_if(timedEffects, [&](const TimedEffect& e) { return t >= e.expiresAt; });
    for (TimedEffect& e : timedEffects) {
        float facing = 0;
        // The result is ignored on purpose: when the target is gone, e.x and e.z still hold its
        // last place and the mark stays there. The facing is not needed for this mark.
        markTarget(world, e.enemyId, e.playerId, ownId, playerX, playerZ, playerYaw, e.x, e.z, facing, true);
        pend(fateOf(e.enemyId, e.playerId), e.x, e.z, 1.7f, 4.7f, 6.7f, 1, wr::kSleepMarkTriangles);
    }
    std::erase_if(statusEffects, [&](const StatusEffect& e) { return t >= e.expiresAt; });
    // The player's yaw is the facing of a mark whose target cannot be found.
    std::vector<float> facings(statusEffects.size(), playerYaw);
    std::vector<uint8_t> found(statusEffects.size(), 0);
    for (size_t n = 0; n < statusEffects.size(); ++n) {
        StatusEffect& s = statusEffects[n];
        found[n] = markTarget(world, s.enemyId, s.playerId, ownId, playerX, playerZ, playerYaw, s.x, s.z, facings[n]);
        // A dust cloud's puffs overlap about three deep over its bounds; a lash without its target
        // is not drawn.
        pend(fateOf(s.enemyId, s.playerId), s.x, s.z, s.kind == 2 ? 5.0f : 3.5f, 0, 7.5f,
             s.kind == 4 ? 3 : s.kind == 2 && !found[n] ? 0 : 1, wr::statusMarkTriangles(s.kind));
    }
    const std::vector<uint32_t>& chosen = worldBudget.choose();
    auto next = chosen.begin();
    // Walks the chosen list alongside the marks, so it relies on ascending indices and must be
    // called exactly once for each mark, in the order they were entered. With 0 and 2 chosen, mark
    // 1 is compared with 2, fails and leaves the cursor waiting.
    auto drawn = [&](size_t n) {
        if (next == chosen.end() || *next != n) return false;
        ++next;
        return bool(inView[n]);
    };

    for (size_t n = 0; n < timedEffects.size(); ++n) {
        if (!drawn(n)) continue;
        const TimedEffect& e = timedEffects[n];
        // Bobs between 5.54 and 5.86 about every 2.6 s. The target's x shifts the phase, so
        // neighbours do not move in step.
        drawSprite(assetPath("assets/images/items/zzz.png"), glm::vec3(e.x, float(std::sin(t * 2.4 + e.x)) * 0.16f + 5.7f, e.z), 3.4f,
                   1.7f, glm::vec4(1));
    }

    for (size_t n = 0; n < statusEffects.size(); ++n) {
        // Status marks were entered after all the timed ones, hence the offset. This call must
        // stay ahead of the other skip below, or the cursor would fall out of step.
        if (!drawn(timedEffects.size() + n)) continue;
        StatusEffect& s = statusEffects[n];
        const float facing = facings[n];
        if (s.kind == 2 && !found[n]) continue;
        // All the animation below is computed from this elapsed time, so no mark stores any motion
        // of its own.
        const float e = float(t - s.startedAt);
        const float x = s.x, z = s.z;
        if (s.kind == 0) {
            // Pulses between 0.35 and 1 about twice a second.
            const float q = std::fabs(std::sin(e * 6.25f)) * 0.65f + 0.35f;
            drawSprite(":poison_bubble", glm::vec3(x, 2.2f, z), 2.6f, 4.4f, glm::vec4(0.22f, 1, 0.38f, q * 0.42f));
            scene.addQuad(":poison_bubble", wr::T(x, 0.08f, z) * wr::Rx(-wr::kPi / 2) * wr::S(3.6f, 3.6f, 1), glm::vec2(1, 1),
                          glm::vec4(0.15f, 1, 0.28f, q * 0.55f), true, true, false);
            // Eight bubbles, the body sprite and the floor disc make ten quads, the 20 triangles
            // that statusMarkTriangles counts for this kind. A change here needs the same change
            // there.
            for (int i = 0; i < 8; ++i) {
                // Each bubble climbs from 1.2 to about 4.7 and fades to nothing on the way, so the
                // jump back to the bottom is not seen.
                const float sv = std::fmod(e * 0.7f + float(i) * 0.7f, 2.2f);
                const float a = e * 0.9f + float(i) * 0.7f;
                const float rho = float(i % 3) * 0.28f + 0.55f, size = float(i % 3) * 0.18f + 0.55f;
                drawSprite(":poison_bubble", glm::vec3(x + std::cos(a) * rho, sv * 1.6f + 1.2f, z + std::sin(a) * rho), size, size,
                           glm::vec4(0.35f, 1, 0.45f, (1 - sv / 2.2f) * 0.95f));
            }
        } else if (s.kind == 1) {
            const std::string net = assetPath("assets/images/items/netz.png");
            drawSprite(net, glm::vec3(x, 2.6f, z), 4.4f, 5.2f, glm::vec4(1, 1, 1, 0.92f));
            drawNetPanel(facing, 3.4f, 3.6f, 0.12f, 1.6f, 0.12f, e, x, z, net);
            drawNetPanel(facing + 2.2f, 3.0f, 3.15f, 0.1f, 1.35f, -0.45f, e, x, z, net);
        } else if (s.kind == 4) {
            static constexpr uint32_t kDust[] = {0xC4A574, 0xB8956A, 0xD4BC8C, 0xA8885C, 0x8B7349, 0xDEC9A0, 0x9A7B52, 0xCBB48A};
            // Two triangles a puff give the 52 counted in statusMarkTriangles. Each puff's traits
            // are hashed from its index, so they need no storage between frames.
            for (uint32_t i = 0; i < 26; ++i) {
                auto H = [&](uint32_t k) { return hash01(i, k); };
                const float R = (H(2) * 1.35f + 2.15f) * 1.15f;
                const float v = (H(1) * 0.038f + 0.022f) * 1.15f * 55.0f;
                // The time a puff takes to climb its own height R at speed v. With each hash at
                // 0.5, R is about 3.25 and v about 2.59, so the climb lasts about 1.25 s and then
                // starts again from the floor.
                const float P = R / std::max(v, 0.05f);
                const float y = std::fmod(H(3) * P + e, P) * v + 0.05f;
                const float k = std::clamp(y / R, 0.0f, 1.0f);
                const float a = (H(5) * 0.8f + 0.35f) * e + H(4) * 6.28318f;
                const float rho = (H(6) * 0.42f + 0.12f) * 1.5525f;
                const float q = (H(7) * 0.85f + 1.15f) * 1.15f * (k * 1.15f + 1);
                // Fades in over the first tenth of the climb and thins to 12 percent at the top,
                // which softens both ends of the loop.
                const float alpha = (H(8) * 0.2f + 0.22f) * std::min(k / 0.1f, 1.0f) * (1 - k * 0.88f);
                scene.addQuad(":click_smoke",
                              wr::columns(frameRight * q, frameUp * q * (k * 0.2f + 1), glm::cross(frameRight, frameUp),
                                          glm::vec3(x + std::cos(a) * rho, y, z + std::sin(a) * rho)),
                              glm::vec2(k * 0.26f + 0.08f, 1), glm::vec4(gfx::hexToLinear(kDust[i % 8], 1.0f), alpha), true, true,
                              false);
            }
        } else if (s.kind == 2) {
            // Sines of unrelated speeds add up to a swing with no obvious repeat.
            const float a = std::sin(e * 8.4f) * wr::kPi + std::sin(e * 15.2f) * 1.7f + std::sin(e * 23.6f) * 1.05f;
            const float b = std::sin(e * 28) * 0.4f + a;
            // L and W are the camera's right and up axes turned by b, so the lash always faces the
            // viewer.
            const glm::vec3 L = frameRight * std::cos(b) + frameUp * std::sin(b);
            const glm::vec3 W = frameUp * std::cos(b) - frameRight * std::sin(b);
            const float q = std::sin(e * 31) * 0.22f + std::sin(e * 19) * 0.55f;
            // The quad is 4 long and its centre is pushed 1.44 along L, so it starts 0.56 behind
            // the anchor and reaches 3.44 ahead of it.
            const glm::vec3 centre = glm::vec3(x + std::cos(a) * 0.42f + std::sin(e * 26) * 0.12f, q * 1.15f + 1.7f,
                                               z + std::sin(a) * 0.42f + std::cos(e * 21) * 0.12f) +
                                     L * 1.44f;
            scene.addQuad(":whip_lash", wr::columns(L * 4.0f, W * 1.35f, glm::cross(L, W), centre), glm::vec2(1, 1),
                          glm::vec4(0.85f, 0.7f, 0.45f, 0.95f), true, true, false);
        }
    }
}
