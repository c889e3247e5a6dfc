/*
 * Drives an overlay through its three steps: setWalkBlockOverlay stores a path and marks it
 * pending, loadWalkBlockOverlay is called once per frame until pending drops, and walkBlockedAt
 * then reads the mask. Fake resolve and decode callbacks replace the file lookup and the picture
 * decoder, so a test decides the answer of each step. Because decoding runs beside the frame loop,
 * tests that expect a result pump frames through runFrames before they look at mask, width or
 * pending.
 */
#include "arena/world/walk_block_overlay.h"
#include "tests/fakes/test_support.h"
#include "tests/fakes/http_environment.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include "tests/fakes/wait_limit.h"

namespace {

// A square picture whose alpha is given per pixel by alphaAt.
DecodeImage pictureOf(int side, uint8_t (*alphaAt)(int x, int y)) {
    // The returned callback outlives this call, so it holds side and alphaAt by value; references
    // would dangle by the time the decode runs.
    return [side, alphaAt](const std::string&, int& w, int& h, std::vector<unsigned char>& rgba) {
        w = h = side;
        // Colour bytes stay at 200 and just the fourth byte of a pixel is replaced below. A mask
        // built from the wrong channel would read 200 and block where the tests expect free
        // ground.
        rgba.assign(size_t(side) * side * 4, 200);
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x) rgba[(size_t(y) * side + x) * 4 + 3] = alphaAt(x, y);
        return true;
    };
}

// Frames until the overlay is no longer pending (the decode runs on a worker).
void runFrames(WalkBlockOverlay& o) {
    // The deadline bounds the wait: if a decode never finishes, the loop ends with pending still
    // true and the caller's checks fail instead of the test hanging.
    for (const auto waitEnd = testsupport::waitDeadline(); (o.pending) && testsupport::beforeDeadline(waitEnd);) {
        loadWalkBlockOverlay(o);
        if (o.pending) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// The answer follows the resolve contract used in these tests: 0 means out names a file ready to
// decode, 1 means ask again next frame, 2 means there is no such file.
WalkBlockOverlay overlayWith(int resolveAnswer, DecodeImage decode) {
    WalkBlockOverlay o;
    o.resolve = [resolveAnswer](const std::string& path, std::string& out) {
        out = "/files/" + path;
        return resolveAnswer;
    };
    o.decode = std::move(decode);
    return o;
}

TEST(WalkBlockOverlay, AlphaBecomesTheMask) {
    // Columns 0 to 149 get alpha 41 and columns 150 to 299 get 40, the two sides of the blocking
    // threshold. World x -70 falls in the left half and 70 in the right.
    WalkBlockOverlay o = overlayWith(0, pictureOf(300, [](int x, int) -> uint8_t { return x < 150 ? 41 : 40; }));
    {
        testsupport::LogCapture log;
        setWalkBlockOverlay(o, "https://x/assets/../none.png");
        EXPECT_FALSE(o.pending) << "a refused path loads nothing";
        EXPECT_EQ(testsupport::occurrences(log.text(), "Laufsperre-Overlay nicht ladbar: https://x/assets/../none.png"), 1u);
    }
    // The leading "/public/" is cut off before the path is stored, so resolve sees a path that
    // starts with "assets/".
    setWalkBlockOverlay(o, "/public/assets/overlays/block.png");
    EXPECT_EQ(o.path, "assets/overlays/block.png");
    runFrames(o);
    ASSERT_EQ(o.mask.size(), 90000u);
    EXPECT_EQ(o.width, 300);
    EXPECT_TRUE(walkBlockedAt(o, -70, 0)) << "alpha 41 blocks";
    EXPECT_FALSE(walkBlockedAt(o, 70, 0)) << "alpha 40 does not";
    EXPECT_FALSE(walkBlockedAt(o, -80, 0)) << "outside the mapped square nothing blocks";
}

TEST(WalkBlockOverlay, TransparentPictureBlocksNothing) {
    WalkBlockOverlay o = overlayWith(0, pictureOf(8, [](int, int) -> uint8_t { return 0; }));
    setWalkBlockOverlay(o, "assets/o.png");
    runFrames(o);
    // The mask is present with 8 * 8 = 64 entries, so the free points below come from alpha 0 and
    // not from a missing mask.
    ASSERT_EQ(o.mask.size(), 64u);
    for (float x = -74; x < 75; x += 10) EXPECT_FALSE(walkBlockedAt(o, x, x));
}

TEST(WalkBlockOverlay, EmptyPathRemovesQuietly) {
    WalkBlockOverlay o = overlayWith(0, pictureOf(8, [](int, int) -> uint8_t { return 255; }));
    setWalkBlockOverlay(o, "assets/o.png");
    runFrames(o);
    ASSERT_FALSE(o.mask.empty());
    testsupport::LogCapture log;
    // An empty path means removal and not a failed load: mask and width are cleared at once,
    // nothing becomes pending, and no warning is written.
    setWalkBlockOverlay(o, "");
    EXPECT_TRUE(o.mask.empty());
    EXPECT_EQ(o.width, 0);
    EXPECT_FALSE(o.pending);
    EXPECT_EQ(log.text(), "");
}

TEST(WalkBlockOverlay, DownloadingIsAskedAgainEachFrame) {
    int asked = 0;
    WalkBlockOverlay o;
    o.resolve = [&asked](const std::string&, std::string&) {
        ++asked;
        return 1;
    };
    // Answer 1 keeps the overlay pending, so three frames ask three times. No decode callback is
    // set, as this answer stops before one is needed.
    setWalkBlockOverlay(o, "assets/o.png");
    for (int i = 0; i < 3; ++i) loadWalkBlockOverlay(o);
    EXPECT_EQ(asked, 3);
    EXPECT_TRUE(o.pending);
}

TEST(WalkBlockOverlay, FailuresLeaveNoOverlayAndOneWarning) {
    struct Case {
        const char* name;
        int resolveAnswer;
        DecodeImage decode;
    } cases[] = {
        {"missing", 2, nullptr},
        {"undecodable", 0, [](const std::string&, int&, int&, std::vector<unsigned char>&) { return false; }},
        {"zero size", 0, [](const std::string&, int& w, int& h, std::vector<unsigned char>&) { w = 0, h = 5; return true; }},
        {"short pixels", 0,
         [](const std::string&, int& w, int& h, std::vector<unsigned char>& px) {
             // 100 * 100 pixels need 40000 bytes but 100 are delivered; accepting the claimed size
             // would read far past the end of the buffer.
             w = h = 100;
             px.resize(100);
             return true;
         }},
        {"over the cap", 0,
         [](const std::string&, int& w, int& h, std::vector<unsigned char>&) {
             // 70000 * 70000 is 4,900,000,000, which would wrap to 605,032,704 in 32 bits.
             w = h = 70000; // w * h overflows 32 bits
             return true;
         }},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        WalkBlockOverlay o = overlayWith(c.resolveAnswer, c.decode);
        testsupport::LogCapture log;
        setWalkBlockOverlay(o, "assets/o.png");
        runFrames(o);
        EXPECT_FALSE(o.pending);
        EXPECT_TRUE(o.mask.empty());
        EXPECT_EQ(o.width, 0);
        EXPECT_EQ(testsupport::occurrences(log.text(), "Laufsperre-Overlay nicht ladbar: assets/o.png"), 1u);
    }
}

TEST(WalkBlockOverlay, NewPathDropsTheDecodeInFlight) {
    WalkBlockOverlay o = overlayWith(0, pictureOf(4, [](int, int) -> uint8_t { return 255; }));
    setWalkBlockOverlay(o, "assets/a.png");
    // One frame is enough to start the first decode without waiting for it. Its 4-pixel result may
    // arrive before or after the path changes, and must be dropped in both cases.
    loadWalkBlockOverlay(o); // decode of a.png started
    o.decode = pictureOf(2, [](int, int) -> uint8_t { return 0; });
    setWalkBlockOverlay(o, "assets/b.png");
    runFrames(o);
    EXPECT_EQ(o.width, 2) << "the old picture never lands over the new one";
}

TEST(WalkBlockOverlay, AlphaMaskSizesIn64Bits) {
    std::vector<unsigned char> none;
    // 65536 * 65536 is exactly 2^32 and wraps to 0 in 32 bits, where the empty pixel buffer would
    // seem to fit.
    EXPECT_FALSE(alphaMaskOf(65536, 65536, none).ok);
    EXPECT_FALSE(alphaMaskOf(-1, 5, none).ok);
    // Sixteen bytes are four pixels of four channels, and the mask keeps one byte for each pixel.
    std::vector<unsigned char> px(16, 9);
    const WalkBlockMask m = alphaMaskOf(2, 2, px);
    ASSERT_TRUE(m.ok);
    EXPECT_EQ(m.alpha, (std::vector<uint8_t>{9, 9, 9, 9}));
}

} // namespace
