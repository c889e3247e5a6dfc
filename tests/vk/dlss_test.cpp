// The upscaler glue: mode tables, the path without an SDK, and a stand-in SDK library loaded by
// its path for loading, requirements, modes and the per-frame constants.
#include "tests/vk/vk_window.h"

#include "tests/fakes/log_lines.h"
#include "tests/fakes/test_support.h"
#include "tests/vk/fake_upscaler_sdk.h"
#include "vk/dlss.h"
#include "vk/dlss_state.h"
#include "gfx/model.h"
#include "vk/vks_state.h"

#include <dlfcn.h>

#include <cfloat>
#include <cstring>
#include <fstream>
#include <thread>
#include "tests/fakes/wait_limit.h"

namespace {

using testsupport::LogCapture;

TEST(UpscalerModes, ResolveAndLabelTables) {
    struct Resolve {
        const char* setting;
        const char* preset;
        const char* mode;
    };
    const Resolve resolves[] = {
        {"Auto", "medium", "performance"}, {"Quality", "low", "quality"},   {"Quality", "legend", "quality"},
        {"auto", "low", "off"},            {"auto", "verylow", "off"},      {"auto", "legend", "quality"},
        {"auto", "ultra", "quality"},      {"auto", "high", "balanced"},    {"auto", "Mittel", "performance"},
        {"aus", "ultra", "off"},           {"Leistung", "low", "performance"}, {"dlaa", "low", "dlaa"},
        {"whatever", "high", "balanced"},  {"ultraperformance", "x", "ultra"},
    };
    for (const Resolve& r : resolves)
        EXPECT_EQ(dlss::resolveMode(r.setting, r.preset), r.mode) << r.setting << " / " << r.preset;

    struct Label {
        const char* mode;
        const char* label;
    };
    const Label labels[] = {{"off", "Aus"},           {"auto", "Auto"},
                            {"dlaa", "DLAA"},         {"quality", "Quality"},
                            {"balanced", "Balanced"}, {"performance", "Performance"},
                            {"ultra", "Ultra Performance"}, {"unknown", "Auto"}, {"", "Auto"}};
    for (const Label& l : labels) EXPECT_EQ(dlss::modeLabel(l.mode), l.label) << l.mode;
}

TEST(UpscalerMatrices, InverseAndProduct) {
    const float m[16] = {2, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0.5f, 0, 3, -2, 1, 1};  // scale then move
    float inv[16], product[16];
    dlss::inverse(m, inv);
    dlss::multiply(m, inv, product);
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(product[i], (i % 5 == 0) ? 1.0f : 0.0f, 1e-5f) << i;
    // A singular matrix gives its adjugate instead of a division by zero.
    const float zero[16] = {};
    dlss::inverse(zero, inv);
    for (float v : inv) EXPECT_EQ(v, 0.0f);
}

TEST(UpscalerWithoutSdk, EveryHookIsEmptyAndEveryModeFails) {
    testsupport::TempFolder dir;
    dlss::init(dir.path().string());
    EXPECT_EQ(dlss::statusText(), "DLSS: sl.interposer.so fehlt (neben der EXE)");
    EXPECT_EQ(dlss::pluginStatus(), "DLSS 5: sl.dlss_nr fehlt in Streamline 2.14.1");
    std::vector<const char*> extensions{"VK_KHR_surface"};
    dlss::addInstanceExtensions(extensions);
    dlss::addDeviceExtensions(extensions);
    EXPECT_EQ(extensions.size(), 1u);
    EXPECT_EQ(dlss::requiredComputeQueues(), 0u);
    dlss::onDeviceCreated();
    for (const char* mode : {"off", "auto", "dlaa", "quality", "balanced", "performance", "ultra"})
        EXPECT_FALSE(dlss::applyMode(1280, 720, mode)) << mode;
    // Asked for a mode while OpenGL draws: the settings window says why.
    EXPECT_EQ(dlss::statusText(), "DLSS: braucht Vulkan-Renderer");
    EXPECT_FALSE(dlss::evaluate());
    EXPECT_EQ(dlss::outputTexture(), nullptr);
    dlss::shutdown();

    // Only absolute paths are loaded; a bare or relative name is treated as missing.
    dlss::initWithLibrary(dir.path().string(), "sl.interposer.so");
    EXPECT_EQ(dlss::statusText(), "DLSS: sl.interposer.so fehlt (neben der EXE)");
    dlss::shutdown();
}

TEST(UpscalerLog, WarningsAtInfoErrorsAtWarnInformationDropped) {
    LogCapture log;
    dlss::logCallback(0, "nur Information");
    dlss::logCallback(1, "eine Warnung");
    dlss::logCallback(2, "ein Fehler");
    dlss::logCallback(2, nullptr);
    dlss::logCallback(2, "");
    const std::string text = log.text();
    EXPECT_EQ(text.find("nur Information"), std::string::npos);
    EXPECT_NE(text.find("INFO  SL eine Warnung"), std::string::npos) << text;
    EXPECT_NE(text.find("WARN  SL ein Fehler"), std::string::npos) << text;
    EXPECT_EQ(testsupport::occurrences(text, "SL "), 2u);
}

TEST(UpscalerStatus, NamesOfResultCodes) {
    struct Case {
        int code;
        const char* name;
    };
    const Case cases[] = {{0, "ok"},
                          {2, "Treiber zu alt"},
                          {4, "GPU-Hardwareplanung aus (Windows)"},
                          {6, "Adapter nicht unterstützt"},
                          {7, "Adapter nicht unterstützt"},
                          {31, "Plugin fehlt"},
                          {32, "Feature nicht unterstützt"},
                          {23, "nicht initialisiert"},
                          {-1, "Fehler"},
                          {99, "Fehler"}};
    for (const Case& c : cases) EXPECT_EQ(dlss::statusName(c.code), c.name) << c.code;
}

// The stand-in SDK, opened before the glue loads it so its answers can be set first.
class FakeSdk : public vktest::VulkanWindowTest {
protected:
    void SetUp() override {
        handle_ = dlopen(VRL_FAKE_UPSCALER_SDK, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle_, nullptr) << dlerror();
        auto stateFn = reinterpret_cast<FakeSdkStateFn>(dlsym(handle_, "fakeSdkState"));
        ASSERT_NE(stateFn, nullptr);
        sdk_ = stateFn();
        *sdk_ = FakeSdkState{};
    }
    void TearDown() override {
        dlss::shutdown();
        VulkanWindowTest::TearDown();
        if (handle_) dlclose(handle_);
    }
    void loadSdk() { dlss::initWithLibrary(dir_.path().string(), VRL_FAKE_UPSCALER_SDK); }
    // The window and device, as the shell makes them after the SDK is ready.
    void startDevice() {
        VulkanWindowTest::SetUp();
        if (HasFatalFailure()) return;
        dlss::onDeviceCreated();
    }

    testsupport::TempFolder dir_;
    void* handle_ = nullptr;
    FakeSdkState* sdk_ = nullptr;
};

TEST_F(FakeSdk, FailedInitNamesTheReason) {
    sdk_->initResult = 2;
    loadSdk();
    EXPECT_EQ(sdk_->initCalls, 1);
    EXPECT_EQ(dlss::statusText(), "DLSS: slInit fehlgeschlagen (Treiber zu alt)");
    EXPECT_EQ(dlss::requiredComputeQueues(), 0u);
}

TEST_F(FakeSdk, RequirementsAreAddedOnceAndTheDeviceIsBound) {
    LogCapture log;
    sdk_->instanceExtensions = {"VK_KHR_surface", "VK_KHR_get_physical_device_properties2", nullptr, ""};
    sdk_->deviceExtensions = {"VK_KHR_swapchain", "VK_KHR_timeline_semaphore", "VK_KHR_timeline_semaphore",
                              "VK_NV_not_on_this_device"};
    sdk_->features12 = {"timelineSemaphore", "shaderInt8", "noSuchMember"};
    sdk_->computeQueues = 1;
    std::ofstream(dir_.path() / "sl.dlss_nr.so") << "";
    loadSdk();
    EXPECT_EQ(sdk_->sdkVersion, sl::sdkVersion(2, 14, 1));
    EXPECT_EQ(sdk_->preferenceFlags, 0xCDu);
    EXPECT_EQ(dlss::pluginStatus(), "DLSS 5: Plugin gefunden");
    EXPECT_EQ(dlss::statusText(), "DLSS: Streamline bereit (warte auf Vulkan)");
    EXPECT_TRUE(log.contains("INFO  DLSS-Anforderungen: instExt=3 devExt=4 feat12=3 computeQ=1")) << log.text();

    std::vector<const char*> instance{"VK_KHR_surface", "VK_KHR_xcb_surface"};
    dlss::addInstanceExtensions(instance);
    EXPECT_EQ(instance.size(), 3u);
    EXPECT_STREQ(instance.back(), "VK_KHR_get_physical_device_properties2");

    startDevice();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(log.contains("INFO  Vulkan: Extension übersprungen: VK_NV_not_on_this_device")) << log.text();
    EXPECT_EQ(testsupport::occurrences(log.text(), "übersprungen"), 1u);
    EXPECT_EQ(sdk_->vulkanInfoCalls, 1);
    EXPECT_EQ(dlss::statusText(), "DLSS: verfügbar (RTX)");
    // The device was made with the requested features the GPU has, device addresses included.
    EXPECT_TRUE(dlss::deviceAddressEnabled());
    EXPECT_EQ(dlss::module().vk12Request.timelineSemaphore, VK_TRUE);
    // A second call changes nothing.
    dlss::onDeviceCreated();
    EXPECT_EQ(sdk_->vulkanInfoCalls, 1);
}

TEST_F(FakeSdk, UnsupportedFeatureLeavesModesOff) {
    LogCapture log;
    sdk_->supportedResult = sl::kErrorFeatureNotSupported;
    loadSdk();
    startDevice();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(dlss::statusText(), "DLSS: Feature nicht unterstützt");
    EXPECT_TRUE(log.contains("INFO  DLSS: Feature nicht unterstützt code=32")) << log.text();
    EXPECT_FALSE(dlss::applyMode(1280, 720, "quality"));
    EXPECT_EQ(dlss::statusText(), "DLSS: Feature nicht unterstützt");
}

TEST_F(FakeSdk, ModesSizeTheTargetsAndReportTheirState) {
    sdk_->optimalWidth = 853;
    sdk_->optimalHeight = 480;
    loadSdk();
    startDevice();
    ASSERT_FALSE(HasFatalFailure());

    ASSERT_TRUE(dlss::applyMode(1280, 720, "quality"));
    EXPECT_EQ(dlss::renderWidth(), 853);
    EXPECT_EQ(dlss::renderHeight(), 480);
    EXPECT_NE(dlss::renderPass(), VK_NULL_HANDLE);
    EXPECT_EQ(dlss::statusText(), "DLSS: aktiv Quality  853x480 → 1280x720");
    EXPECT_EQ(sdk_->lastOptionsMode, uint32_t(sl::kModeMaxQuality));
    EXPECT_EQ(sdk_->setOptionsCalls, 1);
    // Same sizes: nothing is made again.
    ASSERT_TRUE(dlss::applyMode(1280, 720, "quality"));
    EXPECT_EQ(sdk_->setOptionsCalls, 1);

    // DLAA renders at the display size and starts a new history.
    ASSERT_TRUE(dlss::applyMode(1280, 720, "dlaa"));
    EXPECT_EQ(dlss::renderWidth(), 1280);
    EXPECT_EQ(dlss::renderHeight(), 720);
    EXPECT_EQ(sdk_->setOptionsCalls, 2);
    EXPECT_TRUE(dlss::module().resetRequested);

    // Too small a viewport disables it for that frame without touching the status.
    const std::string status = dlss::statusText();
    EXPECT_FALSE(dlss::applyMode(31, 720, "quality"));
    EXPECT_FALSE(dlss::applyMode(1280, 720, "off"));
    EXPECT_EQ(dlss::statusText(), status);
}

TEST_F(FakeSdk, EvaluationConstantsAndThrottledFailures) {
    LogCapture log;
    loadSdk();
    startDevice();
    ASSERT_FALSE(HasFatalFailure());
    startUi();
    ASSERT_TRUE(dlss::applyMode(640, 360, "quality"));

    // First evaluation without any camera: identity matrices, a history reset.
    ASSERT_TRUE(vkr::beginFrame());
    ASSERT_TRUE(dlss::beginRenderPass());
    ASSERT_TRUE(dlss::evaluate());
    EXPECT_NE(dlss::outputTexture(), nullptr);
    vkr::endFrame(nullptr, 0, 0, 0);
    const sl::Constants& c = sdk_->lastConstants;
    EXPECT_EQ(c.reset, sl::eTrue);
    EXPECT_EQ(c.orthographicProjection, sl::eTrue);
    EXPECT_EQ(c.depthInverted, sl::eFalse);
    EXPECT_EQ(c.jitterOffset.x, 0.0f);
    EXPECT_EQ(c.jitterOffset.y, 0.0f);
    EXPECT_EQ(c.mvecScale.x, 1.0f);
    EXPECT_FLOAT_EQ(c.cameraAspectRatio, 640.0f / 360.0f);
    EXPECT_FLOAT_EQ(c.cameraFOV, 1.047f);
    for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(c.clipToPrevClip.m[i], (i % 5 == 0) ? 1.0f : 0.0f) << i;
    EXPECT_EQ(c.clipToLensClip.m[0], FLT_MAX);
    EXPECT_FLOAT_EQ(c.minRelativeLinearDepthObjectSeparation, 40.0f);

    // A camera moved by (5, 0, 0) between two frames: matrices arrive transposed (row-major), and the
    // second frame is no reset.
    float view[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -2, -3, -4, 1};
    const float projection[16] = {0.1f, 0, 0, 0, 0, 0.2f, 0, 0, 0, 0, -0.01f, 0, 0, 0, -1, 1};
    dlss::setCamera(view, projection, 0.5f, 1000.0f);
    ASSERT_TRUE(vkr::beginFrame());
    ASSERT_TRUE(dlss::evaluate());
    vkr::endFrame(nullptr, 0, 0, 0);
    EXPECT_EQ(c.reset, sl::eFalse);
    EXPECT_FLOAT_EQ(c.cameraViewToClip.m[3], 0.0f);
    EXPECT_FLOAT_EQ(c.cameraViewToClip.m[11], -1.0f);  // row 2, column 3: the translation's z
    EXPECT_FLOAT_EQ(c.cameraPos.x, 2.0f);
    EXPECT_FLOAT_EQ(c.cameraPos.z, 4.0f);
    EXPECT_FLOAT_EQ(c.cameraFwd.z, -1.0f);
    EXPECT_FLOAT_EQ(c.cameraNear, 0.5f);
    view[12] = -7;
    dlss::setCamera(view, projection, 0.5f, 1000.0f);
    ASSERT_TRUE(vkr::beginFrame());
    ASSERT_TRUE(dlss::evaluate());
    vkr::endFrame(nullptr, 0, 0, 0);
    // Previous clip x = current clip x + 0.1 * 5: row 0, column 3 of clipToPrevClip.
    EXPECT_NEAR(c.clipToPrevClip.m[3], 0.5f, 1e-5f);

    // Failures are written on the 1st, 2nd, 3rd and 120th, and a success starts the count again.
    sdk_->evaluateResult = 15;
    for (int i = 0; i < 121; ++i) {
        ASSERT_TRUE(vkr::beginFrame());
        EXPECT_FALSE(dlss::evaluate());
        vkr::endFrame(nullptr, 0, 0, 0);
    }
    // Nothing else is logged between them: the line once, and how often it came again.
    flushLog();
    EXPECT_EQ(testsupport::occurrences(testsupport::withoutTimes(log.text()),
                                       "WARN  DLSS evaluate: NGX fehlgeschlagen\nWARN  Letzte Zeile noch 3-mal wiederholt\n"),
              1u)
        << log.text();
    sdk_->evaluateResult = sl::kOk;
    ASSERT_TRUE(vkr::beginFrame());
    EXPECT_TRUE(dlss::evaluate());
    vkr::endFrame(nullptr, 0, 0, 0);
    EXPECT_EQ(dlss::module().evalFailures, 0u);

    dlss::shutdown();
    EXPECT_EQ(sdk_->shutdownCalls, 1);
    EXPECT_EQ(dlss::outputTexture(), nullptr);
}

// The scene renderer's upscaler-pass pipelines: absent while no upscaler pass exists, made on
// demand, remade for a new pass, and drawn with inside the upscaler's input pass.
TEST_F(FakeSdk, SceneDrawsIntoTheUpscalerPass) {
    loadSdk();
    startDevice();
    ASSERT_FALSE(HasFatalFailure());
    startUi();
    for (const auto waitEnd = testsupport::waitDeadline(); (!gfx::vks::ensureInit()) && testsupport::beforeDeadline(waitEnd);) {
        frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(gfx::vks::ensureInit());
    const auto& s = gfx::vks::state();
    EXPECT_EQ(s.pipes.p[gfx::vks::kUpscalerOpaque], VK_NULL_HANDLE) << "no upscaler pass at creation";
    EXPECT_FALSE(gfx::vks::ensureDlssPipes());

    ASSERT_TRUE(dlss::applyMode(640, 360, "quality"));
    ASSERT_TRUE(gfx::vks::ensureDlssPipes());
    EXPECT_NE(s.pipes.p[gfx::vks::kUpscalerOpaque], VK_NULL_HANDLE);
    EXPECT_NE(s.pipes.p[gfx::vks::kUpscalerBlended], VK_NULL_HANDLE);
    EXPECT_EQ(s.upscalerPassOfPipes, dlss::renderPass());

    ASSERT_TRUE(vkr::beginFrame());
    ASSERT_TRUE(dlss::beginRenderPass());
    gfx::vks::FrameDesc d;
    d.viewProj = glm::mat4(1.0f);
    EXPECT_FALSE(gfx::vks::beginDlssDraw(0, dlss::renderHeight(), d));
    ASSERT_TRUE(gfx::vks::beginDlssDraw(dlss::renderWidth(), dlss::renderHeight(), d));
    EXPECT_TRUE(s.upscalerPass);
    gfx::vks::DrawParams p;
    p.unlit = true;
    gfx::vks::drawQuad(nullptr, p);
    // A plain quad: the plain variant of the upscaler pass's opaque pipeline.
    EXPECT_NE(s.pipes.p[gfx::vks::kPlainPipes + gfx::vks::kUpscalerOpaque], VK_NULL_HANDLE);
    EXPECT_EQ(s.boundPipeline, s.pipes.p[gfx::vks::kPlainPipes + gfx::vks::kUpscalerOpaque]);
    dlss::endRenderPass();
    vkr::endFrame(nullptr, 0, 0, 0);

    // Other sizes make a new pass; the pipelines follow it.
    ASSERT_TRUE(dlss::applyMode(640, 360, "dlaa"));
    ASSERT_TRUE(gfx::vks::ensureDlssPipes());
    EXPECT_EQ(s.upscalerPassOfPipes, dlss::renderPass());
    vkr::waitIdle();
    gfx::releaseAll();
}

} // namespace
