// Birds that rise from cover when a gladiator comes close or a throw flies past. Every client
// shows the same swarm: the one that starts it tells the others, who start it at their nearest
// cover to the sender's point.
#include "arena/session/arena_screen.h"

#include "app/app_context.h"
#include "arena/world/effect_rules.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// The cell of a point: the integers nearest to 2x and 2z, halves away from zero.
int64_t swarmCell(float x, float z) {
    const int64_t cx = int64_t(std::lround(double(x) * 2.0)) & 0xFFFFFFFF;
    const int64_t cz = int64_t(std::lround(double(z) * 2.0)) & 0xFFFFFFFF;
    return cx << 32 | cz;
}

} // namespace

bool ArenaScreen::birdSwarm(float x, float z, bool announce) {
    if (birdSwarms.size() >= 120) return false;
    const double t = now();
    const int64_t cell = swarmCell(x, z);
    auto it = birdSwarmCells.find(cell);
    if (it != birdSwarmCells.end() && t < it->second) return false;
    birdSwarmCells[cell] = t + 26.0;

    float dx = x - playerX, dz = z - playerZ;
    const float len = std::hypot(dx, dz);
    if (len < 0.001f) {
        dx = 1;
        dz = 0;
    } else {
        dx /= len;
        dz /= len;
    }
    const int n = 10 + int(6.0f * nextRandom());
    for (int i = 0; i < n; ++i) {
        Bird b;
        const float a = (2 * std::numbers::pi_v<float>) * nextRandom();
        const float d = 0.3f + 1.2f * nextRandom();
        b.y = 2.5f + 3.5f * nextRandom();
        b.width = 1.2f + 0.55f * nextRandom();
        const float s = (nextRandom() - 0.5f) * 1.8f;
        const float speed = 9.0f + 7.0f * nextRandom();
        const float jx = (nextRandom() - 0.5f) * 3.0f;
        b.vy = 3.0f + 4.0f * nextRandom();
        const float jz = (nextRandom() - 0.5f) * 3.0f;
        b.x = x + std::cos(a) * d;
        b.z = z + std::sin(a) * d;
        b.vx = (std::cos(s) * dx - std::sin(s) * dz) * speed + jx;
        b.vz = (std::cos(s) * dz + std::sin(s) * dx) * speed + jz;
        b.height = 0.62f * b.width;
        birdSwarms.push_back(b);
    }
    if (announce && socket.state == 2) socket.send(Json{{"t", "bird_swarm"}, {"x", x}, {"z", z}});
    return true;
}

// The bird covers of the level's floor cells within radius of (x, z), in list order.
std::vector<uint32_t> ArenaScreen::birdCoversNear(float x, float z, float radius) {
    refreshDecorGrid();
    std::vector<uint32_t> near;
    if (decorGrid.birdCovers().empty() || !std::isfinite(radius)) return near;
    decorGrid.cells().forEachNear(x, z, radius, 0.0f, [&](uint32_t entry) {
        if (decorGrid.kinds()[decorGrid.kindOf(entry)].birdCover) near.push_back(entry);
        return false;
    });
    std::sort(near.begin(), near.end());
    return near;
}

void ArenaScreen::birdsNearBushes(float dt) {
    const bool down = world.serverMaxHp > 0 && world.serverHp <= 0;
    if (!down) {
        // A cover scares its birds from at most 4.5 units away: only the floor cells that near ask.
        for (const uint32_t cover : birdCoversNear(playerX, playerZ, 4.5f)) {
            const ArenaDecor& d = decor[cover];
            const float reach = std::clamp(std::max(d.scale - 1.0f, 0.0f) * 0.55f + 2.2f, 2.4f, 4.5f);
            if (std::hypot(playerX - d.posX, playerZ - d.posZ) <= reach) birdSwarm(d.posX, d.posZ, true);
        }
    }
    for (Bird& b : birdSwarms) {
        b.age += dt;
        b.x += b.vx * dt;
        b.z += b.vz * dt;
        b.y += b.vy * dt;
        b.vy = b.y < 18.0f ? b.vy + 0.9f * dt : b.vy * std::max(1.0f - 1.2f * dt, 0.2f);
    }
    std::erase_if(birdSwarms, [](const Bird& b) { return std::fabs(b.x) > 83 || std::fabs(b.z) > 83 || b.age > 20; });
    if (birdSwarmCells.size() > 200) {
        const double t = now();
        std::erase_if(birdSwarmCells, [&](const auto& kv) { return kv.second <= t; });
    }
}

bool ArenaScreen::decorNear(float x, float z, float radius, float& outX, float& outZ) {
    float best = radius * radius;
    const ArenaDecor* chosen = nullptr;
    for (const uint32_t cover : birdCoversNear(x, z, radius)) {
        const ArenaDecor& d = decor[cover];
        const float dx = d.posX - x, dz = d.posZ - z;
        const float d2 = dx * dx + dz * dz;
        if (d2 <= best) {
            best = d2;
            chosen = &d;
        }
    }
    if (!chosen) return false;
    outX = chosen->posX;
    outZ = chosen->posZ;
    return true;
}
