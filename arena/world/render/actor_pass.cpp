// The actor passes of the arena frame: enemies, remote players, the local player and the
// companions, with their shadows and the markers on the ground.
#include "arena/session/arena_screen.h"

#include "app/shell/app.h"
#include "arena/world/effect_rules.h"
#include "arena/world/render/render_math.h"
#include "gfx/scene.h"

#include <algorithm>
#include <cmath>

void ArenaScreen::drawActors(float) {
    const float shadow = app->config.groundShadowAlpha();
    for (const auto& [id, e] : world.enemies)
        if (!e.streamedOut && !e.modelPath.empty() && shadow > 0) scene.addBlobShadow(glm::vec3(e.drawX, 0, e.drawZ), 0.55f, shadow);
    for (const auto& [id, p] : world.players) {
        if (!p.hasPosition) continue;
        if (shadow > 0) scene.addBlobShadow(glm::vec3(p.drawX, 0, p.drawZ), 1.0f, shadow);
        if (!(p.maxHp > 0 && p.hp <= 0)) drawRelationRing(p.drawX, p.drawZ, p.ry, p.clanId);
    }
    const bool dead = world.serverMaxHp > 0 && world.serverHp <= 0;
    if (!playerPlaced) return;
    if (shadow > 0) scene.addBlobShadow(glm::vec3(playerX, 0, playerZ), 1.2f, std::max(0.42f, shadow));
    if (dead) return;
    const glm::vec3 pink = gfx::hexToLinear(0xDD5599, 1.0f);
    scene.addQuad(":ground_ring", wr::T(playerX, 0.045f, playerZ) * wr::Rx(-wr::kPi / 2) * wr::S(2.53f, 2.53f, 1), glm::vec2(1, 1),
                  glm::vec4(pink, 0.38f), true, true, false);
    drawFacingArrow(1.656f, 0.69f, 0.552f, glm::vec4(pink, 0.7f));
}
