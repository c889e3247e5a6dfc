// The floor, decor and pickup passes: floor tiling, image and model decor matrices and
// visibility, tall grass, crates, coins and skill pickups.
#include "app/ascii_text.h"
#include "app/assets.h"
#include "arena/world/effect_rules.h"
#include "gfx/draw_budget.h"
#include "tests/arena/world/render/render_fixture.h"
#include "tests/fakes/fake_textures.h"
#include "tests/fakes/sample_assets.h"
#include "ui/texture_cache.h"
#include "ui/widgets.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <thread>

using rendertest::RenderTest;
using Kind = gfx::SceneCall::Kind;

namespace {

ArenaDecor imageDecor(const std::string& path, float scale, bool upright, float posY = -1) {
    ArenaDecor d;
    d.modelPath = path;
    d.scale = scale;
    d.isImage = true;
    d.upright = upright;
    d.posY = posY;
    return d;
}

} // namespace

TEST_F(RenderTest, FloorTilesOnlyItsTilingTextures) {
    struct Case {
        std::string texture;
        std::string name;
        float tiling;
        bool alt;
    } cases[] = {
        {"", "", 1, false},
        {"https://cdn.example/floor.png", "", 1, false},
        {"//cdn/floor.png", "", 1, false},
        {"assets/images/Lavagestein_01.png", "assets/images/Lavagestein_01.png", 10, true},
        {"assets/texture-pack-2-ground/textures/sand.png", "assets/texture-pack-2-ground/textures/sand.png", 10, true},
        {"assets/images/loader/floor.webp", "assets/images/loader/floor.webp", 1, true},
    };
    screen->overlayFloorBrightness = 1.3f;
    for (const Case& c : cases) {
        screen->floorTexture = c.texture;
        worldFrame();
        const gfx::SceneCall& floor = recorder->calls()[1];
        ASSERT_EQ(floor.kind, Kind::Quad);
        EXPECT_EQ(floor.name, c.name) << c.texture;
        EXPECT_EQ(floor.uvScale, glm::vec2(c.tiling)) << c.texture;
        EXPECT_EQ(floor.alt, c.alt);
        EXPECT_NEAR(glm::length(glm::vec3(floor.matrix[0])), 150.0f, 1e-3);
        const float expectedGreen = c.name.empty() ? gfx::hexToLinear(0x3D5C28, 1).g : 1.3f;
        EXPECT_NEAR(floor.tint.g, expectedGreen, 1e-6);
    }
}

TEST_F(RenderTest, ImageDecorSizesHeightsAndVisibility) {
    struct Case {
        ArenaDecor decor;
        int visibility;
        glm::vec3 centre;
        float width, height, alpha;
    } cases[] = {
        {imageDecor("assets/images/a.png", 0, false), 100, {0, 0.02f, 0}, 1, 1, 1},
        {imageDecor("assets/images/a.png", -2, false), 10, {0, 0.02f, 0}, 1, 1, 0.3f},
        {imageDecor("assets/images/a.png", 0.2f, false), 150, {0, 0.02f, 0}, 0.5f, 0.5f, 1},
        {imageDecor("assets/images/a.png", 2, true), 100, {0, 1, 0}, 2, 2, 1},
        {imageDecor("assets/images/a.png", 1, true, 55), 100, {0, 40, 0}, 1, 1, 1},
    };
    for (const Case& c : cases) {
        screen->decor = {c.decor};
        app->config.object_visibility = c.visibility;
        worldFrame();
        const auto quads = recorder->quads("assets/images/a.png");
        ASSERT_EQ(quads.size(), 1u);
        const glm::mat4& m = quads[0].matrix;
        EXPECT_NEAR(glm::length(glm::vec3(m[3]) - c.centre), 0, 1e-4);
        EXPECT_NEAR(glm::length(glm::vec3(m[0])), c.width, 1e-4);
        EXPECT_NEAR(glm::length(glm::vec3(m[1])), c.height, 1e-4);
        EXPECT_FLOAT_EQ(quads[0].tint.a, c.alpha);
    }
}

TEST_F(RenderTest, FlatImageTurnsBeforeItIsLaidDown) {
    ArenaDecor d = imageDecor("assets/images/a.png", 1, false);
    d.rotation = 1.5707963f;
    screen->decor = {d};
    worldFrame();
    const glm::mat4 m = recorder->quads("assets/images/a.png")[0].matrix;
    // The quad's width axis, turned about y first, ends up vertical once laid flat.
    EXPECT_NEAR(std::fabs(m[0].y), 1.0f, 1e-4);
}

TEST_F(RenderTest, HolesWallsAndWebImages) {
    ArenaDecor hole = imageDecor("assets/images/loch.png", 3, false);
    hole.isHole = true;
    screen->decor = {hole, imageDecor("https://elsewhere/x.png", 1, true), imageDecor("assets/images/steinwand.png", 1, true)};
    app->config.hide_upper_wall = true;
    worldFrame();
    EXPECT_EQ(recorder->quadsNamed("lochzu.svg").size(), 1u);
    EXPECT_TRUE(recorder->quadsNamed("elsewhere").empty());
    EXPECT_TRUE(recorder->quadsNamed("steinwand").empty());
    screen->holeOpen = true;
    app->config.hide_upper_wall = false;
    worldFrame();
    EXPECT_EQ(recorder->quadsNamed("lochoffen.svg").size(), 1u);
    EXPECT_EQ(recorder->quadsNamed("steinwand").size(), 1u);
}

// Pictures a level names with Windows separators are the same files: the pit is drawn as a pit and
// the wall is drawn and blocks. A picture that leaves the asset root is not drawn, while its element
// keeps what the level gave it: its walk mask still blocks.
TEST_F(RenderTest, LevelPicturesWrittenWithBackslashesAreDrawnAndBlock) {
    const Json trees = Json::array(
        {{{"model_path", "\\assets\\textures\\LochZu.PNG"}, {"pos_x", 5}, {"pos_z", 5}},
         {{"model_path", "\\assets\\images\\mauer.png"}, {"pos_x", -8}, {"pos_z", 6}, {"scale", 4}, {"blocks_walk", 1},
          {"walk_mask", {{"w", 2}, {"h", 2}, {"data", "AQEBAQ=="}}}},
         {{"model_path", "assets\\..\\..\\geheim.png"}, {"pos_x", 8}, {"pos_z", -6}, {"scale", 4}, {"blocks_walk", 1},
          {"walk_mask", {{"w", 2}, {"h", 2}, {"data", "AQEBAQ=="}}}}});
    screen->levelReady = false;
    screen->readLevelText(Json{{"arena_name", "Grube"}, {"trees", trees}}.dump());
    ASSERT_TRUE(framesUntil([&] { return screen->levelReady; }));
    ASSERT_EQ(screen->decor.size(), 3u);
    EXPECT_TRUE(screen->decor[0].isHole);
    worldFrame();
    EXPECT_EQ(recorder->quadsNamed("lochzu.svg").size(), 1u);
    EXPECT_EQ(recorder->quadsNamed("mauer.png").size(), 1u);
    EXPECT_TRUE(recorder->quadsNamed("geheim").empty());
    EXPECT_TRUE(screen->obstacleAt(-8, 6));
    EXPECT_TRUE(screen->obstacleAt(8, -6));
    EXPECT_FALSE(screen->obstacleAt(0, -6));
}

TEST_F(RenderTest, ModelDecorStandsOnTheFloorAndShowsItsDamage) {
    auto model = rendertest::readyModel("assets/models/test_statue.glb", glm::vec3(-1, -0.5f, -1), glm::vec3(1, 3, 1));
    ArenaDecor d;
    d.modelPath = "assets/models/test_statue.glb";
    d.posX = 5;
    d.scale = 0;
    ArenaDecor neg = d;
    neg.scale = -2;
    screen->decor = {d, neg};
    screen->decorHitTimer = {0.4f, 0.01f};
    worldFrame();
    const auto drawn = recorder->models(model.get());
    ASSERT_EQ(drawn.size(), 2u);
    EXPECT_NEAR(drawn[0].matrix[3].y, 0.5f, 1e-5); // scale 0 counts as 1: lowest point on the floor
    EXPECT_EQ(drawn[0].fx, 12);                    // a hit statue shows the damage look
    EXPECT_FLOAT_EQ(drawn[0].size, 0.4f);
    EXPECT_NEAR(drawn[1].matrix[1].y, -2.0f, 1e-5); // a negative scale stays
    EXPECT_EQ(drawn[1].fx, 0);
    ASSERT_EQ(drawn[0].layers.size(), 1u);
    EXPECT_EQ(drawn[0].layers[0].clip, model.get());
}

TEST_F(RenderTest, TallGrassBendsAwayFromAMovingPlayer) {
    rendertest::readyModel("assets/models/wildgras.glb", glm::vec3(-1, 0, -1), glm::vec3(1, 1, 1));
    ArenaDecor grass;
    grass.modelPath = "assets/models/wildgras.glb";
    screen->decor = {grass};
    RemotePlayer walker;
    walker.id = 8;
    walker.hasPosition = true;
    walker.moving = true;
    walker.ry = 1.5707963f; // running along +x at 6 units a second, right through the middle
    screen->world.players[8] = walker;
    for (int i = 0; i < 30; ++i) worldFrame(0.05f);
    ASSERT_EQ(screen->grassBend.size(), 1u);
    EXPECT_NEAR(screen->grassBend[0].first, 0.55f, 0.02f);
    EXPECT_NEAR(screen->grassBend[0].second, 0.0f, 0.02f);

    screen->world.players[8].moving = false; // standing still pushes nothing
    for (int i = 0; i < 60; ++i) worldFrame(0.05f);
    EXPECT_NEAR(screen->grassBend[0].first, 0.0f, 0.02f);
}

// Tall grass bends away from the nearest mover that reaches it, also across the squares movers are
// sorted into, with a crowd running far away that reaches none of it.
TEST_F(RenderTest, TallGrassBendsAwayFromTheNearestMoverAmongACrowd) {
    rendertest::readyModel("assets/models/wildgras.glb", glm::vec3(-1, 0, -1), glm::vec3(1, 1, 1)); // reach 1.1
    struct Case {
        const char* name;
        glm::vec2 grass;
        std::vector<std::pair<glm::vec2, float>> near; // place and heading of each mover near it
        glm::vec2 bend;
    } cases[] = {
        {"one across a square's edge", {1.9f, 0}, {{{2.45f, 0}, 0}}, {0, 0.275f}},
        {"the nearer of two", {-3.1f, 5}, {{{-3.1f, 5.8f}, 0}, {{-3.1f, 4.6f}, 1.5707963f}}, {0.35f, 0}},
        {"one just beyond its reach", {0, 0}, {{{1.15f, 0}, 0}}, {0, 0}},
    };
    for (const Case& c : cases) {
        ArenaDecor grass;
        grass.modelPath = "assets/models/wildgras.glb";
        grass.posX = c.grass.x;
        grass.posZ = c.grass.y;
        screen->decor = {grass};
        screen->grassBend.clear();
        screen->world.players.clear();
        int64_t id = 1;
        for (const auto& [at, heading] : c.near) {
            RemotePlayer p;
            p.id = id;
            p.hasPosition = p.moving = true;
            p.drawX = at.x, p.drawZ = at.y, p.ry = heading;
            screen->world.players[id++] = p;
        }
        for (int i = 0; i < 200; ++i) {
            RemotePlayer p;
            p.id = 1000 + i;
            p.hasPosition = p.moving = true;
            p.drawX = 40.0f + float(i % 20), p.drawZ = 40.0f + float(i / 20);
            screen->world.players[p.id] = p;
        }
        for (int i = 0; i < 30; ++i) worldFrame(0.05f);
        ASSERT_EQ(screen->grassBend.size(), 1u) << c.name;
        EXPECT_NEAR(screen->grassBend[0].first, c.bend.x, 0.02f) << c.name;
        EXPECT_NEAR(screen->grassBend[0].second, c.bend.y, 0.02f) << c.name;
    }
}

TEST_F(RenderTest, CratesDrawWhileTheyStand) {
    auto crate = rendertest::readyModel("assets/models/kiste.glb");
    auto crate2 = rendertest::readyModel("assets/models/kiste2.glb"); // odd ids take the second look
    screen->world.crates[1] = ArenaCrate{1, 0, 0, 0, 0};  // no maximum known: drawn
    screen->world.crates[2] = ArenaCrate{2, 4, 0, 0, 50}; // broken
    screen->world.crates[3] = ArenaCrate{3, 8, 0, 20, 50};
    worldFrame();
    EXPECT_EQ(recorder->models(crate.get()).size() + recorder->models(crate2.get()).size(), 2u);
    EXPECT_TRUE(recorder->quads(":eye_aura").empty()); // only pumpkins look back
}

TEST_F(RenderTest, CoinsSpinAndShowAPlaceholderWhileTheirModelLoads) {
    CoinDrop coin;
    coin.id = 4;
    coin.type = "jackpot";
    coin.x = 2;
    screen->world.coinDrops[4] = coin;
    worldFrame(0.1f);
    ASSERT_EQ(recorder->of(Kind::BlobShadow).size(), 1u);
    const auto placeholders = recorder->quads("");
    ASSERT_GE(placeholders.size(), 2u); // floor and the placeholder
    EXPECT_NEAR(placeholders.back().tint.r, gfx::hexToLinear(0xC41E3A, 1).r, 1e-6);
    EXPECT_NEAR(placeholders.back().matrix[3].y, 0.5f, 1e-6);
    EXPECT_FLOAT_EQ(screen->world.coinDrops[4].spin, 0.3f);
}

// A gold bomb coin whose pickup was sent is taken: it leaves the floor at once, and comes back
// when a failed claim releases it for a new pickup.
TEST_F(RenderTest, AGoldBombCoinIsNotDrawnOnceItsPickupWasSent) {
    auto gold = rendertest::readyModel(coinModelPath("gold"));
    GoldBombCoin lying, taken;
    lying.bombId = taken.bombId = "b1";
    lying.index = 0;
    lying.x = 3;
    taken.index = 1;
    taken.x = -3;
    taken.pickupSent = true;
    screen->world.goldBombCoins = {lying, taken};
    worldFrame();
    auto drawn = recorder->models(gold.get());
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_NEAR(drawn[0].matrix[3].x, 3.0f, 1e-6);
    EXPECT_EQ(recorder->of(Kind::BlobShadow).size(), 1u);

    screen->world.goldBombCoins[1].pickupSent = false;
    worldFrame();
    EXPECT_EQ(recorder->models(gold.get()).size(), 2u);
}

TEST_F(RenderTest, SkillPickupIconSpinsAtTheModelRateWhileTheModelLoads) {
    SkillSpawn shield;
    shield.name = "Mutige Abwehr";
    SkillSpawn speed;
    speed.name = "Intuitive Agilität";
    screen->world.skillSpawns["a"] = shield;
    screen->world.skillSpawns["b"] = speed;
    worldFrame(0.5f);
    EXPECT_FLOAT_EQ(screen->world.skillSpawns["a"].spin, 1.5f);
    EXPECT_FLOAT_EQ(screen->world.skillSpawns["b"].spin, 0.6f);
    EXPECT_EQ(recorder->quadsNamed("shield_ability.png").size(), 1u);
    EXPECT_EQ(recorder->quadsNamed("speed_ability.png").size(), 1u);
}

// Pickups take the model and icon the skill itself names: the umlaut name of the strength skill
// gets the meat model, and a name no rule knows shows the strength icon.
TEST_F(RenderTest, SkillPickupsUseTheSkillsOwnModelAndIcon) {
    auto meat = rendertest::readyModel("assets/models/fleisch.glb");
    struct Case {
        std::string name;
        bool model;
        std::string icon;
    } cases[] = {
        {"Akute Stärke", true, ""},
        {"Intuitive Agilität", false, "speed_ability.png"},
        {"Ewige Macht", false, "skill_ewige_macht.png"},
        {"speed_ability", false, "strength_ability.png"},
        {"something new", false, "strength_ability.png"},
    };
    for (const Case& c : cases) {
        screen->world.skillSpawns.clear();
        SkillSpawn spawn;
        spawn.name = c.name;
        screen->world.skillSpawns["s"] = spawn;
        worldFrame(0.1f);
        EXPECT_EQ(recorder->models(meat.get()).size(), c.model ? 1u : 0u) << c.name;
        if (!c.icon.empty()) {
            EXPECT_EQ(recorder->quadsNamed(c.icon).size(), 1u) << c.name;
        }
        EXPECT_EQ(recorder->quadsNamed("_ability.png").size() + recorder->quadsNamed("skill_ewige").size(), c.model ? 0u : 1u)
            << c.name;
    }
}

// An arena as large as an administrator's editor saves, read through the screen's level path: every
// object is kept and drawn, and the last ones still block the way (a model by its capsule, a wall
// picture by its walk mask).
TEST_F(RenderTest, AnArenaOfTenThousandObjectsIsDrawnAndBlocksWhole) {
    const auto rock = rendertest::readyModel("assets/modele/objekte/Fels.glb", glm::vec3(-1, 0, -1), glm::vec3(1, 2, 1));
    Json trees = Json::array();
    for (int i = 0; i < 9998; ++i) trees.push_back({{"model_path", "Fels.glb"}, {"pos_x", i % 100 - 50}, {"pos_z", i / 100 - 50}});
    trees.push_back({{"model_path", "/models/deko/Fels.glb"}, {"pos_x", 70}, {"pos_z", -70}});
    // A 2 x 2 mask that blocks everywhere ("AQEBAQ==" holds four bytes of 1).
    trees.push_back({{"model_path", "/img/mauer.png"}, {"pos_x", -70}, {"pos_z", 70}, {"scale", 4}, {"blocks_walk", 1},
                     {"walk_mask", {{"w", 2}, {"h", 2}, {"data", "AQEBAQ=="}}}});
    screen->levelReady = false;
    screen->readLevelText(Json{{"arena_name", "Steinbruch"}, {"trees", trees}}.dump());
    ASSERT_TRUE(framesUntil([&] { return screen->levelReady; }));
    ASSERT_FALSE(screen->decor.empty());
    EXPECT_EQ(screen->decor.back().modelPath, "/img/mauer.png");

    worldFrame();
    const auto rocks = recorder->models(rock.get());
    const auto at = [&](float x, float z) {
        return std::any_of(rocks.begin(), rocks.end(), [&](const gfx::SceneCall& c) {
            return std::fabs(c.matrix[3].x - x) < 1e-3f && std::fabs(c.matrix[3].z - z) < 1e-3f;
        });
    };
    EXPECT_TRUE(at(-50, -50));
    EXPECT_TRUE(at(47, 49)); // the 9998th
    EXPECT_TRUE(at(70, -70));
    EXPECT_FALSE(recorder->quadsNamed("img/mauer.png").empty());

    EXPECT_TRUE(screen->obstacleAt(70, -70));
    EXPECT_TRUE(screen->obstacleAt(-70, 70));
    EXPECT_FALSE(screen->obstacleAt(72, 0));
}

// Thousands of blocking fence pictures repeated at the centre, and a few more of them elsewhere:
// each placement still blocks where it lies and only there, and the repeated fence is drawn once.
TEST_F(RenderTest, RepeatedBlockingPicturesStillBlockAtEachPlacementAndDrawOnce) {
    const std::string fence = R"("model_path":"/assets/images/arena/zaun.png","blocks_walk":1,"scale":2,)"
                              R"("walk_mask":{"w":2,"h":2,"data":"AQEBAQ=="})";
    std::string trees = "[";
    for (int i = 0; i < 5000; ++i) trees += "{" + fence + "},";
    trees += "{" + fence + R"(,"pos_x":20,"pos_z":20},{)" + fence + R"(,"pos_x":-30,"pos_z":10,"rotation":0.7}])";
    screen->levelReady = false;
    screen->readLevelText(R"({"arena_name":"Zaunfeld","trees":)" + trees + "}");
    ASSERT_TRUE(framesUntil([&] { return screen->levelReady; }));
    ASSERT_EQ(screen->decor.size(), 5002u);
    EXPECT_TRUE(screen->obstacleAt(0, 0));
    EXPECT_TRUE(screen->obstacleAt(0.8f, -0.8f));
    EXPECT_TRUE(screen->obstacleAt(20, 20));
    EXPECT_TRUE(screen->obstacleAt(19.3f, 20.6f));
    EXPECT_TRUE(screen->obstacleAt(-30, 10));
    EXPECT_FALSE(screen->obstacleAt(1.3f, 0));
    EXPECT_FALSE(screen->obstacleAt(10, 10));
    EXPECT_FALSE(screen->obstacleAt(21.3f, 20));

    worldFrame();
    const auto fences = recorder->quadsNamed("assets/images/arena/zaun.png");
    EXPECT_EQ(std::count_if(fences.begin(), fences.end(),
                            [](const auto& c) { return std::fabs(c.matrix[3].x) < 1e-4f && std::fabs(c.matrix[3].z) < 1e-4f; }),
              1);
}

// A level may name one picture many ways (case, "./" and "//", the web root's "public/"): the
// server is asked for it once, one file is stored in the public folder, one texture is made, and
// every placement is drawn with that file.
TEST_F(RenderTest, OnePictureHoweverTheLevelSpellsItIsOneDownloadOneFileAndOneTexture) {
    fakes::FakeTextures textures;
    assets::init(app->config.public_root, app->config.web_base.c_str(), app->config.public_root);
    setAssetRoot(&app->config);
    web.on("GET", "assets/images/Zaun.png",
           fakes::Reply{200, fakes::encodePng(fakes::gradientImage(8, 16, 0x336699, 0x99CC33), 8, 16), "image/png"});
    const std::vector<std::string> spellings = {
        "/assets/images/Zaun.png", "assets/images/zaun.PNG",        "./assets/images/zaun.png",
        "assets//images/zaun.png", "public/ASSETS/Images/ZAUN.png",
    };
    Json trees = Json::array();
    for (size_t i = 0; i < spellings.size(); ++i)
        trees.push_back({{"model_path", spellings[i]}, {"pos_x", float(i) * 3 - 9}, {"pos_z", 2}, {"scale", 2}, {"upright", 1}});
    screen->levelReady = false;
    screen->readLevelText(Json{{"arena_name", "Zaungrube"}, {"trees", trees}}.dump());
    ASSERT_TRUE(framesUntil([&] { return screen->levelReady; }));
    ASSERT_EQ(screen->decor.size(), spellings.size());

    // Frames until the picture is made, then a few more in which every name has had its turn.
    for (const auto end = testsupport::waitDeadline(); fakes::texturesMade() == 0 && std::chrono::steady_clock::now() < end;) {
        uploadDecodedTextures();
        worldFrame();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    for (int i = 0; i < 3; ++i) {
        uploadDecodedTextures();
        worldFrame();
    }
    size_t fences = 0;
    for (const auto& quad : recorder->quadsNamed("")) fences += lowerAscii(quad.name).ends_with("/assets/images/zaun.png");
    EXPECT_EQ(fences, spellings.size()) << "every placement drawn";
    EXPECT_EQ(fakes::texturesMade(), 1);
    std::vector<std::string> asked;
    for (const fakes::RecordedRequest& r : web.requests())
        if (!r.path.starts_with("api/")) asked.push_back(r.path);
    EXPECT_EQ(asked, std::vector<std::string>{"assets/images/Zaun.png"});
    std::vector<std::string> stored;
    const std::filesystem::path pictures = std::filesystem::path(app->config.public_root) / "assets";
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(pictures, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        if (it->is_regular_file()) stored.push_back(std::filesystem::relative(it->path(), pictures).generic_string());
    EXPECT_EQ(stored, std::vector<std::string>{"images/Zaun.png"});
    forgetAssetRoot(&app->config);
    assets::shutdown();
}

// An arena of more distinct pictures than a frame draws: the frame shows those around the camera,
// leaves out the far corner, says so once in the log, and a wall in that corner still blocks.
TEST_F(RenderTest, AnArenaBeyondWhatAFrameDrawsShowsTheViewAndStillBlocksEverywhere) {
    std::string trees = "[";
    for (int i = 0; i < 200 * 200; ++i) {
        const float x = -74.625f + 0.75f * float(i % 200), z = -74.625f + 0.75f * float(i / 200);
        trees += R"({"model_path":"/img/blume.png","scale":0.5,"pos_x":)" + std::to_string(x) + R"(,"pos_z":)" +
                 std::to_string(z) + "},";
    }
    trees += R"({"model_path":"/img/mauer.png","pos_x":-70,"pos_z":70,"scale":4,"blocks_walk":1,)"
             R"("walk_mask":{"w":2,"h":2,"data":"AQEBAQ=="}}])";
    screen->levelReady = false;
    screen->readLevelText(R"({"arena_name":"Blumenwiese","trees":)" + trees + "}");
    ASSERT_TRUE(framesUntil([&] { return screen->levelReady; }));
    ASSERT_EQ(screen->decor.size(), 40001u);

    worldFrame();
    worldFrame();
    const auto flowers = recorder->quadsNamed("img/blume.png");
    auto drawnNear = [&](float x, float z) {
        return std::any_of(flowers.begin(), flowers.end(), [&](const auto& c) {
            return std::fabs(c.matrix[3].x - x) < 0.4f && std::fabs(c.matrix[3].z - z) < 0.4f;
        });
    };
    EXPECT_TRUE(drawnNear(0, 0));
    EXPECT_TRUE(drawnNear(8, -6));
    EXPECT_FALSE(drawnNear(-70, 70));
    EXPECT_TRUE(recorder->quadsNamed("img/mauer.png").empty());
    EXPECT_LT(flowers.size(), screen->decor.size());
    EXPECT_EQ(testsupport::occurrences(log.text(), "je Bild"), 1u) << log.text();

    EXPECT_TRUE(screen->obstacleAt(-70, 70));
    EXPECT_FALSE(screen->obstacleAt(-60, 60));
}

// Decor that costs a frame more than it can draw, though far fewer entries than the count a frame
// draws: pictures piled a millimetre apart under the player, and heavy models side by side. The
// frame draws those nearest the player up to its budget of covered view and triangles, leaves the
// farthest out, and a piled fence still blocks where it lies.
TEST_F(RenderTest, DecorBeyondWhatAFrameCanAffordDrawsTheNearestWithinItsBudget) {
    gfx::CpuModel heavy;
    heavy.ok = true;
    heavy.boundsMin = glm::vec3(-0.4f, 0, -0.4f);
    heavy.boundsMax = glm::vec3(0.4f, 1, 0.4f);
    heavy.primitives.push_back({0, 300000}); // a hundred thousand triangles
    gfx::Model::put("assets/modele/objekte/Schwer.glb", gfx::Model::fromCpu("Schwer", std::move(heavy)));
    struct Case {
        const char* name;
        std::string entry; // the fields of each entry but its place
        int count;
        float spacing;
        bool fence;
    } cases[] = {
        {"piled pictures", R"("model_path":"/img/zaun.png","scale":8,"blocks_walk":1,)"
                           R"("walk_mask":{"w":2,"h":2,"data":"AQEBAQ=="})",
         4000, 0.001f, true},
        {"heavy models", R"("model_path":"Schwer.glb")", 100, 1.0f, false},
    };
    for (const Case& c : cases) {
        std::string trees = "[";
        for (int i = 0; i < c.count; ++i)
            trees += std::string(i ? "," : "") + "{" + c.entry + R"(,"pos_x":)" + std::to_string(c.spacing * float(i % 10)) +
                     R"(,"pos_z":)" + std::to_string(c.spacing * float(i / 10)) + "}";
        screen->decor.clear(); // levels add up; each case stands alone
        screen->levelReady = false;
        screen->readLevelText(R"({"arena_name":"Stapel","trees":)" + trees + "]}");
        ASSERT_TRUE(framesUntil([&] { return screen->levelReady; })) << c.name;
        ASSERT_EQ(screen->decor.size(), size_t(c.count)) << c.name;

        // The gladiator spawns at a random point of the level; nearest is judged from the first entry.
        screen->playerX = 0;
        screen->playerZ = 0;
        worldFrame();
        std::vector<gfx::SceneCall> drawn;
        for (const gfx::SceneCall& call : recorder->calls())
            if ((call.kind == Kind::Quad && call.name.find("img/zaun.png") != std::string::npos) || call.kind == Kind::Model)
                drawn.push_back(call);
        const glm::mat4 projView = glm::make_mat4(screen->projMatrix.data()) * glm::make_mat4(screen->viewMatrix.data());
        double share = 0, triangles = 0;
        for (const gfx::SceneCall& call : drawn) {
            const bool quad = call.kind == Kind::Quad;
            share += gfx::viewShare(projView * call.matrix, quad ? glm::vec3(-0.5f, -0.5f, 0) : glm::vec3(-0.4f, 0, -0.4f),
                                    quad ? glm::vec3(0.5f, 0.5f, 0) : glm::vec3(0.4f, 1, 0.4f));
            triangles += quad ? 2 : 100000;
        }
        EXPECT_GT(drawn.size(), 0u) << c.name;
        EXPECT_LT(drawn.size(), size_t(c.count)) << c.name;
        EXPECT_LE(share, gfx::kPlacedCoverBudget) << c.name;
        EXPECT_LE(triangles, gfx::kPlacedTriangleBudget) << c.name;
        auto drawnAt = [&](float x, float z) {
            return std::any_of(drawn.begin(), drawn.end(), [&](const gfx::SceneCall& call) {
                return std::fabs(call.matrix[3].x - x) < 1e-4f && std::fabs(call.matrix[3].z - z) < 1e-4f;
            });
        };
        const int last = c.count - 1;
        EXPECT_TRUE(drawnAt(0, 0)) << c.name;
        EXPECT_FALSE(drawnAt(c.spacing * float(last % 10), c.spacing * float(last / 10))) << c.name;
        if (c.fence) {
            EXPECT_TRUE(screen->obstacleAt(0.2f, 0.2f));
        }
    }
}

namespace {

// A ready model of so many triangles (and no mesh) within lo..hi.
void heavyModel(const std::string& path, size_t triangles, glm::vec3 lo, glm::vec3 hi) {
    gfx::CpuModel cpu;
    cpu.ok = true;
    cpu.boundsMin = lo;
    cpu.boundsMax = hi;
    cpu.primitives.push_back({0, uint32_t(triangles * 3)});
    gfx::Model::put(path, gfx::Model::fromCpu(path, std::move(cpu)));
}

std::string placed(const std::string& model, float x, float z) {
    return R"({"model_path":")" + model + R"(","pos_x":)" + std::to_string(x) + R"(,"pos_z":)" + std::to_string(z) + "}";
}

} // namespace

// A ground model covering the arena, listed first, and small trees beside the view, nearer the
// player than the ground's centre: the frame spends its budget on the ground in view, so the
// plate under the gladiator stays, and the trees out of view get what is left.
TEST_F(RenderTest, ALargeModelInViewIsDrawnBeforeSmallOnesOutOfView) {
    heavyModel("assets/modele/objekte/Boden.glb", 1950000, glm::vec3(-75, 0, -75), glm::vec3(75, 0.2f, 75));
    heavyModel("assets/modele/objekte/Baeumchen.glb", 2000, glm::vec3(-0.4f, 0, -0.4f), glm::vec3(0.4f, 1, 0.4f));
    std::string trees = "[" + placed("Boden.glb", 0, 0);
    for (int i = 0; i < 300; ++i) trees += "," + placed("Baeumchen.glb", 20.0f + float(i / 10), float(i % 10) - 5.0f);
    screen->levelReady = false;
    screen->readLevelText(R"({"arena_name":"Bodenplatte","trees":)" + trees + "]}");
    ASSERT_TRUE(framesUntil([&] { return screen->levelReady; }));
    screen->playerX = 14;
    screen->playerZ = 0;
    for (const double step : {2.0, 1.0 / 60}) {
        for (int i = 0; i < 20; ++i) {
            now += step;
            worldFrame();
        }
        std::vector<glm::vec3> drawn;
        for (const gfx::SceneCall& call : recorder->calls())
            if (call.kind == Kind::Model) drawn.push_back(glm::vec3(call.matrix[3]));
        auto drawnAt = [&](float x, float z) {
            return std::any_of(drawn.begin(), drawn.end(),
                               [&](const glm::vec3& p) { return std::fabs(p.x - x) < 1e-3f && std::fabs(p.z - z) < 1e-3f; });
        };
        EXPECT_TRUE(drawnAt(0, 0)) << "frames of " << step << " s";
        EXPECT_FALSE(drawnAt(49, 4)) << "frames of " << step << " s";
    }
}

// The decor budget follows how long frames take: slow frames draw the nearest within what a slow
// machine draws, quick ones earn the rest; a normal level is drawn whole in list order either way.
TEST_F(RenderTest, TheDecorBudgetFollowsHowLongFramesTake) {
    heavyModel("assets/modele/objekte/Schwer.glb", 100000, glm::vec3(-0.4f, 0, -0.4f), glm::vec3(0.4f, 1, 0.4f));
    heavyModel("assets/modele/objekte/Tanne.glb", 1500, glm::vec3(-1, 0, -1), glm::vec3(1, 4, 1));
    std::string heavy = "[", normal = "[";
    std::vector<glm::vec2> normalPlaces;
    for (int i = 0; i < 100; ++i) heavy += std::string(i ? "," : "") + placed("Schwer.glb", float(i % 10), float(i / 10));
    for (int i = 0; i < 60; ++i) {
        const glm::vec2 at(float(i % 12) * 2.5f - 14, float(i / 12) * 4.0f - 10);
        normalPlaces.push_back(at);
        normal += std::string(i ? "," : "") + placed("Tanne.glb", at.x, at.y);
    }
    struct Case {
        const char* name;
        std::string trees;
        double frameSeconds;
        bool whole;         // every entry drawn, in list order
        double leastTriangles, mostTriangles;
    } cases[] = {
        {"heavy models, slow frames", heavy + "]", 2.0, false, 100000, gfx::kPlacedTriangleFloor},
        {"heavy models, quick frames", heavy + "]", 1.0 / 60, false, gfx::kPlacedTriangleFloor + 1, gfx::kPlacedTriangleBudget},
        {"a normal level, slow frames", normal + "]", 2.0, true, 0, gfx::kPlacedTriangleFloor},
        {"a normal level, quick frames", normal + "]", 1.0 / 60, true, 0, gfx::kPlacedTriangleFloor},
    };
    for (const Case& c : cases) {
        screen->decor.clear();
        screen->levelReady = false;
        screen->readLevelText(R"({"arena_name":"Takt","trees":)" + c.trees + "}");
        ASSERT_TRUE(framesUntil([&] { return screen->levelReady; })) << c.name;
        screen->playerX = 0;
        screen->playerZ = 0;
        for (int i = 0; i < 20; ++i) {
            now += c.frameSeconds;
            worldFrame();
        }
        std::vector<glm::vec2> drawn;
        double triangles = 0;
        for (const gfx::SceneCall& call : recorder->calls())
            if (call.kind == Kind::Model) {
                drawn.push_back(glm::vec2(call.matrix[3].x, call.matrix[3].z));
                triangles += double(call.model->triangles());
            }
        EXPECT_GE(triangles, c.leastTriangles) << c.name;
        EXPECT_LE(triangles, c.mostTriangles) << c.name;
        if (c.whole) {
            ASSERT_EQ(drawn.size(), normalPlaces.size()) << c.name;
            for (size_t i = 0; i < drawn.size(); ++i) EXPECT_NEAR(glm::length(drawn[i] - normalPlaces[i]), 0, 1e-3f) << c.name;
        } else {
            EXPECT_TRUE(std::any_of(drawn.begin(), drawn.end(), [](glm::vec2 p) { return glm::length(p) < 1e-3f; })) << c.name;
        }
    }
}
