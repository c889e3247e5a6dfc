// The upgrade and repair price rules as tables, and the replies of the two windows' own requests.
#include "shell/app.h"
#include "pages/camp/camp_page.h"
#include "pages/camp/camp_prices.h"
#include "tests/fakes/fake_web.h"
#include "tests/fakes/headless_ui.h"
#include "tests/fakes/test_support.h"
#include "ui/localization.h"
#include "ui/widgets.h"
#include "tests/fakes/http_environment.h"

#include <GLFW/glfw3.h>
#include <imgui_internal.h>

#include <chrono>
#include <climits>
#include <future>
#include <memory>
#include <thread>
#include "tests/fakes/wait_limit.h"

namespace {

// Sets just the two ends of the cost curve and leaves the rest of the config at its defaults. The
// price of reaching level 2 is c1 and that of reaching level 250 is c250.
CampItemConfig curve(double c1, double c250) {
    CampItemConfig c;
    c.cost_l1 = c1;
    c.cost_l250 = c250;
    return c;
}

TEST(UpgradePrices, StepsAlongTheCurveAndWithout) {
    const CampItemConfig c = curve(100, 1000000);
    // Index i holds the price of reaching level i + 2, since level 1 costs nothing. The figures
    // fit a rise of 31.6 per level with each step rounded up: level 4 is 100 + 2 * 31.6 = 163.2,
    // charged as 164.
    const double expected[] = {100, 132, 164, 195, 227, 258, 290, 322, 353, 385};
    for (int i = 0; i < 10; ++i) EXPECT_DOUBLE_EQ(upgradeStepCost(c, 1.0, i + 2), expected[i]) << i + 2;
    CampExtra x;
    const UpgradePlan plan = planUpgrade(x, c, true, 1, 0, 11);
    ASSERT_EQ(plan.rows.size(), 10u);
    // The ten rounded steps add up to 2426. Unrounded they come to 10 * 100 + 45 * 31.6 = 2422, so
    // the two totals differ by 4 for the same ten levels, and neither may be derived from the
    // other.
    EXPECT_DOUBLE_EQ(plan.tenPrice, 2426);
    EXPECT_DOUBLE_EQ(plan.targetPrice, 2422); // the closed form is rounded once

    CampItemConfig flat;
    // With step_base alone the price is base * level * factor, where level is the one being
    // reached: 500 * 3 = 1500 for level 3, and 2250 with a factor of 1.5.
    flat.step_base = 500;
    EXPECT_DOUBLE_EQ(upgradeStepCost(flat, 1.0, 2), 1000);
    EXPECT_DOUBLE_EQ(upgradeStepCost(flat, 1.0, 3), 1500);
    EXPECT_DOUBLE_EQ(upgradeStepCost(flat, 1.5, 3), 2250);
    // The product is taken in 64 bits.
    flat.step_base = INT_MAX;
    EXPECT_DOUBLE_EQ(upgradeStepCost(flat, 1.0, 250), 250.0 * INT_MAX);
    struct Cost {
        int32_t level;
        double cost;
    } costs[] = {{-4, 0}, {1, 0}, {2, 100}, {300, 1000000}};
    // Levels outside the curve are held at its ends: 1 and below cost 0, and 300 costs the same as
    // 250. The tolerance allows for floating-point error in the unrounded curve.
    for (const Cost& k : costs) EXPECT_NEAR(upgradeCost(100, 1000000, k.level), k.cost, 1e-6) << k.level;
}

TEST(UpgradePrices, PlansAtTheTopLevels) {
    CampExtra x;
    const CampItemConfig c = curve(100, 1000000);
    const UpgradePlan at245 = planUpgrade(x, c, true, 245, 0, 0);
    // Only levels 246 to 250 are left, so the price for ten levels covers just those five and
    // equals the running total in the last row.
    ASSERT_EQ(at245.rows.size(), 5u);
    EXPECT_DOUBLE_EQ(at245.tenPrice, at245.rows.back().cumulativeCost);
    const UpgradePlan at250 = planUpgrade(x, c, true, 250, 0, 400);
    EXPECT_TRUE(at250.rows.empty());
    EXPECT_DOUBLE_EQ(at250.tenPrice, 0);
    // With no level left the row list is empty, yet onePrice still quotes the step to 250. The
    // requested target of 400 is pulled back to 250, and so is minTarget, which would otherwise be
    // one above the current level.
    EXPECT_DOUBLE_EQ(at250.onePrice, upgradeStepCost(c, 1.0, 250));
    EXPECT_EQ(at250.minTarget, 250);
    EXPECT_EQ(at250.target, 250);
    EXPECT_DOUBLE_EQ(at250.targetPrice, 0);
    // A target below the minimum counts as the minimum.
    EXPECT_EQ(planUpgrade(x, c, true, 10, 0, 3).target, 11);
}

TEST(UpgradePrices, ValuesByCurveRampOrFivePerLevel) {
    CampItemConfig armour;
    armour.def_l1 = 10;
    armour.def_l250 = 259;
    armour.iron_def_l1 = 20;
    armour.iron_def_l250 = 767;
    armour.is_gold = true;
    // The plain curve gains (259 - 10) / 249 = 1 per level, so level 99 gives 10 + 98 = 108. From
    // level 100 gold armour moves to the iron curve, which gains 3 per level and is still counted
    // from level 1: 20 + 3 * 99 = 317, a jump rather than a smooth join.
    struct Case {
        int32_t level;
        double value;
    } cases[] = {{1, 10}, {99, 108}, {100, 20 + 747.0 * 99 / 249}, {250, 767}};
    for (const Case& k : cases)
        EXPECT_NEAR(upgradeLevelValue(armour, false, 100, k.level, 0), k.value, 1e-9) << k.level;
    armour.is_gold = false; // no ramp for ordinary armour
    EXPECT_NEAR(upgradeLevelValue(armour, false, 100, 250, 0), 259, 1e-9);
    const CampItemConfig none;
    // Without any curve the value depends on the previous one and not on the level: 40 + 5 = 45.
    // In a plan each row builds on the row before it, hence 45 and then 50.
    EXPECT_DOUBLE_EQ(upgradeLevelValue(none, true, 100, 7, 40), 45);
    CampExtra x;
    const UpgradePlan plan = planUpgrade(x, none, false, 3, 40, 0);
    EXPECT_DOUBLE_EQ(plan.rows[0].value, 45);
    EXPECT_DOUBLE_EQ(plan.rows[1].value, 50);
}

TEST(RepairPrices, ByKindShareAndConfiguration) {
    CampExtra x;
    CampItemConfig plain, gold, suite, full;
    gold.is_gold = true;
    suite.armor_suite = true;
    full.repair_gold_full = 40;
    // The gain is the smaller of the chosen share and the durability still lacking, and the cost
    // follows the gain: a weapon pays 9 per point, so 25 points cost 225 and the 10 points left at
    // 90 % cost 90. A full repair price is charged in proportion, 40 * 50 / 100 = 20. A null
    // config must give the same price as an entry with default values.
    struct Case {
        const char* name;
        const CampItemConfig* cfg;
        bool weapon;
        int32_t level;
        double durability;
        int32_t share;
        double gain;
        int32_t cost;
    } cases[] = {
        {"weapon 60 % with 25 %", nullptr, true, 1, 60, 25, 25, 225},
        {"weapon 90 % with 25 %: gain capped", nullptr, true, 1, 90, 25, 10, 90},
        {"no share chosen", nullptr, true, 1, 60, 0, 0, 0},
        {"armour level 10 without an entry", nullptr, false, 10, 50, 100, 50, 285},
        {"armour level 10, plain entry", &plain, false, 10, 50, 100, 50, 285},
        {"gold armour: factor 0.06", &gold, false, 10, 50, 100, 50, 570},
        {"armour suite", &suite, false, 10, 50, 100, 50, 550},
        {"full repair price", &full, false, 10, 50, 100, 50, 20},
        {"already whole", nullptr, false, 10, 100, 50, 0, 0},
    };
    for (const Case& c : cases) {
        const RepairQuote q = repairQuote(x, c.cfg, c.weapon, c.level, c.durability, c.share);
        EXPECT_DOUBLE_EQ(q.gain, c.gain) << c.name;
        EXPECT_EQ(q.cost, c.cost) << c.name;
    }
    // Changed only after the table has run, because every case above shares x and relies on its
    // default multiplier.
    x.repair_cost_mul = 1e300; // saturates instead of overflowing
    EXPECT_EQ(repairQuote(x, nullptr, true, 1, 0, 100).cost, INT32_MAX);
}

TEST(TranslatedFormats, UsedOnlyWithTheSameConversions) {
    // A translated string is used as a printf format with the arguments of the German one, so the
    // conversions must agree in kind and order. Swapping %s and %.1f would make printf read a
    // double as a pointer. The comparison is strict, so %d and %i differ although both take an
    // int, while text around a literal %% is free to change.
    struct Case {
        const char* german;
        const char* other;
        bool same;
    } cases[] = {
        {"Haltbarkeit: %.1f%% – %s Gold (+%.1f %%)", "Durability: %.1f%% – %s gold (+%.1f %%)", true},
        {"Haltbarkeit: %.1f%% – %s Gold", "Durability: %s%% – %.1f gold", false},
        {"(Level %d) %s", "(Level %d)", false},
        {"%d", "%i", false},
        {"100%%", "100 %%", true},
    };
    for (const Case& c : cases) EXPECT_EQ(sameConversions(c.german, c.other), c.same) << c.other;
    setLanguage("de");
    EXPECT_STREQ(matchingFormat("Aktueller Schutz (Level %d) beträgt %s Schutzpunkte."),
                 "Aktueller Schutz (Level %d) beträgt %s Schutzpunkte.");
}

// Stands in for real time in the window tests, so countdowns and cool-downs move only when a test
// changes it. Being global it keeps its value between tests, which is why SetUp puts it back to
// 50.
double g_clock = 50;
double pricesClock() { return g_clock; }

class CampWindows : public testsupport::HeadlessUiTest {
protected:
    // The base fixture comes first, and the fake server has to be running before its base URL goes
    // into the config. The one weapon, id 5 at level 20, is the item the window tests refer to by
    // that id.
    void SetUp() override {
        HeadlessUiTest::SetUp();
        setLanguage("de");
        setUiZoom(1.0f);
        ASSERT_TRUE(web.start());
        web.on("POST", "index.php?page=lager", fakes::Reply{200, R"({"ok":true})"});
        Config c;
        c.api_base = web.baseUrl() + "api/";
        c.web_base = web.baseUrl();
        c.settings_path = (dir / "launcher_settings.json").string();
        app = std::make_unique<App>(c);
        page = std::make_unique<CampPage>(*app, nullptr, nullptr);
        page->clock = pricesClock;
        g_clock = 50;
        page->snapshot.weapon_items.push_back(CampItem{5, "Gladius", 20});
    }
    void TearDown() override {
        // The page holds a reference to the app, so it goes first. It is also gone before the base
        // fixture tears down the UI it draws with.
        page.reset();
        HeadlessUiTest::TearDown();
    }
    // Returns a future that is already fulfilled, so the page can take the reply at once without a
    // server or a wait. The shared state outlives the local promise.
    static std::future<HttpResponse> ready(long status, const std::string& body, const std::string& error = {}) {
        std::promise<HttpResponse> p;
        HttpResponse r;
        r.status = status;
        r.body = body;
        r.error = error;
        p.set_value(r);
        return p.get_future();
    }
    // Bodies of the POST requests that reached the fake server, in order of arrival. Other methods
    // are left out.
    std::vector<std::string> posts() const {
        std::vector<std::string> out;
        for (const auto& r : web.requests())
            if (r.method == "POST") out.push_back(r.body);
        return out;
    }
    testsupport::TempFolder dir;
    fakes::FakeWeb web;
    std::unique_ptr<App> app;
    std::unique_ptr<CampPage> page;
};

TEST_F(CampWindows, UpgradeReplies) {
    struct Case {
        const char* name;
        const char* body;
        const char* error;
        const char* message;
        bool success;
    } cases[] = {
        {"ok with values", R"({"ok":true,"gold":10,"silver":20,"level":21,"message":"<b>Gut</b>"})", "", "Gut", true},
        {"ok without values", R"({"ok":true})", "", "", true},
        {"refused with message", R"({"ok":false,"message":"Zu teuer"})", "", "Zu teuer", false},
        {"refused without message", R"({"ok":false})", "", "Fehler beim Upgrade.", false},
        {"not JSON", "<html>", "", "Fehler beim Upgrade.", false},
        {"not an object", "[true]", "", "Fehler beim Upgrade.", false},
        {"ok as text", R"({"ok":"true"})", "", "Fehler beim Upgrade.", false},
        {"gold as text", R"({"ok":true,"gold":"5"})", "", "Fehler beim Upgrade.", false},
        {"level as null", R"({"ok":true,"level":null})", "", "Fehler beim Upgrade.", false},
        {"transport error", "", "Timeout", "Fehler beim Upgrade.", false},
    };
    // The status is 200 in every case, so the outcome depends on the error text and the body
    // alone. An upgrade counts only if ok is the boolean true and each value present is a number;
    // one value of the wrong type rejects the whole reply. Level, gold and cool-down are reset
    // each time because the cases share one page.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        app->session.gold = 1;
        app->session.silver = 2;
        page->snapshot.weapon_items[0].level = 20;
        page->upgradeInventoryId = 5;
        page->upgradeCooldownUntil = 0;
        page->upgradeReply = ready(200, c.body, c.error);
        page->takeUpgradeReply();
        EXPECT_EQ(page->upgradeMessage, c.message);
        EXPECT_EQ(page->upgradeMessageColor, c.success ? rgbToCol32(0x00FF00) : rgbToCol32(0xFF0000));
        // Success blocks the next upgrade for three seconds, until 50 + 3 = 53. A failure leaves
        // the cool-down at 0, so the player can retry immediately.
        EXPECT_EQ(page->upgradeCooldownUntil, c.success ? g_clock + 3 : 0);
        if (std::string(c.name) == "ok with values") {
            EXPECT_DOUBLE_EQ(app->session.gold, 10);
            EXPECT_DOUBLE_EQ(app->session.silver, 20);
            EXPECT_EQ(page->snapshot.weapon_items[0].level, 21);
            // The preselected target moves to one above the new level, 21 + 1 = 22.
            EXPECT_EQ(page->upgradeTargetLevel, 22);
        } else {
            // This branch also covers a success without values: what the reply leaves out stays as
            // it was.
            EXPECT_DOUBLE_EQ(app->session.gold, 1);
            EXPECT_EQ(page->snapshot.weapon_items[0].level, 20);
        }
    }
    // During the cool-down nothing is sent.
    page->upgradeCooldownUntil = g_clock + 1;
    page->postUpgrade({{"action", "upgrade_item"}});
    // The last reply was already taken out of the future, so a valid one here could only come from
    // a new request.
    EXPECT_FALSE(page->upgradeReply.valid());
}

TEST_F(CampWindows, RepairSendsAfterItsCountdownAndCancelSendsNothing) {
    page->repairInventoryId = 5;
    page->repairIsWeapon = true;
    page->repairItemName = "Gladius";
    page->repairDurability = 60;
    page->setRepairPercent(25);
    EXPECT_EQ(page->repairFinePercent, 25);
    EXPECT_EQ(page->repairCost(), 225);
    // The OK click starts the countdown; a cancel within it leaves nothing to send.
    page->repairState = 1;
    page->repairStateUntil = g_clock + 3;
    g_clock += 2.9;
    frame([&] { page->drawRepairWindow(); });
    EXPECT_EQ(page->repairState, 1);
    page->repairState = 0; // what the cancel button does inside the countdown
    g_clock += 1;
    frame([&] { page->drawRepairWindow(); });
    EXPECT_FALSE(page->repairReply.valid());
    // Let it run out.
    page->repairState = 1;
    page->repairStateUntil = g_clock + 3;
    // The same addition as for repairStateUntil gives the same double, so the clock stands exactly
    // on the end. The countdown must count as over there, not only after it.
    g_clock += 3;
    frame([&] { page->drawRepairWindow(); });
    EXPECT_EQ(page->repairState, 2);
    // The request really travels to the fake server, so this wait runs on the steady clock while
    // g_clock stands still. Frames keep being drawn because the window picks up the reply while
    // drawing; the deadline keeps a lost reply from hanging the test.
    const auto end = testsupport::waitDeadline();
    while (page->repairState == 2 && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        frame([&] { page->drawRepairWindow(); });
    }
    EXPECT_EQ(page->repairState, 3);
    EXPECT_EQ(page->repairStatus, "Gladius wurde repariert");
    // Comparing the whole list also proves that the cancelled countdown sent nothing and that the
    // many frames drawn while waiting did not repeat the request.
    EXPECT_EQ(posts(), std::vector<std::string>{"action=repair_weapon&ajax=1&inventory_id=5&repair_percent=25"});
}

TEST_F(CampWindows, UpgradeWindowTakesAnyServerLevelAsOneTo250) {
    // Levels come from the server; the window's loops must not run from there.
    page->extra.items[5] = CampItemConfig{}; // no cost curve: the target price is summed step by step
    page->extra.upgrade_premium = true;
    struct Case {
        int32_t level;
        int32_t from; // the level the plan counts from
    } cases[] = {{INT32_MIN, 1}, {-2000000000, 1}, {0, 1}, {7, 7}, {250, 250}, {INT32_MAX, 250}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        page->snapshot.weapon_items[0].level = c.level;
        page->upgradeInventoryId = 5;
        page->upgradeIsWeapon = true;
        // Aims at the top level, so a loop starting from an unclamped level such as INT32_MIN
        // would have billions of steps to add up.
        page->upgradeTargetLevel = 250;
        page->upgradeOpenRequest = true;
        frame([&] { page->drawUpgradeWindow(); });
        frame([&] { page->drawUpgradeWindow(); });
        const ImGuiWindow* w = ImGui::FindWindowByName("##upgrade-modal");
        EXPECT_TRUE(w && w->Active);
        const UpgradePlan plan = planUpgrade(page->extra, page->extra.items[5], true, c.level, 40, 250);
        // The plan for the raw level must match the plan for its clamped one in every figure, for
        // example -2000000000 against 1.
        const UpgradePlan same = planUpgrade(page->extra, page->extra.items[5], true, c.from, 40, 250);
        EXPECT_EQ(plan.minTarget, same.minTarget);
        EXPECT_EQ(plan.rows.size(), same.rows.size());
        // From level 250 there are no rows, and front() on an empty vector is undefined.
        if (!plan.rows.empty()) {
            EXPECT_EQ(plan.rows.front().level, c.from + 1);
        }
        EXPECT_DOUBLE_EQ(plan.targetPrice, same.targetPrice);
        EXPECT_DOUBLE_EQ(plan.targetValue, same.targetValue);
        EXPECT_DOUBLE_EQ(plan.onePrice, same.onePrice);
    }
}

TEST_F(CampWindows, RepairWindowIgnoresEscapeAndCancelSendsNothingInItsCountdown) {
    auto window = [] { return ImGui::FindWindowByName("##repair-modal"); };
    // ImGui keeps a window's record after it closes, so finding it by name is not enough; Active
    // tells whether it was drawn in the latest frame. Before the first draw the lookup gives null.
    auto isOpen = [&] { return window() && window()->Active; };
    auto draw = [&] { page->drawRepairWindow(); };
    ImGuiIO& io = ImGui::GetIO();
    // Runs once with the window idle and once in the middle of the countdown, as both must ignore
    // Escape and both must close on cancel.
    for (int32_t state : {0, 1}) {
        SCOPED_TRACE(state);
        page->repairInventoryId = 5;
        page->repairIsWeapon = true;
        page->repairDurability = 60;
        page->setRepairPercent(25);
        page->repairState = state;
        page->repairStateUntil = g_clock + 3;
        page->repairOpenRequest = true;
        frame(draw);
        frame(draw);
        ASSERT_TRUE(isOpen());
        io.KeysDown[GLFW_KEY_ESCAPE] = true;
        frame(draw);
        io.KeysDown[GLFW_KEY_ESCAPE] = false;
        frame(draw);
        EXPECT_TRUE(isOpen()) << "Escape is not a way out of the repair window";
        EXPECT_EQ(page->repairState, state);
        // Cancel, left of OK at the bottom: found by moving the mouse up its column.
        const ImGuiID cancel = window()->GetID("##rep-cancel");
        ImVec2 at(-1, -1);
        const float x = window()->Pos.x + window()->Size.x / 2 - 60;
        // Hovering is worked out while drawing, so each mouse position needs its own frame. The
        // scan climbs 3 pixels at a time and stops once at.y is no longer -1; if the button is not
        // met, the assertion below ends the test before a click at a false position.
        for (float y = window()->Pos.y + window()->Size.y - 2; y > window()->Pos.y && at.y < 0; y -= 3) {
            io.MousePos = ImVec2(x, y);
            frame(draw);
            if (GImGui->HoveredId == cancel) at = ImVec2(x, y);
        }
        ASSERT_GE(at.y, 0.0f);
        click(at, [&] {
            draw();
            return false;
        });
        frame(draw);
        EXPECT_FALSE(isOpen());
        EXPECT_EQ(page->repairState, 0);
        // The countdown was set to end 3 seconds on, so in the second pass one that had survived
        // the cancel would send its request in the next frame.
        g_clock += 5; // past the countdown's end
        frame(draw);
        EXPECT_FALSE(page->repairReply.valid());
    }
    EXPECT_TRUE(posts().empty());
}

TEST_F(CampWindows, RepairRepliesThatFail) {
    struct Case {
        const char* body;
        const char* error;
        const char* status;
        bool pageMessage;
    } cases[] = {
        {R"({"ok":false,"message":"<i>Kein Gold</i>"})", "", "Kein Gold", true},
        {R"({"ok":false})", "", "Reparatur fehlgeschlagen.", false},
        {"[1]", "", "Reparatur fehlgeschlagen.", false},
        {R"({"ok":1})", "", "Reparatur fehlgeschlagen.", false},
        {"", "refused", "Reparatur fehlgeschlagen.", false},
    };
    for (const Case& c : cases) {
        page->message.clear();
        // The window looks for a reply only while a request is under way, so the state is set as
        // if one had just been sent.
        page->repairState = 2;
        page->repairReply = ready(200, c.body, c.error);
        frame([&] { page->drawRepairWindow(); });
        EXPECT_EQ(page->repairState, 0) << c.body;
        EXPECT_EQ(page->repairStatus, c.status) << c.body;
        // Only a message from the server, stripped of its markup, is also shown on the page. The
        // window's own fallback text stays in repairStatus, and the page message is cleared before
        // each case so that an earlier one cannot count.
        EXPECT_EQ(!page->message.empty(), c.pageMessage) << c.body;
        if (c.pageMessage) EXPECT_TRUE(page->messageIsError);
    }
}

} // namespace
