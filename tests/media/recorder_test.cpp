#include "media/recorder.h"

#include "tests/fakes/test_support.h"
#include "tests/fakes/video_probe.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <deque>
#include <map>
#include <thread>
#include "tests/fakes/wait_limit.h"

namespace fs = std::filesystem;

namespace {

std::vector<fs::path> filesIn(const fs::path& dir) {
    std::vector<fs::path> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) out.push_back(e.path());
    return out;
}

// A frame in four colour quadrants with a bar that moves with n.
std::vector<uint8_t> picture(int w, int h, int n) {
    std::vector<uint8_t> px(size_t(w) * size_t(h) * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &px[(size_t(y) * size_t(w) + size_t(x)) * 4];
            bool right = x >= w / 2, bottom = y >= h / 2;
            p[0] = right ? 0 : 220;
            p[1] = bottom ? 200 : 30;
            p[2] = right && bottom ? 230 : 20;
            p[3] = 255;
            if (std::abs(x - (n * 16) % w) < 8) p[0] = p[1] = p[2] = 255;
        }
    return px;
}

class Recorder : public ::testing::Test {
protected:
    void SetUp() override { recorder::setClock([this] { return now; }); }
    void TearDown() override {
        recorder::stop();
        recorder::Status ignored;
        recorder::pollStatus(ignored);
        recorder::setClock(nullptr);
    }
    // Records frames of a size and returns the files the videos folder holds afterwards.
    void record(int w, int h, int frames) {
        recorder::toggle();
        ASSERT_TRUE(recorder::isRecording());
        for (int i = 0; i < frames; ++i) {
            std::vector<uint8_t> px = picture(w, h, i);
            recorder::submitFrame(px.data(), w, h, false);
            // One at a time, so none is dropped from the four-frame queue.
            for (int k = 0; k < 2000 && recorder::queuedFrames() > 0; ++k)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        recorder::toggle();
        EXPECT_FALSE(recorder::isRecording());
    }

    double now = 100;
    testsupport::TempFolder dir;
    testsupport::ScopedEnv videos{"XDG_VIDEOS_DIR", (dir / "Filme").string()};
};

TEST_F(Recorder, OutputSizeAndBitrate) {
    struct Case {
        int w, h, outW, outH;
        int64_t mbit;
    } cases[] = {
        {2560, 1440, 1920, 1080, 8}, {1000, 3000, 360, 1080, 4}, {1281, 721, 1280, 720, 4},
        {1920, 1080, 1920, 1080, 8}, {1, 1, 2, 2, 4},            {3841, 2161, 1918, 1080, 7},
    };
    for (const Case& c : cases) {
        recorder::Size s = recorder::outputSize(c.w, c.h);
        EXPECT_EQ(s.width, c.outW) << c.w << "x" << c.h;
        EXPECT_EQ(s.height, c.outH) << c.w << "x" << c.h;
        EXPECT_EQ(recorder::bitrate(s.width, s.height), c.mbit * 1000000) << c.w << "x" << c.h;
    }
}

TEST_F(Recorder, FitFrameScalesNearestAndWritesOpaqueBgra) {
    // 4 x 2 RGBA: columns red, green, blue, white; the second row darker.
    recorder::Frame f{{255, 0, 0, 9, 0, 255, 0, 9, 0, 0, 255, 9, 255, 255, 255, 9,
                       128, 0, 0, 9, 0, 128, 0, 9, 0, 0, 128, 9, 128, 128, 128, 9},
                      4, 2, false};
    EXPECT_EQ(recorder::fitFrame(f, 2, 1), (std::vector<uint8_t>{0, 0, 255, 255, 255, 0, 0, 255}));
    f.bgra = true;
    EXPECT_EQ(recorder::fitFrame(f, 2, 1), (std::vector<uint8_t>{255, 0, 0, 255, 0, 0, 255, 255}));
    std::vector<uint8_t> up = recorder::fitFrame(f, 8, 4);
    ASSERT_EQ(up.size(), 8u * 4 * 4);
    EXPECT_EQ(up[(3 * 8 + 7) * 4 + 0], 128) << "the last row and column come from the last source pixel";
}

TEST_F(Recorder, FramesAreDueAtMost30TimesASecondCountedFromTheCall) {
    EXPECT_FALSE(recorder::frameDue()) << "not recording";
    recorder::toggle();
    EXPECT_TRUE(recorder::frameDue());
    now += 0.02;
    EXPECT_FALSE(recorder::frameDue());
    now += 0.02;
    EXPECT_TRUE(recorder::frameDue());
    now += 0.1; // late: the next one counts from here
    EXPECT_TRUE(recorder::frameDue());
    now += 1.0 / 30 - 0.001;
    EXPECT_FALSE(recorder::frameDue());
}

TEST_F(Recorder, FileNamesNeverOverwriteAnExistingRecording) {
    std::tm t{};
    t.tm_year = 126, t.tm_mon = 11, t.tm_mday = 3, t.tm_hour = 7, t.tm_min = 5, t.tm_sec = 9;
    EXPECT_EQ(recorder::fileName(t), "Vrl-Aufnahme-2026-12-03_07-05-09.mp4");
    EXPECT_EQ(recorder::freePath(dir.path(), "a.mp4"), dir / "a.mp4");
    testsupport::writeText(dir / "a.mp4", "x");
    EXPECT_EQ(recorder::freePath(dir.path(), "a.mp4"), dir / "a-2.mp4");
    testsupport::writeText(dir / "a-2.mp4", "x");
    EXPECT_EQ(recorder::freePath(dir.path(), "a.mp4"), dir / "a-3.mp4");
    fs::create_symlink(dir / "nowhere", dir / "a-3.mp4"); // a link counts as taken, wherever it leads
    EXPECT_EQ(recorder::freePath(dir.path(), "a.mp4"), dir / "a-4.mp4");
}

// A link planted at the recording's predictable name, leading nowhere: the recording goes to a free
// name of its own and nothing is created where the link points, whether the link was there before
// the recording started or appeared once its name was chosen.
TEST_F(Recorder, ALinkAtTheNextFileNameIsNeverWrittenThrough) {
    for (bool beforeStart : {true, false}) {
        SCOPED_TRACE(beforeStart ? "planted before the start" : "planted after the name was chosen");
        const fs::path videos = dir / "Filme", outside = dir / "elsewhere";
        fs::remove_all(videos);
        fs::remove_all(outside);
        fs::create_directories(videos);
        fs::create_directories(outside);
        std::vector<fs::path> links;
        auto plant = [&](const fs::path& at) {
            const fs::path target = outside / ("target-" + std::to_string(links.size()) + ".mp4");
            fs::create_symlink(target, at);
            links.push_back(at);
        };
        testsupport::LogCapture log;
        if (beforeStart) {
            // Every name of the next few seconds.
            const std::time_t now = std::time(nullptr);
            for (int s = 0; s < 4; ++s) {
                const std::time_t t = now + s;
                std::tm local{};
                localtime_r(&t, &local);
                plant(videos / recorder::fileName(local));
            }
        }
        recorder::toggle();
        ASSERT_TRUE(recorder::isRecording());
        if (!beforeStart) {
            const std::string text = log.text(), mark = "Aufnahme gestartet: ";
            const size_t at = text.find(mark);
            ASSERT_NE(at, std::string::npos);
            plant(text.substr(at + mark.size(), text.find('\n', at) - at - mark.size()));
        }
        for (int i = 0; i < 3; ++i) {
            std::vector<uint8_t> px = picture(64, 48, i);
            recorder::submitFrame(px.data(), 64, 48, false);
            for (int k = 0; k < 2000 && recorder::queuedFrames() > 0; ++k)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        recorder::toggle();

        std::vector<fs::path> recordings;
        for (const fs::path& f : filesIn(videos))
            if (!fs::is_symlink(f)) recordings.push_back(f);
        ASSERT_EQ(recordings.size(), 1u);
        EXPECT_TRUE(fs::is_regular_file(recordings[0]));
        EXPECT_GT(fs::file_size(recordings[0]), 0u);
        for (const fs::path& link : links) {
            EXPECT_TRUE(fs::is_symlink(link)) << link;
            EXPECT_NE(link, recordings[0]);
        }
        EXPECT_TRUE(filesIn(outside).empty()) << "nothing was created where a link points";
        recorder::Status s;
        ASSERT_TRUE(recorder::pollStatus(s));
        EXPECT_EQ(s.kind, 2);
        EXPECT_EQ(s.text, "Filme/" + recordings[0].filename().string());
        EXPECT_TRUE(log.contains("INFO  Aufnahme gespeichert: " + recordings[0].string()));
    }
}

TEST_F(Recorder, RecordingWritesH264At30FramesPerSecondInTheVideosFolder) {
    if (!testsupport::haveFfprobe()) GTEST_SKIP() << "ffprobe missing (scripts/setup.sh installs ffmpeg)";
    testsupport::LogCapture log;
    struct Case {
        int w, h, outW, outH, frames;
    } cases[] = {{1281, 721, 1280, 720, 12}, {2560, 1440, 1920, 1080, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.w);
        fs::remove_all(dir / "Filme");
        record(c.w, c.h, c.frames);
        std::vector<fs::path> files = filesIn(dir / "Filme");
        ASSERT_EQ(files.size(), 1u);
        std::string name = files[0].filename().string();
        EXPECT_EQ(name.rfind("Vrl-Aufnahme-", 0), 0u) << name;
        EXPECT_EQ(name.size(), std::string("Vrl-Aufnahme-2026-12-03_07-05-09.mp4").size()) << name;

        recorder::Status s;
        ASSERT_TRUE(recorder::pollStatus(s));
        EXPECT_EQ(s.kind, 2) << "the started notice was replaced by the saved one";
        EXPECT_EQ(s.text, "Filme/" + name);
        EXPECT_FALSE(recorder::pollStatus(s));
        EXPECT_TRUE(log.contains("INFO  Aufnahme gestartet: " + files[0].string()));
        EXPECT_TRUE(log.contains("INFO  Aufnahme gespeichert: " + files[0].string()));

        std::map<std::string, std::string> info = testsupport::probeVideo(files[0]);
        EXPECT_EQ(info["codec_name"], "h264");
        EXPECT_EQ(info["width"], std::to_string(c.outW));
        EXPECT_EQ(info["height"], std::to_string(c.outH));
        EXPECT_EQ(info["r_frame_rate"], "30/1");
        EXPECT_EQ(info["avg_frame_rate"], "30/1");
        EXPECT_EQ(info["nb_read_frames"], std::to_string(c.frames)) << "the last frame is kept too";
    }
}

// Frames captured slower than 30 a second keep their times: the video lasts as long as the
// recording did, and the file stays a 30-a-second H.264 video. A frame delivered frames after it
// was asked for (the Vulkan capture) keeps the time of the request.
TEST_F(Recorder, AVideoLastsAsLongAsWhatWasRecorded) {
    if (!testsupport::haveFfprobe()) GTEST_SKIP() << "ffprobe missing (scripts/setup.sh installs ffmpeg)";
    struct Case {
        const char* name;
        double firstInterval; // seconds from the first frame of the main loop to the second
        double interval;      // seconds between two frames of the main loop after that
        int frames;
        int lag;        // main loop frames between asking for a frame and receiving it
        double seconds; // how long the video lasts: the last frame shows for a 30th of a second
    } cases[] = {
        {"5 frames a second for 5 s", 0.2, 0.2, 25, 0, 24 * 0.2 + 1.0 / 30},
        {"30 frames a second for 1 s", 0.034, 0.034, 30, 0, 29 * 0.034 + 1.0 / 30},
        {"2 frames a second for 3 s", 0.5, 0.5, 7, 0, 6 * 0.5 + 1.0 / 30},
        // The last two requests are never delivered; the first of the ten received shows at 0 s,
        // the tenth at 1 + 8 * 0.2 s.
        {"5 frames a second after a slow first one, each delivered two frames later", 1.0, 0.2, 12, 2,
         1.0 + 8 * 0.2 + 1.0 / 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir / "Filme");
        recorder::toggle();
        ASSERT_TRUE(recorder::isRecording());
        struct Request {
            int frame;
            double at;
        };
        std::deque<Request> asked;
        int offered = 0;
        for (int i = 0; i < c.frames; ++i, now += i == 1 ? c.firstInterval : c.interval) {
            // A frame asked for lag frames ago arrives before this frame asks for its own.
            if (!asked.empty() && asked.front().frame + c.lag <= i) {
                std::vector<uint8_t> px = picture(64, 48, asked.front().frame);
                recorder::submitFrame(px.data(), 64, 48, false, asked.front().at);
                asked.pop_front();
                ++offered;
                for (int k = 0; k < 2000 && recorder::queuedFrames() > 0; ++k)
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            if (!recorder::frameDue()) continue;
            asked.push_back({i, recorder::frameDueAt()});
            if (c.lag > 0) continue;
            // Read back in the same frame.
            std::vector<uint8_t> px = picture(64, 48, i);
            recorder::submitFrame(px.data(), 64, 48, false);
            asked.pop_back();
            ++offered;
            for (int k = 0; k < 2000 && recorder::queuedFrames() > 0; ++k)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        recorder::toggle();
        ASSERT_EQ(offered, c.frames - c.lag);
        std::vector<fs::path> files = filesIn(dir / "Filme");
        ASSERT_EQ(files.size(), 1u);
        std::map<std::string, std::string> info = testsupport::probeVideo(files[0]);
        EXPECT_EQ(info["codec_name"], "h264");
        EXPECT_EQ(info["nb_read_frames"], std::to_string(c.frames - c.lag));
        EXPECT_NEAR(std::atof(info["duration"].c_str()), c.seconds, 0.04) << info["duration"];
    }
}

TEST_F(Recorder, SecondRecordingInTheSameSecondGetsItsOwnFile) {
    record(64, 48, 2);
    record(64, 48, 2);
    std::vector<fs::path> files = filesIn(dir / "Filme");
    EXPECT_GE(files.size(), 2u);
    for (const fs::path& f : files) EXPECT_GT(fs::file_size(f), 0u);
}

TEST_F(Recorder, StoppingWithoutAFrameLeavesNoFile) {
    testsupport::LogCapture log;
    recorder::toggle();
    recorder::Status s;
    ASSERT_TRUE(recorder::pollStatus(s));
    EXPECT_EQ(s.kind, 1);
    recorder::toggle();
    EXPECT_FALSE(recorder::pollStatus(s)) << "no notice when nothing was recorded";
    EXPECT_TRUE(filesIn(dir / "Filme").empty());
    EXPECT_TRUE(log.contains("WARN  Aufnahme fehlgeschlagen: "));
}

TEST_F(Recorder, FailedWriterEndsTheRecordingAndReportsIt) {
    // The videos folder is a plain file: nothing can be written below it.
    testsupport::writeText(dir / "Filme", "not a folder");
    recorder::toggle();
    std::vector<uint8_t> px = picture(64, 48, 0);
    recorder::submitFrame(px.data(), 64, 48, false);
    recorder::Status s;
    bool failed = false;
    for (const auto waitEnd = testsupport::waitDeadline(); (!failed) && testsupport::beforeDeadline(waitEnd);) {
        if (recorder::pollStatus(s) && s.kind == 3) failed = true;
        else std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_TRUE(failed);
    EXPECT_FALSE(recorder::isRecording()) << "no banner while nothing records";
    // The next key press starts a fresh recording.
    recorder::toggle();
    EXPECT_TRUE(recorder::isRecording());
}

} // namespace
