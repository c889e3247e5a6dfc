// Kept apart from the picture budget: the budget's rules are also built where no renderer exists.
#include "ui/picture_budget.h"

#include "vk/vkr.h"
#include "vk/vkr_state.h"

#include <GLFW/glfw3.h>
#include <glad/gl.h>

#include <algorithm>
#include <limits>

int gpuTextureSide() {
    if (vkr::active())
        return int(std::min<uint32_t>(vkr::state().deviceProperties.limits.maxImageDimension2D,
                                      uint32_t(std::numeric_limits<int>::max())));
    if (!glGetIntegerv || !glfwGetCurrentContext()) return 0;
    GLint side = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &side);
    return side;
}
