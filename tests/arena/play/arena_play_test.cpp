// The play parts that talk to the arena server and the web back end: safe zone and cooldown,
// companions, pickups and the frame, against the fake servers.
#include "arena/world/crowd_limits.h"
#include "tests/arena/play/play_fixture.h"
#include "ui/localization.h"
#include "tests/fakes/http_environment.h"

#include <cmath>
#include <functional>

using fakes::FakeArena;
using playtest::PlayTest;

namespace {

class JoinedTest : public PlayTest {
protected:
    void SetUp() override {
        PlayTest::SetUp();
        joinArena();
        place();
        screen->safeZoneLeft = screen->safeZoneRight = screen->safeZoneTop = screen->safeZoneBottom = 40;
    }
    // Walks onto the first gold bomb coin, seen from afar first so that it is not taken as lying
    // underfoot, and gives the bomb id its claim carried (null when none was sent).
    Json claimFirstGoldBombCoin() {
        const auto& coins = screen->world.goldBombCoins;
        screen->updatePickups(0);
        screen->playerX = coins.at(0).x;
        screen->playerZ = coins.at(0).z;
        screen->updatePickups(0);
        if (!actionAnswered("loot_gold_bomb", 1)) return nullptr;
        return gameLoop.received("loot_gold_bomb").at(0)["bomb_id"];
    }
};

} // namespace

TEST_F(JoinedTest, SafeZoneStatus) {
    EXPECT_FALSE(screen->inSafeZone(40, 0)); // the edge belongs to the combat zone
    EXPECT_TRUE(screen->inSafeZone(40.01f, 0));
    EXPECT_TRUE(screen->inSafeZone(0, -40.01f));

    // Walking out 10 s after the last hit: the status follows 5 s later.
    const size_t before = sent("state");
    screen->lastHitTakenAt = now - 10;
    screen->playerX = 50;
    screen->updateSafeZone();
    EXPECT_FALSE(screen->mapSafeActive);
    now += 4.9;
    screen->updateSafeZone();
    EXPECT_FALSE(screen->mapSafeActive);
    now += 0.1;
    screen->updateSafeZone();
    EXPECT_TRUE(screen->mapSafeActive);
    auto states = waitFor("state", before + 1);
    EXPECT_TRUE(states.back()["map_safe_active"].get<bool>());

    // Standing safe for 3.5 s sends three more, one a second.
    for (int i = 0; i < 35; ++i) {
        now += 0.1;
        screen->updateSafeZone();
    }
    EXPECT_EQ(waitFor("state", before + 4).size(), before + 4);
    EXPECT_EQ(sent("state"), before + 4);

    // Back inside: cleared at once, one message.
    screen->playerX = 0;
    screen->updateSafeZone();
    EXPECT_FALSE(screen->mapSafeActive);
    states = waitFor("state", before + 5);
    EXPECT_FALSE(states.back()["map_safe_active"].get<bool>());

    // Walking out 20 s after the last hit: safe in the same frame.
    screen->lastHitTakenAt = now - 20;
    screen->playerX = -50;
    screen->updateSafeZone();
    EXPECT_TRUE(screen->mapSafeActive);
}

TEST_F(JoinedTest, SwitchCooldown) {
    struct Case {
        const char* what;
        float x;
        double combatSec;
        double cooldown;
    } cases[] = {{"safe zone", 50, 25, 20}, {"combat zone", 0, 25, 25}, {"premium", 0, 15, 15}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        screen->protectionEndsAt = 0;
        app->session.lastCombatTime = 0;
        screen->protectionSec = c.combatSec;
        screen->playerX = c.x;
        screen->noteCombat();
        EXPECT_DOUBLE_EQ(screen->protectionEndsAt, now + c.cooldown);
        EXPECT_DOUBLE_EQ(app->session.lastCombatTime, now + c.cooldown);
        EXPECT_DOUBLE_EQ(screen->lastCombatAt, now);
    }
    // A switch restarts it from the combat value; recent combat can only push it later.
    screen->protectionSec = 25;
    screen->playerX = 0;
    screen->lastCombatAt = screen->lastAttackAt = screen->lastHitTakenAt = 0;
    screen->resetProtection();
    EXPECT_DOUBLE_EQ(screen->protectionEndsAt, now + 25);
    EXPECT_DOUBLE_EQ(app->session.lastCombatTime, now + 25);
    screen->protectionSec = 7200;
    screen->resetProtection();
    EXPECT_DOUBLE_EQ(screen->protectionEndsAt, now + 3600);
    screen->protectionSec = -5;
    screen->resetProtection();
    EXPECT_EQ(screen->protectionEndsAt, 0);
}

TEST_F(JoinedTest, TransformationClock) {
    screen->transformedUntilMs = playtest::g_wallMs + 1;
    EXPECT_EQ(screen->transformSecondsLeft(), 1);
    screen->transformedUntilMs = playtest::g_wallMs;
    EXPECT_EQ(screen->transformSecondsLeft(), 0);
    EXPECT_FALSE(screen->isTransformed());
    // The own id ignores the world's record of the own player.
    RemotePlayer self;
    self.id = 77;
    self.transformUntil = playtest::g_wallMs + 5000;
    screen->world.players[77] = self;
    EXPECT_FALSE(screen->isPlayerTransformed(77));
    RemotePlayer other = self;
    other.id = 5;
    screen->world.players[5] = other;
    EXPECT_TRUE(screen->isPlayerTransformed(5));
    EXPECT_FALSE(screen->isPlayerTransformed(6));
    EXPECT_FALSE(screen->isPlayerTransformed(0));
}

TEST_F(JoinedTest, CompanionsFollowAndStrike) {
    screen->summonCompanion(true, 0.2);
    CompanionState& lion = screen->lionCompanion;
    EXPECT_DOUBLE_EQ(lion.activeUntil, now + 1.0); // at least one second
    EXPECT_NEAR(lion.x, 2.0f, 1e-6f);               // the lion keeps to the left: -x when facing +z
    // One unit from its place it moves 10.005 / 60 toward it.
    lion.x = 3.0f;
    screen->updateCompanion(lion, -2.0f, now, 1.0f / 60, 77, false);
    EXPECT_NEAR(lion.x, 3.0f - 10.005f / 60, 1e-5f);
    EXPECT_NEAR(lion.facing, std::atan2(-1.0f, 0.0f), 1e-5f);
    screen->playerYaw = 0.3f;
    lion.x = 2.0f * std::cos(0.3f) + 0.01f;
    lion.z = -2.0f * std::sin(0.3f);
    screen->updateCompanion(lion, -2.0f, now, 1.0f / 60, 77, false);
    EXPECT_EQ(lion.facing, 0.3f); // close enough: it takes the gladiator's heading
    screen->playerYaw = 0;

    // An enemy at 4 and a player at 3 from the companion: the player is struck, in the combat zone.
    auto setUp = [&] {
        screen->world.enemies.clear();
        screen->world.players.clear();
        ArenaEnemy e;
        e.id = 9;
        e.hp = e.maxHp = 1000;
        e.drawX = 2 + 4;
        screen->world.enemies[9] = e;
        RemotePlayer p;
        p.id = 5;
        p.hp = p.maxHp = 200;
        p.hasPosition = true;
        p.drawX = 2;
        p.drawZ = 3;
        screen->world.players[5] = p;
        screen->world.serverMaxHp = 150;
        lion = CompanionState{};
        lion.active = true;
        lion.activeUntil = now + 30;
        lion.x = 2;
    };
    setUp();
    screen->companionPvpDamagePct = 2.5f;
    screen->companionPveDamagePct = 7.5f;
    screen->updateCompanion(lion, -2.0f, now, 0, 77, true);
    auto pvp = waitFor("pvp_hit", 1);
    ASSERT_EQ(pvp.size(), 1u);
    EXPECT_EQ(pvp[0]["target"], 5);
    EXPECT_EQ(pvp[0]["dmg"], 5);
    EXPECT_EQ(pvp[0]["companion_pvp"], true);
    EXPECT_TRUE(pvp[0]["dust"].is_null());
    EXPECT_EQ(pvp[0]["max"], 150);
    EXPECT_EQ(screen->damageNumbers["p5"].text, "-5");
    EXPECT_DOUBLE_EQ(lion.nextAttackAt, now + 1.5);
    EXPECT_DOUBLE_EQ(screen->lastCombatAt, now);

    // Within its 1.5 s nothing; afterwards, from the safe zone, the enemy: 7.5 % of 1000.
    screen->updateCompanion(lion, -2.0f, now + 1.0, 0, 77, true);
    setUp();
    screen->playerX = 50;
    lion.x = 50;
    screen->world.enemies[9].drawX = 50 + 4;
    screen->updateCompanion(lion, -2.0f, now, 0, 77, true);
    auto pve = waitFor("enemy_hit", 1);
    ASSERT_EQ(pve.size(), 1u);
    EXPECT_EQ(pve[0]["enemy_id"], 9);
    EXPECT_EQ(pve[0]["dmg"], 75);
    EXPECT_EQ(pve[0]["companion_hit"], true);
    EXPECT_EQ(pve[0]["arena"], 3);
    EXPECT_EQ(sent("pvp_hit"), 1u);

    // Max hp 50 at 1 %: floor 0.5 raised to 1. A player outside the combat rectangle is spared.
    setUp();
    screen->playerX = 0;
    screen->world.enemies[9].maxHp = 50;
    screen->world.players[5].drawX = 41; // outside the rectangle, 39 from the lion... too far anyway
    screen->companionPveDamagePct = 1;
    screen->updateCompanion(lion, -2.0f, now, 0, 77, true);
    pve = waitFor("enemy_hit", 2);
    EXPECT_EQ(pve.back()["dmg"], 1);

    // While the gladiator is held (may not act) it follows but never strikes.
    setUp();
    screen->updateCompanion(lion, -2.0f, now, 0, 77, false);
    EXPECT_EQ(sent("enemy_hit"), 2u);
    EXPECT_EQ(sent("pvp_hit"), 1u);
}

TEST_F(JoinedTest, CoinPickups) {
    CoinDrop under;
    under.id = 11;
    under.type = "copper";
    under.x = 0.5f;
    screen->world.coinDrops[11] = under;
    screen->updatePickups(0);
    EXPECT_EQ(sent("coin_pickup"), 0u); // it appeared under the gladiator
    screen->playerX = -0.5f;              // 0.5 away from where it stood: still waiting
    screen->updatePickups(0);
    EXPECT_EQ(sent("coin_pickup"), 0u);
    screen->playerX = -0.56f; // 0.55 away and still within 1.8
    now = 12.3456;
    screen->updatePickups(0);
    auto picks = waitFor("coin_pickup", 1);
    ASSERT_EQ(picks.size(), 1u);
    EXPECT_EQ(picks[0], (Json{{"t", "coin_pickup"}, {"arena", 3}, {"crate_id", 11}, {"type", "copper"}}));
    const CoinDrop& d = screen->world.coinDrops[11];
    EXPECT_EQ(d.followUpAt, now + 2.2);

    // Resent after 6 s while it lies there; the loot fetch 2.2 s after the first message, once, as
    // silver for a type that is neither gold nor jackpot.
    now += 2.2;
    screen->updatePickups(0);
    now += 3.7;
    screen->updatePickups(0);
    EXPECT_EQ(sent("coin_pickup"), 1u);
    now += 0.2;
    screen->updatePickups(0);
    EXPECT_EQ(waitFor("coin_pickup", 2).size(), 2u);
    const auto claims = queued("gameloop.php", "loot_crate");
    ASSERT_EQ(claims.size(), 1u);
    EXPECT_EQ(claims[0]["db_id"], 11);
    EXPECT_EQ(claims[0]["pickup_coin_type"], "silver");
    EXPECT_EQ(claims[0]["pickup_seq"], d.pickupKey);
    EXPECT_EQ(claims[0]["crate_drop_gen"], 1);

    CoinDrop fresh;
    fresh.id = 12;
    fresh.type = "gold";
    fresh.x = 30;
    screen->world.coinDrops[12] = fresh;
    screen->updatePickups(0);
    screen->playerX = 29;
    now = 12.3456;
    screen->updatePickups(0);
    EXPECT_EQ(screen->world.coinDrops[12].pickupKey, "ps_12_gold_12345");
}

TEST_F(JoinedTest, GoldRainAndGoldBombCoins) {
    GoldRainDrop r;
    r.dropId = "r1";
    r.key = r.dropId;
    r.x = 1;
    r.height = 7.75f;
    screen->world.goldRainDrops.push_back(r);
    GoldRainDrop far = r;
    far.dropId = "r2";
    far.key = far.dropId;
    far.x = 40;
    screen->world.goldRainDrops.push_back(far);
    screen->updatePickups(0.25f);
    EXPECT_TRUE(screen->world.goldRainDrops[0].falling);
    screen->updatePickups(0.25f); // 7 units in half a second: landed
    EXPECT_FALSE(screen->world.goldRainDrops[0].falling);
    now += 0.27;
    screen->updatePickups(0);
    EXPECT_TRUE(queued("gameloop.php", "loot_gold_rain_drop").empty()); // not during the 0.28 s after landing
    now += 0.02;
    screen->updatePickups(0);
    screen->updatePickups(0);
    const auto rain = queued("gameloop.php", "loot_gold_rain_drop");
    ASSERT_EQ(rain.size(), 1u);
    EXPECT_EQ(rain[0]["drop_id"], "r1");
    EXPECT_EQ(waitFor("gold_rain_pickup", 1).size(), 1u);
    now += 30;
    screen->updatePickups(0);
    EXPECT_TRUE(screen->world.goldRainDrops.empty()); // both lay 30 s: removed unread

    GoldBombCoin c;
    c.bombId = "b7";
    c.index = 2;
    c.x = 3;
    screen->world.goldBombCoins.push_back(c);
    screen->updatePickups(0);
    EXPECT_TRUE(queued("gameloop.php", "loot_gold_bomb").empty()); // 3 away
    screen->playerX = 2;
    screen->updatePickups(0);
    screen->updatePickups(0);
    auto bomb = queued("gameloop.php", "loot_gold_bomb");
    ASSERT_EQ(bomb.size(), 1u);
    EXPECT_EQ(bomb[0]["bomb_id"], "b7");
    EXPECT_EQ(screen->lootPendingKeys.count("gb:b7:2"), 1u);
    // Walked over again after 6 s while the first claim is unanswered: no second claim.
    now += 6;
    screen->updatePickups(0);
    EXPECT_EQ(queued("gameloop.php", "loot_gold_bomb").size(), 1u);
}

// The server's uid of a pickup goes back to it as it came, however long it is; the world knows
// the spawn again by a digest of it.
TEST_F(JoinedTest, SkillSpawnUidIsSentBackWhole) {
    const std::string uid = "uid-" + std::string(size_t(64) << 10, 'k');
    const ArenaWorld& world = screen->world;
    // Told twice, it is one spawn: the second message moves it.
    for (int x : {7, 5})
        arena.sendToAll(Json{{"t", "skill_spawn"}, {"id", 22}, {"name", "Sprint"}, {"x", x}, {"z", 0}, {"pickup_uid", uid}}.dump());
    ASSERT_TRUE(framesUntil([&] { return world.skillSpawns.size() == 1 && world.skillSpawns.begin()->second.x == 5; }));
    EXPECT_LE(world.skillSpawns.begin()->first.keptBytes(), kSeenIdTextKept);
    screen->updatePickups(0); // seen from afar first, so it is not taken as lying underfoot
    screen->playerX = 4;
    screen->updatePickups(0);
    auto taken = waitFor("skill_taken", 1);
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0]["pickup_uid"], uid);
    // The server's answer names it by the whole uid: gone.
    arena.sendToAll(Json{{"t", "skill_taken"}, {"id", 22}, {"pickup_uid", uid}}.dump());
    ASSERT_TRUE(framesUntil([&] { return world.skillSpawns.empty(); }));
}

// A server that lays pickups nobody takes, with long uids: the ground keeps the newest within its
// bounds (however many arrive, and however long their uids), the oldest giving way with a line in
// the log, and the newest still goes back with its whole uid when it is taken.
TEST_F(JoinedTest, SkillSpawnsLeftLyingKeepTheNewestWithinTheirBounds) {
    ArenaWorld& world = screen->world;
    struct Case {
        const char* what;
        size_t uidBytes;
    } cases[] = {{"uids of 64 KiB", size_t(64) << 10}, {"short uids", 8}};
    const int spawns = 2000;
    size_t takes = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string filler(c.uidBytes, 'k');
        auto uidOf = [&](int i) { return std::to_string(i) + "-" + filler; };
        // Far from the player, all but the newest, which comes through the socket at the player's feet.
        for (int i = 0; i < spawns - 1; ++i)
            world.handleEvent(Json{{"t", "skill_spawn"}, {"id", 0}, {"name", "Sprint"}, {"x", 30}, {"z", 30},
                                   {"pickup_uid", uidOf(i)}},
                              app->session.userId);
        const std::string newest = uidOf(spawns - 1);
        arena.sendToAll(R"({"t":"skill_spawn","id":0,"name":"Sprint","x":7,"z":0,"pickup_uid":")" + newest + R"("})");
        ASSERT_TRUE(framesUntil([&] { return world.skillSpawns.count(newest) > 0; }));
        size_t uidBytes = 0;
        for (const auto& [key, spawn] : world.skillSpawns) uidBytes += spawn.pickupUid.size();
        EXPECT_LE(world.skillSpawns.size(), kMaxSkillSpawns);
        EXPECT_LE(uidBytes, kMaxSkillSpawnUidBytes);
        EXPECT_FALSE(world.skillSpawns.count(uidOf(0))) << "the oldest gave way";
        EXPECT_TRUE(world.skillSpawns.count(uidOf(spawns - 2)));
        EXPECT_TRUE(log.contains("Arena: mehr als 256 Fähigkeiten oder 8 MiB an Kennungen am Boden, die ältesten "
                                 "werden verworfen"));

        screen->playerX = 0;
        screen->updatePickups(0); // seen from afar first, so it is not taken as lying underfoot
        screen->playerX = 6;
        screen->updatePickups(0);
        const auto taken = waitFor("skill_taken", ++takes);
        ASSERT_FALSE(taken.empty());
        EXPECT_EQ(taken.back()["pickup_uid"], newest);
        world.reset();
    }
}

// A gold bomb id far longer than a real server's (though within what an arena text may hold): the
// bomb told twice is placed once, its coin's claim carries the id whole, and the claimed coin is
// known again by a digest.
TEST_F(JoinedTest, LongGoldBombIdsGoBackWholeAndAreKeptAsDigests) {
    gameLoop.answer("loot_gold_bomb", R"({"success":true,"amount":4})");
    const std::string bomb = "bomb-" + std::string(4000, 'b');
    for (int i = 0; i < 2; ++i)
        arena.sendToAll(Json{{"t", "gold_bomb_spawn"}, {"bomb_id", bomb}, {"count", 3}, {"x", 10}, {"z", 0}}.dump());
    // A small bomb after them: once it lies, both long ones have been read.
    arena.sendToAll(Json{{"t", "gold_bomb_spawn"}, {"bomb_id", "probe"}, {"count", 1}, {"x", -30}, {"z", 0}}.dump());
    const auto& coins = screen->world.goldBombCoins;
    ASSERT_TRUE(framesUntil([&] { return !coins.empty() && coins.back().bombId == "probe"; }));
    ASSERT_EQ(coins.size(), 4u) << "the repeated bomb is placed once";
    for (const SeenId& id : screen->world.goldBombIds) EXPECT_LE(id.keptBytes(), kSeenIdTextKept);

    EXPECT_EQ(claimFirstGoldBombCoin(), bomb);
    EXPECT_EQ(coins.size(), 3u);
    EXPECT_EQ(screen->lootKeys.count("gb:" + bomb + ":0"), 1u);
    EXPECT_LE(screen->lootKeys.keptBytes(), kSeenIdTextKept);
    EXPECT_TRUE(screen->lootPendingKeys.empty());
}

// A kill reply's gold bomb of a 300-byte id: announced to the arena with the id whole, so the
// server's own word of that bomb is known and places no second ring, and a coin's claim carries
// the id whole.
TEST_F(JoinedTest, AKilledEnemysGoldBombKeepsItsLongIdWholeAndLiesOnce) {
    const std::string bomb = "gb-" + std::string(297, 'x');
    gameLoop.answer("kill_enemy",
                    Json{{"success", true}, {"gold_bomb_id", bomb}, {"gold_bomb_total_gold", 30}, {"gold_bomb_count", 6}}.dump());
    gameLoop.answer("loot_gold_bomb", R"({"success":true,"amount":4})");
    screen->world.enemies[12].x = 10;
    screen->onKillCredit(Json::parse(R"({"enemy_id":12})"));
    const auto& coins = screen->world.goldBombCoins;
    ASSERT_TRUE(framesUntil([&] { return coins.size() == 6; }));
    const Json announced = waitFor("gold_bomb_spawn", 1).at(0);
    EXPECT_EQ(announced["bomb_id"], bomb);

    arena.sendToAll(announced.dump());
    // A small bomb after it: once it lies, the server's word of the long one has been read.
    arena.sendToAll(Json{{"t", "gold_bomb_spawn"}, {"bomb_id", "probe"}, {"count", 1}, {"x", -30}, {"z", 0}}.dump());
    ASSERT_TRUE(framesUntil([&] { return coins.back().bombId == "probe"; }));
    ASSERT_EQ(coins.size(), 7u) << "one ring";
    EXPECT_EQ(coins.front().bombId, bomb);

    EXPECT_EQ(claimFirstGoldBombCoin(), bomb);
}

TEST_F(JoinedTest, SkillSpawnTakenAndRetried) {
    screen->world.readSkillSpawn(21, "uid-21", 5, 0, "Intuitive Agilität", 1.85f);
    auto pickedUp = [&] {
        size_t n = 0;
        for (const CombatText& c : screen->combatTexts) n += c.text.rfind("Intuitive Agilität", 0) == 0;
        return n;
    };
    screen->updatePickups(0);
    EXPECT_EQ(pickedUp(), 0u);
    screen->playerX = 4;
    screen->updatePickups(0);
    EXPECT_EQ(pickedUp(), 1u);
    EXPECT_TRUE(screen->skillActive);
    auto taken = waitFor("skill_taken", 1);
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0]["id"], 21);
    EXPECT_EQ(taken[0]["pickup_uid"], "uid-21");
    EXPECT_EQ(taken[0]["skill_name"], "Intuitive Agilität");
    for (int i = 0; i < 20; ++i) {
        now += 0.25;
        screen->updatePickups(0);
    }
    EXPECT_EQ(waitFor("skill_taken", 8).size(), 8u);
    EXPECT_EQ(sent("skill_taken"), 8u); // eight attempts, then no more
    EXPECT_EQ(pickedUp(), 1u);
}

TEST_F(JoinedTest, NothingIsPickedUpWhileTheSocketIsClosed) {
    CoinDrop c;
    c.id = 3;
    c.type = "gold";
    c.x = 30;
    screen->world.coinDrops[3] = c;
    screen->playerX = 29;
    screen->socket.state = 3;
    ImGui::NewFrame();
    screen->updateLocalPlayer(0);
    ImGui::EndFrame();
    EXPECT_FALSE(screen->world.coinDrops[3].appearChecked);
}

TEST_F(JoinedTest, TheActiveAbilityIsThePickupOrTheRollWhileItRuns) {
    constexpr float kDt = 1.0f / 60.0f;
    const struct {
        const char* what;
        const char* own;
        const char* pickup; // nullptr: the own ability is active
        const char* roll;
        float speed;
        double attack;
    } cases[] = {
        {"agility picked up", "", "Intuitive Agilität", "", 2, 0.85},
        {"strength picked up over own agility", "Intuitive Agilität", "Akute Stärke", "", 1, 2},
        {"own Ewige Macht rolled agility", "Ewige Macht", nullptr, "Intuitive Agilität", 2, 0.85},
        {"picked Ewige Macht rolled strength", "", "Ewige Macht", "Akute Stärke", 1, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        place();
        ArenaScreen& s = *screen;
        s.skillVersusSpeedMult = 2;
        s.skillVersusAttackMult = 0.85;
        s.skillName = c.own;
        if (c.pickup) {
            s.pickUpSkill(c.pickup, 30, c.roll);
        } else {
            s.skillActive = true;
            s.skillUseAlt = false;
            s.skillNameAlt.clear();
            s.skillActiveLeft = 20;
            s.skillRoll = c.roll;
        }
        steps(30, kDt, {GLFW_KEY_W});
        EXPECT_NEAR(s.playerZ, 0.5f * 8.7f * c.speed, 1e-3f);
        EXPECT_FLOAT_EQ(s.agilityAnimFactor(), c.speed > 1 ? 1.25f : 1.0f);
        EXPECT_DOUBLE_EQ(s.skillAttackFactor(), c.attack);
        s.skillActive = s.skillUseAlt = false;
        s.skillActiveLeft = 0;
        s.skillRoll.clear();
    }
}

TEST_F(JoinedTest, AnArenaSwitchEndsThePickupButKeepsTheOwnAbility) {
    screen->skillName = "Akute Stärke";
    screen->pickUpSkill("Intuitive Agilität", 30, "");
    screen->softSwitchArena(5);
    EXPECT_FALSE(screen->skillActive);
    EXPECT_EQ(screen->skillName, "Akute Stärke");
    EXPECT_TRUE(screen->skillNameAlt.empty());
    screen->entryMarked = true;
    screen->trySkill();
    EXPECT_EQ(textsWith(tr("fight.skillReady")), 0u);
    EXPECT_EQ(textsWith(tr("fight.noServer")), 1u); // the new arena's socket is not open yet
}

TEST_F(JoinedTest, TheTransformationEndsOnceWithSmokeTextAndState) {
    constexpr float kDt = 1.0f / 60.0f;
    ASSERT_TRUE(allSentArrived());
    const size_t statesBefore = receivedOfType("state").size();
    screen->transformedUntilMs = playtest::g_wallMs + 60000;
    screen->transformStart = playtest::g_wallMs - 300;
    step(kDt, {GLFW_KEY_W});
    EXPECT_EQ(screen->transformedUntilMs, 0);
    ASSERT_EQ(textsWith(tr("fight.transEnd")), 1u);
    for (const CombatText& c : screen->combatTexts)
        if (c.text == tr("fight.transEnd")) {
            EXPECT_EQ(c.y, 3.2f);
            EXPECT_EQ(c.size, 26.0f);
            EXPECT_EQ(c.color, 0xffffd2bcu);
        }
    screen->endTransformation(true); // nothing left to end
    ASSERT_TRUE(allSentArrived());
    EXPECT_EQ(textsWith(tr("fight.transEnd")), 1u);
    EXPECT_EQ(receivedOfType("transform_end").size(), 1u);
    EXPECT_GT(receivedOfType("state").size(), statesBefore);
}

// The slow that "Ewige Macht" puts on the gladiator, as the arena server announces it: the factor
// 0.25 and 0.7 s when the message leaves them out, never shorter than a quarter second.
TEST_F(JoinedTest, TheSlowStateTakesItsDefaults) {
    const struct {
        const char* message;
        float factor;
        double lasts; // seconds from now; 0 = no slow
    } cases[] = {
        {R"({"t":"ewige_macht_state","slowed":true,"slow_factor":0.5,"expires_in_ms":2000})", 0.5f, 2.0},
        {R"({"t":"ewige_macht_state","slowed":1})", 0.25f, 0.7},
        {R"({"t":"ewige_macht_state","slowed":"true","slow_factor":"x","expires_in_ms":100})", 0.25f, 0.25},
        {R"({"t":"ewige_macht_state","slowed":"1","slow_factor":0.01,"expires_in_ms":-5})", 0.05f, 0.7},
        {R"({"t":"ewige_macht_state","slowed":true,"slow_factor":3,"expires_in_ms":"abc"})", 1.0f, 0.7},
        {R"({"t":"ewige_macht_state","slowed":false,"slow_factor":0.5,"expires_in_ms":2000})", 1.0f, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        screen->slowFactor = 0.9f;
        screen->slowUntil = -1;
        arena.sendToAll(c.message);
        ASSERT_TRUE(framesUntil([&] { return screen->slowUntil != -1; }));
        EXPECT_FLOAT_EQ(screen->slowFactor, c.factor);
        EXPECT_DOUBLE_EQ(screen->slowUntil, c.lasts > 0 ? now + c.lasts : 0);
    }
}

// The enemy the strikes were locked on belongs to the arena left behind: the switch drops the lock,
// and so does the new arena's level, for a lock taken while the switch was under way.
TEST_F(JoinedTest, TheMeleeLockEndsWithAnArenaSwitchAndItsLevel) {
    screen->meleeTargetId = 5;
    screen->softSwitchArena(4);
    EXPECT_EQ(screen->meleeTargetId, 0);
    ASSERT_TRUE(screen->awaitingSwitchLevel);
    screen->meleeTargetId = 6;
    ASSERT_TRUE(framesUntil([&] { return !screen->awaitingSwitchLevel; }));
    EXPECT_TRUE(screen->levelReady);
    EXPECT_EQ(screen->meleeTargetId, 0);
}
