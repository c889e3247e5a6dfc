// The widget kit's demo screen drawn through the Vulkan renderer: pictures by texture id, the
// font atlas, the torch glow's pipeline, and a font rebuild on a scale change. Needs a display.
#include "tests/vk/vk_window.h"

#include "app/assets.h"
#include "app/tasks.h"
#include "shell/app.h"
#include "tests/fakes/sample_assets.h"
#include "ui/demo_screen.h"
#include "ui/fonts.h"
#include "ui/texture_cache.h"
#include "ui/texture_upload.h"
#include "ui/torch.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <thread>
#include "tests/fakes/wait_limit.h"

namespace {

class VulkanUi : public vktest::VulkanWindowTest {
protected:
    void SetUp() override {
        width_ = 1280;
        height_ = 720;
        VulkanWindowTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        startUi();
        setTextureHooks(&vulkanTextureHooks());
        applyUiScale(1.0f);
    }
    void TearDown() override {
        if (imgui_) {
            vkr::waitIdle();
            clearTextureCache();
            releaseTorchResources();
            setTextureHooks(nullptr);
        }
        VulkanWindowTest::TearDown();
    }
    // Pictures decode in the background; a few frames let them arrive.
    vktest::Frame demoFrame() {
        for (int i = 0; i < 20; ++i) frame([] { drawDemoScreen(1.0f / 60.0f); });
        return capture([] { drawDemoScreen(1.0f / 60.0f); });
    }
};

TEST_F(VulkanUi, DemoScreenShowsPicturesTextAndGlows) {
    const vktest::Frame f = demoFrame();
    ASSERT_FALSE(f.pixels.empty());
    vktest::savePng(f, vktest::outputPath("vulkan_ui_demo.png"));

    const DemoLayout l = demoLayout(ImVec2(float(width_), float(height_)));
    const float side = l.imageSize, step = l.imageSize + l.imageGap;
    const float x0 = l.imageRow.x, y0 = l.imageRow.y;
    using Rgb = std::array<int, 3>;
    struct Case {
        const char* what;
        float x, y;
        bool (*ok)(Rgb);
    };
    auto red = [](Rgb p) { return p[0] > 180 && p[1] < 60 && p[2] < 60; };
    auto white = [](Rgb p) { return p[0] > 220 && p[1] > 220 && p[2] > 220; };
    auto green = [](Rgb p) { return p[1] > 160 && p[0] < 60 && p[2] < 60; };
    auto cyan = [](Rgb p) { return p[1] > 180 && p[2] > 180 && p[0] < 60; };
    auto glow = [](Rgb p) { return p[0] > 120 && p[0] >= p[1] && p[1] > p[2]; };
    // Each picture has its own texture id: a renderer that binds one texture for all would
    // draw every picture from the same image.
    const Case cases[] = {
        {"stretched, top left red", x0 + side * 0.25f, y0 + side * 0.25f, red},
        {"stretched, bottom right white", x0 + side * 0.75f, y0 + side * 0.75f, white},
        {"covered, top right green", x0 + 2 * step + side * 0.75f, y0 + side * 0.25f, green},
        {"circle, second band cyan", x0 + 4 * step + side / 2, y0 + side * 0.6f, cyan},
        {"left torch glows", l.torchCentre.x, l.torchCentre.y, glow},
        {"right torch glows", float(width_) - l.torchCentre.x, l.torchCentre.y, glow},
    };
    for (const Case& c : cases) {
        Rgb p = f.rgb(int(c.x), int(c.y));
        EXPECT_TRUE(c.ok(p)) << c.what << " at " << c.x << "," << c.y << ": " << p[0] << " " << p[1] << " " << p[2];
    }
    int bright = 0;
    for (int y = int(l.textRow.y); y < int(l.textRow.y) + 24; ++y)
        for (int x = int(l.textRow.x); x < int(l.textRow.x) + 300; ++x)
            if (f.rgb(x, y)[0] > 150) ++bright;
    EXPECT_GT(bright, 100) << "no text from the font atlas";
}

TEST_F(VulkanUi, ScaleChangeReplacesTheFontTexture) {
    demoFrame();
    const ImTextureID before = ImGui::GetIO().Fonts->TexID;
    ASSERT_NE(before, nullptr);
    applyUiScale(2.0f);
    const ImTextureID after = ImGui::GetIO().Fonts->TexID;
    EXPECT_NE(after, nullptr);
    EXPECT_NE(after, before);
    // The old picture is still drawable by the frames in flight, then goes.
    const vktest::Frame f = demoFrame();
    ASSERT_FALSE(f.pixels.empty());
    vktest::savePng(f, vktest::outputPath("vulkan_ui_demo_scale2.png"));
    // The first button's label: gold glyphs from the new atlas.
    const DemoLayout l = demoLayout(ImVec2(float(width_), float(height_)));
    int gold = 0;
    for (int y = int(l.buttonRow.y); y < int(l.buttonRow.y) + 80 && y < height_; ++y)
        for (int x = int(l.buttonRow.x); x < int(l.buttonRow.x) + 300 && x < width_; ++x) {
            const auto p = f.rgb(x, y);
            if (p[0] > 200 && p[1] > 160 && p[2] < 100) ++gold;
        }
    EXPECT_GT(gold, 100) << "text drawn with the replaced atlas";
}

TEST_F(VulkanUi, UiTexturesReleaseTwoFramesLaterAndUpdateInPlace) {
    std::vector<unsigned char> blue(8 * 8 * 4, 0);
    for (size_t i = 0; i < blue.size(); i += 4) blue[i + 2] = blue[i + 3] = 255;
    vkr::UiTex* tex = vkr::createUiTexture(blue.data(), 8, 8);
    ASSERT_NE(tex, nullptr);
    const ImTextureID id = reinterpret_cast<ImTextureID>(static_cast<uintptr_t>(vkr::uiTextureId(tex)));
    ASSERT_NE(id, nullptr);
    auto draw = [&] {
        ImGui::GetForegroundDrawList()->AddImage(id, ImVec2(10, 10), ImVec2(110, 110));
    };
    vktest::Frame f = capture(draw);
    EXPECT_EQ(f.rgb(60, 60), (std::array<int, 3>{0, 0, 255}));

    std::vector<unsigned char> yellow(8 * 8 * 4, 255);
    for (size_t i = 0; i < yellow.size(); i += 4) yellow[i + 2] = 0;
    vkr::updateUiTexture(tex, yellow.data());
    f = capture(draw);
    EXPECT_EQ(f.rgb(60, 60), (std::array<int, 3>{255, 255, 0}));

    // Destroyed while this frame still draws it: the picture stays valid for the frames in flight.
    ASSERT_TRUE(frame([&] {
        draw();
        vkr::destroyUiTexture(tex);
    }));
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(frame());

    // A command without a texture is skipped, not drawn with a null set.
    f = capture([] { ImGui::GetForegroundDrawList()->AddImage(nullptr, ImVec2(10, 10), ImVec2(110, 110)); });
    EXPECT_EQ(f.rgb(60, 60), (std::array<int, 3>{11, 2, 2}));
}

// A draw callback sees the UI's command buffer, and the reset callback after it restores the
// UI's state so later text and pictures still draw.
TEST_F(VulkanUi, DrawCallbacksRecordIntoTheUiPass) {
    static VkCommandBuffer seen = VK_NULL_HANDLE;
    static bool inPass = false;
    seen = VK_NULL_HANDLE;
    const vktest::Frame f = capture([] {
        ImDrawList* list = ImGui::GetForegroundDrawList();
        list->AddCallback(
            [](const ImDrawList*, const ImDrawCmd*) {
                seen = vkr::uiCommandBuffer();
                inPass = vkr::inMainPass();
                // Leave different state behind, as a 3D scene would.
                VkViewport tiny{0, 0, 1, 1, 0, 1};
                vkCmdSetViewport(seen, 0, 1, &tiny);
            },
            nullptr);
        list->AddCallback(ImDrawCallback_ResetRenderState, nullptr);
        list->AddRectFilled(ImVec2(200, 200), ImVec2(300, 300), IM_COL32(0, 255, 0, 255));
    });
    EXPECT_NE(seen, VK_NULL_HANDLE);
    EXPECT_TRUE(inPass);
    EXPECT_EQ(vkr::uiCommandBuffer(), VK_NULL_HANDLE);
    EXPECT_EQ(f.rgb(250, 250), (std::array<int, 3>{0, 255, 0}));
}

} // namespace

namespace {

// A picture file for the interface: its upper half red, its lower half white.
std::string halvesPng(int side) {
    std::vector<uint8_t> rgba(size_t(side) * size_t(side) * 4, 255);
    for (size_t i = 0; i < rgba.size() / 2; i += 4) rgba[i + 1] = rgba[i + 2] = 0;
    return fakes::encodePng(rgba, side, side);
}

} // namespace

// A picture file larger than a band goes up over several frames through the application's hooks,
// and is handed out only once whole. Two going up at once share one bound a frame.
TEST_F(VulkanUi, AFilePictureGoesUpInBandsAndIsDrawnOnceWhole) {
    constexpr int kSide = 64;
    testsupport::TempFolder dir;
    const std::string root = dir.path().string(), path = root + "/picture.png", other = root + "/other.png";
    std::ofstream(path, std::ios::binary) << halvesPng(kSide);
    std::ofstream(other, std::ios::binary) << halvesPng(kSide);
    assets::init(root, "", root);
    setUploadBandBytes(int64_t(kSide) * 4 * 8); // eight rows a frame
    const CachedTexture* t = nullptr;
    const CachedTexture* u = nullptr;
    auto ask = [&] {
        t = getTexture(path);
        u = getTexture(other);
    };
    ASSERT_TRUE(frame(ask)); // their decodes start
    for (const auto waitEnd = testsupport::waitDeadline(); (tasks::pending() > 0) && testsupport::beforeDeadline(waitEnd);) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(frame(ask));
    EXPECT_EQ(t->drawId, 0u) << "handed out with its first band";
    int64_t most = bandBytesSentThisFrame();
    for (int i = 0; i < 60 && !(t->drawId && u->drawId); ++i) {
        ASSERT_TRUE(frame(ask));
        most = std::max(most, bandBytesSentThisFrame());
    }
    ASSERT_NE(t->drawId, 0u);
    ASSERT_NE(u->drawId, 0u);
    EXPECT_LE(most, uploadBandBytes()) << "both pictures' bands in a frame";
    EXPECT_EQ(t->width, kSide);
    const vktest::Frame f = capture([&] {
        ImGui::GetForegroundDrawList()->AddImage(imTextureId(*t), ImVec2(10, 10), ImVec2(138, 138));
        ImGui::GetForegroundDrawList()->AddImage(imTextureId(*u), ImVec2(150, 10), ImVec2(278, 138));
    });
    for (int x : {74, 214}) {
        EXPECT_EQ(f.rgb(x, 30), (std::array<int, 3>{255, 0, 0})) << "the first bands";
        EXPECT_EQ(f.rgb(x, 118), (std::array<int, 3>{255, 255, 255})) << "the last bands";
    }
    setUploadBandBytes(kUploadBandBytes);
    assets::shutdown();
}
