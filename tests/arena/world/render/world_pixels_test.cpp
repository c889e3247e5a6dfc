// A fixed arena scene drawn through the real OpenGL renderer into an offscreen target: probes of
// the floor, a character's silhouette and the darkening of its blob shadow, and one picture per
// weather kind for looking at. Needs a display (xvfb-run).
#include "shell/app.h"
#include "arena/session/arena_screen.h"
#include "tests/arena/arena_fixture.h"
#include "tests/fakes/offscreen_gl.h"
#include "tests/fakes/sample_assets.h"
#include "tests/fakes/http_environment.h"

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
        for (int i = 0; i < 600 && !(body->ready() && walk->ready()); ++i) {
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
