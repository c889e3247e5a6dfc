// The camera follows the gladiator rigidly while it walks and eases toward targets that moved
// while it stood (placement, teleports, the clamps).
#include "arena/play/camera.h"

#include "app/app_context.h"
#include "arena/session/arena_screen.h"

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr float k16by9 = 1.7777778f;
constexpr float kPillarboxAbove = 1.7787778f; // just above 16:9: exact 16:9 displays keep their width
// Times the 40-unit base height this gives 81.27 world units, the width that narrower displays
// still get to see.
constexpr float kMinWidthFactor = 2.0317461f;

std::array<float, 16> toArray(const glm::mat4& m) {
    std::array<float, 16> out{};
    std::memcpy(out.data(), glm::value_ptr(m), sizeof(float) * 16);
    return out;
}

} // namespace

ArenaView arenaViewFor(float width, float height, bool ultraWide) {
    ArenaView v;
    v.right = width;
    v.bottom = height;
    // A height of 0 divides as 1, so an empty display cannot cause a division by zero here.
    v.aspect = width / std::max(height, 1.0f);
    if (!ultraWide && v.aspect > kPillarboxAbove) {
        // The bars split the spare width evenly: 2560x1080 without ultraWide gives a 1920-pixel
        // view from 320 to 2240.
        v.left = (width - height * k16by9) * 0.5f;
        v.right = v.left + height * k16by9;
        v.aspect = k16by9;
    }
    v.viewHeight = 40.0f;
    // Narrow views grow in height to hold the width: at 16:9, 40 * 2.0317 / 1.7778 gives 45.71
    // units, which is 81.27 across.
    if (v.aspect < kMinWidthFactor) v.viewHeight = 40.0f * kMinWidthFactor / v.aspect;
    const float w2 = v.viewHeight * v.aspect * 0.5f, h2 = v.viewHeight * 0.5f;
    v.proj = toArray(glm::ortho(-w2, w2, -h2, h2, 1.0f, 1000.0f));
    return v;
}

std::array<float, 16> arenaViewMatrix(float cameraX, float cameraZ) {
    return toArray(glm::lookAtRH(glm::vec3(cameraX, 50.0f, cameraZ), glm::vec3(cameraX, 0.0f, cameraZ - 50.0f),
                                 glm::vec3(0.0f, 1.0f, 0.0f)));
}

void ArenaScreen::updateCamera(float dt, float width, float height) {
    const ArenaView v = arenaViewFor(width, height, app->config.ultra_wide);
    viewRectMin = {v.left, v.top};
    viewRectMax = {v.right, v.bottom};
    projMatrix = v.proj;

    const float tx = std::clamp(playerX, -25.0f, 25.0f);
    // The camera sits 50 behind its look-at point, so this clamp holds that point between z -35
    // and 35.
    const float tz = std::clamp(playerZ + 50.0f, 15.0f, 85.0f);
    if (cameraFlag && !playerMoving) {
        // Scaling the exponent by dt makes the easing independent of frame rate: one 60 Hz frame
        // covers 10% of the gap, one 30 Hz frame 19%, the same as two short ones.
        const float k = 1.0f - std::pow(0.9f, dt * 60.0f);
        cameraX += (tx - cameraX) * k;
        cameraZ += (tz - cameraZ) * k;
    } else {
        cameraX = tx;
        cameraZ = tz;
        // Until the spawn is placed the flag stays false and the camera snaps every frame; easing
        // can start only after a snap made with the spawn placed.
        cameraFlag = spawnPlaced;
    }
    cameraY = 50.0f;
    viewMatrix = arenaViewMatrix(cameraX, cameraZ);
}
