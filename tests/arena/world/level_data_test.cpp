/*
 * Checks how parseLevel turns the JSON of a level into a LevelData: defaults, the lenient reading
 * of numbers and flags, clamps, refused paths and lists cut to a limit. Most tests send one
 * literal document through parse() and compare the members. Where a refusal or a cut matters, the
 * log is captured before parsing, since the messages are written while the level is read. Wrong
 * types are expected to fall back to something usable, not to throw. The last tests cover the
 * helpers and the practice level of the development server.
 */
#include "arena/world/level_data.h"
#include "arena/world/world_json.h"
#include "tests/fakes/test_support.h"
#include "tools/devserver/sample_data.h"

#include <gtest/gtest.h>

#include <clocale>

namespace {

// Json::parse throws on malformed text, so a typing mistake in a document here ends its test
// instead of being read as an empty level.
LevelData parse(const char* text) { return parseLevel(Json::parse(text)); }

TEST(LevelData, EmptyLevelGivesTheDefaults) {
    // A document that is no object at all, such as a list, a number or null, has to give the same
    // level as an empty object.
    for (const char* text : {"{}", "[]", "5", "null", R"("text")"}) {
        SCOPED_TRACE(text);
        const LevelData l = parse(text);
        EXPECT_EQ(l.safeZoneLeft, 65);
        EXPECT_EQ(l.safeZoneTop, 65);
        EXPECT_EQ(l.mapMinX, -70);
        EXPECT_EQ(l.mapMaxX, 70);
        EXPECT_EQ(l.mapMinZ, -67);
        EXPECT_EQ(l.mapMaxZ, 67);
        EXPECT_TRUE(l.decor.empty() && l.spawnLines.empty() && l.enemyDefs.empty() && l.fireZones.empty());
        EXPECT_EQ(l.windDir, 1);
        EXPECT_EQ(l.weatherEffect, "");
        // Members without a default stay empty, which lets a reader tell "not sent" from a value
        // of 0.
        EXPECT_FALSE(l.floorTexture);
        EXPECT_FALSE(l.crateScale);
        // A missing entry counts as worn; only a value that says otherwise, such as the 0 in a
        // later test, takes the helm off.
        EXPECT_TRUE(l.halloweenHelmWorn);
        EXPECT_FALSE(l.hasError || l.forbidden || l.passwordRequired);
    }
}

// The flags differ in strictness. league_forbidden takes true and the number 2 but not the text
// "1", and arena_password_required takes nothing but true. An "error" counts as soon as it is
// there and is neither null nor false, so 0 and an empty text are errors too. "success" signals an
// error when it is false, not when it is 0.
TEST(LevelData, RefusalErrorAndPasswordFields) {
    struct Case {
        const char* text;
        bool forbidden, hasError, password;
        const char* errorText;
    } cases[] = {
        {R"({"league_forbidden":"1"})", false, false, false, ""},
        {R"({"league_forbidden":2})", true, false, false, ""},
        {R"({"league_forbidden":true,"message":"gesperrt"})", true, false, false, ""},
        {R"({"error":0})", false, true, false, "0"},
        {R"({"error":""})", false, true, false, ""},
        {R"({"error":"kaputt"})", false, true, false, "kaputt"},
        {R"({"error":null})", false, false, false, ""},
        {R"({"error":false})", false, false, false, ""},
        {R"({"success":false})", false, true, false, ""},
        {R"({"success":0})", false, false, false, ""},
        {R"({"arena_password_required":1})", false, false, false, ""},
        {R"({"arena_password_required":true})", false, false, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const LevelData l = parse(c.text);
        EXPECT_EQ(l.forbidden, c.forbidden);
        EXPECT_EQ(l.hasError, c.hasError);
        EXPECT_EQ(l.passwordRequired, c.password);
        EXPECT_EQ(l.errorText, c.errorText);
    }
    EXPECT_EQ(parse(R"({"league_forbidden":true,"message":"gesperrt"})").message, "gesperrt");
    // An id may come as text with a fraction, which is cut off and not rounded.
    EXPECT_EQ(parse(R"({"arena_id":"12.7"})").arenaId.value_or(0), 12);
}

TEST(LevelData, ScalarsClampsAndOptionalMembers) {
    const LevelData l = parse(R"({
        "range_sleep_apply_m": 120, "range_blend_apply_m": "7.5", "range_net_throw_m": null,
        "skill_versus_attack_mult": 50, "skill_versus_speed_mult": "2",
        "floor_texture": "/assets/textures/sand.png", "weather_effect": "Snow", "weather_wind_dir": "LEFT",
        "name": "Kolosseum", "level_label": "II",
        "damage_flame_pct": 250, "companion_pve_damage_pct": -4,
        "crate_scale": 0.01, "crate_rotation_y_deg": 400, "crate_model": "assets/models/kuerbis.glb",
        "halloween_helm_worn": 0, "halloween_candy": -3
    })");
    // A range outside its limits is dropped as if not sent. It is not pulled to the nearest limit,
    // unlike the multiplier below, where 50 becomes 10.
    EXPECT_FALSE(l.rangeSleepApply) << "outside 1..100 is not taken";
    EXPECT_FLOAT_EQ(l.rangeBlendApply.value_or(0), 7.5f);
    EXPECT_FALSE(l.rangeNetThrow);
    EXPECT_EQ(l.skillVersusAttackMult.value_or(0), 10);
    EXPECT_FALSE(l.skillVersusSpeedMult) << "only a JSON number counts";
    // The leading slash goes when the path is confined to the assets.
    EXPECT_EQ(l.floorTexture.value_or("-"), "assets/textures/sand.png");
    // Lowered here because the weather tables know lower case names only. The wind direction gets
    // no such help, so "LEFT" keeps the default of 1.
    EXPECT_EQ(l.weatherEffect, "snow");
    EXPECT_EQ(l.windDir, 1) << "only exactly \"left\"";
    EXPECT_EQ(l.arenaName, "Kolosseum");
    EXPECT_EQ(l.levelLabel, "II");
    // Percentages are held between 0 and 100: 250 becomes 100 and -4 becomes 0. One that was not
    // sent stays empty.
    EXPECT_EQ(l.flameDamagePct.value_or(-1), 100);
    EXPECT_EQ(l.companionPveDamagePct.value_or(-1), 0);
    EXPECT_FALSE(l.companionPvpDamagePct);
    // The crate scale has a lower limit of 0.05, which keeps the crate from shrinking to nothing.
    EXPECT_FLOAT_EQ(l.crateScale.value_or(0), 0.05f);
    EXPECT_EQ(l.crateRotationYDeg.value_or(0), 400) << "degrees are not clamped";
    EXPECT_TRUE(l.halloweenEvent) << "a pumpkin crate model makes it Halloween";
    EXPECT_FALSE(l.halloweenHelmWorn);
    EXPECT_EQ(l.halloweenCandy, 0);
    EXPECT_EQ(parse(R"({"weather_wind_dir":"left"})").windDir, -1);
    // An empty arena_name does not count, and the plain name takes its place.
    EXPECT_EQ(parse(R"({"arena_name":"","name":"B"})").arenaName, "B");
}

// Figures of tens of millions stay as written; only places and sizes stop at the world's limit.
TEST(LevelData, FiguresAboveTenMillionKeepTheirValue) {
    const LevelData l = parse(R"({"halloween_candy": 16777216, "enemies": [{"id": 1, "enemy_level": 20000000}],
        "halloween_crate_effects": [{"effect": "net", "chance": 12345678, "range_m": 12345678, "duration_sec": 30000000,
                                     "hits": 40000000}],
        "trees": [{"model_path": "assets/models/baum.glb", "pos_x": 20000000, "scale": -3e7}]})");
    EXPECT_EQ(l.halloweenCandy, 16'777'216);
    EXPECT_EQ(l.enemyDefs.at(1).level, 20'000'000);
    ASSERT_EQ(l.crateEffects.size(), 1u);
    EXPECT_EQ(l.crateEffects[0].chance, 12'345'678);
    EXPECT_EQ(l.crateEffects[0].rangeM, 12'345'678);
    EXPECT_EQ(l.crateEffects[0].durationSec, 30'000'000);
    EXPECT_EQ(l.crateEffects[0].hits, 40'000'000);
    ASSERT_EQ(l.decor.size(), 1u);
    EXPECT_EQ(l.decor[0].posX, kArenaCoordLimit);
    // The limit works on both sides of zero and keeps the sign: -3e7 becomes minus the limit, so a
    // mirrored element stays mirrored.
    EXPECT_EQ(l.decor[0].scale, -kArenaCoordLimit);
}

TEST(LevelData, NumbersIgnoreTheLocale) {
    // A decimal comma locale must not turn "7.5" into 7.
    const char* old = std::setlocale(LC_NUMERIC, nullptr);
    // Copied at once, because the text that setlocale returns may be overwritten by a later call
    // to it.
    const std::string saved = old ? old : "C";
    const bool switched = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
    const LevelData l = parse(R"({"range_blend_apply_m":"7.5","crate_scale":"1.25"})");
    // The locale belongs to the whole process, so it is put back before the checks.
    std::setlocale(LC_NUMERIC, saved.c_str());
    EXPECT_FLOAT_EQ(l.rangeBlendApply.value_or(0), 7.5f);
    EXPECT_FLOAT_EQ(l.crateScale.value_or(0), 1.25f);
    // The checks above have run in either case. The skip only reports that the decimal comma could
    // not be tried on this machine.
    if (!switched) GTEST_SKIP() << "no German locale installed; read in the C locale only";
}

TEST(LevelData, Bounds) {
    struct Case {
        const char* text;
        float safeLeft, safeRight, minX, maxX, minZ, maxZ;
    } cases[] = {
        {R"({"safe_zone_bounds":{"left":0,"right":100}})", 65, 75, -70, 77, -67, 67},
        {R"({"bounds":{"player":{"left":90}}})", 65, 65, -90, 70, -67, 67},
        {R"({"bounds":{"player":5}})", 65, 65, -70, 70, -67, 67},
        {R"({"safe_zone_limit":"10","bounds":{"player":{"left":1,"right":1,"top":1,"bottom":1}}})", 10, 10, -12, 12, -12, 12},
        {R"({"safe_zone_bounds":{"left":-30},"safe_zone_limit":0})", 0, 0, -70, 70, -60, 60},
        {R"({"bounds":{"player":{"left":"nan","top":"inf"}},"safe_zone_limit":"nan"})", 0, 0, -70, 70, -60, 60},
    };
    // In the fourth case the player bounds of 1 lose to 10 + 2 = 12. A limit of 0 is taken as
    // written, and a limit of "nan" also ends as 0, which leaves the map at 70 and 60. "nan" and
    // "inf" as player bounds count as not given.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const LevelData l = parse(c.text);
        EXPECT_EQ(l.safeZoneLeft, c.safeLeft);
        EXPECT_EQ(l.safeZoneRight, c.safeRight);
        EXPECT_EQ(l.mapMinX, c.minX);
        EXPECT_EQ(l.mapMaxX, c.maxX);
        EXPECT_EQ(l.mapMinZ, c.minZ);
        EXPECT_EQ(l.mapMaxZ, c.maxZ);
    }
}

TEST(LevelData, FireZonesAndCrateEffects) {
    // Among the fire zones even the bare 5 makes a zone, with the default radius 4, and a radius
    // of 0.2 is raised to 1. Of the five effects, the one without a name and the one with chance 0
    // are dropped. A missing duration depends on the effect, 15 for the net and 8 for sleep, while
    // -5 is raised to 1, as are 0 hits.
    const LevelData l = parse(R"({"fire_zones":[5,{"pos_x":3,"radius":0.2}],
        "halloween_crate_effects":[{"effect":"net","chance":5},{"effect":"sleep","chance":"10","hits":0},
                                   {"effect":"","chance":50},{"effect":"blend","chance":0},{"effect":"x","chance":1,"duration_sec":-5}]})");
    ASSERT_EQ(l.fireZones.size(), 2u);
    EXPECT_EQ(l.fireZones[0].radius, 4);
    EXPECT_EQ(l.fireZones[1].x, 3);
    EXPECT_EQ(l.fireZones[1].radius, 1);
    ASSERT_EQ(l.crateEffects.size(), 3u);
    EXPECT_EQ(l.crateEffects[0].durationSec, 15);
    EXPECT_EQ(l.crateEffects[1].durationSec, 8);
    EXPECT_EQ(l.crateEffects[1].hits, 1);
    EXPECT_EQ(l.crateEffects[2].durationSec, 1);
}

TEST(LevelData, DecorAndWalkMasks) {
    // Seven entries give five elements: the one with only a scale has no path, and the last is a
    // text and not an object. The indexes below count without them.
    const LevelData l = parse(R"({"trees":[
        {"model_path":"/assets/textures/LochZu.PNG?v=3","blocks_walk":1,"walk_mask":{"w":2,"h":2,"data":"AQEBAQ=="}},
        {"model_path":"/assets/textures/LochZu.PNG?v=3","blocks_walk":1,"walk_mask":{"w":2,"h":2,"data":"AQE="}},
        {"scale":3},
        {"model_path":"assets/models/tree.glb","stretch":50,"pos_y":"2.5","upright":1,"blocks_walk":"x"},
        {"model_path":"assets/textures/wall.webp","stretch":0,"blocks_walk":1,
         "walk_mask":{"w":65536,"h":65537,"data":"AAAA"}},
        {"model_path":"assets/textures/rock.png","blocks_walk":1,"walk_mask":{"w":"-1","h":2,"data":"AQEBAQ"}},
        "tree"
    ]})");
    ASSERT_EQ(l.decor.size(), 5u);
    const ArenaDecor& hole = l.decor[0];
    EXPECT_TRUE(hole.isImage && hole.isHole && hole.blocksWalk && hole.hasMask);
    // The data decodes to four bytes, exactly one for each cell of the 2 x 2 mask.
    EXPECT_EQ(hole.mask, (std::vector<uint8_t>{1, 1, 1, 1}));
    const ArenaDecor& thin = l.decor[1];
    // The size is kept, but two bytes cannot fill four cells, so the element has no usable mask.
    // Readers must ask hasMask and not the size.
    EXPECT_EQ(thin.maskWidth, 2);
    EXPECT_EQ(thin.maskHeight, 2);
    EXPECT_FALSE(thin.hasMask) << "too little data empties the mask";
    const ArenaDecor& tree = l.decor[2];
    EXPECT_FALSE(tree.isImage);
    // Stretch is held between 0.1 and 20: 50 becomes 20 here, and the 0 of the wall below becomes
    // 0.1.
    EXPECT_EQ(tree.stretch, 20);
    EXPECT_FLOAT_EQ(tree.posY, 2.5f);
    EXPECT_TRUE(tree.upright);
    // The text "x" is no number and does not switch blocking on.
    EXPECT_FALSE(tree.blocksWalk);
    const ArenaDecor& wall = l.decor[3];
    EXPECT_FLOAT_EQ(wall.stretch, 0.1f);
    // 65536 x 65537 is 4295032832 cells, which would wrap round to 65536 in 32 bits and look like
    // an ordinary size.
    EXPECT_FALSE(wall.hasMask) << "a size whose cell count overflows 32 bits is refused";
    // A width of -1 is no size, however much data comes with it.
    EXPECT_FALSE(l.decor[4].hasMask);
}

// Paths stay as written for the readers that cut them (the decor passes, the overlay); what could
// climb out of the asset root is refused here with its log line.
TEST(LevelData, PathsThatClimbOutOfTheAssetRootAreRefused) {
    testsupport::LogCapture log;
    const LevelData l = parse(R"({
        "floor_texture": "../../etc/passwd",
        "walk_block_overlay": {"url": "http://evil.example/assets/block.png"},
        "crate_model": "C:\\models\\crate.glb",
        "trees": [{"model_path": "//evil.example/assets/tree.glb"}, {"model_path": "/assets/../../etc/shadow.png"},
                  {"model_path": "assets\\models\\tree.glb"}, {"model_path": "assets/models/ok.glb"}],
        "enemies": [{"id": 1, "model_path": "file:///x.glb", "enemy_weapon_model": "assets/../../w.glb"}]
    })");
    // The member is present but empty. The "-" would show up if it were missing, so this tells a
    // refused path from one that was never sent.
    EXPECT_EQ(l.floorTexture.value_or("-"), "");
    EXPECT_EQ(l.walkBlockOverlay, "http://evil.example/assets/block.png") << "the overlay cuts and checks it";
    EXPECT_EQ(l.crateModel, "C:\\models\\crate.glb") << "only searched for the pumpkin, never opened";
    ASSERT_EQ(l.decor.size(), 4u);
    EXPECT_EQ(l.decor[0].modelPath, "//evil.example/assets/tree.glb") << "drawn from the decor folder by its file name";
    EXPECT_EQ(l.decor[1].modelPath, "/assets/../../etc/shadow.png") << "kept as written; its readers read nothing of it";
    EXPECT_TRUE(l.decor[1].isImage);
    EXPECT_EQ(l.decor[2].modelPath, "assets\\models\\tree.glb") << "Windows separators name the same file";
    EXPECT_EQ(l.decor[3].modelPath, "assets/models/ok.glb");
    ASSERT_EQ(l.enemyDefs.size(), 1u);
    EXPECT_EQ(l.enemyDefs.at(1).modelPath, "") << "its part under the models folder still names a scheme";
    EXPECT_EQ(l.enemyDefs.at(1).weaponModel, "assets/../../w.glb") << "a weapon's name, never opened";
    // The text in brackets names the field that held the path, so the log shows which part of the
    // level was refused.
    EXPECT_TRUE(log.contains("abgelehnt (Level floor_texture): ../../etc/passwd"));
    EXPECT_TRUE(log.contains("abgelehnt (Level model_path): /assets/../../etc/shadow.png"));
    EXPECT_TRUE(log.contains("abgelehnt (Level enemy model_path): file:///x.glb"));
    // The overlay keeps its leading slash, whereas the floor texture loses it, because nothing is
    // cut from the overlay at this stage.
    EXPECT_EQ(parse(R"({"walk_block_overlay":"/assets/x/block.png"})").walkBlockOverlay, "/assets/x/block.png");
}

// An element whose picture leads out of the assets stays whole: a hole stays a hole, a blocking
// picture keeps its walk mask; only the file is not read.
TEST(LevelData, ElementsWithARefusedPictureStayWhole) {
    testsupport::LogCapture log;
    const LevelData l = parse(R"({"trees": [
        {"model_path": "../assets/textures/lochzu.png", "pos_x": 4},
        {"model_path": "C:\\Spiel\\assets\\textures\\lochzu.png", "pos_x": 5},
        {"model_path": "../zaun.png", "blocks_walk": 1, "walk_mask": {"w": 2, "h": 1, "data": "AQA="}},
        {"model_path": ""}]})");
    // The entry with an empty path is dropped altogether. The other three have a path, and a
    // refused path does not cost them their place in the list.
    ASSERT_EQ(l.decor.size(), 3u);
    // Whether an element is a hole is read from the file name, also behind "../" and behind
    // Windows separators.
    EXPECT_TRUE(l.decor[0].isHole);
    EXPECT_FLOAT_EQ(l.decor[0].posX, 4);
    EXPECT_TRUE(l.decor[1].isHole);
    EXPECT_TRUE(l.decor[2].blocksWalk);
    EXPECT_FALSE(l.decor[2].isHole);
    // "AQA=" decodes to the bytes 1 and 0, one for each cell of a 2 x 1 mask.
    EXPECT_EQ(l.decor[2].mask, (std::vector<uint8_t>{1, 0}));
    EXPECT_TRUE(log.contains("abgelehnt (Level model_path): ../assets/textures/lochzu.png"));
}

TEST(LevelData, HugeArraysAreCut) {
    Json doc = {{"enemies", Json::array()}, {"fire_zones", Json::array()}};
    // The ids must start at 1 and differ. Id 0 is skipped and a repeated id replaces the earlier
    // entry, so either would make the result smaller and blur what the limit does.
    for (size_t i = 0; i < kMaxLevelEnemyDefs + 10; ++i) doc["enemies"].push_back({{"id", i + 1}});
    // An empty object is a valid fire zone with default values, so each of these counts towards
    // the limit.
    for (size_t i = 0; i < kMaxLevelFireZones + 10; ++i) doc["fire_zones"].push_back(Json::object());
    testsupport::LogCapture log;
    const LevelData l = parseLevel(doc);
    EXPECT_EQ(l.enemyDefs.size(), kMaxLevelEnemyDefs);
    EXPECT_EQ(l.fireZones.size(), kMaxLevelFireZones);
    EXPECT_TRUE(log.contains("Level: enemies hat"));
}

TEST(LevelData, EnemyDefinitions) {
    const LevelData l = parse(R"({"enemies":[
        {"id":"4","scale":1.5,"red_tint":"TRUE","world_boss":1,"elefant_new_file":"1","model_yaw_offset":"",
         "enemy_weapon_attach":"{\"y\":0.1,\"bone\":\"hand_r\"}"},
        {"id":0,"name":"skip"},
        {"id":4,"level":0,"enemy_weapon_attach":"not json","model_yaw_offset":-90},
        {"id":5,"enemy_level":"3","level":9,"enemy_weapon_attach":{"rx":0,"scale":2}}
    ]})");
    // The first entry is parsed again on its own, because in the full list the later entry with
    // the same id replaces it.
    const LevelData firstOnly = parse(R"({"enemies":[{"id":"4","scale":1.5,"red_tint":"TRUE","world_boss":1,
        "elefant_new_file":"1","model_yaw_offset":"","enemy_weapon_attach":"{\"y\":0.1,\"bone\":\"hand_r\"}"}]})");
    const ArenaEnemyDef& first = firstOnly.enemyDefs.at(4);
    // The scale is kept as text even when it arrives as a number.
    EXPECT_EQ(first.scale, "1.5");
    // These flags are read loosely: "TRUE", 1 and "1" all switch them on, unlike the refusal
    // fields at the top of a level.
    EXPECT_TRUE(first.redTint && first.worldBoss && first.elefantNewFile);
    // An empty text counts as no offset, which is not the same as an offset of 0.
    EXPECT_FALSE(first.hasYawOffset);
    EXPECT_TRUE(first.hasAttach);
    // The attachment may be an object or a text that holds JSON, as here. Members it leaves out
    // get defaults, z 0.02 and rx 1.57.
    EXPECT_FLOAT_EQ(first.attachY, 0.1f);
    EXPECT_FLOAT_EQ(first.attachZ, 0.02f);
    EXPECT_FLOAT_EQ(first.attachRx, 1.57f);
    EXPECT_EQ(first.attachBone, "hand_r");
    ASSERT_EQ(l.enemyDefs.size(), 2u) << "id 0 is skipped, the second id 4 replaces the first";
    const ArenaEnemyDef& second = l.enemyDefs.at(4);
    EXPECT_EQ(second.level, 1);
    // The later entry replaces the earlier one whole. Nothing is merged, so the scale of 1.5 is
    // gone. Its level of 0 is raised to 1.
    EXPECT_EQ(second.scale, "");
    EXPECT_FALSE(second.hasAttach);
    EXPECT_TRUE(second.hasYawOffset);
    EXPECT_EQ(second.yawOffset, -90);
    const ArenaEnemyDef& third = l.enemyDefs.at(5);
    // enemy_level wins over level, so the 9 is not used.
    EXPECT_EQ(third.level, 3);
    // A 0 that was sent is kept and not mistaken for a missing value, which would give 1.57.
    EXPECT_EQ(third.attachRx, 0);
    EXPECT_EQ(third.attachScale, 2);
}

TEST(LevelData, SpawnLines) {
    // A line counts only with at least two points, and a point has to be an object. In the first
    // case the second line has one point and is dropped. Points written as lists do not count, and
    // a 5 between two good points is skipped without costing the line. The whole value may also be
    // JSON inside a text; if that is broken there are no lines and nothing is thrown.
    struct Case {
        const char* text;
        size_t lines;
    } cases[] = {
        {R"({"player_spawn_lines":{"lines":[{"points":[{"x":1,"z":2},{"x":3}]},{"points":[{"x":1}]}]}})", 1},
        {R"({"player_spawn_lines":"{\"lines\":[{\"points\":[{\"x\":1,\"z\":2},{\"x\":3}]},{\"points\":[{\"x\":1}]}]}"})", 1},
        {R"({"player_spawn_lines":[[[1,2],[3,4]]]})", 0},
        {R"({"player_spawn_lines":[[{"x":1},5,{"x":2}]]})", 1},
        {R"({"player_spawn_lines":"[[{"})", 0},
        {R"({"player_spawn_lines":{"lines":5}})", 0},
        {R"({"player_spawn_lines":null})", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse(c.text).spawnLines.size(), c.lines);
    }
    const LevelData l = parse(cases[0].text);
    EXPECT_EQ(l.spawnLines[0].points[1].x, 3);
    // A point without z lies at z = 0.
    EXPECT_EQ(l.spawnLines[0].points[1].z, 0);
}

TEST(LevelData, AlloySlots) {
    // Only slots 2 and 3 remain. "x" and "10" are not accepted as slot keys, "gold" is not a known
    // type, and slot 5 holds no object.
    const LevelData l = parse(R"({"arena_alloy_slots":{"2":{"type":"fire","hits_left":25},"x":{"type":"tin","hits_left":1},
        "10":{"type":"tin","hits_left":3},"3":{"type":"tin","hits_left":"20"},"4":{"type":"gold","hits_left":3},"5":7},
        "current_alloy_type":"poison","alloy_hits_left":4})");
    EXPECT_TRUE(l.hasAlloySlots);
    ASSERT_EQ(l.alloySlots.size(), 2u);
    EXPECT_EQ(l.alloySlots.at(2).type, "fire");
    // The cap on the hits depends on the type: 25 becomes 10 for fire, and the text "20" becomes
    // 12 for tin.
    EXPECT_EQ(l.alloySlots.at(2).hitsLeft, 10);
    EXPECT_EQ(l.alloySlots.at(3).hitsLeft, 12);
    EXPECT_EQ(l.currentAlloyType, "") << "the fallback only applies without the slot object";
    // Without the slot object the two single fields are read. hasAlloySlots tells a reader which
    // of the two forms the level used.
    const LevelData fallback = parse(R"({"current_alloy_type":"poison","alloy_hits_left":40})");
    EXPECT_FALSE(fallback.hasAlloySlots);
    EXPECT_EQ(fallback.currentAlloyType, "poison");
    EXPECT_EQ(fallback.alloyHitsLeft, 40) << "no cap on the fallback";
}

TEST(LevelData, Helpers) {
    EXPECT_EQ(base64DecodeLoose("AQEBAQ=="), (std::vector<uint8_t>{1, 1, 1, 1}));
    EXPECT_EQ(base64DecodeLoose("-_-_"), base64DecodeLoose("+/+/")) << "both alphabets at once";
    // Characters outside the alphabet, such as spaces, line breaks and the star, are skipped, so
    // this reads like "AQE=".
    EXPECT_EQ(base64DecodeLoose(" A Q\nE=*"), (std::vector<uint8_t>{1, 1}));
    // One character carries six bits, too few for a byte.
    EXPECT_TRUE(base64DecodeLoose("A").empty());
    EXPECT_TRUE(isImagePath("a/B.JPEG"));
    EXPECT_FALSE(isImagePath("a/b.glb"));
    // Case does not matter, and the part after "#" is ignored when the ending is checked. The
    // ending has to be that of a picture, so "lochzu.png.glb" is a model and no hole.
    EXPECT_TRUE(isHolePath("/assets/LochOffen.svg#x"));
    EXPECT_FALSE(isHolePath("assets/lochzu.png.glb"));
    EXPECT_FLOAT_EQ(safeBound(Json::object(), "left", 65), 65);
    // Numbers may come as text, and 80 is capped at 75. The missing edge above takes the limit
    // that is passed in.
    EXPECT_FLOAT_EQ(safeBound(Json{{"left", "80"}}, "left", 65), 75);
}

} // namespace

namespace {

TEST(LevelData, PracticeArenaOfTheDevelopmentServerReadsCleanly) {
    testsupport::LogCapture log;
    const LevelData l = parseLevel(Json::parse(devserver::practiceArenaLevel()));
    EXPECT_FALSE(l.hasError || l.forbidden || l.passwordRequired);
    EXPECT_EQ(l.arenaName, "Übungsarena");
    // The checks below pick elements by their position, so a change to the order in the practice
    // level has to be followed here.
    ASSERT_EQ(l.decor.size(), 10u);
    EXPECT_TRUE(l.decor[5].isHole && l.decor[5].hasMask);
    EXPECT_TRUE(l.decor[6].isImage && l.decor[6].upright && l.decor[6].hasMask);
    EXPECT_FALSE(l.decor[8].isImage);
    EXPECT_TRUE(l.decor[9].isImage && l.decor[9].blocksWalk && !l.decor[9].isHole);
    EXPECT_EQ(l.walkBlockOverlay, "/assets/images/arena/laufsperre.png");
    EXPECT_EQ(l.enemyDefs.size(), 3u);
    EXPECT_TRUE(l.enemyDefs.at(101).hasAttach);
    // C3 BC are the two UTF-8 bytes of the letter ü. The escape ends before the g because that is
    // no hexadecimal digit.
    EXPECT_EQ(l.enemyDefs.at(103).weaponModel, "Bastardpr\xC3\xBCgel");
    EXPECT_EQ(l.spawnLines.size(), 2u);
    EXPECT_EQ(l.weatherEffect, "snow");
    EXPECT_EQ(l.safeZoneTop, 36);
    // A bottom of 0 is the limit: the safe zone begins 10 m south of the southern spawn line (z -30).
    EXPECT_EQ(l.safeZoneBottom, 40);
    EXPECT_EQ(l.safeZoneLeft, 40);
    // The safe zone edge plus 2 is only 42 here and 38 in the z direction below, so the 48 comes
    // from the level's own bounds and not from widening.
    EXPECT_EQ(l.mapMaxX, 48);
    EXPECT_EQ(l.mapMinZ, -48);
    // No path of the practice level may be refused, so the word must not appear anywhere in the
    // captured log.
    EXPECT_EQ(log.text().find("abgelehnt"), std::string::npos);
}

} // namespace
