#pragma once
// The arena view: an orthographic camera 50 units above and 50 behind (+z) the point it looks at.
#include <array>

struct ArenaView {
    float left = 0, top = 0, right = 0, bottom = 0; // pixels on the display
    float aspect = 1;
    float viewHeight = 40;                          // world units seen from top to bottom
    std::array<float, 16> proj{};                   // column-major
};

// The view rectangle and projection for a display: 16:9 pillarboxing unless ultraWide, and at
// least about 81 world units across.
ArenaView arenaViewFor(float width, float height, bool ultraWide);
// Column-major look-at from (x, 50, z) to (x, 0, z - 50), up +y.
std::array<float, 16> arenaViewMatrix(float cameraX, float cameraZ);
