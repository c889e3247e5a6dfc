// Leaving and death walked end to end against the fakes: exit intent, the session finish with the
// totals, the protection save and the return to the hub; the death booking with its lock read;
// the finish that waits as long as the back end refuses it.
#include "arena/hud/leave_summary.h"
#include "tests/arena/arena_fixture.h"
#include "ui/fonts.h"
#include "ui/localization.h"
#include "ui/widgets.h"
#include "tests/fakes/http_environment.h"

#include <imgui_internal.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>

using arenatest::ArenaTest;
using fakes::Reply;

namespace {

class LeaveTest : public ArenaTest {
protected:
    void SetUp() override {
        ArenaTest::SetUp();
        web.on("GET", "index.php", Reply{200, "<html>Lager</html>", "text/html"});
        openWithTotals(80);
    }
    // A fresh screen over the session's totals (10,5 silver, 4 kills, 2 crates, 20 SP), placed,
    // with hp of 100 protection left.
    void openWithTotals(double hp) {
        app->session.sessionCounters = SessionCounters{};
        SessionCounters& t = app->session.sessionCounters;
        t.silver = 10.5;
        t.kills = 4;
        t.crates = 2;
        t.sp = 20;
        open();
        screen->world.serverMaxHp = 100;
        screen->world.serverHp = hp;
        screen->serverHpLastFrame = 80;
        screen->spawnPlaced = true;
    }
    // One arena frame's session steps with the death handling.
    bool leaveFramesUntil(const std::function<bool()>& done) {
        return framesUntil([&] {
            screen->updateDeathState();
            return done();
        });
    }
    bool answeredWhileDying(const std::string& action, size_t n) {
        return actionAnswered(action, n, [&] { screen->updateDeathState(); });
    }
    // Draws the summary and clicks its button (BACK TO CAMP) as a player does.
    void clickSummaryButton() {
        ImGui::NewFrame();
        screen->drawOverlay();
        ImGui::Render();
        ImGuiWindow* w = ImGui::FindWindowByName("##leave");
        ASSERT_TRUE(w && w->Active);
        const float s = uiScale();
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = ImVec2(w->Pos.x + w->Size.x - 144 * s + 65 * s, w->Pos.y + w->Size.y - 42 * s + 14 * s);
        for (bool down : {false, true, false}) {
            io.MouseDown[0] = down;
            ImGui::NewFrame();
            screen->drawOverlay();
            ImGui::Render();
        }
        io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
    }
    // Follows the scheduled sends of an action; returns the waits before each.
    std::vector<double> followSends(const std::string& action, size_t sends) {
        std::vector<double> waits;
        for (size_t n = 1; n <= sends; ++n) {
            const double due = waitingRetry(action);
            if (due < 0) break;
            waits.push_back(due - now);
            now = due;
            EXPECT_TRUE(answeredWhileDying(action, n)) << n;
        }
        return waits;
    }
};

bool near(double a, double b) { return std::abs(a - b) < 1e-6; }

} // namespace

TEST_F(LeaveTest, LeavingAliveBooksTheTotalsSavesProtectionAndReturnsToTheHub) {
    screen->requestLeave();
    EXPECT_TRUE(screen->leaveSummaryOpen);
    now += 9.9;
    screen->updateDeathState();
    EXPECT_FALSE(screen->leaving);
    now += 0.1;
    ASSERT_TRUE(answeredWhileDying("mark_arena_exit_intent", 1));
    const auto firstWait = followSends("finish_arena_session", 1);
    ASSERT_EQ(firstWait.size(), 1u);
    EXPECT_TRUE(near(firstWait[0], 1.4));
    EXPECT_EQ(gameLoop.received("finish_arena_session").at(0),
              Json::parse(R"({"action":"finish_arena_session","session_silver":10.88,"session_gold":0,"session_sp":20.0,
                  "kills":4,"crates":2,"skip_kill_silver_bonus":false,"leave_via_button":true,"exit_from_death":false})"));
    ASSERT_TRUE(answeredWhileDying("save_protection", 1));
    EXPECT_EQ(gameLoop.received("save_protection").at(0),
              Json::parse(R"({"action":"save_protection","current_protection":80.0,"player_max_hp":100.0})"));
    EXPECT_EQ(app->requestedScreen, 1);
    EXPECT_EQ(app->session.sessionCounters.kills, 0);
    EXPECT_EQ(app->session.sessionCounters.silver, 0);
    const auto actions = gameLoop.actions();
    const auto finish = std::find(actions.begin(), actions.end(), "finish_arena_session");
    EXPECT_LT(finish - actions.begin(), std::find(actions.begin(), actions.end(), "save_protection") - actions.begin());
}

TEST_F(LeaveTest, ADeathIsBookedThenFinishedWithoutTheKillBonus) {
    screen->world.serverHp = 0;
    screen->updateDeathState();
    EXPECT_TRUE(screen->isDead);
    ASSERT_TRUE(answeredWhileDying("player_died", 1));
    EXPECT_TRUE(screen->deathBooked);
    EXPECT_TRUE(log.contains("player_died gegner HTTP 200 {\"success\":true}"));
    now += 3;
    screen->updateDeathState();
    const auto firstWait = followSends("finish_arena_session", 1);
    ASSERT_EQ(firstWait.size(), 1u);
    EXPECT_TRUE(near(firstWait[0], 1.4));
    const Json body = gameLoop.received("finish_arena_session").at(0);
    EXPECT_EQ(body["session_silver"], 10.5);
    EXPECT_EQ(body["skip_kill_silver_bonus"], true);
    EXPECT_EQ(body["leave_via_button"], false);
    EXPECT_EQ(body["exit_from_death"], true);
    EXPECT_EQ(gameLoop.count("mark_arena_exit_intent"), 0u);
    ASSERT_TRUE(answeredWhileDying("save_protection", 1));
    EXPECT_EQ(gameLoop.received("save_protection").at(0)["current_protection"], 0.0);
    EXPECT_EQ(app->requestedScreen, 1);
}

// The summary names the silver the finish books: with the kill bonus when leaving alive, without
// it after a fall (the finish then skips the bonus), and after a fall its button leaves at once.
TEST_F(LeaveTest, TheSummaryShowsTheSilverTheFinishBooks) {
    const struct {
        const char* name;
        bool down;
        const char* total; // 10,5 silver, 4 kills, 0,9 % each
        const char* bonus;
    } cases[] = {{"alive", false, "10,88", "0,38"}, {"fallen", true, "10,50", "0,00"}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        openWithTotals(k.down ? 0 : 80);
        const size_t finishesBefore = gameLoop.count("finish_arena_session");
        if (k.down) {
            const size_t booked = gameLoop.count("player_died");
            screen->updateDeathState();
            ASSERT_TRUE(answeredWhileDying("player_died", booked + 1));
        } else {
            screen->requestLeave();
        }
        ASSERT_TRUE(screen->leaveSummaryOpen);
        const auto rows = leaveSummaryRows(*screen);
        ASSERT_EQ(rows.size(), 7u);
        EXPECT_EQ(rows[5].second, k.total);
        EXPECT_EQ(rows[6].second, k.bonus);
        // After a fall the button is BACK TO CAMP and leaves now; alive it only closes the summary
        // at the player's wish, so the leave here runs out its delay.
        ImGui::NewFrame();
        screen->drawOverlay();
        ImGui::Render();
        ImGuiWindow* w = ImGui::FindWindowByName("##leave");
        ASSERT_TRUE(w && w->Active);
        if (k.down) {
            clickSummaryButton();
            ASSERT_FALSE(HasFatalFailure());
            EXPECT_TRUE(screen->leaving) << "BACK TO CAMP did not leave";
        } else {
            now += 10;
            ASSERT_TRUE(answeredWhileDying("mark_arena_exit_intent", gameLoop.count("mark_arena_exit_intent") + 1));
        }
        const double due = waitingRetry("finish_arena_session");
        ASSERT_GE(due, 0);
        now = due;
        ASSERT_TRUE(answeredWhileDying("finish_arena_session", finishesBefore + 1));
        const Json body = gameLoop.received("finish_arena_session").back();
        EXPECT_EQ(formatNumber(body["session_silver"].get<double>(), 2), k.total);
        EXPECT_EQ(body["skip_kill_silver_bonus"], k.down);
    }
}

// A finish the back end keeps refusing is sent again for as long as it takes, never faster than
// one send every 5 s once the waits have grown; the totals stay, nothing lets the player out
// before the finish is confirmed, and the first confirmation ends the leave.
TEST_F(LeaveTest, ARefusedFinishIsRetriedWithoutEndAtAPaceUntilItGoesThrough) {
    gameLoop.answer("finish_arena_session", R"({"success":false,"message":"db_busy"})");
    screen->requestLeave();
    now += screen->exitDelaySec;
    ASSERT_TRUE(answeredWhileDying("mark_arena_exit_intent", 1));
    const auto waits = followSends("finish_arena_session", 14);
    ASSERT_EQ(waits.size(), 14u);
    const double expected[] = {1.4, 1.8, 2.2, 2.6, 3.0, 3.4, 3.8, 4.2, 4.6, 5.0, 5.0, 5.0, 5.0, 5.0};
    for (size_t i = 0; i < 14; ++i) EXPECT_TRUE(near(waits[i], expected[i])) << i << " " << waits[i];
    EXPECT_EQ(screen->leaveStatusText, "Warte auf Speicher-Bestätigung... (14)");
    EXPECT_TRUE(near(waitingRetry("finish_arena_session") - now, 5.0));
    // Frames at one clock send nothing before the wait is over.
    for (int i = 0; i < 50; ++i) {
        frame();
        screen->updateDeathState();
    }
    EXPECT_EQ(gameLoop.count("finish_arena_session"), 14u);
    // Neither the summary's button (a click on it does nothing) nor the notice's way back ends
    // the wait.
    clickSummaryButton();
    if (HasFatalFailure()) return;
    EXPECT_TRUE(screen->leaveSummaryOpen);
    screen->finishLeave();
    EXPECT_NE(app->requestedScreen, 1);
    EXPECT_EQ(app->session.sessionCounters.silver, 10.5);
    EXPECT_EQ(app->session.sessionCounters.kills, 4);

    gameLoop.answer("finish_arena_session", R"({"success":true})");
    now = waitingRetry("finish_arena_session");
    ASSERT_TRUE(answeredWhileDying("finish_arena_session", 15));
    EXPECT_TRUE(screen->leaveStatusText.empty());
    ASSERT_TRUE(answeredWhileDying("save_protection", 1));
    EXPECT_EQ(app->requestedScreen, 1);
    EXPECT_EQ(app->session.sessionCounters.silver, 0);
    EXPECT_EQ(app->session.sessionCounters.kills, 0);
}

TEST_F(LeaveTest, TheStatusLineCountsTheFinishAttempts) {
    gameLoop.answer("finish_arena_session", R"({"success":false})");
    screen->finishLeave();
    ASSERT_TRUE(answeredWhileDying("mark_arena_exit_intent", 1));
    followSends("finish_arena_session", 3);
    EXPECT_EQ(screen->leaveStatusText, "Warte auf Speicher-Bestätigung... (3)");
    EXPECT_TRUE(near(waitingRetry("finish_arena_session") - now, 2.6));
}

TEST_F(LeaveTest, SixFailedProtectionSavesStillReturnToTheHub) {
    gameLoop.answer("save_protection", R"({"success":false})");
    screen->finishLeave();
    ASSERT_TRUE(answeredWhileDying("mark_arena_exit_intent", 1));
    followSends("finish_arena_session", 1);
    ASSERT_TRUE(answeredWhileDying("save_protection", 1));
    const auto waits = followSends("save_protection", 6);
    ASSERT_EQ(waits.size(), 5u);
    const double expected[] = {1.2, 1.6, 2.0, 2.4, 2.8};
    for (size_t i = 0; i < 5; ++i) EXPECT_TRUE(near(waits[i], expected[i])) << i;
    EXPECT_EQ(gameLoop.count("save_protection"), 6u);
    EXPECT_EQ(app->requestedScreen, 1);
    size_t lines = 0;
    for (size_t at = log.text().find("save_protection 80.000000 HTTP 200"); at != std::string::npos;
         at = log.text().find("save_protection 80.000000 HTTP 200", at + 1))
        ++lines;
    EXPECT_EQ(lines, 6u);
}

TEST_F(LeaveTest, UnknownHitPointsSkipTheProtectionSave) {
    screen->world.serverMaxHp = -1;
    screen->maxHp = 0;
    screen->finishLeave();
    ASSERT_TRUE(answeredWhileDying("mark_arena_exit_intent", 1));
    followSends("finish_arena_session", 1);
    ASSERT_TRUE(leaveFramesUntil([&] { return app->requestedScreen == 1; }));
    EXPECT_EQ(gameLoop.count("save_protection"), 0u);
}

TEST_F(LeaveTest, ADuplicateDeathReadsTheDeathLockAndBooksOnceMore) {
    gameLoop.answer("player_died", R"({"success":false,"duplicate_death_ignored":true})");
    screen->pvpDeath = true;
    screen->beginDeathBook();
    ASSERT_TRUE(answeredWhileDying("player_died", 2));
    EXPECT_EQ(web.count("index.php"), 1u);
    EXPECT_EQ(web.last("index.php")->query, "page=lager&left_arena=1");
    EXPECT_TRUE(log.contains("Todes-Sperre gelesen HTTP 200"));
    EXPECT_TRUE(screen->deathBooked);
    EXPECT_EQ(gameLoop.received("player_died").at(0), Json::parse(R"({"action":"player_died","pvp_death":1})"));
}

TEST_F(LeaveTest, ASecondFailedDeathBookingCountsAsBooked) {
    gameLoop.script("player_died", {Reply{200, R"({"success":false})"}, Reply{.dropConnection = true}});
    screen->world.serverHp = 0;
    screen->isDead = true;
    screen->finishLeave(); // down and not booked: only the booking starts
    EXPECT_FALSE(screen->leaving);
    ASSERT_TRUE(answeredWhileDying("player_died", 2));
    EXPECT_EQ(web.count("index.php"), 1u);
    EXPECT_TRUE(screen->deathBooked);
    frame();
    EXPECT_EQ(gameLoop.count("player_died"), 2u);
    screen->finishLeave();
    EXPECT_TRUE(screen->leaving);
    followSends("finish_arena_session", 1);
    EXPECT_EQ(gameLoop.received("finish_arena_session").at(0)["exit_from_death"], true);
}

TEST_F(LeaveTest, AHitDuringTheCountdownCancelsTheLeave) {
    screen->requestLeave();
    now += 9;
    screen->world.serverHp = 70;
    screen->updateDeathState();
    EXPECT_FALSE(screen->leaveSummaryOpen);
    EXPECT_EQ(screen->damageNumbers["self"].amount, 10);
    // The summary closes and that is all: no notice.
    EXPECT_TRUE(screen->noticeText.empty());
    now += 1;
    screen->updateDeathState();
    EXPECT_FALSE(screen->leaving);
    EXPECT_EQ(gameLoop.count("mark_arena_exit_intent"), 0u);
    // Within 2 s of the hit the leave button only shows the notice.
    screen->requestLeave();
    EXPECT_FALSE(screen->leaveSummaryOpen);
    EXPECT_EQ(screen->noticeText, tr("fight.leaveWait"));
}

TEST_F(LeaveTest, TheSocketHearsOfTheDeathAfterTheFallAndOfALeave) {
    screen.reset();
    open();
    ASSERT_TRUE(framesUntil([&] { return screen->joined; }));
    screen->world.serverMaxHp = 100;
    screen->world.serverHp = 0;
    screen->spawnPlaced = true;
    screen->updateDeathState();
    now += 1.5;
    screen->updateDeathState();
    screen->handleSocket();
    EXPECT_FALSE(screen->playerDiedSent);
    now += 0.11;
    screen->updateDeathState();
    const size_t last = arena.connections().size() - 1; // the joined screen's connection
    ASSERT_TRUE(fakes::FakeArena::waitUntil([&] { return !receivedOfType("player_died", last).empty(); }));
    EXPECT_EQ(receivedOfType("player_died", last).at(0), Json::parse(R"({"t":"player_died","arena":3})"));
    EXPECT_TRUE(screen->playerDiedSent);
}

TEST_F(LeaveTest, APvpDeathWaitsForTheLostSp) {
    gameLoop.answer("current_sp", R"({"success":true,"current_sp":940})");
    screen->sp = 1000;
    screen->pvpDeath = true;
    screen->world.serverHp = 0;
    screen->updateDeathState(); // the death: booking and the first SP poll
    EXPECT_EQ(screen->spAtDeath, 1000);
    ASSERT_TRUE(answeredWhileDying("current_sp", 1));
    EXPECT_EQ(screen->spLost, 60);
    EXPECT_TRUE(near(screen->leaveAt - now, 3));
    now += 3;
    ASSERT_TRUE(leaveFramesUntil([&] { return screen->leaving; }));
}

TEST_F(LeaveTest, ARemoteCorpseGoesOnceItsDeathHasPlayedOut) {
    for (int64_t id : {201, 202}) {
        RemotePlayer& p = screen->world.players[id];
        p.id = id;
        p.maxHp = 100;
        p.hp = 0;
    }
    screen->world.players[201].leftWhileDead = true;
    screen->updateDeathState();
    EXPECT_EQ(screen->world.players[201].deathSeenAt, now);
    now += 1.5;
    screen->updateDeathState();
    EXPECT_EQ(screen->world.players.count(201), 1u);
    now += 0.11; // the fallback while the gladiator's dead clip is not loaded
    screen->updateDeathState();
    EXPECT_EQ(screen->world.players.count(201), 0u);
    EXPECT_EQ(screen->world.players.count(202), 1u); // dead but still here
}

TEST_F(LeaveTest, AHitTakenHoldsTheSwitchCooldownIntoTheNextArenaScreen) {
    ASSERT_TRUE(framesUntil([&] { return screen->joined && screen->socket.state == 2; }));
    screen->world.serverMaxHp = 100;
    screen->world.serverHp = screen->serverHpLastFrame = 80;
    screen->protectionSec = screen->protectionSec2 = 25;
    arena.sendToAll(R"({"t":"pvp_hit","to":"self","dmg":12,"attacker_id":5})");
    ASSERT_TRUE(leaveFramesUntil([&] { return screen->world.serverHp == 68; }));
    EXPECT_DOUBLE_EQ(screen->switchCooldownLeft(), 25);
    EXPECT_DOUBLE_EQ(app->session.lastCombatTime, now + 25);
    // Back in the hub and into the arena again 10 s later: 15 s still to wait.
    screen.reset();
    now += 10;
    open();
    EXPECT_DOUBLE_EQ(screen->switchCooldownLeft(), 15);
}

namespace {

// Whole visits against the fake arena, which counts the gladiator's kills for the run and tells
// them at every join and leave ("reward_persisted"), as the arena server does.
class VisitTest : public ArenaTest {
protected:
    void SetUp() override {
        ArenaTest::SetUp();
        web.on("GET", "index.php", Reply{200, "<html>Lager</html>", "text/html"});
        arena.setReplies([this](const std::string& text) -> std::vector<std::string> {
            const std::string t = Json::parse(text, nullptr, false).value("t", "");
            if (t != "join" && t != "leave") return {};
            return {Json{{"t", "reward_persisted"}, {"session_kills", runKills.load()}, {"session_crates", 0},
                         {"session_silver", runSilver.load()}}
                        .dump()};
        });
    }
    // Joins, and waits for the arena's figures of the run to reach the login's statistics.
    void visit() {
        screen.reset();
        app->requestedScreen = 0;
        joinArena();
        ASSERT_TRUE(framesUntil([&] { return app->session.loginStatistics.kills == runKills; }));
        screen->world.serverMaxHp = 100;
        screen->world.serverHp = screen->serverHpLastFrame = 80;
        screen->spawnPlaced = true;
    }
    // One enemy killed and one silver coin picked up, both booked by the web back end.
    void killAndLoot(const std::string& uid) {
        gameLoop.answer("loot_crate", R"({"success":true,"type":"silver","amount":20})");
        const size_t kills = gameLoop.count("kill_enemy"), loots = gameLoop.count("loot_crate");
        arena.sendToAll(Json{{"t", "enemy_kill_credit"}, {"enemy_id", 12}, {"kill_uid", uid}}.dump());
        arena.sendToAll(Json{{"t", "coin_pickup_credit"}, {"crate_id", 8}, {"type", "silver"}, {"pickup_seq", uid}}.dump());
        runKills += 1;
        ASSERT_TRUE(actionAnswered("kill_enemy", kills + 1));
        ASSERT_TRUE(actionAnswered("loot_crate", loots + 1));
    }
    // The leave button, then frames with the window clock following each scheduled send until the
    // screen goes back to the hub.
    bool leave() {
        screen->requestLeave();
        now += screen->exitDelaySec;
        return followLeave();
    }
    bool followLeave() {
        return framesUntil([&] {
            screen->updateDeathState();
            for (const char* action : {"finish_arena_session", "save_protection"})
                if (const double due = waitingRetry(action); due > now) now = due;
            return app->requestedScreen == 1;
        });
    }
    void TearDown() override {
        releaseHeld();
        ArenaTest::TearDown();
    }
    // From now on the web back end answers the action only once releaseHeld is called.
    void holdAnswers(const std::string& action) {
        heldAction = "\"action\":\"" + action + "\"";
        web.setAround([this](const fakes::RecordedRequest& request, const fakes::Handler& handler) {
            if (request.body.find(heldAction) != std::string::npos) {
                std::unique_lock<std::mutex> lock(heldMutex);
                heldArrived = true;
                // Bounded, so that a failed assertion never keeps the fake from stopping.
                heldWake.wait_for(lock, std::chrono::seconds(20), [this] { return heldReleased; });
            }
            return handler(request);
        });
    }
    bool heldRequestArrived() {
        std::lock_guard<std::mutex> lock(heldMutex);
        return heldArrived;
    }
    void releaseHeld() {
        {
            std::lock_guard<std::mutex> lock(heldMutex);
            heldReleased = true;
        }
        heldWake.notify_all();
    }
    std::atomic<int> runKills{0};
    std::atomic<double> runSilver{0};
    std::string heldAction;
    std::mutex heldMutex;
    std::condition_variable heldWake;
    bool heldArrived = false, heldReleased = false;
};

} // namespace

TEST_F(VisitTest, ASecondLeaveBooksOnlyWhatWasWonSinceTheFirst) {
    visit();
    killAndLoot("k-1");
    EXPECT_EQ(app->session.loginStatistics.kills, 1);
    ASSERT_TRUE(leave());
    ASSERT_EQ(app->requestedScreen, 1);
    // Back into the arena: it tells the run's kill again; a leave without a kill books nothing.
    visit();
    EXPECT_EQ(app->session.loginStatistics.kills, 1);
    ASSERT_TRUE(leave());
    ASSERT_EQ(app->requestedScreen, 1);
    const Json nothing = Json::parse(R"({"action":"finish_arena_session","session_silver":0.0,"session_gold":0,"session_sp":0.0,
        "kills":0,"crates":0,"skip_kill_silver_bonus":false,"leave_via_button":true,"exit_from_death":false})");
    Json first = nothing;
    first["session_silver"] = 20.18; // 20 and the bonus of one kill, 0.9 %
    first["kills"] = 1;
    EXPECT_EQ(gameLoop.received("finish_arena_session"), (std::vector<Json>{first, nothing}));
}

TEST_F(VisitTest, ARefusedFinishIsSentAgainWithTheSameTotals) {
    gameLoop.script("finish_arena_session",
                    {Reply{500, R"({"success":false,"message":"db_busy"})"}, Reply{200, R"({"success":true})"}});
    visit();
    killAndLoot("k-1");
    // The arena's own figures of the run differ; it tells them at the leave, before the resend.
    runKills = 3;
    runSilver = 99;
    screen->requestLeave();
    now += screen->exitDelaySec;
    ASSERT_TRUE(framesUntil([&] {
        screen->updateDeathState();
        if (const double due = waitingRetry("finish_arena_session"); due > now && gameLoop.count("finish_arena_session") == 0)
            now = due; // the first send only: the resend waits until the arena's figures are in
        return gameLoop.count("finish_arena_session") == 1 && !screen->leaveStatusText.empty() &&
               app->session.loginStatistics.kills == 3;
    }));
    EXPECT_EQ(app->session.sessionCounters.kills, 1); // refused: nothing is set back
    ASSERT_TRUE(followLeave());
    ASSERT_EQ(app->requestedScreen, 1);
    const auto sent = gameLoop.received("finish_arena_session");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0]["kills"], 1);
    EXPECT_EQ(sent[0]["session_silver"], 20.18);
    EXPECT_EQ(sent[1], sent[0]);
    EXPECT_EQ(app->session.loginStatistics.silver, 99);
    EXPECT_EQ(app->session.sessionCounters.kills, 0);
}

TEST_F(VisitTest, TotalsThatNoFinishConfirmedGoWithTheNextVisitsFinish) {
    gameLoop.answer("finish_arena_session", R"({"success":false,"message":"db_busy"})");
    visit();
    killAndLoot("k-1");
    screen->requestLeave();
    now += screen->exitDelaySec;
    // Twelve refusals, and the finish still waits for the thirteenth send.
    ASSERT_TRUE(framesUntil([&] {
        screen->updateDeathState();
        if (const double due = waitingRetry("finish_arena_session"); due > now) now = due;
        return gameLoop.count("finish_arena_session") == 12 && waitingRetry("finish_arena_session") > 0;
    }));
    EXPECT_NE(app->requestedScreen, 1);
    const Json refused = gameLoop.received("finish_arena_session").back();
    // The arena screen ends without a confirmed finish (the program closed, a maintenance kick):
    // the totals stay in the session. The arena tells other figures at the next join; the next
    // finish still books the same totals.
    runKills = 5;
    runSilver = 40;
    gameLoop.answer("finish_arena_session", R"({"success":true})");
    visit();
    EXPECT_EQ(app->session.loginStatistics.kills, 5);
    ASSERT_TRUE(leave());
    ASSERT_EQ(app->requestedScreen, 1);
    EXPECT_EQ(gameLoop.received("finish_arena_session").back(), refused);
    EXPECT_EQ(refused["kills"], 1);
    EXPECT_EQ(refused["session_silver"], 20.18);
}

// A hit while the arena list is open pushes the switch back: its countdown starts over, and the
// list writes nothing of it.
TEST_F(LeaveTest, AHitWhileTheArenaListIsOpenStartsTheSwitchCountdownOverWithoutAMessage) {
    for (bool listOpen : {true, false}) {
        screen->arenaListOpen = listOpen;
        screen->arenaListMessage.clear();
        screen->protectionSec = 25;
        screen->protectionEndsAt = 0;
        screen->playerX = 0;
        screen->playerZ = 0;
        screen->serverHpLastFrame = 80;
        screen->world.serverHp = 70;
        screen->updateDeathState();
        EXPECT_EQ(screen->arenaListMessage, "") << listOpen;
        EXPECT_DOUBLE_EQ(screen->switchCooldownLeft(), 25) << listOpen;
        now += 30;
    }
}

// The finish takes away what its body booked, not the whole record: a kill and a coin the back end
// confirmed while the finish was on its way are booked by the next visit's finish.
TEST_F(VisitTest, GainsConfirmedWhileTheFinishIsOnItsWayGoWithTheNextFinish) {
    visit();
    killAndLoot("k-1");
    holdAnswers("finish_arena_session");
    screen->requestLeave();
    now += screen->exitDelaySec;
    ASSERT_TRUE(framesUntil([&] {
        screen->updateDeathState();
        if (const double due = waitingRetry("finish_arena_session"); due > now) now = due;
        return heldRequestArrived();
    }));
    killAndLoot("k-2");
    releaseHeld();
    ASSERT_TRUE(followLeave());
    ASSERT_EQ(app->requestedScreen, 1);

    visit();
    ASSERT_TRUE(leave());
    ASSERT_EQ(app->requestedScreen, 1);
    Json booked = Json::parse(R"({"action":"finish_arena_session","session_silver":20.18,"session_gold":0,"session_sp":0.0,
        "kills":1,"crates":0,"skip_kill_silver_bonus":false,"leave_via_button":true,"exit_from_death":false})");
    EXPECT_EQ(gameLoop.received("finish_arena_session"), (std::vector<Json>{booked, booked}));
    // Each kill was booked once; nothing is left for a third finish.
    EXPECT_EQ(app->session.sessionCounters.kills, 0);
    EXPECT_EQ(app->session.sessionCounters.silver, 0);
}
