#include "ui/texture_cache.h"

#include "app/assets.h"
#include "app/tasks.h"
#include "image_test_support.h"
#include "ui/decode_share.h"
#include "ui/svg.h"
#include "tests/fakes/fake_web.h"
#include "tests/fakes/test_support.h"
#include "tests/fakes/http_environment.h"

#include <glad/gl.h>

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include "tests/fakes/wait_limit.h"

namespace fs = std::filesystem;
using namespace imgtest;
using testsupport::LogCapture;
using testsupport::occurrences;
using testsupport::TempFolder;
using testsupport::writeText;

namespace {

// Stands in for the Vulkan renderer's UI textures: remembers what it made and released.
struct FakeGpu {
    struct Made {
        int width = 0;
        int height = 0;
        std::vector<unsigned char> firstPixel;
    };
    std::map<uintptr_t, Made> live;
    std::vector<uintptr_t> destroyed;
    uintptr_t next = 1;
    bool failCreate = false;
    int creates = 0;
};
FakeGpu* g_gpu = nullptr;

void* fakeCreate(const unsigned char* rgba, int width, int height, ImTextureID* outId) {
    ++g_gpu->creates;
    if (g_gpu->failCreate) {
        *outId = nullptr;
        return nullptr;
    }
    const uintptr_t handle = g_gpu->next++;
    g_gpu->live[handle] = {width, height, {rgba, rgba + 4}};
    *outId = reinterpret_cast<ImTextureID>(handle + 1000);
    return reinterpret_cast<void*>(handle);
}

void fakeDestroy(void* handle) {
    const uintptr_t h = reinterpret_cast<uintptr_t>(handle);
    g_gpu->destroyed.push_back(h);
    g_gpu->live.erase(h);
}

const TextureHooks kFakeHooks{fakeCreate, fakeDestroy};

// Calls get once a "frame" until it answers a texture or the generous limit passes.
CachedTexture* pollFrames(const std::string& path, bool repeat, int* pendingFrames = nullptr) {
    const auto limit = testsupport::waitDeadline();
    int frames = 0;
    CachedTexture* t = getTexture(path, repeat);
    while (t->drawId == 0 && std::chrono::steady_clock::now() < limit) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        t = getTexture(path, repeat);
        ++frames;
    }
    if (pendingFrames) *pendingFrames = frames;
    return t;
}

class TextureCacheHooks : public ::testing::Test {
protected:
    void SetUp() override {
        g_gpu = &gpu;
        setTextureHooks(&kFakeHooks);
        root = dir.path().string() + "/public";
        fs::create_directories(root);
        assets::init(root, "", root);
    }
    void TearDown() override {
        clearTextureCache();
        setTextureHooks(nullptr);
        g_gpu = nullptr;
    }
    std::string put(const std::string& relative, const std::string& bytes) {
        const std::string path = root + "/" + relative;
        writeText(path, bytes);
        return path;
    }
    std::string png(int w, int h) { return encodePng(quadrantImage(w, h), w, h); }
    // n pictures of 64×64 on web at assets/img/<stem><i>.png, and the asset loader fetching from it
    // into a cache folder of its own; false when web did not start.
    bool serveSquares(fakes::FakeWeb& web, const std::string& stem, int n) {
        for (int i = 0; i < n; ++i) web.on("GET", "assets/img/" + stem + std::to_string(i) + ".png", fakes::Reply{200, png(64, 64), "image/png"});
        if (!web.start()) return false;
        assets::init(root, web.baseUrl().c_str(), dir.path().string() + "/cache");
        return true;
    }

    TempFolder dir;
    std::string root;
    FakeGpu gpu;
};

} // namespace

TEST_F(TextureCacheHooks, DecodesInBackgroundThenUploadsOnce) {
    const std::string path = put("assets/images/a.png", png(12, 6));
    CachedTexture* first = getTexture(path, false);
    EXPECT_EQ(first->drawId, 0u); // never decoded inside the call
    CachedTexture* t = pollFrames(path, false);
    ASSERT_NE(t->drawId, 0u);
    EXPECT_EQ(t->width, 12);
    EXPECT_EQ(t->height, 6);
    EXPECT_EQ(t->glName, 0u);
    ASSERT_EQ(gpu.live.count(uintptr_t(t->hookHandle)), 1u);
    EXPECT_EQ(t->drawId, t->hookHandle + 1000);
    EXPECT_EQ(gpu.live[uintptr_t(t->hookHandle)].firstPixel, (std::vector<unsigned char>{0, 0, 255, 255}));
    EXPECT_EQ(getTexture(path, false), t);
    EXPECT_EQ(gpu.creates, 1);
}

TEST_F(TextureCacheHooks, RepeatAndClampAreSeparateTextures) {
    const std::string path = put("assets/images/tile.webp", encodeWebP(quadrantImage(4, 4), 4, 4));
    CachedTexture* clamp = pollFrames(path, false);
    CachedTexture* repeat = pollFrames(path, true);
    ASSERT_NE(clamp->drawId, 0u);
    ASSERT_NE(repeat->drawId, 0u);
    EXPECT_NE(clamp, repeat);
    EXPECT_NE(clamp->hookHandle, repeat->hookHandle);
    EXPECT_EQ(gpu.creates, 2);
}

TEST_F(TextureCacheHooks, FailuresAreRememberedAndLoggedOnce) {
    struct Case {
        std::string relative;
        std::string bytes; // "" with missing = true: no file at all
        bool missing;
        std::string line; // expected once, or nothing logged when empty
    };
    const Case cases[] = {
        {"assets/missing.png", "", true, ""},
        {"assets/empty.png", "", false, ""},
        {"assets/broken.png", "definitely not a picture", false, "Bild-Decode fehlgeschlagen: "},
        {"assets/broken.svg", "<svg width='3'", false, "SVG-Decode fehlgeschlagen: "},
        {"assets/cut.webp", encodeWebP(quadrantImage(8, 8), 8, 8).substr(0, 30), false, "WebP-Decode fehlgeschlagen: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.relative);
        LogCapture log;
        const std::string path = c.missing ? root + "/" + c.relative : put(c.relative, c.bytes);
        // The first request for a good file always answers the shared "not yet" record.
        CachedTexture* const pending = getTexture(put("assets/probe-" + c.relative + ".png", png(1, 1)), false);
        CachedTexture* settled = nullptr;
        for (int frame = 0; frame < 5000 && !settled; ++frame) {
            CachedTexture* t = getTexture(path, false);
            if (t != pending) settled = t;
            else std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_NE(settled, nullptr);
        EXPECT_EQ(settled->drawId, 0u);
        EXPECT_EQ(settled->width, 0);
        // A good file that shows up later is not picked up in this run.
        put(c.relative, png(2, 2));
        for (int frame = 0; frame < 20; ++frame) EXPECT_EQ(getTexture(path, false), settled);
        if (c.line.empty()) EXPECT_EQ(log.text(), "");
        else EXPECT_EQ(occurrences(log.text(), c.line + path), 1u) << log.text();
    }
    EXPECT_EQ(gpu.creates, 0);
}

TEST_F(TextureCacheHooks, FailedCreateIsCachedLikeAFailedDecode) {
    gpu.failCreate = true;
    const std::string path = put("assets/a.png", png(3, 3));
    CachedTexture* t = getTexture(path, false);
    for (int frame = 0; frame < 5000 && gpu.creates == 0; ++frame) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        t = getTexture(path, false);
    }
    ASSERT_EQ(gpu.creates, 1);
    EXPECT_EQ(t->drawId, 0u);
    EXPECT_EQ(t->width, 0);
    for (int frame = 0; frame < 5; ++frame) getTexture(path, false);
    EXPECT_EQ(gpu.creates, 1);
}

TEST_F(TextureCacheHooks, RecordsKeepTheirAddressUntilShutdown) {
    std::vector<std::pair<CachedTexture*, CachedTexture>> seen;
    for (int i = 0; i < 300; ++i) {
        CachedTexture* t = setTexture("key" + std::to_string(i), quadrantImage(2, 2).data(), 2, 2);
        seen.emplace_back(t, *t);
    }
    for (auto& [pointer, copy] : seen) {
        EXPECT_EQ(pointer->hookHandle, copy.hookHandle);
        EXPECT_EQ(pointer->drawId, copy.drawId);
    }
}

TEST_F(TextureCacheHooks, ReplacedTexturesStayAliveForEightMoreReplacements) {
    const auto px = quadrantImage(2, 2);
    CachedTexture* first = setTexture("captcha", px.data(), 2, 2);
    CachedTexture* t = first;
    for (int i = 1; i < 10; ++i) t = setTexture("captcha", px.data(), 2, 2);
    EXPECT_EQ(gpu.creates, 10);
    EXPECT_EQ(gpu.destroyed, (std::vector<uintptr_t>{1}));
    EXPECT_EQ(t->hookHandle, 10u);
    // A pointer handed out before the replacements still names the key's current picture.
    EXPECT_EQ(first, t);

    CachedTexture* removed = setTexture("captcha", nullptr, 0, 0);
    EXPECT_EQ(removed->drawId, 0u);
    EXPECT_EQ(gpu.destroyed, (std::vector<uintptr_t>{1, 2}));
    EXPECT_EQ(setTexture("captcha", px.data(), 0, 2)->drawId, 0u);

    clearTextureCache();
    EXPECT_TRUE(gpu.live.empty());
    EXPECT_EQ(gpu.destroyed.size(), 10u);
}

TEST_F(TextureCacheHooks, StoringNoPixelsLeavesNoEntrySoTheFileLoadsAgain) {
    const std::string path = put("assets/images/badge.png", png(6, 3));
    CachedTexture* loaded = pollFrames(path, false);
    ASSERT_NE(loaded->drawId, 0u);
    const uint64_t firstHandle = loaded->hookHandle;

    struct Case {
        const char* name;
        const unsigned char* pixels;
        int width;
        int height;
    };
    const auto px = quadrantImage(2, 2);
    const Case cases[] = {{"null pixels", nullptr, 2, 2}, {"zero width", px.data(), 0, 2}, {"zero height", px.data(), 2, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CachedTexture* before = getTexture(path, false);
        ASSERT_NE(before->drawId, 0u);
        const int createsBefore = gpu.creates;
        CachedTexture* removed = setTexture(path, c.pixels, c.width, c.height);
        EXPECT_EQ(removed->drawId, 0u);
        // A pointer handed out earlier still reads, as an empty record.
        EXPECT_EQ(before->drawId, 0u);
        // The key has no entry: the next request goes to the file again and shows it again.
        CachedTexture* again = pollFrames(path, false);
        ASSERT_NE(again->drawId, 0u);
        EXPECT_EQ(again->width, 6);
        EXPECT_EQ(gpu.creates, createsBefore + 1);
    }
    // The first texture was retired, not leaked: it goes at shutdown with everything else.
    clearTextureCache();
    EXPECT_TRUE(gpu.live.empty());
    EXPECT_NE(std::find(gpu.destroyed.begin(), gpu.destroyed.end(), uintptr_t(firstHandle)), gpu.destroyed.end());
}

// A screen that makes and drops a picture every frame (a captcha refreshed, a badge cleared) must
// not grow the cache: removed records live to the end of their frame only.
TEST_F(TextureCacheHooks, RemovedRecordsAreFreedWhenTheNextFrameStarts) {
    const auto px = quadrantImage(2, 2);
    for (int frame = 0; frame < 200; ++frame) {
        uploadDecodedTextures(); // the start of a frame
        EXPECT_EQ(removedTextureRecords(), 0u);
        std::vector<CachedTexture*> handedOut;
        for (int i = 0; i < 3; ++i) handedOut.push_back(setTexture("badge" + std::to_string(i), px.data(), 2, 2));
        for (int i = 0; i < 3; ++i) setTexture("badge" + std::to_string(i), nullptr, 0, 0);
        // Within the frame the pointers still read, as empty records.
        for (CachedTexture* t : handedOut) EXPECT_EQ(t->drawId, 0u);
        EXPECT_EQ(removedTextureRecords(), 3u);
    }
    uploadDecodedTextures();
    EXPECT_EQ(removedTextureRecords(), 0u);
}

TEST_F(TextureCacheHooks, FinishedDecodeIsUploadedInTheNextFrame) {
    const std::string a = put("assets/images/a.png", png(4, 4));
    const std::string b = put("assets/images/b.webp", encodeWebP(quadrantImage(8, 2), 8, 2));
    EXPECT_EQ(getTexture(a, false)->drawId, 0u);
    EXPECT_EQ(getTexture(b, true)->drawId, 0u);
    // Wait for the decoders themselves, without asking the cache.
    const auto limit = testsupport::waitDeadline();
    while (tasks::pending() > 0 && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(tasks::pending(), 0u);
    EXPECT_EQ(gpu.creates, 0);

    uploadDecodedTextures(); // the start of the next frame
    EXPECT_EQ(gpu.creates, 2);
    CachedTexture* ta = getTexture(a, false);
    CachedTexture* tb = getTexture(b, true);
    EXPECT_EQ(ta->width, 4);
    EXPECT_EQ(tb->width, 8);
    EXPECT_NE(ta->drawId, 0u);
    EXPECT_NE(tb->drawId, 0u);
    uploadDecodedTextures(); // nothing left to do
    EXPECT_EQ(gpu.creates, 2);
}

TEST_F(TextureCacheHooks, LoadAssetPixelsDecodesEachCallWithoutCaching) {
    const std::string path = put("assets/p.jpg", png(5, 7)); // PNG bytes under a JPEG name
    int w = 0, h = 0;
    std::vector<unsigned char> px;
    EXPECT_EQ(loadAssetPixels(path, w, h, px), 1);
    EXPECT_EQ(w, 5);
    EXPECT_EQ(h, 7);
    EXPECT_EQ(px.size(), 5u * 7u * 4u);
    put("assets/p.jpg", "garbage");
    LogCapture log;
    EXPECT_EQ(loadAssetPixels(path, w, h, px), -1);
    EXPECT_EQ(loadAssetPixels(root + "/assets/none.png", w, h, px), -1);
    EXPECT_EQ(gpu.creates, 0);
}

TEST_F(TextureCacheHooks, WaitsForDownloadThenShowsTexture) {
    TempFolder served;
    writeText(served / "assets/img/far.png", png(9, 4));
    fakes::FakeWeb web;
    ASSERT_TRUE(web.start());
    web.onHandler("GET", "assets/img/far.png", [&](const fakes::RecordedRequest&) {
        fakes::Reply reply;
        reply.body = png(9, 4);
        reply.contentType = "image/png";
        reply.delayMs = 200;
        return reply;
    });
    assets::init(root, web.baseUrl().c_str(), dir.path().string() + "/cache");
    const std::string path = root + "/assets/img/far.png";

    int loadingFrames = 0;
    int w = 0, h = 0;
    std::vector<unsigned char> px;
    EXPECT_EQ(loadAssetPixels(path, w, h, px), 0);
    CachedTexture* t = pollFrames(path, false, &loadingFrames);
    EXPECT_GT(loadingFrames, 0);
    ASSERT_NE(t->drawId, 0u);
    EXPECT_EQ(t->width, 9);
    EXPECT_EQ(t->height, 4);
    assets::shutdown();
}

namespace {

// Frames until the cache settles on a record for path (drawn or empty for good).
CachedTexture* settle(const std::string& path) {
    CachedTexture* const pending = getTexture(path, false);
    const auto limit = testsupport::waitDeadline();
    CachedTexture* t = pending;
    while (t == pending && std::chrono::steady_clock::now() < limit) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        t = getTexture(path, false);
    }
    return t;
}

// Sixty nested groups with ids around the leaves: each id once copied its whole subtree.
std::string nestedIdsSvg(size_t leaves) {
    std::string svg = "<svg xmlns='http://www.w3.org/2000/svg' width='64' height='64'>";
    for (int i = 0; i < 60; ++i) svg += "<g id='g" + std::to_string(i) + "'>";
    for (size_t i = 0; i < leaves; ++i) svg += "<rect width='1' height='1'/>";
    for (int i = 0; i < 60; ++i) svg += "</g>";
    return svg + "</svg>";
}

} // namespace

// The program installed under a folder with a "#" (and a "%") in its name: every picture there is
// its own texture, not the first one decoded standing for all.
TEST_F(TextureCacheHooks, AHashInTheProgramsFolderKeepsEveryPictureItsOwn) {
    const std::string games = dir.path().string() + "/Games #2/100%41";
    root = games + "/public";
    fs::create_directories(root);
    assets::init(root, "", root);
    const std::string logo = put("assets/images/logo.png", png(12, 6));
    const std::string gladiator = put("assets/images/gladiator.png", png(5, 9));
    const std::string tile = put("assets/images/tile.png", png(4, 4));
    CachedTexture* a = pollFrames(logo, false);
    CachedTexture* b = pollFrames(gladiator, false);
    CachedTexture* c = pollFrames(tile, true);
    ASSERT_NE(a->drawId, 0u);
    ASSERT_NE(b->drawId, 0u);
    ASSERT_NE(c->drawId, 0u);
    EXPECT_NE(a, b);
    EXPECT_EQ(a->width, 12);
    EXPECT_EQ(b->width, 5);
    EXPECT_EQ(b->height, 9);
    EXPECT_EQ(c->width, 4);
    EXPECT_EQ(gpu.creates, 3);
}

// A name the server does not have is that name's failure: the file's right spelling, asked after
// it, is downloaded and drawn; the wrong one is not asked for again, and the one stored file,
// which the folder index finds for it too, is drawn for both with one texture.
TEST_F(TextureCacheHooks, ARightSpellingAfterAWrongOneIsDrawn) {
    fakes::FakeWeb web;
    web.matchNamesExactly(true);
    web.on("GET", "assets/Img/Fence.png", fakes::Reply{200, png(7, 3), "image/png"});
    ASSERT_TRUE(web.start());
    assets::init(root, web.baseUrl().c_str(), dir.path().string() + "/cache");
    const std::string wrong = root + "/assets/img/fence.png";
    const std::string right = root + "/assets/Img/Fence.png";
    CachedTexture* failed = settle(wrong);
    EXPECT_EQ(failed->drawId, 0u);
    const size_t askedForWrong = web.requests().size();
    CachedTexture* drawn = pollFrames(right, false);
    ASSERT_NE(drawn->drawId, 0u);
    EXPECT_EQ(drawn->width, 7);
    for (int frame = 0; frame < 5; ++frame) EXPECT_EQ(getTexture(wrong, false), drawn);
    EXPECT_EQ(web.requests().size(), askedForWrong + 1);
    EXPECT_EQ(web.requests().back().rawPath, "assets/Img/Fence.png");
    EXPECT_EQ(gpu.creates, 1);
    assets::shutdown();
}

// Pictures a server sends, through the download: SVG text under a picture's name that is too
// large or has too many elements is refused with the decoder's line for that name (the SVG front
// end itself says nothing), a picture wider than any screen keeps its size (the GPU takes it and
// the budget has room).
TEST_F(TextureCacheHooks, HostileDownloadedPicturesAreRefusedOrScaled) {
    struct Case {
        const char* relative;
        std::string body;
        std::string line; // logged before the picture's path
        int width, height; // 0: refused
    };
    const std::string oversized = "<svg xmlns='http://www.w3.org/2000/svg' width='8' height='8'>" +
                                  std::string(kSvgMaxBytes, ' ') + "</svg>";
    const Case cases[] = {
        {"assets/img/screen1.png", nestedIdsSvg(kSvgMaxElements), "Bild-Decode fehlgeschlagen: ", 0, 0},
        {"assets/img/screen2.png", nestedIdsSvg(kSvgMaxElements - 61), "", 1024, 1024},
        {"assets/img/wide.svg", oversized, "SVG-Decode fehlgeschlagen: ", 0, 0},
        {"assets/img/wide.png", encodePng(quadrantImage(kTextureMaxSide + 1, 8), kTextureMaxSide + 1, 8), "",
         kTextureMaxSide + 1, 8},
    };
    fakes::FakeWeb web;
    for (const Case& c : cases) web.on("GET", c.relative, fakes::Reply{200, c.body, "image/png"});
    ASSERT_TRUE(web.start());
    assets::init(root, web.baseUrl().c_str(), dir.path().string() + "/cache");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.relative);
        LogCapture log;
        const CachedTexture* t = settle(root + "/" + c.relative);
        EXPECT_EQ(t->width, c.width);
        EXPECT_EQ(t->height, c.height);
        EXPECT_EQ(t->drawId != 0, c.width != 0);
        if (!c.line.empty()) {
            EXPECT_TRUE(log.contains(c.line + dir.path().string() + "/cache/" + c.relative + "\n")) << log.text();
        }
        EXPECT_FALSE(log.contains("Bild verkleinert")) << log.text();
        EXPECT_FALSE(log.contains("SVG abgelehnt")) << log.text();
    }
    assets::shutdown();
}

// Decoded pictures share one budget. With every picture held drawn in this frame, a new one that
// would pass the budget is scaled down until it fits, and refused with a line only when not even
// a small one fits; the share of every picture comes back when the cache lets it go.
TEST_F(TextureCacheHooks, DecodedPicturesKeepWithinTheBudget) {
    const int64_t one = 64 * 64 * 4;
    setTextureBudget(3 * one + one / 2);
    fakes::FakeWeb web;
    ASSERT_TRUE(serveSquares(web, "p", 6));
    LogCapture log;
    auto file = [&](int i) { return root + "/assets/img/p" + std::to_string(i) + ".png"; };
    // One after the other in one frame, so the fourth is the first that does not fit.
    const int sides[] = {64, 64, 64, 32, 32, 0};
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        const CachedTexture* t = settle(root + "/assets/img/p" + std::to_string(i) + ".png");
        EXPECT_EQ(t->width, sides[i]);
        EXPECT_EQ(t->drawId != 0, sides[i] != 0);
    }
    EXPECT_EQ(textureBudgetUsed(), 3 * one + one / 2);
    EXPECT_TRUE(log.contains("Bild verkleinert, Texturspeicher voll: " + file(3) + " (64x64 auf 32x32)")) << log.text();
    EXPECT_TRUE(log.contains("Bild abgelehnt, Texturspeicher voll: " + file(5))) << log.text();
    clearTextureCache();
    EXPECT_EQ(textureBudgetUsed(), 0);
    EXPECT_EQ(settle(root + "/assets/img/p3.png")->width, 64);
    assets::shutdown();
    setTextureBudget(kTextureBudgetBytes);
}

// A decode holds its file and its pixels until it ends: one starts only when those under way
// leave room for both, else in a later frame; a picture larger than all the room decodes alone.
TEST_F(TextureCacheHooks, DecodesStartWhenThoseUnderWayLeaveRoom) {
    const std::string bytes = png(64, 64);
    const int64_t one = int64_t(bytes.size()) + 64 * 64 * 4;
    decodeWorkBudget().setLimit(one + one / 2);
    const std::string a = put("assets/img/a.png", bytes), b = put("assets/img/b.png", bytes);
    PictureCharge underWay; // what another decode holds
    ASSERT_TRUE(underWay.take(decodeWorkBudget(), one));
    for (int frame = 0; frame < 3; ++frame) {
        uploadDecodedTextures();
        EXPECT_EQ(getTexture(a, false)->drawId, 0u);
    }
    EXPECT_EQ(tasks::pending(), 0u) << "nothing started";
    EXPECT_EQ(decodeWorkBudget().used(), one);
    underWay.reset();
    EXPECT_EQ(pollFrames(a, false)->width, 64);
    decodeWorkBudget().setLimit(one / 2);
    EXPECT_EQ(pollFrames(b, false)->width, 64);
    EXPECT_EQ(decodeWorkBudget().used(), 0);
    decodeWorkBudget().setLimit(kDecodeWorkBytes);
}

// A long session: when the budget is full, the pictures of a screen that is gone (not drawn in
// this frame or the one before) are given back, least recently drawn first, and load again when
// a screen asks for them; pictures drawn now stay.
TEST_F(TextureCacheHooks, FullBudgetGivesBackPicturesOfScreensThatAreGone) {
    const int64_t one = 64 * 64 * 4;
    setTextureBudget(3 * one);
    fakes::FakeWeb web;
    ASSERT_TRUE(serveSquares(web, "s", 5));
    LogCapture log;
    auto path = [&](int i) { return root + "/assets/img/s" + std::to_string(i) + ".png"; };
    // Screens one after another: s0, then s1, then s2 with s1 still shown.
    EXPECT_EQ(settle(path(0))->width, 64);
    uploadDecodedTextures();
    EXPECT_EQ(settle(path(1))->width, 64);
    uploadDecodedTextures();
    getTexture(path(1));
    EXPECT_EQ(settle(path(2))->width, 64);
    uploadDecodedTextures();
    uploadDecodedTextures();
    // A screen with s1, s2 and a new picture: s0, drawn longest ago, goes; s1 and s2 stay.
    getTexture(path(1));
    getTexture(path(2));
    EXPECT_EQ(settle(path(3))->width, 64);
    EXPECT_TRUE(log.contains("Texturspeicher voll, Bild freigegeben: " + path(0) + " (")) << log.text();
    EXPECT_FALSE(log.contains("Bild freigegeben: " + path(1))) << log.text();
    EXPECT_NE(getTexture(path(1))->drawId, 0u);
    EXPECT_NE(getTexture(path(2))->drawId, 0u);
    // Nothing held is old enough to go: the fifth is scaled down until it fits, and fits nowhere.
    EXPECT_EQ(settle(path(4))->drawId, 0u);
    EXPECT_TRUE(log.contains("Bild abgelehnt, Texturspeicher voll: " + path(4))) << log.text();
    // Then s1 leaves the screen, a frame before s2 does: s0 asked for again takes s1's place.
    uploadDecodedTextures();
    getTexture(path(2));
    getTexture(path(3));
    for (int frame = 0; frame < 2; ++frame) {
        uploadDecodedTextures();
        getTexture(path(3));
    }
    EXPECT_EQ(settle(path(0))->width, 64);
    EXPECT_TRUE(log.contains("Texturspeicher voll, Bild freigegeben: " + path(1) + " (")) << log.text();
    EXPECT_FALSE(log.contains("Bild freigegeben: " + path(2))) << log.text();
    // The refused picture does not stay blank: asked for a while later, it loads in s2's place.
    for (int frame = 0; frame < 90; ++frame) {
        uploadDecodedTextures();
        getTexture(path(0));
        getTexture(path(3));
    }
    EXPECT_EQ(settle(path(4))->width, 64);
    EXPECT_TRUE(log.contains("Texturspeicher voll, Bild freigegeben: " + path(2) + " (")) << log.text();
    EXPECT_EQ(textureBudgetUsed(), 3 * one);
    assets::shutdown();
    setTextureBudget(kTextureBudgetBytes);
}

// A picture that must be scaled down to fit is scaled on a worker: the frame that finds it decoded
// and gives back what it can goes on at once, and the scaled picture shows in a later frame.
TEST_F(TextureCacheHooks, PicturesAreScaledToFitOffTheFrame) {
    const int64_t one = 64 * 64 * 4;
    setTextureBudget(one);
    PictureCharge shown; // what the pictures on screen hold
    ASSERT_TRUE(shown.take(interfacePictureBudget(), one / 2));
    LogCapture log;
    const std::string path = put("assets/img/wide.png", png(64, 64));
    EXPECT_EQ(getTexture(path)->drawId, 0u);
    for (const auto waitEnd = testsupport::waitDeadline(); (tasks::pending() > 0) && testsupport::beforeDeadline(waitEnd);) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_EQ(tasks::pending(), 0u) << "decoded";
    EXPECT_EQ(getTexture(path)->drawId, 0u) << "the frame does not scale it";
    const CachedTexture* t = pollFrames(path, false);
    EXPECT_EQ(t->width, 32);
    EXPECT_EQ(t->height, 32);
    EXPECT_TRUE(log.contains("Bild verkleinert, Texturspeicher voll: " + path + " (64x64 auf 32x32)")) << log.text();
    shown.reset();
    setTextureBudget(kTextureBudgetBytes);
}

// A picture refused for room is not decoded again while the pictures that fill the budget are
// still shown, however long its page asks for it; once their screen is gone, it loads in their
// place.
TEST_F(TextureCacheHooks, RefusedPictureIsNotDecodedAgainUntilRoomComesBack) {
    const int64_t one = 64 * 64 * 4;
    setTextureBudget(one);
    LogCapture log;
    const std::string shown = put("assets/img/shown.png", png(64, 64));
    const std::string waiting = put("assets/img/waiting.png", png(64, 64));
    auto frame = [&](bool withShown) {
        uploadDecodedTextures();
        if (withShown) getTexture(shown);
        const CachedTexture* t = getTexture(waiting);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return t;
    };
    EXPECT_EQ(settle(shown)->width, 64);
    EXPECT_EQ(settle(waiting)->drawId, 0u);
    EXPECT_TRUE(log.contains("Bild abgelehnt, Texturspeicher voll: " + waiting)) << log.text();
    // Decoded again, the picture would now fail with a line of its own.
    put("assets/img/waiting.png", "no picture in here");
    for (int i = 0; i < 300; ++i) EXPECT_EQ(frame(true)->drawId, 0u);
    EXPECT_FALSE(log.contains("Bild-Decode fehlgeschlagen: " + waiting)) << log.text();
    EXPECT_EQ(textureBudgetUsed(), one);

    put("assets/img/waiting.png", png(32, 32));
    const CachedTexture* t = frame(false);
    for (const auto waitEnd = testsupport::waitDeadline(); (!t->drawId) && testsupport::beforeDeadline(waitEnd);) t = frame(false);
    EXPECT_EQ(t->width, 32);
    EXPECT_TRUE(log.contains("Texturspeicher voll, Bild freigegeben: " + shown + " (")) << log.text();
    setTextureBudget(kTextureBudgetBytes);
}

// The OpenGL path end to end, on the virtual display the tests run under.
class TextureCacheGl : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!std::getenv("DISPLAY") || !glfwInit()) return;
        glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
        glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
        glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
        glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
        window = glfwCreateWindow(64, 64, "textures", nullptr, nullptr);
        if (!window) return;
        glfwMakeContextCurrent(window);
        if (!gladLoadGL(reinterpret_cast<GLADloadfunc>(glfwGetProcAddress))) {
            glfwDestroyWindow(window);
            window = nullptr;
        }
    }
    static void TearDownTestSuite() {
        if (window) glfwDestroyWindow(window);
        window = nullptr;
    }
    void SetUp() override {
        if (!window) GTEST_SKIP() << "no OpenGL 3.3 context (no display)";
        setTextureHooks(nullptr);
        root = dir.path().string() + "/public";
        assets::init(root, "", root);
    }
    void TearDown() override {
        if (window) clearTextureCache();
    }

    static GLint parameter(GLuint name, GLenum which) {
        GLint value = 0;
        glBindTexture(GL_TEXTURE_2D, name);
        glGetTexParameteriv(GL_TEXTURE_2D, which, &value);
        return value;
    }
    static GLint levelParameter(GLuint name, GLenum which) {
        GLint value = 0;
        glBindTexture(GL_TEXTURE_2D, name);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, which, &value);
        return value;
    }

    static GLFWwindow* window;
    TempFolder dir;
    std::string root;
};
GLFWwindow* TextureCacheGl::window = nullptr;

TEST_F(TextureCacheGl, UploadsWithWrapModeOfTheRequest) {
    const std::string path = root + "/assets/images/svg_as.png";
    writeText(path, quadrantSvg(30, 10)); // content decides: drawn as SVG
    CachedTexture* clamp = pollFrames(path, false);
    CachedTexture* repeat = pollFrames(path, true);
    ASSERT_NE(clamp->glName, 0u);
    ASSERT_NE(repeat->glName, 0u);
    EXPECT_NE(clamp->glName, repeat->glName);
    EXPECT_EQ(clamp->drawId, clamp->glName);
    EXPECT_EQ(clamp->hookHandle, 0u);
    EXPECT_EQ(clamp->width, 1024);
    EXPECT_EQ(clamp->height, 341);

    struct Case {
        const CachedTexture* t;
        GLint wrap;
    };
    for (const Case& c : {Case{clamp, GL_CLAMP_TO_EDGE}, Case{repeat, GL_REPEAT}}) {
        EXPECT_TRUE(glIsTexture(c.t->glName));
        EXPECT_EQ(parameter(c.t->glName, GL_TEXTURE_WRAP_S), c.wrap);
        EXPECT_EQ(parameter(c.t->glName, GL_TEXTURE_WRAP_T), c.wrap);
        EXPECT_EQ(parameter(c.t->glName, GL_TEXTURE_MIN_FILTER), GL_LINEAR);
        EXPECT_EQ(levelParameter(c.t->glName, GL_TEXTURE_WIDTH), 1024);
        EXPECT_EQ(levelParameter(c.t->glName, GL_TEXTURE_HEIGHT), 341);
    }
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

    const GLuint names[] = {clamp->glName, repeat->glName};
    clearTextureCache();
    for (GLuint name : names) EXPECT_FALSE(glIsTexture(name));
}

TEST_F(TextureCacheGl, ReplacedTexturesAreDeletedAfterEightMore) {
    const auto px = quadrantImage(2, 2);
    std::vector<GLuint> names;
    for (int i = 0; i < 10; ++i) names.push_back(setTexture("k", px.data(), 2, 2)->glName);
    EXPECT_FALSE(glIsTexture(names[0]));
    for (int i = 1; i < 10; ++i) EXPECT_TRUE(glIsTexture(names[size_t(i)])) << i;
    clearTextureCache();
    for (GLuint name : names) EXPECT_FALSE(glIsTexture(name));
}
