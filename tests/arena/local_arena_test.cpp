// The development server's local arena with two real clients: joins, relayed states, the moving
// enemies, refused tokens, clan voice between clan mates, and leaving with the session booked.
#include "tests/arena/arena_fixture.h"
#include "tests/arena/local_arena_window.h"
#include "tests/fakes/fake_audio.h"
#include "tools/devserver/local_arena.h"
#include "media/clanvoice.h"
#include "tools/devserver/sample_data.h"
#include "tests/fakes/http_environment.h"

#include <cmath>
#include <set>
#include "tests/fakes/wait_limit.h"

using fakes::FakeArena;

namespace {

class LocalArenaTest : public testsupport::HeadlessUiTest {
protected:
    void SetUp() override {
        HeadlessUiTest::SetUp();
        arenatest::installArenaBackEnd(web);
        web.on("POST", "api/arena_ws_join_token.php", fakes::Reply{200, R"({"ok":true,"ws_join_token":"dev-join-renewed"})"});
        ASSERT_TRUE(web.start());
        ASSERT_TRUE(server.start());
        local.start(50);
    }
    void TearDown() override {
        screens.clear();
        apps.clear();
        server.stop();
        local.stop();
        HeadlessUiTest::TearDown();
    }
    ArenaScreen& client(int64_t userId, const std::string& name, const std::string& token) {
        Config c;
        c.api_base = web.baseUrl() + "api/";
        c.web_base = web.baseUrl();
        c.arena_ws_url = server.url();
        c.settings_path = (dir / ("settings" + std::to_string(userId) + ".json")).string();
        c.clan_voice = true;
        apps.push_back(std::make_unique<App>(std::move(c)));
        App& app = *apps.back();
        app.clock = [this] { return now; };
        app.session.loggedIn = true;
        app.session.userId = userId;
        app.session.username = name;
        app.session.characterName = name;
        app.session.arenaId = 1;
        app.session.wsJoinToken = token;
        screens.push_back(std::make_unique<ArenaScreen>(app));
        return *screens.back();
    }
    bool frames(const std::function<bool()>& done) {
        const auto end = testsupport::waitDeadline();
        while (std::chrono::steady_clock::now() < end) {
            for (auto& s : screens) {
                s->loadLevel();
                s->pumpRequests();
                s->handleSocket();
                s->processEventQueue();
            }
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }

    double now = 500;
    testsupport::TempFolder dir;
    fakes::FakeWeb web;
    FakeArena server;
    devserver::LocalArena local{server, 1};
    std::vector<std::unique_ptr<App>> apps;
    std::vector<std::unique_ptr<ArenaScreen>> screens;
    testsupport::LogCapture log;
};

} // namespace

TEST(LocalArenaTokens, OnlyTokensOfTheDevelopmentServerJoin) {
    EXPECT_TRUE(devserver::localJoinTokenValid("join-0123abcd"));
    EXPECT_TRUE(devserver::localJoinTokenValid("dev-join-token"));
    for (const char* bad : {"", "join", "xjoin-1", "token"}) EXPECT_FALSE(devserver::localJoinTokenValid(bad)) << bad;
}

TEST_F(LocalArenaTest, ASecondClientSeesTheFirstOnesStateAndTheEnemiesMove) {
    ArenaScreen& first = client(101, "Marcus", "join-aaaa");
    ASSERT_TRUE(frames([&] { return first.joined && first.world.enemies.size() == 3 && first.world.crates.size() == 4; }));
    ArenaScreen& second = client(102, "Aulus", "dev-join-token");
    ASSERT_TRUE(frames([&] { return second.joined && local.joinedCount() == 2; }));

    first.playerX = 7;
    first.playerZ = -3;
    first.sendState(false, true);
    ASSERT_TRUE(frames([&] {
        auto p = second.world.players.find(101);
        return p != second.world.players.end() && p->second.x == 7 && p->second.z == -3;
    }));
    EXPECT_EQ(second.world.players[101].name, "[ROM]Marcus");
    ASSERT_TRUE(frames([&] { return first.world.players.count(102) > 0; })); // the join-time state of the second

    const float x0 = second.world.enemies[101].x;
    ASSERT_TRUE(frames([&] { return std::fabs(second.world.enemies[101].x - x0) > 0.01f; }));
    EXPECT_TRUE(second.enemyStateSeen);
    EXPECT_TRUE(log.contains("WS join gesendet (Arena=1)"));
}

TEST_F(LocalArenaTest, ABadTokenIsRefusedAndRenewedOnce) {
    ArenaScreen& c = client(103, "Titus", "forged");
    ASSERT_TRUE(frames([&] { return c.joined && c.joinRenewTried && c.world.denyReason.empty() && !c.world.enemies.empty(); }));
    EXPECT_TRUE(log.contains("join_denied: Join-Token ungültig"));
    EXPECT_EQ(apps.back()->session.wsJoinToken, "dev-join-renewed");
    EXPECT_EQ(web.count("api/arena_ws_join_token.php"), 1u);
}

TEST_F(LocalArenaTest, ClanVoiceReachesClanMatesThroughTheArena) {
    ArenaScreen& speaker = client(104, "Gaius", "join-b");
    ArenaScreen& listener = client(105, "Lucia", "join-c");
    ASSERT_TRUE(frames([&] { return speaker.joined && listener.joined; }));
    ASSERT_EQ(apps[0]->session.clanId, 12);
    ASSERT_EQ(apps[1]->session.clanId, 12);
    // Joined on the client means the join was sent; the arena may still be reading the listener's.
    // So the packet goes out again until the listener hears it.
    ASSERT_TRUE(frames([&] {
        speaker.socket.send(Json{{"t", "clan_voice"}, {"p", "AAAA"}});
        return !listener.clanVoiceSpeakers.empty();
    }));
    EXPECT_EQ(listener.clanVoiceSpeakers[0].userId, 104);
    EXPECT_EQ(listener.clanVoiceSpeakers[0].name, "[ROM]Gaius");
    EXPECT_TRUE(listener.clanVoiceSpeakers[0].talking);
    EXPECT_TRUE(speaker.clanVoiceSpeakers.empty()); // not echoed to the speaker
}

TEST_F(LocalArenaTest, CoinsAndTheSkillPickupNearTheSpawnAreTakenAway) {
    ArenaScreen& a = client(11, "Aulus", "join-aaaa");
    ArenaScreen& b = client(12, "Brutus", "join-bbbb");
    ASSERT_TRUE(frames([&] {
        return a.world.coinDrops.size() == 3 && b.world.coinDrops.size() == 3 && a.world.skillSpawns.size() == 1 &&
               a.spawnPlaced;
    }));
    a.updatePickups(0); // first sight, far from the spawn line's middle
    EXPECT_EQ(a.world.coinDrops.at(701).type, "gold");
    a.playerX = 2.0f;
    a.playerZ = -28.0f;
    a.updatePickups(0);
    EXPECT_TRUE(frames([&] { return !a.world.coinDrops.count(701) && !b.world.coinDrops.count(701); }));
    EXPECT_EQ(a.world.coinDrops.size(), 2u);

    a.playerX = 5.0f;
    a.playerZ = -29.5f;
    a.updatePickups(0);
    EXPECT_TRUE(frames([&] { return a.world.skillSpawns.empty() && b.world.skillSpawns.empty(); }));
}

// Spoken into one client's microphone, heard from the other's speaker: capture, packets, the
// arena's relay, the dispatcher and the playback mix, all real. Both clients share this process's
// sound system, as the packets come back under the speaker's id.
TEST_F(LocalArenaTest, TalkingReachesTheClanMatesSpeaker) {
    testsupport::FakeAudio sound;
    audio::setBackend(sound.backend());
    ArenaScreen& speaker = client(106, "Gaius", "join-d");
    ArenaScreen& listener = client(107, "Lucia", "join-e");
    ASSERT_TRUE(frames([&] { return speaker.joined && listener.joined && local.joinedCount() == 2; }));
    speaker.spawnPlaced = listener.spawnPlaced = true;
    for (auto& app : apps) app->config.clan_voice_volume = 1.0f; // the level as spoken
    speaker.pushToTalkHeld = [] { return true; };

    // A 440 Hz tone at 48 kHz, a tenth of a second per microphone buffer.
    constexpr int kRate = 48000, kBuffer = kRate / 10;
    int spoken = 0;
    auto speakOnce = [&] {
        std::vector<int16_t> buffer(kBuffer);
        for (int i = 0; i < kBuffer; ++i)
            buffer[size_t(i)] = int16_t(std::lround(8000 * std::sin(2 * M_PI * 440 * double(spoken * kBuffer + i) / kRate)));
        if (sound.speak(buffer)) ++spoken;
    };
    ASSERT_TRUE(frames([&] {
        for (auto& s : screens) s->updateClanVoice();
        if (spoken < 40) speakOnce();
        return sound.allWritten().size() >= size_t(kRate);
    })) << "heard " << sound.allWritten().size() << " samples after " << spoken << " buffers";
    speaker.pushToTalkHeld = [] { return false; };
    for (auto& s : screens) s->updateClanVoice();
    clanvoice::shutdown();
    audio::setBackend(audio::Backend());

    const std::vector<int16_t> played = sound.allWritten();
    // After the codec's first frames: the same pitch, and the level within a fifth.
    const std::vector<int16_t> steady(played.begin() + kBuffer, played.end());
    size_t crossings = 0;
    int peak = 0;
    for (size_t i = 1; i < steady.size(); ++i) {
        if ((steady[i - 1] < 0) != (steady[i] < 0)) ++crossings;
        peak = std::max(peak, std::abs(int(steady[i])));
    }
    EXPECT_NEAR(double(crossings) / 2.0 / (double(steady.size()) / kRate), 440, 10);
    EXPECT_NEAR(peak, 8000, 1600);
    EXPECT_TRUE(listener.clanVoiceSpeakers.size() == 1 && listener.clanVoiceSpeakers[0].userId == 106);
}

TEST_F(LocalArenaTest, LeavingBooksTheSessionInTheDevelopmentServer) {
    devserver::installArenaData(web, "api/");
    devserver::installArenaActions(web, "api/");
    const double silverBefore = devserver::balances().silver;
    ArenaScreen& c = client(106, "Flavia", "join-d");
    ASSERT_TRUE(frames([&] { return c.joined && !c.world.enemies.empty(); }));
    SessionCounters& totals = apps.back()->session.sessionCounters;
    totals.silver = 25;
    totals.kills = 2;
    totals.crates = 1;
    c.world.serverMaxHp = 100;
    c.world.serverHp = 100;
    c.requestLeave(); // what the leave button does
    now += c.exitDelaySec;
    ASSERT_TRUE(frames([&] {
        c.updateDeathState();
        now += 0.05; // the window clock runs on: the finish waits its turn
        return apps.back()->requestedScreen == 1;
    }));
    const Json booked = Json::parse(devserver::lastArenaFinish());
    EXPECT_EQ(booked["session_silver"], 25.45); // 25 + 25 × 2 × 0.9 %
    EXPECT_EQ(booked["kills"], 2);
    EXPECT_EQ(booked["leave_via_button"], true);
    EXPECT_NEAR(devserver::balances().silver - silverBefore, 25.45, 1e-9);
    EXPECT_EQ(totals.silver, 0);
    EXPECT_EQ(c.socket.state, 0);
}

// A hit reported by one client lowers the enemy's life for both; the blow that empties it kills the
// enemy for both, credits the hitter alone (booked through the web side) and the enemy comes back.
TEST_F(LocalArenaTest, EnemyHitsLowerItsLifeForEveryoneAndKillItOnce) {
    devserver::installArenaActions(web, "api/");
    local.setRespawnDelays(0.5, 60);
    ArenaScreen& a = client(21, "Aulus", "join-a");
    ArenaScreen& b = client(22, "Brutus", "join-b");
    ASSERT_TRUE(frames([&] { return a.joined && b.joined && local.joinedCount() == 2 && b.world.enemies.count(102); }));
    ASSERT_EQ(b.world.enemies[102].maxHp, 12000);

    a.socket.send(Json{{"t", "enemy_hit"}, {"enemy_id", 102}, {"dmg", 5000}, {"spear", false}});
    ASSERT_TRUE(frames([&] { return a.world.enemies[102].hp == 7000 && b.world.enemies[102].hp == 7000; }));
    EXPECT_FALSE(b.world.enemies[102].dead);

    // More than is left: dead for both, one credit, booked once.
    a.socket.send(Json{{"t", "enemy_hit"}, {"enemy_id", 102}, {"dmg", 9000}, {"spear", true}});
    ASSERT_TRUE(frames([&] {
        return a.world.enemies.count(102) && a.world.enemies[102].dead && b.world.enemies.count(102) && b.world.enemies[102].dead &&
               apps[0]->session.sessionCounters.kills == 1;
    }));
    // A late hit on the corpse changes nothing.
    a.socket.send(Json{{"t", "enemy_hit"}, {"enemy_id", 102}, {"dmg", 10}});
    EXPECT_EQ(arenatest::actionsPosted(web, "kill_enemy"), 1u);
    EXPECT_EQ(apps[1]->session.sessionCounters.kills, 0);

    ASSERT_TRUE(frames([&] { return a.world.enemies.count(102) && !a.world.enemies[102].dead && a.world.enemies[102].hp == 12000; }));
    EXPECT_EQ(arenatest::actionsPosted(web, "kill_enemy"), 1u);
}

// Three blows break a crate into a silver coin for everyone; the breaker's client books it. A hit on
// a player reaches that player only, and an attack is seen by the others.
TEST_F(LocalArenaTest, CratesBreakAndPlayerHitsReachTheirTarget) {
    devserver::installArenaActions(web, "api/");
    ArenaScreen& a = client(31, "Aulus", "join-a");
    ArenaScreen& b = client(32, "Brutus", "join-b");
    ASSERT_TRUE(frames([&] { return a.joined && b.joined && local.joinedCount() == 2 && b.world.crates.count(502); }));
    for (int i = 0; i < 3; ++i) a.socket.send(Json{{"t", "crate_hit"}, {"crate_id", 502}});
    ASSERT_TRUE(frames([&] {
        return !a.world.crates.count(502) && !b.world.crates.count(502) && b.world.coinDrops.count(502) &&
               arenatest::actionsPosted(web, "crate_destroyed") == 1;
    }));
    EXPECT_EQ(b.world.coinDrops[502].type, "silver");

    b.world.serverMaxHp = b.world.serverHp = 48000;
    a.world.serverMaxHp = a.world.serverHp = 48000;
    // Out of the safe zone, where the arena lets hits through; the hitter hears it first.
    b.mapSafeActive = false;
    b.playerX = 7;
    b.sendState(false, true);
    ASSERT_TRUE(frames([&] { return a.world.players.count(32) && a.world.players[32].x == 7 && !a.world.players[32].mapSafe; }));
    a.socket.send(Json{{"t", "pvp_hit"}, {"target", 32}, {"dmg", 4000}, {"spear", false}});
    a.socket.send(Json{{"t", "attack"}, {"x", 1}, {"z", 2}, {"ry", 0}, {"spear", false}});
    ASSERT_TRUE(frames([&] { return b.world.serverHp == 44000 && b.world.players.count(31) && b.world.players[31].anim == "attack"; }));
    EXPECT_EQ(a.world.serverHp, 48000);
}

// A living arena: an enemy strikes the gladiator who stands within its reach until the gladiator
// falls, and the gold bomb, the gold rain, the holes and the arena list's counts come on their timers.
TEST_F(LocalArenaTest, EnemiesStrikeBackAndTheWorldsEventsComeOnTimers) {
    devserver::installArenaActions(web, "api/");
    devserver::LocalArena::Timers timers;
    timers.goldBombSec = 0.3;
    timers.goldRainSec = 0.3;
    timers.rainLifeSec = 60;
    timers.holeOpenSec = 0.3;
    timers.strikeGapSec = 0.05;
    timers.blowShare = 0.25;
    local.setTimers(timers);
    ArenaScreen& a = client(31, "Cassia", "join-c");
    a.hp = a.maxHp = 1000;
    ASSERT_TRUE(frames([&] { return a.joined && a.world.enemies.count(101) && a.spawnPlaced; }));
    ASSERT_TRUE(frames([&] {
        return !a.world.goldBombCoins.empty() && !a.world.goldRainDrops.empty() && a.holeOpenedByServer &&
               a.arenaCountsReceived && a.arenaCounts.count(1) && a.arenaCounts.at(1) == 1;
    }));

    // Beside the bandit, wherever its circle takes it: four blows of a quarter of the life fell the gladiator.
    ASSERT_TRUE(frames([&] {
        const ArenaEnemy& bandit = a.world.enemies.at(101);
        a.playerX = bandit.x + 1;
        a.playerZ = bandit.z;
        a.sendState(false, true);
        return a.world.serverMaxHp > 0 && a.world.serverHp <= 0;
    })) << a.world.serverHp << " of " << a.world.serverMaxHp << (a.mapSafeActive ? " safe" : "");
    // Fallen to an enemy: the death is booked with the web side, not as a player's kill.
    ASSERT_TRUE(frames([&] { return a.deathBooked; }));
    EXPECT_FALSE(a.pvpDeath);
    EXPECT_EQ(arenatest::actionsPosted(web, "player_died"), 1u);
}

// The server's side of a visit: the walk-block overlay it names at the join, a teleporting hole into
// the Halloween arena, and kills and crates counted for the whole run, told at the next join as
// "reward_persisted" (here the web side books nothing, so the counts can only come from the arena).
TEST_F(LocalArenaTest, TheServerNamesTheOverlayTheTeleportAndTheRunsRewards) {
    devserver::LocalArena::Timers timers;
    timers.holeOpenSec = 0.2;
    local.setTimers(timers);
    ArenaScreen& a = client(41, "Decima", "join-f");
    ASSERT_TRUE(frames([&] { return a.joined && a.world.crates.count(502) && a.world.enemies.count(102); }));
    ASSERT_TRUE(frames([&] { return a.holeOpenedByServer && a.holeTargetArena == 4; }));
    EXPECT_TRUE(a.walkBlock.pending || a.walkBlock.width > 0 || a.walkBlock.path == "assets/images/arena/laufsperre.png")
        << a.walkBlock.path;

    for (int i = 0; i < 3; ++i) a.socket.send(Json{{"t", "crate_hit"}, {"crate_id", 502}});
    a.socket.send(Json{{"t", "enemy_hit"}, {"enemy_id", 102}, {"dmg", 20000}});
    ASSERT_TRUE(frames([&] { return !a.world.crates.count(502) && a.world.enemies.count(102) && a.world.enemies[102].dead; }));
    a.socket.stop();
    ASSERT_TRUE(frames([&] { return local.joinedCount() == 0; }));

    // The same gladiator in a new client: the arena tells what the run has counted, into the
    // login's statistics; the next finish books nothing of it.
    ArenaScreen& again = client(41, "Decima", "join-f2");
    const LoginStatistics& stats = apps[1]->session.loginStatistics;
    ASSERT_TRUE(frames([&] { return again.joined && stats.crates == 1 && stats.kills == 1; }))
        << stats.crates << " " << stats.kills;
    EXPECT_EQ(apps[1]->session.sessionCounters.kills, 0);
    EXPECT_EQ(apps[1]->session.sessionCounters.crates, 0);
}

// The clan voice roster: a mate who starts talking reaches the others' rosters (not its own), and
// one who leaves is taken off them.
TEST_F(LocalArenaTest, TheClanVoiceRosterFollowsTalkingAndLeaving) {
    ArenaScreen& speaker = client(108, "Gaius", "join-g");
    ArenaScreen& listener = client(109, "Lucia", "join-h");
    ASSERT_TRUE(frames([&] { return speaker.joined && listener.joined && local.joinedCount() == 2; }));
    ASSERT_TRUE(frames([&] {
        speaker.socket.send(Json{{"t", "clan_voice"}, {"p", "AAAA"}});
        return listener.clanVoiceSpeakers.size() == 1;
    }));
    EXPECT_EQ(listener.clanVoiceSpeakers[0].userId, 108);
    EXPECT_TRUE(speaker.clanVoiceSpeakers.empty());
    speaker.socket.stop();
    ASSERT_TRUE(frames([&] { return listener.clanVoiceSpeakers.empty(); }));
}

// The sample belt's aimed potions: each is aimed at the gladiator in front, thrown, and the victim's
// own client shows the effect; a second potion moves into the slot once the first is used up.
TEST_F(LocalArenaTest, AimedPotionsOfTheSampleBeltReachTheOtherPlayer) {
    devserver::installArenaData(web, "api/");
    devserver::installArenaActions(web, "api/");
    ArenaScreen& a = client(51, "Aulus", "join-i");
    ArenaScreen& b = client(52, "Brutus", "join-j");
    ASSERT_TRUE(frames([&] {
        return a.joined && b.joined && local.joinedCount() == 2 &&
               std::any_of(a.belt.begin(), a.belt.end(), [](const BeltItem& i) { return i.slot == 10; });
    }));
    b.hp = b.maxHp = 1000;
    b.playerX = 0;
    b.playerZ = 4;
    a.playerX = 0;
    a.playerZ = 0;
    a.playerYaw = 0;
    struct Case {
        int slot;
        const char* kind;
    };
    const Case cases[] = {{9, "sleep"}, {10, "blend"}, {9, "sleep"}, {10, "blend"}, {9, "dust"}, {10, "kleopatra"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        b.timedEffects.clear();
        b.statusEffects.clear();
        b.blindUntil = 0;
        // The belt's refill after the last throw is a reply of its own: once it is in, the slot holds
        // this case's potion (the next of the same kind, or the one that moved in).
        ASSERT_TRUE(frames([&] {
            b.sendState(false, true);
            auto p = a.world.players.find(52);
            return p != a.world.players.end() && p->second.hasPosition && p->second.hp > 0 &&
                   std::any_of(a.belt.begin(), a.belt.end(),
                               [&](const BeltItem& i) { return i.slot == c.slot && i.type == c.kind && i.quantity > 0; });
        }));
        now += 61; // past every potion's cooldown and the last one's fight
        a.useBeltItem(c.slot);
        const std::string kind = c.kind;
        ASSERT_TRUE(frames([&] {
            if (kind == "sleep")
                return std::any_of(b.timedEffects.begin(), b.timedEffects.end(), [](const TimedEffect& e) { return e.playerId == 52; });
            const int want = kind == "blend" ? 3 : kind == "dust" ? 4 : 0;
            return std::any_of(b.statusEffects.begin(), b.statusEffects.end(),
                               [&](const StatusEffect& e) { return e.kind == want && e.playerId == 52; });
        }));
        ASSERT_TRUE(frames([&] { return !a.beltAimActive; }));
    }
}

// A potion thrown at an enemy names no player: the arena tells everyone, and nobody's gladiator is
// blinded by it, the thrower's least of all.
TEST_F(LocalArenaTest, APotionOnAnEnemyBlindsNoPlayer) {
    ArenaScreen& a = client(61, "Aulus", "join-k");
    ASSERT_TRUE(frames([&] { return a.joined && a.world.enemies.count(101); }));
    a.socket.send(Json{{"t", "player_blind"}, {"enemy_id", 101}, {"duration_sec", 12}, {"x", 1}, {"z", 2}});
    ASSERT_TRUE(frames([&] {
        return std::any_of(a.statusEffects.begin(), a.statusEffects.end(), [](const StatusEffect& e) { return e.kind == 3; });
    }));
    EXPECT_EQ(a.blindUntil, 0);
    for (const StatusEffect& e : a.statusEffects) EXPECT_NE(e.playerId, 61);
}

// The two abilities near the spawn take turns: once one is taken, the other lies there a while
// later, and "Ewige Macht" rolls its figure when it is picked up.
TEST_F(LocalArenaTest, TheOtherAbilityFollowsAndEternalMightRolls) {
    devserver::LocalArena::Timers timers;
    timers.skillRespawnSec = 0.1;
    local.setTimers(timers);
    ArenaScreen& a = client(71, "Aulus", "join-l");
    ArenaScreen& b = client(72, "Brutus", "join-m");
    ASSERT_TRUE(frames([&] {
        return a.joined && b.joined && a.world.skillSpawns.size() == 1 && b.world.skillSpawns.size() == 1 && b.spawnPlaced && a.spawnPlaced;
    }));
    a.updatePickups(0);
    a.playerX = 5.0f;
    a.playerZ = -29.5f;
    a.updatePickups(0);
    ASSERT_TRUE(frames([&] {
        return std::any_of(b.world.skillSpawns.begin(), b.world.skillSpawns.end(),
                           [](const auto& k) { return k.second.name == "Ewige Macht"; });
    }));
    b.updatePickups(0);
    b.playerX = 5.0f;
    b.playerZ = -29.5f;
    b.updatePickups(0);
    ASSERT_TRUE(frames([&] { return b.skillNameAlt == "Ewige Macht"; }));
    EXPECT_FALSE(b.skillRoll.empty());
}

// Players see each other only within one arena: a gladiator who joined another arena of the list
// through the same local arena does not see the first one walk.
TEST_F(LocalArenaTest, PlayersOfDifferentArenasDoNotSeeEachOther) {
    struct Case {
        int arena;
        bool sees;
    };
    int64_t id = 40;
    for (const Case& k : {Case{1, true}, Case{4, false}}) {
        const int64_t walkerId = ++id;
        ArenaScreen& walker = client(walkerId, "Walker", "join-w" + std::to_string(id));
        const int64_t witnessId = ++id;
        ArenaScreen& witness = client(witnessId, "Witness", "join-v" + std::to_string(id));
        apps.back()->session.arenaId = k.arena;
        // A bystander in the walker's arena: once he has the walker's state, it went out to all.
        const int64_t bystanderId = ++id;
        ArenaScreen& bystander = client(bystanderId, "Bystander", "join-b" + std::to_string(id));
        ASSERT_TRUE(frames([&] { return walker.joined && witness.joined && bystander.joined && !witness.world.enemies.empty(); }))
            << k.arena;
        walker.playerX = 5 + float(id);
        walker.playerZ = -2;
        ASSERT_TRUE(frames([&] {
            walker.sendState(false, true);
            auto p = bystander.world.players.find(walkerId);
            return p != bystander.world.players.end() && p->second.x == walker.playerX;
        })) << k.arena;
        // The enemies' next step reaches the witness after anything relayed before it.
        const float x0 = witness.world.enemies.begin()->second.x;
        ASSERT_TRUE(frames([&] { return std::fabs(witness.world.enemies.begin()->second.x - x0) > 0.01f; })) << k.arena;
        auto seen = witness.world.players.find(walkerId);
        EXPECT_EQ(seen != witness.world.players.end() && seen->second.x == walker.playerX, k.sees) << k.arena;
    }
}

// What the local arena tells the other players: a gladiator's Halloween helmet, the kill feed of an
// enemy's death and the chat's system line that announces a gold rain.
TEST_F(LocalArenaTest, TheOthersLearnOfHelmetsKillsAndTheGoldRain) {
    devserver::installArenaActions(web, "api/");
    devserver::LocalArena::Timers timers;
    timers.goldRainSec = 1;
    local.setTimers(timers);
    ArenaScreen& a = client(61, "Aulus", "join-a");
    ArenaScreen& b = client(62, "Brutus", "join-b");
    ASSERT_TRUE(frames([&] { return a.joined && b.joined && b.world.players.count(61) && b.world.enemies.count(102); }));

    a.socket.send(Json{{"t", "halloween_helm"}, {"halloween_helm", true}});
    ASSERT_TRUE(frames([&] { return b.world.players[61].halloweenHelm; }));
    // One who joins later sees the helmet too, though he never heard it announced.
    ArenaScreen& c = client(63, "Cassius", "join-c");
    ASSERT_TRUE(frames([&] { return c.joined && c.world.players.count(61) && c.world.players[61].halloweenHelm; }));

    a.socket.send(Json{{"t", "enemy_hit"}, {"enemy_id", 102}, {"dmg", 1e6}, {"spear", false}});
    ASSERT_TRUE(frames([&] { return !b.world.killFeed.empty(); }));
    EXPECT_EQ(b.world.killFeed.back(), b.world.players[61].name + "  ⚔  Wolf");

    ASSERT_TRUE(frames([&] {
        return std::any_of(b.world.chat.begin(), b.world.chat.end(),
                           [](const ChatEntry& e) { return e.system && e.text.rfind("Goldregen!", 0) == 0; });
    }));
}

// The ring under another gladiator shows how his clan stands to the viewer's: his clan reaches the
// viewer through the states the arena relays, whatever clan he joined with.
TEST_F(LocalArenaTest, RingsUnderTheOthersFollowTheirClansRelations) {
    web.on("GET", "api/get_level.php?relations_only=1",
           fakes::Reply{200, R"({"active_war_clan_ids":[30],"active_alliance_clan_ids":[31],"active_peace_clan_ids":[32]})"});
    ArenaScreen& viewer = client(61, "Viewer", "join-r1");
    ArenaScreen& other = client(62, "Other", "join-r2");
    ASSERT_TRUE(frames([&] {
        viewer.fetchClanRelations();
        return viewer.joined && other.joined && !viewer.warClanIds.empty() && apps[0]->session.clanId == 12;
    }));
    struct Case {
        int64_t clan;
        int relation;
    };
    float x = 3;
    for (const Case& k : {Case{30, 2}, Case{31, 3}, Case{32, 4}, Case{12, 1}}) {
        other.sendClanIdSync(k.clan);
        other.playerX = ++x;
        ASSERT_TRUE(frames([&] {
            other.sendState(false, true);
            auto p = viewer.world.players.find(62);
            return p != viewer.world.players.end() && p->second.x == x;
        })) << k.clan;
        const RemotePlayer& seen = viewer.world.players.at(62);
        EXPECT_EQ(seen.clanId, k.clan);
        EXPECT_EQ(viewer.clanRelationOf(seen.clanId), k.relation) << k.clan;
    }
}

// What the arena tells a gladiator at the join: its skill tree's spear reach and quad chance, the
// arena's potion ranges and its ability uses; a gold rain still lying for whoever joins during it,
// and its end taking every drop away; a gladiator whose connection dropped stands where it was when
// it comes back.
TEST_F(LocalArenaTest, TheJoinBringsTheFiguresTheLyingRainAndTheDroppedPlace) {
    devserver::installArenaActions(web, "api/");
    devserver::LocalArena::Timers timers;
    timers.goldRainSec = 0.2;
    timers.rainLifeSec = 0.5;
    local.setTimers(timers);
    ArenaScreen& a = client(81, "Aulus", "join-r");
    ASSERT_TRUE(frames([&] { return a.joined && a.spawnPlaced && !a.world.goldRainDrops.empty(); }));
    EXPECT_EQ(a.tripleThrow.rangedRangeBonus, 2.0f);
    EXPECT_EQ(a.tripleThrow.tripleQuadChancePct, 10.0f);
    EXPECT_EQ(a.throwRanges[1], 15.0f);
    EXPECT_EQ(a.throwRanges[2], 15.0f);
    EXPECT_EQ(a.throwRanges[3], 14.0f);
    EXPECT_EQ(a.skillUsesRemaining, 3);

    // No new showers: the rain's end clears what lies.
    timers.goldRainSec = 1000;
    local.setTimers(timers);
    ASSERT_TRUE(frames([&] { return a.world.goldRainDrops.empty(); }));

    // A long rain: a latecomer gets its drops at the join.
    timers.goldRainSec = 0.2;
    timers.rainLifeSec = 600;
    local.setTimers(timers);
    ASSERT_TRUE(frames([&] { return !a.world.goldRainDrops.empty(); }));
    timers.goldRainSec = 1000;
    local.setTimers(timers);
    ArenaScreen& b = client(82, "Brutus", "join-s");
    ASSERT_TRUE(frames([&] {
        return b.joined && !b.world.goldRainDrops.empty() && b.world.goldRainDrops.size() == a.world.goldRainDrops.size();
    }));
    for (size_t i = 0; i < a.world.goldRainDrops.size(); ++i) {
        EXPECT_EQ(b.world.goldRainDrops[i].dropId, a.world.goldRainDrops[i].dropId);
        EXPECT_EQ(b.world.goldRainDrops[i].x, a.world.goldRainDrops[i].x);
    }

    // The second one's connection drops where he stands; he comes back there, not on the spawn line.
    ASSERT_TRUE(frames([&] { return b.spawnPlaced; }));
    b.hp = b.maxHp = 1000;
    b.playerX = 6;
    b.playerZ = -12;
    b.sendState(false, true);
    ASSERT_TRUE(frames([&] { return a.world.players.count(82) && a.world.players[82].z == -12; }));
    screens.pop_back();
    ASSERT_TRUE(frames([&] { return local.joinedCount() == 1; }));
    a.world.players.erase(82);
    ArenaScreen& back = client(82, "Brutus", "join-s");
    ASSERT_TRUE(frames([&] { return back.joined && back.spawnPlaced && back.playerX == 6 && back.playerZ == -12; }))
        << back.playerX << ", " << back.playerZ;
    // The first one sees him there too, though his join's own state still came from the spawn line
    // and he has not moved since.
    ASSERT_TRUE(frames([&] { return a.world.players.count(82) && a.world.players[82].x == 6 && a.world.players[82].z == -12; }))
        << a.world.players[82].x << ", " << a.world.players[82].z;
}

// A player who joins later finds the arena as the others have it: the coins of the gold bombs burst
// before he came, and the pit open once the arena has opened it, leading where it leads.
TEST_F(LocalArenaTest, ALatecomerFindsTheBombsCoinsAndTheOpenPit) {
    devserver::LocalArena::Timers timers;
    timers.goldBombSec = 0.2;
    timers.holeOpenSec = 0.3;
    local.setTimers(timers);
    ArenaScreen& a = client(151, "Aulus", "join-l");
    ASSERT_TRUE(frames([&] { return a.joined && a.world.goldBombIds.size() >= 2 && a.holeOpenedByServer; }));
    timers.goldBombSec = timers.holeOpenSec = 1000;
    local.setTimers(timers);
    auto bombsOf = [](const ArenaScreen& s) {
        std::set<std::string> ids;
        for (const GoldBombCoin& c : s.world.goldBombCoins) ids.insert(c.bombId);
        return ids;
    };
    ASSERT_TRUE(frames([&] { return bombsOf(a).size() == a.world.goldBombIds.size(); }));
    ArenaScreen& b = client(152, "Brutus", "join-m");
    ASSERT_TRUE(frames([&] { return b.joined && bombsOf(b) == bombsOf(a) && b.holeOpenedByServer; }));
    EXPECT_EQ(b.world.goldBombCoins.size(), a.world.goldBombCoins.size());
    EXPECT_TRUE(b.holeOpen);
}

// Players in view of each other: one walking beyond the view range is taken out of the other's
// arena, and comes back when he walks into it again.
TEST_F(LocalArenaTest, APlayerWalkingOutOfViewLeavesTheOthersArena) {
    ArenaScreen& a = client(91, "Aulus", "join-t");
    ArenaScreen& b = client(92, "Brutus", "join-u");
    ASSERT_TRUE(frames([&] { return a.joined && b.joined && local.joinedCount() == 2; }));
    struct Step {
        float bx, bz;
        bool seen;
    };
    a.playerX = -30;
    a.playerZ = -30;
    a.sendState(false, true);
    // The spawn lines' farthest points (77 m apart), the north-east corner (99 m), back near.
    for (const Step& s : {Step{-36, 10, true}, Step{40, 40, false}, Step{30, -30, true}}) {
        b.playerX = s.bx;
        b.playerZ = s.bz;
        b.sendState(false, true);
        ASSERT_TRUE(frames([&] {
            auto p = a.world.players.find(92);
            const bool aSeesB = p != a.world.players.end() && p->second.z == s.bz;
            const bool bSeesA = b.world.players.count(91) > 0;
            return s.seen ? aSeesB && bSeesA : a.world.players.count(92) == 0 && !bSeesA;
        })) << s.bz;
    }
}

// Hits between players: a lethal one downs the struck for everyone and tells him it was a player;
// a hit on a gladiator resting in the safe zone is refused, and the hitter's damage figure for it
// goes away.
TEST_F(LocalArenaTest, ADownedPlayerLiesAndRefusedHitsLeaveNoFigure) {
    devserver::installArenaActions(web, "api/");
    ArenaScreen& a = client(111, "Aulus", "join-x");
    ArenaScreen& b = client(112, "Brutus", "join-y");
    ASSERT_TRUE(frames([&] { return a.joined && b.joined && local.joinedCount() == 2; }));
    b.hp = b.maxHp = 1000;
    b.world.serverHp = b.world.serverMaxHp = 1000;
    b.playerX = 0;
    b.playerZ = -10;
    struct Case {
        const char* name;
        bool safe;
        bool refused;
    };
    for (const Case& c : {Case{"safe zone", true, true}, Case{"open", false, false}}) {
        SCOPED_TRACE(c.name);
        b.mapSafeActive = c.safe;
        b.sendState(false, true);
        // Relayed to the hitter: the arena has it before the hit.
        ASSERT_TRUE(frames([&] {
            return a.world.players.count(112) && a.world.players[112].z == -10 && a.world.players[112].mapSafe == c.safe;
        }));
        const double before = b.world.serverHp;
        a.showDamageNumber("p112", 10, false, false);
        a.socket.send(Json{{"t", "pvp_hit"}, {"target", 112}, {"dmg", 10}, {"spear", false}});
        // A chat line after the hit reaches the struck after anything the hit sent him.
        a.socket.send(Json{{"t", "chat"}, {"text", c.name}, {"scope", "world"}});
        ASSERT_TRUE(frames([&] {
            return std::any_of(b.world.chat.begin(), b.world.chat.end(), [&](const ChatEntry& e) { return e.text == c.name; }) &&
                   a.damageNumbers.count("p112") == (c.refused ? 0u : 1u);
        }));
        EXPECT_EQ(b.world.serverHp, c.refused ? before : before - 10);
    }
    b.mapSafeActive = false;
    b.playerX += 1;
    b.sendState(false, true);
    // The arena has him out of the safe zone before the blow (relayed to the hitter after it took it).
    ASSERT_TRUE(frames([&] {
        auto p = a.world.players.find(112);
        return p != a.world.players.end() && !p->second.mapSafe && p->second.x == b.playerX;
    }));
    // His own figure of his life is far above the blow: the arena's word fells him all the same.
    b.world.serverHp = 1e6;
    a.socket.send(Json{{"t", "pvp_hit"}, {"target", 112}, {"dmg", 5000}, {"spear", false}});
    ASSERT_TRUE(frames([&] {
        auto p = a.world.players.find(112);
        return p != a.world.players.end() && p->second.anim == "dead" && p->second.hp == 0 && b.world.serverHp == 0 &&
               b.pvpDeath && (b.deathBookInFlight || b.deathBooked);
    }));
}

// A sleep ends for everyone when it has run out or after three blows on the sleeper; "/tp" in the
// chat moves the writer; the blows of a gladiator holding "Ewige Macht" slow the one struck; and the
// server's switches log a player out and clear the players' lines from the chat.
TEST_F(LocalArenaTest, SleepsEndTeleportsSlowsLogoutAndChatClear) {
    devserver::installArenaActions(web, "api/");
    devserver::LocalArena::Timers timers;
    timers.skillRespawnSec = 0.1;
    local.setTimers(timers);
    ArenaScreen& a = client(121, "Aulus", "join-p");
    ArenaScreen& b = client(122, "Brutus", "join-q");
    ASSERT_TRUE(frames([&] { return a.joined && b.joined && local.joinedCount() == 2 && !a.world.enemies.empty(); }));
    b.hp = b.maxHp = 1e6;
    b.world.serverHp = b.world.serverMaxHp = 1e6;
    b.playerX = 0;
    b.playerZ = -10;
    b.sendState(false, true);
    ASSERT_TRUE(frames([&] { return a.world.players.count(122); }));

    struct Sleep {
        const char* name;
        Json spawn;
        Json blow; // sent three times, or none
    };
    const Sleep sleeps[] = {
        {"woken by blows", {{"t", "sleep_spawn"}, {"target", 122}, {"duration_sec", 600}},
         {{"t", "pvp_hit"}, {"target", 122}, {"dmg", 1}, {"spear", false}}},
        {"an enemy woken", {{"t", "sleep_spawn"}, {"enemy_id", 101}, {"duration_sec", 600}},
         {{"t", "enemy_hit"}, {"enemy_id", 101}, {"dmg", 1}}},
        {"slept out", {{"t", "sleep_spawn"}, {"target", 122}, {"duration_sec", 0.3}}, nullptr},
    };
    for (const Sleep& c : sleeps) {
        SCOPED_TRACE(c.name);
        a.socket.send(c.spawn);
        ASSERT_TRUE(frames([&] { return !b.timedEffects.empty() && !a.timedEffects.empty(); }));
        if (!c.blow.is_null())
            for (int i = 0; i < 3; ++i) a.socket.send(c.blow);
        ASSERT_TRUE(frames([&] { return b.timedEffects.empty() && a.timedEffects.empty(); }));
    }

    struct Teleport {
        const char* line;
        float x, z;
    };
    for (const Teleport& t : {Teleport{"/tp 5 6", 5, 6}, Teleport{"/tp", 0, 8}}) {
        a.submitChatLine(t.line);
        ASSERT_TRUE(frames([&] { return a.playerX == t.x && a.playerZ == t.z; })) << t.line;
        // The server heard where he stands now.
        ASSERT_TRUE(frames([&] { return b.world.players.count(121) && b.world.players[121].z == t.z; })) << t.line;
    }
    for (const ChatEntry& e : b.world.chat) EXPECT_EQ(e.text.rfind("/tp", 0), std::string::npos) << e.text;

    // "Ewige Macht" follows the first ability taken; whoever holds it slows the struck.
    a.socket.send(Json{{"t", "skill_taken"}, {"pickup_uid", "skill-801"}});
    ASSERT_TRUE(frames([&] {
        return std::any_of(a.world.skillSpawns.begin(), a.world.skillSpawns.end(),
                           [](const auto& k) { return k.second.name == "Ewige Macht"; });
    }));
    for (const auto& [uid, k] : a.world.skillSpawns)
        if (k.name == "Ewige Macht") a.socket.send(Json{{"t", "skill_taken"}, {"pickup_uid", k.pickupUid}});
    EXPECT_EQ(b.slowFactor, 1.0f);
    a.socket.send(Json{{"t", "pvp_hit"}, {"target", 122}, {"dmg", 1}, {"spear", false}});
    ASSERT_TRUE(frames([&] { return b.slowFactor == 0.5f; }));

    // The switches: the logout a while after the join; the chat cleared a while after a player's
    // line, taking the players' lines (one from before and the new one, which comes before the
    // clear) and leaving the system's.
    timers.forceLogoutSec = 0.01;
    timers.chatClearSec = 0.2;
    local.setTimers(timers);
    ASSERT_TRUE(frames([&] { return a.world.forceLogout && b.world.forceLogout; }));
    for (const bool system : {false, true}) {
        b.world.chat.push_back(ChatEntry{});
        b.world.chat.back().name = system ? "System" : "Cassia";
        b.world.chat.back().text = system ? "Goldregen!" : "Salve";
        b.world.chat.back().system = system;
    }
    a.submitChatLine("Ave!");
    ASSERT_TRUE(frames([&] {
        return std::none_of(b.world.chat.begin(), b.world.chat.end(), [](const ChatEntry& e) { return !e.system; }) &&
               std::none_of(a.world.chat.begin(), a.world.chat.end(), [](const ChatEntry& e) { return !e.system; });
    }));
    EXPECT_TRUE(std::any_of(b.world.chat.begin(), b.world.chat.end(), [](const ChatEntry& e) { return e.text == "Goldregen!"; }));
}

// A gold rain's drops melt away on their own (every other one before the rain's end, which takes the
// rest); at the join the arena tells where the holes' next opening leads.
TEST_F(LocalArenaTest, RainDropsMeltOneByOneAndTheJoinHintsTheNextArena) {
    devserver::LocalArena::Timers timers;
    timers.goldRainSec = 0.2;
    timers.rainLifeSec = 1.5;
    local.setTimers(timers);
    ArenaScreen& a = client(131, "Aulus", "join-v");
    ASSERT_TRUE(frames([&] { return a.joined && a.world.goldRainDrops.size() == 8; }));
    EXPECT_EQ(a.world.nextArenaHint, 4); // the first opening leads into the Halloween arena
    // No second shower.
    timers.goldRainSec = 1000;
    local.setTimers(timers);
    std::vector<std::string> first;
    for (const auto& d : a.world.goldRainDrops) first.push_back(d.dropId);
    ASSERT_TRUE(frames([&] { return a.world.goldRainDrops.size() == 4; }));
    for (size_t i = 0; i < a.world.goldRainDrops.size(); ++i) EXPECT_EQ(a.world.goldRainDrops[i].dropId, first[2 * i]);
    ASSERT_TRUE(frames([&] { return a.world.goldRainDrops.empty(); }));
}

// What the arena knows better than the players: a life an enemy lowered reaches the others at once
// ("hp_sync"), and now and then where everyone stands ("presence"), also for one who sends no state.
// Its notices, each logged by the client that caused it: hits beyond the rate a gladiator can
// strike, a flood of chat lines, and a blinding or dust potion that misses.
TEST_F(LocalArenaTest, TheArenaTellsLivesWhereEveryoneStandsAndItsNotices) {
    devserver::LocalArena::Timers timers;
    timers.presenceSec = 1000;
    timers.strikeGapSec = 1.0;
    timers.blowShare = 0.1;
    timers.hitsPerSecond = 5;
    timers.chatLinesPerWindow = 2;
    timers.chatWindowSec = 100;
    timers.chatBlockSec = 100;
    local.setTimers(timers);
    local.holdEnemies(true);
    ArenaScreen& a = client(141, "Aulus", "join-x");
    ArenaScreen& b = client(142, "Brutus", "join-y");
    ASSERT_TRUE(frames([&] { return a.joined && b.joined && local.joinedCount() == 2 && b.world.enemies.count(101); }));

    // b beside the bandit, telling his full life once: a sees it fall blow by blow.
    b.hp = b.maxHp = 1000;
    b.world.serverHp = b.world.serverMaxHp = 1000;
    b.playerX = b.world.enemies.at(101).x + 1;
    b.playerZ = b.world.enemies.at(101).z;
    b.sendState(false, true);
    ASSERT_TRUE(frames([&] { return a.world.players.count(142) && a.world.players[142].hp < 1000 && a.world.players[142].hp > 0; }));
    // Out of the bandit's reach, where a sees him.
    b.playerX = 20;
    b.playerZ = -20;
    b.sendState(false, true);
    ASSERT_TRUE(frames([&] { return a.world.players[142].x == 20; }));

    // a's picture of b goes astray; the arena's next word on who stands where puts him back.
    a.world.players[142].x = 50;
    timers.presenceSec = 0.2;
    local.setTimers(timers);
    ASSERT_TRUE(frames([&] { return a.world.players[142].x == 20 && a.world.players[142].z == -20; }));

    // Eight hits at once: five land, the others are refused.
    for (int i = 0; i < 8; ++i) a.socket.send(Json{{"t", "enemy_hit"}, {"enemy_id", 103}, {"dmg", 1}});
    ASSERT_TRUE(frames([&] { return log.contains("Arena-Server: hit_throttled rate"); }));
    ASSERT_TRUE(frames([&] { return a.world.enemies.count(103) && a.world.enemies.at(103).hp == 30000 - 5; }))
        << a.world.enemies.at(103).hp;

    // Three lines in a row: the third is refused and the chat blocked.
    for (const char* line : {"Ave", "Salve", "Vale"}) a.submitChatLine(line);
    ASSERT_TRUE(frames([&] { return log.contains("Arena-Server: antibot_temp_block chat"); }));
    auto linesOfA = [&] {
        return std::count_if(b.world.chat.begin(), b.world.chat.end(), [](const ChatEntry& e) { return e.senderId == 141; });
    };
    ASSERT_TRUE(frames([&] { return linesOfA() == 2; }));

    // a on the spawn line, b 50 m away: a blinding potion with a reach of 15 m misses; a dust potion
    // at a player who is not there finds nobody.
    a.playerX = 20;
    a.playerZ = -70;
    a.sendState(false, true);
    ASSERT_TRUE(frames([&] { return b.world.players.count(141) && b.world.players[141].z == -70; }));
    a.socket.send(Json{{"t", "player_blind"}, {"target", 142}, {"duration_sec", 12}, {"apply_range_m", 15}});
    a.socket.send(Json{{"t", "player_dust"}, {"target", 999}, {"duration_sec", 5}});
    ASSERT_TRUE(frames([&] { return log.contains("Arena-Server: blend_miss range") && log.contains("Arena-Server: dust_miss gone"); }));
    EXPECT_EQ(b.blindUntil, 0);
    for (const StatusEffect& e : b.statusEffects) EXPECT_NE(e.playerId, 142);
}

// The maintenance kick: once the switch's time after the entry has passed, the next request of the
// arena (here the maintenance notice's poll) is answered with maintenance, and the arena closes
// back to the main frame.
TEST_F(LocalArenaTest, MaintenanceSendsThePlayerBackToTheMainFrame) {
    devserver::installArenaActions(web, "api/");
    const devserver::DevSwitches plain = devserver::devSwitches();
    devserver::DevSwitches kick = plain;
    kick.maintenanceKickSec = 0.01;
    devserver::setDevSwitches(kick);
    ArenaScreen& a = client(131, "Aulus", "join-z");
    ASSERT_TRUE(frames([&] { return a.joined && (a.entryMarked || apps.back()->requestedScreen == 1); }));
    // The server counts the kick's 0.01 s from the join on its own clock: the poll below must not
    // reach it sooner (it is the last request, its clock held still, so nothing would come after).
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    now += 6; // the poll of the maintenance notice is due
    const bool kicked = frames([&] {
        a.pollArenaNotices();
        return apps.back()->requestedScreen == 1;
    });
    devserver::setDevSwitches(plain);
    ASSERT_TRUE(kicked);
    EXPECT_TRUE(log.contains("Wartungsmodus: Arena wird verlassen."));
}
