// The world render's upscaler hand-off on Vulkan with the stand-in SDK: with a pillarboxed view
// both of a frame's mode calls ask for the world viewport, so the upscaler's images are made once.
#include "tests/arena/world/render/render_fixture.h"
#include "tests/vk/fake_upscaler_sdk.h"
#include "tests/vk/vk_window.h"
#include "vk/dlss.h"
#include "vk/vkr.h"

#include <dlfcn.h>

namespace {

class UpscalerViewport : public rendertest::RenderTest {
protected:
    void SetUp() override {
        if (!vktest::haveDisplay()) GTEST_SKIP() << "needs a display (run under xvfb-run)";
        handle_ = dlopen(VRL_FAKE_UPSCALER_SDK, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle_, nullptr) << dlerror();
        auto stateFn = reinterpret_cast<FakeSdkStateFn>(dlsym(handle_, "fakeSdkState"));
        ASSERT_NE(stateFn, nullptr);
        sdk_ = stateFn();
        *sdk_ = FakeSdkState{};
        RenderTest::SetUp();
        // A fatal assertion in the base SetUp only returns from that function, so it has to be
        // looked for here before going on.
        if (HasFatalFailure()) return;
        dlss::initWithLibrary(dir.path().string(), VRL_FAKE_UPSCALER_SDK);
        ASSERT_TRUE(glfwInit());
        glfwReady_ = true;
        glfwWindowHint(GLFW_CLIENT_API, GLFW_NO_API);
        window_ = glfwCreateWindow(800, 600, "upscaler", nullptr, nullptr);
        ASSERT_NE(window_, nullptr);
        vkr::disableMsaa(true);
        ASSERT_TRUE(vkr::init(window_));
        dlss::onDeviceCreated();
        ASSERT_EQ(dlss::statusText(), "DLSS: verfügbar (RTX)");
    }
    void TearDown() override {
        // Null when SetUp was skipped or failed before the state was found; dlss and vkr were not
        // started then.
        if (sdk_) {
            dlss::shutdown();
            vkr::waitIdle();
            vkr::shutdown();
        }
        if (window_) glfwDestroyWindow(window_);
        if (glfwReady_) glfwTerminate();
        RenderTest::TearDown();
        if (handle_) dlclose(handle_);
    }

    void* handle_ = nullptr;
    FakeSdkState* sdk_ = nullptr;
    GLFWwindow* window_ = nullptr;
    bool glfwReady_ = false;
};

TEST_F(UpscalerViewport, PillarboxedViewMakesTheImagesOnceAtTheViewportSize) {
    app->config.dlss = "quality";
    // 700 - 100 = 600 wide in a window 800 wide, so a query made with the window's size would show
    // 800.
    screen->viewRectMin = {100, 0};
    screen->viewRectMax = {700, 600};
    for (int i = 0; i < 3; ++i) worldFrame();
    ASSERT_FALSE(sdk_->optimalQueries.empty());
    for (const auto& [w, h] : sdk_->optimalQueries) {
        EXPECT_EQ(w, 600u);
        EXPECT_EQ(h, 600u);
    }
    EXPECT_EQ(sdk_->setOptionsCalls, 1) << "the images were made again within or between frames";
}

} // namespace
