#include "tests/arena/arena_fixture.h"

#include "app/line_limit.h"
#include "app/asset_path.h"
#include "ui/localization.h"
#include "ui/widgets.h"
#include "tests/fakes/http_environment.h"

#include <set>
#include "tests/fakes/wait_limit.h"

using arenatest::ArenaTest;

namespace {

class LevelTest : public ArenaTest {
protected:
    // Runs the level step until a reply has been taken or a retry is waiting.
    bool levelSettled() {
        return framesUntilLevel([&] { return screen->levelReady || screen->levelRetryAt > 0 || screen->levelAwaitingPassword; });
    }
    bool framesUntilLevel(const std::function<bool()>& done) {
        const auto end = testsupport::waitDeadline();
        while (std::chrono::steady_clock::now() < end) {
            screen->loadLevel();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }
};

} // namespace

TEST_F(LevelTest, APreloadedLevelOfTheSameArenaIsUsedWithoutARequest) {
    app->session.preloadedLevel = R"({"arena_name":"Vorgeladen"})";
    app->session.preloadedLevelLeague = 3;
    open();
    EXPECT_TRUE(app->session.preloadedLevel.empty());
    EXPECT_EQ(app->session.preloadedLevelLeague, 0);
    ASSERT_TRUE(levelSettled());
    EXPECT_TRUE(screen->levelReady);
    EXPECT_EQ(screen->arenaDisplayName, "Vorgeladen");
    EXPECT_EQ(app->session.arenaName, "Vorgeladen");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(web.count("api/get_level.php"), 0u);
}

TEST_F(LevelTest, APreloadedLevelOfAnotherArenaStaysAndTheLevelIsFetched) {
    app->session.preloadedLevel = R"({"arena_name":"Andere"})";
    app->session.preloadedLevelLeague = 4;
    open();
    ASSERT_TRUE(levelSettled());
    EXPECT_EQ(app->session.preloadedLevel, R"({"arena_name":"Andere"})");
    EXPECT_EQ(web.last("api/get_level.php")->query, "league=3");
    EXPECT_EQ(screen->arenaDisplayName, "Sandgrube");
    ASSERT_EQ(screen->spawnLines.size(), 1u);
    EXPECT_TRUE(log.contains("Arena geladen: floor= decor=0 spawnLines=1"));
}

// A level of 5000 objects and 2000 enemy kinds, fetched or handed over by the loading screen: read on
// the worker, every object kept, the enemy kinds cut to the level's limit with a log line, and the
// arena goes on to join.
TEST_F(LevelTest, AWideLevelKeepsEveryObjectCutsItsEnemyKindsAndTheArenaStillJoins) {
    Json trees = Json::array(), enemies = Json::array();
    for (int i = 0; i < 5000; ++i) trees.push_back({{"model_path", "assets/models/baum.glb"}, {"pos_x", i % 50}, {"pos_z", i}});
    for (int i = 0; i < 2000; ++i) enemies.push_back({{"id", i + 1}, {"scale", 1.5}});
    const std::string wide = Json{{"arena_name", "Wald"}, {"trees", trees}, {"enemies", enemies}}.dump();
    for (const bool preloaded : {false, true}) {
        SCOPED_TRACE(preloaded ? "preloaded" : "fetched");
        const size_t logFrom = log.text().size();
        // Sent uncompressed: the fake server's compression of a reply this long would cost the test seconds.
        web.on("GET", "api/get_level.php", fakes::Reply{200, wide, "application/octet-stream"});
        if (preloaded) {
            app->session.preloadedLevel = wide;
            app->session.preloadedLevelLeague = 3;
        }
        const size_t asked = web.count("api/get_level.php");
        open();
        ASSERT_TRUE(framesUntil([&] { return screen->levelReady && screen->joined; }));
        EXPECT_EQ(screen->arenaDisplayName, "Wald");
        ASSERT_FALSE(screen->decor.empty());
        EXPECT_EQ(screen->decor.front().posZ, 0);
        EXPECT_EQ(screen->decor.back().posZ, 4999);
        EXPECT_EQ(screen->enemyDefs.size(), kMaxLevelEnemyDefs);
        const std::string logged = log.text().substr(logFrom);
        EXPECT_EQ(logged.find("Level: trees"), std::string::npos);
        EXPECT_EQ(logged.find("Dekor"), std::string::npos);
        EXPECT_NE(logged.find("Level: enemies hat 2000 Einträge, nur 1024 übernommen"), std::string::npos);
        EXPECT_EQ(web.count("api/get_level.php"), asked + (preloaded ? 0 : 1));
    }
}

// Ids are the back end's database ids, far above any coordinate (and above a float's whole numbers):
// an arena the level names only by its id is called by that id, and a crate of such an id that
// breaks is found where it stands.
TEST_F(LevelTest, IdsAboveTenMillionKeepTheirValue) {
    web.on("GET", "api/get_level.php", fakes::Reply{200, R"({"arena_id":16777217,"halloween_event":1,
        "halloween_crate_effects":[{"effect":"net","chance":100}]})"});
    joinArena();
    ASSERT_TRUE(framesUntil([&] { return screen->levelReady; }));
    EXPECT_EQ(screen->arenaDisplayName, "Arena 16777217");

    screen->world.crates[12345679] = ArenaCrate{12345679, 7, 8, 0, 0};
    arena.sendToAll(R"({"t":"crate_destroy","id":12345679,"destroyer_id":77})");
    ASSERT_TRUE(framesUntil([&] { return !screen->crateEffectPoints.empty(); }));
    EXPECT_EQ(screen->crateEffectPoints.back().x, 7);
    EXPECT_EQ(screen->crateEffectPoints.back().z, 8);
}

TEST_F(LevelTest, APreloadedTextThatIsNoLevelShowsTheInvalidAnswerError) {
    const char* texts[] = {"[1,2,3]", "{\"arena_name\":", "<html>kaputt</html>"};
    for (const char* text : texts) {
        app->session.preloadedLevel = text;
        app->session.preloadedLevelLeague = 3;
        open();
        ASSERT_TRUE(levelSettled()) << text;
        EXPECT_EQ(screen->levelError, "get_level.php: ungültige Antwort (HTTP 200)") << text;
        EXPECT_TRUE(log.contains(std::string("get_level.php: ungültige Antwort (HTTP 200) ") + text)) << text;
    }
    // The session goes on to join the arena as with any refused level.
    ASSERT_TRUE(framesUntil([&] { return screen->joined; }));
}

TEST_F(LevelTest, ARefusedArenaIsAskedAgainThreeTimesThenShowsTheMessage) {
    web.on("GET", "api/get_level.php", fakes::Reply{200, R"({"league_forbidden":2,"message":"Noch gesperrt"})"});
    open();
    const double delays[] = {0.45, 0.95, 1.6};
    for (double delay : delays) {
        ASSERT_TRUE(levelSettled());
        EXPECT_FALSE(screen->levelReady);
        EXPECT_NEAR(screen->levelRetryAt - now, delay, 1e-9);
        const size_t asked = web.count("api/get_level.php");
        now = screen->levelRetryAt - 0.01;
        screen->loadLevel();
        EXPECT_EQ(web.count("api/get_level.php"), asked);
        now = screen->levelRetryAt;
        screen->loadLevel();
        // The deadline is taken; a refusal answered within that same call sets the next one.
        EXPECT_NE(screen->levelRetryAt, now);
        ASSERT_TRUE(framesUntilLevel([&] { return web.count("api/get_level.php") == asked + 1; }));
    }
    ASSERT_TRUE(framesUntilLevel([&] { return screen->levelReady; }));
    EXPECT_EQ(screen->levelError, "Noch gesperrt");
    EXPECT_EQ(web.count("api/get_level.php"), 4u);
}

TEST_F(LevelTest, OnlyTheBooleanTrueAsksForAPassword) {
    web.on("GET", "api/get_level.php", fakes::Reply{200, R"({"arena_password_required":1,"arena_name":"Offen"})"});
    open();
    ASSERT_TRUE(levelSettled());
    EXPECT_TRUE(screen->levelReady);
    EXPECT_FALSE(screen->passwordPromptOpen);
    EXPECT_EQ(screen->arenaDisplayName, "Offen");

    web.on("GET", "api/get_level.php",
           fakes::Reply{200, R"({"arena_password_required":true,"arena_id":8,"arena_name":"Privat","floor_texture":"x.png"})"});
    open();
    ASSERT_TRUE(levelSettled());
    EXPECT_FALSE(screen->levelReady);
    EXPECT_TRUE(screen->levelAwaitingPassword);
    EXPECT_TRUE(screen->passwordPromptOpen);
    EXPECT_EQ(screen->chosenArena.id, 8);
    EXPECT_EQ(screen->chosenArena.name, "Privat");
    EXPECT_TRUE(screen->chosenArena.passwordRequired);
    EXPECT_EQ(screen->chosenArena.maxPlayers, 35);
    EXPECT_TRUE(screen->floorTexture.empty()); // nothing else of that reply is applied

    // The prompt names the arena by "arena_name" alone: a bare "name" leaves it unnamed.
    web.on("GET", "api/get_level.php", fakes::Reply{200, R"({"arena_password_required":true,"arena_id":9,"name":"Hinterhof"})"});
    open();
    ASSERT_TRUE(levelSettled());
    EXPECT_TRUE(screen->passwordPromptOpen);
    EXPECT_EQ(screen->chosenArena.id, 9);
    EXPECT_EQ(screen->chosenArena.name, "");
}

TEST_F(LevelTest, AnswersThatAreNoLevelShowTheInvalidAnswerError) {
    struct Case {
        fakes::Reply reply;
        std::string error;
    } cases[] = {
        {{200, "[1,2,3]"}, "get_level.php: ungültige Antwort (HTTP 200)"},
        {{502, "<html>Bad Gateway</html>"}, "get_level.php: ungültige Antwort (HTTP 502)"},
        {{200, std::string(100000, '[')}, "get_level.php: ungültige Antwort (HTTP 200)"},
    };
    for (const Case& c : cases) {
        web.on("GET", "api/get_level.php", c.reply);
        open();
        screen->switchInProgress = screen->awaitingSwitchLevel = true;
        ASSERT_TRUE(levelSettled());
        EXPECT_TRUE(screen->levelReady);
        EXPECT_EQ(screen->levelError, c.error);
        EXPECT_FALSE(screen->switchInProgress);
        EXPECT_FALSE(screen->awaitingSwitchLevel);
    }
    EXPECT_TRUE(log.contains("get_level.php: ungültige Antwort (HTTP 502) <html>Bad Gateway</html>"));
}

TEST_F(LevelTest, AnErrorIsShownButTheRestOfTheLevelApplies) {
    struct Case {
        const char* body;
        std::string error;
    } cases[] = {
        {R"({"error":0,"arena_name":"A","level_label":"L"})", "0"},
        {R"({"error":"","arena_name":"A","level_label":"L"})", tr("load.enterFail")},
        {R"({"success":false,"message":"Kaputt","arena_name":"A","level_label":"L"})", "Kaputt"},
        {R"({"error":null,"success":true,"arena_name":"A","level_label":"L"})", ""},
    };
    for (const Case& c : cases) {
        web.on("GET", "api/get_level.php", fakes::Reply{200, c.body});
        open();
        ASSERT_TRUE(levelSettled());
        EXPECT_EQ(screen->levelError, c.error) << c.body;
        EXPECT_EQ(screen->levelLabel, "L") << c.body;
    }
}

TEST_F(LevelTest, TheLevelsItemRangesApplyWhenValid) {
    struct Case {
        const char* body;
        float sleep, blend, net;
    } cases[] = {
        {R"({"range_sleep_apply_m":8,"range_blend_apply_m":"7.5","range_net_throw_m":100})", 8, 7.5f, 100},
        {R"({"range_sleep_apply_m":120,"range_blend_apply_m":0.5,"range_net_throw_m":null})", 17, 17, 12},
        {R"({"arena_name":"Ohne"})", 17, 17, 12},
    };
    for (const Case& c : cases) {
        web.on("GET", "api/get_level.php", fakes::Reply{200, c.body});
        open();
        ASSERT_TRUE(levelSettled()) << c.body;
        EXPECT_FLOAT_EQ(screen->throwRanges[1], c.sleep) << c.body;
        EXPECT_FLOAT_EQ(screen->throwRanges[2], c.blend) << c.body;
        EXPECT_FLOAT_EQ(screen->throwRanges[3], c.net) << c.body;
    }
}

// A later level that sends a number it keeps when absent as null, as text without a number, as an
// object or as an array leaves it as the first level set it; its texts sent as null stay too.
TEST_F(LevelTest, AMemberWithoutANumberLeavesTheLevelsValueAsItWas) {
    web.on("GET", "api/get_level.php", fakes::Reply{200, R"({"damage_flame_pct":30,"companion_pve_damage_pct":40,
"companion_pvp_damage_pct":50,"crate_scale":2,"crate_rotation_y_deg":10,"range_sleep_apply_m":8,
"skill_versus_attack_mult":2,"floor_texture":"boden.png","level_label":"Erste"})"});
    open();
    ASSERT_TRUE(levelSettled());
    for (const char* empty : {"null", R"("viel")", "{}", "[1]"}) {
        SCOPED_TRACE(empty);
        std::string body = R"({"floor_texture":null,"level_label":null)";
        for (const char* key : {"damage_flame_pct", "companion_pve_damage_pct", "companion_pvp_damage_pct", "crate_scale",
                                "crate_rotation_y_deg", "range_sleep_apply_m", "skill_versus_attack_mult"})
            body += std::string(",\"") + key + "\":" + empty;
        web.on("GET", "api/get_level.php", fakes::Reply{200, body + "}"});
        screen->requestLevel();
        screen->levelReady = false;
        ASSERT_TRUE(levelSettled());
        EXPECT_EQ(screen->flameDamagePct, 30);
        EXPECT_EQ(screen->companionPveDamagePct, 40);
        EXPECT_EQ(screen->companionPvpDamagePct, 50);
        EXPECT_EQ(screen->crateScale, 2);
        EXPECT_EQ(screen->crateRotationYDeg, 10);
        EXPECT_EQ(screen->throwRanges[1], 8);
        EXPECT_EQ(screen->skillVersusAttackMult, 2);
        EXPECT_EQ(screen->floorTexture, "boden.png");
        EXPECT_EQ(screen->levelLabel, "Erste");
    }
}

TEST_F(LevelTest, ARefusedSwitchGoesBackOnceToTheArenaLeft) {
    web.on("GET", "api/get_level.php?league=3", fakes::Reply{200, R"({"league_forbidden":true})"});
    open();
    screen->switchInProgress = screen->awaitingSwitchLevel = true;
    screen->previousArenaId = 2;
    // The way back is a switch of its own to the arena left, whose level is taken.
    ASSERT_TRUE(framesUntilLevel([&] { return app->session.arenaId == 2 && screen->levelReady && !screen->awaitingSwitchLevel; }));
    EXPECT_EQ(web.last("api/get_level.php")->query, "league=2");
    EXPECT_FALSE(screen->switchInProgress);
    EXPECT_TRUE(screen->levelError.empty());
    EXPECT_EQ(screen->levelRetryAt, 0); // no retries during a switch
}

TEST_F(LevelTest, ARefusedWayBackEndsWithTheMessage) {
    web.on("GET", "api/get_level.php", fakes::Reply{200, R"({"league_forbidden":true})"});
    open();
    screen->switchInProgress = screen->awaitingSwitchLevel = true;
    screen->previousArenaId = 2;
    ASSERT_TRUE(framesUntilLevel([&] { return !screen->levelError.empty(); }));
    EXPECT_EQ(screen->levelError, tr("load.enterFail"));
    EXPECT_EQ(app->session.arenaId, 2);
    EXPECT_EQ(web.count("api/get_level.php"), 2u); // no second fallback
    EXPECT_FALSE(screen->levelSwitchRequested);
    EXPECT_FALSE(screen->awaitingSwitchLevel);
    EXPECT_FALSE(screen->switchInProgress);
}

TEST_F(LevelTest, ACompletedSwitchPlacesThePlayerAndRestartsTheHoles) {
    open();
    screen->switchInProgress = screen->awaitingSwitchLevel = true;
    screen->holeOpen = screen->holeOpenedByServer = true;
    screen->joinableArenaIds = {4, 5};
    screen->statusText = "x";
    now = 1010;
    ASSERT_TRUE(levelSettled());
    EXPECT_FALSE(screen->switchInProgress);
    EXPECT_FALSE(screen->holeOpen || screen->holeOpenedByServer);
    EXPECT_EQ(screen->lingerIgnoreUntil, 1014);
    EXPECT_EQ(screen->holesOpenAt, 1045);
    EXPECT_TRUE(screen->joinableArenaIds.empty());
    EXPECT_TRUE(screen->spawnPlaced);
    EXPECT_TRUE(screen->statusText.empty());
}

TEST_F(LevelTest, DecorAndEnemiesAccumulateAcrossLoadsWhileSpawnLinesAreReplaced) {
    web.on("GET", "api/get_level.php",
           fakes::Reply{200, R"({"trees":[{"model_path":"assets/models/baum.glb"},{"pos_x":1}],"enemies":[{"id":"4","scale":1.5}],
"player_spawn_lines":[{"points":[{"x":0,"z":0},{"x":1,"z":1}]}],"halloween_candy":3})"});
    open();
    ASSERT_TRUE(levelSettled());
    screen->halloweenHelmSent = true;
    screen->requestLevel();
    screen->levelReady = false;
    ASSERT_TRUE(levelSettled());
    EXPECT_EQ(screen->decor.size(), 2u);
    EXPECT_EQ(screen->enemyDefs.size(), 1u);
    EXPECT_EQ(screen->enemyDefs[4].scale, "1.5");
    EXPECT_EQ(screen->spawnLines.size(), 1u);
    EXPECT_FALSE(screen->halloweenHelmSent); // announced again after every load
    EXPECT_EQ(app->session.eventCandy, 3);
}

// Asset paths from the level and from the arena server are cut by their field's own rule first
// (the part from "assets/" on, the leading slashes, or kept for the reader that cuts it), and only
// then, with Windows separators turned, refused when they could climb out of the asset root: a
// server that writes addresses, rooted paths or backslashes still shows its weapons, enemies, decor,
// floor and overlay.
TEST_F(LevelTest, AssetPathsAreCutByTheirFieldsRuleBeforeTheyAreChecked) {
    struct Row {
        const char* field;
        const char* sent;
        const char* kept; // "" = refused with a log line
    };
    const Row rows[] = {
        {"decor model_path", "https://cdn.example/pub/assets/models/tanne.glb", "https://cdn.example/pub/assets/models/tanne.glb"},
        {"decor model_path", "/assets/images/arena/zaun.png", "/assets/images/arena/zaun.png"},
        {"decor model_path", "/textures/zaun.png", "/textures/zaun.png"},
        {"decor model_path", "/assets/../../zaun.png", ""},
        {"decor model_path", "\\assets\\textures\\LochZu.PNG", "\\assets\\textures\\LochZu.PNG"},
        {"decor model_path", "assets\\..\\..\\zaun.png", ""},
        // An address is drawn as the plain floor.
        {"floor_texture", "https://cdn.example/pub/assets/textures/sand.png", "https://cdn.example/pub/assets/textures/sand.png"},
        {"floor_texture", "/assets/textures/sand.png", "assets/textures/sand.png"},
        {"floor_texture", "/textures/sand.png", "textures/sand.png"},
        {"floor_texture", "/assets/../../sand.png", ""},
        {"floor_texture", "\\assets\\textures\\sand.png", "assets/textures/sand.png"},
        {"walk_block_overlay", "https://cdn.example/pub/assets/overlays/block.png", "assets/overlays/block.png"},
        {"walk_block_overlay", "/assets/overlays/block.png", "assets/overlays/block.png"},
        {"walk_block_overlay", "/textures/block.png", "textures/block.png"},
        {"walk_block_overlay", "/assets/../../block.png", ""},
        {"special_weapon", "https://cdn.example/pub/assets/models/axt.glb", "assets/models/axt.glb"},
        {"special_weapon", "/assets/models/axt.glb", "assets/models/axt.glb"},
        {"special_weapon", "/textures/axt.glb", "/textures/axt.glb"},
        {"special_weapon", "/assets/../../axt.glb", ""},
        {"special_weapon", "assets\\models\\lanze.glb", "assets\\models\\lanze.glb"},
        {"special_weapon", "..\\..\\lanze.glb", ""},
        // An address left whole names no file here; the weapon is then not drawn.
        {"special_weapon", "http://cdn.example.com/waffen/axt.glb", "http://cdn.example.com/waffen/axt.glb"},
        {"name", "https://cdn.example/pub/assets/models/axt.glb", "assets/models/axt.glb"},
        {"name", "/assets/models/axt.glb", "assets/models/axt.glb"},
        {"name", "/textures/axt.glb", "/textures/axt.glb"},
        {"name", "/assets/../../beil.glb", ""},
        // The model choice cuts an enemy's path down to its part under the models folder.
        {"model_path", "https://cdn.example/pub/assets/models/orc.glb", "https://cdn.example/pub/assets/models/orc.glb"},
        {"model_path", "/assets/models/orc.glb", "/assets/models/orc.glb"},
        {"model_path", "/textures/orc.glb", "/textures/orc.glb"},
        {"model_path", "/assets/../../orc.glb", ""},
        // The level's enemy kinds and crates keep their paths for the model choice as well.
        {"enemy model_path", "https://cdn.example/pub/assets/models/ork.glb", "https://cdn.example/pub/assets/models/ork.glb"},
        {"enemy model_path", "/assets/models/ork.glb", "/assets/models/ork.glb"},
        {"enemy model_path", "/assets/../../ork.glb", ""},
        {"enemy_weapon_model", "https://cdn.example/pub/assets/models/keule.glb", "https://cdn.example/pub/assets/models/keule.glb"},
        {"enemy_weapon_model", "/models/keule.glb", "/models/keule.glb"},
        // An enemy's weapon is a name and the crate model is only searched for the pumpkin: neither
        // is opened, so both are read as sent.
        {"enemy_weapon_model", "/assets/../../keule.glb", "/assets/../../keule.glb"},
        {"enemy_weapon_model", "Legende: Drachentöter", "Legende: Drachentöter"},
        {"crate_model", "https://cdn.example/pub/assets/models/kuerbis_kiste.glb", "https://cdn.example/pub/assets/models/kuerbis_kiste.glb"},
        {"crate_model", "/assets/models/kiste.glb", "/assets/models/kiste.glb"},
        {"crate_model", "/assets/../../kiste.glb", "/assets/../../kiste.glb"},
        {"crate_model", "https://cdn.example.net/models/kuerbis.glb", "https://cdn.example.net/models/kuerbis.glb"},
        // A thrown spear takes the thrower's weapon model, cut as his weapon is.
        {"spear", "https://cdn.example/pub/assets/models/speer.glb", "assets/models/speer.glb"},
        {"spear", "/textures/speer.glb", "/textures/speer.glb"},
    };
    const std::set<std::string> levelFields = {"decor model_path", "floor_texture", "walk_block_overlay", "enemy model_path",
                                               "enemy_weapon_model", "crate_model"};
    // The level's fields, each in a level of its own.
    for (const Row& r : rows) {
        if (!levelFields.count(r.field)) continue;
        SCOPED_TRACE(std::string(r.field) + " " + r.sent);
        Json level = {{"arena_name", "Pfade"}};
        if (std::string(r.field) == "decor model_path") level["trees"] = Json::array({{{"model_path", r.sent}}});
        else if (std::string(r.field) == "enemy model_path") level["enemies"] = Json::array({{{"id", 1}, {"model_path", r.sent}}});
        else if (std::string(r.field) == "enemy_weapon_model") level["enemies"] = Json::array({{{"id", 1}, {r.field, r.sent}}});
        else level[r.field] = r.sent;
        web.on("GET", "api/get_level.php", fakes::Reply{200, level.dump()});
        const size_t logFrom = log.text().size();
        open();
        ASSERT_TRUE(levelSettled());
        ASSERT_TRUE(screen->levelReady);
        const std::string kept = r.kept;
        if (std::string(r.field) == "decor model_path") {
            // A refused picture leaves its element whole, its path kept as sent; nothing is read of it.
            ASSERT_EQ(screen->decor.size(), 1u);
            EXPECT_EQ(screen->decor[0].modelPath, kept.empty() ? std::string(r.sent) : kept);
        } else if (std::string(r.field) == "floor_texture") {
            EXPECT_EQ(screen->floorTexture, kept);
        } else if (std::string(r.field) == "enemy model_path") {
            ASSERT_TRUE(screen->enemyDefs.count(1));
            EXPECT_EQ(screen->enemyDefs.at(1).modelPath, kept);
        } else if (std::string(r.field) == "enemy_weapon_model") {
            ASSERT_TRUE(screen->enemyDefs.count(1));
            EXPECT_EQ(screen->enemyDefs.at(1).weaponModel, kept);
        } else if (std::string(r.field) == "crate_model") {
            EXPECT_EQ(screen->crateModel, kept);
            // A pumpkin crate, wherever it is served from, makes the crates pumpkins and the level a
            // Halloween level.
            const bool pumpkin = kept.find("kuerbis") != std::string::npos;
            EXPECT_EQ(screen->halloweenEvent, pumpkin);
            EXPECT_EQ(screen->crateModelFor(7).pumpkin, pumpkin);
        } else {
            EXPECT_EQ(screen->walkBlock.pending, !kept.empty());
            EXPECT_EQ(screen->walkBlock.path, kept.empty() ? std::string() : assetPath(kept));
        }
        EXPECT_EQ(log.text().find("abgelehnt", logFrom) != std::string::npos, kept.empty());
    }

    // The arena server's fields, each for a player or an enemy of its own.
    web.on("GET", "api/get_level.php", fakes::Reply{200, R"({"arena_name":"Pfade"})"});
    joinArena();
    int64_t id = 100;
    for (const Row& r : rows) {
        if (levelFields.count(r.field)) continue;
        SCOPED_TRACE(std::string(r.field) + " " + r.sent);
        ++id;
        const std::string field = r.field;
        Json message = field == "model_path" ? Json{{"t", "object_spawn"}, {"id", id}, {"x", 1}, {"z", 1}, {"hp", 10}}
                                             : Json{{"t", "weapon_visual"}, {"id", id}};
        message[field == "spear" ? "name" : field] = r.sent;
        const size_t logFrom = log.text().size();
        screen->projectiles.clear();
        arena.sendToAll(message.dump());
        if (field == "spear") arena.sendToAll(Json{{"t", "attack"}, {"id", id}, {"x", 2}, {"z", 2}, {"spear", true}}.dump());
        // A state after it tells when the screen has taken the message.
        const std::string marker = "Zeuge " + std::to_string(id);
        arena.sendToAll(Json{{"t", "state"}, {"id", 99}, {"name", marker}}.dump());
        ASSERT_TRUE(framesUntil([&] {
            auto p = screen->world.players.find(99);
            return p != screen->world.players.end() && p->second.name == marker;
        }));
        if (field == "spear") {
            ASSERT_FALSE(screen->projectiles.empty());
            EXPECT_EQ(screen->projectiles.back().modelPath, r.kept);
        } else if (field == "model_path") {
            ASSERT_TRUE(screen->world.enemies.count(static_cast<int32_t>(id)));
            EXPECT_EQ(screen->world.enemies.at(static_cast<int32_t>(id)).modelPath, r.kept);
        } else {
            ASSERT_TRUE(screen->world.players.count(id));
            EXPECT_EQ(screen->world.players.at(id).weaponModel, r.kept);
        }
        EXPECT_EQ(log.text().find("abgelehnt", logFrom) != std::string::npos, std::string(r.kept).empty());
    }
}


// The arena server repeats a player's weapon and an enemy's model with every message, several a
// second: a refused path is logged once, not with each of them. The paths are this test's own, since
// what was said once stays said for the whole process.
TEST_F(LevelTest, ARefusedPathFromTheArenaServerIsLoggedOnce) {
    double now = 1000;
    setRefusedPathClock([&] { return now; });
    struct SteadyAgain {
        ~SteadyAgain() { setRefusedPathClock({}); }
    } steadyAgain; // before now is gone, also when an assertion ends the test
    joinArena();
    const auto enemyState = [](const std::string& path) {
        return Json{{"t", "enemy_state"}, {"list", Json::array({{{"id", 40}, {"x", 1}, {"z", 1}, {"hp", 10}, {"model_path", path}}})}};
    };
    const auto playerState = [](const std::string& path) {
        return Json{{"t", "state"}, {"id", 41}, {"x", 2}, {"z", 2}, {"hp", 50}, {"max", 50}, {"special_weapon", path}};
    };
    const auto weaponVisual = [](const std::string& path) { return Json{{"t", "weapon_visual"}, {"id", 42}, {"name", path}}; };
    const auto spearThrow = [](const std::string&) { return Json{{"t", "attack"}, {"id", 42}, {"x", 2}, {"z", 2}, {"spear", true}}; };
    using Message = std::function<Json(const std::string&)>;
    const struct Row {
        const char* family;
        std::string path;
        std::vector<Message> messages; // sent in turn, twenty times over
    } rows[] = {
        {"enemy states", "../../etc/passwd?einmal=1", {enemyState}},
        {"a player's states", "assets/../../etc/passwd?einmal=2", {playerState}},
        {"weapon visuals and spear throws", "../../etc/passwd?einmal=3", {weaponVisual, spearThrow}},
        {"every family with one path", "assets/..\\einmal-4.glb", {enemyState, playerState, weaponVisual, spearThrow}},
        {"the first path again", "../../etc/passwd?einmal=1", {enemyState, playerState, weaponVisual, spearThrow}},
    };
    int witness = 0;
    // A state after the messages tells when the screen has taken them all.
    const auto taken = [&] {
        const std::string marker = "Zeuge " + std::to_string(++witness);
        arena.sendToAll(Json{{"t", "state"}, {"id", 99}, {"name", marker}}.dump());
        return framesUntil([&] {
            auto p = screen->world.players.find(99);
            return p != screen->world.players.end() && p->second.name == marker;
        });
    };
    const auto linesNaming = [&](const std::string& path) {
        return testsupport::occurrences(log.text(), "): " + path + "\n");
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.family);
        for (int i = 0; i < 20; ++i)
            for (const Message& m : r.messages) arena.sendToAll(m(r.path).dump());
        ASSERT_TRUE(taken());
        // This row's path and every one before it: each said once.
        for (const Row* said = rows; said <= &r; ++said) EXPECT_EQ(linesNaming(said->path), 1u) << said->path;
    }

    // Ever new paths, each sent twice within a minute: the log names the first of them up to the
    // minute's bound and counts the rest into one line once the minute is over, with no refusal
    // after it; what it remembers of each path is a digest, so none of them is named again.
    const size_t kNewPaths = 257;
    const auto newPath = [](size_t i) { return "../../einmal/" + std::to_string(i) + ".glb"; };
    const auto sendNewPaths = [&] {
        Json list = Json::array();
        for (size_t i = 0; i < kNewPaths; ++i) list.push_back({{"id", 40}, {"model_path", newPath(i)}});
        for (int round = 0; round < 2; ++round) arena.sendToAll(Json{{"t", "enemy_state"}, {"list", list}}.dump());
        ASSERT_TRUE(taken());
    };
    const auto newPathLines = [&] {
        size_t lines = 0;
        for (size_t i = 0; i < kNewPaths; ++i) {
            const size_t named = linesNaming(newPath(i));
            EXPECT_LE(named, 1u) << newPath(i);
            lines += named;
        }
        return lines;
    };
    const std::string leftOutLine =
        "Pfade ausserhalb der Assets: " + std::to_string(kNewPaths - kRefusedPathLinesPerMinute) + " weitere abgelehnt";
    now += 60;
    sendNewPaths();
    EXPECT_EQ(newPathLines(), kRefusedPathLinesPerMinute);
    EXPECT_FALSE(log.contains("weitere abgelehnt")) << "the minute is not over";
    now += 59;
    sendNewPaths();
    EXPECT_EQ(newPathLines(), kRefusedPathLinesPerMinute);
    EXPECT_FALSE(log.contains("weitere abgelehnt"));

    sayLeftOutLines(); // as the main loop does each frame
    EXPECT_FALSE(log.contains("weitere abgelehnt"));
    now += 1; // the minute is over: the next frame says the count, though nothing was refused since
    sayLeftOutLines();
    sayLeftOutLines();
    EXPECT_EQ(testsupport::occurrences(log.text(), leftOutLine + ", nicht einzeln gemeldet\n"), 1u);
    arena.sendToAll(enemyState(rows[0].path).dump());
    ASSERT_TRUE(taken());
    EXPECT_EQ(linesNaming(rows[0].path), 1u);
    sendNewPaths(); // all remembered, the counted ones too
    EXPECT_EQ(newPathLines(), kRefusedPathLinesPerMinute);
    now += 120;
    arena.sendToAll(enemyState("../../einmal/neu.glb").dump());
    ASSERT_TRUE(taken());
    EXPECT_EQ(linesNaming("../../einmal/neu.glb"), 1u);
    EXPECT_EQ(testsupport::occurrences(log.text(), "weitere abgelehnt"), 1u) << "nothing was left out since";
    EXPECT_TRUE(screen->world.enemies.count(40)) << "the screen goes on";
}
