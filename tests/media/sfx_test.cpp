#include "media/sfx.h"

#include "media/audio.h"
#include "media/audio_decode.h"
#include "tests/fakes/fake_audio.h"
#include "tests/fakes/log_lines.h"
#include "tests/fakes/test_support.h"
#include "tests/media/media_files.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <chrono>
#include <thread>
#include "tests/fakes/wait_limit.h"

namespace {

using testsupport::FakeAudio;

template <class Done>
bool waitFor(Done done) {
    auto end = testsupport::waitDeadline();
    while (std::chrono::steady_clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return done();
}

// Fills the stack below the caller with what a channel layout of the custom kind looks like (order
// 2, two channels, a map pointer that points nowhere), as earlier work on the thread may leave it.
__attribute__((noinline)) void soilStack() {
    volatile uint32_t words[65536];
    for (auto& w : words) w = 2;
}

// A sound of constant level, so a written sample shows the gain it was played at.
std::vector<int16_t> level(int16_t value, size_t frames) { return std::vector<int16_t>(frames * 2, value); }

class Sfx : public ::testing::Test {
protected:
    void SetUp() override {
        audio::setBackend(fake.backend());
        sfx::resetState();
        sfx::setClock([this] { return now.load(); });
        sfx::setVolume(1.0f);
        sfx::setMuted(false);
    }
    void TearDown() override {
        fake.play();
        sfx::shutdown();
        sfx::setClock(nullptr);
        audio::setBackend(audio::Backend());
    }
    // A new WAV file of 20 ms at the level (48 kHz stereo).
    std::string wav(const std::string& name, int16_t value = 10000) {
        auto path = dir / name;
        testsupport::writeWav(path, level(value, 960), 48000, 2);
        return path.string();
    }
    void settle() { ASSERT_TRUE(waitFor([] { return sfx::activeVoices() == 0; })); }

    FakeAudio fake;
    testsupport::TempFolder dir;
    std::atomic<int64_t> now{1000};
};

TEST_F(Sfx, GainGateAndLoudness) {
    struct Case {
        float master, volume;
        bool muted;
        int expectedLevel; // 0: nothing plays
    } cases[] = {
        {0.3f, 0.06f, false, 0},     // gain 0.018 is below the floor
        {1.0f, 0.02f, false, 0},     // the floor itself is silent too
        {0.3f, 1.5f, false, 3000},   // the caller's volume is clamped to 1
        {1.0f, 0.5f, false, 5000},
        {1.0f, 1.0f, true, 0},       // muted
        {1.0f, 1.0f, false, 10000},  // full gain leaves the samples as they are
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(n);
        fake.clear();
        sfx::setVolume(c.master);
        sfx::setMuted(c.muted);
        sfx::play(wav("gate" + std::to_string(n++) + ".wav"), c.volume);
        settle();
        std::vector<int16_t> written = fake.allWritten();
        if (c.expectedLevel == 0) {
            EXPECT_TRUE(fake.outputAttempts().empty());
        } else {
            ASSERT_FALSE(written.empty());
            EXPECT_EQ(written.front(), c.expectedLevel);
            EXPECT_EQ(written.size(), 960u * 2);
        }
    }
}

TEST_F(Sfx, RepeatGuardByTimeAndLouderPlay) {
    struct Case {
        int64_t apart;
        float first, second;
        bool secondPlays;
    } cases[] = {
        {50, 0.5f, 0.5f, false}, {79, 0.5f, 0.5f, false}, {80, 0.5f, 0.5f, true},
        {50, 0.5f, 0.58f, false}, {50, 0.5f, 0.6f, true}, {0, 0.5f, 0.3f, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(n);
        std::string path = wav("guard" + std::to_string(n++) + ".wav");
        fake.clear();
        sfx::play(path, c.first);
        settle();
        now += c.apart;
        sfx::play(path, c.second);
        settle();
        EXPECT_EQ(fake.outputAttempts().size(), c.secondPlays ? 2u : 1u);
        now += 1000;
    }
}

TEST_F(Sfx, AtMostFourVoicesAndAFreedVoicePlaysAgain) {
    fake.drainImmediately = false;
    for (int i = 0; i < 5; ++i) sfx::play(wav("v" + std::to_string(i) + ".wav"), 1.0f);
    ASSERT_TRUE(waitFor([&] { return fake.outputs().size() == 4; }));
    EXPECT_EQ(sfx::activeVoices(), 4);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(fake.outputs().size(), 4u) << "the fifth effect is dropped, not queued";

    fake.play();
    settle();
    for (const auto& o : fake.outputs()) EXPECT_FALSE(o.open);
    sfx::play(wav("v5.wav"), 1.0f);
    settle();
    EXPECT_EQ(fake.outputs().size(), 5u);
}

TEST_F(Sfx, ScalePcmRoundsHalvesAwayFromZeroAndCutsToWholeBlocks) {
    auto clipOf = [](std::vector<int16_t> s, uint16_t blockAlign, size_t extraBytes = 0) {
        sfx::Clip c;
        c.pcm.resize(s.size() * 2 + extraBytes);
        std::memcpy(c.pcm.data(), s.data(), s.size() * 2);
        c.format.blockAlign = blockAlign;
        return c;
    };
    auto samples = [](const std::vector<uint8_t>& b) {
        std::vector<int16_t> s(b.size() / 2);
        std::memcpy(s.data(), b.data(), s.size() * 2);
        return s;
    };
    struct Case {
        std::vector<int16_t> in;
        float gain;
        std::vector<int16_t> out;
    } cases[] = {
        {{3, -3, 1, -1}, 0.5f, {2, -2, 1, -1}},
        {{32767, -32768, 100, -100}, 0.5f, {16384, -16384, 50, -50}},
        {{5, -5, 7, 9}, 0.9995f, {5, -5, 7, 9}},  // at 0.999 or more the copy is unchanged
        {{5, -5, 7, 9}, 2.0f, {5, -5, 7, 9}},      // gain is clamped to 1
        {{5, -5, 7, 9}, -1.0f, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) EXPECT_EQ(samples(sfx::scalePcm(clipOf(c.in, 4), c.gain)), c.out);

    // Three bytes over two whole blocks are cut; less than a block is nothing.
    EXPECT_EQ(sfx::scalePcm(clipOf({1, 2, 3, 4}, 4, 3), 1.0f).size(), 8u);
    EXPECT_TRUE(sfx::scalePcm(clipOf({1}, 4), 1.0f).empty());
    EXPECT_EQ(sfx::scalePcm(clipOf({1, 2, 3}, 0), 1.0f).size(), 6u) << "block align 0 counts as 2";
}

TEST_F(Sfx, DeviceRefusing48000SwitchesEveryLaterPlayTo44100) {
    testsupport::LogCapture log;
    fake.refusedOutputRates = {48000};
    sfx::play(wav("a.wav"), 1.0f);
    settle();
    EXPECT_EQ(fake.outputAttempts(), (std::vector<int>{48000, 44100}));
    EXPECT_EQ(sfx::preferredRate(), 44100);
    EXPECT_TRUE(log.contains("WARN  Tonformat vom Gerät abgelehnt"));
    // The clip decoded at 44100 holds the same 20 ms.
    ASSERT_EQ(fake.outputs().size(), 1u);
    EXPECT_EQ(fake.outputs()[0].written.size(), 882u * 2);

    fake.clear();
    sfx::play(wav("b.wav"), 1.0f);
    settle();
    EXPECT_EQ(fake.outputAttempts(), (std::vector<int>{44100}));

    fake.clear();
    fake.refusedOutputRates.clear();
    sfx::playMusic(wav("m.wav"), 0.5f);
    ASSERT_TRUE(waitFor([&] { return !fake.outputs().empty(); }));
    EXPECT_EQ(fake.outputAttempts().front(), 44100) << "music follows the flipped rate";
    sfx::stopMusic();
}

TEST_F(Sfx, WavAndMp3FilesDecodeToStereoAtTheAskedRate) {
    auto monoTone = testsupport::tone(440, 12000, 44100, 1, 44100 / 2);
    testsupport::writeWav(dir / "mono.wav", monoTone, 44100, 1);
    ASSERT_TRUE(testsupport::writeEncodedAudio(dir / "tone.mp3", monoTone, 44100)) << "no MP3 encoder";
    for (const char* name : {"mono.wav", "tone.mp3"}) {
        SCOPED_TRACE(name);
        for (int rate : {48000, 44100}) {
            sfx::ClipPtr clip = sfx::decodeFile((dir / name).string(), rate);
            ASSERT_TRUE(clip);
            const sfx::WaveFormat& f = clip->format;
            EXPECT_EQ(f.formatTag, 1);
            EXPECT_EQ(f.channels, 2);
            EXPECT_EQ(f.samplesPerSec, uint32_t(rate));
            EXPECT_EQ(f.bitsPerSample, 16);
            EXPECT_EQ(f.blockAlign, 4);
            EXPECT_EQ(f.avgBytesPerSec, uint32_t(rate * 4));
            std::vector<int16_t> left;
            for (size_t i = 0; i + 3 < clip->pcm.size(); i += 4)
                left.push_back(int16_t(uint16_t(clip->pcm[i] | (clip->pcm[i + 1] << 8))));
            // Half a second (an MP3 adds a little padding), the same pitch, about the same level.
            EXPECT_NEAR(double(left.size()) / rate, 0.5, 0.06);
            std::vector<int16_t> middle(left.begin() + rate / 10, left.begin() + rate * 4 / 10);
            EXPECT_NEAR(testsupport::crossingsHz(middle, rate), 440, 5);
            EXPECT_NEAR(testsupport::peak(left), 12000, 1500);
        }
    }
}

// An MP3 whose frames switch from mono to stereo: the stereo part keeps its own two channels.
TEST_F(Sfx, Mp3SwitchingFromMonoToStereoKeepsBothChannels) {
    const int rate = 44100;
    const auto mono = testsupport::tone(440, 12000, rate, 1, rate / 2);
    std::vector<int16_t> leftOnly = testsupport::tone(440, 12000, rate, 2, rate / 2);
    for (size_t i = 1; i < leftOnly.size(); i += 2) leftOnly[i] = 0;
    ASSERT_TRUE(testsupport::writeEncodedAudio(dir / "a.mp3", mono, rate, 1, true)) << "no MP3 encoder";
    ASSERT_TRUE(testsupport::writeEncodedAudio(dir / "b.mp3", leftOnly, rate, 2, true));
    testsupport::writeText(dir / "joined.mp3",
                           testsupport::readText(dir / "a.mp3") + testsupport::readText(dir / "b.mp3"));

    sfx::ClipPtr clip = sfx::decodeFile((dir / "joined.mp3").string(), rate);
    ASSERT_TRUE(clip);
    std::vector<int16_t> left, right;
    for (size_t i = 0; i + 3 < clip->pcm.size(); i += 4) {
        left.push_back(int16_t(uint16_t(clip->pcm[i] | (clip->pcm[i + 1] << 8))));
        right.push_back(int16_t(uint16_t(clip->pcm[i + 2] | (clip->pcm[i + 3] << 8))));
    }
    ASSERT_GT(left.size(), size_t(rate) * 9 / 10);
    auto part = [&](const std::vector<int16_t>& s, double from, double to) {
        return std::vector<int16_t>(s.begin() + long(from * rate), s.begin() + long(to * rate));
    };
    // The mono half plays on both sides; in the stereo half the right side is silent.
    EXPECT_NEAR(testsupport::peak(part(left, 0.1, 0.4)), 12000, 1500);
    EXPECT_NEAR(testsupport::peak(part(right, 0.1, 0.4)), 12000, 1500);
    EXPECT_NEAR(testsupport::peak(part(left, 0.6, 0.9)), 12000, 1500);
    EXPECT_LT(testsupport::peak(part(right, 0.6, 0.9)), 600);
}

// Decoding never reads a channel layout it has not written itself, whatever the stack held.
TEST_F(Sfx, DecodingDoesNotDependOnWhatTheStackHeld) {
    struct Case {
        const char* name;
        int channels;
    } cases[] = {{"mono.wav", 1}, {"stereo.wav", 2}, {"mono.mp3", 1}, {"stereo.mp3", 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = dir / c.name;
        const auto samples = testsupport::tone(440, 8000, 48000, c.channels, 4800);
        if (path.extension() == ".wav") testsupport::writeWav(path, samples, 48000, c.channels);
        else if (!testsupport::writeEncodedAudio(path, samples, 48000, c.channels)) continue;
        audio::Pcm pcm;
        std::string error;
        soilStack();
        ASSERT_TRUE(audio::decodeFile(path.string(), 48000, pcm, error)) << error;
        EXPECT_EQ(pcm.channels, 2);
        EXPECT_GT(pcm.samples.size(), 4000u);
    }
}

TEST_F(Sfx, DecodeEndsWhenAskedToStop) {
    std::string path = (dir / "second.wav").string();
    testsupport::writeWav(path, testsupport::tone(440, 8000, 48000, 2, 48000), 48000, 2);
    audio::Pcm pcm;
    std::string error;
    int asked = 0;
    EXPECT_FALSE(audio::decodeFile(path, 48000, pcm, error, audio::kMaxDecodedBytes, [&] { return ++asked > 2; }));
    EXPECT_EQ(error, "abgebrochen");
    EXPECT_TRUE(pcm.samples.empty());
    EXPECT_EQ(asked, 3);

    // Cut short is not broken: the file is neither reported nor remembered as unplayable.
    testsupport::LogCapture log;
    EXPECT_FALSE(sfx::loadClip(path, 48000, [] { return true; }));
    EXPECT_TRUE(sfx::loadClip(path, 48000));
    EXPECT_FALSE(log.contains("Ton nicht spielbar"));
}

// Stopping the music while its track is still being decoded returns without playing any of it.
TEST_F(Sfx, MusicStoppedWhileDecodingNeverOpensTheDevice) {
    testsupport::LogCapture log;
    std::string track = (dir / "long.wav").string();
    testsupport::writeWav(track, level(3000, 48000 * 30), 48000, 2);
    sfx::playMusic(track, 0.5f);
    sfx::stopMusic();
    EXPECT_TRUE(fake.outputs().empty());
    EXPECT_FALSE(log.contains("Ton nicht spielbar"));
    // The track was not marked unplayable: asked again, it plays.
    sfx::playMusic(track, 0.5f);
    ASSERT_TRUE(waitFor([&] { return !fake.outputs().empty(); }));
    sfx::stopMusic();
}

TEST_F(Sfx, DecodedSoundIsCutAtTheSizeCap) {
    testsupport::LogCapture log;
    std::string path = (dir / "second.wav").string();
    testsupport::writeWav(path, testsupport::tone(440, 8000, 48000, 2, 48000), 48000, 2);
    audio::Pcm pcm;
    std::string error;
    ASSERT_TRUE(audio::decodeFile(path, 48000, pcm, error, 65536));
    EXPECT_GT(pcm.samples.size(), 0u);
    EXPECT_LE(pcm.samples.size() * 2, 65536u);
    EXPECT_TRUE(log.contains("WARN  Ton gekürzt (zu lang): " + path));
    ASSERT_TRUE(audio::decodeFile(path, 48000, pcm, error));
    EXPECT_EQ(pcm.samples.size(), 96000u) << "under the cap the whole second is kept";
}

// A long effect that is kept plays whole, yet goes to the device half a second at a time: a voice
// never holds copies of the whole sound beside the kept clip.
TEST_F(Sfx, AKeptLongEffectGoesToTheDeviceAPieceAtATime) {
    std::vector<int16_t> ramp;
    for (int i = 0; i < 3 * 48000; ++i) ramp.insert(ramp.end(), {int16_t(i % 30000), int16_t(-(i % 30000))}); // three seconds
    const std::string path = (dir / "lang_behalten.wav").string();
    testsupport::writeWav(path, ramp, 48000, 2);

    sfx::play(path, 1.0f);
    ASSERT_TRUE(waitFor([&] { return sfx::activeVoices() == 0; }));
    ASSERT_EQ(fake.outputs().size(), 1u);
    EXPECT_EQ(fake.outputs().at(0).written, ramp) << "played whole, once";
    EXPECT_LE(fake.outputs().at(0).largestWrite, 24000u) << "half a second a write";
}

// A sound longer than a clip keeps is played whole from its file, an effect once and the music
// over and over from its start: nothing of it is cut, and memory holds a piece of it at a time.
TEST_F(Sfx, SoundsLongerThanAClipKeepsPlayWhole) {
    testsupport::LogCapture log;
    sfx::setMaxClipBytes(65536);
    std::vector<int16_t> ramp;
    for (int16_t i = 1; i <= 24000; ++i) ramp.insert(ramp.end(), {i, int16_t(-i)}); // half a second
    const std::string path = (dir / "lang.wav").string();
    testsupport::writeWav(path, ramp, 48000, 2);
    auto output = [&] { return fake.outputs().at(0); };

    sfx::play(path, 1.0f);
    ASSERT_TRUE(waitFor([&] { return sfx::activeVoices() == 0; }));
    ASSERT_EQ(fake.outputs().size(), 1u);
    EXPECT_EQ(output().written, ramp) << "the effect played whole, once";

    auto music = [&] { return fake.outputs().at(1); };
    sfx::playMusic(path, 1.0f);
    ASSERT_TRUE(waitFor([&] { return fake.outputs().size() > 1 && music().written.size() >= 2 * ramp.size() + 2; }));
    sfx::stopMusic();
    const std::vector<int16_t> written = music().written;
    EXPECT_TRUE(std::equal(ramp.begin(), ramp.end(), written.begin())) << "the whole track";
    EXPECT_TRUE(std::equal(ramp.begin(), ramp.end(), written.begin() + ptrdiff_t(ramp.size()))) << "then again from its start";
    sfx::setMaxClipBytes(0);
    EXPECT_FALSE(log.contains("Ton gekürzt")) << "nothing was cut: " << log.text();
}

TEST_F(Sfx, UndecodableFileIsReportedOncePerRateAndThenStaysSilent) {
    testsupport::LogCapture log;
    std::string bad = (dir / "bad.mp3").string();
    testsupport::writeText(dir / "bad.mp3", std::string("ID3\x03garbage that is no sound at all", 36));
    std::string truncated = (dir / "cut.wav").string();
    testsupport::writeWav(dir / "cut.wav", level(1000, 10), 48000, 2);
    std::filesystem::resize_file(dir / "cut.wav", 30);
    for (const std::string& path : {bad, truncated}) {
        SCOPED_TRACE(path);
        for (int i = 0; i < 3; ++i) {
            sfx::play(path, 1.0f);
            settle();
            now += 100;
        }
        // Once per rate: written, or counted where it follows itself.
        flushLog();
        const std::string text = testsupport::withoutTimes(log.text());
        const std::string line = "WARN  Ton nicht spielbar: " + path + "\n";
        EXPECT_EQ(testsupport::occurrences(text, line) +
                      testsupport::occurrences(text, line + "WARN  Letzte Zeile noch 1-mal wiederholt\n"),
                  2u)
            << text;
        EXPECT_EQ(sfx::preferredRate(), 48000);
    }
    EXPECT_TRUE(fake.outputAttempts().empty());
}

// A WAV header may name any sample rate; the resampler would size its buffers by it (2 GB for the
// rate below). Beyond every real rate the sound is refused with its line, before any buffer.
TEST_F(Sfx, ASoundNamingAnEndlessSampleRateIsRefused) {
    const struct {
        uint32_t rate;
        bool plays;
    } cases[] = {{8000, true}, {768000, true}, {768001, false}, {1936277504u, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate);
        testsupport::LogCapture log;
        const std::string path = (dir / ("rate" + std::to_string(c.rate) + ".wav")).string();
        testsupport::writeWav(path, level(1000, 4000), 8000, 1);
        std::string bytes = testsupport::readText(path);
        for (int i = 0; i < 4; ++i) bytes[24 + i] = char((c.rate >> (8 * i)) & 0xFF); // the header's rate
        testsupport::writeText(path, bytes);
        sfx::ClipPtr clip = sfx::loadClip(path, 48000);
        EXPECT_EQ(clip != nullptr, c.plays);
        EXPECT_EQ(log.contains("WARN  Ton nicht spielbar: " + path + "\n"), !c.plays) << log.text();
    }
}

// Sound files carrying a picture of 16000 x 16000 (a gigabyte once decoded): one that is a
// picture under a sound's name is refused by its format, the cover of a real MP3 is never decoded
// and the sound plays.
TEST_F(Sfx, PicturesInSoundFilesAreNeverDecoded) {
    const std::string png = testsupport::hugePng(16000);
    auto monoTone = testsupport::tone(440, 12000, 44100, 1, 44100 / 2);
    ASSERT_TRUE(testsupport::writeEncodedAudio(dir / "plain.mp3", monoTone, 44100)) << "no MP3 encoder";
    testsupport::writeText(dir / "picture.mp3", png);
    testsupport::writeText(dir / "cover.mp3", testsupport::pictureTag(png) + testsupport::readText(dir / "plain.mp3"));
    struct Case {
        const char* name;
        bool plays;
        const char* line;
    } cases[] = {
        {"picture.mp3", false, "WARN  Tondatei abgelehnt, Format nicht zugelassen: "},
        {"cover.mp3", true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::LogCapture log;
        const std::string path = (dir / c.name).string();
        sfx::ClipPtr clip = sfx::loadClip(path, 48000);
        ASSERT_EQ(clip != nullptr, c.plays);
        if (c.line) {
            EXPECT_TRUE(log.contains(c.line + path + "\n")) << log.text();
            EXPECT_TRUE(log.contains("WARN  Ton nicht spielbar: " + path + "\n")) << log.text();
        }
        if (c.plays) {
            std::vector<int16_t> left;
            for (size_t i = 0; i + 3 < clip->pcm.size(); i += 4)
                left.push_back(int16_t(uint16_t(clip->pcm[i] | (clip->pcm[i + 1] << 8))));
            ASSERT_GT(left.size(), size_t(48000 * 4 / 10));
            std::vector<int16_t> middle(left.begin() + 4800, left.begin() + 48000 * 4 / 10);
            EXPECT_NEAR(testsupport::crossingsHz(middle, 48000), 440, 5);
        }
    }
}

TEST_F(Sfx, MusicFollowsVolumeOverTheThresholdAndStops) {
    fake.drainImmediately = false;
    std::string track = (dir / "track.wav").string();
    testsupport::writeWav(track, level(10000, 48000), 48000, 2);
    auto output = [&] { return fake.outputs().at(0); };

    sfx::playMusic(track, 0.5f);
    ASSERT_TRUE(waitFor([&] { return !fake.outputs().empty() && !output().written.empty(); }));
    EXPECT_EQ(output().written.front(), 5000);

    // 0.02 or less changes nothing; the same track never restarts the thread.
    sfx::playMusic(track, 0.52f);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_EQ(output().resets, 0);
    EXPECT_EQ(fake.outputs().size(), 1u);

    // A larger change starts the track again from its beginning at the new loudness.
    sfx::playMusic(track, 0.8f);
    auto writtenAfterReset = [&](size_t n) {
        const auto o = output();
        return o.resetAt.size() > n && o.written.size() > o.resetAt[n];
    };
    ASSERT_TRUE(waitFor([&] { return writtenAfterReset(0); }));
    EXPECT_EQ(output().resets, 1);
    EXPECT_EQ(output().written[output().resetAt[0]], 8000);

    // Mute follows within a few polls.
    sfx::setMuted(true);
    ASSERT_TRUE(waitFor([&] { return writtenAfterReset(1); }));
    EXPECT_EQ(output().written[output().resetAt[1]], 0);
    sfx::setMuted(false);
    ASSERT_TRUE(waitFor([&] { return output().resets == 3; }));

    // Volume 0 stops the music and forgets the track: the same path then starts anew.
    sfx::playMusic(track, 0.0f);
    EXPECT_FALSE(output().open);
    sfx::playMusic(track, 0.5f);
    ASSERT_TRUE(waitFor([&] { return fake.outputs().size() == 2; }));
    sfx::stopMusic();
    EXPECT_FALSE(fake.outputs().at(1).open);
}

// The track is queued a piece at a time, never whole (a whole track copied in one write holds the
// lock the device's callback takes), and the pieces join into an endless loop without a gap.
TEST_F(Sfx, MusicIsQueuedInPiecesAndLoopsWithoutAGap) {
    fake.drainImmediately = false;
    const size_t frames = 48000;
    std::vector<int16_t> ramp(frames * 2);
    for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = int16_t((i / 2) % 30011);
    std::string track = (dir / "ramp.wav").string();
    testsupport::writeWav(track, ramp, 48000, 2);
    auto output = [&] { return fake.outputs().at(0); };

    sfx::playMusic(track, 1.0f);
    ASSERT_TRUE(waitFor([&] { return !fake.outputs().empty() && !output().written.empty(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(120)); // a few polls with nothing played
    EXPECT_LT(output().written.size(), ramp.size()) << "never the whole track at once";
    // The device plays; the loop keeps it fed until it has gone round the track more than twice.
    while (output().written.size() < ramp.size() * 5 / 2) {
        const size_t before = output().written.size();
        fake.drain(9600);
        ASSERT_TRUE(waitFor([&] { return output().written.size() > before; }));
    }
    sfx::stopMusic();
    const auto o = output();
    EXPECT_LE(o.largestWrite, 4800u) << "a piece is at most a tenth of a second";
    for (size_t k = 0; k < o.written.size(); ++k) ASSERT_EQ(o.written[k], ramp[k % ramp.size()]) << k;
}

TEST_F(Sfx, ShutdownCutsRunningEffectsShortAndWaitsForThem) {
    fake.drainImmediately = false;
    std::string longer = (dir / "long.wav").string();
    testsupport::writeWav(longer, level(1000, 48000 * 5), 48000, 2);
    sfx::play(longer, 1.0f);
    sfx::playMusic(wav("music.wav"), 0.5f);
    ASSERT_TRUE(waitFor([&] { return fake.outputs().size() == 2; }));
    auto start = std::chrono::steady_clock::now();
    sfx::shutdown();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_EQ(sfx::activeVoices(), 0);
    for (const auto& o : fake.outputs()) EXPECT_FALSE(o.open);
}

} // namespace
