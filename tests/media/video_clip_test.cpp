#include "media/video_clip.h"

#include "app/assets.h"
#include "tests/fakes/fake_web.h"
#include "tests/fakes/http_environment.h"
#include "tests/fakes/test_support.h"
#include "tests/media/media_files.h"

#include "tests/fakes/offscreen_gl.h"

#include <stb/stb_image_write.h>

#include <gtest/gtest.h>

#include <pthread.h>

#include <chrono>
#include <thread>
#include "tests/fakes/wait_limit.h"

namespace fs = std::filesystem;

namespace {

using testsupport::Bgr;

template <class Done>
bool waitForClip(Done done) {
    auto end = testsupport::waitDeadline();
    while (std::chrono::steady_clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return done();
}

Bgr teal(int) { return Bgr{180, 160, 20}; }
// Brightness rises with the frame number, so a shown frame tells where playback stands.
Bgr ramp(int n) { return Bgr{uint8_t(n * 4), uint8_t(n * 4), uint8_t(n * 4)}; }

class Clips : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new testsupport::TempFolder;
        ASSERT_TRUE(testsupport::writeClip(*dir_ / "two-seconds.mp4", 160, 90, 60, ramp));
        ASSERT_TRUE(testsupport::writeClip(*dir_ / "wide.mp4", 1280, 720, 4, teal));
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    static std::string file(const char* name) { return (*dir_ / name).string(); }
    static testsupport::TempFolder* dir_;
};
testsupport::TempFolder* Clips::dir_ = nullptr;

TEST(ClipLetterbox, FitsAndCentresTheImage) {
    struct Case {
        ImVec2 min, max;
        int w, h;
        ImVec2 outMin, outMax;
    } cases[] = {
        {{0, 0}, {400, 400}, 1280, 720, {0, 87.5f}, {400, 312.5f}},
        {{10, 20}, {110, 420}, 100, 100, {10, 170}, {110, 270}},
        {{0, 0}, {400, 100}, 1280, 720, {111.11111f, 0}, {288.88889f, 100}},
    };
    for (const Case& c : cases) {
        Letterbox b = letterbox(c.min, c.max, c.w, c.h);
        EXPECT_NEAR(b.min.x, c.outMin.x, 0.01);
        EXPECT_NEAR(b.min.y, c.outMin.y, 0.01);
        EXPECT_NEAR(b.max.x, c.outMax.x, 0.01);
        EXPECT_NEAR(b.max.y, c.outMax.y, 0.01);
    }
}

TEST_F(Clips, EmptyOrMissingSourceIsUnavailable) {
    VideoClip clip;
    EXPECT_EQ(clip.phase(), 0);
    clip.setSource("");
    EXPECT_EQ(clip.phase(), 3);
    EXPECT_FALSE(clip.draw(nullptr, ImVec2(0, 0), ImVec2(10, 10)));
    clip.setSource(file("not-there.mp4"));
    EXPECT_EQ(clip.phase(), 1);
    EXPECT_FALSE(clip.draw(nullptr, ImVec2(0, 0), ImVec2(10, 10)));
    EXPECT_EQ(clip.phase(), 3);
    clip.stop();
    EXPECT_EQ(clip.phase(), 0);
}

// When no decode thread can be started the clip says so once and counts as unavailable.
TEST_F(Clips, ThreadThatCannotStartMakesTheClipUnavailable) {
    pthread_attr_t saved;
    ASSERT_EQ(pthread_getattr_default_np(&saved), 0);
    pthread_attr_t huge;
    pthread_attr_init(&huge);
    // A stack larger than the address space: every new thread fails to start.
    ASSERT_EQ(pthread_attr_setstacksize(&huge, size_t(1) << 50), 0);
    testsupport::LogCapture log;
    VideoClip clip;
    clip.setSource(file("two-seconds.mp4"));
    ASSERT_EQ(pthread_setattr_default_np(&huge), 0);
    const bool drawn = clip.draw(nullptr, ImVec2(0, 0), ImVec2(10, 10));
    pthread_setattr_default_np(&saved);
    pthread_attr_destroy(&huge);
    pthread_attr_destroy(&saved);
    EXPECT_FALSE(drawn);
    EXPECT_EQ(clip.phase(), 3);
    EXPECT_TRUE(log.contains("Video: Thread nicht startbar")) << log.text();
    EXPECT_FALSE(clip.draw(nullptr, ImVec2(0, 0), ImVec2(10, 10)));
    clip.stop();
}

TEST_F(Clips, PlaysAtItsOwnPacePausesWithoutAJumpAndRestartsAfterTheEnd) {
    VideoClip clip;
    clip.setSource(file("two-seconds.mp4"));
    auto begun = std::chrono::steady_clock::now();
    clip.draw(nullptr, ImVec2(0, 0), ImVec2(10, 10));
    EXPECT_EQ(clip.phase(), 2);
    ASSERT_TRUE(waitForClip([&] { return clip.position() >= 0.5; }));
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
    // Paced by the frame times, not decoded as fast as possible.
    EXPECT_GE(wall, 0.45);
    EXPECT_TRUE(clip.isPlaying());
    double at = clip.position();
    float progress = clip.progress(); // read after: the clip may have moved on a little
    EXPECT_GE(progress, at / 2.0 - 0.001);
    EXPECT_LE(progress, at / 2.0 + 0.1);

    clip.togglePlay();
    EXPECT_FALSE(clip.isPlaying());
    // Once paused, no frame lands any more, not even one that was on its way.
    const double paused = clip.position();
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_EQ(clip.position(), paused) << "nothing moves while paused";
    clip.togglePlay();
    auto resumed = std::chrono::steady_clock::now();
    EXPECT_TRUE(clip.isPlaying());
    ASSERT_TRUE(waitForClip([&] { return clip.position() > paused; }));
    double moved = clip.position() - paused;
    double since = std::chrono::duration<double>(std::chrono::steady_clock::now() - resumed).count();
    // Resumes from the paused frame: it moves on by the time since, not by the pause as well.
    EXPECT_LT(moved, since + 0.1);

    // At the end the last frame stays; a toggle starts again from the beginning.
    ASSERT_TRUE(waitForClip([&] { return !clip.isPlaying(); }));
    EXPECT_NEAR(clip.position(), 59.0 / 30, 0.01);
    uint64_t frames = clip.frameCount();
    EXPECT_GE(frames, 50u);
    clip.togglePlay();
    ASSERT_TRUE(waitForClip([&] { return clip.frameCount() > frames && clip.position() < 0.5; }));
    EXPECT_LT(clip.progress(), 0.3f);
    EXPECT_TRUE(clip.isPlaying());

    // A new source stops the old playback and starts over.
    clip.setSource(file("wide.mp4"));
    EXPECT_EQ(clip.phase(), 1);
    EXPECT_EQ(clip.frameCount(), 0u);
}

TEST_F(Clips, BrokenFilesGiveOneLineAndNeverCrash) {
    testsupport::LogCapture log;
    std::string real;
    real = testsupport::readText(*dir_ / "two-seconds.mp4");
    ASSERT_FALSE(real.empty());
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"garbage.mp4", std::string(4096, '\x5a')},
        {"empty.mp4", ""},
        {"head.mp4", real.substr(0, real.size() / 3)},
        {"tail.mp4", real.substr(0, 64) + real.substr(real.size() / 2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::writeText(*dir_ / c.name, c.bytes);
        VideoClip clip;
        clip.setSource(file(c.name));
        clip.draw(nullptr, ImVec2(0, 0), ImVec2(10, 10));
        ASSERT_TRUE(waitForClip([&] { return !clip.isPlaying(); }));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_TRUE(log.contains("WARN  Video: ")) << log.text();
        EXPECT_TRUE(log.contains(" (" + file(c.name) + ")")) << log.text();
    }

    // A header that claims a frame of 5000 x 5000 is refused before anything is allocated for it.
    testsupport::writeText(*dir_ / "huge.y4m", "YUV4MPEG2 W5000 H5000 F30:1 Ip A1:1 C420jpeg\nFRAME\n");
    {
        VideoClip clip;
        clip.setSource(file("huge.y4m"));
        clip.draw(nullptr, ImVec2(0, 0), ImVec2(10, 10));
        ASSERT_TRUE(waitForClip([&] { return !clip.isPlaying(); }));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_TRUE(log.contains("WARN  Video: Bild zu groß (" + file("huge.y4m") + ")")) << log.text();
    }

    // Timestamps far beyond the first frame, more than 64 bits of nanoseconds hold: the first frame
    // shows, the next waits for its time (which never comes) rather than showing at once, and the
    // clip still stops at once. One whose nanoseconds overflow, one whose 100 ns units already do.
    struct Timed {
        const char* name;
        int64_t secondMs;
    } timed[] = {{"far.mkv", 10'000'000'000'000}, {"beyond.mkv", int64_t(1) << 55}};
    for (const Timed& t : timed) {
        SCOPED_TRACE(t.name);
        ASSERT_TRUE(testsupport::writeTimedClip(*dir_ / t.name, AVRational{1, 1000}, {0, t.secondMs}));
        VideoClip clip;
        clip.setSource(file(t.name));
        clip.draw(nullptr, ImVec2(0, 0), ImVec2(10, 10));
        ASSERT_TRUE(waitForClip([&] { return clip.frameCount() >= 1; }));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_EQ(clip.frameCount(), 1u);
        EXPECT_TRUE(clip.isPlaying());
        EXPECT_EQ(clip.position(), 0.0);
        clip.stop();
        EXPECT_EQ(clip.phase(), 0);
    }

    // An intact index over scrambled picture data: the decoder gets garbage, plays what it can
    // and reaches the end.
    std::string scrambled = real;
    for (size_t i = scrambled.size() / 5; i < scrambled.size() / 2; ++i) scrambled[i] = char(scrambled[i] ^ 0x5A);
    testsupport::writeText(*dir_ / "scrambled.mp4", scrambled);
    VideoClip clip;
    clip.setSource(file("scrambled.mp4"));
    clip.draw(nullptr, ImVec2(0, 0), ImVec2(10, 10));
    EXPECT_TRUE(waitForClip([&] { return !clip.isPlaying(); }));
}

// Clips carrying a picture of 16000 x 16000 (a gigabyte once decoded) are refused before it is
// decoded: a picture under a clip's name by its format, a picture stream by the size its header
// announces.
TEST_F(Clips, PictureFilesAreRefusedBeforeTheyAreDecoded) {
    const std::string png = testsupport::hugePng(16000);
    testsupport::writeText(*dir_ / "picture.mp4", png);
    ASSERT_TRUE(testsupport::writePictureClip(*dir_ / "picture.mkv", png, 16000, 16000));
    struct Case {
        const char* name;
        const char* reason;
    } cases[] = {
        {"picture.mp4", "Datei nicht lesbar"},
        {"picture.mkv", "Bild zu groß"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::LogCapture log;
        VideoClip clip;
        clip.setSource(file(c.name));
        clip.draw(nullptr, ImVec2(0, 0), ImVec2(10, 10));
        ASSERT_TRUE(waitForClip([&] { return log.contains(" (" + file(c.name) + ")"); })) << log.text();
        EXPECT_TRUE(log.contains(std::string("WARN  Video: ") + c.reason + " (" + file(c.name) + ")")) << log.text();
        EXPECT_EQ(clip.frameCount(), 0u);
    }
}

// The camp's clips come as MP4 or as ASF with Windows Media video: both play.
TEST_F(Clips, WindowsMediaClipsPlay) {
    struct Case {
        const char* name;
        AVCodecID codec;
    } cases[] = {{"clip.wmv", AV_CODEC_ID_WMV2}, {"clip.asf", AV_CODEC_ID_MSMPEG4V3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(testsupport::writeTimedClip(*dir_ / c.name, AVRational{1, 30}, {0, 1, 2, 3, 4, 5}, c.codec));
        testsupport::LogCapture log;
        VideoClip clip;
        clip.setSource(file(c.name));
        clip.draw(nullptr, ImVec2(0, 0), ImVec2(10, 10));
        ASSERT_TRUE(waitForClip([&] { return clip.frameCount() >= 2 || !clip.isPlaying(); })) << log.text();
        EXPECT_GE(clip.frameCount(), 2u) << log.text();
        EXPECT_FALSE(log.contains("WARN  Video: ")) << log.text();
        clip.stop();
    }
}

// A Windows Media clip of 17 MiB, as the info window's clips may come, is fetched whole from the
// web and played; it is no larger than a clip may be.
TEST_F(Clips, ALargeWindowsMediaClipIsFetchedAndPlays) {
    testsupport::TempFolder served;
    ASSERT_TRUE(testsupport::writeTimedClip(served / "info.wmv", AVRational{1, 30}, {0, 1, 2, 3, 4, 5}, AV_CODEC_ID_WMV2));
    std::string body = testsupport::readText(served / "info.wmv");
    const size_t clipBytes = body.size();
    body.resize(size_t(17) << 20, '\0'); // what follows the clip's data is never read
    fakes::FakeWeb web;
    web.on("GET", "assets/videos/info.wmv", fakes::Reply{200, body, "video/x-ms-wmv"});
    ASSERT_TRUE(web.start());
    testsupport::TempFolder data;
    const std::string root = (data / "public").string();
    fs::create_directories(root);
    assets::init(root, web.baseUrl().c_str(), (data / "cache").string());
    testsupport::LogCapture log;
    VideoClip clip;
    clip.setSource(root + "/assets/videos/info.wmv");
    ASSERT_TRUE(waitForClip([&] {
        clip.draw(nullptr, ImVec2(0, 0), ImVec2(10, 10));
        return clip.frameCount() >= 2 || log.contains("Asset fehlt");
    })) << log.text();
    EXPECT_GE(clip.frameCount(), 2u) << log.text();
    EXPECT_FALSE(log.contains("Asset verworfen")) << log.text();
    EXPECT_EQ(web.count("assets/videos/info.wmv"), 1u);
    EXPECT_EQ(fs::file_size(data / "cache/assets/videos/info.wmv"), body.size());
    EXPECT_GT(body.size(), clipBytes);
    clip.stop();
    assets::shutdown();
    assets::init("", "", "");
}

// Draws through the real OpenGL UI renderer in a hidden window; needs a display (xvfb-run).
class ClipOnScreen : public Clips {
protected:
    void SetUp() override {
        if (!testsupport::haveDisplay()) GTEST_SKIP() << "no display";
        ASSERT_TRUE(gl_.open(kW, kH));
    }
    void TearDown() override { gl_.close(); }
    // One UI frame with the clip in the rectangle; returns draw's answer and the pixels top-down.
    bool frame(VideoClip& clip, ImVec2 min, ImVec2 max, std::vector<uint8_t>& rows) {
        gl_.newFrame();
        bool drawn = clip.draw(ImGui::GetBackgroundDrawList(), min, max);
        gl_.render(0, 0, 0);
        rows = gl_.readRows();
        return drawn;
    }
    static const uint8_t* at(const std::vector<uint8_t>& rows, int x, int y) { return &rows[(size_t(y) * kW + size_t(x)) * 4]; }

    static constexpr int kW = 480, kH = 440;
    testsupport::OffscreenGl gl_;
};

TEST_F(ClipOnScreen, WideClipIsLetterboxedInASquareAndLooksRight) {
    VideoClip clip;
    clip.setSource(file("wide.mp4"));
    EXPECT_EQ(clip.aspect(), 0.0f);
    std::vector<uint8_t> rows;
    const ImVec2 min(40, 20), max(440, 420);
    bool drawn = false;
    for (const auto waitEnd = testsupport::waitDeadline(); (!drawn) && testsupport::beforeDeadline(waitEnd);) {
        drawn = frame(clip, min, max, rows);
        if (!drawn) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(drawn);
    EXPECT_NEAR(clip.aspect(), 0.5625f, 1e-6);

    std::error_code ec;
    fs::path shot = fs::read_symlink("/proc/self/exe", ec).parent_path() / "video_clip.png";
    stbi_write_png(shot.c_str(), kW, kH, 4, rows.data(), kW * 4);

    // 400 x 225, 87.5 below the rectangle's top: teal inside, black above and below.
    const uint8_t* centre = at(rows, 240, 220);
    EXPECT_NEAR(centre[0], 20, 12);
    EXPECT_NEAR(centre[1], 160, 12);
    EXPECT_NEAR(centre[2], 180, 12);
    EXPECT_GT(at(rows, 240, 20 + 90)[1], 100);
    EXPECT_LT(at(rows, 240, 20 + 85)[1], 20);
    EXPECT_GT(at(rows, 240, 20 + 310)[1], 100);
    EXPECT_LT(at(rows, 240, 20 + 315)[1], 20);
    EXPECT_GT(at(rows, 42, 220)[1], 100);
    EXPECT_GT(at(rows, 437, 220)[1], 100);
}

} // namespace
