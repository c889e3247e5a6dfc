#pragma once
// A hidden OpenGL 3.3 window with an offscreen colour target and the UI context on the OpenGL
// backend: frames go through the real renderer and are read back. Needs a display (xvfb-run).
#include <glad/gl.h>
#include <GLFW/glfw3.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>

#include "ui/draw_list_guard.h"
#include "tests/fakes/test_support.h"

#include <algorithm>
#include <functional>
#include <cstdlib>
#include <vector>

namespace testsupport {


class OffscreenGl {
public:
    OffscreenGl() = default;
    OffscreenGl(const OffscreenGl&) = delete;
    OffscreenGl& operator=(const OffscreenGl&) = delete;
    ~OffscreenGl() { close(); }

    // False when the window, the entry points or the target cannot be made.
    bool open(int width, int height) {
        width_ = width;
        height_ = height;
        if (!glfwInit()) return false;
        glfwReady_ = true;
        glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
        glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
        glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
        glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
        glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
        window_ = glfwCreateWindow(width, height, "offscreen", nullptr, nullptr);
        if (!window_) return false;
        glfwMakeContextCurrent(window_);
        if (!gladLoadGL(glfwGetProcAddress)) return false;

        // A hidden window's own framebuffer may not be rendered at all.
        glGenFramebuffers(1, &fbo_);
        glGenRenderbuffers(1, &colour_);
        glBindRenderbuffer(GL_RENDERBUFFER, colour_);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour_);
        if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) return false;

        guardDrawLists(ImGui::CreateContext());
        ImGui::GetIO().IniFilename = nullptr;
        ImGui_ImplGlfw_InitForOpenGL(window_, false);
        ImGui_ImplOpenGL3_Init("#version 330");
        imguiReady_ = true;
        return true;
    }

    bool uiReady() const { return imguiReady_; }

    void close() {
        if (imguiReady_) {
            ImGui_ImplOpenGL3_Shutdown();
            ImGui_ImplGlfw_Shutdown();
            ImGui::DestroyContext();
            imguiReady_ = false;
        }
        if (fbo_) glDeleteFramebuffers(1, &fbo_);
        if (colour_) glDeleteRenderbuffers(1, &colour_);
        fbo_ = colour_ = 0;
        if (window_) glfwDestroyWindow(window_);
        window_ = nullptr;
        if (glfwReady_) glfwTerminate();
        glfwReady_ = false;
    }

    void newFrame() {
        ImGui_ImplOpenGL3_NewFrame();
        ImGui_ImplGlfw_NewFrame();
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(float(width_), float(height_));
        io.DisplayFramebufferScale = ImVec2(1, 1);
        ImGui::NewFrame();
    }

    // Renders the UI frame over the clear colour into the offscreen target.
    // beforeDraw runs between ImGui::Render and the clear, where the client draws ahead of the frame.
    void render(float r, float g, float b, const std::function<void()>& beforeDraw = {}) {
        ImGui::Render();
        if (beforeDraw) beforeDraw();
        glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
        glViewport(0, 0, width_, height_);
        glClearColor(r, g, b, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    }

    // R, G, B, A, rows top to bottom.
    std::vector<unsigned char> readRows() const {
        std::vector<unsigned char> raw(size_t(width_) * size_t(height_) * 4);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, raw.data());
        std::vector<unsigned char> rows(raw.size());
        const size_t stride = size_t(width_) * 4;
        for (int y = 0; y < height_; ++y) std::copy_n(&raw[size_t(height_ - 1 - y) * stride], stride, &rows[size_t(y) * stride]);
        return rows;
    }

private:
    GLFWwindow* window_ = nullptr;
    GLuint fbo_ = 0, colour_ = 0;
    int width_ = 0, height_ = 0;
    bool glfwReady_ = false, imguiReady_ = false;
};

} // namespace testsupport
