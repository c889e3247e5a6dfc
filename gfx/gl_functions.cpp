#include "gfx/gl_functions.h"

#include <GLFW/glfw3.h>
#include <glad/gl.h>

namespace gfx {

bool loadGlFunctions() {
    static int version = 0;
    if (!version) version = gladLoadGL(reinterpret_cast<GLADloadfunc>(glfwGetProcAddress));
    return version != 0;
}

// The model cache arrives with the 3D subsystem; nothing is held yet.
void releaseAll() {}

} // namespace gfx

namespace charmodel {
bool loadGlFunctions() { return gfx::loadGlFunctions(); }
}
