// Blocking pictures without a mask of their own: the gladiator walks against the mask made from the
// picture's alpha, one mask per picture however many names and files the level shows it under.
#include "app/assets.h"
#include "tests/arena/play/play_fixture.h"
#include "tests/fakes/sample_assets.h"
#include "ui/decode_share.h"
#include "ui/widgets.h"

#include <filesystem>
#include <fstream>

using playtest::PlayTest;

namespace {

constexpr float kStepDt = 1.0f / 60.0f;

class WalkMaskTest : public PlayTest {
protected:
    void SetUp() override {
        PlayTest::SetUp();
        assets::init(app->config.public_root, "", app->config.public_root);
        setAssetRoot(&app->config);
        placeOnRealFiles();
        const std::vector<uint8_t> opaque(8 * 8 * 4, 255);
        writePicture("assets/images/arena/zaun.png", fakes::encodePng(opaque, 8, 8));
    }
    void TearDown() override {
        setAssetRoot(nullptr);
        PlayTest::TearDown();
    }
    // The gladiator placed, with the files looked up in the public folder the test writes.
    void placeOnRealFiles() {
        place();
        screen->requestAsset = [](const std::string& path, std::string& out) { return assets::request(path, out); };
    }
    void writePicture(const std::string& relative, const std::string& bytes) {
        const std::filesystem::path file = dir / "public" / relative;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << bytes;
    }
    // A lying blocking picture of scale x scale (2 x 2 unless told) named path, at (x, z).
    static std::string fence(const std::string& path, float x, float z, float scale = 2) {
        return R"({"model_path":")" + path + R"(","blocks_walk":1,"scale":)" + std::to_string(scale) +
               R"(,"pos_x":)" + std::to_string(x) +
               R"(,"pos_z":)" + std::to_string(z) + "}";
    }
    // count small blocking pictures of files of their own, each unlike the others, in rows far from
    // the origin towards the arena's lower left corner (the first the farthest), as level entries
    // followed by a comma.
    std::string manyPictures(int count) {
        std::string trees;
        for (int n = 0; n < count; ++n) {
            std::vector<uint8_t> rgba(8 * 8 * 4, 255);
            rgba[0] = uint8_t(n), rgba[1] = uint8_t(n >> 8);
            const std::string name = "assets/images/arena/pfahl" + std::to_string(n) + ".png";
            writePicture(name, fakes::encodePng(rgba, 8, 8));
            trees += fence("/" + name, otherX(n), otherZ(n), 0.5f) + ",";
        }
        return trees;
    }
    static float otherX(int n) { return -70.0f + float(n % 80); }
    static float otherZ(int n) { return -70.0f + float(n / 80); }
    // The screen's walk-mask picture of decor entry i, once a frame or a test looked it up.
    int32_t pictureOf(size_t i) { return screen->decorKindStates[screen->decorGrid.kindOf(i)].walkPicture; }
    // One frame's making of masks ahead of the walk tests.
    void maskFrame() {
        advancePictureFrame();
        screen->prepareWalkMasks();
    }
    void readLevel(const std::string& trees) {
        screen->levelReady = false;
        screen->readLevelText(R"({"arena_name":"Zaunfeld","trees":[)" + trees + "]}");
        ASSERT_TRUE(framesUntil([&] { return screen->levelReady; }));
        placeOnRealFiles();
    }
};

} // namespace

// Hundreds of names of one fence picture (each with a query of its own, some in other cases) and a
// copy of it under another name, at four places: the gladiator walks up to the fence and stops, each
// place blocks and the ground between them does not, and the picture's mask is made once.
TEST_F(WalkMaskTest, ManyNamesOfOneBlockingPictureBlockEverywhereWithOneMask) {
    writePicture("assets/images/arena/zaun_kopie.png", fakes::encodePng(std::vector<uint8_t>(8 * 8 * 4, 255), 8, 8));
    std::string trees;
    for (int n = 0; n < 300; ++n) {
        const std::string name = (n % 10 == 9 ? "/assets/images/arena/Zaun.png?v=" : "/assets/images/arena/zaun.png?v=") +
                                  std::to_string(n);
        trees += fence(name, n % 2 ? 20.0f : 0.0f, n % 2 ? 20.0f : 3.0f) + ",";
    }
    for (int n = 0; n < 20; ++n) trees += fence("/assets/images/arena/zaun_kopie.png?v=" + std::to_string(n), -30, -30) + ",";
    trees += fence("/assets/images/arena/zaun.png", -20, 5);
    readLevel(trees);

    ASSERT_TRUE(framesUntil([&] { return screen->obstacleAt(0, 3); }));
    for (const auto& [x, z] : std::vector<std::pair<float, float>>{{20, 20}, {20.9f, 19.1f}, {-30, -30}, {-20, 5}})
        EXPECT_TRUE(framesUntil([&] { return screen->obstacleAt(x, z); })) << x << " " << z;
    for (const auto& [x, z] : std::vector<std::pair<float, float>>{{0, 5.5f}, {10, 10}, {21.5f, 20}, {-30, -27.5f}})
        EXPECT_FALSE(screen->obstacleAt(x, z)) << x << " " << z;
    EXPECT_EQ(screen->walkMasks.made(), 1u);

    steps(60, kStepDt, {GLFW_KEY_W});
    EXPECT_LT(screen->playerZ, 2.0f - 0.14f);
    EXPECT_GT(screen->playerZ, 2.0f - 0.14f - 0.2f);
}

// A fence whose file is still downloading does not block; once it has arrived it does.
TEST_F(WalkMaskTest, APictureStillDownloadingBlocksOnceItArrived) {
    readLevel(fence("/assets/images/arena/zaun.png?v=1", 0, 3));
    screen->requestAsset = [](const std::string&, std::string&) { return 1; };
    steps(60, kStepDt, {GLFW_KEY_W});
    EXPECT_GT(screen->playerZ, 5.0f) << "walked over the fence still downloading";

    placeOnRealFiles();
    ASSERT_TRUE(framesUntil([&] { return screen->obstacleAt(0, 3); }));
    steps(60, kStepDt, {GLFW_KEY_W});
    EXPECT_LT(screen->playerZ, 2.0f);
}

// A gladiator just short of a fence steps against it: the fence's mask is made at its first test,
// whatever else the level holds and however full the decodes are, and it stops him at once.
TEST_F(WalkMaskTest, AGladiatorBesideABlockingPictureIsStoppedAtItsFirstTest) {
    struct Case {
        const char* what;
        int others;          // blocking pictures of their own files listed before the fence
        bool othersTested;   // their places tested after the fence's, before he steps
        bool decodesFull;    // the decodes under way hold all they may
    };
    const Case cases[] = {
        {"the fence alone", 0, false, false},
        {"after 2000 other blocking pictures", 2000, false, false},
        {"with more masks made since the fence's than are kept", 2000, true, false},
        {"while other decodes hold all they may", 0, false, true},
    };
    manyPictures(2000);
    int arena = 5;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case in an arena of its own: the last one's decor and masks go with the switch.
        screen->softSwitchArena(arena++);
        ASSERT_TRUE(framesUntil([&] { return screen->levelReady && !screen->switchInProgress; }));
        std::string trees;
        for (int n = 0; n < c.others; ++n)
            trees += fence("/assets/images/arena/pfahl" + std::to_string(n) + ".png", otherX(n), otherZ(n), 0.5f) + ",";
        trees += fence("/assets/images/arena/zaun.png", 0, 3);
        readLevel(trees);
        PictureCharge held;
        if (c.decodesFull) held.take(ownDecodeWork(), kDecodeWorkBytes);
        if (c.othersTested) {
            ASSERT_TRUE(screen->obstacleAt(0, 3));
            for (int n = 0; n < c.others; ++n) ASSERT_TRUE(screen->obstacleAt(otherX(n), otherZ(n))) << n;
        }
        screen->playerZ = 1.8f; // one step short of the fence's edge and its 0.14 margin
        step(kStepDt, {GLFW_KEY_W});
        EXPECT_FLOAT_EQ(screen->playerZ, 1.8f);
        steps(30, kStepDt, {GLFW_KEY_W});
        EXPECT_LT(screen->playerZ, 2.0f - 0.14f);
        if (c.othersTested) {
            for (int n = 0; n < c.others; n += 97) EXPECT_TRUE(screen->obstacleAt(otherX(n), otherZ(n))) << n;
        }
    }
}

// The frames make a level's masks before any test asks, nearest to the gladiator first: with 2,000
// blocking pictures listed before the fence beside him, the fence's is the first under way; while
// the decodes hold all they may, none starts.
TEST_F(WalkMaskTest, MasksAreMadeAheadNearestFirstWithinTheDecodes) {
    const int others = 2000;
    readLevel(manyPictures(others) + fence("/assets/images/arena/zaun.png", 0, 3));
    screen->playerZ = 1.5f;
    {
        PictureCharge held;
        held.take(ownDecodeWork(), kDecodeWorkBytes);
        for (int frame = 0; frame < 5; ++frame) maskFrame();
        EXPECT_FALSE(screen->walkMasks.underWayOrMade(pictureOf(size_t(others))));
    }
    const auto anyStarted = [&] {
        if (pictureOf(size_t(others)) >= 0 && screen->walkMasks.underWayOrMade(pictureOf(size_t(others)))) return true;
        for (int n = 0; n < others; ++n)
            if (pictureOf(size_t(n)) >= 0 && screen->walkMasks.underWayOrMade(pictureOf(size_t(n)))) return true;
        return false;
    };
    ASSERT_TRUE(framesUntil([&] {
        maskFrame();
        return anyStarted();
    }));
    EXPECT_TRUE(screen->walkMasks.underWayOrMade(pictureOf(size_t(others))));
    // The farthest of them, listed first.
    EXPECT_FALSE(screen->walkMasks.underWayOrMade(pictureOf(0)));

    // The frames go on until as many masks as are kept are made; the farther ones are made when a
    // test reaches them.
    ASSERT_TRUE(framesUntil([&] {
        maskFrame();
        return screen->walkMasks.full();
    }));
    for (int n = 0; n < others; n += 131) EXPECT_TRUE(screen->obstacleAt(otherX(n), otherZ(n))) << n;
}

// An arena left while its masks are being made: the decode it asked gives its share back, and the
// next arena's fence blocks from its first test.
TEST_F(WalkMaskTest, AnArenaLeftWhileItsMasksAreMadeLetsThemGo) {
    std::vector<uint8_t> large(size_t(1024) * 1024 * 4, 255);
    writePicture("assets/images/arena/mauer.png", fakes::encodePng(large, 1024, 1024));
    readLevel(fence("/assets/images/arena/mauer.png", 0, 3));
    ASSERT_TRUE(framesUntil([&] {
        maskFrame();
        return screen->walkMasks.underWayOrMade(pictureOf(0));
    }));
    screen->softSwitchArena(5);
    ASSERT_TRUE(framesUntil([&] { return ownDecodeWork().used() == 0; }));
    ASSERT_TRUE(framesUntil([&] { return screen->levelReady && !screen->switchInProgress; }));

    readLevel(fence("/assets/images/arena/zaun.png", 0, 3));
    screen->playerZ = 1.8f;
    step(kStepDt, {GLFW_KEY_W});
    EXPECT_FLOAT_EQ(screen->playerZ, 1.8f);
}
