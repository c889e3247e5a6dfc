#pragma once
// A window with the Vulkan core running on it (Mesa's software device under xvfb-run), frames
// driven by hand, and captured frames read back as BGRA pixels.
#include "vk/vkr_state.h"
#include "tests/fakes/test_support.h"

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <stb/stb_image_write.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace vktest {

using testsupport::haveDisplay;

struct Frame {
    int width = 0;
    int height = 0;
    bool bgra = false;
    std::vector<unsigned char> pixels;

    // Red, green, blue of one pixel whatever the byte order.
    std::array<int, 3> rgb(int x, int y) const {
        const unsigned char* p = &pixels[(size_t(y) * size_t(width) + size_t(x)) * 4];
        return bgra ? std::array<int, 3>{p[2], p[1], p[0]} : std::array<int, 3>{p[0], p[1], p[2]};
    }
};

// Where screenshots go: beside the test program.
inline std::string outputPath(const std::string& name) {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ((ec ? std::filesystem::current_path() : exe.parent_path()) / name).string();
}

// Saves a captured frame as PNG (turned to RGBA).
inline void savePng(const Frame& frame, const std::string& path) {
    std::vector<unsigned char> rgba(frame.pixels);
    if (frame.bgra)
        for (size_t i = 0; i + 3 < rgba.size(); i += 4) std::swap(rgba[i], rgba[i + 2]);
    for (size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
    stbi_write_png(path.c_str(), frame.width, frame.height, 4, rgba.data(), frame.width * 4);
}

class VulkanWindowTest : public ::testing::Test {
protected:
    int width_ = 640;
    int height_ = 360;

    void SetUp() override {
        if (!haveDisplay() || !glfwInit()) GTEST_SKIP() << "needs a display (run under xvfb-run)";
        glfwReady_ = true;
        glfwWindowHint(GLFW_CLIENT_API, GLFW_NO_API);
        window_ = glfwCreateWindow(width_, height_, "vk test", nullptr, nullptr);
        ASSERT_NE(window_, nullptr);
        vkr::disableMsaa(true);
        ASSERT_TRUE(vkr::init(window_));
    }

    void TearDown() override {
        if (imgui_) {
            vkr::waitIdle();
            vkr::shutdown();
            ImGui::DestroyContext();
        } else {
            vkr::shutdown();
        }
        vkr::setFramebufferSizeQuery(nullptr);
        if (window_) glfwDestroyWindow(window_);
        if (glfwReady_) glfwTerminate();
    }

    // A UI context drawn by the core's renderer.
    void startUi() {
        ImGui::CreateContext();
        ImGui::GetIO().IniFilename = nullptr;
        imgui_ = true;
        ASSERT_TRUE(vkr::initImGui());
    }

    // One frame: body builds the UI between NewFrame and Render when a UI exists.
    bool frame(const std::function<void()>& body = {}, bool capture = false) {
        if (!vkr::beginFrame()) return false;
        ImDrawData* data = nullptr;
        if (imgui_) {
            vkr::imguiNewFrame();
            ImGuiIO& io = ImGui::GetIO();
            io.DisplaySize = ImVec2(float(width_), float(height_));
            io.DisplayFramebufferScale = ImVec2(1, 1);
            io.DeltaTime = 1.0f / 60.0f;
            ImGui::NewFrame();
            if (body) body();
            ImGui::Render();
            data = ImGui::GetDrawData();
        } else if (body) {
            body();
        }
        vkr::requestCapture(capture);
        vkr::endFrame(data, 0.043f, 0.008f, 0.008f);
        return true;
    }

    // Draws body once with a capture and returns that frame's pixels, which arrive two frames later.
    Frame capture(const std::function<void()>& body = {}) {
        Frame got;
        vkr::setCaptureCallback([&](const unsigned char* px, int w, int h, bool bgra, double) {
            got.width = w;
            got.height = h;
            got.bgra = bgra;
            got.pixels.assign(px, px + size_t(w) * size_t(h) * 4);
        });
        frame(body, true);
        for (int i = 0; i < 3 && got.pixels.empty(); ++i) frame(body);
        vkr::setCaptureCallback(nullptr);
        return got;
    }

    GLFWwindow* window_ = nullptr;
    bool glfwReady_ = false;
    bool imgui_ = false;
};

} // namespace vktest
