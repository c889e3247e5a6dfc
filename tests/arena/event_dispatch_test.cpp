/*
 * Feeds game messages to an open arena screen one at a time and checks what each leaves behind:
 * hit points, effects, drops, rosters and calls queued for the web back end. An event goes as JSON
 * text into the world's event list, and the screen's queue step takes it out and acts on it,
 * running whatever is due by the clock in the same step. The tests set that clock, now, by hand
 * from its start at 1000, so times can be checked exactly. The own player has id 77 throughout.
 * Tests of a sent socket message or a web reply also run frames or wait, since those answers
 * arrive later.
 */
#include "tests/arena/arena_fixture.h"
#include "tests/fakes/http_environment.h"

#include <algorithm>
#include <functional>

using arenatest::ArenaTest;
using fakes::FakeArena;

namespace {

// Starts every test with the arena already open and gives it a way to hand over events without the
// socket.
class DispatchTest : public ArenaTest {
protected:
    // The base class sets up first, because opening the arena builds on what it prepares.
    void SetUp() override {
        ArenaTest::SetUp();
        open();
    }
    // The event has been handled when this returns, so its effects can be checked on the next
    // line. Anything else waiting in the queue, and any timer that is due, is handled in the same
    // call. Text that is not JSON throws here, before the screen sees it.
    void dispatch(const std::string& text) {
        screen->world.gameEvents.push_back(Json::parse(text));
        screen->processEventQueue();
    }
    // Calls to the web back end waiting in the queue whose action is named.
    size_t queued(const std::string& action) const {
        // Searches the raw body text, so it matches only when the action is written without a
        // blank after the colon. Calls already taken out of the queue are not counted.
        return size_t(std::count_if(screen->requestQueue.begin(), screen->requestQueue.end(), [&](const PendingRequest& r) {
            return r.body.find("\"action\":\"" + action + "\"") != std::string::npos;
        }));
    }
};

} // namespace

// Damage is cut to a whole number, also when sent as text: "12.7" takes 12 from 30 and leaves 18,
// while 0.9 becomes nothing. A hit of 40 on 30 stops at 0. The killer decides the kind of death:
// from_enemy, or an attacker id of 0 beside an enemy id, makes it an enemy's kill and leaves
// pvpDeath false. A hit on a player already at 0 still marks the PvP death but books no second
// one.
TEST_F(DispatchTest, HitsOnTheOwnPlayer) {
    // hp and safe are the state before the event, the last three fields the state after it; booked
    // means that a player_died call waits in the queue.
    struct Case {
        const char* what;
        double hp;
        bool safe;
        std::string event;
        double hpAfter;
        bool pvpDeath;
        bool booked;
    } cases[] = {
        {"blocked", 30, false, R"({"t":"pvp_hit","to":"self","dmg":12,"blocked":true})", 30, false, false},
        {"below one", 30, false, R"({"t":"pvp_hit","to":"self","dmg":0.9})", 30, false, false},
        {"someone else", 30, false, R"({"t":"pvp_hit","to":"p5","dmg":12})", 30, false, false},
        {"a hit", 30, false, R"({"t":"pvp_hit","to":"self","dmg":"12.7","attacker_id":5})", 18, false, false},
        {"enemy kills", 30, false, R"({"t":"pvp_hit","to":"self","dmg":40,"from_enemy":true})", 0, false, true},
        {"enemy by ids", 30, false, R"({"t":"pvp_hit","to":"self","dmg":40,"attacker_id":0,"enemy_id":9})", 0, false, true},
        {"player kills", 30, false, R"({"t":"pvp_hit","to":"self","dmg":40,"attacker_id":5})", 0, true, true},
        {"already down", 0, false, R"({"t":"pvp_hit","to":"self","dmg":40,"attacker_id":5})", 0, true, false},
        {"safe zone", 30, true, R"({"t":"pvp_hit","to":"self","dmg":40,"attacker_id":5})", 30, false, false},
        {"death reason pvp", 30, false, R"({"t":"death_reason","reason":"PvP"})", 0, true, true},
        {"death reason enemy", 30, false, R"({"t":"death_reason","reason":"enemy"})", 0, false, true},
        {"down for another", 30, false, R"({"t":"pvp_down","id":5})", 30, false, false},
        {"down", 30, false, R"({"t":"pvp_down","id":77})", 0, true, true},
    };
    // All cases share one screen, so everything an earlier death leaves behind is reset first. A
    // booking still marked in flight or still queued would otherwise be mistaken for the next
    // case's own.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        screen->world.serverMaxHp = 100;
        screen->world.serverHp = c.hp;
        screen->mapSafeActive = c.safe;
        screen->pvpDeath = false;
        // -1 stands for not recorded; the check below expects a value of 0 or more after a PvP
        // death and an untouched -1 otherwise.
        screen->spAtDeath = -1;
        screen->damageNumbers.clear();
        screen->deathBookInFlight = false;
        screen->requestQueue.clear();
        dispatch(c.event);
        EXPECT_EQ(screen->world.serverHp, c.hpAfter);
        EXPECT_EQ(screen->pvpDeath, c.pvpDeath);
        EXPECT_EQ(queued("player_died"), c.booked ? 1u : 0u);
        EXPECT_EQ(screen->spAtDeath >= 0, c.pvpDeath);
        // Only a pvp_hit that took hit points shows a number; death_reason and pvp_down bring the
        // player to 0 without carrying any damage.
        if (c.hpAfter < c.hp && std::string(c.event).find("pvp_hit") != std::string::npos) {
            // The number shows the damage dealt, not the hit points lost. The killing hits lose
            // 30, which is more than 12, so 40 is expected; the plain hit loses 12 and shows 12.
            EXPECT_EQ(screen->damageNumbers["self"].amount, int64_t(c.hp - c.hpAfter > 12 ? 40 : 12));
            EXPECT_TRUE(screen->damageNumbers["self"].incoming);
            EXPECT_EQ(screen->lastHitTakenAt, now);
        }
    }
}

// In a safe zone the hit of 40 is ignored, but the client reports its hit points to the arena. The
// stored -4 goes out as 0, so a negative value is never sent here.
TEST_F(DispatchTest, ASafeZoneHitOnlyResyncsTheHitPoints) {
    // The report travels over the socket, so the arena must be joined and connected before the
    // event is handled.
    ASSERT_TRUE(framesUntil([&] { return screen->joined && screen->socket.state == 2; }));
    screen->world.serverMaxHp = 100;
    screen->world.serverHp = -4;
    screen->mapSafeActive = true;
    dispatch(R"({"t":"pvp_hit","to":"self","dmg":40})");
    // The message arrives at the fake arena some time after the call, hence the wait before
    // reading it.
    ASSERT_TRUE(FakeArena::waitUntil([&] { return !receivedOfType("sync_my_hp").empty(); }));
    EXPECT_EQ(receivedOfType("sync_my_hp")[0], (Json{{"t", "sync_my_hp"}, {"hp", 0.0}, {"max", 100.0}}));
}

// The wait is kept between 5 and 3600 seconds. The clock stands at 1000, so a setting of 2 gives
// 1005, and a second hole_locked at 1003 must not push that to 1008.
TEST_F(DispatchTest, TheHoleTimerStartsOnceAndOpensTheHoleAtItsTime) {
    screen->holesOpenAt = 0;
    screen->holeOpenSec = 2; // clamped to at least 5
    dispatch(R"({"t":"hole_locked"})");
    EXPECT_EQ(screen->holesOpenAt, 1005);
    now = 1003;
    dispatch(R"({"t":"hole_locked"})");
    EXPECT_EQ(screen->holesOpenAt, 1005);
    EXPECT_EQ(screen->holeTimerStart, 1000);
    // Just before the time the hole stays shut; at exactly 1005 it opens, so the comparison
    // includes the due time itself.
    now = 1004.99;
    screen->processEventQueue();
    EXPECT_FALSE(screen->holeOpen);
    now = 1005;
    screen->processEventQueue();
    EXPECT_TRUE(screen->holeOpen);
    EXPECT_TRUE(screen->holeOpenedByTimer);
    // No list yet: asked for before any travel.
    EXPECT_TRUE(screen->arenaListBusy);
    // Exactly one request for the list may wait, although the queue step has run several times by
    // now.
    EXPECT_EQ(std::count_if(screen->requestQueue.begin(), screen->requestQueue.end(),
                            [](const PendingRequest& r) { return r.url.find("get_arena_list.php") != std::string::npos; }),
              1);
    dispatch(R"({"t":"hole_locked"})"); // never closes a hole the timer opened
    EXPECT_TRUE(screen->holeOpen);

    // 7200 is cut to 3600. Both flags and the old time are cleared first, since a running timer or
    // an open hole would keep hole_locked from starting a new one.
    screen->holeOpenSec = 7200;
    screen->holeOpen = screen->holeOpenedByTimer = false;
    screen->holesOpenAt = 0;
    dispatch(R"({"t":"hole_locked"})");
    EXPECT_EQ(screen->holesOpenAt, now + 3600);
    // Opening by the server cancels the timer: the time goes back to 0, which stands for no timer
    // running.
    dispatch(R"({"t":"hole_open"})");
    EXPECT_TRUE(screen->holeOpen && screen->holeOpenedByServer);
    EXPECT_EQ(screen->holesOpenAt, 0);
    // A destination other than the current arena becomes the target; naming arena 3, where the
    // player already is, leaves the 9 in place.
    dispatch(R"({"t":"hole_teleport","dest":9})");
    EXPECT_EQ(screen->holeTargetArena, 9);
    dispatch(R"({"t":"hole_teleport","dest":3})"); // the current arena
    EXPECT_EQ(screen->holeTargetArena, 9);
}

// The number of spears follows from the message: one without further fields, three for triple with
// a volley_count of 2, and four when volley_count says 9. The distances work back to a throw of 14
// when the range is missing or only 5, of 24 when it says 30, and of 8 for the lanze, which keeps
// its short range: 8 - 1.2 = 6.8. The own id 77 and an attack without spear add nothing.
TEST_F(DispatchTest, SpearVolleysOfOtherPlayers) {
    struct Case {
        const char* event;
        size_t spears;
        int kind;
        bool plain;
        float range; // flown distance: the throw's range less 1.2, at least 6
        const char* model;
    } cases[] = {
        {R"({"t":"attack","id":5,"spear":true,"triple":true,"volley_count":2})", 3, 0, false, 12.8f, ""},
        {R"({"t":"attack","id":5,"spear":1,"volley_count":9})", 4, 0, false, 12.8f, ""},
        {R"({"t":"attack","id":5,"spear":true,"range_max_m":5})", 1, 0, false, 12.8f, ""},
        {R"({"t":"attack","id":5,"spear":true,"range_max_m":30,"cornu":true,"cornuGold":true})", 1, 2, false, 22.8f,
         "assets/models/cornug.glb"},
        {R"({"t":"attack","id":5,"spear":true,"lanze":true,"range_max_m":"8"})", 1, 0, true, 6.8f, "assets/models/lanze.glb"},
        {R"({"t":"attack","id":77,"spear":true})", 0, 0, false, 0, ""},
        {R"({"t":"attack","id":5})", 0, 0, false, 0, ""},
    };
    for (const Case& c : cases) {
        // Spears of the previous case would be counted along with this one's.
        screen->projectiles.clear();
        dispatch(c.event);
        ASSERT_EQ(screen->projectiles.size(), c.spears) << c.event;
        for (const Projectile& p : screen->projectiles) {
            EXPECT_FALSE(p.local);
            EXPECT_FALSE(p.arcing);
            EXPECT_EQ(p.cornuKind, c.kind) << c.event;
            EXPECT_EQ(p.plainSpear, c.plain) << c.event;
            // The distance comes from float arithmetic and may differ from the literal in its last
            // digits.
            EXPECT_NEAR(p.range, c.range, 1e-4) << c.event;
            EXPECT_EQ(p.modelPath, c.model) << c.event;
        }
    }
}

// Values that do not fit are left out one by one, without dropping the rest of the message. Of
// three listed users the one with an empty name is skipped; a league without a label is shown as
// "Liga" and its id.
TEST_F(DispatchTest, RostersCountsAndSessionValues) {
    dispatch(R"({"t":"users_list","players":[{"name":"A","league_id":7,"id":5},{"name":"","id":6},{"name":"B","league_label":"Gold","name_color":"#fff"}]})");
    ASSERT_EQ(screen->onlineUsers.size(), 2u);
    EXPECT_EQ(screen->onlineUsers[0].leagueLabel, "Liga 7");
    EXPECT_EQ(screen->onlineUsers[1].leagueLabel, "Gold");
    EXPECT_TRUE(screen->onlineUsersLoaded);

    // The second member starts as online and must be switched off by the list, which names only id
    // 5; the roster is then marked ready.
    screen->clanRoster = {{5, "A", false}, {8, "C", true}};
    screen->clanRosterWaitsForOnline = true;
    dispatch(R"({"t":"users_list","players":[{"name":"A","id":5}]})");
    EXPECT_TRUE(screen->clanRoster[0].online);
    EXPECT_FALSE(screen->clanRoster[1].online);
    EXPECT_TRUE(screen->clanRosterReady);

    // Only two of five entries survive: 3 keeps its 12 and 6 has 2.9 cut to 2. The key that is no
    // number, the count of zero and the count sent as text are left out.
    dispatch(R"({"t":"arena_counts","counts":{"3":12,"x":5,"4":0,"5":"7","6":2.9}})");
    EXPECT_EQ(screen->arenaCounts, (std::unordered_map<int32_t, int32_t>{{3, 12}, {6, 2}}));
    EXPECT_TRUE(screen->arenaCountsReceived);

    // A clan id sent as text is accepted, but 0 does not erase the one already known.
    dispatch(R"({"t":"self_clan_id","clan_id":"31"})");
    EXPECT_EQ(app->session.clanId, 31);
    dispatch(R"({"t":"self_clan_id","clan_id":0})");
    EXPECT_EQ(app->session.clanId, 31);

    // The range bonus of 9 is held to 4, and the chance sent as text is read as the number 40.
    dispatch(R"({"t":"combat_stats","skill_tree_ranged_range_m":9,"skill_tree_triple_quad_chance_pct":"40","static_base_damage":""})");
    EXPECT_EQ(screen->tripleThrow.rangedRangeBonus, 4);
    EXPECT_EQ(screen->tripleThrow.tripleQuadChancePct, 40);
    EXPECT_EQ(screen->staticBaseDamage, 0); // an empty text is not a value

    // The arena's figures are the login's statistics; the totals the next finish books stay.
    app->session.sessionCounters.kills = 1;
    app->session.sessionCounters.silver = 3;
    // Unlike the combat values above, a count sent as text is not taken here, so crates stays 0.
    dispatch(R"({"t":"reward_persisted","session_kills":4,"session_crates":"2","session_silver":12.5,"session_gold":1})");
    EXPECT_EQ(app->session.loginStatistics.kills, 4);
    EXPECT_EQ(app->session.loginStatistics.crates, 0);
    EXPECT_EQ(app->session.loginStatistics.silver, 12.5);
    EXPECT_EQ(app->session.loginStatistics.gold, 1);
    EXPECT_EQ(app->session.sessionCounters.kills, 1);
    EXPECT_EQ(app->session.sessionCounters.silver, 3);
    EXPECT_EQ(app->session.sessionCounters.gold, 0);
}

// Blood is remembered by enemy id, so the repeated death of 17 adds nothing. Enemy 18 died without
// a position and is not remembered either, which is why only one id is held.
TEST_F(DispatchTest, BloodOnceAndRespawnedEnemiesCanBeCreditedAgain) {
    dispatch(R"({"t":"object_destroyed","kind":"enemy","id":17,"x":1,"z":2})");
    dispatch(R"({"t":"object_destroyed","kind":"enemy","id":17,"x":1,"z":2})");
    dispatch(R"({"t":"object_destroyed","kind":"enemy","id":18})"); // no position: nothing
    EXPECT_EQ(screen->bloodDrops.size(), 24u); // one burst and one small pool, once
    ASSERT_EQ(screen->bloodPools.size(), 1u);
    EXPECT_FALSE(screen->bloodPools[0].large);
    EXPECT_EQ(screen->bloodEmittedEnemies.size(), 1u);

    // A spawn makes the enemy new again: its key leaves the credited kills while the key of 18
    // stays. Without this, killing the respawned enemy could not count a second time.
    screen->creditedKills = {"enemy_db:17", "enemy_db:18"};
    dispatch(R"({"t":"object_spawn","id":17})");
    EXPECT_EQ(screen->creditedKills, (SeenIds{"enemy_db:18"}));
}

// Numbers are kept under a key made of a letter and the id, e4 for enemy 4 and p5 for player 5, so
// an enemy and a player with the same id do not share one.
TEST_F(DispatchTest, DamageNumbersAndRejectedHits) {
    screen->world.enemies[4].id = 4;
    screen->world.enemies[4].hp = 10;
    // Both the reported and the drawn position are moved, so the enemy is far away whichever of
    // the two is used.
    screen->world.enemies[4].x = screen->world.enemies[4].drawX = 20; // out of reach of the gladiator at 0, 0
    dispatch(R"({"t":"enemy_dmg","id":4,"dmg":7.9,"crit":"1","spear":true})");
    EXPECT_EQ(screen->damageNumbers["e4"].amount, 7);
    EXPECT_TRUE(screen->damageNumbers["e4"].crit);
    EXPECT_EQ(screen->hitFlashUntil[4], now + 0.16);
    // A thrown hit provokes the enemy: it runs at the thrower.
    EXPECT_TRUE(screen->world.enemies[4].spearHit);
    EXPECT_EQ(screen->world.enemies[4].anim, "run");
    // The enemy at x = 20 turns towards the gladiator at 0, 0, straight along negative x, which is
    // an angle of minus a quarter turn.
    EXPECT_FLOAT_EQ(screen->world.enemies[4].ry, -1.5707964f);

    dispatch(R"({"t":"hp_delta","id":5,"dmg":3})"); // no number shown for that player: nothing
    EXPECT_FALSE(screen->damageNumbers.count("p5"));
    // hp_delta only changes a number that is already shown, so one is put there first. The 1 is
    // then replaced by 3, the whole part of 3.5, and a rejected hit takes the number away.
    screen->showDamageNumber("p5", 1, false, false);
    dispatch(R"({"t":"hp_delta","id":5,"dmg":3.5})");
    EXPECT_EQ(screen->damageNumbers["p5"].amount, 3);
    dispatch(R"({"t":"pvp_hit_reject","target":5})");
    EXPECT_FALSE(screen->damageNumbers.count("p5"));
}

// A thrown hit provokes the enemy and a plain hit calms it again; of two in one frame the later one
// decides, so an enemy out of reach is not drawn walking towards a thrower who has since struck it.
TEST_F(DispatchTest, APlainHitClearsTheProvokedFlagOfAThrownHit) {
    const char* spear = R"({"t":"enemy_dmg","id":4,"dmg":3,"spear":true})";
    const char* plain = R"({"t":"enemy_dmg","id":4,"dmg":2})";
    struct Case {
        const char *first, *second;
        bool provoked;
    } cases[] = {{spear, plain, false}, {plain, spear, true}};
    // Each case starts with the flag cleared, so the second one cannot pass on what the first left
    // set.
    for (const Case& c : cases) {
        screen->world.enemies[4].id = 4;
        screen->world.enemies[4].hp = 10;
        screen->world.enemies[4].x = screen->world.enemies[4].drawX = 20; // out of reach of the gladiator at 0, 0
        screen->world.enemies[4].spearHit = false;
        // Both events are queued before the step runs once, so they are handled in one pass as if
        // they had arrived in the same frame; dispatch would give each its own pass.
        screen->world.gameEvents.push_back(Json::parse(c.first));
        screen->world.gameEvents.push_back(Json::parse(c.second));
        screen->processEventQueue();
        EXPECT_EQ(screen->world.enemies[4].spearHit, c.provoked) << c.first;
    }
}

// Of the first four events three take effect: the poison on 5, the net on the own player and the
// whip. The blinding passes by player 6, who is shown transformed.
TEST_F(DispatchTest, StatusEffectsSkipPlayersWhoAreDownOrTransformed) {
    screen->world.players[5].id = 5;
    screen->world.players[5].name = "Aulus";
    screen->world.players[6].id = 6;
    screen->world.players[6].transformShown = true;
    screen->world.players[8].id = 8;
    screen->world.players[8].hp = 0; // down
    dispatch(R"({"t":"kleopatra_poison","victim_id":5,"x":1,"z":2})");
    dispatch(R"({"t":"player_blind","victim_id":6})");
    dispatch(R"({"t":"net_apply","victim_id":77,"caster_id":5})");
    dispatch(R"({"t":"magnus_whip","caster_id":5,"range_m":"6"})");
    ASSERT_EQ(screen->statusEffects.size(), 3u);
    // Kind 0 is the poison, lasting 5 seconds, and kind 1 the net, lasting 15 and carrying its
    // caster's name. The net also records the time of combat, and the whip takes its radius from a
    // range sent as text.
    EXPECT_EQ(screen->statusEffects[0].kind, 0);
    EXPECT_EQ(screen->statusEffects[0].expiresAt, now + 5);
    EXPECT_EQ(screen->statusEffects[1].kind, 1);
    EXPECT_EQ(screen->statusEffects[1].source, "Aulus");
    EXPECT_EQ(screen->statusEffects[1].expiresAt, now + 15);
    EXPECT_EQ(screen->combatTimers.lastNetAt, now);
    EXPECT_EQ(screen->statusEffects[2].radius, 6);

    // Every kind passes by the fallen player 8; the whip and the clearing of sleeps still act.
    for (const char* event : {R"({"t":"kleopatra_poison","victim_id":8})", R"({"t":"player_blind","victim_id":8})",
                              R"({"t":"player_dust","victim_id":8})", R"({"t":"net_apply","victim_id":8,"caster_id":5})",
                              R"({"t":"sleep_spawn","victim_id":8,"enemy_id":3,"x":1,"z":1})"})
        dispatch(event);
    EXPECT_EQ(screen->statusEffects.size(), 3u);
    EXPECT_TRUE(screen->timedEffects.empty());
    dispatch(R"({"t":"magnus_whip","caster_id":8})");
    EXPECT_EQ(screen->statusEffects.size(), 4u);

    // The sleep lies at the victim's position when one is sent, here 4 rather than the 1 in x. An
    // enemy id of 0 means that the sender, id 5, cast it, so his name is the source.
    dispatch(R"({"t":"sleep_spawn","victim_id":77,"id":5,"x":1,"z":1,"victim_x":4,"victim_z":5,"enemy_id":0})");
    dispatch(R"({"t":"sleep_spawn","victim_id":5,"enemy_id":3,"x":1,"z":1})");
    ASSERT_EQ(screen->timedEffects.size(), 2u);
    EXPECT_EQ(screen->timedEffects[0].x, 4);
    EXPECT_EQ(screen->timedEffects[0].source, "Aulus");
    screen->world.players[5].hp = 0; // a sleep already cast is still cleared from the fallen
    // Clearing goes by the victim, so the sleep on the own player must survive it.
    dispatch(R"({"t":"sleep_clear","victim_id":5,"enemy_id":3})");
    ASSERT_EQ(screen->timedEffects.size(), 1u);
    EXPECT_EQ(screen->timedEffects[0].playerId, 77);
}

// The own gladiator down, or in the lock after a fall: nothing lands, yet a net still counts as
// combat for the item window.
TEST_F(DispatchTest, StatusEffectsSkipTheOwnFallenGladiator) {
    // The two ways of being down are tried in turn, each with nothing else wrong. The transform
    // lock is measured in milliseconds of the real clock, not in now, so it is set a minute ahead
    // to last through the checks.
    const std::function<void()> fallen[] = {
        [&] {
            screen->world.serverMaxHp = 100;
            screen->world.serverHp = 0;
        },
        [&] { screen->transformedUntilMs = nowMillis() + 60000; },
    };
    for (const auto& fall : fallen) {
        screen->statusEffects.clear();
        screen->timedEffects.clear();
        // Reset for each round, so that the time found afterwards comes from this round's net.
        screen->combatTimers.lastNetAt = 0;
        fall();
        for (const char* event : {R"({"t":"kleopatra_poison","victim_id":77})", R"({"t":"player_blind","victim_id":77})",
                                  R"({"t":"player_dust","victim_id":77})", R"({"t":"net_apply","victim_id":77,"caster_id":5})",
                                  R"({"t":"sleep_spawn","victim_id":77,"id":5})"})
            dispatch(event);
        EXPECT_TRUE(screen->statusEffects.empty());
        EXPECT_TRUE(screen->timedEffects.empty());
        EXPECT_EQ(screen->combatTimers.lastNetAt, now);
        EXPECT_EQ(screen->blindUntil, 0);
        // Both states are undone; with hit points still at 0 the second round would pass without
        // testing the lock.
        screen->world.serverHp = 100;
        screen->transformedUntilMs = 0;
    }
}

// The flight from 0, 0 to 3, 4 is 5 long, so its x direction is 3 / 5 = 0.6. A throw far shorter
// than that and the own one are not added.
TEST_F(DispatchTest, OtherPlayersFlameThrowsAndCompanions) {
    dispatch(R"({"t":"flame_throw","id":5,"sx":0,"sz":0,"tx":3,"tz":4})");
    dispatch(R"({"t":"flame_throw","id":5,"sx":0,"sz":0,"tx":0.1,"tz":0.1})"); // too short
    dispatch(R"({"t":"flame_throw","id":77,"sx":0,"sz":0,"tx":3,"tz":4})");    // own
    ASSERT_EQ(screen->projectiles.size(), 1u);
    // p refers into the list and must be read before the flood below, since adding to the list may
    // make the reference invalid.
    const Projectile& p = screen->projectiles[0];
    EXPECT_TRUE(p.arcing);
    EXPECT_FALSE(p.local);
    EXPECT_FLOAT_EQ(p.range, 5);
    EXPECT_FLOAT_EQ(p.dirX, 0.6f);
    EXPECT_FLOAT_EQ(p.duration, 0.58f);
    for (int i = 0; i < 200; ++i) dispatch(R"({"t":"flame_throw","id":5,"sx":0,"sz":0,"tx":30,"tz":40})");
    EXPECT_EQ(screen->projectiles.size(), kMaxFlameProjectiles); // a flood stops at the cap
    // The target is 50 away, ten times as far as in the first throw, yet the flight takes only
    // about twice as long.
    EXPECT_FLOAT_EQ(screen->projectiles.back().duration, 1.15f);

    // An item used by a player not yet known creates him. A companion's duration of 0 is raised to
    // 1 second, and a missing one counts as 60.
    dispatch(R"({"t":"item_used","id":9,"effect":"activate_companion_bear","companion_duration_sec":0})");
    // Checked before the lookups below, which would themselves create the player.
    ASSERT_TRUE(screen->world.players.count(9));
    EXPECT_TRUE(screen->world.players[9].bearActive);
    EXPECT_EQ(screen->world.players[9].bearUntil, now + 1);
    dispatch(R"({"t":"item_used","id":9,"effect":"activate_companion_lion"})");
    EXPECT_EQ(screen->world.players[9].lionUntil, now + 60);

    dispatch(R"({"t":"transform_vis","x":1,"z":2,"phase":"end"})");
    ASSERT_FALSE(screen->combatTexts.empty());
    EXPECT_EQ(screen->combatTexts.back().size, 26);
    EXPECT_EQ(screen->combatTexts.back().y, 3.2f);
}

// The first drop is moved from x = 80 to the map's edge at 50, and the second with the same id
// does not replace it. An amount of 0 or an empty id adds nothing, so one drop remains.
TEST_F(DispatchTest, GoldRainDropsAreKeptOnceAndCapped) {
    screen->mapMaxX = 50;
    dispatch(R"({"t":"gold_rain_spawn","drop_id":"a","x":80,"z":1,"amount":3})");
    dispatch(R"({"t":"gold_rain_spawn","drop_id":"a","x":2,"z":1,"amount":3})");
    dispatch(R"({"t":"gold_rain_spawn","drop_id":"b","amount":0})");
    dispatch(R"({"t":"gold_rain_spawn","drop_id":"","amount":5})");
    ASSERT_EQ(screen->world.goldRainDrops.size(), 1u);
    EXPECT_EQ(screen->world.goldRainDrops[0].x, 50);
    // With the drop already held this offers 1001, more than may be kept; picking one up then
    // lowers the count by exactly one.
    Json many = {{"t", "arena_gold_rain_drops"}, {"drops", Json::array()}};
    for (int i = 0; i < 1000; ++i) many["drops"].push_back({{"id", "d" + std::to_string(i)}, {"amount", 1}});
    dispatch(many.dump());
    EXPECT_EQ(screen->world.goldRainDrops.size(), kMaxGoldRainDrops);
    dispatch(R"({"t":"gold_rain_pickup","drop_id":"a"})");
    EXPECT_EQ(screen->world.goldRainDrops.size(), kMaxGoldRainDrops - 1);
    dispatch(R"({"t":"arena_gold_rain_clear"})");
    EXPECT_TRUE(screen->world.goldRainDrops.empty());

    // Ids of a megabyte are kept whole, as their claims send them, within the bytes drops may hold.
    const std::string longId(size_t(1) << 20, 'r');
    // The ids differ only in their last characters, so telling them apart takes the whole text.
    // The first ten are 1048577 bytes long, which is the length the expected count divides by.
    for (int i = 0; i < 20; ++i)
        dispatch(Json{{"t", "gold_rain_spawn"}, {"drop_id", longId + std::to_string(i)}, {"amount", 1}}.dump());
    dispatch(Json{{"t", "gold_rain_spawn"}, {"drop_id", longId + "0"}, {"amount", 1}}.dump());
    size_t idBytes = 0;
    for (const GoldRainDrop& d : screen->world.goldRainDrops) idBytes += d.dropId.size();
    EXPECT_LE(idBytes, kMaxGoldRainIdBytesLying);
    EXPECT_EQ(screen->world.goldRainDrops.size(), kMaxGoldRainIdBytesLying / (longId.size() + 1));
    EXPECT_EQ(screen->world.goldRainDrops.front().dropId, longId + "0");
    dispatch(Json{{"t", "gold_rain_pickup"}, {"drop_id", longId + "0"}}.dump());
    EXPECT_NE(screen->world.goldRainDrops.front().dropId, longId + "0") << "a long id is known again";
    dispatch(R"({"t":"gold_rain_spawn","drop_id":"short","amount":3})");
    EXPECT_EQ(screen->world.goldRainDrops.back().dropId, "short") << "room made is taken again";
    dispatch(R"({"t":"arena_gold_rain_clear"})");

    // The size of a ring is limited whatever count is sent, and a bomb id already seen adds no
    // coins: the second message would otherwise make 15.
    dispatch(R"({"t":"gold_bomb_spawn","bomb_id":"g","count":1000000})");
    dispatch(R"({"t":"gold_bomb_spawn","bomb_id":"g","count":3})");
    EXPECT_EQ(screen->world.goldBombCoins.size(), 12u); // one ring of at most 12 coins per bomb id
}

// Sound from a clan member marks him as talking for 0.6 seconds, an entry in the roster with talk
// set for 0.8. The own id, and a speaker neither known nor named, are not listed.
TEST_F(DispatchTest, ClanVoiceMarksSpeakersOnlyWhileVoiceIsOn) {
    // With a clan already set, the voice setting is the only difference between the first send and
    // the second.
    app->session.clanId = 12;
    dispatch(R"({"t":"clan_voice","id":5,"p":"","name":"Aulus"})");
    EXPECT_TRUE(screen->clanVoiceSpeakers.empty()); // voice is off
    app->config.clan_voice = true;
    dispatch(R"({"t":"clan_voice","id":5,"p":"","name":"Aulus"})");
    dispatch(R"({"t":"clan_voice","id":77,"p":"","name":"Ich"})");
    dispatch(R"({"t":"clan_voice","id":6,"p":""})"); // unknown and nameless
    ASSERT_EQ(screen->clanVoiceSpeakers.size(), 1u);
    EXPECT_TRUE(screen->clanVoiceSpeakers[0].talking);
    EXPECT_EQ(screen->clanVoiceSpeakers[0].talkingUntil, now + 0.6);
    // The roster supplies the name that id 6 lacked before, so he is listed now, silent and with
    // no time set. The entry with id 0 is left out.
    dispatch(R"({"t":"clan_voice_roster","members":[{"id":5,"name":"Aulus","talk":1},{"id":6,"name":"Brutus"},{"id":0,"name":"x"}]})");
    ASSERT_EQ(screen->clanVoiceSpeakers.size(), 2u);
    EXPECT_EQ(screen->clanVoiceSpeakers[0].talkingUntil, now + 0.8);
    EXPECT_FALSE(screen->clanVoiceSpeakers[1].talking);
    EXPECT_EQ(screen->clanVoiceSpeakers[1].talkingUntil, 0);
}

// Calls that are due together run in the order they were added, not by their times: at 1000.5 the
// first runs before the second, although the second was due at 1000.2.
TEST_F(DispatchTest, DeferredCallsRunOnceAtTheirTimeInInsertionOrder) {
    std::vector<int> ran;
    screen->deferredCalls.push_back({1000.5, [&] { ran.push_back(1); }});
    screen->deferredCalls.push_back({1000.2, [&] { ran.push_back(2); }});
    screen->deferredCalls.push_back({1001.0, [&] { ran.push_back(3); }});
    screen->deferredCalls.push_back({1000.5, [&] { ran.push_back(4); }});
    now = 1000.1;
    screen->processEventQueue();
    EXPECT_TRUE(ran.empty());
    now = 1000.5;
    screen->processEventQueue();
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 4}));
    // A second step at the same time must run nothing again; the list checked at the end would
    // show a repeat.
    screen->processEventQueue();
    now = 1001;
    screen->processEventQueue();
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 4, 3}));
    EXPECT_TRUE(screen->deferredCalls.empty());
}

// Seven hits wait while the clock is still before the flush time, and the eighth sends them all
// without waiting for it. A single hit then goes out once the clock reaches 1000.25.
TEST_F(DispatchTest, AlloyHitsArePostedAtEightOrAtTheirFlushTime) {
    screen->alloyHitFlushAt = 1000.25;
    screen->pendingAlloyHits.assign(7, Json::object());
    screen->processEventQueue();
    EXPECT_EQ(queued("alloy_hit_batch"), 0u);
    screen->pendingAlloyHits.push_back(Json::object());
    screen->processEventQueue();
    EXPECT_EQ(queued("alloy_hit_batch"), 1u);
    EXPECT_TRUE(screen->pendingAlloyHits.empty());
    screen->pendingAlloyHits.assign(1, Json::object());
    now = 1000.25;
    screen->processEventQueue();
    // The first batch is still waiting in the queue, so the total is two, one of them new.
    EXPECT_EQ(queued("alloy_hit_batch"), 2u);
}

// Text a ended at 998 + 1.5 = 999.5 and is removed at 1000. Text b lasts until 1001.4 and stops
// the search, so c stays behind it although its time ended at 991.5.
TEST_F(DispatchTest, CombatTextsExpireFromTheFrontOnly) {
    screen->combatTexts.push_back({0, 0, 0, "a", 0, 18, "", 998.0, 1.5});
    screen->combatTexts.push_back({0, 0, 0, "b", 0, 18, "", 999.9, 1.5});
    screen->combatTexts.push_back({0, 0, 0, "c", 0, 18, "", 990.0, 1.5}); // older, but behind a live one
    screen->processEventQueue();
    ASSERT_EQ(screen->combatTexts.size(), 2u);
    EXPECT_EQ(screen->combatTexts.front().text, "b");
}

// Every text here is valid JSON, so an exception could only come from handling the event. The
// queue must be empty afterwards: a bad event is discarded, not kept for another try.
TEST_F(DispatchTest, UnknownAndMalformedEventsAreDropped) {
    for (const char* text : {R"({"t":"no_such_type","x":1})", R"({"x":1})", R"({"t":7})", R"({"t":"attack","id":"x"})",
                             R"({"t":"arena_counts","counts":[1,2]})", R"({"t":"users_list","players":{"a":1}})",
                             R"({"t":"item_used","id":5,"effect":"transform","transformed_until":"soon"})"})
        EXPECT_NO_THROW(dispatch(text)) << text;
    EXPECT_TRUE(screen->world.gameEvents.empty());
}

TEST_F(DispatchTest, AnAcceptedPasswordRequestsTheRefusedLevelAgain) {
    web.on("POST", "api/arena_join_password_verify.php", fakes::Reply{200, R"({"success":true})"});
    // The first level must have arrived before requests are counted; otherwise its own request or
    // arrival could be taken for the repeated one.
    ASSERT_TRUE(framesUntil([&] { return screen->levelReady; })); // the first level is in
    screen->levelAwaitingPassword = true;
    screen->levelReady = true;
    screen->levelError = "x";
    screen->passwordPromptOpen = true;
    // The test starts the request itself in place of the password prompt; a later frame finds the
    // reply and acts on it.
    screen->passwordRequest = Http::postJsonAsync(app->config.api_base + "arena_join_password_verify.php", "{}");
    // Counted before any frame runs, so the request that follows the accepted password is the one
    // above this number.
    const size_t before = web.count("api/get_level.php");
    ASSERT_TRUE(framesUntil([&] { return !screen->passwordRequest; }));
    EXPECT_FALSE(screen->passwordPromptOpen);
    EXPECT_FALSE(screen->levelAwaitingPassword);
    EXPECT_TRUE(screen->levelError.empty());
    ASSERT_TRUE(framesUntil([&] { return web.count("api/get_level.php") == before + 1 && screen->levelReady; }));

    // A refused password ends the request as well, but leaves a message for the player.
    web.on("POST", "api/arena_join_password_verify.php", fakes::Reply{200, R"({"success":false})"});
    screen->passwordRequest = Http::postJsonAsync(app->config.api_base + "arena_join_password_verify.php", "{}");
    ASSERT_TRUE(framesUntil([&] { return !screen->passwordRequest; }));
    EXPECT_EQ(screen->passwordError, "Falsches Passwort.");
}

// Numbers sent where a text is read keep their JSON form, in what is drawn and in what is kept.
TEST_F(DispatchTest, NumbersReadAsTextKeepTheirJsonForm) {
    // kept reads back the text that the event left in the screen. 2.0 keeps its decimal and 3
    // gains none; an enemy id of 4.0 even makes the key e4.0, which is not the same entry as e4.
    struct Case {
        const char* event;
        std::function<std::string(ArenaScreen&)> kept;
        const char* expected;
    } cases[] = {
        {R"({"t":"users_list","players":[{"name":"A","league_id":7.5,"id":5}]})",
         [](ArenaScreen& s) { return s.onlineUsers.at(0).leagueLabel; }, "Liga 7.5"},
        {R"({"t":"users_list","players":[{"name":2.0,"league_label":3,"id":5}]})",
         [](ArenaScreen& s) { return s.onlineUsers.at(0).name + "|" + s.onlineUsers.at(0).leagueLabel; }, "2.0|3"},
        {R"({"t":"skill_taken","taken_by":77,"name":1.25,"duration_sec":5})",
         [](ArenaScreen& s) { return s.skillNameAlt; }, "1.25"},
        {R"({"t":"enemy_dmg","id":4.0,"dmg":6})",
         [](ArenaScreen& s) { return s.damageNumbers.count("e4.0") ? std::string("e4.0") : std::string(); }, "e4.0"},
    };
    // skill_taken names 77 as the taker, so the session is made that user.
    app->session.userId = 77;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.event);
        screen->skillActive = false;
        dispatch(c.event);
        EXPECT_EQ(c.kept(*screen), c.expected);
    }
}
