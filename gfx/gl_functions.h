#pragma once
// OpenGL entry points of the 3D renderer and the shutdown release of the 3D caches.
#include "gfx/model.h"
#include "gfx/scene.h"

namespace charmodel {
bool loadGlFunctions();
}
