// Video clips drawn through the Vulkan renderer: the first frame makes a UI texture, later frames of
// the same size are written into it, and the picture is letterboxed like on OpenGL. The clips are
// made by the test. Needs a display (xvfb-run).
#include "tests/vk/vk_window.h"

#include "media/video_clip.h"
#include "tests/fakes/temp_files.h"
#include "tests/media/media_files.h"

#include <chrono>
#include <cmath>
#include <thread>

namespace {

using testsupport::Bgr;

Bgr teal(int) { return Bgr{180, 160, 20}; }
// Brightness rises with the frame number, so a shown frame tells where playback stands.
Bgr ramp(int n) { return Bgr{uint8_t(n * 4), uint8_t(n * 4), uint8_t(n * 4)}; }

class VulkanClip : public vktest::VulkanWindowTest {
protected:
    static void SetUpTestSuite() {
        dir_ = new testsupport::TempFolder;
        ASSERT_TRUE(testsupport::writeClip(*dir_ / "wide.mp4", 1280, 720, 4, teal));
        ASSERT_TRUE(testsupport::writeClip(*dir_ / "ramp.mp4", 160, 90, 60, ramp));
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    void SetUp() override {
        width_ = 480;
        height_ = 440;
        VulkanWindowTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        startUi();
    }
    void TearDown() override {
        // The clip's texture goes before the core does.
        clip_.reset();
        VulkanWindowTest::TearDown();
    }
    static std::string file(const char* name) { return (*dir_ / name).string(); }

    // Draws frames until the clip shows a picture; false when it never does.
    bool waitForPicture(ImVec2 min, ImVec2 max) {
        for (int i = 0; i < 500; ++i) {
            bool drawn = false;
            if (!frame([&] { drawn = clip_->draw(ImGui::GetBackgroundDrawList(), min, max); })) return false;
            if (drawn) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    std::unique_ptr<VideoClip> clip_ = std::make_unique<VideoClip>();
    static testsupport::TempFolder* dir_;
};
testsupport::TempFolder* VulkanClip::dir_ = nullptr;

TEST_F(VulkanClip, WideClipIsLetterboxedInASquareAndLooksRight) {
    clip_->setSource(file("wide.mp4"));
    const ImVec2 min(40, 20), max(440, 420);
    ASSERT_TRUE(waitForPicture(min, max));
    const vktest::Frame f = capture([&] { clip_->draw(ImGui::GetBackgroundDrawList(), min, max); });
    ASSERT_FALSE(f.pixels.empty());
    vktest::savePng(f, vktest::outputPath("vulkan_video_clip.png"));

    // 400 x 225, 87.5 below the rectangle's top: teal inside, the clear colour above and below.
    const auto centre = f.rgb(240, 220);
    EXPECT_NEAR(centre[0], 20, 12);
    EXPECT_NEAR(centre[1], 160, 12);
    EXPECT_NEAR(centre[2], 180, 12);
    EXPECT_GT(f.rgb(240, 20 + 90)[1], 100);
    EXPECT_LT(f.rgb(240, 20 + 85)[1], 20);
    EXPECT_GT(f.rgb(240, 20 + 310)[1], 100);
    EXPECT_LT(f.rgb(240, 20 + 315)[1], 20);
    EXPECT_GT(f.rgb(42, 220)[1], 100);
    EXPECT_GT(f.rgb(437, 220)[1], 100);
}

// The texture follows playback at the clip's pace: what is on screen is the frame the clip stands
// at, not the first one kept, and it moves on with the time.
TEST_F(VulkanClip, ShownFrameFollowsPlaybackAndPauses) {
    clip_->setSource(file("ramp.mp4"));
    const ImVec2 min(0, 0), max(480, 440);
    ASSERT_TRUE(waitForPicture(min, max));
    const auto begun = std::chrono::steady_clock::now();
    // Brightness of the middle of a captured frame, and the clip's frame number when it was drawn.
    auto look = [&](double& at) {
        const vktest::Frame f = capture([&] {
            clip_->draw(ImGui::GetBackgroundDrawList(), min, max);
            at = clip_->position() * 30;
        });
        return f.pixels.empty() ? -1 : f.rgb(240, 220)[1];
    };
    double first = 0;
    const int early = look(first);
    // Keep drawing for half a second of wall time.
    while (std::chrono::steady_clock::now() - begun < std::chrono::milliseconds(500))
        ASSERT_TRUE(frame([&] { clip_->draw(ImGui::GetBackgroundDrawList(), min, max); }));
    double second = 0;
    const int later = look(second);
    ASSERT_GE(early, 0);
    ASSERT_GE(later, 0);
    // Frame n is 4n bright; a frame may arrive between the draw and the position read.
    EXPECT_NEAR(early, 4 * first, 10);
    EXPECT_NEAR(later, 4 * second, 10);
    EXPECT_GE(second - first, 10) << "half a second is about 15 frames";
    EXPECT_GT(later, early + 30);

    // Paused, the same picture stays.
    clip_->togglePlay();
    std::this_thread::sleep_for(std::chrono::milliseconds(100)); // a frame on its way may still land
    double paused = 0;
    const int stillFirst = look(paused);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    double pausedLater = 0;
    const int stillLater = look(pausedLater);
    EXPECT_EQ(paused, pausedLater);
    EXPECT_NEAR(stillFirst, stillLater, 2);
}

} // namespace
