/*
 * Moves the null output's clock by hand, so the frames still queued can be checked exactly without
 * waiting.
 */
#include "media/audio.h"

#include <gtest/gtest.h>

namespace {

TEST(NullAudio, PlaysInRealTimeByItsClock) {
    double now = 10.0;
    audio::Backend null = audio::nullBackend([&] { return now; });
    // Preset to failed, so success must visibly reset it.
    audio::OpenError why = audio::OpenError::failed;
    int h = null.openOutput(-1, 48000, 2, why);
    ASSERT_GT(h, 0);
    EXPECT_EQ(why, audio::OpenError::none);
    std::vector<int16_t> block(4800 * 2, 1000);
    ASSERT_TRUE(null.write(h, block.data(), 4800));
    EXPECT_EQ(null.queued(h), 4800u);
    now += 0.05;
    // 0.05 s at 48000 Hz plays 2400 of the 4800 frames.
    EXPECT_EQ(null.queued(h), 2400u);
    ASSERT_TRUE(null.write(h, block.data(), 4800));
    EXPECT_EQ(null.queued(h), 7200u);
    // A second could play 48000 frames, but only 7200 are queued, so the count stops at 0.
    now += 1.0;
    EXPECT_EQ(null.queued(h), 0u) << "a device that ran dry has nothing queued";
    ASSERT_TRUE(null.write(h, block.data(), 4800));
    EXPECT_EQ(null.queued(h), 4800u) << "idle time is not credited to later writes";
    null.reset(h);
    EXPECT_EQ(null.queued(h), 0u);
    null.closeOutput(h);
    EXPECT_FALSE(null.write(h, block.data(), 1));

    // No microphone without a sound card.
    EXPECT_EQ(null.openInput(-1, 48000, 4800, [](const int16_t*, size_t) {}, why), 0);
    EXPECT_EQ(why, audio::OpenError::failed);
    EXPECT_TRUE(null.inputNames().empty());
}

} // namespace
