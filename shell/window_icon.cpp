#include "shell/window_icon.h"

#include <GLFW/glfw3.h>
#include <cmath>
#include <vector>

namespace {

// A gold ring with a dark red shield face: the emblem of the client's title bar.
std::vector<unsigned char> emblem(int size) {
    std::vector<unsigned char> px(size_t(size) * size * 4, 0);
    float c = (size - 1) / 2.0f;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            float d = std::hypot(x - c, y - c) / c;
            unsigned char* p = &px[(size_t(y) * size + x) * 4];
            if (d <= 0.78f) {
                p[0] = 120, p[1] = 18, p[2] = 14, p[3] = 255;
                // a vertical blade through the face
                if (std::fabs(x - c) < size * 0.06f && y > size * 0.2f && y < size * 0.82f)
                    p[0] = 230, p[1] = 220, p[2] = 200;
            } else if (d <= 1.0f) {
                p[0] = 201, p[1] = 160, p[2] = 80, p[3] = 255;
            }
        }
    }
    return px;
}

} // namespace

void setWindowIcon(GLFWwindow* window) {
    if (!window) return;
    std::vector<unsigned char> big = emblem(48), small = emblem(16);
    GLFWimage images[2] = {{48, 48, big.data()}, {16, 16, small.data()}};
    glfwSetWindowIcon(window, 2, images);
}
