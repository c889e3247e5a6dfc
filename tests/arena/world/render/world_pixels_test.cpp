// A fixed arena scene drawn through the real OpenGL renderer into an offscreen target: probes of
// the floor, a character's silhouette and the darkening of its blob shadow, one picture per weather
// kind for looking at, and the pictures of a gladiator's model beside the arena's own. Needs a
// display (xvfb-run).
#include "shell/app.h"
#include "app/assets.h"
#include "arena/session/arena_screen.h"
#include "gfx/texture3d.h"
#include "tests/arena/arena_fixture.h"
#include "tests/fakes/offscreen_gl.h"
#include "tests/fakes/sample_assets.h"
#include "tests/fakes/http_environment.h"
#include "tools/modelgen/glb_builder.h"
#include "ui/decode_share.h"
#include "ui/texture_cache.h"
#include "ui/texture_upload.h"
#include "ui/widgets.h"

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>
#include "tests/fakes/wait_limit.h"

namespace {

std::string generated(const std::string& name) { return std::string(VRL_MODELS_DIR) + "/" + name; }

struct Rgb {
    int r = 0, g = 0, b = 0;
    int sum() const { return r + g + b; }
};

class WorldPixels : public ::testing::Test {
protected:
    static constexpr int kW = 640, kH = 480;

    void SetUp() override {
        if (!testsupport::haveDisplay()) GTEST_SKIP() << "needs a display (run under xvfb-run)";
        ASSERT_TRUE(gl.open(kW, kH));
        ASSERT_TRUE(gfx::loadGlFunctions());
        arenatest::installArenaBackEnd(web);
        ASSERT_TRUE(web.start());
        ASSERT_TRUE(arena.start());
        Config c;
        c.api_base = web.baseUrl() + "api/";
        c.web_base = web.baseUrl();
        c.arena_ws_url = arena.url();
        c.settings_path = (dir / "launcher_settings.json").string();
        app = std::make_unique<App>(std::move(c));
        app->clock = [this] { return now; };
        app->session.userId = 77;
        screen = std::make_unique<ArenaScreen>(*app);
        body = gfx::Model::get(generated("gladiator.glb"));
        walk = gfx::Model::get(generated("gladiator_walk.glb"));
        screen->modelLoader = [this](const std::string& file) { return file.find("_walk") != std::string::npos ? walk : body; };
        const glm::mat4 view = glm::lookAt(glm::vec3(0, 40, 28), glm::vec3(0), glm::vec3(0, 1, 0));
        const glm::mat4 proj = glm::ortho(-10.0f, 10.0f, -7.5f, 7.5f, 1.0f, 300.0f);
        std::memcpy(screen->viewMatrix.data(), glm::value_ptr(view), sizeof(float) * 16);
        std::memcpy(screen->projMatrix.data(), glm::value_ptr(proj), sizeof(float) * 16);
        screen->viewRectMin = {0, 0};
        screen->viewRectMax = {float(kW), float(kH)};
    }
    void TearDown() override {
        screen.reset();
        app.reset();
        if (gl.uiReady()) gfx::releaseAll();
        gl.close();
    }

    void drawFrame(float dt = 1.0f / 60.0f) {
        now += dt;
        gl.newFrame();
        ImGui::GetIO().DeltaTime = dt;
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(float(kW), float(kH)));
        ImGui::Begin("##arena-scene", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        if (beforeWorld) beforeWorld(ImGui::GetWindowDrawList());
        screen->drawWorld(ImGui::GetWindowDrawList(), ImVec2(float(kW), float(kH)));
        for (const ImVec2& band : coveredBands) screen->scene.coverRows(band.x, band.y);
        ImGui::End();
        gl.render(0, 0, 0, [this] {
            if (shadowsAhead) gfx::renderShadowsAhead(ImGui::GetDrawData());
        });
        rows = gl.readRows();
    }
    // A gladiator enemy standing at (x, 0); scaleText as the server sends it, empty for none.
    void addEnemy(float x, const std::string& scaleText = "") {
        ArenaEnemy e;
        e.id = 1;
        e.modelPath = "assets/models/gladiator.glb";
        e.scaleText = scaleText;
        e.x = e.drawX = x;
        e.hp = e.maxHp = 40;
        screen->world.enemies[1] = e;
    }
    bool modelsReady() {
        for (const auto waitEnd = testsupport::waitDeadline(); (!(body->ready() && walk->ready())) && testsupport::beforeDeadline(waitEnd);) {
            if (body->failed() || walk->failed()) return false;
            drawFrame();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return body->ready() && walk->ready();
    }
    Rgb at(const glm::vec3& world) const {
        ImVec2 p;
        EXPECT_TRUE(screen->scene.projectToScreen(world, p));
        const int x = std::clamp(int(p.x), 0, kW - 1), y = std::clamp(int(p.y), 0, kH - 1);
        const unsigned char* px = &rows[(size_t(y) * kW + size_t(x)) * 4];
        return {px[0], px[1], px[2]};
    }
    void save(const std::string& name) const {
        std::filesystem::create_directories(VRL_SCREENSHOT_DIR);
        std::vector<uint8_t> rgba(rows.begin(), rows.end());
        std::ofstream(std::string(VRL_SCREENSHOT_DIR) + "/" + name, std::ios::binary) << fakes::encodePng(rgba, kW, kH);
    }

    double now = 100;
    testsupport::OffscreenGl gl;
    testsupport::TempFolder dir;
    fakes::FakeWeb web;
    fakes::FakeArena arena;
    std::unique_ptr<App> app;
    std::unique_ptr<ArenaScreen> screen;
    std::shared_ptr<gfx::Model> body, walk;
    std::vector<unsigned char> rows;
    std::vector<ImVec2> coveredBands; // rows opaque UI would cover in the frames drawn
    bool shadowsAhead = false;        // the sun's shadow map drawn before the frame, as the client does
    std::function<void(ImDrawList*)> beforeWorld; // drawn into the frame just before the arena
};

} // namespace

TEST_F(WorldPixels, FloorCharacterAndShadowWhereTheyStand) {
    addEnemy(4, "2.3");
    screen->playerX = -4;
    screen->playerPlaced = true;
    // Without the sun's shadow map the blob shadows are drawn (a shadow map replaces them).
    app->config.performance_mode = true;
    ASSERT_TRUE(modelsReady());
    drawFrame();
    save("world-probes.png");

    const Rgb floor = at(glm::vec3(0, 0, 4));
    EXPECT_GT(floor.g, floor.r) << "the plain floor is green";
    EXPECT_GT(floor.g, floor.b);
    const Rgb enemy = at(glm::vec3(4, 2.0f, 0));
    EXPECT_GT(std::abs(enemy.sum() - floor.sum()) + std::abs(enemy.g - floor.g), 40) << "the enemy's body stands out";
    // In front of the enemy's feet, along the long axis of its blob shadow (stretched across the
    // sun), the floor is darker than a little further on.
    const Rgb shaded = at(glm::vec3(3.7f, 0, 1.02f));
    const Rgb open = at(glm::vec3(3.7f, 0, 3.2f));
    EXPECT_LT(shaded.sum() + 6, open.sum());
}

TEST_F(WorldPixels, OnePicturePerWeather) {
    screen->playerPlaced = true;
    addEnemy(3);
    ASSERT_TRUE(modelsReady());
    for (const char* weather : {"rain", "storm", "thunder", "snow", "snowstorm", "dust", "sandstorm", "autumn_storm", "sunny_storm", "fog"}) {
        screen->weatherEffect = weather;
        screen->weatherParams.boltInterval = 0.2f; // a thunderstorm shows its bolts at once
        screen->emitBlood(3, 1.5f, 0);
        for (int i = 0; i < 20; ++i) drawFrame();
        save(std::string("world-weather-") + weather + ".png");
        const bool particles = std::string(weather) != "fog";
        EXPECT_EQ(!screen->weatherLayers.particles.empty(), particles) << weather;
    }
}

// Rows that opaque UI covers from edge to edge are left undrawn; every other row is the picture
// drawn without the bands, and the frame after draws every row again.
TEST_F(WorldPixels, RowsUnderOpaqueBandsAreNotDrawnAndTheOthersStayTheSame) {
    addEnemy(2);
    screen->playerPlaced = true;
    ASSERT_TRUE(modelsReady());
    drawFrame(0);
    drawFrame(0);
    const std::vector<unsigned char> whole = rows;
    // Every row covered: what the window shows without the scene.
    coveredBands = {ImVec2(0, float(kH))};
    drawFrame(0);
    const std::vector<unsigned char> bare = rows;
    // A band at the top ending inside a row, one at the bottom, and one in the middle that leaves
    // rows open on both sides (it hides nothing).
    coveredBands = {ImVec2(0, 100.5f), ImVec2(400, float(kH)), ImVec2(200, 260)};
    drawFrame(0);
    const std::vector<unsigned char> covered = rows;
    coveredBands.clear();
    drawFrame(0);
    EXPECT_EQ(rows, whole) << "the frame after draws every row again";

    // Hidden: the rows the bands hold whole, less one row of margin on the open side.
    const size_t stride = size_t(kW) * 4;
    auto row = [&](const std::vector<unsigned char>& picture, int y) { return &picture[size_t(y) * stride]; };
    int wrongRows = 0, sceneRows = 0;
    for (int y = 0; y < kH; ++y) {
        const bool hidden = y < 99 || y >= 401;
        wrongRows += !std::equal(row(covered, y), row(covered, y) + stride, row(hidden ? bare : whole, y));
        sceneRows += hidden && !std::equal(row(bare, y), row(bare, y) + stride, row(whole, y));
    }
    EXPECT_EQ(wrongRows, 0);
    EXPECT_GT(sceneRows, 150) << "the scene showed something in most of the rows it now leaves out";
}

// The ground that no caster's shadow reaches is drawn without the shadow map's taps: the picture is
// the one drawn whole, the shadows included, in every pose of a moving figure.
TEST_F(WorldPixels, GroundDrawnInPiecesLooksAsDrawnWhole) {
    addEnemy(2);
    screen->world.enemies[1].anim = "walk";
    screen->playerX = -3;
    screen->playerPlaced = true;
    ASSERT_TRUE(modelsReady());
    struct Restore {
        ~Restore() { gfx::setGroundSplit(true); }
    } restore;
    for (int pose = 0; pose < 4; ++pose) {
        gfx::setGroundSplit(true);
        drawFrame(0.23f);
        const std::vector<unsigned char> pieces = rows;
        const gfx::GroundSplit split = gfx::lastGroundSplit();
        gfx::setGroundSplit(false);
        drawFrame(0);
        EXPECT_TRUE(gfx::lastGroundSplit().open.empty());
        ASSERT_FALSE(split.shadowed.empty()) << "pose " << pose;
        ASSERT_FALSE(split.open.empty()) << "pose " << pose;
        long open = 0;
        for (const gfx::PixelRect& r : split.open) open += long(r.w) * r.h;
        EXPECT_GT(open, long(kW) * kH / 2) << "most of the ground is out of every shadow's reach";
        // The same sums in another order may round a channel the other way.
        int apart = 0, far = 0;
        for (size_t i = 0; i < rows.size(); ++i) {
            const int d = std::abs(int(rows[i]) - int(pieces[i]));
            apart += d > 0;
            far += d > 1;
        }
        EXPECT_EQ(far, 0) << "pose " << pose;
        EXPECT_LT(apart, int(rows.size() / 1000)) << "pose " << pose;
    }
}

// Another scene drawn after the arena's shadow stage and before the arena's frame (a preview earlier
// in the frame's draw lists, without shadows of its own) leaves the arena's shadows as they were.
TEST_F(WorldPixels, ASceneDrawnBetweenTheShadowStageAndTheFrameLeavesItsShadowsAlone) {
    addEnemy(2);
    screen->playerPlaced = true;
    ASSERT_TRUE(modelsReady());
    gfx::Scene preview;
    beforeWorld = [&](ImDrawList* dl) {
        gfx::FrameState fs;
        fs.view = glm::lookAt(glm::vec3(0, 1, 4), glm::vec3(0, 1, 0), glm::vec3(0, 1, 0));
        fs.proj = glm::perspective(glm::radians(40.0f), 1.0f, 0.1f, 50.0f);
        fs.lights.push_back({glm::vec3(1, 2, 1), glm::vec3(1.5f)});
        preview.begin(fs, ImVec2(10, 10), ImVec2(110, 110));
        preview.addModel(body, glm::mat4(1.0f), {}, glm::vec4(1), glm::vec3(0), 0, 0);
        preview.end(dl);
    };
    drawFrame(0);
    drawFrame(0);
    const std::vector<unsigned char> inPlace = rows;
    shadowsAhead = true;
    drawFrame(0);
    EXPECT_EQ(rows, inPlace);
    save("world-preview-between.png");
    beforeWorld = nullptr;
}

// The client draws the sun's shadow map before the rest of the frame; the picture is the one the
// scene draws with its shadow map drawn in place, shadows included.
TEST_F(WorldPixels, ShadowMapDrawnAheadOfTheFrameGivesTheSamePicture) {
    addEnemy(2);
    screen->playerPlaced = true;
    ASSERT_TRUE(modelsReady());
    drawFrame(0);
    drawFrame(0);
    const std::vector<unsigned char> inPlace = rows;
    shadowsAhead = true;
    drawFrame(0);
    EXPECT_EQ(rows, inPlace);
    drawFrame(0);
    EXPECT_EQ(rows, inPlace) << "a second frame ahead";
    // Without the shadow map the figure's shadow is a blob: another picture.
    app->config.performance_mode = true;
    drawFrame(0);
    EXPECT_NE(rows, inPlace);
}

namespace {

std::vector<uint8_t> solid(int width, int height, uint32_t rgb) {
    std::vector<uint8_t> rgba(size_t(width) * size_t(height) * 4, 255);
    for (size_t i = 0; i < rgba.size(); i += 4)
        rgba[i] = uint8_t(rgb >> 16), rgba[i + 1] = uint8_t(rgb >> 8), rgba[i + 2] = uint8_t(rgb);
    return rgba;
}

// A gladiator's model of panels lying flat around its feet, each with a picture of its own (PNG
// bytes), under the public root.
void writePanels(const std::filesystem::path& path, const std::vector<std::string>& pictures) {
    const modelgen::GlbBuilder g = modelgen::picturePanels(
        pictures, [](size_t) { return std::array<float, 12>{-2, 0.3f, 2, 2, 0.3f, 2, 2, 0.3f, -2, -2, 0.3f, -2}; }, {0, 1, 0});
    std::filesystem::create_directories(path.parent_path());
    ASSERT_TRUE(modelgen::writeFile(path.string(), g.bytes()));
}

// The first level of a GL texture (its size and RGBA rows), or a mip level below it.
std::vector<uint8_t> textureLevel(uint32_t texture, int level, int& width, int& height) {
    glBindTexture(GL_TEXTURE_2D, texture);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_WIDTH, &width);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_HEIGHT, &height);
    std::vector<uint8_t> rgba(size_t(std::max(width, 0)) * size_t(std::max(height, 0)) * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    if (!rgba.empty()) glGetTexImage(GL_TEXTURE_2D, level, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return rgba;
}

// The arena of WorldPixels with its files under a public root and the picture budgets made small;
// everything is put back when it goes.
class ArenaPictures : public WorldPixels {
protected:
    void SetUp() override {
        WorldPixels::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        root = dir / "public";
        app->config.public_root = root.string();
        setAssetRoot(&app->config);
        assets::init(root.string(), "", root.string());
        screen->playerPlaced = true;
    }
    void TearDown() override {
        screen->world.enemies.clear();
        gladiator.reset();
        scenePictureBudget().setLimit(kTextureBudgetBytes);
        decodeWorkBudget().setLimit(kDecodeWorkBytes);
        setUploadBandBytes(kUploadBandBytes);
        assets::shutdown();
        setAssetRoot(nullptr);
        WorldPixels::TearDown();
    }
    void writePicture(const std::string& relative, const std::string& png) {
        std::filesystem::create_directories((root / relative).parent_path());
        std::ofstream(root / relative, std::ios::binary) << png;
    }
    // The enemy standing at (4, 0) is drawn with a model of panels holding these pictures.
    void enemyWithPictures(const std::string& name, const std::vector<std::string>& pictures) {
        const std::filesystem::path path = root / "assets/models" / name;
        writePanels(path, pictures);
        gladiator = gfx::Model::get(path.string());
        screen->modelLoader = [this](const std::string&) { return gladiator; };
        addEnemy(4);
    }
    // Enemies standing in a row, each drawn with a model of panels holding its own pictures; the
    // models in the order given.
    std::vector<std::shared_ptr<gfx::Model>> enemiesWithPictures(const std::vector<std::vector<std::string>>& pictures) {
        std::vector<std::shared_ptr<gfx::Model>> models;
        for (size_t m = 0; m < pictures.size(); ++m) {
            const std::string file = "gladiator" + std::to_string(m) + ".glb";
            writePanels(root / "assets/models" / file, pictures[m]);
            models.push_back(gfx::Model::get((root / "assets/models" / file).string()));
            ArenaEnemy e;
            e.id = int32_t(m) + 1;
            e.modelPath = "assets/models/" + file;
            e.x = e.drawX = float(m) * 2 - 4;
            e.hp = e.maxHp = 40;
            screen->world.enemies[e.id] = e;
        }
        screen->modelLoader = [models](const std::string& file) {
            for (size_t m = 0; m < models.size(); ++m)
                if (file.find("gladiator" + std::to_string(m) + ".glb") != std::string::npos) return models[m];
            return models.front();
        };
        return models;
    }
    static bool allReady(const std::vector<std::shared_ptr<gfx::Model>>& models) {
        bool ready = true;
        for (const auto& model : models) ready = model->ready() && ready;
        return ready;
    }
    // Frames until done() holds, at most a generous number.
    bool framesUntil(const std::function<bool()>& done) {
        for (const auto waitEnd = testsupport::waitDeadline(); (!done()) && testsupport::beforeDeadline(waitEnd);) {
            drawFrame();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return done();
    }

    std::filesystem::path root;
    std::shared_ptr<gfx::Model> gladiator;
};

} // namespace

// A gladiator's picture as large as the whole scene budget keeps a quarter of it; a model of many
// such pictures leaves the last quarter to the others. The arena's floor, asked for once the
// gladiator stands in the arena with its pictures, finds room and is drawn with its picture.
TEST_F(ArenaPictures, AGladiatorsLargePicturesLeaveRoomForTheArenasFloor) {
    constexpr int kSide = 128;
    const int64_t whole = int64_t(kSide) * kSide * 4;
    ASSERT_EQ(scenePictureBudget().used(), 0);
    scenePictureBudget().setLimit(whole); // the picture is the whole budget
    const std::string blue = fakes::encodePng(solid(kSide, kSide, 0x2040E0), kSide, kSide);
    writePicture("assets/images/floor.png", fakes::encodePng(solid(32, 32, 0xE02020), 32, 32));
    const std::string floor = assetPath("assets/images/floor.png");
    struct Case {
        const char* file;
        int pictures;
    } cases[] = {{"one.glb", 1}, {"sixteen.glb", 16}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        screen->floorTexture.clear();
        enemyWithPictures(c.file, std::vector<std::string>(size_t(c.pictures), blue));
        ASSERT_TRUE(framesUntil([&] { return gladiator->ready(); }));
        int w = 0, h = 0;
        textureLevel(gladiator->impl->glTextures[0], 0, w, h);
        EXPECT_EQ(w, kSide / 2) << "fitted to a quarter of the budget";

        screen->floorTexture = "assets/images/floor.png";
        EXPECT_TRUE(framesUntil([&] { return gfx::texture3d(floor) != 0; })) << "the floor found no room";
        drawFrame();
        const Rgb ground = at(glm::vec3(-8, 0, 5)); // away from the gladiator's panels
        EXPECT_GT(ground.r, ground.g + 60) << "the floor shows its picture";
        EXPECT_GT(ground.r, ground.b + 60) << "the floor shows its picture";

        screen->world.enemies.clear();
        gladiator.reset();
        gfx::releaseAll();
    }
}

// Gladiators each with a picture as large as a fair part of the scene's budget, as many as it has
// parts: together they leave the last part to the arena's own, and the floor, asked for once they
// stand with their pictures, finds room and is drawn with its picture.
TEST_F(ArenaPictures, LargePicturesOfSeveralGladiatorsLeaveRoomForTheArenasFloor) {
    constexpr int kSide = 64;
    const int64_t part = int64_t(kSide) * kSide * 4;
    ASSERT_EQ(scenePictureBudget().used(), 0);
    scenePictureBudget().setLimit(part * kScenePictureParts);
    std::vector<std::vector<std::string>> pictures;
    for (uint32_t m = 0; m < uint32_t(kScenePictureParts); ++m)
        pictures.push_back({fakes::encodePng(solid(kSide, kSide, 0x2040E0 + m), kSide, kSide)});
    const std::vector<std::shared_ptr<gfx::Model>> models = enemiesWithPictures(pictures);
    ASSERT_TRUE(framesUntil([&] { return allReady(models); }));
    EXPECT_EQ(scenePictureBudget().modelsUsed(), scenePictureBudget().limit() - scenePictureBudget().fairPart())
        << "the gladiators hold all but the last part";
    for (const auto& model : models) {
        int w = 0, h = 0;
        if (model->impl->glTextures[0]) textureLevel(model->impl->glTextures[0], 0, w, h);
        EXPECT_TRUE(w == kSide || model->impl->glTextures[0] == 0) << "a picture whole, or none";
    }

    writePicture("assets/images/floor.png", fakes::encodePng(solid(32, 32, 0xE02020), 32, 32));
    const std::string floor = assetPath("assets/images/floor.png");
    screen->floorTexture = "assets/images/floor.png";
    EXPECT_TRUE(framesUntil([&] { return gfx::texture3d(floor) != 0; })) << "the floor found no room";
    drawFrame();
    const Rgb ground = at(glm::vec3(-8, 0, 5)); // away from the gladiators' panels
    EXPECT_GT(ground.r, ground.g + 60) << "the floor shows its picture";
    EXPECT_GT(ground.r, ground.b + 60) << "the floor shows its picture";
}

namespace {

// A picture claiming side rows and holding one less, in a colour of its own: it fails once it is
// inflated.
std::string truncatedPng(int side, uint32_t rgb) {
    std::string png = fakes::encodePng(solid(side, side - 1, rgb), side, side - 1);
    png[23] = char(side);
    return png;
}

} // namespace

// A gladiator whose many pictures each claim a large size and fail only once they are inflated
// does not keep the HUD's logo waiting: the logo is drawn while the gladiator still has pictures
// to go.
TEST_F(ArenaPictures, UndecodablePicturesOfAGladiatorDoNotKeepTheLogoWaiting) {
    constexpr int kSide = 64, kPictures = 64;
    std::vector<std::string> pictures; // no two alike: a picture that failed once is not tried again
    for (int i = 0; i < kPictures; ++i) pictures.push_back(truncatedPng(kSide, 0x2040E0 + uint32_t(i)));
    decodeWorkBudget().setLimit(int64_t(kSide) * kSide * 4); // each would hold it whole
    writePicture("assets/ostrel-reference/logo.png", fakes::encodePng(solid(16, 16, 0xE0C020), 16, 16));
    const std::string logo = assetPath("assets/ostrel-reference/logo.png");
    enemyWithPictures("broken.glb", pictures);
    ASSERT_TRUE(framesUntil([&] { return gladiator->impl->nextImage > 0; })) << "the gladiator's pictures decode";
    beforeWorld = [this](ImDrawList*) { screen->drawTopBar(ImGui::GetForegroundDrawList(), ImVec2(float(kW), float(kH))); };
    ASSERT_TRUE(framesUntil([&] { return getTexture(logo)->drawId != 0 || gladiator->ready(); }));
    EXPECT_NE(getTexture(logo)->drawId, 0u);
    EXPECT_FALSE(gladiator->ready()) << "the logo waited for all of the gladiator's pictures";
    EXPECT_LT(gladiator->impl->nextImage, size_t(kPictures));
    beforeWorld = nullptr;
}

// Many gladiators, each with many pictures that fail only once they are inflated, and decodes of
// models' pictures under way that hold all models may: the arena's floor and the HUD's logo, asked
// for then, are drawn before any gladiator's picture starts. Then each picture is tried once, and
// each failure is said once.
TEST_F(ArenaPictures, UndecodablePicturesOfManyGladiatorsDoNotKeepTheFloorAndLogoWaiting) {
    constexpr int kSide = 64, kModels = 6, kPictures = 64;
    testsupport::LogCapture log;
    const int64_t limit = int64_t(kSide) * kSide * 4 * 4 * kModels; // each model's decode fits
    decodeWorkBudget().setLimit(limit);
    PictureCharge underWay; // what other models' decodes hold
    underWay.takePastLimit(decodeWorkBudget(), limit - limit / kOwnDecodeParts);
    std::vector<std::vector<std::string>> pictures(kModels);
    for (int m = 0; m < kModels; ++m)
        for (int i = 0; i < kPictures; ++i) pictures[size_t(m)].push_back(truncatedPng(kSide, uint32_t(m * kPictures + i)));
    const std::vector<std::shared_ptr<gfx::Model>> models = enemiesWithPictures(pictures);
    ASSERT_TRUE(framesUntil([&] {
        bool waiting = true;
        for (const auto& model : models) waiting = (model->ready(), model->impl->loadingImages) && waiting;
        return waiting;
    })) << "the gladiators wait for their pictures";

    writePicture("assets/images/floor.png", fakes::encodePng(solid(32, 32, 0xE02020), 32, 32));
    writePicture("assets/ostrel-reference/logo.png", fakes::encodePng(solid(16, 16, 0xE0C020), 16, 16));
    const std::string floor = assetPath("assets/images/floor.png"), logo = assetPath("assets/ostrel-reference/logo.png");
    screen->floorTexture = "assets/images/floor.png";
    beforeWorld = [this](ImDrawList*) { screen->drawTopBar(ImGui::GetForegroundDrawList(), ImVec2(float(kW), float(kH))); };
    EXPECT_TRUE(framesUntil([&] { return gfx::texture3d(floor) != 0 && getTexture(logo)->drawId != 0; }));
    for (const auto& model : models) EXPECT_EQ(model->impl->nextImage, 0u) << "a gladiator's picture went first";
    beforeWorld = nullptr;

    underWay.reset();
    ASSERT_TRUE(framesUntil([&] { return allReady(models); }));
    EXPECT_EQ(testsupport::occurrences(log.text(), "WARN  Bild-Decode fehlgeschlagen: "), size_t(kModels * kPictures));
    EXPECT_TRUE(log.contains("Bild-Decode fehlgeschlagen: " + models.back()->impl->path + "#image63")) << log.text();
    for (const auto& model : models) EXPECT_EQ(model->impl->glTextures, std::vector<uint32_t>(kPictures, 0u));
}

// A picture that does not decode is tried once in a run: said once, and decoded again neither for
// another gladiator holding it nor for the same gladiator loaded anew. The pictures beside it are
// drawn.
TEST_F(ArenaPictures, AnUndecodablePictureIsDecodedAndSaidOnce) {
    constexpr int kSide = 32;
    testsupport::LogCapture log;
    const std::string broken[2] = {truncatedPng(kSide, 0x102030), truncatedPng(kSide, 0x405060)};
    const std::string good = fakes::encodePng(solid(kSide, kSide, 0x2040E0), kSide, kSide);
    const std::vector<std::string> pictures = {broken[0], good, broken[1], broken[0]};
    std::vector<std::shared_ptr<gfx::Model>> models = enemiesWithPictures({pictures, pictures});
    ASSERT_TRUE(framesUntil([&] { return allReady(models); }));
    const std::string path = models.front()->impl->path;
    screen->world.enemies.clear();
    models.clear();
    gfx::releaseAll();
    models = {gfx::Model::get(path)}; // loaded anew
    ASSERT_TRUE(framesUntil([&] { return allReady(models); }));
    EXPECT_EQ(testsupport::occurrences(log.text(), "WARN  Bild-Decode fehlgeschlagen: "), 2u) << log.text();
    const std::vector<uint32_t>& textures = models.front()->impl->glTextures;
    ASSERT_EQ(textures.size(), 4u);
    EXPECT_NE(textures[1], 0u) << "the good picture";
    EXPECT_EQ(textures[0] | textures[2] | textures[3], 0u);
}

// A decode holds a picture's pixels twice at its most (the decoder's and their copy, or the picture
// and its scaled copy): a gladiator's picture whose pixels fit once beside the decodes under way,
// but not twice, waits until those have ended.
TEST_F(ArenaPictures, AGladiatorsPictureWaitsUntilItsPixelsFitTwice) {
    constexpr int kSide = 64;
    const int64_t pixels = int64_t(kSide) * kSide * 4, limit = 16 * pixels;
    const std::string png = fakes::encodePng(solid(kSide, kSide, 0x2040E0), kSide, kSide);
    decodeWorkBudget().setLimit(limit);
    PictureCharge underWay; // leaves models room for the file and one and a half times its pixels
    underWay.takePastLimit(decodeWorkBudget(), limit - limit / kOwnDecodeParts - int64_t(png.size()) - pixels * 3 / 2);
    enemyWithPictures("twice.glb", {png});
    for (int i = 0; i < 20; ++i) {
        drawFrame();
        gladiator->ready();
    }
    EXPECT_TRUE(gladiator->impl->loadingImages);
    EXPECT_EQ(gladiator->impl->nextImage, 0u) << "started with room for its pixels once";
    underWay.reset();
    ASSERT_TRUE(framesUntil([&] { return gladiator->ready(); }));
    EXPECT_NE(gladiator->impl->glTextures[0], 0u);
}

// Several pictures going up at once share one bound a frame: the gladiators' and the floor's bands
// of a frame together carry at most a band's bytes, and every picture ends whole.
TEST_F(ArenaPictures, BandsOfSeveralPicturesKeepToOneBoundAFrame) {
    constexpr int kSide = 64;
    setUploadBandBytes(int64_t(kSide) * 4 * 16); // sixteen rows a frame
    std::vector<std::vector<std::string>> pictures;
    for (uint32_t m = 0; m < 3; ++m) pictures.push_back({fakes::encodePng(solid(kSide, kSide, 0x2040E0 + m), kSide, kSide)});
    const std::vector<std::shared_ptr<gfx::Model>> models = enemiesWithPictures(pictures);
    writePicture("assets/images/floor.png", fakes::encodePng(solid(kSide, kSide, 0xE02020), kSide, kSide));
    const std::string floor = assetPath("assets/images/floor.png");
    screen->floorTexture = "assets/images/floor.png";
    int64_t most = 0;
    size_t mostGoingUp = 0;
    ASSERT_TRUE(framesUntil([&] {
        most = std::max(most, bandBytesSentThisFrame());
        size_t goingUp = 0;
        for (const auto& model : models) goingUp += model->impl->imageUpload.state() == TextureUpload::State::Uploading;
        mostGoingUp = std::max(mostGoingUp, goingUp);
        return allReady(models) && gfx::texture3d(floor) != 0;
    }));
    EXPECT_LE(most, uploadBandBytes());
    EXPECT_GE(mostGoingUp, 2u) << "pictures went up side by side";
    for (const auto& model : models) {
        int w = 0, h = 0;
        EXPECT_EQ(textureLevel(model->impl->glTextures[0], 0, w, h).size(), size_t(kSide) * kSide * 4);
    }
}

// A picture larger than a band goes up over several frames: meanwhile the gladiator is not drawn;
// then it stands with its whole picture, every band in place and its mip levels made.
TEST_F(ArenaPictures, APictureGoesUpInBandsAndIsDrawnOnceWhole) {
    constexpr int kSide = 64;
    std::vector<uint8_t> picture = solid(kSide, kSide, 0x2040E0);
    std::fill(picture.begin() + picture.size() / 2, picture.end(), 255); // the lower half white
    setUploadBandBytes(int64_t(kSide) * 4 * 16); // sixteen rows a band
    enemyWithPictures("banded.glb", {fakes::encodePng(picture, kSide, kSide)});
    const glm::vec3 top(4, 0.3f, -1.5f), bottom(4, 0.3f, 1.5f);

    ASSERT_TRUE(framesUntil([&] { return gladiator->impl->imageUpload.state() == TextureUpload::State::Uploading; }));
    EXPECT_FALSE(gladiator->ready());
    EXPECT_EQ(gladiator->impl->glTextures[0], 0u) << "handed out before it is whole";
    const Rgb floorThere = at(top);
    EXPECT_GT(floorThere.g, floorThere.b) << "nothing drawn where the gladiator stands";

    ASSERT_TRUE(framesUntil([&] { return gladiator->ready(); }));
    int w = 0, h = 0;
    EXPECT_EQ(textureLevel(gladiator->impl->glTextures[0], 0, w, h), picture);
    const std::vector<uint8_t> below = textureLevel(gladiator->impl->glTextures[0], 1, w, h);
    ASSERT_EQ(w, kSide / 2);
    EXPECT_EQ(std::vector<uint8_t>(below.begin(), below.begin() + 4), std::vector<uint8_t>({0x20, 0x40, 0xE0, 255}));
    EXPECT_EQ(std::vector<uint8_t>(below.end() - 4, below.end()), std::vector<uint8_t>({255, 255, 255, 255}));
    drawFrame();
    save("world-banded-picture.png");
    const Rgb blue = at(top), white = at(bottom);
    EXPECT_GT(blue.b, blue.r + 60) << "the picture's upper half";
    EXPECT_GT(white.sum(), blue.sum() + 150) << "the picture's lower half";
}
