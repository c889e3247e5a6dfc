// Video clips drawn through the Vulkan renderer: the first frame makes a UI texture, later frames of
// the same size are written into it, and the picture is letterboxed like on OpenGL. The clips are
// made by the test. Needs a display (xvfb-run).
#include "tests/vk/vk_window.h"

#include "media/video_clip.h"
#include "tests/fakes/temp_files.h"
#include "tests/media/media_files.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include "tests/fakes/wait_limit.h"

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
        for (const auto end = testsupport::waitDeadline(); testsupport::beforeDeadline(end);) {
            bool drawn = false;
            if (!frame([&] { drawn = clip_->draw(ImGui::GetBackgroundDrawList(), min, max); })) return false;
            if (drawn) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    // A clock of the test's for the clip; declared first so that it outlives the clip's thread.
    std::atomic<int64_t> clock_{0};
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

// The texture follows playback at the clip's pace, on a clock of the test's: each frame lands when
// the clock reaches its time, what is on screen is that frame and not the first one kept, and a
// pause holds the picture however far the clock runs on, without counting towards the clip's time.
TEST_F(VulkanClip, ShownFrameFollowsPlaybackAndPauses) {
    clip_->setClock([this] { return clock_.load(); });
    clip_->setSource(file("ramp.mp4"));
    const ImVec2 min(0, 0), max(480, 440);
    ASSERT_TRUE(waitForPicture(min, max));

    // Frame n starts at n / 30 s and is 4n bright. Each step toggles first, then moves the clock.
    struct Step {
        const char* what;
        bool toggle;
        int advanceMs;
        int frame;
    } steps[] = {
        {"the first frame", false, 0, 0},
        {"half a second in: frame 15 (frame 16 is due at 533 ms)", false, 510, 15},
        {"not before its time", false, 20, 15},
        {"at its time", false, 10, 16},
        {"paused, the clock runs on", true, 300, 16},
        {"resumed: the pause does not count, frame 17 is due 867 ms on the clock", true, 20, 16},
        {"frame 17 at its time", false, 10, 17},
    };
    int shownFrame = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        if (step.toggle) clip_->togglePlay();
        clock_ += int64_t(step.advanceMs) * 1000000;
        if (step.frame != shownFrame) {
            // The decoder hands the frame over on its own thread: draw until it has.
            const auto end = testsupport::waitDeadline();
            while (clip_->position() * 30 < step.frame - 0.5 && std::chrono::steady_clock::now() < end)
                ASSERT_TRUE(frame([&] { clip_->draw(ImGui::GetBackgroundDrawList(), min, max); }));
        } else {
            // Nothing is due: a few frames give a wrongly landing one the chance to show.
            for (int i = 0; i < 5; ++i)
                ASSERT_TRUE(frame([&] { clip_->draw(ImGui::GetBackgroundDrawList(), min, max); }));
        }
        const vktest::Frame f = capture([&] { clip_->draw(ImGui::GetBackgroundDrawList(), min, max); });
        ASSERT_FALSE(f.pixels.empty());
        EXPECT_NEAR(clip_->position() * 30, step.frame, 0.01);
        EXPECT_NEAR(f.rgb(240, 220)[1], 4 * step.frame, 3) << "the shown picture is the clip's frame";
        shownFrame = step.frame;
    }
}

} // namespace
