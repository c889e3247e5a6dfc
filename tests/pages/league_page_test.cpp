// The league page against the fake web back end: the router entry, the view GET and the mercenary
// POST, the reply rules with the mercenary selections, and the arena cards' button that opens the
// loading screen.
#include "shell/app.h"
#include "pages/league/league_page.h"
#include "pages/page_json.h"
#include "screens/loader_screen.h"
#include "tests/fakes/fake_web.h"
#include "tests/fakes/headless_ui.h"
#include "tests/fakes/test_support.h"
#include "ui/fonts.h"
#include "ui/widgets.h"
#include "tests/fakes/http_environment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>
#include "tests/fakes/wait_limit.h"

namespace {

// Gives each test a league page on an App that talks to a fake server on this machine, with plain
// "ok" answers as defaults. Tests replace an answer with web.on(), start a request through the
// page, and call settle() before they look at its state.
class LeagueTest : public testsupport::HeadlessUiTest {
protected:
    void SetUp() override {
        HeadlessUiTest::SetUp();
        setUiZoom(1.0f);
        // The server must be running before its address is asked for; the App's configuration
        // below is built from that address.
        ASSERT_TRUE(web.start());
        Config config;
        config.api_base = web.baseUrl() + "api/";
        config.web_base = web.baseUrl();
        app = std::make_unique<App>(config);
        page = std::make_unique<LeaguePage>(*app);
        web.on("GET", "api/client/liga.php", {200, R"({"ok":true})"});
        web.on("GET", "api/client/soeldner.php", {200, R"({"ok":true})"});
        web.on("POST", "api/client/soeldner.php", {200, R"({"ok":true,"message":"Erledigt."})"});
    }
    // The page was made from *app, so it goes first, then the App, and the headless UI last.
    void TearDown() override {
        page.reset();
        app.reset();
        HeadlessUiTest::TearDown();
    }
    // Polls until the page has no request left, and gives false at the deadline. Taking a reply
    // can start another request, as an action does with its reload; busy() then stays true and the
    // wait covers that one too.
    bool settle() {
        auto end = testsupport::waitDeadline();
        page->pollReplies();
        while (page->busy()) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            page->pollReplies();
        }
        return true;
    }
    // Counts GETs to all paths, so a test compares the number before and after a step to see
    // whether the page asked for data.
    size_t gets() const {
        size_t n = 0;
        for (const auto& r : web.requests()) n += r.method == "GET" ? 1 : 0;
        return n;
    }

    // Members are destroyed in reverse order, so the server declared first outlives the App and
    // the page that send requests to it.
    fakes::FakeWeb web;
    std::unique_ptr<App> app;
    std::unique_ptr<LeaguePage> page;
};

// A key must match as a whole: "xview=1&view=2" gives "2", not "1". A leading question mark is
// skipped, an absent key and an empty value both give an empty string, and percent codes are left
// as they are.
TEST(LeagueQuery, QueryValueAndViews) {
    struct Case {
        const char* query;
        const char* key;
        const char* value;
    } cases[] = {
        {"page=liga&view=clan", "view", "clan"}, {"?view=turnier", "view", "turnier"}, {"xview=1&view=2", "view", "2"},
        {"view=", "view", ""},                   {"page=liga", "view", ""},            {"view=a%20b", "view", "a%20b"},
    };
    for (const Case& c : cases) EXPECT_EQ(queryValue(c.query, c.key), c.value) << c.query;
    EXPECT_TRUE(isLeagueView("soeldner"));
    EXPECT_FALSE(isLeagueView("arena"));
}

// The rows run on one page in this order and build on each other: the second sends nothing because
// the first has just loaded the same view. "page=soeldner" wins over a view named beside it, and
// the unknown "arena" falls back to "gladiator".
TEST_F(LeagueTest, RouterEntryChoosesTheView) {
    struct Case {
        const char* query;
        const char* view;
        bool fetches;
    } cases[] = {
        {"page=liga", "gladiator", true},
        {"page=liga", "gladiator", false}, // the same view, already loaded
        {"page=liga&view=clan", "clan", true},
        {"page=soeldner&view=clan", "soeldner", true},
        {"page=liga&view=arena", "gladiator", true},
        {"page=liga&view=missions", "missions", true},
        {"page=liga&view=turnier", "turnier", true},
    };
    for (const Case& c : cases) {
        const size_t before = gets();
        page->activate(c.query);
        ASSERT_TRUE(settle()) << c.query;
        EXPECT_EQ(page->view, c.view) << c.query;
        EXPECT_EQ(gets(), before + (c.fetches ? 1 : 0)) << c.query;
    }
    // The mercenary view has a path of its own, so its row shows up there once and leaves the
    // other path's last query to the tournament row.
    EXPECT_EQ(web.last("api/client/liga.php")->query, "view=turnier");
    EXPECT_EQ(web.count("api/client/soeldner.php"), 1u);
}

TEST_F(LeagueTest, ReplyForAViewLeftIsAppliedAndItsViewSwitchesThePage) {
    // The answer for "clan" comes 150 ms late and names its view; those for other views come at
    // once and name none. The delay leaves time to change the view while the first GET is still
    // running.
    web.onHandler("GET", "api/client/liga.php", [](const fakes::RecordedRequest& r) {
        const std::string v = r.param("view");
        const std::string named = v == "clan" ? R"(,"view":"clan")" : "";
        return fakes::Reply{200, R"({"ok":true,"subheader":")" + v + "\"" + named + "}", "application/json",
                            v == "clan" ? 150 : 0};
    });
    page->activate("page=liga&view=clan");
    page->activate("page=liga&view=missions");
    EXPECT_EQ(page->view, "missions"); // changed, but nothing more is sent while the GET runs
    ASSERT_TRUE(settle());
    // The one reply belongs to "clan" and says so, so it takes the page back from "missions" to
    // the view its content is for.
    EXPECT_EQ(page->view, "clan");
    EXPECT_EQ(page->snapshot.value("subheader", ""), "clan");
    EXPECT_EQ(web.count("api/client/liga.php"), 1u);

    // Without a "view" in the reply the page keeps the view it shows, with the reply's cards.
    web.on("GET", "api/client/liga.php", {200, R"({"ok":true,"subheader":"ohne"})", "application/json", 150});
    // Starts a second GET by hand for the view now shown, then moves on to "turnier" while it
    // runs. Together with the one above that makes two requests, as the count below confirms.
    page->loaded = false;
    page->fetch();
    page->activate("page=liga&view=turnier");
    ASSERT_TRUE(settle());
    EXPECT_EQ(page->view, "turnier");
    EXPECT_EQ(page->snapshot.value("subheader", ""), "ohne");
    EXPECT_EQ(web.count("api/client/liga.php"), 2u);
}

// The server's view name goes back in the next request: it is kept whole, however long.
TEST_F(LeagueTest, TheServersViewIsSentBackWhole) {
    // 8 + 5000 = 5008 bytes, all plain letters, so the query can be compared without regard to URL
    // escapes.
    const std::string name = "ereignis" + std::string(5000, 'x');
    web.on("GET", "api/client/liga.php", {200, R"({"ok":true,"view":")" + name + R"("})"});
    page->activate("page=liga");
    ASSERT_TRUE(settle());
    EXPECT_EQ(page->view, name);
    page->loaded = false;
    page->fetch();
    ASSERT_TRUE(settle());
    EXPECT_EQ(web.last("api/client/liga.php")->query, "view=" + name);
}

// The rows share one page, so what a reply leaves alone carries over. A refused or unreadable
// reply sets the error and keeps the view: "clan" lasts through three such rows. An accepted one
// clears the error but not the notice, which is why "Ab Stufe 5." is still expected in the rows
// after the locked one.
TEST_F(LeagueTest, ViewReplyRules) {
    struct Case {
        const char* name;
        const char* body;
        int status;
        const char* error;
        const char* notice;
        const char* view;
    } cases[] = {
        {"accepted", R"({"ok":true,"cards":[]})", 200, "", "", "gladiator"},
        {"view from the server", R"({"ok":true,"view":"clan"})", 200, "", "", "clan"},
        {"refused", R"({"ok":false,"message":"Gesperrt"})", 200, "Gesperrt", "", "clan"},
        {"no ok, no message", R"({"cards":[1]})", 200, "Kampfplätze nicht ladbar.", "", "clan"},
        {"html", "<html>", 500, "Kampfplätze nicht ladbar (HTTP 500)", "", "clan"},
        {"locked", R"({"ok":true,"view":"gladiator","locked":true,"message":"Ab Stufe 5."})", 200, "", "Ab Stufe 5.", "gladiator"},
        {"a view the tabs do not know", R"({"ok":true,"view":"arena"})", 200, "", "Ab Stufe 5.", "arena"},
        {"an empty view keeps the shown one", R"({"ok":true,"view":""})", 200, "", "Ab Stufe 5.", "arena"},
    };
    for (const Case& c : cases) {
        web.on("GET", "api/client/liga.php", {c.status, c.body});
        page->loaded = false;
        page->fetch();
        ASSERT_TRUE(settle()) << c.name;
        EXPECT_EQ(page->error, c.error) << c.name;
        EXPECT_EQ(page->notice, c.notice) << c.name;
        EXPECT_EQ(page->view, c.view) << c.name;
        // Sets the expected view for the next row, so one row that fails does not make the
        // following ones fail as well.
        page->view = c.view;
    }
}

// The server may name a view outside the five tabs: it is shown as a card list with no tab lit,
// asked for again by that name, and left by a tab click.
TEST_F(LeagueTest, AViewTheTabsDoNotKnowIsShownAndAskedForAgain) {
    web.on("GET", "api/client/liga.php", {200, R"({"ok":true,"view":"events","cards":[{"name":"Fest"}]})"});
    page->activate("page=liga&view=clan");
    ASSERT_TRUE(settle());
    EXPECT_EQ(page->view, "events");
    frame([&] { page->draw(ImVec2(10, 10), 760); });
    // This colour marks the lit tab. The card colour checked next shows that the frame did draw
    // the view's content, so the missing tab colour is not due to an empty frame.
    EXPECT_FALSE(frameHasColour(0x46122846)) << "no tab is the shown view";
    EXPECT_TRUE(frameHasColour(0xeb05080d)) << "its card is drawn";
    page->loaded = false;
    page->fetch();
    ASSERT_TRUE(settle());
    EXPECT_EQ(web.last("api/client/liga.php")->query, "view=events");
    // The answer has to change before the click: the old one names "events" and would take the
    // page straight back to that view.
    web.on("GET", "api/client/liga.php", {200, R"({"ok":true})"});
    // Five tabs share the width of 760, so one is 152 wide; the middle of the first lies at 10 +
    // 76 = 86.
    click(ImVec2(10 + 760 / 10, 20), [&] { // the first tab
        page->draw(ImVec2(10, 10), 760);
        return false;
    });
    ASSERT_TRUE(settle());
    EXPECT_EQ(page->view, "gladiator");
    EXPECT_EQ(web.last("api/client/liga.php")->query, "view=gladiator");
}

// While another view loads, the loading text stands above the cards the page still holds.
TEST_F(LeagueTest, CardsStayUnderTheLoadingText) {
    web.on("GET", "api/client/liga.php", {200, R"({"ok":true,"cards":[{"name":"Arena","playable":true,"enter":4}]})"});
    page->activate("page=liga");
    ASSERT_TRUE(settle());
    // The 400 ms delay keeps the GET running through the frame and the second click below.
    web.on("GET", "api/client/liga.php", {200, R"({"ok":true})", "application/json", 400});
    // 10 + 760 * 3 / 10 = 238, the middle of the second tab, which spans 162 to 314.
    click(ImVec2(10 + 760 * 3 / 10, 20), [&] { // the clan tab
        page->draw(ImVec2(10, 10), 760);
        return false;
    });
    // These two assertions make sure the page really is between views; after a quick reply the
    // checks below would say nothing about the loading state.
    ASSERT_FALSE(page->loaded);
    ASSERT_TRUE(page->busy());
    frame([&] { page->draw(ImVec2(10, 10), 760); });
    EXPECT_TRUE(frameHasColour(0xffc4dce8)) << "the loading text";
    EXPECT_TRUE(frameHasColour(0xeb05080d)) << "the card below it";
    // Its button waits for the reply: nothing enters the arena meanwhile.
    click(ImVec2(685, 158 + 24), [&] {
        page->draw(ImVec2(10, 10), 760);
        return false;
    });
    // The click lands 24 px lower than the card button of an idle page, because the loading text
    // above pushes the cards down. A card from the former view must not start a fight while its
    // replacement is on the way.
    EXPECT_FALSE(app->requestedLoaderLeague.has_value());
    ASSERT_TRUE(settle());
}

// An "ok" of 1 is accepted like true, and 0 is refused like false. A refusal without a message
// gets the page's own text, an acceptance without one leaves both texts empty.
TEST_F(LeagueTest, ActionRepliesSetTheTextsAndReload) {
    page->activate("page=soeldner");
    ASSERT_TRUE(settle());
    struct Case {
        const char* body;
        const char* error;
        const char* notice;
    } cases[] = {
        {R"({"ok":true,"message":"Mission gestartet."})", "", "Mission gestartet."},
        {R"({"ok":false})", "Aktion fehlgeschlagen.", ""},
        {R"({"ok":0,"message":"Zu wenig Budget."})", "Zu wenig Budget.", ""},
        {R"({"ok":1})", "", ""},
    };
    for (const Case& c : cases) {
        web.on("POST", "api/client/soeldner.php", {200, c.body});
        // Opens the cancel question before each action, so the check below shows that the reply
        // closed it, whether accepted or refused.
        page->confirmCancel = true;
        const size_t before = gets();
        page->postAction({{"action", "claim"}, {"mission_id", "7"}});
        // Until the action's reply is taken; the reload it starts comes after.
        for (const auto waitEnd = testsupport::waitDeadline(); (page->requestIsAction) && testsupport::beforeDeadline(waitEnd);) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            page->pollReplies();
        }
        // The texts are read between the two requests: the action's reply has been taken, the
        // reload is still running. settle() would have gone on through the reload, so the loop
        // above stops at requestIsAction instead.
        EXPECT_EQ(page->error, c.error) << c.body;
        EXPECT_EQ(page->notice, c.notice) << c.body;
        EXPECT_FALSE(page->confirmCancel) << c.body;
        EXPECT_TRUE(page->busy()) << "the view reloads";
        ASSERT_TRUE(settle()) << c.body;
        // Refused actions reload the view as well, and each action leads to exactly one GET.
        EXPECT_EQ(gets(), before + 1) << c.body;
    }
    std::vector<std::pair<std::string, std::string>> sent;
    for (const auto& r : web.requests())
        if (r.method == "POST") sent = r.formFields();
    // The fields are compared as a list of pairs, so their order counts as well as their values.
    EXPECT_EQ(sent, (std::vector<std::pair<std::string, std::string>>{{"action", "claim"}, {"mission_id", "7"}}));
}

// Works on applyArenas() directly, without a request. A choice that the reply still offers is
// kept; otherwise the first gladiator who is not busy is taken, or the first one if all are busy.
// In the first row 3 is busy, so 4 is chosen, and of the arenas -3, 9 and 11 it gets 9.
TEST_F(LeagueTest, MercenarySelectionsFollowTheReply) {
    page->activate("page=soeldner");
    ASSERT_TRUE(settle());
    struct Case {
        const char* name;
        int charBefore, rewardBefore, arenaBefore;
        const char* hoursBefore;
        const char* body;
        int charAfter, rewardAfter, arenaAfter;
        const char* hoursAfter;
    } cases[] = {
        {"first free gladiator", 0, 0, 0, "1",
         R"({"ok":true,"chars":[{"id":3,"busy":true},{"id":4,"arenas":[{"id":-3},{"id":9},{"id":11}]}]})", 4, 4, 9, "1"},
        {"kept when present", 4, 3, 11, "",
         R"({"ok":true,"budget":{"hours_max":0.5},"chars":[{"id":3},{"id":4,"arenas":[{"id":9},{"id":11}]}]})", 4, 3, 11,
         "0.5"},
        {"all busy: the first", 8, 8, 2, "abc",
         R"({"ok":true,"chars":[{"id":5,"busy":true,"arenas":[{"id":-1},{"id":-2}]},{"id":6,"busy":true}]})", 5, 5, -2, "abc"},
        {"no arenas", 5, 5, 7, "",
         R"({"ok":true,"budget":{"hours_max":"8"},"chars":[{"id":5}]})", 5, 5, 0, "1"},
        {"no chars array: untouched", 5, 5, 7, "2", R"({"ok":true,"chars":{}})", 5, 5, 7, "2"},
    };
    for (const Case& c : cases) {
        page->selectedCharId = c.charBefore;
        page->rewardCharId = c.rewardBefore;
        page->selectedArenaId = c.arenaBefore;
        // The duration is filled in only when it is empty: "abc" stays as typed, while an empty
        // one becomes "0.5" under a numeric hours_max of 0.5, and "1" when hours_max is the string
        // "8". A "chars" that is not a list leaves all four values untouched.
        page->hoursText = c.hoursBefore;
        page->applyArenas(Json::parse(c.body));
        EXPECT_EQ(page->selectedCharId, c.charAfter) << c.name;
        EXPECT_EQ(page->rewardCharId, c.rewardAfter) << c.name;
        EXPECT_EQ(page->selectedArenaId, c.arenaAfter) << c.name;
        EXPECT_EQ(page->hoursText, c.hoursAfter) << c.name;
    }
}

// "enter" must be a number: 12 asks for the loader with league 12, while the string "12" opens
// nothing and sets a notice. The tournament view has a notice of its own for a playable card
// without "enter".
TEST_F(LeagueTest, PlayableCardOpensTheLoaderOnce) {
    const ImVec2 button(685, 158); // card 0's button: 8 px inside the list's right edge
    struct Case {
        const char* view;
        const char* card;
        int league; // 0: no loader
        const char* notice;
    } cases[] = {
        {"gladiator", R"({"name":"Arena","playable":true,"enter":12})", 12, ""},
        {"gladiator", R"({"name":"Arena","playable":true,"enter":"12"})", 0, "Diese Ansicht startet noch nicht in die Arena."},
        {"turnier", R"({"name":"Turnier","playable":true})", 0, "Turnier-Anmeldung ist in dieser Ansicht noch nicht möglich."},
        {"gladiator", R"({"name":"Zu")" R"( hoch","playable":false,"status":"Ab Stufe 9","enter":3})", 0, ""},
    };
    for (const Case& c : cases) {
        // The request and the notice are emptied before each row, so neither can be left over from
        // the row before.
        app->requestedLoaderLeague.reset();
        page->notice.clear();
        web.on("GET", "api/client/liga.php", {200, std::string(R"({"ok":true,"cards":[)") + c.card + "]}"});
        // The view is set directly and the replies name none, so it stays as given and decides
        // which notice the button sets.
        page->view = c.view;
        page->loaded = false;
        page->fetch();
        ASSERT_TRUE(settle());
        click(button, [&] {
            page->draw(ImVec2(10, 10), 760);
            return false;
        });
        if (c.league) {
            ASSERT_TRUE(app->requestedLoaderLeague.has_value()) << c.card;
            EXPECT_EQ(*app->requestedLoaderLeague, c.league);
        } else {
            EXPECT_FALSE(app->requestedLoaderLeague.has_value()) << c.card;
        }
        EXPECT_EQ(page->notice, c.notice) << c.card;
    }
    // Disabled while a request runs.
    app->requestedLoaderLeague.reset();
    // This first reply puts a card that could be entered on the page. The slow second GET then
    // runs while that card is still shown, so the click does meet a button, but a disabled one.
    web.on("GET", "api/client/liga.php", {200, R"({"ok":true,"cards":[{"playable":true,"enter":12}]})"});
    page->fetch();
    ASSERT_TRUE(settle());
    web.on("GET", "api/client/liga.php", {200, R"({"ok":true})", "application/json", 400});
    page->fetch();
    click(button, [&] {
        page->draw(ImVec2(10, 10), 760);
        return false;
    });
    EXPECT_FALSE(app->requestedLoaderLeague.has_value());
    ASSERT_TRUE(settle());
}

// The mercenary view: its actions' form fields, the buttons that send them, the mission texts and
// the reload while a mission runs.
class MercenaryTest : public LeagueTest {
protected:
    // The mercenary view is long: tests click as far down as y 654, which has to lie inside the
    // display.
    void SetUp() override {
        LeagueTest::SetUp();
        ImGui::GetIO().DisplaySize = ImVec2(800, 1200);
    }
    // Shows the mercenary view with the given reply, skipping the router. loaded is cleared first,
    // so finding it set again proves that this reply was accepted. An assertion that fails in here
    // leaves this helper only; the test goes on with the failure recorded.
    void load(const std::string& body) {
        web.on("GET", "api/client/soeldner.php", {200, body});
        page->loaded = false;
        page->notice.clear();
        page->view = "soeldner";
        page->fetch();
        ASSERT_TRUE(settle());
        ASSERT_TRUE(page->loaded);
    }
    using Fields = std::vector<std::pair<std::string, std::string>>;
    // The form fields of the latest POST in the order sent, or an empty list when there was none.
    // After several posts in one test, clearRequests() is needed before an empty result can mean
    // "nothing sent".
    Fields lastPost() const {
        Fields sent;
        for (const auto& r : web.requests())
            if (r.method == "POST") sent = r.formFields();
        return sent;
    }
    // The page is drawn at (10, 10) and 760 wide here as in the other frames; the click positions
    // in these tests hold for that place and width.
    void clickAt(ImVec2 pos) {
        click(pos, [&] {
            page->draw(ImVec2(10, 10), 760);
            return false;
        });
    }
};

// Two gladiators are free and a third is busy. Loading it on a fresh page selects 7 with arena 3,
// the first of each, and makes 7 the receiver of the loot; the tests below start from that.
constexpr const char* kTwoGladiators =
    R"({"ok":true,"budget":{"can_start":true,"hours_max":4},"chars":[)"
    R"({"id":7,"name":"Magnus","can_train":true,"train_level":2,"arenas":[{"id":3,"name":"Capua"},{"id":5,"name":"Rom"}]},)"
    R"({"id":9,"name":"Priscus","arenas":[{"id":4,"name":"Ostia"}]},{"id":11,"name":"Versus","busy":true}]})";

TEST_F(MercenaryTest, ActionsSendTheirFieldsInOrder) {
    load(kTwoGladiators);
    // The expected fields carry these two ids, so a wrong starting choice ends the test here.
    ASSERT_EQ(page->selectedCharId, 7);
    ASSERT_EQ(page->selectedArenaId, 3);
    struct Case {
        const char* name;
        std::function<void()> act;
        Fields fields;
    } cases[] = {
        {"training", [&] { page->trainUpgrade(); }, {{"merc_action", "train_upgrade"}, {"character_id", "7"}}},
        {"start with the duration as typed",
         [&] {
             // 0 stands for no receiver chosen; the request then names the selected gladiator 7 in
             // that field. The duration goes out just as typed, "1,5 h", without being read as a
             // number.
             page->rewardCharId = 0;
             page->contractType = "sp";
             page->lootType = "gold";
             page->hoursText = "1,5 h";
             page->startMission();
         },
         {{"merc_action", "start"},
          {"character_id", "7"},
          {"reward_character_id", "7"},
          {"arena_id", "3"},
          {"contract_type", "sp"},
          {"crate_loot_type", "gold"},
          {"duration_hours", "1,5 h"},
          {"sp_reward_enabled", "1"}}},
        {"claim", [&] { page->claimMission(Json::parse(R"({"id":42})")); }, {{"merc_action", "claim"}, {"contract_id", "42"}}},
        {"cancel without an id", [&] { page->cancelMission(Json::object()); }, {{"merc_action", "cancel"}, {"contract_id", "0"}}},
    };
    for (const Case& c : cases) {
        c.act();
        ASSERT_TRUE(settle()) << c.name;
        // Fields are compared with their order. A mission without an id still sends its cancel,
        // with contract_id "0".
        EXPECT_EQ(lastPost(), c.fields) << c.name;
    }
}

TEST_F(MercenaryTest, ChoiceAndStartButtons) {
    load(kTwoGladiators);
    // Layout from the top of the view (66): header 70, budget 80, two title lines 36, one row of cells.
    clickAt(ImVec2(400, 270)); // the busy Versus: nothing
    EXPECT_EQ(page->selectedCharId, 7);
    // The cells start at 66 + 70 + 80 + 36 = 252, so y 270 is 18 px into the first row. Choosing 9
    // also changes the arena from 3, which is not among his, to 4.
    clickAt(ImVec2(200, 270)); // Priscus: his first arena
    EXPECT_EQ(page->selectedCharId, 9);
    EXPECT_EQ(page->rewardCharId, 7) << "a chosen loot receiver stays";
    EXPECT_EQ(page->selectedArenaId, 4);
    page->hoursText = "2";
    clickAt(ImVec2(100, 654)); // "SÖLDNER LOSSCHICKEN"
    ASSERT_TRUE(settle());
    EXPECT_EQ(lastPost(), (Fields{{"merc_action", "start"},
                                  {"character_id", "9"},
                                  {"reward_character_id", "7"},
                                  {"arena_id", "4"},
                                  {"contract_type", "crates"},
                                  {"crate_loot_type", "silver"},
                                  {"duration_hours", "2"},
                                  {"sp_reward_enabled", "1"}}));
    // Without an arena the button stays disabled.
    load(R"({"ok":true,"budget":{"can_start":true},"chars":[{"id":2,"name":"Solo"}]})");
    // can_start is true in this reply, so the missing arena is the one thing that holds the button
    // back.
    EXPECT_EQ(page->selectedArenaId, 0);
    // Forgets the start sent above; otherwise lastPost() would still find it and the check for an
    // empty list would fail.
    web.clearRequests();
    clickAt(ImVec2(100, 654));
    ASSERT_TRUE(settle());
    EXPECT_TRUE(lastPost().empty());
}

TEST_F(MercenaryTest, OnlyTheChosenLootReceiverIsOutlined) {
    load(kTwoGladiators);
    ASSERT_EQ(page->rewardCharId, 7);
    // The receivers' row (from the top of the view at 66: header 70, budget 80, choice 36, grid
    // 98, training 60, start title 22, two chip rows 60, label 18): chips 110 wide, 114 apart.
    const float top = 510, bottom = 532;
    // Collects which chips have vertices of the given colour in their row, allowing one pixel
    // above and below. Chip n covers x from 10 + 114n to 120 + 114n, so (x - 8) / 114 gives n even
    // for corners half a pixel out: 123.5 gives 1 and 348.5 gives 2.
    auto outlines = [&](ImU32 colour) {
        std::vector<int> chips;
        for (const ImDrawVert& v : drawn([&] { page->draw(ImVec2(10, 10), 760); }))
            if (v.col == colour && v.pos.y >= top - 1 && v.pos.y <= bottom + 1) {
                const int chip = int((v.pos.x - 8) / 114); // an outline's corners lie half a pixel outside
                if (std::find(chips.begin(), chips.end(), chip) == chips.end()) chips.push_back(chip);
            }
        return chips;
    };
    EXPECT_EQ(outlines(0xff90d0f0), std::vector<int>{0});
    // This is the colour an outline around the chips not chosen would have; finding it in the row
    // would mean they are framed too.
    EXPECT_TRUE(outlines(0xff2a3b4a).empty()) << "the other receivers have no outline";
    // 10 + 228 + 55 = 293 is the middle of the third chip, 238 to 348. Being busy keeps a
    // gladiator from being sent out, but not from receiving the loot.
    clickAt(ImVec2(10 + 114 * 2 + 55, 521)); // Versus, busy, may still receive the loot
    EXPECT_EQ(page->rewardCharId, 11);
    EXPECT_EQ(outlines(0xff90d0f0), std::vector<int>{2});
    EXPECT_TRUE(outlines(0xff2a3b4a).empty());
}

// A loot receiver's name is drawn whole, even where it runs past its 110-wide chip.
TEST_F(MercenaryTest, LootReceiverNamesAreDrawnWhole) {
    const std::string longName = "Magnus Maximus Gloriosus Invictus";
    std::string body = kTwoGladiators;
    // The 8 bytes are the six letters and both quotes, so just the first gladiator's name value is
    // exchanged and the JSON stays valid.
    body.replace(body.find("\"Magnus\""), 8, "\"" + longName + "\"");
    load(body);
    ASSERT_EQ(page->rewardCharId, 7);
    float nameWidth = 0;
    frame([&] {
        pushUiFont(10, false);
        // Measured inside a frame with a size 10 font pushed, so the width can be compared with
        // the vertices drawn below.
        nameWidth = textWidth(longName);
        popFont();
    });
    // The name has to be wider than the chip, or a name cut at the chip's edge would pass as well.
    ASSERT_GT(nameWidth, 110);
    // The receivers' row as in the test above; the chosen name is drawn in 0xff00ccff from x + 4.
    float right = 0;
    for (const ImDrawVert& v : drawn([&] { page->draw(ImVec2(10, 10), 760); }))
        if (v.col == 0xff00ccff && v.pos.y >= 509 && v.pos.y <= 533) right = std::max(right, v.pos.x);
    // Text starts at 14 and should end at 14 plus its width. Had it been cut at the chip, the
    // rightmost vertex would stay near 120. The 3 px allow for a last letter whose shape does not
    // end exactly where its advance does.
    EXPECT_NEAR(right, 10 + 4 + nameWidth, 3.0f);
}

TEST_F(MercenaryTest, MissionButtons) {
    // A finished mission without report lines: its claim button sits below the summary.
    load(R"({"ok":true,"ready":{"id":42,"char_name":"Versus"}})");
    // With no report lines in the reply the claim button moves up to this height; a longer report
    // would push it down.
    clickAt(ImVec2(100, 230));
    ASSERT_TRUE(settle());
    EXPECT_EQ(lastPost(), (Fields{{"merc_action", "claim"}, {"contract_id", "42"}}));

    // A running one: the first press only asks, the second sends.
    load(R"({"ok":true,"active":{"id":41,"char_name":"Priscus","progress":37.5,"remaining_sec":90061}})");
    // Drops the claim sent above, so the empty lastPost() after the first press really means that
    // nothing went out.
    web.clearRequests();
    clickAt(ImVec2(100, 584)); // "EINSATZ BEENDEN"
    EXPECT_TRUE(page->confirmCancel);
    EXPECT_TRUE(lastPost().empty());
    // The question adds its own buttons below the first one, so the press that sends needs another
    // position than the press that asks.
    clickAt(ImVec2(90, 620)); // "JA, BEENDEN"
    ASSERT_TRUE(settle());
    EXPECT_EQ(lastPost(), (Fields{{"merc_action", "cancel"}, {"contract_id", "41"}}));
    EXPECT_FALSE(page->confirmCancel) << "the reply closes the question";
}

// A history of thousands of contracts draws only the rows in view: the frame's draw list stays
// within its 16-bit indices, and the rows in view are still drawn.
TEST_F(MercenaryTest, ALongHistoryDrawsOnlyTheRowsInView) {
    // The rows are alike on purpose: only their number matters. The status word alone, 13 letters
    // of four vertices, would come to 260,000 vertices over 5000 rows, about four times what a
    // 16-bit index can reach.
    std::string rows;
    for (int i = 0; i < 5000; ++i)
        rows += std::string(i ? "," : "") +
                R"({"when":"12.12. 10:00 - 14:00","duration":"4 Std.","char_name":"Magnus","reward_name":"Magnus",)"
                R"("hunt":"Wölfe","arena":"Capua","status":"Abgeschlossen"})";
    load(R"({"ok":true,"history":[)" + rows + "]}");
    // Opens the history directly instead of clicking its heading.
    page->historyOpen = true;
    frame([&] { page->draw(ImVec2(10, 10), 760); });
    frame([&] { page->draw(ImVec2(10, 10), 760); });
    EXPECT_LT(fullestDrawList(), 65536);
    // Without this check a history that draws nothing at all would pass the limit above.
    EXPECT_TRUE(frameHasColour(0xff142131)) << "the first rows are drawn";
}

// 3725 seconds are 1 h, 2 min and 5 s; 90061 are 25 h, 1 min and 1 s, so hours run on past a day.
// Progress is held between 0 and 100, and the string "50" counts as 0, as does a missing or
// negative time. Loot entries that are not strings, like the 3, are left out.
TEST(MercenaryTexts, MissionFigures) {
    struct Case {
        const char* mission;
        const char* percent;
        const char* remaining;
        const char* loot;
    } cases[] = {
        {R"({"progress":37.5,"remaining_sec":3725,"loot":["120 Silber",3,"2 Tränke"]})", "37,5 %", "01:02:05",
         "120 Silber · 2 Tränke"},
        {R"({"progress":140,"remaining_sec":90061})", "100,0 %", "25:01:01", "Noch keine Beute"},
        {R"({"progress":"50","remaining_sec":-5,"loot":[]})", "0,0 %", "00:00:00", "Noch keine Beute"},
        {R"({"progress":-3})", "0,0 %", "00:00:00", "Noch keine Beute"},
    };
    for (const Case& c : cases) {
        const Json m = Json::parse(c.mission);
        EXPECT_EQ(missionPercentText(m), c.percent) << c.mission;
        EXPECT_EQ(missionRemainingText(m), c.remaining) << c.mission;
        EXPECT_EQ(missionLootText(m), c.loot) << c.mission;
    }
    // 12.25 is exact in binary, so it lies right between two results and goes to the even digit,
    // 12.2. This helper writes a decimal point, while the percent text above has a comma.
    EXPECT_EQ(oneDecimal(12.25), "12.2");
    EXPECT_EQ(oneDecimal(2.5), "2.5");
}

// A mission counts as running only when "active" is an object: a finished one in "ready" or a list
// in "active" starts no reload.
TEST_F(MercenaryTest, ReloadsOnlyWhileAMissionRuns) {
    struct Case {
        const char* body;
        bool reloads;
    } cases[] = {
        {R"({"ok":true,"active":{"id":1}})", true},
        {R"({"ok":true,"ready":{"id":1}})", false},
        {R"({"ok":true,"active":[1]})", false},
    };
    for (const Case& c : cases) {
        load(c.body);
        const size_t before = gets();
        frame([&] { page->draw(ImVec2(10, 10), 760); });
        EXPECT_EQ(gets(), before) << "not before 8 seconds: " << c.body;
        // Moves the last fetch 8.5 seconds back on ImGui's clock, past the 8 second interval, so
        // the test need not wait. The next frame's draw is what starts the reload.
        page->lastFetchTime = ImGui::GetTime() - 8.5;
        frame([&] { page->draw(ImVec2(10, 10), 760); });
        ASSERT_TRUE(settle());
        EXPECT_EQ(gets(), before + (c.reloads ? 1 : 0)) << c.body;
    }
}

} // namespace

namespace {

// Makes an accepted reply whose cards are numbered from 1: for a count of 2 the list is
// [{"id":1},{"id":2}].
std::string cardsReply(size_t count) {
    std::string body = R"({"ok":true,"cards":[)";
    for (size_t i = 0; i < count; ++i) body += (i > 0 ? "," : "") + std::string(R"({"id":)") + std::to_string(i + 1) + "}";
    return body + "]}";
}

} // namespace

// A wide reply is refused above the page reply limit (the page shows the failure) or has its long
// list cut with one log line; either way the page keeps drawing.
TEST_F(LeagueTest, WideRepliesAreRefusedOrCut) {
    struct Case {
        const char* name;
        std::string body;
        std::string error;
        size_t cards;
        std::string logLine;
    };
    // The first body is over the limit by its frame around kReplyMaxBytes zeros, and it is refused
    // whole, so no card arrives. The second is one card too long and is cut to the permitted
    // length without an error.
    const std::vector<Case> cases = {
        {"above the reply limit", R"({"ok":true,"cards":[)" + std::string(Http::kReplyMaxBytes, '0') + "]}",
         "Verbindung fehlgeschlagen: Antwort zu gross", 0, "Antwort zu gross"},
        {"too many cards", cardsReply(kReplyMaxArrayLength + 1), "", kReplyMaxArrayLength,
         "Liste mit " + std::to_string(kReplyMaxArrayLength + 1) + " Einträgen, nur " +
             std::to_string(kReplyMaxArrayLength) + " übernommen"},
    };
    for (const Case& c : cases) {
        web.on("GET", "api/client/liga.php", {200, c.body});
        // A new page for each row, so the error and the cards of the row before cannot be mistaken
        // for this row's result.
        page = std::make_unique<LeaguePage>(*app);
        // The capture starts just before the request, so the count below covers this reply's log
        // lines. One line is expected for the whole list, not one per dropped entry.
        testsupport::LogCapture log;
        page->activate("page=liga&view=gladiator");
        ASSERT_TRUE(settle()) << c.name;
        EXPECT_EQ(page->error, c.error) << c.name;
        EXPECT_EQ(arrayAt(page->snapshot, "cards").size(), c.cards) << c.name;
        EXPECT_EQ(testsupport::occurrences(log.text(), c.logLine), 1u) << c.name << ": one line per reply";
        // Both rows draw a frame, the cut list with its full permitted number of cards. The colour
        // check applies to the refused reply alone, where the error text must be visible.
        const std::vector<ImDrawVert> verts = drawn([&] { page->draw(ImVec2(0, 0), 900); });
        if (!c.error.empty()) {
            EXPECT_TRUE(hasColour(verts, 0xffb0c0ff)) << c.name;
        }
    }
}
