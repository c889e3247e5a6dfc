// The record key in a running client window, on OpenGL and on Vulkan: F9 starts, F9 again saves an
// H.264 video of what the window showed. Needs a display (xvfb-run) and ffmpeg's ffprobe.
#include "tests/shell/shell_support.h"

#include "media/recorder.h"
#include "tests/fakes/video_probe.h"
#include "tests/fakes/window_shot.h"
#include "tests/shell/x_events.h"
#include "vk/vkr.h"

#include <glad/gl.h>
#include <GLFW/glfw3.h>
#include <imgui.h>
#include <stb/stb_image_write.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace fs = std::filesystem;

namespace {

using xevents::sendKey;

// Mean red, green, blue of one cell of a cols x rows grid over a picture of the given bytes per pixel.
std::array<double, 3> cellMean(const unsigned char* px, int w, int h, int channels, int col, int row, int cols,
                               int rows) {
    const int x0 = col * w / cols, x1 = (col + 1) * w / cols, y0 = row * h / rows, y1 = (row + 1) * h / rows;
    std::array<double, 3> sum{};
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            for (int c = 0; c < 3; ++c) sum[size_t(c)] += px[(size_t(y) * size_t(w) + size_t(x)) * size_t(channels) + size_t(c)];
    for (double& v : sum) v /= double((x1 - x0) * (y1 - y0));
    return sum;
}

struct RendererCase {
    const char* name;
    bool vulkan;
};

class Recording : public ::testing::TestWithParam<RendererCase> {};

} // namespace

TEST_P(Recording, F9RecordsTheWindowIntoTheVideosFolder) {
    if (!std::getenv("DISPLAY") || !*std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display (run under xvfb-run)";
    if (!testsupport::haveFfprobe()) GTEST_SKIP() << "ffprobe missing (scripts/setup.sh installs ffmpeg)";
    testsupport::TempFolder dir;
    testsupport::ScopedEnv videos("XDG_VIDEOS_DIR", (dir / "Videos").string());
    // Every frame is due: the test's frames come faster than 30 a second.
    double fake = 0;
    recorder::setClock([&] { return fake += 1.0 / 30; });

    Config c;
    c.api_base = "http://127.0.0.1:9/api/";
    c.window_width = 642;
    c.window_height = 361;
    c.vulkan = GetParam().vulkan;
    App app(std::move(c));
    int frame = 0;
    bool wasRecording = false, vulkan = false;
    fakes::Shot last; // the newest frame the recorder was given
    app.afterDraw = [&](App& a) {
        ++frame;
        vulkan = a.usingVulkan;
        if (frame == 1) {
            // The login screen gives its user name field the keyboard, and the record key waits
            // while the player types; take the focus away first, as a click beside the field would.
            ImGui::SetWindowFocus(nullptr);
            // On Vulkan the recorder gets the renderer's captures; look at each on its way.
            if (a.usingVulkan)
                vkr::setCaptureCallback([&](const unsigned char* px, int w, int h, bool bgra, double requestedAt) {
                    // A capture arriving after the stop is not recorded.
                    if (recorder::isRecording()) last = fakes::fromCapture(px, w, h, bgra);
                    recorder::submitFrame(px, w, h, bgra, requestedAt);
                });
        }
        if (frame == 3 || frame == 20) sendKey(a.window, XK_F9, true);
        if (frame == 5 || frame == 22) sendKey(a.window, XK_F9, false);
        if (recorder::isRecording()) {
            wasRecording = true;
            if (!a.usingVulkan) last = fakes::grab(a.window);
        }
        if (frame == 40) glfwSetWindowShouldClose(a.window, GLFW_TRUE);
    };
    EXPECT_EQ(app.run(), 0);
    app.shutdown();
    recorder::setClock(nullptr);
    ASSERT_EQ(vulkan, GetParam().vulkan) << "the client ran on the other renderer";
    EXPECT_TRUE(wasRecording);
    EXPECT_FALSE(recorder::isRecording());

    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(dir / "Videos")) files.push_back(e.path());
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].filename().string().rfind("Vrl-Aufnahme-", 0), 0u);
    auto info = testsupport::probeVideo(files[0]);
    EXPECT_EQ(info["codec_name"], "h264");
    EXPECT_EQ(info["width"], "642");
    EXPECT_EQ(info["height"], "360") << "rounded down to even";
    EXPECT_EQ(info["r_frame_rate"], "30/1");
    int frames = std::atoi(info["nb_read_frames"].c_str());
    // About 17 frames lie between the presses; the X server may deliver a key a few frames late,
    // and when the encoder falls behind the oldest queued frames give way. Never more than the
    // frames after the first press.
    EXPECT_GE(frames, 2);
    EXPECT_LE(frames, 37);

    // The video's last picture is the window's last recorded frame: same places, same colours
    // (compared cell by cell, as the encoder blurs edges and halves the colour resolution).
    ASSERT_EQ(last.width, 642);
    ASSERT_EQ(last.height, 361);
    const std::vector<unsigned char> video = testsupport::lastVideoFrame(files[0], 642, 360);
    ASSERT_FALSE(video.empty()) << "the recording does not decode";
    constexpr int kCols = 8, kRows = 6;
    double worst = 0, spread = 0;
    for (int row = 0; row < kRows; ++row)
        for (int col = 0; col < kCols; ++col) {
            const auto want = cellMean(last.rgba.data(), 642, 361, 4, col, row, kCols, kRows);
            const auto got = cellMean(video.data(), 642, 360, 3, col, row, kCols, kRows);
            for (size_t ch = 0; ch < 3; ++ch) {
                worst = std::max(worst, std::abs(want[ch] - got[ch]));
                spread = std::max(spread, std::abs(want[ch] - want[(ch + 1) % 3]));
            }
        }
    EXPECT_LT(worst, 8.0) << "the recording differs from what the window showed";
    EXPECT_GT(spread, 10.0) << "a grey frame would not show swapped colour channels";
    std::error_code ec;
    const fs::path shot = fs::read_symlink("/proc/self/exe", ec).parent_path() /
                          (std::string("recording_") + GetParam().name + ".png");
    stbi_write_png(shot.c_str(), 642, 360, 3, video.data(), 642 * 3);
}

INSTANTIATE_TEST_SUITE_P(Renderers, Recording,
                         ::testing::Values(RendererCase{"opengl", false}, RendererCase{"vulkan", true}),
                         [](const auto& info) { return std::string(info.param.name); });
