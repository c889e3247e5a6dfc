#pragma once
// Shared pieces of the 3D tests: the generated models, broken variants written to a temporary
// folder, and a hidden OpenGL 3.3 window with an offscreen target for pixel checks.
#include "gfx/model_loader.h"
#include "tests/fakes/temp_files.h"
#include "tools/modelgen/glb_builder.h"
#include "ui/picture_budget.h"

#include <glad/gl.h>
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace gfxtest {

inline std::string generated(const std::string& name) { return std::string(VRL_MODELS_DIR) + "/" + name; }

// What the other pictures of a scene hold: all of the budget but room, which is left for the
// pictures a test loads (each of them well within the budget's fair part).
inline PictureCharge leaveRoom(PictureBudget& budget, int64_t room) {
    PictureCharge others;
    for (int64_t left = budget.limit() - budget.used() - room; left > 0;) {
        const int64_t one = std::min(left, budget.fairPart()); // each a picture of its own
        EXPECT_TRUE(others.take(budget, one));
        left -= one;
    }
    return others;
}

inline std::string write(const testsupport::TempFolder& dir, const std::string& name, const modelgen::GlbBuilder& g) {
    const std::string path = (dir / name).string();
    modelgen::writeFile(path, g.bytes());
    return path;
}

// A hidden window with a GL 3.3 core context and an RGBA8 + depth framebuffer of the given size.
class GlContext {
public:
    bool open(int width, int height) {
        if (!std::getenv("DISPLAY") || !glfwInit()) return false;
        glfwReady_ = true;
        glfwDefaultWindowHints();
        glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
        glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
        glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
        glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
        glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
        window_ = glfwCreateWindow(width, height, "gfx test", nullptr, nullptr);
        if (!window_) return false;
        glfwMakeContextCurrent(window_);
        if (!gladLoadGL(glfwGetProcAddress)) return false;
        width_ = width;
        height_ = height;
        glGenFramebuffers(1, &fbo_);
        glGenRenderbuffers(2, rb_);
        glBindRenderbuffer(GL_RENDERBUFFER, rb_[0]);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
        glBindRenderbuffer(GL_RENDERBUFFER, rb_[1]);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, width, height);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, rb_[0]);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, rb_[1]);
        return glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    }
    void close() {
        if (fbo_) glDeleteFramebuffers(1, &fbo_);
        if (rb_[0]) glDeleteRenderbuffers(2, rb_);
        fbo_ = rb_[0] = rb_[1] = 0;
        if (window_) glfwDestroyWindow(window_);
        window_ = nullptr;
        if (glfwReady_) glfwTerminate();
        glfwReady_ = false;
    }
    ~GlContext() { close(); }

    void bind() const {
        glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
        glViewport(0, 0, width_, height_);
    }
    // Rows top to bottom, RGBA.
    std::vector<unsigned char> pixels() const {
        std::vector<unsigned char> raw(size_t(width_) * size_t(height_) * 4), rows(raw.size());
        glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, raw.data());
        const size_t stride = size_t(width_) * 4;
        for (int y = 0; y < height_; ++y)
            std::copy_n(&raw[size_t(height_ - 1 - y) * stride], stride, &rows[size_t(y) * stride]);
        return rows;
    }
    GLFWwindow* window() const { return window_; }
    int width() const { return width_; }
    int height() const { return height_; }

private:
    bool glfwReady_ = false;
    GLFWwindow* window_ = nullptr;
    GLuint fbo_ = 0, rb_[2] = {0, 0};
    int width_ = 0, height_ = 0;
};

} // namespace gfxtest
