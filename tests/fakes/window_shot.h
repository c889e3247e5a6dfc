// A window's framebuffer read back as RGBA, top row first, with colour counts for assertions, and
// saved as PNG for a look at it.
#pragma once
#include "tests/fakes/sample_assets.h"

#include <glad/gl.h>
#include <GLFW/glfw3.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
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
        return countWhere([rgb](uint32_t c) { return c == rgb; });
    }
    // Pixels whose 0xRRGGBB colour passes the test.
    template <class Test>
    size_t countWhere(Test test) const {
        size_t n = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) n += test(at(x, y)) ? 1 : 0;
        return n;
    }
    // Pixels within tolerance of an RGB colour inside a rectangle (the whole shot by default).
    size_t near(uint32_t rgb, int tolerance = 12, int x0 = 0, int y0 = 0, int x1 = -1, int y1 = -1) const {
        if (x1 < 0) x1 = width;
        if (y1 < 0) y1 = height;
        size_t n = 0;
        for (int y = std::max(y0, 0); y < std::min(y1, height); ++y)
            for (int x = std::max(x0, 0); x < std::min(x1, width); ++x) {
                const uint8_t* p = &rgba[(size_t(y) * size_t(width) + size_t(x)) * 4];
                n += std::abs(p[0] - int(rgb >> 16 & 0xFF)) <= tolerance && std::abs(p[1] - int(rgb >> 8 & 0xFF)) <= tolerance &&
                     std::abs(p[2] - int(rgb & 0xFF)) <= tolerance;
            }
        return n;
    }
};

// The current framebuffer of the window's OpenGL context.
inline Shot grab(GLFWwindow* window) {
    Shot s;
    glfwGetFramebufferSize(window, &s.width, &s.height);
    std::vector<uint8_t> flipped(static_cast<size_t>(s.width) * s.height * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, s.width, s.height, GL_RGBA, GL_UNSIGNED_BYTE, flipped.data());
    s.rgba.resize(flipped.size());
    const size_t row = static_cast<size_t>(s.width) * 4;
    for (int y = 0; y < s.height; ++y)
        std::copy_n(&flipped[static_cast<size_t>(s.height - 1 - y) * row], row, &s.rgba[static_cast<size_t>(y) * row]);
    return s;
}

// A frame as the Vulkan renderer's capture hands it over (BGRA or RGBA, top row first), opaque.
inline Shot fromCapture(const unsigned char* px, int width, int height, bool bgra) {
    Shot s;
    s.width = width;
    s.height = height;
    s.rgba.assign(px, px + size_t(width) * size_t(height) * 4);
    for (size_t i = 0; i + 3 < s.rgba.size(); i += 4) {
        if (bgra) std::swap(s.rgba[i], s.rgba[i + 2]);
        s.rgba[i + 3] = 255;
    }
    return s;
}

// Writes the shot as a PNG file, making its folder first.
inline void save(const Shot& s, const std::filesystem::path& file) {
    std::error_code ec;
    if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), ec);
    std::ofstream(file, std::ios::binary) << encodePng(s.rgba, s.width, s.height);
}

#ifdef VRL_SCREENSHOT_DIR
// Into the build's screenshot folder, where the screenshot run collects its pictures.
inline void saveScreenshot(const Shot& s, const std::string& name) { save(s, std::filesystem::path(VRL_SCREENSHOT_DIR) / name); }
#endif

} // namespace fakes
