// A window's framebuffer read back as RGBA, top row first, with colour counts for assertions.
#pragma once
#include <glad/gl.h>
#include <GLFW/glfw3.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace fakes {

struct Shot {
    int width = 0, height = 0;
    std::vector<uint8_t> rgba; // top row first
    uint32_t at(int x, int y) const {
        const uint8_t* p = &rgba[(static_cast<size_t>(y) * width + x) * 4];
        return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    }
    size_t count(uint32_t rgb) const {
        size_t n = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) n += at(x, y) == rgb;
        return n;
    }
};

inline Shot grab(GLFWwindow* window) {
    Shot s;
    glfwGetFramebufferSize(window, &s.width, &s.height);
    std::vector<uint8_t> flipped(static_cast<size_t>(s.width) * s.height * 4);
    glReadPixels(0, 0, s.width, s.height, GL_RGBA, GL_UNSIGNED_BYTE, flipped.data());
    s.rgba.resize(flipped.size());
    const size_t row = static_cast<size_t>(s.width) * 4;
    for (int y = 0; y < s.height; ++y)
        std::copy_n(&flipped[static_cast<size_t>(s.height - 1 - y) * row], row, &s.rgba[static_cast<size_t>(y) * row]);
    return s;
}

} // namespace fakes
