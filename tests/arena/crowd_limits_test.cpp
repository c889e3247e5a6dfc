// A hostile arena server sends crowds no real arena holds: every player and coin list arrives
// through the socket, and the world keeps at most its limits, logs what it left out and when it is
// full, and goes on updating what it already holds.
#include "arena/world/crowd_limits.h"

#include "app/server_text.h"
#include "tests/arena/arena_fixture.h"
#include "tests/fakes/http_environment.h"

#include <cmath>

using arenatest::ArenaTest;

namespace {

// One states_batch of n players with ids first, first + 1, ...
std::string playersBatch(int first, int n, int z = 1) {
    Json list = Json::array();
    for (int i = 0; i < n; ++i) list.push_back({{"id", first + i}, {"name", "P" + std::to_string(i)}, {"x", i % 50}, {"z", z}});
    return Json{{"t", "states_batch"}, {"list", std::move(list)}}.dump();
}

// One arena_coins message of n gold coins with ids first, first + 1, ...
std::string coinsMessage(int first, int n) {
    Json coins = Json::array();
    for (int i = 0; i < n; ++i) coins.push_back({{"id", first + i}, {"drop_type", "gold"}, {"x", 1}, {"z", 2}, {"drop_gen", 1}});
    return Json{{"t", "arena_coins"}, {"coins", std::move(coins)}}.dump();
}

} // namespace

TEST_F(ArenaTest, CrowdsFromTheServerStopAtTheirLimits) {
    joinArena();
    // Each case ends with a notice; a chat line from the joining must not stand for it.
    screen->world.chat.clear();
    struct Case {
        const char* what;
        std::string message;
        size_t players, coins;
        const char* logged;
    } cases[] = {
        {"5000 players in one batch", playersBatch(1000, 5000), kMaxRemotePlayers, 0,
         "states_batch hat 5000 Einträge, nur 512 übernommen"},
        {"the players' limit is reached", "{}", kMaxRemotePlayers, 0, "Arena: 512 Spieler erreicht, weitere nur anstelle der entferntesten"},
        {"10000 coins in one message", coinsMessage(1, 10000), kMaxRemotePlayers, kMaxCoinDrops,
         "arena_coins hat 10000 Einträge, nur 1024 übernommen"},
        {"the coins' limit is reached", "{}", kMaxRemotePlayers, kMaxCoinDrops,
         "Arena: 1024 Münzen erreicht, weitere nicht übernommen"},
        // Full: one more new player farther than every held one, or a coin, single or in a small
        // list, is refused.
        {"a new far player while full", R"({"t":"state","id":90000,"x":900,"z":900})", kMaxRemotePlayers, kMaxCoinDrops,
         nullptr},
        {"a new player's weapon while full", R"({"t":"weapon_visual","id":90001,"model":"w.glb"})", kMaxRemotePlayers,
         kMaxCoinDrops, nullptr},
        {"a used item of a new player while full", R"({"t":"item_used","id":90002,"effect":"heal"})",
         kMaxRemotePlayers, kMaxCoinDrops, nullptr},
        {"a small batch of new far players while full", playersBatch(95000, 3, 900), kMaxRemotePlayers, kMaxCoinDrops, nullptr},
        {"a crate's coin while full", R"({"t":"crate_destroy","id":60000,"drop_type":"gold","x":1,"z":1})",
         kMaxRemotePlayers, kMaxCoinDrops, nullptr},
        {"a small coin list while full", coinsMessage(70000, 3), kMaxRemotePlayers, kMaxCoinDrops, nullptr},
        // Room again: a player who left and a coin picked up make room for one each.
        {"one player leaves", R"({"t":"player_left","id":1000})", kMaxRemotePlayers - 1, kMaxCoinDrops, nullptr},
        {"one coin is picked up", R"({"t":"coin_pickup","crate_id":1})", kMaxRemotePlayers - 1, kMaxCoinDrops - 1,
         nullptr},
        {"a new player fits again", R"({"t":"state","id":90003,"x":900,"z":900})", kMaxRemotePlayers, kMaxCoinDrops - 1,
         nullptr},
        {"a new coin fits again", R"({"t":"crate_destroy","id":60001,"drop_type":"silver","x":1,"z":1})",
         kMaxRemotePlayers, kMaxCoinDrops, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        arena.sendToAll(c.message);
        arena.sendToAll(R"({"t":"system_notice","text":"next"})");
        ASSERT_TRUE(framesUntil([&] { return !screen->world.chat.empty(); }));
        screen->world.chat.clear();
        EXPECT_EQ(screen->world.players.size(), c.players);
        EXPECT_EQ(screen->world.coinDrops.size(), c.coins);
        if (c.logged) {
            EXPECT_TRUE(log.contains(c.logged));
        }
    }
    EXPECT_TRUE(screen->world.players.count(90003));
    EXPECT_FALSE(screen->world.players.count(90000));
    EXPECT_TRUE(screen->world.coinDrops.count(60001));
    EXPECT_FALSE(screen->world.coinDrops.count(60000));

    // Players already held are still updated while the world is full.
    arena.sendToAll(R"({"t":"state","id":1001,"x":7,"z":8})");
    arena.sendToAll(R"({"t":"state","id":90004,"x":900,"z":900})");
    ASSERT_TRUE(framesUntil([&] { return screen->world.players[1001].x == 7; }));
    EXPECT_EQ(screen->world.players[1001].z, 8);
    EXPECT_FALSE(screen->world.players.count(90004));

    // A real player beside the gladiator takes the place of the farthest held one.
    const float x = screen->world.focusX, z = screen->world.focusZ;
    int64_t farthest = 0;
    float far = -1;
    for (const auto& [id, p] : screen->world.players)
        if (std::hypot(p.drawX - x, p.drawZ - z) > far) far = std::hypot(p.drawX - x, p.drawZ - z), farthest = id;
    arena.sendToAll(Json{{"t", "state"}, {"id", 90005}, {"x", x + 1.5f}, {"z", z}}.dump());
    ASSERT_TRUE(framesUntil([&] { return screen->world.players.count(90005) > 0; }));
    EXPECT_EQ(screen->world.players.size(), kMaxRemotePlayers);
    EXPECT_FALSE(screen->world.players.count(farthest));
}

namespace {

// One object_sync of n enemies and n crates with ids first, first + 1, ...
std::string objectSync(int first, int n) {
    Json enemies = Json::array(), crates = Json::array();
    for (int i = 0; i < n; ++i) {
        enemies.push_back({{"id", first + i}, {"type", "wolf"}, {"x", i % 50}, {"z", 3}, {"hp", 10}, {"max", 10}});
        crates.push_back({{"id", first + i}, {"x", i % 50}, {"z", -3}, {"hp", 3}, {"max", 3}});
    }
    return Json{{"t", "object_sync"}, {"enemies", std::move(enemies)}, {"crates", std::move(crates)}}.dump();
}

} // namespace

TEST_F(ArenaTest, EnemiesAndCratesFromTheServerStopAtTheirLimits) {
    joinArena();
    screen->world.chat.clear();
    struct Case {
        const char* what;
        std::string message;
        size_t enemies, crates;
        const char* logged;
    } cases[] = {
        {"a normal sync", objectSync(1, 40), 40, 40, nullptr},
        {"5000 enemies and crates in one sync", objectSync(1, 5000), kMaxEnemies, kMaxCrates,
         "object_sync enemies hat 5000 Einträge, nur 1024 übernommen"},
        {"the enemies' limit is reached", "{}", kMaxEnemies, kMaxCrates, "Arena: 1024 Gegner erreicht, weitere nur anstelle der entferntesten"},
        {"the crates' limit is reached", "{}", kMaxEnemies, kMaxCrates, "Arena: 1024 Kisten erreicht, weitere nur anstelle der entferntesten"},
        {"a new far enemy while full", R"({"t":"object_spawn","id":90000,"x":900,"z":900,"hp":5})", kMaxEnemies, kMaxCrates, nullptr},
        {"new enemies in a state list while full", R"({"t":"enemy_state","list":[{"id":90001,"hp":5},{"id":90002,"hp":5}]})",
         kMaxEnemies, kMaxCrates, nullptr},
        {"a new far crate while full", R"({"t":"crate_respawn","id":90003,"x":900,"z":900})", kMaxEnemies, kMaxCrates, nullptr},
        {"one crate breaks", R"({"t":"object_destroyed","kind":"crate","id":1})", kMaxEnemies,
         kMaxCrates - 1, nullptr},
        {"a new crate fits again", R"({"t":"crate_respawn","id":90004,"x":1,"z":1})", kMaxEnemies, kMaxCrates, nullptr},
        {"a smaller sync replaces them", objectSync(5000, 10), 10, 10, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        arena.sendToAll(c.message);
        arena.sendToAll(R"({"t":"system_notice","text":"next"})");
        ASSERT_TRUE(framesUntil([&] { return !screen->world.chat.empty(); }));
        screen->world.chat.clear();
        EXPECT_EQ(screen->world.enemies.size(), c.enemies);
        EXPECT_EQ(screen->world.crates.size(), c.crates);
        if (c.logged) EXPECT_TRUE(log.contains(c.logged));
    }
    EXPECT_EQ(testsupport::occurrences(log.text(), "1024 Gegner erreicht"), 1u);
    EXPECT_TRUE(screen->world.crates.count(5009));
    EXPECT_FALSE(screen->world.enemies.count(90000));

    // Full again with far ones: an enemy and a crate beside the gladiator take the farthest places.
    arena.sendToAll(objectSync(1, 5000));
    ASSERT_TRUE(framesUntil([&] { return screen->world.enemies.size() == kMaxEnemies; }));
    const float x = screen->world.focusX, z = screen->world.focusZ;
    arena.sendToAll(Json{{"t", "object_spawn"}, {"id", 91000}, {"x", x + 1.5f}, {"z", z}, {"hp", 5}}.dump());
    arena.sendToAll(Json{{"t", "crate_respawn"}, {"id", 91001}, {"x", x - 1.5f}, {"z", z}}.dump());
    ASSERT_TRUE(framesUntil([&] { return screen->world.enemies.count(91000) && screen->world.crates.count(91001); }));
    EXPECT_EQ(screen->world.enemies.size(), kMaxEnemies);
    EXPECT_EQ(screen->world.crates.size(), kMaxCrates);
}

// Texts the world keeps as keys or labels (a character, a colour, an animation, a bone, an enemy's
// type, scale and difficulty) are kept within the shown-text bound however long the server sends
// them; normal ones are kept as sent.
TEST_F(ArenaTest, KeyTextsFromTheServerAreKeptWithinTheShownBound) {
    joinArena();
    const std::string huge(300000, 'k');
    arena.sendToAll(Json{{"t", "state"}, {"id", 8}, {"char", huge}, {"name_color", huge}, {"anim", huge}, {"x", 1}, {"z", 1},
                         {"weapon_transform", {{"bone", huge}}}}.dump());
    arena.sendToAll(Json{{"t", "state"}, {"id", 9}, {"char", "gladiator_2"}, {"name_color", "#ff00aa"}, {"act", "walk"},
                         {"x", 1}, {"z", 1}, {"weapon_transform", {{"bone", "mixamorig:RightHand"}}}}.dump());
    arena.sendToAll(Json{{"t", "object_spawn"}, {"id", 5}, {"type", huge}, {"anim", huge}, {"scale", huge}, {"difficulty", huge},
                         {"x", 2}, {"z", 2}, {"hp", 5}}.dump());
    arena.sendToAll(Json{{"t", "object_spawn"}, {"id", 6}, {"type", "wolf"}, {"anim", "run"}, {"scale", 1.5}, {"difficulty", "hard"},
                         {"x", 2}, {"z", 2}, {"hp", 5}}.dump());
    ASSERT_TRUE(framesUntil([&] { return screen->world.players.count(9) && screen->world.enemies.count(6); }));
    const RemotePlayer& hostile = screen->world.players.at(8);
    const ArenaEnemy& enemy = screen->world.enemies.at(5);
    for (const std::string* text : {&hostile.character, &hostile.nameColor, &hostile.anim, &hostile.weaponBone, &enemy.type,
                                    &enemy.anim, &enemy.scaleText, &enemy.difficulty})
        EXPECT_EQ(*text, huge.substr(0, kShownTextMaxBytes));
    const RemotePlayer& normal = screen->world.players.at(9);
    EXPECT_EQ(normal.character, "gladiator_2");
    EXPECT_EQ(normal.nameColor, "#ff00aa");
    EXPECT_EQ(normal.anim, "walk");
    EXPECT_EQ(normal.weaponBone, "mixamorig:RightHand");
    const ArenaEnemy& wolf = screen->world.enemies.at(6);
    EXPECT_EQ(wolf.type, "wolf");
    EXPECT_EQ(wolf.anim, "run");
    EXPECT_EQ(wolf.scaleText, "1.500000");
    EXPECT_EQ(wolf.difficulty, "hard");
}
