#pragma once

namespace gfx {
// Loads the OpenGL 3.3 core entry points of the current context.
bool loadGlFunctions();
// Releases every model and GPU resource of the 3D caches (at shutdown).
void releaseAll();
} // namespace gfx

namespace charmodel {
bool loadGlFunctions();
}
