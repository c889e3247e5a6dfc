// The maintenance and calendar polls at their cadence and what their replies show, and the SP
// polls after a death at another player's hand.
#include "tests/arena/arena_fixture.h"
#include "ui/localization.h"
#include "tests/fakes/http_environment.h"

#include <algorithm>

using arenatest::ArenaTest;
using fakes::Reply;

namespace {

// Drives the HUD's timed polls by moving the test clock and running frames, then checks what the
// replies leave on the screen. Each test starts with the arena already open, sets the replies it
// wants and waits on the screen's busy flags. The notice polls start by themselves as frames run,
// while the SP polls are started by calling pollLostSp() directly.
class HudPollTest : public ArenaTest {
protected:
    void SetUp() override {
        ArenaTest::SetUp();
        open();
    }
    // Waits for a moment when none of the three polls is under way. That also holds before a due
    // poll has started, so tests that move the clock on to a new notice poll wait for its busy
    // flag first.
    bool idle() {
        return framesUntil([&] {
            return !screen->maintenancePollBusy && !screen->eventsPollBusy && !screen->spPollBusy;
        });
    }
};

} // namespace

TEST_F(HudPollTest, NoticesArePolledEveryFiveSecondsAfterTheirReply) {
    ASSERT_TRUE(idle());
    EXPECT_EQ(gameLoop.count("maintenance_announce"), 1u);
    EXPECT_EQ(gameLoop.count("events_calendar"), 1u);
    // At 4.9 seconds a frame must not ask again; the further 0.1 reaches the five seconds and both
    // polls go out.
    now += 4.9;
    frame();
    EXPECT_EQ(gameLoop.count("maintenance_announce"), 1u);
    now += 0.1;
    ASSERT_TRUE(framesUntil([&] { return gameLoop.count("events_calendar") == 2 && gameLoop.count("maintenance_announce") == 2; }));
}

TEST_F(HudPollTest, MaintenanceReplies) {
    // The notice shows only with show true and a label that is not empty, yet the label is stored
    // even when hidden. The cases share one screen, so the last one also proves that an empty
    // reply clears the "22.0" before it.
    struct Case {
        const char* reply;
        bool shown;
        std::string label;
    } cases[] = {
        {R"({"show":true,"label":"Wartung um 22 Uhr"})", true, "Wartung um 22 Uhr"},
        {R"({"show":true,"label":""})", false, ""},
        {R"({"show":false,"label":"später"})", false, "später"},
        // A number sent as the label is drawn in its JSON form.
        {R"({"show":true,"label":1.5})", true, "1.5"},
        {R"({"show":true,"label":22.0})", true, "22.0"},
        {R"({})", false, ""},
    };
    for (const Case& c : cases) {
        gameLoop.answer("maintenance_announce", c.reply);
        now += 5;
        // Without this wait idle() could succeed before the new poll began, and the checks would
        // see the previous case.
        ASSERT_TRUE(framesUntil([&] { return screen->maintenancePollBusy; }));
        ASSERT_TRUE(idle());
        EXPECT_EQ(screen->maintenanceShown, c.shown) << c.reply;
        EXPECT_EQ(screen->maintenanceLabel, c.label) << c.reply;
    }
}

TEST_F(HudPollTest, AMaintenanceKickReturnsToTheLoginWithItsText) {
    // The clock is not moved, so the screen's first poll has to bring the kick. The reply carries
    // no text; the message comes from the translations.
    gameLoop.answer("maintenance_announce", R"({"kick":true})");
    ASSERT_TRUE(framesUntil([&] { return app->requestedScreen == 0 && !app->session.loggedIn; }));
    EXPECT_EQ(app->pendingMessage, tr("arena.maintKick"));
}

TEST_F(HudPollTest, TheCalendarReplyFillsBannerAndEvents) {
    // The banner's line break becomes a space. The bare 7 is no event and is dropped, leaving two
    // of the three entries.
    gameLoop.answer("events_calendar", R"({"banner_show":true,"banner":"Doppelte\nBeute","events":[
        {"name":"Beutefest","start":"18:00","active":1,"effects":["A",5,"B"]}, 7,
        {"name":"Jagd","start_date":"2026-12-24"}]})");
    ASSERT_TRUE(idle());
    EXPECT_TRUE(screen->eventBannerShow);
    EXPECT_EQ(screen->eventBanner, "Doppelte Beute");
    ASSERT_EQ(screen->eventCalendar.size(), 2u);
    // The number 5 among the effects is skipped and the two strings are joined by a middle dot,
    // given here as its UTF-8 bytes.
    EXPECT_EQ(screen->eventCalendar[0].effects, "A \xC2\xB7 B");
    EXPECT_TRUE(screen->eventCalendar[0].active);
    EXPECT_EQ(screen->eventCalendar[1].startDate, "2026-12-24");
    EXPECT_FALSE(screen->eventCalendar[1].active);
    // A failed reply empties both.
    gameLoop.script("events_calendar", {Reply{500, "oops", "text/html"}});
    now += 5;
    ASSERT_TRUE(framesUntil([&] { return screen->eventsPollBusy; }));
    ASSERT_TRUE(idle());
    EXPECT_FALSE(screen->eventBannerShow);
    EXPECT_TRUE(screen->eventCalendar.empty());
}

TEST_F(HudPollTest, LostSpIsPolledAlternatelyAndAtMostTwelveTimes) {
    // Both sources report the 1000 SP the player already had, so no loss is found and nothing but
    // the cap ends the polling.
    gameLoop.answer("current_sp", R"({"success":true,"current_sp":1000})");
    web.on("POST", "api/client/arena_hud.php", Reply{200, R"({"ok":true,"current_sp":1000})"});
    screen->sp = 1000;
    screen->isDead = screen->pvpDeath = true;
    // Twenty calls against a cap of twelve: the polls that do go out split into six for each
    // source.
    for (int i = 0; i < 20; ++i) {
        screen->pollLostSp();
        ASSERT_TRUE(idle());
        now += 0.45;
    }
    EXPECT_EQ(screen->spPollCount, 12);
    EXPECT_EQ(gameLoop.count("current_sp"), 6u);
    EXPECT_EQ(web.count("api/client/arena_hud.php") - 1, 6u); // one GET of the HUD state at the start
    EXPECT_EQ(web.last("api/client/arena_hud.php")->body, "{}");
    EXPECT_EQ(screen->spLost, 0);
}

TEST_F(HudPollTest, ALossIsKeptAtItsLargestAndHoldsTheLeave) {
    // The first poll goes to the game loop: 1000 - 940 gives a loss of 60. The other source would
    // give 40, but is not asked once a loss is known.
    gameLoop.script("current_sp", {Reply{200, R"({"success":true,"current_sp":940})"}});
    web.on("POST", "api/client/arena_hud.php", Reply{200, R"({"ok":true,"current_sp":960})"});
    screen->sp = 1000;
    screen->isDead = screen->pvpDeath = true;
    screen->leaveAt = now + 0.5;
    screen->pollLostSp();
    ASSERT_TRUE(idle());
    EXPECT_EQ(screen->spLost, 60);
    // The leave was due in 0.5 seconds; finding the loss moves it to 2 seconds from now.
    EXPECT_DOUBLE_EQ(screen->leaveAt, now + 2);
    // The loss is known: no further polls.
    now += 0.45;
    screen->pollLostSp();
    EXPECT_EQ(screen->spPollCount, 1);
}

TEST_F(HudPollTest, ADeathAtAnEnemysHandPollsNoSp) {
    screen->isDead = true;
    // Being dead is not enough: without pvpDeath the call returns with no poll counted.
    screen->pvpDeath = false;
    screen->pollLostSp();
    EXPECT_EQ(screen->spPollCount, 0);
}
