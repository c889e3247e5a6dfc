// The demo screen (VrlUiDemo) shows the generated gladiator turning in the character preview: drawn
// through the client's own OpenGL frame and saved as ui_demo_preview.png beside the test binary.
#include "tests/fakes/frame_time.h"
#include "tests/shell/shell_support.h"

#include "gfx/preview_demo.h"
#include "tests/fakes/window_shot.h"
#include "vk/vkr.h"

#include <GLFW/glfw3.h>
#include <glad/gl.h>

#include <gtest/gtest.h>

#include <chrono>

namespace {

// Pixels of the panel brighter than its dark backdrop: the figure.
int figurePixels(const std::vector<uint8_t>& px, int w, const PreviewDemoLayout& l) {
    // The bounds are cut to whole pixels and one pixel is left off on each side, so the panel's
    // edge is not counted: with y0 = 10.6 the first row is 11.
    int n = 0;
    for (int y = int(l.y0) + 1; y < int(l.y1) - 1; ++y)
        for (int x = int(l.x0) + 1; x < int(l.x1) - 1; ++x) {
            const uint8_t* p = &px[(size_t(y) * size_t(w) + size_t(x)) * 4];
            // The comparison adds 0 or 1. The three colours together must pass 200 of 765: (70,
            // 70, 60) is not counted, (70, 70, 61) is.
            n += p[0] + p[1] + p[2] > 200;
        }
    return n;
}

// Sums how far red and green moved between two frames, at every second pixel of every second row
// of the panel. Both frames are indexed with the same w, so they must have the same size;
// identical frames give 0.
long difference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int w, const PreviewDemoLayout& l) {
    long d = 0;
    for (int y = int(l.y0); y < int(l.y1); y += 2)
        for (int x = int(l.x0); x < int(l.x1); x += 2) {
            const size_t i = (size_t(y) * size_t(w) + size_t(x)) * 4;
            d += std::abs(int(a[i]) - int(b[i])) + std::abs(int(a[i + 1]) - int(b[i + 1]));
        }
    return d;
}

} // namespace

TEST(DemoScreen, ShowsTheGladiatorTurning) {
    if (!std::getenv("DISPLAY") || !*std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display (run under xvfb-run)";
    testsupport::TempFolder root;
    std::filesystem::create_directories(root / "assets/models");
    // The models go below the folder that becomes public_root, so the client finds them under
    // assets/models. A failed copy throws and ends the test here.
    for (const char* name : {"gladiator.glb", "helmet.glb"})
        std::filesystem::copy_file(std::string(VRL_MODELS_DIR) + "/" + name, root / "assets/models" / name);
    Config c;
    c.api_base = "http://127.0.0.1:9/api/";
    c.public_root = root.path().string();
    App app(std::move(c));
    app.showUiDemo = true;
    std::vector<uint8_t> first, later;
    int w = 0, h = 0;
    // Counted as FrameTime counts: the picture has as much of the client's time to move on a slow machine.
    fakes::FrameTime frameTime;
    double firstAt = 0;
    PreviewDemoLayout layout{};
    app.afterDraw = [&](App& a) {
        const fakes::Shot frame = fakes::grab(a.window);
        w = frame.width;
        h = frame.height;
        const std::vector<uint8_t>& px = frame.rgba;
        layout = previewDemoLayout(float(w), float(h));
        // Frames drawn before the figure is there stay under this count, so they cannot become the
        // first picture.
        const bool showing = figurePixels(px, w, layout) > 2000;
        const double t = frameTime.tick();
        // The first picture is kept once, and the later one comes from a frame more than 1.5 s
        // after it by FrameTime's count: first at 3.0, later after 4.5.
        if (first.empty() && showing) {
            first = px;
            firstAt = t;
        } else if (!first.empty() && t - firstAt > 1.5) {
            later = px;
            glfwSetWindowShouldClose(a.window, GLFW_TRUE);
        }
        // Ends the run when the figure never shows; first is then still empty and the ASSERT below
        // says so.
        if (t > 90) glfwSetWindowShouldClose(a.window, GLFW_TRUE);
    };
    EXPECT_EQ(app.run(), 0);
    app.shutdown();
    ASSERT_FALSE(first.empty()) << "the gladiator never showed";
    ASSERT_FALSE(later.empty());
    // With ec a failed lookup gives an empty path instead of throwing, and the picture lands in
    // the working directory.
    std::error_code ec;
    auto shot = std::filesystem::read_symlink("/proc/self/exe", ec).parent_path() / "ui_demo_preview.png";
    fakes::save(fakes::Shot{w, h, later}, shot);
    EXPECT_GT(difference(first, later, w, layout), 5000) << "the figure turns";
}

// The same preview with the Vulkan switch on: the scene goes through the Vulkan scene renderer.
// Frames are read back through the renderer's capture, which hands them over two frames later.
TEST(DemoScreen, ShowsTheGladiatorOnVulkan) {
    if (!std::getenv("DISPLAY") || !*std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display (run under xvfb-run)";
    testsupport::TempFolder root;
    std::filesystem::create_directories(root / "assets/models");
    for (const char* name : {"gladiator.glb", "helmet.glb"})
        std::filesystem::copy_file(std::string(VRL_MODELS_DIR) + "/" + name, root / "assets/models" / name);
    Config c;
    c.api_base = "http://127.0.0.1:9/api/";
    c.public_root = root.path().string();
    c.vulkan = true;
    App app(std::move(c));
    app.showUiDemo = true;
    std::vector<uint8_t> shot;
    int w = 0, h = 0;
    PreviewDemoLayout layout{};
    // Holds references to the test's locals, so these must outlive the run. A filled shot is the
    // sign for afterDraw to close the window.
    auto captured = [&](const unsigned char* px, int width, int height, bool bgra, double) {
        std::vector<uint8_t> rgba(px, px + size_t(width) * size_t(height) * 4);
        // Puts red first for the saved picture: (10, 20, 200) becomes (200, 20, 10). The figure
        // count is a sum and does not depend on it.
        if (bgra)
            for (size_t i = 0; i + 3 < rgba.size(); i += 4) std::swap(rgba[i], rgba[i + 2]);
        // Makes the saved picture opaque whatever alpha the capture carries.
        for (size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
        w = width;
        h = height;
        layout = previewDemoLayout(float(w), float(h));
        if (figurePixels(rgba, w, layout) > 2000) shot = std::move(rgba);
    };
    app.afterDraw = [&](App& a) {
        // Without Vulkan no capture would come, so the run ends at once instead of waiting out the
        // 90 s.
        if (!vkr::active()) {
            glfwSetWindowShouldClose(a.window, GLFW_TRUE);
            return;
        }
        vkr::setCaptureCallback(captured);
        vkr::requestCapture(true);
        if (!shot.empty() || a.clock() > 90) glfwSetWindowShouldClose(a.window, GLFW_TRUE);
    };
    EXPECT_EQ(app.run(), 0);
    // Asked before shutdown, so the answer describes the run itself.
    const bool vulkanRan = vkr::active();
    app.shutdown();
    // Checked before the shot, which is also empty when Vulkan did not start, so the message names
    // the real cause.
    ASSERT_TRUE(vulkanRan) << "the Vulkan renderer did not start";
    ASSERT_FALSE(shot.empty()) << "the gladiator never showed on Vulkan";
    std::error_code ec;
    auto file = std::filesystem::read_symlink("/proc/self/exe", ec).parent_path() / "ui_demo_preview_vulkan.png";
    fakes::save(fakes::Shot{w, h, shot}, file);
}
