// The demo screen (VrlUiDemo) plays a clip the program encodes itself: drawn through the client's own
// OpenGL frame, checked for moving pictures, and saved as ui_demo_clip.png beside the test binary.
#include "tests/fakes/frame_time.h"
#include "tests/shell/shell_support.h"

#include "media/clip_demo.h"
#include "tests/fakes/window_shot.h"

#include <GLFW/glfw3.h>
#include <glad/gl.h>

#include <gtest/gtest.h>

#include <chrono>

namespace {

// Sum of absolute differences between two frames inside the clip's picture.
long difference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int w, const ClipDemoLayout& l) {
    long d = 0;
    for (int y = int(l.y0) + 2; y < int(l.y1) - 2; y += 2)
        for (int x = int(l.x0) + 2; x < int(l.x1) - 2; x += 2)
            for (int c = 0; c < 3; ++c) {
                size_t i = (size_t(y) * size_t(w) + size_t(x)) * 4 + size_t(c);
                d += std::abs(int(a[i]) - int(b[i]));
            }
    return d;
}

} // namespace

TEST(DemoScreen, PlaysTheGeneratedClip) {
    if (!std::getenv("DISPLAY") || !*std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display (run under xvfb-run)";
    Config c;
    c.api_base = "http://127.0.0.1:9/api/";
    App app(std::move(c));
    app.showUiDemo = true;
    std::vector<uint8_t> first, later;
    int w = 0, h = 0;
    // Counted as FrameTime counts: the picture has as much of the client's time to move on a slow machine.
    fakes::FrameTime frameTime;
    double firstAt = 0;
    ClipDemoLayout layout{};
    app.afterDraw = [&](App& a) {
        const fakes::Shot frame = fakes::grab(a.window);
        w = frame.width;
        h = frame.height;
        const std::vector<uint8_t>& px = frame.rgba;
        layout = clipDemoLayout(float(w), float(h));
        // The picture is up once the middle of the panel is no longer black.
        const uint8_t* mid = &px[(size_t((layout.y0 + layout.y1) / 2) * size_t(w) + size_t(layout.x0 + 10)) * 4];
        bool showing = mid[0] + mid[1] + mid[2] > 60;
        const double t = frameTime.tick();
        if (first.empty() && showing) {
            first = px;
            firstAt = t;
        } else if (!first.empty() && t - firstAt > 0.7) {
            later = px;
            glfwSetWindowShouldClose(a.window, GLFW_TRUE);
        }
        if (t > 60) glfwSetWindowShouldClose(a.window, GLFW_TRUE);
    };
    EXPECT_EQ(app.run(), 0);
    app.shutdown();
    ASSERT_FALSE(first.empty()) << "the clip never showed";
    ASSERT_FALSE(later.empty());
    std::error_code ec;
    auto shot = std::filesystem::read_symlink("/proc/self/exe", ec).parent_path() / "ui_demo_clip.png";
    fakes::save(fakes::Shot{w, h, later}, shot);
    EXPECT_GT(difference(first, later, w, layout), 20000) << "the picture moves";
}
