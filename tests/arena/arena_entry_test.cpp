// The entry mark, the arena list, joining a listed arena (switch lock, full arena, password) and
// the soft switch with its new join token.
#include "tests/arena/arena_fixture.h"
#include "ui/localization.h"
#include "tests/fakes/http_environment.h"

#include <algorithm>

using arenatest::ArenaTest;
using fakes::Reply;

namespace {

// Adds one wait to the shared arena fixture. The tests script replies on web (HTTP endpoints) or
// gameLoop (bundle actions), start an operation on the screen, and run frames until the reply has
// been worked in. Asynchronous results may be checked only after such a wait.
class EntryTest : public ArenaTest {
protected:
    // Both flags are needed: a load in flight keeps this waiting even if an earlier one had
    // finished. A failed load ends the wait too, as the HTTP 502 test shows, so true does not mean
    // that rows arrived.
    bool listLoaded() {
        return framesUntil([&] { return !screen->arenaListBusy && screen->arenaListLoaded; });
    }
};

} // namespace

TEST_F(EntryTest, TheEntryMarkSetsTheSkillUses) {
    // With no arena in the session, the entry mark falls back to arena 1, which both request
    // bodies below confirm.
    app->session.arenaId = 0;
    // The reply has to be scripted before open(), because opening the screen is what sends the
    // entry mark.
    gameLoop.answer("arena_join_bundle", R"({"success":true,"arena_uses_remaining":7,"skill_cooldown_remaining":0})");
    open();
    ASSERT_TRUE(actionAnswered("arena_join_bundle", 1));
    EXPECT_EQ(web.last("api/arena_client_enter.php")->body, R"({"arena_id":1})");
    EXPECT_EQ(gameLoop.received("arena_join_bundle").at(0), Json::parse(R"({"action":"arena_join_bundle","current_arena_id":1})"));
    EXPECT_TRUE(screen->entryMarked);
    // The reply's 7 remaining uses are capped at 3.
    EXPECT_EQ(screen->skillUsesRemaining, 3);
    EXPECT_EQ(screen->skillCooldownLeft, 0);
    EXPECT_TRUE(log.contains("Arena-Status gesetzt (Nutzungen 3)"));

    // These replies say "ok" where the first said "success", and either key counts as a good
    // answer. The uses show the cap from both sides: 5 becomes 3, while 1 stays 1.
    struct Step {
        const char* reply;
        int uses;
    } steps[] = {{R"({"ok":true,"arena_uses_remaining":5,"skill_cooldown_remaining":12})", 3},
                 {R"({"ok":true,"arena_uses_remaining":1})", 1}};
    // actionAnswered takes a running total. open() caused answer 1, so the two steps wait for
    // answers 2 and 3.
    size_t n = 1;
    for (const Step& s : steps) {
        gameLoop.answer("arena_join_bundle", s.reply);
        screen->markEntered();
        ASSERT_TRUE(actionAnswered("arena_join_bundle", ++n));
        EXPECT_EQ(screen->skillUsesRemaining, s.uses) << s.reply;
    }
    // The second step's reply has no cooldown field, so the 12 from the first step must survive
    // it.
    EXPECT_EQ(screen->skillCooldownLeft, 12);
}

TEST_F(EntryTest, AFailedEntryIsOnlyLogged) {
    // Both halves of the entry fail, in different ways: the web call by status with a message, the
    // bundle by its body alone. That is why the second log line below reports a failure with HTTP
    // 200.
    web.on("POST", "api/arena_client_enter.php", Reply{403, R"({"ok":false,"message":"gesperrt"})"});
    gameLoop.answer("arena_join_bundle", R"({"success":false})");
    open();
    ASSERT_TRUE(actionAnswered("arena_join_bundle", 1));
    EXPECT_TRUE(log.contains("arena_client_enter: gesperrt"));
    EXPECT_TRUE(log.contains("mark_arena_entered fehlgeschlagen: HTTP 200"));
    EXPECT_FALSE(screen->entryMarked);
    // A failure must end the pending state too, without setting the mark.
    EXPECT_FALSE(screen->entryMarkPending);
}

TEST_F(EntryTest, TheListReplyBecomesRowsAndJoinableArenas) {
    // Each row exercises one rule. Id 0 is dropped, leaving five of six rows; the id "6" is
    // accepted as a string; max_players 0 becomes 35; and "creator" fills the author just as
    // "author" would.
    web.on("GET", "api/get_arena_list.php", Reply{200, R"({"success":true,"arenas":[
        {"id":3,"name":"Sandgrube","max_players":0},
        {"id":0,"name":"kaputt"},
        {"id":4,"name":"Dunkel","creator":"Nox","password_required":true,"image_path":"assets/images/a4.png"},
        {"id":5,"name":"Hoch","min_level":9,"image_path":"http://elsewhere.example/x.png"},
        {"id":"6","name":"Offen","author":"Ana","clan":"ROM","image_path":"/assets/images/a6.png"},
        {"id":7,"name":"Wald","image_path":"/images/wald.png"}]})"});
    open();
    screen->arenaCountsReceived = true;
    // Arena 6 has no player count in the list reply, so the 35 checked below comes from this map.
    screen->arenaCounts = {{6, 35}};
    screen->loadArenaList();
    ASSERT_TRUE(listLoaded());
    EXPECT_EQ(web.last("api/get_arena_list.php")->query, "current_arena=3&player_level=4");
    ASSERT_EQ(screen->arenaList.size(), 5u);
    EXPECT_EQ(screen->arenaList[0].maxPlayers, 35);
    EXPECT_EQ(screen->arenaList[1].author, "Nox");
    EXPECT_EQ(screen->arenaList[1].imagePath, "assets/images/a4.png");
    EXPECT_EQ(screen->arenaList[2].imagePath, ""); // refused: another address
    EXPECT_EQ(screen->arenaList[3].imagePath, "assets/images/a6.png");
    EXPECT_EQ(screen->arenaList[3].players, 35);
    EXPECT_EQ(screen->arenaList[4].imagePath, "images/wald.png"); // from the web root
    // Arena 3 is the current one, 4 needs a password and 5 wants level 9 while the player has 4.
    // That leaves 6 and 7.
    EXPECT_EQ(screen->joinableArenaIds, (std::vector<int32_t>{6, 7}));
    EXPECT_EQ(app->session.arenaName, "Sandgrube");
    EXPECT_EQ(screen->arenaListSelected, 0);
}

TEST_F(EntryTest, AListForAnArenaLeftIsDroppedAndAskedAgain) {
    web.on("GET", "api/get_arena_list.php", Reply{200, R"({"success":true,"arenas":[{"id":4,"name":"Vier"}]})", "application/json", 100});
    open();
    screen->loadArenaList();
    // The arena changes while the first request, sent for arena 3, is still open. Its reply no
    // longer fits, and the load finishes only with a second request for arena 9.
    app->session.arenaId = 9;
    ASSERT_TRUE(listLoaded());
    EXPECT_EQ(web.last("api/get_arena_list.php")->query, "current_arena=9&player_level=4");
    EXPECT_EQ(screen->arenaListArenaId, 9);
}

TEST_F(EntryTest, AFailedListKeepsItsRowsAndSaysWhy) {
    open();
    // Put in by hand after open(), so finding one row at the end proves that the failed load did
    // not clear the list.
    screen->arenaList.push_back(ArenaListEntry{7, "Alt"});
    web.on("GET", "api/get_arena_list.php", Reply{502, "bad gateway", "text/html"});
    screen->loadArenaList();
    ASSERT_TRUE(listLoaded());
    EXPECT_EQ(screen->arenaListMessage, "Arena-Liste nicht ladbar (HTTP 502)");
    EXPECT_EQ(screen->arenaList.size(), 1u);
}

TEST_F(EntryTest, JoiningAListedArenaChecksLockFullnessAndPassword) {
    open();
    ArenaListEntry full{8, "Voll"};
    full.players = 35;
    // The remaining wait is rounded up, 12.3 s to 13 s. The arena is full as well, yet the lock
    // message appears, so the lock is checked first.
    screen->protectionEndsAt = now + 12.3;
    screen->joinListedArena(full, "");
    EXPECT_EQ(screen->arenaListMessage, "Wechsel erst in 13s möglich.");
    // A hit 5 s ago locks the switch for the zone's 25 s from it, though no frame has refreshed the end yet.
    screen->protectionEndsAt = 0;
    screen->lastHitTakenAt = now - 5;
    screen->joinListedArena(ArenaListEntry{9, "Frei"}, "");
    EXPECT_EQ(screen->arenaListMessage, "Wechsel erst in 20s möglich.");
    EXPECT_EQ(app->session.arenaId, 3);
    // Either time can lock the switch on its own, so both are cleared to let the join reach the
    // fullness check.
    screen->lastHitTakenAt = 0;
    screen->protectionEndsAt = 0;
    screen->joinListedArena(full, "");
    EXPECT_EQ(screen->arenaListMessage, "Diese Arena ist voll. Maximale Spielerzahl: 35.");

    ArenaListEntry locked{4, "Dunkel"};
    locked.passwordRequired = true;
    screen->passwordError = "alt";
    // An empty password for a locked arena opens the prompt instead of switching, and clears the
    // old error and input.
    screen->joinListedArena(locked, "");
    EXPECT_TRUE(screen->passwordPromptOpen);
    EXPECT_EQ(screen->chosenArena.id, 4);
    EXPECT_TRUE(screen->passwordError.empty());
    EXPECT_EQ(screen->passwordInput[0], '\0');
    EXPECT_EQ(app->session.arenaId, 3);
}

TEST_F(EntryTest, ThePasswordGoesInAFormOfItsOwnAndIsNeverLogged) {
    web.on("POST", "api/arena_join_password_verify.php", Reply{200, R"({"success":true})"});
    open();
    ArenaListEntry locked{4, "Dunkel"};
    locked.passwordRequired = true;
    screen->joinListedArena(locked, "geheim&123");
    // Checked before any frame runs, while queued requests can still be inspected.
    for (const PendingRequest& r : screen->requestQueue) EXPECT_EQ(r.body.find("geheim"), std::string::npos);
    ASSERT_TRUE(framesUntil([&] { return app->session.arenaId == 4; }));
    const auto sent = web.last("api/arena_join_password_verify.php");
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->field("arena_id"), "4");
    // The & would split the form field if it were sent unescaped, so getting the whole value back
    // proves the encoding.
    EXPECT_EQ(sent->field("password"), "geheim&123");
    EXPECT_EQ(log.text().find("geheim"), std::string::npos);
    EXPECT_DOUBLE_EQ(screen->protectionEndsAt, now + screen->protectionSec) << "the new arena restarts the switch cooldown";
}

TEST_F(EntryTest, ASoftSwitchReconnectsWithANewTokenAndCarriesTheHitPoints) {
    joinArena();
    screen->world.serverMaxHp = 120;
    screen->world.serverHp = 77;
    screen->activeWeaponSlot = 2;
    screen->alloySlots[2] = AlloySlot{"fire", 5};
    screen->activeAlloy = "fire";
    screen->alloyHitsLeft = 5;
    screen->pendingAlloyHits.push_back(Json{{"kind", "crate"}, {"weapon_slot", 2}});
    web.on("POST", "api/arena_ws_join_token.php", Reply{200, R"({"ok":true,"ws_join_token":"token-for-9"})"});
    screen->softSwitchArena(9);
    EXPECT_EQ(app->session.arenaId, 9);
    EXPECT_TRUE(screen->switchInProgress);
    EXPECT_EQ(screen->world.serverHp, 77);
    screen->softSwitchArena(10); // refused while one runs
    EXPECT_EQ(app->session.arenaId, 9);

    // The old connection must hear arena_switch before leave, hence the look at the second-to-last
    // message.
    ASSERT_TRUE(fakes::FakeArena::waitUntil([&] { return !receivedOfType("leave").empty(); }));
    const auto first = received(0);
    ASSERT_GE(first.size(), 2u);
    EXPECT_EQ(first[first.size() - 2]["t"], "arena_switch");
    ASSERT_TRUE(actionAnswered("arena_switch_bundle", 1));
    EXPECT_EQ(gameLoop.received("arena_switch_bundle").at(0),
              Json::parse(R"({"action":"arena_switch_bundle","current_arena_id":9,"current_protection":77.0,"player_max_hp":120.0,
                  "set_alloy":1,"weapon_slot":2,"slots":{"2":{"type":"fire","hits_left":5}},"type":"fire","hits_left":5})"));
    // The hit batch went out before the switch.
    EXPECT_EQ(gameLoop.count("alloy_hit_batch"), 1u);
    // joinArena() had already joined once, so the new token is awaited together with joined.
    ASSERT_TRUE(framesUntil([&] { return app->session.wsJoinToken == "token-for-9" && screen->joined; }));
    ASSERT_GE(arena.connections().size(), 2u);
    EXPECT_EQ(web.last("api/arena_ws_join_token.php")->body, R"({"arena_id":9})");
    EXPECT_TRUE(fakes::FakeArena::waitUntil([&] { return !receivedOfType("join", 1).empty(); }));
}

TEST_F(EntryTest, SwitchesThatDoNothingAndALateTokenReply) {
    open();
    // Arena 3 is already the current one and 0 is no arena, so neither call starts a switch.
    screen->softSwitchArena(3);
    screen->softSwitchArena(0);
    EXPECT_FALSE(screen->switchInProgress);
    // With 0 hits left and slot 1 the bundle sends the session's alloy type without hits; a refused
    // token keeps the new arena.
    screen->dustPermanent = true;
    app->session.alloyType = "fire";
    web.on("POST", "api/arena_ws_join_token.php", Reply{200, R"({"ok":false,"message":"voll"})"});
    screen->softSwitchArena(5);
    ASSERT_TRUE(actionAnswered("arena_switch_bundle", 1));
    const Json bundle = gameLoop.received("arena_switch_bundle").at(0);
    EXPECT_EQ(bundle["type"], "fire");
    EXPECT_EQ(bundle["hits_left"], 0);
    EXPECT_EQ(bundle["weapon_slot"], 1);
    EXPECT_EQ(bundle["slots"], Json::object()); // nothing coated
    // A refused token must still release switchInProgress, since a running switch blocks the next
    // one.
    ASSERT_TRUE(framesUntil([&] { return web.count("api/arena_ws_join_token.php") == 1 && !screen->switchInProgress; }));
    EXPECT_EQ(app->session.arenaId, 5);
}
