// The camp page against the fake web back end, drawn in the headless UI: its two loads, the action
// slot and the reply rules, equipping, training, the pumpkin helmet, the gladiator switch and the
// curtain under a clock of the test's own.
#include "shell/app.h"
#include "pages/camp/camp_items.h"
#include "pages/camp/camp_layout.h"
#include "pages/camp/camp_page.h"
#include "pages/camp/camp_prices.h"
#include "tests/fakes/fake_web.h"
#include "tests/fakes/drawn_text.h"
#include "tests/fakes/headless_ui.h"
#include "tests/fakes/test_support.h"
#include "ui/localization.h"
#include "ui/row_view.h"
#include "tools/devserver/sample_data.h"
#include "ui/widgets.h"
#include "tests/fakes/http_environment.h"

#include <imgui_internal.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>
#include "tests/fakes/wait_limit.h"

namespace {

// Both paths hang off the fake server's base URL. kSnapshot is used twice: a GET on it loads the
// camp, and a POST on it switches the gladiator, so tests register the two methods separately.
constexpr const char* kSnapshot = "api/arena_client_lager.php";
constexpr const char* kExtra = "api/client/lager_extra.php";
constexpr const char* kAction = "index.php";

// Each entry here serves a case: an active gladiator, an owned one whose id is 0 and one that is
// not owned, then an equipped armour row above an unequipped one. The 70,000 gold must turn up in
// the session after a load.
const char* const kSnapshotBody = R"({"ok":true,"character_id":1,"character_display":"Tester","training_tier":1,
"all_chars":[{"id":1,"name":"Tester","is_owned":true,"is_active":true},{"id":0,"name":"Zweiter","is_owned":true},
{"id":3,"name":"Fremder","is_owned":false}],
"armor_items":[{"inventory_id":11,"name":"Helm","is_equipped":true},{"inventory_id":12,"name":"Schild"}],
"weapon_items":[{"inventory_id":21,"name":"Gladius"}],"frame":{"gold":70000}})";
// The event runs, the helmet may be worn and is not worn yet, so the first click on its switch has
// to post worn=1.
const char* const kExtraBody = R"({"ok":true,"halloween":{"event":true,"can":true,"worn":false}})";

// The page reads this instead of real time, so its timers move only when a test moves them. It is
// shared by the tests, which is why SetUp sets it back to 100.
double g_now = 100.0;
double testClock() { return g_now; }

class CampPageTest : public testsupport::HeadlessUiTest {
protected:
    // The base class comes first because the next line already needs an ImGui context. German is
    // set because the expected messages are German, and zoom 1 because the click positions below
    // are worked out in plain pixels. The server has to run before its base URL goes into the
    // config.
    void SetUp() override {
        HeadlessUiTest::SetUp();
        ImGui::GetIO().DisplaySize = ImVec2(1000, 1200);
        setLanguage("de");
        setUiZoom(1.0f);
        setSkinIndex(0);
        ASSERT_TRUE(web.start());
        serveCamp(kSnapshotBody, kExtraBody);
        Config c;
        c.api_base = web.baseUrl() + "api/";
        c.web_base = web.baseUrl();
        c.settings_path = (dir / "launcher_settings.json").string();
        c.public_root = (dir / "public").string();
        app = std::make_unique<App>(c);
        // The two callbacks stand in for leaving the page: one counts the calls, the other records
        // the query string it is given.
        page = std::make_unique<CampPage>(
            *app, [this] { ++arenaCalls; }, [this](const std::string& q) { opened.push_back(q); });
        page->clock = testClock;
        g_now = 100.0;
    }
    // The page was built on a reference to the app, so it goes first, and both go before the base
    // class takes down what they were drawn with.
    void TearDown() override {
        page.reset();
        app.reset();
        HeadlessUiTest::TearDown();
    }

    // Replaces the replies to both loads, so a test can call it again to change what the next
    // refresh gets. A delay holds both loads in flight in real time, long enough to look at the
    // state in between.
    void serveCamp(const std::string& snapshot, const std::string& extra, int delayMs = 0) {
        fakes::Reply s{200, snapshot};
        s.delayMs = delayMs;
        web.on("GET", kSnapshot, s);
        fakes::Reply x{200, extra};
        x.delayMs = delayMs;
        web.on("GET", kExtra, x);
    }
    // A frame is also what moves the page on: replies are taken and waiting loads are started
    // while it draws, so a test that draws nothing sees no change.
    void drawPage() {
        frame([&] { page->draw(ImVec2(0, 0), kWidth); });
    }
    // Covers the two loads and the action slot only. Upgrade and repair replies have slots of
    // their own, so tests of those windows wait for them separately.
    bool idle() const {
        return !page->snapshotReply.valid() && !page->extraReply.valid() && !page->actionReply.valid();
    }
    // Draws frames until nothing is pending.
    bool settle() {
        // The limit is in real time because the test's clock stands still while the page waits for
        // the server.
        const auto end = testsupport::waitDeadline();
        // Without this first frame a refresh that was only asked for would not have begun, idle()
        // would be true at once and the wait would end before the load.
        drawPage();
        while (!idle()) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            drawPage();
        }
        // One more frame after the last reply makes sure that what is on screen was drawn from the
        // new data.
        drawPage();
        return true;
    }
    // The development server's sample camp, loaded.
    bool loadSampleCamp() {
        // This overwrites the replies SetUp registered, so it has to come before the refresh that
        // fetches them.
        devserver::installCampData(web, "api/");
        page->refresh();
        return settle();
    }
    // Draws frames until the upgrade's reply is taken (at most 10 s).
    void awaitUpgradeReply() {
        // Running out of time is not reported here; callers check the outcome afterwards.
        const auto end = testsupport::waitDeadline();
        while (page->upgradeReply.valid() && std::chrono::steady_clock::now() < end) drawPage();
    }
    // The camp's armour piece or weapon with that inventory id, or null.
    const CampItem* campItem(int64_t inventoryId, bool weapon) const {
        // The pointer leads into the page's current snapshot. A reload replaces those lists, so
        // callers copy the level they need and look the item up again afterwards.
        for (const CampItem& i : weapon ? page->snapshot.weapon_items : page->snapshot.armor_items)
            if (i.inventory_id == inventoryId) return &i;
        return nullptr;
    }
    // A spot inside the window where the item id is hovered, found by moving the mouse over the
    // window row by row (the item's place is the UI library's); (-1, -1) when there is none.
    ImVec2 hoveredSpot(ImGuiWindow* w, ImGuiID id) {
        // ImGui works out the hovered item anew in each frame, so every spot tried costs one drawn
        // frame. Steps of 3 down and 5 across are fine enough to meet a button, and the hit is
        // then moved 4 right and 2 down so that the click does not land on its very edge.
        ImVec2 at(-1, -1);
        ImGuiIO& io = ImGui::GetIO();
        for (float y = w->Pos.y + 2; y < w->Pos.y + w->Size.y && at.x < 0; y += 3)
            for (float x = w->Pos.x + 2; x < w->Pos.x + w->Size.x && at.x < 0; x += 5) {
                io.MousePos = ImVec2(x, y);
                drawPage();
                if (GImGui->HoveredId == id) at = ImVec2(x + 4, y + 2);
            }
        return at;
    }
    // ImGui sees a double click only if press and release fall into separate frames: up, down, up,
    // down, up makes five. The leading "up" ends any press left from before.
    void doubleClick(ImVec2 pos) {
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = pos;
        for (bool down : {false, true, false, true, false}) {
            io.MouseDown[0] = down;
            drawPage();
        }
        // ImGui's own value for "no mouse", so later frames hover nothing by accident.
        io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
    }
    // click() opens the frames itself, so the page is drawn directly here; drawPage() would open a
    // frame within a frame.
    void clickAt(ImVec2 pos) {
        click(pos, [&] {
            page->draw(ImVec2(0, 0), kWidth);
            return false;
        });
    }
    // Where the page puts its columns (the same rules as its layout).
    // Font sizes are only known inside a frame.
    template <class F>
    float inFrame(F f) {
        float v = 0;
        frame([&] { v = f(); });
        return v;
    }
    float armourTop() {
        return inFrame([&] { return armourTopNow(); });
    }
    // Must run inside a frame, as the line and row heights depend on the font; armourTop() is the
    // wrapper for use outside. The page is as tall as the tallest of three stacks: the middle
    // column M, the panel with the armour list below it, and the weapon list. The armour list sits
    // at the bottom of that height. At zoom 1, R is 41 and M is G2 + S + 180, so when M wins the
    // list starts at 41 + G2 + S + 180 - HA.
    float armourTopNow() const {
        const float z = uiZoom();
        const float R = 33 * z + 8 * z;
        // The panel's place is never shorter than 240 at zoom 1, even while the panel is hidden
        // and counts as 0.
        const float G2 = std::max(page->infoHidden ? 0.0f : camp::gladiatorPanelHeight(page->extra), 240 * z);
        const float S = camp::lineHeight(9, true) + 6 * z;
        const float rowH = camp::equipmentRowHeight();
        const float HA = camp::listHeight(rowH, int(page->snapshot.armor_items.size()), 2 * z);
        const float HW = camp::listHeight(rowH, int(page->snapshot.weapon_items.size()), 2 * z);
        const float M = G2 + 4 * z + S + 4 * z + 64 * z + 4 * z + 52 * z + 4 * z + 48 * z;
        const float H = std::max({M, G2 + 4 * z + HA, HW});
        return R + H - HA;
    }
    // At a width of 960, A is 928 and the left column takes 27 % of it, so the middle column
    // starts at 10 + 250.56 + 6 = 266.56. The 41 is the same top edge that armourTopNow() calls R
    // at zoom 1.
    ImVec2 middleColumn() const {
        const float A = kWidth - 32;
        return ImVec2(10 + 0.27f * A + 6, 41);
    }
    // Reads the place from the window as last drawn, so the confirmation must have been drawn
    // already. The buttons' middle lies 27 pixels above the bottom edge. With two buttons "yes" is
    // 60 left of the centre; a lone OK sits on the centre, which is what false aims at. A window
    // that was never created gives (-1, -1).
    ImVec2 modalButton(bool yes) const {
        ImGuiWindow* w = ImGui::FindWindowByName("##lager-modal");
        if (!w) return ImVec2(-1, -1);
        const float cx = w->Pos.x + w->Size.x / 2, by = w->Pos.y + w->Size.y - 12 - 2 - 13;
        return ImVec2(yes ? cx - 60 : cx, by);
    }
    // Picks out the POST requests in the order they arrived, whichever path they went to; the
    // loads are GETs and stay out. A test can so prove both what was sent and that nothing else
    // was.
    std::vector<std::string> actionBodies() const {
        std::vector<std::string> out;
        for (const auto& r : web.requests())
            if (r.method == "POST") out.push_back(r.body);
        return out;
    }

    // The page's width in each test's frames, and the base of the column sums above. The window is
    // 1,000 wide, so the page fits in it.
    static constexpr float kWidth = 960;
    testsupport::TempFolder dir;
    // Declared before app and page and therefore destroyed after them: the server is still there
    // while they go.
    fakes::FakeWeb web;
    std::unique_ptr<App> app;
    std::unique_ptr<CampPage> page;
    int arenaCalls = 0;
    std::vector<std::string> opened;
};

TEST_F(CampPageTest, FirstDrawLoadsBothOnceAndFillsTheSession) {
    // The 200 ms delay keeps both replies out for the first frame, so the two checks after it
    // prove that the loads start together and not one after the other.
    serveCamp(kSnapshotBody, kExtraBody, 200);
    drawPage();
    EXPECT_TRUE(page->snapshotReply.valid());
    EXPECT_TRUE(page->extraReply.valid());
    ASSERT_TRUE(settle());
    EXPECT_EQ(web.count(kSnapshot), 1u);
    EXPECT_EQ(web.count(kExtra), 1u);
    EXPECT_TRUE(page->loaded);
    EXPECT_DOUBLE_EQ(app->session.gold, 70000);
    EXPECT_TRUE(page->extra.halloween_event);
    // Later draws ask for nothing more.
    for (int i = 0; i < 5; ++i) drawPage();
    EXPECT_EQ(web.count(kSnapshot), 1u);
}

// A refresh asked while the loads run starts none beside them, and one of each after them: a load
// under way may have been answered before the change the refresh is about. Asks that meet one
// running load make one more, not one each.
TEST_F(CampPageTest, ARefreshAskedWhileALoadRunsIsAnsweredByALaterLoad) {
    serveCamp(kSnapshotBody, kExtraBody, 300);
    drawPage();
    ASSERT_TRUE(page->snapshotReply.valid());
    page->refresh();
    page->refresh();
    ASSERT_TRUE(settle());
    // One load from the first frame and one for the two refreshes together, not three.
    EXPECT_EQ(web.count(kSnapshot), 2u);
    EXPECT_EQ(web.count(kExtra), 2u);
    // A refresh with nothing running starts one load of each.
    page->refresh();
    ASSERT_TRUE(settle());
    EXPECT_EQ(web.count(kSnapshot), 3u);
    EXPECT_EQ(web.count(kExtra), 3u);
}

// An extra-data reply that does not parse, or says no, keeps the previous record without a line.
TEST_F(CampPageTest, BadExtraDataRepliesKeepTheRecordWithoutALine) {
    ASSERT_TRUE(settle());
    ASSERT_TRUE(page->extra.halloween_event);
    // The third body is valid JSON and says the event is over: if a refusal were read like a
    // success, the flag would turn false. The first two fail before that, at parsing.
    for (const char* body : {"<html>kaputt</html>", "", R"({"ok":false,"halloween":{"event":false}})"}) {
        SCOPED_TRACE(body);
        // The snapshot stays good throughout, so a line in the log could only come from the extra
        // data.
        serveCamp(kSnapshotBody, body);
        testsupport::LogCapture log;
        page->refresh();
        ASSERT_TRUE(settle());
        EXPECT_TRUE(page->extra.halloween_event);
        EXPECT_EQ(log.text(), "");
    }
    // One load to begin with and one for each of the three bad bodies.
    EXPECT_EQ(web.count(kExtra), 4u);
}

TEST_F(CampPageTest, FailedLoadWaitsForTheReloadButton) {
    web.on("GET", kSnapshot, fakes::Reply{500, "<html>kaputt</html>", "text/html"});
    ASSERT_TRUE(settle());
    EXPECT_EQ(page->loadError, "Lagerstätte nicht ladbar (HTTP 500)");
    // A failure must not be retried by itself: the page draws many times a second and would send a
    // request with each frame.
    for (int i = 0; i < 5; ++i) drawPage();
    EXPECT_EQ(web.count(kSnapshot), 1u);
    serveCamp(kSnapshotBody, kExtraBody);
    // The reload button is centred across the page, with its middle at 33 + 240 + 13 = 286 from
    // the top.
    clickAt(ImVec2(kWidth / 2, 33 + 240 + 13));
    ASSERT_TRUE(settle());
    EXPECT_EQ(web.count(kSnapshot), 2u);
    EXPECT_TRUE(page->loaded);
    EXPECT_TRUE(page->loadError.empty());
}

TEST(CampActionReply, RulesByKindStatusAndBody) {
    setLanguage("de");
    // The order of the rules shows in the table. A transport error beats everything. For kind 3,
    // JSON with an "ok" decides even under a 302; failing that, status 300 to 399 counts as done,
    // wherever it points, and 299 and 400 just miss it. Kind 1, the gladiator switch, knows no
    // redirects: a body that is not JSON is an unexpected answer, and JSON without a true "ok" is
    // a refusal.
    struct Case {
        const char* name;
        int kind;
        long status;
        const char* body;
        const char* error;
        const char* redirect;
        // Set for a weapon equip. A redirect then turns from success into the note on the number
        // keys, marked as an error.
        bool hint;
        const char* text;
        bool isError;
    } cases[] = {
        {"transport error", 3, 0, "", "Timeout", "", false, "Verbindung fehlgeschlagen: Timeout", true},
        {"ok without message", 3, 200, R"({"ok":true})", "", "", false, "Erfolg!", false},
        {"refused without message", 3, 200, R"({"ok":false})", "", "", false, "Fehlgeschlagen.", true},
        {"message in markup", 3, 200, R"({"ok":false,"message":"<b>Zu wenig</b> Gold"})", "", "", false,
         "Zu wenig Gold", true},
        {"blank message falls back", 3, 200, R"({"ok":true,"message":"  \n "})", "", "", false, "Erfolg!", false},
        {"message of another type", 3, 200, R"({"ok":true,"message":null})", "", "", false, "Erfolg!", false},
        {"ok of another type", 3, 200, R"({"ok":"yes"})", "", "", false, "Fehlgeschlagen.", true},
        {"JSON with ok wins over a redirect", 3, 302, R"({"ok":false,"message":"Nein"})", "",
         "http://127.0.0.1:9/index.php?page=lager", false, "Nein", true},
        {"redirect back to the camp", 3, 302, "<html></html>", "", "http://127.0.0.1:9/index.php?page=lager", false,
         "Erfolg!", false},
        {"redirect after a weapon equip", 3, 303, "<html></html>", "", "http://127.0.0.1:9/index.php?page=lager&x=1",
         true, "Waffen werden in der Arena über die Tasten 1–9 ausgerüstet.", true},
        {"redirect to the sign-in page", 3, 302, "<html></html>", "", "http://127.0.0.1:9/index.php?page=login", false,
         "Erfolg!", false},
        {"redirect to another site", 3, 302, "", "", "http://evil.example/index.php?page=lager", false, "Erfolg!", false},
        {"redirect without a target", 3, 302, "", "", "", false, "Erfolg!", false},
        {"weapon equip answered by a redirect elsewhere", 3, 307, "", "", "index.php?page=arena", true,
         "Waffen werden in der Arena über die Tasten 1–9 ausgerüstet.", true},
        {"not modified", 3, 304, "", "", "", false, "Erfolg!", false},
        {"just below the redirects", 3, 299, "", "", "", false, "Aktion nicht ausgeführt (HTTP 299).", true},
        {"just above the redirects", 3, 400, "", "", "", false, "Aktion nicht ausgeführt (HTTP 400).", true},
        {"HTML with 200", 3, 200, "<html></html>", "", "", false, "Aktion nicht ausgeführt (HTTP 200).", true},
        {"JSON without ok", 3, 200, R"({"message":"x"})", "", "", false, "Aktion nicht ausgeführt (HTTP 200).", true},
        {"switch: not JSON", 1, 502, "<html>", "", "", false, "Unerwartete Antwort (HTTP 502).", true},
        {"switch: ok", 1, 200, R"({"ok":true})", "", "", false, "Erfolg!", false},
        {"switch: refused with empty message", 1, 200, R"({"ok":false,"message":""})", "", "", false,
         "Fehlgeschlagen.", true},
        {"switch: JSON that is not an object", 1, 200, "[1,2]", "", "", false, "Fehlgeschlagen.", true},
        {"switch: transport error", 1, 0, "", "refused", "", false, "Verbindung fehlgeschlagen: refused", true},
    };
    for (const Case& c : cases) {
        // A fresh response for each case, so no body or redirect of the case before is left in it.
        HttpResponse r;
        r.status = c.status;
        r.body = c.body;
        r.error = c.error;
        r.redirect = c.redirect;
        // "Erfolg!" is the caller's own success text; it appears only where the server sent no
        // usable message, that is none, a blank one or one that is not a string.
        const CampMessage m = campActionMessage(c.kind, r, "Erfolg!", c.hint);
        EXPECT_EQ(m.text, c.text) << c.name;
        EXPECT_EQ(m.isError, c.isError) << c.name;
    }
}

TEST(CampActionReply, StripMarkup) {
    // Tags vanish without a space in their place. A stray ">" is dropped too, which leaves the two
    // blanks round it: "a > b" becomes "a  b". A "<" that is never closed swallows the rest, and
    // blanks at the ends are trimmed, so "vorher <offen" gives "vorher".
    struct Strip {
        const char* in;
        const char* out;
    } strips[] = {{"<b>Hallo</b> Welt", "Hallo Welt"}, {"a > b", "a  b"}, {"vorher <offen", "vorher"},
                  {" \t<i></i>\r\n", ""},           {"", ""},          {"Nur Text", "Nur Text"}};
    for (const Strip& s : strips) EXPECT_EQ(stripMarkup(s.in), s.out) << s.in;
}

TEST_F(CampPageTest, EveryActionReplyReloadsAndItsMessageLastsSevenSeconds) {
    ASSERT_TRUE(settle());
    struct Case {
        // The fields are status, body, content type, delay in milliseconds and redirect target.
        fakes::Reply reply;
        const char* message;
        bool isError;
    } cases[] = {
        {fakes::Reply{302, "<html>ok</html>", "text/html", 0, "index.php?page=lager"}, "Erledigt.", false},
        {fakes::Reply{302, "<html>anmelden</html>", "text/html", 0, "index.php?page=login"}, "Erledigt.", false},
        {fakes::Reply{302, "<html>ok</html>", "text/html", 0, "index.php?page=schmied"}, "Erledigt.", false},
        {fakes::Reply{200, R"({"ok":false,"message":"<i>Nein</i>"})"}, "Nein", true},
    };
    // Counted from here because the first settle() has already loaded once; both loads stand at
    // the same number.
    size_t loads = web.count(kSnapshot);
    for (const Case& c : cases) {
        web.on("POST", "index.php?page=lager", c.reply);
        page->postAction({{"action", "repair_all_armor"}}, "Erledigt.");
        // The first action still holds the slot, so this one must be dropped rather than queued.
        // Neither its text nor its body may show up below.
        page->postAction({{"action", "dropped"}}, "nie"); // one at a time
        ASSERT_TRUE(settle());
        EXPECT_EQ(page->message, c.message);
        EXPECT_EQ(page->messageIsError, c.isError);
        // The clock does not move while settle() waits, so the end of the message can be compared
        // exactly: 100 + 7.
        EXPECT_DOUBLE_EQ(page->messageUntil, g_now + 7.0);
        // Raises the expected count as it compares; the next line relies on the raised value.
        EXPECT_EQ(web.count(kSnapshot), ++loads);
        EXPECT_EQ(web.count(kExtra), loads);
    }
    const auto bodies = actionBodies();
    ASSERT_EQ(bodies.size(), std::size(cases));
    for (const auto& b : bodies) EXPECT_EQ(b, "action=repair_all_armor");
}

TEST_F(CampPageTest, ServerMessagesStayOnOneLogLine) {
    ASSERT_TRUE(settle());
    testsupport::LogCapture log;
    // The \n stands in a raw string, so it reaches the page as a JSON escape and becomes a real
    // line break only when parsed. Written to the log as it is, it would start a line that looks
    // like a warning of the program's own.
    web.on("POST", "index.php?page=lager", fakes::Reply{200, R"({"ok":false,"message":"Nein\nWARN  gefälscht"})"});
    page->postAction({{"action", "repair_all_armor"}}, "Erledigt.");
    ASSERT_TRUE(settle());
    // The refused snapshot takes another way into the log than the action's reply, and has to
    // escape its message as well.
    web.on("GET", kSnapshot, fakes::Reply{200, R"({"ok":false,"message":"Gesperrt\r\nERROR x"})"});
    page->refresh();
    ASSERT_TRUE(settle());
    // The line break appears as the four characters \x0A, so the text stays readable and in one
    // piece.
    EXPECT_TRUE(log.contains("[camp] Aktion: Nein\\x0AWARN  gefälscht")) << log.text();
    EXPECT_TRUE(log.contains("[camp] Lagerstätte abgelehnt: Gesperrt\\x0D\\x0AERROR x")) << log.text();
    EXPECT_EQ(log.text().find("\nWARN  gefälscht"), std::string::npos);
}

TEST_F(CampPageTest, EquipTakesADoubleClickAndOneActionAtATime) {
    ASSERT_TRUE(settle());
    // 400 ms in real time, so the action is still out when the second double click below comes.
    fakes::Reply slow{302, "", "text/html", 400, "index.php?page=lager"};
    web.on("POST", "index.php?page=lager", slow);
    // The second armour row (not equipped), left of its buttons.
    const float rowH = inFrame([] { return camp::equipmentRowHeight(); });
    // Down one row and the gap of 2, then 20 into the second row. Here the row is inventory id 12.
    const ImVec2 row(20, armourTop() + rowH + 2 + 20);
    clickAt(row);
    EXPECT_FALSE(page->actionPending());
    doubleClick(row);
    ASSERT_TRUE(page->actionPending());
    // An armour piece sets no hint. With the hint set, the 302 of this reply would be shown as the
    // note on the number keys instead of "Ausgerüstet.".
    EXPECT_FALSE(page->equipWeaponHint);
    doubleClick(row); // in flight: nothing more
    ASSERT_TRUE(settle());
    const auto bodies = actionBodies();
    ASSERT_EQ(bodies.size(), 1u);
    EXPECT_EQ(bodies[0], "action=equip&inventory_id=12&client_snapshot=1");
    EXPECT_EQ(page->message, "Ausgerüstet.");
    // The equipped first row does not equip.
    doubleClick(ImVec2(20, armourTop() + 20));
    EXPECT_FALSE(page->actionPending());
}

TEST_F(CampPageTest, TrainingGoesThroughTheConfirmation) {
    ASSERT_TRUE(settle());
    web.on("POST", "index.php?page=lager", fakes::Reply{200, R"({"ok":true})"});
    // The second card's button inside the gladiator panel.
    const float z = 1, b10 = inFrame([] { return camp::lineHeight(10, true); }),
                r10 = inFrame([] { return camp::lineHeight(10, false); }),
                r8 = inFrame([] { return camp::lineHeight(8, false); });
    const ImVec2 mid = middleColumn();
    const float C2 = 0.46f * (kWidth - 32);
    const float W = C2 - 4 * z;
    const float y0 = mid.y + 2 * z + b10 + 6 * z + 3 * z;
    // The portrait block is as tall as the larger of 92 and nine lines of text, so the cards move
    // down when the font grows.
    const float cardTop = y0 + std::max(92 * z, 9 * (r10 + 3 * z)) + 3 * z + b10 + 6 * z + 3 * z;
    // Three cards with two gaps of 3 share W: at this width (422.88 - 6) / 3 = 138.96 each. The
    // target is then one card, one gap and half a card from the left.
    const float cardW = (W - 6 * z) / 3;
    const ImVec2 tier2(mid.x + 2 * z + cardW + 3 * z + cardW / 2, cardTop + 38 * z + 2 * r8 + 2 * z + 8 * z);

    app->session.gold = 59999; // one below the price
    clickAt(tier2);
    // The click only asks for the confirmation; these frames let the popup open and be laid out
    // before its button's place is read from it.
    drawPage();
    drawPage();
    EXPECT_EQ(page->confirmTitle, "ZU WENIG GOLD");
    EXPECT_EQ(page->confirmText, "Du benötigst 60.000 Gold, um diese Ausbildung zu beginnen.");
    EXPECT_FALSE(page->confirmAllowed);
    clickAt(modalButton(false)); // the only button: OK
    drawPage();
    const ImGuiWindow* modal = ImGui::FindWindowByName("##lager-modal");
    // ImGui keeps a window's record after it closes, so finding the name proves nothing; Active
    // tells whether it was drawn.
    EXPECT_TRUE(!modal || !modal->Active);
    EXPECT_TRUE(actionBodies().empty());

    // Together with 59,999 above this fixes the limit: exactly the price is enough.
    app->session.gold = 60000; // exactly the price
    clickAt(tier2);
    drawPage();
    drawPage();
    EXPECT_EQ(page->confirmTitle, "AUSBILDUNG STARTEN");
    EXPECT_TRUE(page->confirmAllowed);
    clickAt(modalButton(true));
    ASSERT_TRUE(settle());
    const auto bodies = actionBodies();
    ASSERT_EQ(bodies.size(), 1u);
    EXPECT_EQ(bodies[0], "action=train_char&target_level=2");
    EXPECT_EQ(page->message, "Ausbildung abgeschlossen.");
}

// The confirmation's buttons speak the player's language, all but "JA".
TEST_F(CampPageTest, TheConfirmationsButtonsAreTranslatedButYes) {
    ASSERT_TRUE(settle());
    setLanguage("es");
    const struct {
        // false is the form that only informs, with one button; true is the one that asks, with
        // two.
        bool allowed;
        std::vector<std::string> labels;
    } cases[] = {{false, {"Aceptar"}}, {true, {"JA", "CANCELAR"}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.allowed);
        // Filled in directly, so the test depends neither on the gold in the purse nor on where
        // the training cards lie.
        page->confirmTitle = "AUSBILDUNG STARTEN";
        page->confirmText = "Training?";
        page->confirmAllowed = c.allowed;
        // Taken up by the next frame, which opens the popup.
        page->confirmOpenRequest = true;
        drawPage();
        drawPage();
        const ImGuiWindow* modal = ImGui::FindWindowByName("##lager-modal");
        ASSERT_TRUE(modal && modal->Active);
        // Looks for the text in the popup's own draw list and in the buttons' label colour, so the
        // same word in the title or on the page behind would not count.
        for (const std::string& label : c.labels) EXPECT_TRUE(testsupport::drawsText(modal->DrawList, 0xff08121a, label)) << label;
        EXPECT_FALSE(testsupport::drawsText(modal->DrawList, 0xff08121a, "OK"));
        if (!c.allowed) clickAt(modalButton(false)); // OK closes it for the next case
    }
    // The language is one setting for the whole process, so it is put back for what runs next.
    setLanguage("de");
}

// The gold skin's twelve sparks glow warm tan: the colour is packed with red in the low byte.
TEST_F(CampPageTest, TheGoldSkinsSparksAreWarmTan) {
    ASSERT_TRUE(settle());
    drawPage();
    // tan counts the colour as it should be, blue the same three bytes with red and blue
    // exchanged.
    size_t tan = 0, blue = 0;
    const ImDrawData* dd = ImGui::GetDrawData();
    ASSERT_NE(dd, nullptr);
    for (int i = 0; i < dd->CmdListsCount; ++i)
        for (const ImDrawVert& v : dd->CmdLists[i]->VtxBuffer) {
            if (v.col >> 24 == 0) continue; // the soft edge of a filled circle
            // ImGui packs red lowest: 0x8cbad6 is red d6, green ba, blue 8c. Alpha is masked off,
            // so the strength of the glow does not matter.
            tan += (v.col & 0xFFFFFF) == 0x8cbad6;
            blue += (v.col & 0xFFFFFF) == 0xd6ba8c;
        }
    EXPECT_GT(tan, 0u);
    EXPECT_EQ(blue, 0u);
}

TEST_F(CampPageTest, HelmetTogglePostsOneAtATime) {
    ASSERT_TRUE(settle());
    fakes::Reply slow{200, R"({"ok":true})"};
    // Keeps the post in flight across both clicks below.
    slow.delayMs = 400;
    web.on("POST", "index.php?page=lager", slow);
    const ImVec2 mid = middleColumn();
    const float C2 = 0.46f * (kWidth - 32);
    const float panelBottom = mid.y + inFrame([&] { return camp::gladiatorPanelHeight(page->extra); });
    // The button is placed from the panel's lower right corner. Its right edge is that of the
    // inner width C2 - 4, and 81 back and 39 forward leads to its middle, x = 649.44 at this
    // width; its middle lies 16 above the panel's bottom.
    const ImVec2 button(mid.x + 2 + (C2 - 4) - 81 + 39, panelBottom - 2 - 28 + 4 + 10);
    clickAt(button);
    // The page flips the switch before the server has answered. It is looked at only before
    // settle(), as the reload brings back the fixed body, which says "not worn".
    EXPECT_TRUE(page->extra.halloween_worn); // shown at once
    EXPECT_TRUE(page->actionPending());
    clickAt(button); // disabled while in flight
    // A second click that got through would have flipped it back to false.
    EXPECT_TRUE(page->extra.halloween_worn);
    ASSERT_TRUE(settle());
    const auto bodies = actionBodies();
    ASSERT_EQ(bodies.size(), 1u);
    EXPECT_EQ(bodies[0], "action=halloween_helm_wear&worn=1");
    EXPECT_EQ(page->message, "Kürbishelm aufgesetzt.");
}

TEST_F(CampPageTest, ThumbnailsSwitchOwnedAndSendOthersToTheMarket) {
    ASSERT_TRUE(settle());
    fakes::Reply slow{200, R"({"ok":true})"};
    slow.delayMs = 300;
    web.on("POST", kSnapshot, slow);
    // Draws the thumbnails alone, without the rest of the page, so no reply is taken between the
    // clicks. The portraits are 54 apart: index 1 is clicked at y = 184 + 20 + 54 = 258.
    auto thumbs = [&](int index) {
        click(ImVec2(39, 184 + 20 + 54.0f * float(index)), [&] {
            page->drawThumbnails(ImVec2(0, 0));
            return false;
        });
    };
    thumbs(0); // the active one
    EXPECT_FALSE(page->actionPending());
    thumbs(2); // not owned
    // A gladiator of someone else's is not switched to; the page hands the market's query to its
    // callback and posts nothing.
    EXPECT_EQ(opened, std::vector<std::string>{"page=markt&cat=gladiatoren"});
    thumbs(1);
    EXPECT_TRUE(page->actionPending());
    // The same kind number that picks the switch's reply rules in campActionMessage.
    EXPECT_EQ(page->actionKind, 1);
    EXPECT_EQ(page->curtainState, 1);
    // The market link is closed too while a switch is in flight, so the number of opened pages
    // stays at one.
    thumbs(2);
    thumbs(1); // in flight: nothing
    EXPECT_EQ(opened.size(), 1u);
    // Replies are not taken while the curtain closes, and the test's clock stands still by itself.
    // Without this step settle() would wait until its deadline.
    g_now += 1.0; // past the closing
    ASSERT_TRUE(settle());
    const auto bodies = actionBodies();
    ASSERT_EQ(bodies.size(), 1u);
    // The id 0 is sent like any other; it must not be taken for "no gladiator".
    EXPECT_EQ(bodies[0], R"({"action":"switch_char","char_id":0})");
    EXPECT_EQ(page->message, "Gladiator gewechselt.");
}

// A server may list as many gladiators as a reply holds: a frame draws the portraits in view, and
// those stay where they were and answer their clicks.
TEST_F(CampPageTest, ALongListOfGladiatorsDrawsOnlyThePortraitsInView) {
    Json snapshot = Json::parse(kSnapshotBody);
    // Ids 4 to 1999 are 1,996 entries, and with the three of the body there are 1,999. The ids up
    // to 3 are listed out of order, but from index 3 on the id is the index plus one.
    for (int i = 4; i < 2000; ++i) snapshot["all_chars"].push_back({{"id", i}, {"name", "G" + std::to_string(i)}, {"is_owned", true}});
    serveCamp(snapshot.dump(), kExtraBody);
    ASSERT_TRUE(settle());
    ASSERT_EQ(page->snapshot.all_chars.size(), 1999u);
    // The counter runs on over all lists drawn before, so only the difference says what this one
    // frame laid out.
    const size_t before = listRowsLaidOut();
    inFrame([&] {
        page->drawThumbnails(ImVec2(0, 0));
        return 0.0f;
    });
    // 1,200 / 54 is a little over 22 portraits; 30 leaves room for one or two beyond the edges,
    // yet is far from 1,999.
    EXPECT_LT(listRowsLaidOut() - before, 30u) << "the portraits a 1,200-pixel window shows";
    // Index 4 lies at y = 420 and is id 5. Leaving out the hidden rows must not shift which
    // gladiator a place stands for.
    click(ImVec2(39, 184 + 20 + 54.0f * 4), [&] {
        page->drawThumbnails(ImVec2(0, 0));
        return false;
    });
    g_now += 1.0;
    ASSERT_TRUE(settle());
    const auto bodies = actionBodies();
    ASSERT_EQ(bodies.size(), 1u);
    EXPECT_EQ(bodies[0], R"({"action":"switch_char","char_id":5})");
}

TEST_F(CampPageTest, CurtainKeepsItsTimes) {
    ASSERT_TRUE(settle());
    web.on("POST", kSnapshot, fakes::Reply{200, R"({"ok":true})"});
    // Sets the clock to a moment and draws one frame there. The curtain works from the clock and
    // not from the number of frames, so it can be looked at at any point.
    auto at = [&](double t) {
        g_now = t;
        drawPage();
    };
    click(ImVec2(39, 184 + 20 + 54), [&] {
        page->drawThumbnails(ImVec2(0, 0));
        return false;
    });
    // The states follow each other in a ring: 1 closing for 0.7 s, 2 closed, 3 opening for 0.9 s,
    // 0 open.
    ASSERT_EQ(page->curtainState, 1);
    const double start = page->curtainStart;
    at(start + 0.35);
    // Half of the 0.7 s; the easing runs through 0.5 at half time, so the progress is 0.5 as well.
    EXPECT_NEAR(page->curtainProgress, 0.5f, 1e-4);
    // While closing nothing is polled: the reply waits.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    at(start + 0.5);
    // The server has had time to answer by now, but the slot is still full because the page has
    // not looked into it.
    EXPECT_TRUE(page->actionReply.valid());
    at(start + 0.7);
    EXPECT_EQ(page->curtainState, 2);
    // The start time is set anew at each change of state, so each stage is measured from its own
    // beginning.
    const double closed = page->curtainStart;
    // Replies come in; without a ready preview it stays closed for up to 3 s.
    for (const auto waitEnd = testsupport::waitDeadline(); (!idle()) && testsupport::beforeDeadline(waitEnd);) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        at(closed + 1.0);
    }
    ASSERT_TRUE(idle());
    at(closed + 2.9);
    EXPECT_EQ(page->curtainState, 2);
    EXPECT_FLOAT_EQ(page->curtainProgress, 1.0f);
    // The limit itself already opens the curtain; 2.9 did not.
    at(closed + 3.0);
    EXPECT_EQ(page->curtainState, 3);
    const double opening = page->curtainStart;
    at(opening + 0.45);
    EXPECT_NEAR(page->curtainProgress, 0.5f, 1e-4);
    at(opening + 0.9);
    EXPECT_EQ(page->curtainState, 0);
    EXPECT_FLOAT_EQ(page->curtainProgress, 0.0f);

    // A load that hangs keeps it closed no longer than 8 s.
    page->curtainState = 2;
    page->curtainStart = g_now;
    // Three real seconds are far longer than the two frames below take, so the load is still out
    // in both.
    serveCamp(kSnapshotBody, kExtraBody, 3000);
    page->refresh();
    const double hang = g_now;
    // Well past the 3 s from above: a load that is still running holds the curtain closed for
    // longer than a missing preview does.
    at(hang + 7.9);
    EXPECT_EQ(page->curtainState, 2);
    at(hang + 8.0);
    EXPECT_EQ(page->curtainState, 3);
}

TEST_F(CampPageTest, EmptyListsAndOrderOfWeapons) {
    ASSERT_TRUE(settle());
    // Parsed straight into the page, without a request; 200 is the status the parser is told.
    parseCampSnapshot(*page, R"({"ok":true,"weapon_items":[{"inventory_id":1},{"inventory_id":2},{"inventory_id":3},
{"inventory_id":4}]})", 200);
    auto ids = [&] {
        std::vector<int64_t> out;
        for (const CampItem* i : page->orderedWeapons()) out.push_back(i->inventory_id);
        return out;
    };
    // A blank record has no order, so the weapons come as the snapshot lists them.
    page->extra = CampExtra{};
    EXPECT_EQ(ids(), (std::vector<int64_t>{1, 2, 3, 4}));
    // The order names an id, 9, that the camp does not hold. It is passed over, 3 and 1 go to the
    // front, and the two weapons it leaves out follow as they were listed.
    page->extra.weapon_order = {3, 9, 1};
    EXPECT_EQ(ids(), (std::vector<int64_t>{3, 1, 2, 4}));
    // An empty list still takes one row's height. Three rows have two gaps between them: 3 * 50 +
    // 2 * 2 = 154.
    EXPECT_FLOAT_EQ(camp::listHeight(50, 0, 2), 50.0f);
    EXPECT_FLOAT_EQ(camp::listHeight(50, 3, 2), 154.0f);
    // The page never gets shorter than its 500 z panel.
    float used = 0;
    frame([&] { used = page->draw(ImVec2(0, 0), kWidth); });
    EXPECT_GE(used, 33 + 500.0f);
}

TEST_F(CampPageTest, WeaponOrderFollowsEverySnapshotTakenBetweenFrames) {
    ASSERT_TRUE(settle());
    auto ids = [&] {
        std::vector<int64_t> out;
        for (const CampItem* i : page->orderedWeapons()) out.push_back(i->inventory_id);
        return out;
    };
    // Builds a snapshot of exactly three weapons, so that length alone never tells one list from
    // the next.
    auto snapshotOf = [&](const char* a, const char* b, const char* c) {
        parseCampSnapshot(*page, std::string(R"({"ok":true,"weapon_items":[{"inventory_id":)") + a +
                                     R"(},{"inventory_id":)" + b + R"(},{"inventory_id":)" + c + "}]}",
                          200);
    };
    // Snapshots of one length follow each other with nothing drawn between two of them; a new
    // list may well sit where an old one was. Each is listed as it came.
    for (int round = 0; round < 4; ++round) {
        parseCampExtra(*page, R"({"ok":true})"); // no order of its own
        snapshotOf("4", "1", "2");
        EXPECT_EQ(ids(), (std::vector<int64_t>{4, 1, 2})) << round;
        // Nobody asks for the order between this snapshot and the next. An order remembered from
        // 4, 1, 2 has to be given up all the same.
        snapshotOf("7", "8", "9");
        snapshotOf("1", "2", "4");
        EXPECT_EQ(ids(), (std::vector<int64_t>{1, 2, 4})) << round;
        // A new order over the same snapshot counts too: 2 and 1 are named, and 4 follows because
        // it is not.
        parseCampExtra(*page, R"({"ok":true,"weapons":[{"inventory_id":2},{"inventory_id":1}]})");
        EXPECT_EQ(ids(), (std::vector<int64_t>{2, 1, 4})) << round;
        parseCampExtra(*page, R"({"ok":true,"weapons":[{"inventory_id":4},{"inventory_id":1}]})");
        // Replaces the order just parsed before anyone read it; only the last one may show.
        parseCampExtra(*page, R"({"ok":true,"weapons":[{"inventory_id":4},{"inventory_id":2}]})");
        EXPECT_EQ(ids(), (std::vector<int64_t>{4, 2, 1})) << round;
    }
    frame([&] { page->draw(ImVec2(0, 0), kWidth); });
    EXPECT_EQ(ids(), (std::vector<int64_t>{4, 2, 1}));
}

TEST(CampLayout, HelpersByTheirRules) {
    // Below one half the curve is 4t³, so 0.25 gives 0.0625; above it is the mirror image, so 0.75
    // gives 1 - 0.0625 = 0.9375. Times outside 0 to 1 are held at the ends.
    struct Ease {
        float t, v;
    } eases[] = {{-1, 0}, {0, 0}, {0.25f, 0.0625f}, {0.5f, 0.5f}, {0.75f, 0.9375f}, {1, 1}, {2, 1}};
    for (const Ease& e : eases) EXPECT_NEAR(camp::easeInOutCubic(e.t), e.v, 1e-6) << e.t;
    // Only A to Z change. The umlauts are several bytes each in UTF-8, and touching single bytes
    // would break them.
    EXPECT_EQ(camp::toLowerAscii("MaGnUs ÄÖ"), "magnus ÄÖ");
    // Names match regardless of case, and "Magnus Versus" goes to magnus although versus is in it
    // as well. Tiers are held within 1 to 3: 7 becomes 3 and 0 becomes 1. Versus at tier 3 has a
    // file name of another pattern, Valeria and Valerias are kept apart, and an unknown name gives
    // an empty path.
    struct Model {
        const char* name;
        int tier;
        const char* path;
    } models[] = {
        {"Magnus Versus", 1, "assets/models/magnus_tier1/magnus_tier1_idle.glb"},
        {"magnus", 7, "assets/models/magnus_tier3/magnus_tier3_idle.glb"},
        {"Priscus", 0, "assets/models/priscus_tier1/priscus_tier1_idle.glb"},
        {"Versus", 2, "assets/models/versus_tier2/versus_tier2_idle.glb"},
        {"Versus", 3, "assets/models/versus_tier3/versus_idle.glb"},
        {"Valeria", 3, "assets/models/neu/neu_idle.glb"},
        {"Valerias", 2, "assets/models/valerias_tier2/valerias_tier2_idle.glb"},
        {"Fremder", 1, ""},
    };
    for (const Model& m : models) EXPECT_EQ(camp::gladiatorModelPath(m.name, m.tier), m.path) << m.name << m.tier;
}

TEST(CampRows, ShotsOfARangedWeaponSaturate) {
    // Fractions are cut off towards zero, so 12.9 gives 12 and -3.5 gives -3. Values beyond the
    // range stop at its ends and NaN gives 0. A plain cast of such values to an integer is
    // undefined in C++.
    struct Case {
        double durability;
        int32_t shots;
    } cases[] = {{12.9, 12}, {0, 0}, {-3.5, -3}, {1e300, INT32_MAX}, {-1e300, INT32_MIN},
                 {std::numeric_limits<double>::infinity(), INT32_MAX}, {std::nan(""), 0}};
    for (const Case& c : cases) {
        CampItem item;
        item.durability = c.durability;
        EXPECT_EQ(itemShotCount(item), c.shots) << c.durability;
    }
}

} // namespace

namespace {

// A snapshot whose armour list holds count entries (objects with an id each, or bare zeros).
std::string wideSnapshot(size_t count, bool objects) {
    std::string body = R"({"ok":true,"character_id":1,"armor_items":[)";
    for (size_t i = 0; i < count; ++i) {
        if (i > 0) body += ',';
        // A bare zero is valid JSON but no item, and with its comma takes just two bytes, so the
        // length of the reply follows directly from count.
        body += objects ? R"({"inventory_id":)" + std::to_string(i + 1) + "}" : std::string("0");
    }
    return body + "]}";
}

} // namespace

// Wide replies cost neither gigabytes nor frames: one above the page reply limit is refused and the
// page shows its failure; an over-long list is cut with one log line; the page keeps drawing.
TEST_F(CampPageTest, WideRepliesAreRefusedOrCut) {
    struct Case {
        const char* name;
        std::string body;
        bool loads;
        size_t armour;
        std::string logLine;
    };
    // The first body has half the limit plus one zeros at two bytes each, which is over the limit.
    // The second is cut to the allowed length and each entry kept is an item. The third is cut the
    // same way, but zeros are not items, so the armour list ends up empty although the load
    // succeeds.
    const std::vector<Case> cases = {
        {"above the reply limit", wideSnapshot(Http::kReplyMaxBytes / 2 + 1, false), false, 0, "Antwort zu gross"},
        {"long list of items", wideSnapshot(kReplyMaxArrayLength + 7, true), true, kReplyMaxArrayLength,
         "Liste mit " + std::to_string(kReplyMaxArrayLength + 7) + " Einträgen, nur " +
             std::to_string(kReplyMaxArrayLength) + " übernommen"},
        {"long list of zeros", wideSnapshot(1000000, false), true, 0,
         "Liste mit 1000000 Einträgen, nur " + std::to_string(kReplyMaxArrayLength) + " übernommen"},
    };
    for (const Case& c : cases) {
        serveCamp(c.body, kExtraBody);
        // A new page for each case, so neither the loaded flag nor items nor an error text carry
        // over. It comes with its own clock, which is why the test's clock is set again.
        page = std::make_unique<CampPage>(*app, [] {}, [](const std::string&) {});
        page->clock = testClock;
        testsupport::LogCapture log;
        ASSERT_TRUE(settle()) << c.name;
        EXPECT_EQ(page->loaded, c.loads) << c.name;
        EXPECT_EQ(page->snapshot.armor_items.size(), c.armour) << c.name;
        EXPECT_EQ(testsupport::occurrences(log.text(), c.logLine), 1u) << c.name << ": one line per reply";
        if (!c.loads) {
            EXPECT_FALSE(page->loadError.empty()) << c.name;
            EXPECT_TRUE(hasColour(drawn([&] { page->draw(ImVec2(0, 0), kWidth); }), 0xff6060ff)) << c.name;
        }
    }
}

// The upgrade window against the development server's camp: what its buttons say an upgrade costs
// is what the camp takes from the purse, for a premium player's chosen target (levels 12 to 15 of
// the iron helmet: 563 silver) and for one and ten levels of the plain table.
TEST_F(CampPageTest, TheUpgradePriceShownIsThePriceTheSampleCampTakes) {
    ASSERT_TRUE(loadSampleCamp());
    struct Case {
        const char* name;
        bool premium;
        int64_t item;
        bool weapon;
        int32_t target;
        // 1 buys one level, 2 buys ten and 3 goes to the chosen target. The number is also the end
        // of the button's id below.
        int kind; // the window's button
    };
    const Case cases[] = {{"premium target", true, 101, false, 15, 3},
                          {"ten levels", false, 111, true, 0, 2},
                          {"one level", false, 102, false, 0, 1}};
    for (const Case& k : cases) {
        const CampItem* item = campItem(k.item, k.weapon);
        ASSERT_NE(item, nullptr) << k.name;
        // Copied now, because the reload after the upgrade replaces the list that item points
        // into.
        const int32_t level = item->level;
        ASSERT_TRUE(page->extra.items.count(k.item)) << k.name;
        // Set on the page directly and again in each case, since a reload brings the server's own
        // record.
        page->extra.upgrade_premium = k.premium;
        // Only the plan's prices are used here, so the item's present value can be passed as 0.
        const UpgradePlan plan = planUpgrade(page->extra, page->extra.items[k.item], k.weapon, level, 0, k.target);
        const double shown = k.kind == 3 ? plan.targetPrice : k.kind == 2 ? plan.tenPrice : plan.onePrice;
        if (k.kind == 3) EXPECT_DOUBLE_EQ(shown, 563) << k.name;

        g_now += 10; // past the last upgrade's cool-down
        page->upgradeInventoryId = k.item;
        page->upgradeIsWeapon = k.weapon;
        page->upgradeTargetLevel = k.kind == 3 ? k.target : level + 1;
        page->upgradeOpenRequest = true;
        drawPage();
        const double before = app->session.silver;
        // The purse has to hold more than the price, or a refusal would hide whether the two
        // amounts agree.
        ASSERT_GT(before, shown) << k.name;
        // The button's place is the UI library's: found by hovering over the window.
        ImGuiWindow* w = ImGui::FindWindowByName("##upgrade-modal");
        ASSERT_TRUE(w && w->Active) << k.name;
        // ImGui makes an id from the window and the label, so the button can be named without
        // knowing where it lies.
        const ImVec2 at = hoveredSpot(w, w->GetID(("##up-btn" + std::to_string(k.kind)).c_str()));
        ASSERT_GE(at.x, 0) << k.name;
        clickAt(at);
        ASSERT_TRUE(page->upgradeReply.valid()) << k.name;
        ASSERT_TRUE(settle()) << k.name;
        awaitUpgradeReply();
        EXPECT_DOUBLE_EQ(before - app->session.silver, shown) << k.name;
        // Green marks a success; the message is printed if the camp refused.
        EXPECT_EQ(page->upgradeMessageColor, rgbToCol32(0x00FF00)) << k.name << ": " << page->upgradeMessage;
        ASSERT_TRUE(settle()) << k.name;
    }
}

// The upgrade window against the development server's camp: the table's first row goes on from the
// strength or protection the window names as the item's own, and one level bought brings the
// row's value, for an armour piece and a weapon.
TEST_F(CampPageTest, TheUpgradeTableGoesOnFromTheValueShownAndAnUpgradeBringsIt) {
    ASSERT_TRUE(loadSampleCamp());
    struct Case {
        const char* name;
        int64_t item;
        bool weapon;
    };
    const Case cases[] = {{"armour", 102, false}, {"weapon", 111, true}};
    // The value the window's "Aktueller Schutz" or "Aktuelle Angriffsstärke" line names.
    auto shown = [&](const Case& k) {
        return k.weapon ? page->extra.weapons.at(k.item).display_strength : page->extra.armor_defense.at(k.item);
    };
    for (const Case& k : cases) {
        const CampItem* item = campItem(k.item, k.weapon);
        ASSERT_NE(item, nullptr) << k.name;
        const int32_t level = item->level;
        // A copy, for the same reason as the level: the plan and the checks go on using it after
        // the upgrade has reloaded the page.
        const CampItemConfig cfg = page->extra.items.at(k.item);
        const double current = shown(k);
        // The value worked out from the level has to agree with the one the server sent for
        // display; otherwise the table would start from another number than the window names.
        EXPECT_NEAR(upgradeLevelValue(cfg, k.weapon, page->extra.gold_armor_ramp_level, level, 0), current, 1e-6)
            << k.name;
        // The target is one level on, so the first row is the level about to be bought.
        const UpgradePlan plan = planUpgrade(page->extra, cfg, k.weapon, level, current, level + 1);
        ASSERT_FALSE(plan.rows.empty()) << k.name;
        EXPECT_GT(plan.rows[0].value, current) << k.name;

        g_now += 10; // past the last upgrade's cool-down
        // Sent past the window, with the fields for a single level; the test is about the values
        // and not the buttons.
        page->postUpgrade({{"action", "upgrade_item"}, {"inventory_id", std::to_string(k.item)}, {"upgrade_amount", "1"},
                           {"ajax", "1"}});
        ASSERT_TRUE(page->upgradeReply.valid()) << k.name;
        awaitUpgradeReply();
        ASSERT_TRUE(settle()) << k.name;
        // Looked up anew, as the earlier pointer belongs to the snapshot before the reload.
        ASSERT_EQ(campItem(k.item, k.weapon)->level, level + 1) << k.name << ": " << page->upgradeMessage;
        EXPECT_NEAR(shown(k), plan.rows[0].value, 1e-6) << k.name;
    }
    EXPECT_EQ(actionBodies(), (std::vector<std::string>{"action=upgrade_item&inventory_id=102&upgrade_amount=1&ajax=1",
                                                        "action=upgrade_item&inventory_id=111&upgrade_amount=1&ajax=1"}));
}

// The repair window against the development server's camp: the gold its cost line names for the
// chosen share is the gold the camp takes from the purse, for armour (its own full-repair price)
// and for weapons (their share of a full repair), a part and the whole of what is worn.
TEST_F(CampPageTest, TheRepairCostShownIsTheGoldTheSampleCampTakes) {
    // The cases build on each other, as the camp keeps each repair. The breastplate goes from 62 %
    // to 87 % for 25 % of 40 = 10 gold. The missing 13 % are then 5.2, rounded up to 6. A full
    // weapon repair is 900 / 2 = 450: a tenth costs 45, and the axe's missing 99.7 % are 448.65,
    // so 449.
    ASSERT_TRUE(loadSampleCamp());
    struct Case {
        const char* name;
        int64_t item;
        bool weapon;
        int32_t percent;
        double cost; // what the window says for the sample item
    };
    // The breastplate at 62 %, 40 gold for a full repair; the sword at 88 % and the axe at 0.3 %,
    // 900 gold for two full repairs.
    const Case cases[] = {{"armour, a quarter", 102, false, 25, 10},
                          {"armour, the rest", 102, false, 100, 6},
                          {"weapon, a tenth", 111, true, 10, 45},
                          {"weapon, the whole", 112, true, 100, 449}};
    for (const Case& k : cases) {
        const CampItem* item = campItem(k.item, k.weapon);
        ASSERT_NE(item, nullptr) << k.name;
        // As the row's "Reparieren" opens it.
        page->repairInventoryId = k.item;
        page->repairIsWeapon = k.weapon;
        page->repairItemName = item->name;
        // A weapon's wear stands in the snapshot, an armour piece's in the extra data.
        page->repairDurability = k.weapon ? item->durability : page->extra.items.at(k.item).dur;
        page->repairState = 0;
        page->repairOpenRequest = true;
        // More than the item lacks may be asked for, as 100 is for the breastplate at 87 %; the
        // cost covers only what is missing.
        page->setRepairPercent(k.percent);
        drawPage();
        const int32_t shown = page->repairCost();
        EXPECT_EQ(shown, k.cost) << k.name;
        const double before = app->session.gold;
        ASSERT_GT(before, shown) << k.name;
        // OK, found by hovering over the window; then the countdown runs out.
        ImGuiWindow* w = ImGui::FindWindowByName("##repair-modal");
        ASSERT_TRUE(w && w->Active) << k.name;
        const ImVec2 at = hoveredSpot(w, w->GetID("##rep-ok"));
        ASSERT_GE(at.x, 0) << k.name;
        clickAt(at);
        // OK does not send anything yet: state 1 is a countdown on the page's clock, and the
        // request goes out in the first frame after it.
        ASSERT_EQ(page->repairState, 1) << k.name;
        g_now += 3.5;
        drawPage();
        ASSERT_TRUE(page->repairReply.valid()) << k.name;
        const auto end = testsupport::waitDeadline();
        while (page->repairState != 3 && std::chrono::steady_clock::now() < end) drawPage();
        // State 3 is the success; a refusal goes back to state 0, as the two-line test below
        // shows.
        ASSERT_EQ(page->repairState, 3) << k.name << ": " << page->repairStatus;
        ASSERT_TRUE(settle()) << k.name;
        EXPECT_DOUBLE_EQ(before - app->session.gold, shown) << k.name;
        g_now += 3.5; // the window closes
        drawPage();
    }
}

// A refusal whose message runs over two lines, in the repair window and in both forms of the
// upgrade window: each line is centred on its own, and the buttons start below the second.
TEST_F(CampPageTest, AMessageOfTwoLinesIsCentredLineByLineAboveTheButtons) {
    ASSERT_TRUE(loadSampleCamp());
    // Takes the place of the sample camp's own answer to the posts, so each repair and upgrade
    // below is refused. The \n is a JSON escape and becomes a real line break in the message.
    web.on("POST", "index.php?page=lager", {200, R"({"ok":false,"message":"Reparatur abgelehnt.\nZu wenig Gold."})"});
    struct Case {
        const char* name;
        const char* window;
        ImU32 message;
        ImU32 label; // a button's label and its colour
        const char* button;
        bool premium;
    };
    const Case cases[] = {{"repair", "##repair-modal", 0xFF6080A0, 0xFFA0D5E8, "ABBRECHEN", false},
                          {"upgrade table", "##upgrade-modal", rgbToCol32(0xFF0000), 0xFFA0D5E8, "ABBRECHEN", false},
                          {"premium upgrade", "##upgrade-modal", rgbToCol32(0xFF0000), 0xFF08121A, "JETZT UPGRADEN",
                           true}};
    for (const Case& k : cases) {
        const CampItem* item = campItem(102, false);
        ASSERT_NE(item, nullptr);
        // Made a string because comparing two char pointers would compare addresses, not names.
        if (k.window == std::string("##repair-modal")) {
            // As the row's "Reparieren" opens it; a share, then OK's countdown runs out.
            page->repairInventoryId = 102;
            page->repairIsWeapon = false;
            page->repairItemName = item->name;
            page->repairDurability = page->extra.items.at(102).dur;
            page->repairState = 0;
            page->repairOpenRequest = true;
            page->setRepairPercent(25);
            drawPage();
            // Puts the window at the end of its countdown, so the next frame sends the request
            // without a click on OK or a wait.
            page->repairState = 1;
            page->repairStateUntil = g_now;
            drawPage();
            const auto end = testsupport::waitDeadline();
            while (page->repairState != 0 && std::chrono::steady_clock::now() < end) drawPage();
            // After a refusal the window stays open for another try, with the message in it.
            ASSERT_EQ(page->repairState, 0) << k.name;
        } else {
            page->extra.upgrade_premium = k.premium;
            page->upgradeInventoryId = 102;
            page->upgradeIsWeapon = false;
            page->upgradeTargetLevel = item->level + 1;
            // Cleared so that the message found below can only come from this case's own reply.
            page->upgradeMessage.clear();
            page->upgradeOpenRequest = true;
            drawPage();
            page->postUpgrade({{"action", "upgrade_item"}, {"inventory_id", "102"}, {"upgrade_amount", "1"}, {"ajax", "1"}});
            awaitUpgradeReply();
            ASSERT_FALSE(page->upgradeReply.valid()) << k.name;
        }
        // One more frame, so the message is surely among what the window last drew.
        drawPage();
        ImGuiWindow* w = ImGui::FindWindowByName(k.window);
        ASSERT_TRUE(w && w->Active) << k.name;
        const float centre = w->Pos.x + w->Size.x / 2;
        const testsupport::DrawnLine* first = nullptr;
        const testsupport::DrawnLine* second = nullptr;
        // The lines are picked by the message's colour. first and second point into this list, so
        // it has to outlive them.
        const std::vector<testsupport::DrawnLine> lines = testsupport::drawnLines(w->DrawList, k.message);
        for (const testsupport::DrawnLine& l : lines) {
            if (l.text == "Reparatur abgelehnt.") first = &l;
            if (l.text == "Zu wenig Gold.") second = &l;
        }
        ASSERT_TRUE(first && second) << k.name;
        EXPECT_GT(second->top, first->top) << k.name;
        // Each line is measured by itself: a block centred as a whole would leave the shorter
        // second line off the middle. Three pixels allow for rounding and the edges of the
        // letters.
        for (const testsupport::DrawnLine* l : {first, second})
            EXPECT_NEAR((l->min.x + l->max.x) / 2, centre, 3) << k.name << ": " << l->text;
        bool below = false;
        // Matched as a part of the line, because a button's label may carry more than this text.
        for (const testsupport::DrawnLine& l : testsupport::drawnLines(w->DrawList, k.label))
            if (l.text.find(k.button) != std::string::npos) below = l.min.y > second->max.y;
        EXPECT_TRUE(below) << k.name << ": the button lies below the message";
    }
    const std::string upgrade = "action=upgrade_item&inventory_id=102&upgrade_amount=1&ajax=1";
    // One repair and two upgrades, one post per case, so no window sent its request twice.
    EXPECT_EQ(actionBodies(), (std::vector<std::string>{"action=repair_armor&ajax=1&inventory_id=102&repair_percent=25",
                                                        upgrade, upgrade}));
}
