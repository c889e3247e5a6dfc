// The client's application object on the Vulkan path: start-up lines, the first screen drawn
// through Vulkan and read back through the capture callback, and shutdown. Needs a display.
#include "tests/vk/vk_window.h"

#include "shell/app.h"
#include "tests/fakes/test_support.h"
#include "tests/fakes/http_environment.h"

namespace {

// The client starts background work (fonts built ahead, requests); the environment joins the
// workers before the process ends.

struct ClientRun {
    vktest::Frame frame;
    int frames = 0;
    bool vulkan = false;
};

// Runs the client's loop until a frame captured at frame 4 has arrived (two frames later).
ClientRun runApp(Config config, bool uiDemo) {
    ClientRun run;
    config.api_base = "http://127.0.0.1:9/api/";
    config.vulkan = true;
    App app(std::move(config));
    app.showUiDemo = uiDemo;
    app.afterDraw = [&](App& a) {
        run.vulkan = a.usingVulkan;
        ++run.frames;
        if (run.frames == 4) {
            vkr::setCaptureCallback([&](const unsigned char* px, int w, int h, bool bgra, double) {
                run.frame = {w, h, bgra, std::vector<unsigned char>(px, px + size_t(w) * size_t(h) * 4)};
            });
            vkr::requestCapture(true);
        }
        if (!run.frame.pixels.empty() || run.frames > 60) glfwSetWindowShouldClose(a.window, GLFW_TRUE);
    };
    EXPECT_EQ(app.run(), 0);
    app.shutdown();
    EXPECT_FALSE(vkr::active());
    return run;
}

TEST(VulkanClient, LoginScreenIsDrawnAndCapturedThroughVulkan) {
    if (!vktest::haveDisplay()) GTEST_SKIP() << "needs a display (run under xvfb-run)";
    testsupport::LogCapture log;
    ClientRun run = runApp(Config{}, false);
    ASSERT_TRUE(run.vulkan) << log.text();
    ASSERT_FALSE(run.frame.pixels.empty());
    vktest::savePng(run.frame, vktest::outputPath("vulkan_client_login.png"));
    EXPECT_EQ(run.frame.width, 1600);
    EXPECT_EQ(run.frame.height, 900);
    EXPECT_TRUE(run.frame.bgra);
    // The upscaler's automatic mode on the "high" preset wants one sample per pixel.
    EXPECT_TRUE(log.contains("INFO  Vulkan aktiv: llvmpipe (")) << log.text();
    EXPECT_TRUE(log.contains(", MSAA x1, 1600x900")) << log.text();
    EXPECT_TRUE(log.contains("INFO  Renderer: Vulkan")) << log.text();
    EXPECT_FALSE(log.contains("ERROR")) << log.text();
}

TEST(VulkanClient, DemoScreenWithMultisamplingWhenTheUpscalerIsOff) {
    if (!vktest::haveDisplay()) GTEST_SKIP() << "needs a display (run under xvfb-run)";
    testsupport::LogCapture log;
    Config config;
    config.dlss = "off";
    ClientRun run = runApp(std::move(config), true);
    ASSERT_TRUE(run.vulkan) << log.text();
    ASSERT_FALSE(run.frame.pixels.empty());
    vktest::savePng(run.frame, vktest::outputPath("vulkan_client_demo.png"));
    EXPECT_TRUE(log.contains(", MSAA x4, 1600x900")) << log.text();
    // Something beyond the clear colour reached the screen: the demo's stage and pictures.
    int lit = 0;
    for (int y = 0; y < run.frame.height; y += 8)
        for (int x = 0; x < run.frame.width; x += 8) {
            const auto p = run.frame.rgb(x, y);
            if (p[0] + p[1] + p[2] > 200) ++lit;
        }
    EXPECT_GT(lit, 500);
}

} // namespace
