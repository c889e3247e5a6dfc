// The market page against the fake web back end: the URLs of its GET and POST, the router entry,
// the snapshot and action reply rules, the camp refresh hand-off, the auction refresh clock and
// replies of the wrong shape.
#include "tests/pages/market_fixture.h"
#include "tests/fakes/http_environment.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

// One page runs through the whole table, so a row starts from the category the row before it left.
// The auction row depends on this: its own cat=items is ignored, and it expects "silber_waffen"
// because the row above chose that. Moving or inserting rows there changes the expected value. A
// page other than markt, or an empty cat, falls back to "items".
TEST_F(MarketTest, RouterEntryChoosesSideAndCategory) {
    serveGet(R"({"ok":true})");
    struct Case {
        const char* query;
        const char* view;
        const char* cat;
        bool auction;
    } cases[] = {
        {"page=markt", "merchant", "items", false},
        {"page=markt&cat=gladiatoren", "merchant", "gladiatoren", false},
        {"page=markt&cat=", "merchant", "items", false},
        {"page=inventar&cat=gold_waffen", "merchant", "items", false},
        {"page=markt&cat=silber_waffen", "merchant", "silber_waffen", false},
        // The auction house keeps the category chosen before.
        {"page=auktionshaus&cat=items", "auction", "silber_waffen", true},
        // A routed category is one value, whatever it holds.
        {"page=markt&cat=a b#c&d", "merchant", "a b#c", false},
        {"page=markt&cat=nicht_im_reiter", "merchant", "nicht_im_reiter", false},
    };
    for (const Case& c : cases) {
        // These are set against the expected result, so a flag that activate leaves alone shows up
        // as a failure. The slot's -1 has two possible sources: a reply without a depot array
        // drops the selection as well.
        page->showHistory = page->startAuctionOpen = page->confirmOpen = true;
        page->selectedDepotSlot = 3;
        page->activate(c.query);
        // Each entry's GET has to finish first, because an activate that arrives while a request
        // is pending changes the category but sends nothing, and the next row would then read an
        // old request.
        ASSERT_TRUE(settle());
        EXPECT_EQ(page->showAuction, c.auction) << c.query;
        EXPECT_EQ(page->category, c.cat) << c.query;
        EXPECT_FALSE(page->showHistory || page->startAuctionOpen || page->confirmOpen) << c.query;
        EXPECT_EQ(page->selectedDepotSlot, -1) << c.query;
        auto r = web.last(kGetPath);
        ASSERT_TRUE(r) << c.query;
        EXPECT_EQ(r->param("view"), c.view) << c.query;
        // Read back on the server's side, so "a b#c" arrives whole only if the space and the # are
        // escaped in the URL; a raw # would start a fragment and cut the value short. The router
        // query's own & ends the value, which is why "&d" is gone.
        EXPECT_EQ(r->param("cat"), c.cat) << c.query;
        EXPECT_EQ(r->param("history"), "") << c.query;
    }
    // The tab keys go out as they are.
    EXPECT_EQ(web.last(kGetPath)->query, "view=merchant&cat=nicht_im_reiter");
    // The flags are set by hand and sent with a plain fetch, since activate would clear
    // showHistory again. With both set, history=1 follows view and cat.
    page->showAuction = page->showHistory = true;
    page->fetch();
    ASSERT_TRUE(settle());
    EXPECT_EQ(web.last(kGetPath)->query, "view=auction&cat=nicht_im_reiter&history=1");
}

// Form is a vector of pairs, so comparing it checks the order of the fields and not just their
// values. The category travels in the URL's query and does not appear in the form.
TEST_F(MarketTest, ActionsPostTheirFieldsInOrderUnderTheCategory) {
    servePost(R"({"ok":true})");
    // The reply to an action starts a reload, so settle waits for a POST and then a GET, and both
    // need an answer.
    serveGet(R"({"ok":true})");
    page->category = "gold_ruestung";
    struct Case {
        const char* name;
        std::function<void()> act;
        Form form;
    } cases[] = {
        {"buy", [&] { page->buyItem(113, 3, "", "", ""); }, {{"action", "buy"}, {"item_id", "113"}, {"amount", "3"}}},
        {"buy 0 as 1", [&] { page->buyItem(7, 0, "", "", ""); }, {{"action", "buy"}, {"item_id", "7"}, {"amount", "1"}}},
        {"unknown kind sends at once", [&] { page->buyItem(7, 1, "other", "", ""); },
         {{"action", "buy"}, {"item_id", "7"}, {"amount", "1"}}},
        {"gladiator", [&] { page->postAction({{"action", "buy_gladiator"}, {"char_id", "12"}}); },
         {{"action", "buy_gladiator"}, {"char_id", "12"}}},
        {"text with separators", [&] { page->postAction({{"a&b", "x=y z"}}); }, {{"a&b", "x=y z"}}},
    };
    for (const Case& c : cases) {
        // Counted per row, because the fake back end keeps adding up requests over the whole test.
        const size_t before = posts();
        c.act();
        // Has to be read before settle: the accepted snapshot that follows the action clears the
        // flag again.
        EXPECT_TRUE(page->actionPosted) << c.name;
        ASSERT_TRUE(settle()) << c.name;
        // Stops the test if nothing was sent; otherwise lastForm would return the form of the row
        // before, and the comparison would be about the wrong request.
        ASSERT_EQ(posts(), before + 1) << c.name;
        EXPECT_EQ(lastForm(), c.form) << c.name;
        EXPECT_EQ(web.last(kPostPath)->query, "page=markt&cat=gold_ruestung") << c.name;
    }
    // The confirmation kinds hold the form back.
    const size_t before = posts();
    // The kind "repurchase" opens the dialog and stores the form without sending it. The name of
    // the extra field is kept apart in confirmField, so confirmForm holds just the three plain
    // purchase fields.
    page->buyItem(113, 1, "repurchase", "Rückkauf", "Wirklich?");
    EXPECT_TRUE(page->confirmOpen);
    EXPECT_FALSE(page->confirmInfoOnly);
    EXPECT_EQ(page->confirmField, "confirm_repurchase");
    EXPECT_EQ(page->confirmForm, (Form{{"action", "buy"}, {"item_id", "113"}, {"amount", "1"}}));
    // Called while the first dialog is still open, and its values replace the earlier ones. An
    // empty title stays empty for this kind, whereas "gate" below puts in its own default.
    page->buyItem(102, 1, "gold_drop", "", "Ablegen?");
    EXPECT_EQ(page->confirmField, "confirm_gold_drop");
    EXPECT_EQ(page->confirmTitle, "");
    // A gate is a refusal and not a question: the dialog is for information, and the form kept by
    // the two calls before is emptied, so no purchase is left over to confirm.
    page->buyItem(104, 1, "gate", "", "Erst ab Stufe 20.");
    EXPECT_TRUE(page->confirmInfoOnly);
    EXPECT_EQ(page->confirmTitle, "Nicht kaufbar");
    EXPECT_EQ(page->confirmText, "Erst ab Stufe 20.");
    EXPECT_TRUE(page->confirmForm.empty());
    EXPECT_FALSE(page->busy());
    EXPECT_EQ(posts(), before);
}

// A call made while a request is pending is dropped and not queued. After settling there is one
// GET and no POST, although two actions and a second fetch were asked for in between.
TEST_F(MarketTest, OneRequestAtATime) {
    // The delay of 150 ms keeps the first GET pending while the three calls below are made.
    web.on("GET", kGetPath, fakes::Reply{200, R"({"ok":true})", "application/json", 150});
    servePost(R"({"ok":true})");
    page->fetch();
    page->postAction({{"action", "buy"}});
    page->postAction({{"action", "bid"}});
    page->fetch();
    EXPECT_FALSE(page->requestIsAction);
    // A dropped action must not leave this flag set, or the snapshot of the running GET would
    // count as the result of an action and ask for a camp refresh.
    EXPECT_FALSE(page->actionPosted);
    ASSERT_TRUE(settle());
    EXPECT_EQ(gets(), 1u);
    EXPECT_EQ(posts(), 0u);
    // Two actions in one go: only the first is sent.
    page->postAction({{"action", "buy"}, {"item_id", "1"}});
    page->postAction({{"action", "buy"}, {"item_id", "2"}});
    ASSERT_TRUE(settle());
    ASSERT_EQ(posts(), 1u);
    // Field 1 is item_id. The value "1" shows that the second action neither replaced the first
    // nor was sent after it.
    EXPECT_EQ(lastForm()[1].second, "1");
}

// The rows share one page and one session, so each expects what the earlier ones left behind:
// "Hallo" and the balances 1500.5 and 12 come from the first row and last until a later row
// replaces them. The order of the rows is part of the test.
TEST_F(MarketTest, SnapshotRules) {
    struct Case {
        const char* name;
        const char* body;
        int status;
        bool loaded;
        const char* error;
        const char* notice;
        bool noticeIsError;
        double silver;
        double gold;
    } cases[] = {
        {"first snapshot", R"({"ok":true,"silver":1500.5,"gold":12,"message":"Hallo"})", 200, true, "", "Hallo", false, 1500.5,
         12},
        {"no message keeps the notice", R"({"ok":true})", 200, true, "", "Hallo", false, 1500.5, 12},
        {"empty message too", R"({"ok":true,"message":""})", 200, true, "", "Hallo", false, 1500.5, 12},
        {"red message", R"({"ok":true,"message":"Zu spät","message_error":1})", 200, true, "", "Zu spät", true, 1500.5, 12},
        {"balances of the wrong type stay", R"({"ok":true,"silver":"99","gold":true})", 200, true, "", "Zu spät", true,
         1500.5, 12},
        {"refused with a message", R"({"ok":false,"message":"Gesperrt"})", 200, true, "Gesperrt", "Zu spät", true, 1500.5,
         12},
        {"ok of the wrong type", R"({"ok":"true","silver":1})", 200, true, "Marktplatz nicht ladbar.", "Zu spät", true,
         1500.5, 12},
        {"not an object", R"([1,2,3])", 200, true, "Marktplatz nicht ladbar.", "Zu spät", true, 1500.5, 12},
        {"server error with JSON", R"({"ok":false,"message":"X"})", 500, true, "X", "Zu spät", true, 1500.5, 12},
        {"server error page", "<html>Internal Server Error</html>", 500, true, "Marktplatz nicht ladbar (HTTP 500)",
         "Zu spät", true, 1500.5, 12},
        {"empty body", "", 200, true, "Marktplatz nicht ladbar (HTTP 200)", "Zu spät", true, 1500.5, 12},
        {"accepted again clears the error", R"({"ok":1,"silver":0,"gold":-5})", 200, true, "", "Zu spät", true, 0, -5},
    };
    for (const Case& c : cases) {
        // Registering the path again replaces the reply of the row before.
        web.on("GET", kGetPath, fakes::Reply{c.status, c.body});
        page->fetch();
        ASSERT_TRUE(settle()) << c.name;
        // Stays true through the failing rows because the first row loaded the page: a later
        // failure sets an error but does not unload what is there.
        EXPECT_EQ(page->loaded, c.loaded) << c.name;
        // The text depends on the body more than on the status. A JSON object's message is used
        // even with status 500, JSON without a usable message gives the fixed text, and a body
        // that does not parse gives the text with the HTTP status, which is 200 for the empty
        // body.
        EXPECT_EQ(page->error, c.error) << c.name;
        // The message of a refused snapshot goes to error and leaves the notice alone: after
        // "Gesperrt" the notice is still "Zu spät".
        EXPECT_EQ(page->notice, c.notice) << c.name;
        EXPECT_EQ(page->noticeIsError, c.noticeIsError) << c.name;
        // Balances are taken from numbers in an accepted reply. "99" and true are skipped, and the
        // silver of 1 in the row with the wrong ok type is not applied. Zero and negative values
        // pass unchanged, as the last row's 0 and -5 show.
        EXPECT_DOUBLE_EQ(app->session.silver, c.silver) << c.name;
        EXPECT_DOUBLE_EQ(app->session.gold, c.gold) << c.name;
    }
}

// Needs a page of its own: in the table above the first row has already loaded the page, so a
// refusal before any accepted snapshot cannot be seen there.
TEST_F(MarketTest, RefusedFirstSnapshotLeavesThePageUnloaded) {
    serveGet(R"({"ok":false})");
    page->fetch();
    ASSERT_TRUE(settle());
    EXPECT_FALSE(page->loaded);
    EXPECT_EQ(page->error, "Marktplatz nicht ladbar.");
    EXPECT_TRUE(page->snapshot.empty());
}

// A selected slot is an index into the depot array and survives as long as the new array still
// reaches it: slot 2 stays with three entries and becomes -1, meaning none, with two.
TEST_F(MarketTest, DepotSelectionAndCountdownFollowTheSnapshot) {
    struct Case {
        const char* name;
        int selectedBefore;
        const char* body;
        int selectedAfter;
        double countdown;
    } cases[] = {
        {"selection kept", 2, R"({"ok":true,"depot":[{},{},{}]})", 2, -1},
        {"depot shrank", 2, R"({"ok":true,"depot":[{},{}]})", -1, -1},
        {"no depot", 1, R"({"ok":true})", -1, -1},
        {"depot not an array", 0, R"({"ok":true,"depot":{"0":{}}})", -1, -1},
        {"none stays none", -1, R"({"ok":true,"depot":[{}]})", -1, -1},
        {"countdown below 1", -1, R"({"ok":true,"countdown_sec":0.5})", -1, -1},
        {"countdown truncated", -1, R"({"ok":true,"countdown_sec":90.9})", -1, 90},
        {"smallest auction wins", -1,
         R"({"ok":true,"countdown_sec":120,"auctions":[{"seconds_left":300},{"seconds_left":30},{"seconds_left":0},{"seconds_left":-4}]})",
         -1, 30},
        {"server countdown smaller", -1, R"({"ok":true,"countdown_sec":20,"auctions":[{"seconds_left":30}]})", -1, 20},
        {"auctions without countdown", -1, R"({"ok":true,"auctions":[{"seconds_left":"5"},{"seconds_left":45.7}]})", -1, 45},
        {"countdown of the wrong type", -1, R"({"ok":true,"countdown_sec":"60"})", -1, -1},
        {"huge countdown saturates", -1, R"({"ok":true,"countdown_sec":1e300})", -1, INT_MAX},
        {"huge seconds saturate", -1, R"({"ok":true,"auctions":[{"seconds_left":99999999999}]})", -1, INT_MAX},
    };
    for (const Case& c : cases) {
        page->selectedDepotSlot = c.selectedBefore;
        show(c.body);
        EXPECT_EQ(page->selectedDepotSlot, c.selectedAfter) << c.name;
        // The countdown is the smallest usable number among countdown_sec and the auctions'
        // seconds_left, cut to whole seconds. From 120, 300, 30, 0 and -4 it takes 30, since
        // values below 1 do not count. Strings are skipped, 45.7 becomes 45, values too large for
        // an int become INT_MAX, and -1 means no countdown.
        EXPECT_DOUBLE_EQ(page->countdownSec, c.countdown) << c.name;
        // The countdown is kept as a value and the moment it was received, so the time left can be
        // worked out later without counting down a stored number.
        EXPECT_DOUBLE_EQ(page->countdownAt, clockNow) << c.name;
        // An accepted snapshot moves the next refresh even if it brings no countdown: with the
        // clock at 100 it is due at 115.
        EXPECT_DOUBLE_EQ(page->nextAuctionRefresh, clockNow + 15) << c.name;
    }
}

TEST_F(MarketTest, SecondsLeftRunsOnTheInjectedClock) {
    show(R"({"ok":true,"countdown_sec":100})");
    struct Case {
        double after;
        int left;
    } cases[] = {{0, 100}, {0.4, 99}, {1, 99}, {99.5, 0}, {100, 0}, {250, 0}};
    // Times are set from this fixed start and not added up, so each row stands by itself.
    const double start = clockNow;
    for (const Case& c : cases) {
        clockNow = start + c.after;
        EXPECT_EQ(page->secondsLeft(), c.left) << c.after;
    }
    show(R"({"ok":true})");
    // -1 says there is no countdown, which callers can tell apart from 0, a countdown that has run
    // out.
    EXPECT_EQ(page->secondsLeft(), -1);
}

// An action succeeds if ok is true or 1 and the nested json object does not report the status
// "error". That inner error wins over an outer ok of true, and its message becomes the notice.
TEST_F(MarketTest, ActionReplyRules) {
    // This snapshot has no message on purpose: one would replace the notice the action's reply has
    // just set, before the test could read it.
    serveGet(R"({"ok":true})");
    struct Case {
        const char* name;
        const char* body;
        const char* notice;
        bool noticeIsError;
    } cases[] = {
        // A success leaves the notice of the action before it as it was: only a later message replaces it.
        {"ok true", R"({"ok":true})", "vorher", true},
        {"ok 1", R"({"ok":1})", "vorher", true},
        {"ok as a string fails", R"({"ok":"true","message":"nein"})", "nein", true},
        {"status error", R"({"ok":true,"json":{"status":"error","message":"Schon im Besitz"}})", "Schon im Besitz", true},
        {"status error without message", R"({"ok":true,"json":{"status":"error"}})", "Nicht möglich.", true},
        {"json not an object", R"({"ok":true,"json":"error"})", "vorher", true},
        {"refused without message", R"({"ok":false})", "Aktion fehlgeschlagen.", true},
        {"ok null", R"({"ok":null,"message":7})", "7", true},
        {"ok 0", R"({"ok":0,"message":"Zu wenig Silber"})", "Zu wenig Silber", true},
        {"ok an array", R"({"ok":[1]})", "Aktion fehlgeschlagen.", true},
        {"not JSON", "<html>", "Aktion fehlgeschlagen.", true},
        {"not an object", "[true]", "Aktion fehlgeschlagen.", true},
    };
    for (const Case& c : cases) {
        // Preset as an error so that a success which cleared the text or the red flag would be
        // noticed.
        page->notice = "vorher";
        page->noticeIsError = true;
        servePost(c.body);
        const size_t getsBefore = gets();
        page->postAction({{"action", "buy"}});
        // The action's reply starts the GET; then the snapshot comes.
        ASSERT_TRUE(settle()) << c.name;
        EXPECT_EQ(page->notice, c.notice) << c.name;
        EXPECT_EQ(page->noticeIsError, c.noticeIsError) << c.name;
        // The reload follows a refused or unreadable reply just as it follows a success.
        EXPECT_EQ(gets(), getsBefore + 1) << c.name;
        // Taking the refresh also clears it, so the second call returns false. The refusals give a
        // refresh too: what counts is that an action was posted and a snapshot was then accepted.
        EXPECT_TRUE(page->takeCampRefresh()) << c.name;
        EXPECT_FALSE(page->takeCampRefresh()) << c.name;
    }
}

TEST_F(MarketTest, CampRefreshWaitsForTheFirstAcceptedSnapshotAfterAnAction) {
    serveGet(R"({"ok":false})");
    // No action is open yet, so this reload has nothing to hand to the camp.
    page->fetch();
    ASSERT_TRUE(settle());
    EXPECT_FALSE(page->takeCampRefresh());

    servePost(R"({"ok":true})");
    page->postAction({{"action", "buy"}});
    // Covers the POST and the reload it starts; that reload still gets the refused reply
    // registered above.
    ASSERT_TRUE(settle());
    // The refused snapshot does not count; the action stays open.
    EXPECT_TRUE(page->actionPosted);
    EXPECT_FALSE(page->takeCampRefresh());

    // From here the snapshot is accepted, so a plain fetch can close the action that was posted
    // earlier.
    serveGet(R"({"ok":true,"silver":5})");
    page->fetch();
    ASSERT_TRUE(settle());
    EXPECT_FALSE(page->actionPosted);
    EXPECT_TRUE(page->takeCampRefresh());
    // A plain reload afterwards asks for nothing.
    page->fetch();
    ASSERT_TRUE(settle());
    EXPECT_FALSE(page->takeCampRefresh());
}

TEST_F(MarketTest, ReplyForACategoryLeftIsAppliedUnderTheNewOne) {
    // The reply names the category it was asked for, so the test can tell whose snapshot was
    // stored. Just the gold_waffen reply is slow, which keeps it pending when the second entry
    // arrives.
    web.onHandler("GET", kGetPath, [](const fakes::RecordedRequest& r) {
        const std::string cat = r.param("cat");
        return fakes::Reply{200, R"({"ok":true,"which":")" + cat + R"("})", "application/json",
                            cat == "gold_waffen" ? 150 : 0};
    });
    page->activate("page=markt&cat=gold_waffen");
    page->activate("page=markt&cat=gladiatoren");
    ASSERT_TRUE(page->busy());
    // The second entry changes the category but sends nothing while the first GET runs; that
    // reply is then taken as the snapshot, and the old one stays drawn until the player moves on.
    ASSERT_TRUE(settle());
    EXPECT_EQ(gets(), 1u);
    EXPECT_TRUE(page->loaded);
    EXPECT_EQ(page->snapshot.value("which", ""), "gold_waffen");
    EXPECT_EQ(page->category, "gladiatoren");
    // With no request pending, this fetch goes out under the current category, and the snapshot
    // and the category agree again.
    page->fetch();
    ASSERT_TRUE(settle());
    EXPECT_EQ(web.last(kGetPath)->param("cat"), "gladiatoren");
    EXPECT_EQ(page->snapshot.value("which", ""), "gladiatoren");
}

// A failed connection is reported in error and changes nothing else: the last snapshot stays, and
// an action that got no reply stays open.
TEST_F(MarketTest, ConnectionFailureKeepsTheSnapshotAndTheOpenAction) {
    show(R"({"ok":true,"message":"da"})");
    web.stop();
    page->fetch();
    ASSERT_TRUE(settle());
    // rfind with position 0 tests for a prefix. The rest of the text gives the cause and is left
    // unchecked.
    EXPECT_EQ(page->error.rfind("Verbindung fehlgeschlagen: ", 0), 0u) << page->error;
    EXPECT_TRUE(page->loaded);
    EXPECT_EQ(page->snapshot.value("message", ""), "da");

    // Without this the check after the POST could pass on the text left by the failed GET.
    page->error.clear();
    page->postAction({{"action", "buy"}});
    ASSERT_TRUE(settle());
    EXPECT_EQ(page->error.rfind("Verbindung fehlgeschlagen: ", 0), 0u) << page->error;
    // Still set, so the next accepted snapshot will ask for the camp refresh.
    EXPECT_TRUE(page->actionPosted);
    EXPECT_FALSE(page->busy()); // no new GET after a failed connection
}

// pollReplies starts the GET that is due, and settle then takes its reply at the same clock time.
// Each reply therefore sets the next refresh to exactly 15 seconds later, first at 15 and then at
// 30.
TEST_F(MarketTest, AuctionHouseRefreshesEvery15SecondsAndAtTheEndOfTheRound) {
    // The 40 seconds are longer than the refresh interval and start anew with each reply, so the
    // end of the round cannot cause any of the GETs counted in the steps.
    serveGet(R"({"ok":true,"countdown_sec":40})");
    page->activate("page=auktionshaus");
    ASSERT_TRUE(settle());
    ASSERT_EQ(gets(), 1u);
    struct Step {
        double at;    // seconds after the snapshot
        size_t gets;  // GETs made so far
    } steps[] = {
        {1, 1}, {14.9, 1}, {15, 2},  // the 15-second refresh
        {20, 2}, {29.9, 2}, {30, 3}, // its reply reset the 15 seconds
    };
    const double start = clockNow;
    for (const Step& s : steps) {
        clockNow = start + s.at;
        page->pollReplies();
        ASSERT_TRUE(settle());
        EXPECT_EQ(gets(), s.gets) << s.at;
    }
    // The end of the round fetches once, before the next 15 seconds are up.
    web.on("GET", kGetPath, fakes::Reply{200, R"({"ok":true,"countdown_sec":5})"});
    // Moves the clock from 30 to 45 seconds after the start, where the regular refresh brings in
    // the countdown of 5.
    clockNow += 15;
    page->pollReplies();
    ASSERT_TRUE(settle());
    const size_t base = gets();
    // At 50 the round is over while the regular refresh is not due until 60, so the one extra GET
    // can come just from the countdown.
    clockNow += 5;
    page->pollReplies();
    ASSERT_TRUE(settle());
    EXPECT_EQ(gets(), base + 1);
    // A countdown of 1 second or less is not fetched for; the merchant side never refreshes.
    web.on("GET", kGetPath, fakes::Reply{200, R"({"ok":true,"countdown_sec":1})"});
    clockNow += 15;
    page->pollReplies();
    ASSERT_TRUE(settle());
    // The countdown of 1 has run out here, but the regular refresh is still 13 seconds away, so a
    // GET now would have to come from the countdown.
    clockNow += 2;
    page->pollReplies();
    EXPECT_FALSE(page->busy());
    page->showAuction = false;
    // Far beyond the 15 seconds, so it is the side alone that holds the refresh back.
    clockNow += 100;
    page->pollReplies();
    EXPECT_FALSE(page->busy());
}

TEST_F(MarketTest, NoRefreshWhileTyping) {
    // The countdown of 400 outlasts the 60 seconds below, which leaves the regular refresh as the
    // one thing due.
    show(R"({"ok":true,"countdown_sec":400})");
    page->showAuction = true;
    // ImGui sets this flag itself when a frame starts. The test can set it by hand because
    // pollReplies is called here without drawing a frame.
    ImGui::GetIO().WantTextInput = true;
    clockNow += 60;
    page->pollReplies();
    EXPECT_FALSE(page->busy());
    ImGui::GetIO().WantTextInput = false;
    // The overdue refresh was held back and not skipped: it goes out on the first poll after
    // typing ends, with no further move of the clock.
    page->pollReplies();
    EXPECT_TRUE(page->busy());
    ASSERT_TRUE(settle());
}

// bidText returns a reference to the stored text and creates an empty entry on first use. Reading
// auction 6 is enough to add one, hence the size of 2.
TEST_F(MarketTest, BidTextsLiveAsLongAsThePage) {
    EXPECT_EQ(page->bidText(5), "");
    page->bidText(5) = "120";
    EXPECT_EQ(page->bidText(5), "120");
    EXPECT_EQ(page->bidText(6), "");
    EXPECT_EQ(page->bidTexts.size(), 2u);
}

// Hostile and odd snapshots are drawn on every view without crashing.
TEST_F(MarketTest, OddSnapshotsDrawOnEveryView) {
    // The first body puts wrong types where lists are expected; the second has proper lists with
    // wrong elements, numbers beyond the int range, control characters and a very long text. Both
    // have ok set to true, since a refused snapshot would not be stored and drawn.
    const char* bodies[] = {
        R"({"ok":true,"items":{"a":1},"depot":"x","belt":7,"gladiators":null,"auctions":[1,"a",null,[]],"history":{},
            "leads":[1,null,{"a":1},"Schwert"],"recipes":"x","recipes_enabled":true})",
        R"({"ok":true,"items":[null,1,"x",{"name":5,"stars":2147483647,"stars_lit":-1,"price":1e300,"price_base":-1e300,
            "strength":1e20,"can_buy":true,"confirm":7}],
            "depot":[null,{"inv_id":-5,"depot":1e12,"belt":"2","price":"3"},{"name":"\u0000\u0007x","desc":"\u00ff\u00fe"}],
            "belt":[{"inv_id":1e99,"qty":-3},{"inv_id":"5"},1,2,3,4,5,6,7,8,9,10],
            "gladiators":[{"ability":"\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4"},2,null],
            "gladiator_price":"viel",
            "auctions":[{"id":1e30,"seconds_left":1e30,"amount":"3","start":-1e30,"gold":true,"bidder":null}],
            "recipes":[null,{"qty":"x"}],"recipes_enabled":1})",
    };
    for (const char* body : bodies) {
        show(body);
        for (const char* cat : {"gold_waffen", "items", "gladiatoren"}) {
            // Set directly and without a fetch, so the same odd snapshot is drawn under each
            // category.
            page->category = cat;
            // Chosen again for each category. In the second body it is the last depot entry, the
            // one with the control characters; in the first the depot is a string and the slot
            // points at nothing.
            page->selectedDepotSlot = 2;
            page->showAuction = false;
            drawPage();
            page->showAuction = true;
            page->showHistory = false;
            page->startAuctionOpen = true;
            // Drawn twice because ImGui measures a window that fits its content on the first frame
            // and shows it on the next.
            drawPage();
            drawPage();
            page->showHistory = true;
            drawPage();
        }
    }
    SUCCEED();
}

} // namespace

// The notice stays until a later message replaces it: switching to the other side, by its tab or
// through the router, or to another category keeps it in the message bar over the rows.
TEST_F(MarketTest, SwitchingSidesKeepsTheNotice) {
    // The replies carry no message, so a snapshot cannot replace the notice. They depend on the
    // view and not on the category, which gives both merchant categories the same rows and lets
    // them share one reference height.
    web.onHandler("GET", kGetPath, [](const fakes::RecordedRequest& r) {
        if (r.param("view") == "auction")
            return fakes::Reply{200, R"({"ok":true,"auctions":[{"id":7,"name":"Rezept","seconds_left":300}]})", "application/json"};
        return fakes::Reply{200, R"({"ok":true,"offers":[{"id":3,"name":"Gladius","price":10}]})", "application/json"};
    });
    // draw returns the height it used, but frame takes a callback, so the value is carried out
    // through a captured variable.
    auto drawnHeight = [&] {
        float height = 0;
        frame([&] { height = page->draw(ImVec2(kX, kY), kWidth); });
        return height;
    };
    // The heights of both sides as a player sees them without a notice.
    page->activate("page=auktionshaus");
    ASSERT_TRUE(settleDrawn());
    // Each side has its own reference, because their rows and controls differ in height. Both are
    // taken before any notice is set.
    const float auctionHeight = drawnHeight();
    page->activate("page=markt&cat=gold_waffen");
    ASSERT_TRUE(settleDrawn());
    const float merchantHeight = drawnHeight();

    const float tabsRight = kX + kWidth - 8, tabY = kY + 7 + 32;
    // Worked out from the page's layout: tabsRight is 10 + 760 - 8 = 762 and tabY is 49, which
    // puts the clicks at x 640 for the merchant and 724 for the auction house. A change to the
    // tabs' size or place needs the same change here.
    const ImVec2 merchantTab(tabsRight - 80 - 76 - 4 + 38, tabY), auctionTab(tabsRight - 76 + 38, tabY);
    struct Case {
        const char* name;
        const char* from; // router query of the side the notice is shown on
        std::function<void()> switchSide;
        bool auctionAfter;
    };
    const Case cases[] = {
        {"the auction house tab", "page=markt&cat=gold_waffen", [&] { clickAt(auctionTab); }, true},
        {"the router to the auction house", "page=markt&cat=gold_waffen", [&] { page->activate("page=auktionshaus"); }, true},
        {"the merchant tab", "page=auktionshaus", [&] { clickAt(merchantTab); }, false},
        {"the router to the merchant", "page=auktionshaus", [&] { page->activate("page=markt&cat=gold_waffen"); }, false},
        {"another category of the merchant", "page=markt&cat=gold_waffen", [&] { page->activate("page=markt&cat=silber_waffen"); },
         false},
    };
    for (const Case& c : cases) {
        page->activate(c.from);
        ASSERT_TRUE(settleDrawn()) << c.name;
        // Set after the starting side has loaded, so it is the switch and its reload that the
        // notice has to survive.
        page->notice = "Gekauft: Gladius";
        page->noticeIsError = false;
        c.switchSide();
        ASSERT_TRUE(settleDrawn()) << c.name;
        EXPECT_EQ(page->showAuction, c.auctionAfter) << c.name;
        EXPECT_EQ(page->notice, "Gekauft: Gladius") << c.name;
        // The notice text alone does not show that it is drawn. A page taller than the same side
        // without a notice shows that the message bar takes up room.
        EXPECT_GT(drawnHeight(), c.auctionAfter ? auctionHeight : merchantHeight) << c.name;
    }
}
