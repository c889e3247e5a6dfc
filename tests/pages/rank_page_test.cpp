// The ranking page against the fake web back end: its request, the reply rules (wrapped or not,
// a missing "ok" accepted), navigation, texts the player is editing, and the grid's limit.
#include "shell/app.h"
#include "pages/page_json.h"
#include "pages/rank/rank_page.h"
#include "tests/fakes/drawn_text.h"
#include "tests/fakes/fake_web.h"
#include "tests/fakes/headless_ui.h"
#include "tests/fakes/test_support.h"
#include "ui/fonts.h"
#include "ui/localization.h"
#include "ui/widgets.h"
#include "tests/fakes/http_environment.h"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <chrono>
#include <memory>
#include <thread>
#include "tests/fakes/wait_limit.h"

namespace {

// Runs a real App and RankPage against a local web server. A test sets the reply with serve(),
// starts a request through the page, waits in settle(), then checks the page's fields or the query
// that arrived.
class RankTest : public testsupport::HeadlessUiTest {
protected:
    // Counted from the server's root, so it repeats the "api/" that SetUp also puts into api_base.
    static constexpr const char* kPath = "api/client/page.php";

    void SetUp() override {
        HeadlessUiTest::SetUp();
        // The mouse tests click at fixed pixel positions, which hold only at zoom 1.
        setUiZoom(1.0f);
        // The server has to run before its address is read into the config.
        ASSERT_TRUE(web.start());
        Config config;
        config.api_base = web.baseUrl() + "api/";
        config.language = "en";
        app = std::make_unique<App>(config);
        page = std::make_unique<RankPage>(*app);
        serve(R"({"ok":true})");
    }
    void TearDown() override {
        // The page goes while the ImGui context and the App it refers to still exist.
        page.reset();
        HeadlessUiTest::TearDown();
    }
    // A later call changes the reply for the requests that follow; the table tests rely on this to
    // serve each case its own body.
    void serve(const std::string& body, int status = 200) { web.on("GET", std::string(kPath) + "?page=rank", {status, body}); }
    // Replies take effect only inside pollReplies(), which runs here on the test's own thread, so
    // the page's state does not change between two checks. With nothing pending it returns true at
    // once; false means the deadline passed.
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
    std::string lastQuery() const {
        auto r = web.last(kPath);
        return r ? r->query : std::string();
    }

    // Members are destroyed in reverse order, so the server outlives the App and the App outlives
    // the page.
    fakes::FakeWeb web;
    std::unique_ptr<App> app;
    std::unique_ptr<RankPage> page;
};

TEST_F(RankTest, RequestCarriesTheState) {
    // Refused replies leave the page's own state as it asked for it.
    serve(R"({"ok":false})");
    // The cases build on each other and their order matters: 120 is set by the second case and has
    // to survive the next two, whose texts give no usable number.
    struct Case {
        const char* name;
        std::function<void()> set;
        const char* query;
    } cases[] = {
        {"defaults", [] {}, "page=rank&client_snapshot=1&lang=en&type=bester&start=1"},
        {"digits then letters", [&] { page->startText = "120abc"; }, "page=rank&client_snapshot=1&lang=en&type=bester&start=120"},
        {"letters keep the start", [&] { page->startText = "abc"; }, "page=rank&client_snapshot=1&lang=en&type=bester&start=120"},
        {"beyond 32 bits keeps it", [&] { page->startText = "99999999999"; },
         "page=rank&client_snapshot=1&lang=en&type=bester&start=120"},
        {"negative asks for 1", [&] { page->startText = " -7"; }, "page=rank&client_snapshot=1&lang=en&type=bester&start=1"},
        {"search and filter", [&] {
             page->startText = "";
             // The space and "&" must arrive as %20%26%20; a raw "&" would end the parameter and
             // start another.
             page->playerFilter = "Marcus & Co";
             page->gladType = 3;
         },
         "page=rank&client_snapshot=1&lang=en&type=bester&start=1&player=Marcus%20%26%20Co&glad_type=3"},
        {"no filter for clans", [&] {
             // gladType is still 3 here and is merely left out for clans. The next case, with
             // another type, sends glad_type=3 again without setting it.
             page->type = "clan";
             page->playerFilter.clear();
         },
         "page=rank&client_snapshot=1&lang=en&type=clan&start=1"},
        {"type encoded", [&] { page->type = "a b"; }, "page=rank&client_snapshot=1&lang=en&type=a%20b&start=1&glad_type=3"},
        {"language defaults to de", [&] {
             app->config.language.clear();
             page->type = "bester";
             page->gladType = 0;
         },
         "page=rank&client_snapshot=1&lang=de&type=bester&start=1"},
    };
    for (const Case& c : cases) {
        c.set();
        page->fetch();
        ASSERT_TRUE(settle()) << c.name;
        EXPECT_EQ(lastQuery(), c.query) << c.name;
    }
}

// One page runs through all cases, so a field absent from a reply must not keep the previous
// case's value: after start 51 and step 25, the reply with only "rows" has to end at 1 and 1.
// Numbers follow the lenient int reader: 2.9 gives 2, 1e40 gives 2147483647, while a negative
// glad_type passes unchanged.
TEST_F(RankTest, ReplyRules) {
    struct Case {
        const char* name;
        const char* body;
        int status;
        const char* error;
        const char* type;
        int start, step, gladType;
        size_t rows; // of the snapshot
    } cases[] = {
        {"accepted", R"({"ok":true,"type":"kills","start":51,"step":25,"glad_type":2,"rows":[{},{}]})", 200, "", "kills", 51,
         25, 2, 2},
        {"wrapped and without ok", R"({"json":{"type":"clan","start":1,"step":10,"rows":[{}]}})", 200, "", "clan", 1, 10, 0, 1},
        {"defaults", R"({"rows":[]})", 200, "", "bester", 1, 1, 0, 0},
        {"refused", R"({"ok":false})", 200, "Rangliste nicht ladbar", "bester", 1, 1, 0, 0},
        {"refused with a number", R"({"ok":false,"message":5})", 200, "5", "bester", 1, 1, 0, 0},
        {"not an object", R"([1])", 200, "Rangliste nicht ladbar", "bester", 1, 1, 0, 0},
        {"html", "<html>", 502, "Rangliste nicht ladbar (HTTP 502)", "bester", 1, 1, 0, 0},
        {"numbers truncate and saturate", R"({"start":2.9,"step":1e40,"glad_type":-1})", 200, "", "bester", 2, 2147483647,
         -1, 0},
    };
    for (const Case& c : cases) {
        serve(c.body, c.status);
        page->activate();
        // This holds even if the server has already answered, since nothing is applied before
        // settle() polls.
        EXPECT_FALSE(page->loaded) << c.name;
        ASSERT_TRUE(settle()) << c.name;
        // loaded means that an answer has been dealt with, not that it was good: it is also true
        // for the refused and HTTP 502 cases, where error holds the text.
        EXPECT_TRUE(page->loaded) << c.name;
        EXPECT_EQ(page->error, c.error) << c.name;
        EXPECT_EQ(page->type, c.type) << c.name;
        EXPECT_EQ(page->start, c.start) << c.name;
        EXPECT_EQ(page->step, c.step) << c.name;
        EXPECT_EQ(page->gladType, c.gladType) << c.name;
        // No text field is active here, so the start field follows the server's start.
        EXPECT_EQ(page->startText, std::to_string(c.start)) << c.name;
        EXPECT_EQ(arrayAt(page->snapshot, "rows").size(), c.rows) << c.name;
    }
}

// The server's type and search go back in the next request: they are kept whole, however long.
TEST_F(RankTest, TheServersTypeAndSearchAreSentBackWhole) {
    // Both texts consist of letters that need no percent-encoding, so they can be compared with
    // the raw query below.
    const std::string longType = "saison" + std::string(5000, 't'), longPlayer = std::string(5000, 'p');
    struct Case {
        std::string type, player;
    } cases[] = {{longType, ""}, {"kills", longPlayer}};
    for (const Case& c : cases) {
        serve(Json{{"ok", true}, {"type", c.type}, {"player", c.player}}.dump());
        page->activate();
        ASSERT_TRUE(settle());
        EXPECT_EQ(page->type, c.type);
        EXPECT_EQ(page->playerFilter, c.player);
        // The second request is built purely from what the first reply stored in the page.
        page->fetch();
        ASSERT_TRUE(settle());
        EXPECT_EQ(lastQuery(), "page=rank&client_snapshot=1&lang=en&type=" + c.type + "&start=1" +
                                   (c.player.empty() ? "" : "&player=" + c.player));
    }
}

// From start 1 and step 50, forward gives 51, while back would give -49 and is held at 1 but still
// asks the server. Choosing the current type again sends nothing; choosing the current gladiator
// type again does.
TEST_F(RankTest, Navigation) {
    serve(R"({"ok":true,"type":"bester","start":1,"step":50,"glad_type":4})");
    page->activate();
    ASSERT_TRUE(settle());
    struct Case {
        const char* name;
        std::function<void()> act;
        int start;
        int gladType;
        bool fetched;
    } cases[] = {
        {"back at 1", [&] { page->page(-1); }, 1, 4, true},
        {"forward", [&] { page->page(+1); }, 51, 4, true},
        {"same type: nothing", [&] { page->chooseType("bester"); }, 1, 4, false},
        {"same gladiator type: again", [&] { page->chooseGladType(4); }, 1, 4, true},
        {"clan clears the filter", [&] { page->chooseType("clan"); }, 1, 0, true},
    };
    for (const Case& c : cases) {
        // The server echoes nothing here, so the page keeps what it asked for.
        serve(R"({"rows":[]})");
        const size_t before = web.count(kPath);
        c.act();
        // Checked before settle(), so these values come from the action itself and not from the
        // reply.
        EXPECT_EQ(page->start, c.start) << c.name;
        EXPECT_EQ(page->gladType, c.gladType) << c.name;
        EXPECT_EQ(page->startText, std::to_string(c.start)) << c.name;
        ASSERT_TRUE(settle()) << c.name;
        EXPECT_EQ(web.count(kPath), before + (c.fetched ? 1 : 0)) << c.name;
        // Each case expects to begin at start 1, step 50 and filter 4, so everything an action or
        // reply may have changed is put back.
        page->type = "bester";
        page->start = 1;
        page->step = 50;
        page->gladType = 4;
        page->startText = "1";
        page->snapshot = Json();
    }
    EXPECT_EQ(rankTypeLabel("achievements"), std::string("Achievement-Punkte"));
    // The lookup is case-sensitive and gives a null pointer for an unknown type, so a caller must
    // check before making a string of it.
    EXPECT_EQ(rankTypeLabel("Bester"), nullptr);
}

// The gladiator choice names the server's entry for the filter in force, also an entry with id 0
// (the last when two share an id); only without such an entry does it read "— alle —".
TEST_F(RankTest, GladiatorChoiceShowsTheServersEntryForTheFilter) {
    // The expected "alle" is the German wording. This sets the language of the interface, whereas
    // config.language sets the one sent in the request.
    setLanguage("de");
    struct Case {
        const char* name;
        const char* reply;
        const char* shown;
        const char* hidden;
    } cases[] = {
        {"id 0 named by the server", R"({"glad_type":0,"glad_types":[{"id":0,"name":"Jede Klasse"},{"id":3,"name":"Murmillo"}]})",
         "Jede Klasse", "alle"},
        {"the last entry of an id", R"({"glad_type":3,"glad_types":[{"id":3,"name":"Murmillo"},{"id":3,"name":"Thraex"}]})",
         "Thraex", "Murmillo"},
        {"no entry for the filter", R"({"glad_type":0,"glad_types":[{"id":3,"name":"Murmillo"}]})", "alle", "Murmillo"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        serve(c.reply);
        page->activate();
        ASSERT_TRUE(settle());
        // Both start at the failing value, so the test cannot pass if the frame callback does not
        // run.
        bool shown = false, hidden = true;
        frame([&] {
            page->draw(ImVec2(10, 10), 760);
            // The toolbar's lists write in the dark text colour they push.
            shown = testsupport::drawsText(ImGui::GetWindowDrawList(), 0xFF08101A, c.shown);
            hidden = testsupport::drawsText(ImGui::GetWindowDrawList(), 0xFF08101A, c.hidden);
        });
        EXPECT_TRUE(shown);
        EXPECT_FALSE(hidden);
    }
}

// The cases share one page and each starts where the last one ended: 1, 51, 101, back to 51,
// unchanged over the toolbar, then 1 and still 1. The refused reply matters, because an accepted
// one could replace the start the wheel asked for.
TEST_F(RankTest, WheelOverTheListPages) {
    serve(R"({"ok":false})");
    page->step = 50;
    page->loaded = true;
    ImGuiIO& io = ImGui::GetIO();
    struct Case {
        ImVec2 mouse;
        float wheel;
        int start;
    } cases[] = {
        {ImVec2(400, 300), -1, 51}, {ImVec2(400, 300), -1, 101}, {ImVec2(400, 300), 1, 51},
        {ImVec2(400, 30), -1, 51}, // over the toolbar: no paging
        {ImVec2(400, 300), 2, 1},  {ImVec2(400, 300), 1, 1},
    };
    for (const Case& c : cases) {
        io.MousePos = c.mouse;
        frame([&] { page->draw(ImVec2(10, 10), 760); }); // the mouse arrives over the page first
        io.MouseWheel = c.wheel;
        frame([&] { page->draw(ImVec2(10, 10), 760); });
        // Cleared so that the next case's first frame only moves the mouse and does not page.
        io.MouseWheel = 0;
        EXPECT_EQ(page->start, c.start) << c.mouse.y << " " << c.wheel;
        ASSERT_TRUE(settle());
    }
}

TEST_F(RankTest, ArrowButtonsPage) {
    serve(R"({"ok":false})");
    page->step = 50;
    page->loaded = true;
    // The header bar runs from (16, 62) to (764, 90); "<<" sits 4 px inside its left end, ">>" its right.
    struct Case {
        // The points lie 18 px inside the buttons' outer edges: 16 + 4 + 18 = 38 and 764 - 4 - 18
        // = 742, with 76 halfway between 62 and 90. Each case goes on from the start the previous
        // one reached.
        ImVec2 at;
        int start;
    } cases[] = {{ImVec2(742, 76), 51}, {ImVec2(742, 76), 101}, {ImVec2(38, 76), 51}, {ImVec2(38, 76), 1}, {ImVec2(38, 76), 1}};
    for (const Case& c : cases) {
        click(c.at, [&] {
            page->draw(ImVec2(10, 10), 760);
            return false;
        });
        EXPECT_EQ(page->start, c.start) << c.at.x;
        EXPECT_EQ(page->startText, std::to_string(c.start)) << c.at.x;
        ASSERT_TRUE(settle());
    }
}

// A ranking reply of the given ranks, 50 positions a step.
std::string rankRows(const std::vector<int>& ranks) {
    std::string r;
    // The comma goes before every entry but the first, so an empty list yields a valid "rows":[].
    for (int k : ranks) r += std::string(r.empty() ? "" : ",") + R"({"rank":)" + std::to_string(k) + R"(,"name":"P","value":7})";
    return R"({"ok":true,"step":50,"rows":[)" + r + "]}";
}

// A larger "every" leaves gaps as a filtered ranking does: rankRange(51, 57, 3) runs 51, 54, 57
// and so on up to 219.
std::vector<int> rankRange(int first, int count, int every = 1) {
    std::vector<int> out;
    for (int i = 0; i < count; ++i) out.push_back(first + i * every);
    return out;
}

// "<<" and ">>" move the start by the server's step whatever rows the page shows: forward with no
// upper limit (also from a short last page or an empty one), back never below position 1.
TEST_F(RankTest, PagingMovesByTheStepWhateverTheRowsShown) {
    // The header bar runs from (16, 62) to (764, 90); "<<" sits 4 px inside its left end, ">>" its right.
    const ImVec2 back(38, 76), forward(742, 76);
    // The ranks are chosen so that paging by the rows shown would give another answer: after 57
    // rows from 1 it would ask for 58, not 51. At the limits, 30 - 50 is held at 1, and INT32_MAX
    // - 10 + 50 stops at INT32_MAX instead of overflowing.
    struct Case {
        const char* name;
        int32_t start, step;
        std::vector<int> ranks; // of the page shown before the click
        ImVec2 at;
        int32_t asked;
    } cases[] = {
        {"57 drawn of a step of 50", 1, 50, rankRange(1, 57), forward, 51},
        {"a filtered page that skips ranks", 51, 50, rankRange(51, 57, 3), forward, 101},
        {"the last, short page", 151, 50, rankRange(151, 9), forward, 201},
        {"past the end, an empty page", 201, 50, {}, forward, 251},
        {"fewer rows than a step", 1, 50, rankRange(1, 30), forward, 51},
        {"back by the step", 251, 50, {}, back, 201},
        {"back from a start inside the first step", 30, 50, rankRange(30, 57), back, 1},
        {"back at 1 asks for 1 again", 1, 50, rankRange(1, 57), back, 1},
        {"forward saturates", INT32_MAX - 10, 50, rankRange(1, 3), forward, INT32_MAX},
    };
    serve(R"({"ok":false})"); // refused: the page keeps the start it asked for
    page->loaded = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        page->start = c.start;
        page->step = c.step;
        // The text must agree with start, because fetch() takes the start from the text field.
        page->startText = std::to_string(c.start);
        page->snapshot = Json::parse(rankRows(c.ranks));
        page->snapshot["step"] = c.step;
        // The new snapshot is drawn once before the count is taken, so the difference below
        // belongs to the click alone.
        frame([&] { page->draw(ImVec2(10, 10), 760); });
        const size_t before = web.count(kPath);
        click(c.at, [&] {
            page->draw(ImVec2(10, 10), 760);
            return false;
        });
        ASSERT_TRUE(settle());
        // Exactly one request per click, also for "<<" at position 1, where the start does not
        // change.
        EXPECT_EQ(web.count(kPath), before + 1);
        EXPECT_EQ(web.last(kPath)->param("start"), std::to_string(c.asked));
        EXPECT_EQ(page->startText, std::to_string(c.asked));
    }
}

// A name is searched with the refresh button; Enter in the name field sends nothing.
TEST_F(RankTest, TheNameIsSearchedWithTheRefreshButtonNotWithEnter) {
    // The button's position is worked out below from the widths of the German labels, so the page
    // has to draw in German too.
    setLanguage("de");
    page->loaded = true;
    page->start = 58;
    page->startText = "58";
    ImGuiIO& io = ImGui::GetIO();
    // ImGui looks up Enter through this map; 257 is the slot of KeysDown that is set below to
    // press it.
    io.KeyMap[ImGuiKey_Enter] = 257;
    // The name field follows the type list, the start field and the refresh button.
    float refreshX = 0;
    frame([&] {
        // textWidth() measures with the current font, so the labels' font is pushed first, and all
        // of it happens inside a frame.
        pushUiFont(10, true);
        // Adds up the toolbar from the left: page edge 10, inset 8, first label, gap 6, type list
        // 156, second label, gap 6, start field 58. A change to the toolbar's layout has to be
        // carried over here, or the clicks miss.
        refreshX = 10 + 8 + textWidth(toUpperUtf8("Statistik") + ":") + 6 + 156 + textWidth(toUpperUtf8("Anzeigen ab") + ":") + 6 + 58;
        popFont();
    });
    const size_t before = web.count(kPath);
    page->playerFilter = "Varro";
    // Gives the name field the keyboard, so that the Enter below goes to it.
    click(ImVec2(refreshX + 116 + 20, 10 + 12 + 11), [&] {
        page->draw(ImVec2(10, 10), 760);
        return false;
    });
    // One frame with the key down and one with it up, so a field that reacts to either the press
    // or the release would be caught.
    io.KeysDown[257] = true;
    frame([&] { page->draw(ImVec2(10, 10), 760); });
    io.KeysDown[257] = false;
    frame([&] { page->draw(ImVec2(10, 10), 760); });
    // The count alone could miss a request that has started but not yet reached the server; busy()
    // covers that.
    EXPECT_FALSE(page->busy());
    EXPECT_EQ(web.count(kPath), before);
    EXPECT_EQ(page->start, 58);

    click(ImVec2(refreshX + 55, 10 + 12 + 11), [&] {
        page->draw(ImVec2(10, 10), 760);
        return false;
    });
    // Without this check settle() would return true at once if the click had missed the button.
    ASSERT_TRUE(page->busy());
    ASSERT_TRUE(settle());
    EXPECT_EQ(web.last(kPath)->param("player"), "Varro");
}

TEST_F(RankTest, TextsBeingEditedAreKept) {
    serve(R"({"start":5,"player":"Varro"})");
    page->playerFilter = "Mar";
    // A text field keeps the keyboard while the reply arrives.
    page->fetch();
    bool applied = false;
    // settle() does not fit here: it polls outside a frame, whereas the reply has to arrive while
    // an ImGui item is active.
    for (const auto waitEnd = testsupport::waitDeadline(); (!applied) && testsupport::beforeDeadline(waitEnd);) {
        frame([&] {
            // Set anew in each frame, because ImGui drops an active item that no widget keeps
            // alive. The page itself is not drawn, so an active item that is none of its own
            // fields is enough to protect the texts.
            ImGui::SetActiveID(ImGui::GetID("##edit"), ImGui::GetCurrentWindow());
            page->pollReplies();
            applied = !page->busy();
        });
        if (!applied) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(applied);
    // The number is taken from the reply while both texts stay, so start is 5 with "1" still in
    // the field.
    EXPECT_EQ(page->start, 5);
    EXPECT_EQ(page->playerFilter, "Mar");
    EXPECT_EQ(page->startText, "1");
}

TEST_F(RankTest, GridDrawsAtMost57Entries) {
    auto rows = [](int n) {
        std::string r;
        for (int i = 0; i < n; ++i) r += std::string(i ? "," : "") + R"({"rank":)" + std::to_string(i + 1) + R"(,"name":"P","value":7})";
        return R"({"rows":[)" + r + "]}";
    };
    // The number of vertices stands in for the number of entries drawn.
    auto vertices = [&](int n) {
        serve(rows(n));
        page->activate();
        // EXPECT and not ASSERT, since ASSERT returns without a value and this lambda has to
        // return one.
        EXPECT_TRUE(settle());
        return drawn([&] { page->draw(ImVec2(10, 10), 760); }).size();
    };
    // The two comparisons pin the limit from both sides: a limit of 56 would make 56 and 57 rows
    // equal, and one of 58 or more would make 60 rows differ from 57.
    const size_t v56 = vertices(56), v57 = vertices(57), v60 = vertices(60);
    EXPECT_LT(v56, v57);
    EXPECT_EQ(v57, v60);
    // The page's height is fixed.
    float height = 0;
    // Measured with the 60-row reply still loaded and at width 300 instead of the 760 used
    // elsewhere.
    frame([&] { height = page->draw(ImVec2(10, 10), 300); });
    EXPECT_FLOAT_EQ(height, 474);
}

} // namespace
