/*
 * Exercises clan voice in both directions against a fake sound card and a clock set by hand.
 * Samples spoken while push-to-talk is held come out of takePacket as base64 text, and onPacket
 * decodes such text into a queue for each speaker. pump mixes the queues in blocks of 960 samples
 * and writes them to the output. The module is a set of free functions with shared state, so the
 * fixture installs backend and clock before enabling voice and shuts the module down before taking
 * them away.
 */
#include "media/clanvoice.h"

#include "tests/fakes/fake_audio.h"
#include "tests/fakes/log_lines.h"
#include "tests/fakes/test_support.h"
#include "tests/media/media_files.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {

using testsupport::FakeAudio;

std::string text(const std::vector<uint8_t>& bytes) { return clanvoice::base64Encode(bytes); }
// Bytes without a Q header are read as mu-law, so a packet of one repeated byte decodes to a
// constant level.
std::string mulawPacket(uint8_t value, size_t bytes) { return text(std::vector<uint8_t>(bytes, value)); }

class ClanVoice : public ::testing::Test {
protected:
    void SetUp() override {
        audio::setBackend(fake.backend());
        clanvoice::setClock([this] { return now.load(); });
        clanvoice::setDevices(-1, -1);
        clanvoice::setVolume(1.0f);
        clanvoice::setEnabled(true);
    }
    // The clock captures the fixture and the backend belongs to fake, so the module must be
    // stopped and let go of both before they are destroyed.
    void TearDown() override {
        clanvoice::shutdown();
        clanvoice::setClock(nullptr);
        audio::setBackend(audio::Backend());
    }
    // Every packet text the module has ready.
    std::vector<std::string> takeAll() {
        std::vector<std::string> out;
        // An empty text means that no whole packet is ready.
        for (std::string t = clanvoice::takePacket(); !t.empty(); t = clanvoice::takePacket()) out.push_back(t);
        return out;
    }
    std::vector<int16_t> pumpAll() {
        // 200 blocks are 4 s of sound, more than a speaker's queue may hold, so the queues run
        // empty.
        for (int i = 0; i < 200; ++i) clanvoice::pump();
        return fake.allWritten();
    }

    FakeAudio fake;
    // Nanoseconds: adding 600'000'000 is 0.6 s.
    std::atomic<int64_t> now{1'000'000'000};
};

TEST_F(ClanVoice, MicrophoneToneComesBackThroughPacketsAndThePeerQueue) {
    for (int rate : {48000, 16000}) {
        SCOPED_TRACE(rate);
        fake.clear();
        // Refusing 48000 makes the module fall back to 16000 and triple the samples itself.
        fake.refusedInputRates = rate == 16000 ? std::set<int>{48000} : std::set<int>{};
        clanvoice::setPushToTalk(true);
        ASSERT_EQ(fake.micRate(), rate);
        EXPECT_EQ(fake.micBufferFrames(), size_t(rate / 10));

        std::vector<std::string> packets;
        size_t frames = size_t(rate / 10);
        for (int b = 0; b < 10; ++b) {
            // The phase carries on from the previous buffer, so the tone has no jump where two
            // buffers meet.
            double phase = 2 * M_PI * 440 * double(b * frames) / rate;
            ASSERT_TRUE(fake.speak(testsupport::tone(440, 8000, rate, 1, frames, phase)));
            // 1600 samples have 1599 gaps between them, and each gap gives three output samples:
            // 4797. From the second buffer on there is a previous sample to start from, so it
            // gives the full 4800.
            if (rate == 16000 && b == 0) EXPECT_EQ(clanvoice::queuedSamples(), 4797u) << "the first sample only primes";
            if (rate == 16000 && b == 1) EXPECT_EQ(clanvoice::queuedSamples(), 4797u + 4800u);
            for (std::string& t : takeAll()) packets.push_back(t);
        }
        // At 16 kHz the ten buffers give 47997 samples, three short of a tenth packet.
        ASSERT_GE(packets.size(), 9u);
        for (const std::string& t : packets) {
            // Five 160-byte frames at 64 kbit/s constant rate: 814 bytes, 1088 characters.
            EXPECT_EQ(t.size(), 1088u);
            std::vector<uint8_t> p = clanvoice::base64Decode(t);
            ASSERT_GE(p.size(), 4u);
            // The header is Q, 2, the number of frames and a zero. Each frame then has a two-byte
            // length before it: 4 + 5 * (2 + 160) = 814.
            EXPECT_EQ(p[0], 'Q');
            EXPECT_EQ(p[1], '2');
            EXPECT_EQ(p[2], 5);
            EXPECT_EQ(p[3], 0);
        }
        clanvoice::setPushToTalk(false);

        for (const std::string& t : packets) clanvoice::onPacket(42, t);
        std::vector<int16_t> played = pumpAll();
        ASSERT_GE(played.size(), packets.size() * 4800 - 960);
        // After the codec's first frames: the same pitch, and the level within a fifth.
        std::vector<int16_t> steady(played.begin() + 4800, played.end());
        EXPECT_NEAR(testsupport::crossingsHz(steady, 48000), 440, 10);
        EXPECT_NEAR(testsupport::peak(steady), 8000, 1600);
        EXPECT_EQ(clanvoice::outputRate(), 48000);
        // Off and on again: the next round opens the microphone anew.
        clanvoice::setEnabled(false);
        clanvoice::setEnabled(true);
    }
}

TEST_F(ClanVoice, PacketsAreTakenPer4800SamplesAndNothingOutlivesARelease) {
    clanvoice::setPushToTalk(true);
    ASSERT_EQ(fake.micRate(), 48000);
    fake.speak(std::vector<int16_t>(4799, 100));
    EXPECT_TRUE(takeAll().empty());
    fake.speak(std::vector<int16_t>(1, 100));
    EXPECT_EQ(takeAll().size(), 1u);
    EXPECT_EQ(clanvoice::queuedSamples(), 0u);
    fake.speak(std::vector<int16_t>(9600, 100));
    EXPECT_EQ(takeAll().size(), 2u);

    // 3000 samples are too few for a packet, and releasing the key throws them away.
    fake.speak(std::vector<int16_t>(3000, 100));
    clanvoice::setPushToTalk(false);
    EXPECT_TRUE(clanvoice::takePacket().empty());
    fake.speak(std::vector<int16_t>(3000, 100)); // captured while the key is up: dropped
    clanvoice::setPushToTalk(true);
    EXPECT_EQ(fake.inputAttempts().size(), 1u) << "the microphone stays open between bursts";
    // 1800 is chosen so that it would complete a packet with either of the 3000 left over: 3000 +
    // 1800 = 4800. Nothing may come out.
    fake.speak(std::vector<int16_t>(1800, 100));
    EXPECT_EQ(clanvoice::queuedSamples(), 1800u);
    EXPECT_TRUE(takeAll().empty());

    // A stalled sender keeps the newest second once two have piled up.
    fake.speak(std::vector<int16_t>(96000, 100));
    EXPECT_EQ(clanvoice::queuedSamples(), 48000u);
}

TEST_F(ClanVoice, Base64IsStrictButSkipsLineBreaksAndPadding) {
    struct Case {
        const char* in;
        std::string out;
    } decode[] = {
        {"TWFu", "Man"}, {"TW\r\nFu", "Man"}, {"T=W=Fu==", "Man"}, {"TWE=", "Ma"}, {"TWF", "Ma"},
        {"TW Fu", ""},   {"TW-u", ""},        {"TW_u", ""},        {"", ""},         {"+/+/", "\xfb\xff\xbf"},
    };
    // An empty result stands for a refused text: a blank or a character of the URL alphabet spoils
    // all of it. Missing padding is accepted: TWF carries 18 bits, of which two whole bytes are
    // kept.
    for (const Case& c : decode) {
        std::vector<uint8_t> got = clanvoice::base64Decode(c.in);
        EXPECT_EQ(std::string(got.begin(), got.end()), c.out) << c.in;
    }
    struct Enc {
        std::string in, out;
    } encode[] = {{"", ""}, {"M", "TQ=="}, {"Ma", "TWE="}, {"Man", "TWFu"}, {"\xfb\xff\xbf", "+/+/"}};
    for (const Enc& e : encode) EXPECT_EQ(text(std::vector<uint8_t>(e.in.begin(), e.in.end())), e.out);
}

TEST_F(ClanVoice, AdpcmAndMulawDecoding) {
    // Predictor 1000, step index 0: code 7 adds 7+3+1 = 11 and moves the index to 8 (step 16);
    // then code 0 adds 16>>3 = 2 and moves it back to 7.
    std::vector<uint8_t> adpcm{'Q', '1', 0xE8, 0x03, 0, 0, 0x07};
    // The header holds the predictor with its low byte first, 0x03E8 = 1000, then the index. In
    // each data byte the low half is decoded first, so 0x07 is code 7 and then code 0.
    EXPECT_EQ(clanvoice::decodeImaAdpcm(adpcm.data(), adpcm.size()), (std::vector<int16_t>{1011, 1013}));
    // Code 15 subtracts; the predictor is clamped, and an index over 88 counts as 88.
    std::vector<uint8_t> clamp{'Q', '1', 0x00, 0x80, 200, 0, 0x8F};
    // The predictor starts at -32768 already. Codes 15 and 8 both have the sign bit set and push
    // further down, so both samples stay at the limit.
    std::vector<int16_t> low = clanvoice::decodeImaAdpcm(clamp.data(), clamp.size());
    ASSERT_EQ(low.size(), 2u);
    EXPECT_EQ(low[0], -32768);
    EXPECT_EQ(low[1], -32768);

    struct Mu {
        uint8_t in;
        int16_t out;
    } mu[] = {{0xFF, 0}, {0x7F, 0}, {0x80, 32124}, {0x00, -32124}, {0xFE, 8}, {0x7E, -8}, {0xEF, 132}};
    // Mu-law bytes are stored inverted: 0xEF becomes 0x10, exponent 1 and mantissa 0, so (132 <<
    // 1) - 132 = 132.
    for (const Mu& m : mu) EXPECT_EQ(clanvoice::decodeMulaw(m.in), m.out) << int(m.in);

    // Packets: ADPCM samples count three times (16 kHz), mu-law bytes six times (8 kHz).
    clanvoice::onPacket(3, text(adpcm));
    EXPECT_EQ(clanvoice::peerQueued(3), 6u);
    clanvoice::onPacket(4, mulawPacket(0x80, 10));
    EXPECT_EQ(clanvoice::peerQueued(4), 60u);
}

TEST_F(ClanVoice, PeersAreSummedClampedAndScaled) {
    struct Case {
        uint8_t a, b;
        float volume;
        int16_t expected;
    } cases[] = {
        {0x80, 0x80, 1.0f, 32767},  // 64248 clamps, never wraps
        {0x00, 0x00, 1.0f, -32768},
        {0xFE, 0xFE, 0.5f, 8},      // 8 + 8 at half volume
        {0xFE, 0x7E, 1.0f, 0},
        {0x80, 0xFF, 0.0f, 0},      // silence is still written, and the peers drained
    };
    for (const Case& c : cases) {
        fake.clear();
        clanvoice::setVolume(c.volume);
        // 160 bytes times six are 960 samples, just one block from each speaker.
        clanvoice::onPacket(1, mulawPacket(c.a, 160));
        clanvoice::onPacket(2, mulawPacket(c.b, 160));
        clanvoice::pump();
        std::vector<int16_t> out = fake.allWritten();
        ASSERT_EQ(out.size(), 960u);
        EXPECT_EQ(out.front(), c.expected);
        // The level is constant over the block, so its first and last sample are enough to
        // compare.
        EXPECT_EQ(out.back(), c.expected);
        EXPECT_EQ(clanvoice::peerQueued(1) + clanvoice::peerQueued(2), 0u);
    }
}

TEST_F(ClanVoice, PeersExpireAfterSilenceButNotWhileSamplesRemain) {
    clanvoice::onPacket(5, mulawPacket(0x80, 150)); // 900 samples: less than a block
    clanvoice::onPacket(6, mulawPacket(0x80, 160)); // exactly one block
    clanvoice::pump();
    // A speaker is mixed only with a whole block, so 900 samples wait and are not padded with
    // silence.
    EXPECT_EQ(clanvoice::peerQueued(5), 900u);
    EXPECT_EQ(clanvoice::peerQueued(6), 0u);

    now += 600'000'000;
    clanvoice::pump();
    EXPECT_EQ(clanvoice::peerCount(), 2u) << "0.6 s exactly is not yet over";
    now += 100'000'000;
    clanvoice::pump();
    // After 0.7 s speaker 6 is removed because its queue is empty. Speaker 5 has been silent as
    // long but still has samples.
    EXPECT_EQ(clanvoice::peerCount(), 1u);
    EXPECT_EQ(clanvoice::peerQueued(5), 900u);

    // The next packet brings it to a whole block.
    clanvoice::onPacket(5, mulawPacket(0x80, 10));
    fake.clear();
    clanvoice::pump();
    EXPECT_EQ(fake.allWritten().size(), 960u);
}

TEST_F(ClanVoice, QueuesAndTableAreCapped) {
    // 2 s at once from one speaker: once the queue passes 1 s only the newest 0.5 s stay.
    for (int i = 0; i < 8; ++i) clanvoice::onPacket(7, mulawPacket(i == 7 ? 0xFE : 0x80, 2000));
    // Each packet is 12000 samples. Four reach 48000, which is still allowed, and the fifth makes
    // 60000 and is cut to 24000. The sixth and seventh fill up to 48000 again, and the eighth
    // causes the second cut.
    EXPECT_EQ(clanvoice::peerQueued(7), 24000u);
    clanvoice::onPacket(7, mulawPacket(0x80, 2001)); // over 2000 bytes: dropped
    EXPECT_EQ(clanvoice::peerQueued(7), 24000u);

    // A hundred more speakers try to join, and the table stops at its limit.
    for (int64_t id = 100; id < 200; ++id) clanvoice::onPacket(id, mulawPacket(0xFE, 1));
    EXPECT_EQ(clanvoice::peerCount(), clanvoice::kMaxPeers);
}

TEST_F(ClanVoice, HostilePacketsAreDroppedOrDecodedWithinBounds) {
    // A real Opus packet, cut after its third frame while the count still says five.
    clanvoice::setPushToTalk(true);
    fake.speak(testsupport::tone(300, 5000, 48000, 1, 4800));
    std::vector<uint8_t> real = clanvoice::base64Decode(clanvoice::takePacket());
    clanvoice::setPushToTalk(false);
    ASSERT_GT(real.size(), 4u);
    size_t at = 4;
    // Steps over three frames: each has its length in two bytes, low byte first, and then its
    // data.
    for (int f = 0; f < 3; ++f) at += 2 + (size_t(real[at]) | size_t(real[at + 1]) << 8);
    std::vector<uint8_t> three(real.begin(), real.begin() + ptrdiff_t(at));
    clanvoice::onPacket(9, text(three));
    // The three complete frames are played, and the missing ones do not cost the rest.
    EXPECT_EQ(clanvoice::peerQueued(9), 3u * 960);

    // The length says 255 bytes, but only three follow.
    std::vector<uint8_t> pastEnd{'Q', '2', 5, 0, 0xFF, 0x00, 1, 2, 3};
    std::vector<uint8_t> garbage{'Q', '2', 255, 0};
    // The frames are well formed in length but hold arbitrary bytes. What the codec makes of them
    // is left open, so the check below only sets an upper bound of one second.
    for (int i = 0; i < 300; ++i) garbage.insert(garbage.end(), {3, 0, 0xFF, 0xFE, 0xFD});
    clanvoice::onPacket(10, text(pastEnd));
    clanvoice::onPacket(10, text(garbage));
    EXPECT_LE(clanvoice::peerQueued(10), 48000u);

    const std::string good = mulawPacket(0x80, 160);
    struct Case {
        int64_t id;
        std::string text;
    } dropped[] = {{0, good}, {-4, good}, {11, ""}, {11, good.substr(0, 10) + " " + good.substr(10)}, {11, "-_"}};
    // Ids of zero or below are refused, as are an empty text, a blank inside a good one and the
    // URL alphabet.
    for (const Case& c : dropped) clanvoice::onPacket(c.id, c.text);
    EXPECT_EQ(clanvoice::peerQueued(11), 0u);
    EXPECT_EQ(clanvoice::peerQueued(0), 0u);

    clanvoice::setEnabled(false);
    // Switching voice off also forgets the speakers already known.
    EXPECT_EQ(clanvoice::peerCount(), 0u);
    clanvoice::onPacket(12, good);
    EXPECT_EQ(clanvoice::peerCount(), 0u) << "ignored while voice is off";
}

TEST_F(ClanVoice, OutputAt16000AveragesThreeSamples) {
    struct Case {
        std::vector<int32_t> head;
        int rate;
        float volume;
        std::vector<int16_t> out;
    } cases[] = {
        {{1, 2, 4, 10, 11, 13}, 16000, 1.0f, {2, 11}},
        {{-1, -2, -4}, 16000, 1.0f, {-2}},
        {{3, -3, 40000, -40000}, 48000, 0.5f, {1, -1, 20000, -20000}},
        {{70000, -70000}, 48000, 1.0f, {32767, -32768}},
    };
    // At 16000 three samples become one, rounded toward zero: (1 + 2 + 4) / 3 = 2 and -7 / 3 = -2.
    // The volume is applied before clamping, so 40000 at half volume is 20000 and not half of
    // 32767.
    for (const Case& c : cases) {
        std::vector<int32_t> block(960, 0);
        std::copy(c.head.begin(), c.head.end(), block.begin());
        std::vector<int16_t> out = clanvoice::toOutput(block.data(), c.rate, c.volume);
        ASSERT_EQ(out.size(), c.rate == 16000 ? 320u : 960u);
        EXPECT_EQ(std::vector<int16_t>(out.begin(), out.begin() + ptrdiff_t(c.out.size())), c.out);
    }

    // With 48000 refused the output falls back to 16000, and the block of 960 is written as 320
    // samples.
    fake.refusedOutputRates = {48000};
    clanvoice::onPacket(1, mulawPacket(0xFE, 160));
    clanvoice::pump();
    EXPECT_EQ(clanvoice::outputRate(), 16000);
    EXPECT_EQ(fake.allWritten(), std::vector<int16_t>(320, 8));
}

TEST_F(ClanVoice, MissingDevicesAreReportedAndChoicesReopen) {
    testsupport::LogCapture log;
    fake.failInput = true;
    clanvoice::setPushToTalk(true);
    EXPECT_TRUE(clanvoice::micFailed());
    // The rates are tried from best to worst before the microphone counts as missing.
    EXPECT_EQ(fake.inputAttempts(), (std::vector<int>{48000, 16000, 8000}));
    EXPECT_TRUE(log.contains("WARN  Clan-Sprache: kein Mikrofon"));
    EXPECT_TRUE(clanvoice::takePacket().empty());
    fake.failInput = false;
    // The failure is not final: the next press of the key tries again.
    clanvoice::setPushToTalk(false);
    clanvoice::setPushToTalk(true);
    EXPECT_FALSE(clanvoice::micFailed());

    // Another microphone while talking: closed and opened again on the new one.
    clanvoice::setDevices(2, -1);
    EXPECT_EQ(fake.micDevice(), 2);

    fake.failOutput = true;
    clanvoice::onPacket(1, mulawPacket(0x80, 160));
    // Each pump tries to open the output anew, so two calls give two failures, which the log folds
    // into one line and a repeat count.
    clanvoice::pump();
    clanvoice::pump();
    // Once per try: the line once, and that it came again.
    flushLog();
    EXPECT_EQ(testsupport::occurrences(testsupport::withoutTimes(log.text()),
                                       "WARN  Clan-Sprache: keine Ausgabe\nWARN  Letzte Zeile noch 1-mal wiederholt\n"),
              1u)
        << log.text();
    EXPECT_EQ(clanvoice::peerQueued(1), 960u) << "packets still queue";

    fake.failOutput = false;
    // This opens the default output. The new choice below then closes it, and the next block opens
    // device 1.
    clanvoice::pump();
    clanvoice::setDevices(2, 1);
    clanvoice::onPacket(1, mulawPacket(0x80, 160));
    clanvoice::pump();
    std::vector<FakeAudio::Output> outs = fake.outputs();
    ASSERT_EQ(outs.size(), 2u);
    EXPECT_FALSE(outs[0].open);
    EXPECT_EQ(outs[1].device, 1);
}

TEST_F(ClanVoice, DeviceListsNumberEveryDeviceAndNameTheUnnamed) {
    fake.inputNames = {"", "USB Headset", "A very long microphone product name here"};
    // "lang" ends at byte 30 and the next letter takes bytes 31 and 32, so it is dropped whole and
    // 30 bytes remain.
    fake.outputNames = {"Lautsprecher", "", "Kopfh\xc3\xb6rer mit einem sehr lang\xc3\xa4 und mehr"};
    std::vector<clanvoice::Device> mics = clanvoice::microphones();
    std::vector<clanvoice::Device> outs = clanvoice::outputs();
    ASSERT_EQ(mics.size(), 3u);
    ASSERT_EQ(outs.size(), 3u);
    // Names made up for unnamed devices count from 1, while index counts from 0.
    EXPECT_EQ(mics[0].name, "Mikrofon 1");
    EXPECT_EQ(mics[1].index, 1);
    EXPECT_EQ(mics[1].name, "USB Headset");
    EXPECT_EQ(mics[2].name, "A very long microphone product ");
    EXPECT_EQ(outs[1].name, "Ausgabe 2");
    // Cut at 31 bytes without splitting a character.
    EXPECT_EQ(outs[2].name, "Kopfh\xc3\xb6rer mit einem sehr lang");
}

} // namespace
