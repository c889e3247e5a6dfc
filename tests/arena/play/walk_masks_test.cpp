// Blocking pictures without a mask of their own: the gladiator walks against the mask made from the
// picture's alpha, one mask per picture however many names and files the level shows it under.
#include "app/assets.h"
#include "tests/arena/play/play_fixture.h"
#include "tests/fakes/sample_assets.h"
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
    // A lying blocking picture of 2 x 2 named path, at (x, z).
    static std::string fence(const std::string& path, float x, float z) {
        return R"({"model_path":")" + path + R"(","blocks_walk":1,"scale":2,"pos_x":)" + std::to_string(x) +
               R"(,"pos_z":)" + std::to_string(z) + "}";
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

    // Until its mask is made on the worker a picture does not block; a test of the place waits for it.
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
