#include "gfx/gl_functions.h"

namespace charmodel {
// The preview draws through the scene renderer, so it shares its entry points.
bool loadGlFunctions() { return gfx::loadGlFunctions(); }
}
