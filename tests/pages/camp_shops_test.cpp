// The camp's shops against the fake web back end in the headless UI: the fields of each purchase in
// their order, the amounts per card, the typed ammunition quantity, the action bar's rules and the
// info window's ways of closing.
#include "shell/app.h"
#include "pages/camp/camp_page.h"
#include "pages/camp/camp_shops.h"
#include "tests/fakes/fake_web.h"
#include "tests/fakes/headless_ui.h"
#include "tests/fakes/test_support.h"
#include "ui/localization.h"
#include "ui/widgets.h"
#include "tests/fakes/http_environment.h"

#include <GLFW/glfw3.h>
#include <imgui_internal.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>
#include "tests/fakes/wait_limit.h"

namespace {

// An index outside the table takes the nearest entry instead of failing: -5 gives the first
// amount, 10, and 9 gives the last, 500.
TEST(CampShopRules, AmountsClampToTheTable) {
    struct Case {
        int32_t index, amount;
    } cases[] = {{-5, 10}, {0, 10}, {1, 20}, {2, 50}, {3, 100}, {4, 500}, {9, 500}};
    for (const Case& c : cases) EXPECT_EQ(alloyAmount(c.index), c.amount) << c.index;
}

TEST(CampShopRules, TypedAmmunitionQuantity) {
    struct Case {
        const char* text;
        // Empty means that no number could be read, which is different from a typed 0. The range
        // for buying isn't applied here: -3 and 10001 come back as typed, and buyAmmo turns such
        // amounts away. Only a number too large for 32 bits is treated as unreadable. Text after
        // the digits is ignored, so "12abc" is 12.
        std::optional<int32_t> value;
    } cases[] = {
        {"12abc", 12},   {" 7", 7},       {"+5", 5},     {"0", 0},          {"-3", -3},
        {"10001", 10001}, {"10000", 10000}, {"abc", std::nullopt}, {"", std::nullopt}, {"99999999999", std::nullopt},
        {"-", std::nullopt}, {"2147483647", 2147483647},
    };
    for (const Case& c : cases) EXPECT_EQ(readAmmoQuantity(c.text), c.value) << c.text;
}

// Runs the shops in a headless UI against a fake server. Tests fill the page's fields by hand,
// click at computed positions, let settle() take the reply and then compare the POST bodies. The
// arena and page callbacks are recorded in arenaCalls and opened.
class CampShops : public testsupport::HeadlessUiTest {
protected:
    void SetUp() override {
        // The base has to come first, as the ImGui calls after it need its context.
        HeadlessUiTest::SetUp();
        ImGui::GetIO().DisplaySize = ImVec2(1000, 900);
        setLanguage("de");
        setUiZoom(1.0f);
        setSkinIndex(0);
        ASSERT_TRUE(web.start());
        web.on("POST", "index.php?page=lager", fakes::Reply{200, R"({"ok":true})"});
        Config c;
        c.api_base = web.baseUrl() + "api/";
        c.web_base = web.baseUrl();
        c.settings_path = (dir / "launcher_settings.json").string();
        app = std::make_unique<App>(c);
        page = std::make_unique<CampPage>(
            *app, [this] { ++arenaCalls; }, [this](const std::string& q) { opened.push_back(q); });
        // No snapshot is fetched here; the page is declared loaded and each test writes the fields
        // it needs.
        page->loaded = true;
    }
    void TearDown() override {
        // The page goes while the base's UI still exists. The App is left to the member
        // destructors.
        page.reset();
        HeadlessUiTest::TearDown();
    }
    // Waits for the running action and takes its reply.
    bool settle() {
        const auto end = testsupport::waitDeadline();
        // The reply counts as taken once pollReplies has emptied actionReply. If no action is
        // running, this returns true at once, so it may also follow a click that should post
        // nothing.
        while (page->actionReply.valid()) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            page->pollReplies();
        }
        return true;
    }
    // Bodies in the order the server received them. Other methods are left out, so that only
    // purchases and repairs are compared.
    std::vector<std::string> posts() const {
        std::vector<std::string> out;
        for (const auto& r : web.requests())
            if (r.method == "POST") out.push_back(r.body);
        return out;
    }
    void clickIn(ImVec2 pos, const std::function<void()>& body) {
        // click wants a function with a bool result; drawing code has none, so false is returned
        // for it.
        click(pos, [&] {
            body();
            return false;
        });
    }

    testsupport::TempFolder dir;
    // Declared before the App and the page, so the server outlives both of them.
    fakes::FakeWeb web;
    std::unique_ptr<App> app;
    std::unique_ptr<CampPage> page;
    int arenaCalls = 0;
    std::vector<std::string> opened;
};

TEST_F(CampShops, EachAlloyCardPostsItsTypeAndItsOwnAmount) {
    // These are indexes into the amount table, not amounts: 3 stands for 100, 4 for 500.
    page->alloyAmounts[0] = 3;
    page->alloyAmounts[1] = 4;
    page->alloyAmounts[2] = 9; // out of the table: the last entry
    const float w = 960, z = 1;
    float hb = 0;
    frame([&] { hb = ImGui::GetFontSize() + 4 * z; }); // the headless font is one size for all
    // The layout of the cards is repeated here: cw is (960 - 8) / 3, about 317.3, and T is the
    // height of the heading with its gap.
    const float T = hb + 8 * z, cw = (w - 8 * z) / 3;
    // KAUFEN sits at tx + 88 z on the button row at the card's bottom.
    for (int i = 0; i < 3; ++i) {
        // For the first card tx is 114, so the click below lands at x = 227, inside its KAUFEN
        // button.
        const float tx = 4 * z + float(i) * cw + 110 * z;
        const float by = T + 132 * z - 8 * z - 16 * z;
        clickIn(ImVec2(tx + 88 * z + 25 * z, by + 8 * z), [&] { page->drawAlloyShop(ImVec2(0, 0), w); });
        // Each purchase must be finished before the next click, since a pending action disables
        // buying.
        ASSERT_TRUE(settle());
    }
    EXPECT_EQ(posts(), (std::vector<std::string>{"action=buy_alloy&alloy_type=tin&amount=100",
                                                 "action=buy_alloy&alloy_type=poison&amount=500",
                                                 "action=buy_alloy&alloy_type=fire&amount=500"}));
    // Only the message of the last purchase is left. The chosen amount of the first card is not
    // reset by buying.
    EXPECT_EQ(page->message, "Feuer-Legierung gekauft.");
    EXPECT_EQ(page->alloyAmounts[0], 3);
}

TEST_F(CampShops, AbilityPurchaseAndPendingActionsDisableBuying) {
    page->abilityAmount = 4;
    const ImVec2 pos(0, 0);
    float y3 = 0;
    frame([&] { y3 = 4 + 2 * ImGui::GetFontSize() + 1 + 3; });
    clickIn(ImVec2(46 + 45 + 20, y3 + 5), [&] { page->drawAbilityShop(pos, 400, 48); });
    // Checked before settle(), while the reply has not yet been taken, so the second click meets a
    // pending action.
    EXPECT_TRUE(page->actionPending());
    // While it runs, a second KAUFEN does nothing.
    clickIn(ImVec2(46 + 45 + 20, y3 + 5), [&] { page->drawAbilityShop(pos, 400, 48); });
    ASSERT_TRUE(settle());
    // One body for two clicks: the second was dropped, not queued. Index 4 gives the 500.
    EXPECT_EQ(posts(), std::vector<std::string>{"action=buy_ability&amount=500"});
    EXPECT_EQ(page->message, "Spezialfähigkeit gekauft.");
}

TEST_F(CampShops, ActionBarRules) {
    struct Case {
        const char* name;
        // Armour is repaired when its flag is set or when cur is clearly below max: a gap of 0.4
        // is ignored, one of 20 is not. The arena closes when cur is 0 with max above 0, or when
        // the mercenary is out. With max 0 there is no armour to lose, so it stays open.
        double max, cur;
        bool armourFlag, weaponFlag, merc;
        bool armourPosts, weaponPosts, arena;
    } cases[] = {
        {"within half a point: nothing to repair", 100, 99.6, false, false, false, false, false, true},
        {"worn armour", 100, 80, false, false, false, true, false, true},
        {"no armour at all", 0, 0, false, true, false, false, true, true},
        {"protection gone", 100, 0, false, false, false, true, false, false},
        {"mercenary out", 100, 100, true, false, true, true, false, false},
    };
    // Two outer buttons of width u and a middle one of width m, with gaps of c: u is about 117.6
    // and m about 158.8, which with the gaps makes 400.
    const float w = 400, h = 64, c = 3, u = (w - 2 * c) / 3.35f, m = 1.35f * u;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // The page is shared by the rows, so the recorded requests and calls are cleared and all
        // five inputs written anew.
        web.clearRequests();
        arenaCalls = 0;
        page->snapshot.total_defense = k.max;
        page->snapshot.total_defense_cur = k.cur;
        page->snapshot.armor_needs_repair = k.armourFlag;
        page->snapshot.weapon_needs_repair = k.weaponFlag;
        page->snapshot.merc_arena_blocked = k.merc;
        auto bar = [&] { page->drawActionBar(ImVec2(0, 0), w, h); };
        clickIn(ImVec2(u / 2, h / 2), bar);
        // Without waiting here, an armour repair still running could block the click on the weapon
        // button.
        ASSERT_TRUE(settle());
        clickIn(ImVec2(u + c + m + c + u / 2, h / 2), bar);
        ASSERT_TRUE(settle());
        // Near the top of the middle button, because the two shortcuts lie along its bottom edge.
        clickIn(ImVec2(u + c + m / 2, 10), bar);
        std::vector<std::string> expected;
        if (k.armourPosts) expected.push_back("action=repair_all_armor");
        if (k.weaponPosts) expected.push_back("action=repair_all_weapons");
        EXPECT_EQ(posts(), expected);
        EXPECT_EQ(arenaCalls, k.arena ? 1 : 0);
    }
    // The shortcuts work while the arena is closed.
    opened.clear();
    // The snapshot still holds the last row, with the mercenary out, so the arena is closed during
    // these clicks.
    clickIn(ImVec2(u + c + 5, h - 5), [&] { page->drawActionBar(ImVec2(0, 0), w, h); });
    clickIn(ImVec2(u + c + m - 5, h - 5), [&] { page->drawActionBar(ImVec2(0, 0), w, h); });
    EXPECT_EQ(opened, (std::vector<std::string>{"page=soeldner", "page=liga&view=missions"}));
}

// The arena button's tooltip follows the pointer over the button itself: where one of the camp's
// windows (repair, upgrade, ammunition) lies above it, the window wins and no tooltip shows.
TEST_F(CampShops, TheArenaTooltipStaysBelowTheWindowsAbove) {
    page->snapshot.total_defense = 100;
    page->snapshot.total_defense_cur = 0; // no protection: the button's tooltip asks for a repair
    page->snapshot.armor_items = {CampItem{}};
    page->snapshot.armor_items[0].inventory_id = 11;
    page->snapshot.armor_items[0].name = "Helm";
    page->extra.items[11] = CampItemConfig{};
    page->ammoWeaponId = 77;
    const float w = 400, h = 64, c = 3, u = (w - 2 * c) / 3.35f, m = 1.35f * u;
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    // The bar lies so that the arena button is under the display's centre, where every window opens.
    const ImVec2 bar(display.x / 2 - (u + c + m / 2), display.y / 2 - 10);
    // The bar and all three windows are drawn in every frame, so the cases differ only in which
    // window was asked to open.
    auto draw = [&] {
        page->drawActionBar(bar, w, h);
        page->drawAmmoWindow();
        page->drawUpgradeWindow();
        page->drawRepairWindow();
    };
    auto tooltip = [] {
        // ImGui's own name for its first tooltip window. The window is remembered after it
        // vanishes, hence the test of Active.
        const ImGuiWindow* t = ImGui::FindWindowByName("##Tooltip_00");
        return t && t->Active;
    };
    struct Case {
        const char* what;
        const char* window; // null: none opened
        std::function<void()> open;
    } cases[] = {
        {"no window", nullptr, [] {}},
        {"repair", "##repair-modal", [&] {
             page->repairInventoryId = 11;
             page->repairItemName = "Helm";
             page->repairOpenRequest = true;
         }},
        {"upgrade", "##upgrade-modal", [&] {
             page->upgradeInventoryId = 11;
             page->upgradeOpenRequest = true;
         }},
        {"ammunition", "##ammo-modal", [&] { page->ammoDialogOpen = true; }},
    };
    ImGuiIO& io = ImGui::GetIO();
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        k.open();
        io.MousePos = ImVec2(display.x / 2, display.y / 2);
        // Several frames, because ImGui decides what is hovered from the windows of the frame
        // before, and a newly opened window first has to take its size and place.
        frame(draw);
        frame(draw);
        frame(draw);
        if (k.window) {
            const ImGuiWindow* above = ImGui::FindWindowByName(k.window);
            // Proves that the window is there and under the pointer. Otherwise a window that never
            // opened, or opened elsewhere, would make the tooltip check meaningless.
            ASSERT_TRUE(above && above->Active);
            ASSERT_TRUE(ImRect(above->Pos, ImVec2(above->Pos.x + above->Size.x, above->Pos.y + above->Size.y)).Contains(io.MousePos));
        }
        EXPECT_EQ(tooltip(), k.window == nullptr);
        // Closed again for the next case.
        frame([&] {
            draw();
            // Must happen inside a frame, and only with a popup open, since ClosePopupToLevel
            // asserts that its level exists. Level 0 closes them all.
            if (!GImGui->OpenPopupStack.empty()) ImGui::ClosePopupToLevel(0, true);
        });
        frame(draw);
    }
}

TEST_F(CampShops, AmmunitionPostsItsFieldsAndClosesTheWindow) {
    page->ammoWeaponId = 77;
    page->ammoPriceGold = 25;
    frame([&] {
        ImGui::OpenPopup("##probe");
        // The calls are made inside an open popup, so that buyAmmo has a current popup, as in the
        // ammunition window.
        if (ImGui::BeginPopup("##probe")) {
            page->buyAmmo(0);     // below the range: nothing
            page->buyAmmo(10001); // above: nothing
            page->buyAmmo(12);
            ImGui::EndPopup();
        }
    });
    ASSERT_TRUE(settle());
    // One body for three calls: 0 and 10001 lie outside 1 to 10000 and send nothing. The price of
    // 25 isn't sent, only the weapon's id and the amount.
    EXPECT_EQ(posts(), std::vector<std::string>{"action=buy_speer&inventory_id=77&amount=12&client_snapshot=1"});
    EXPECT_EQ(page->message, "Munition gekauft.");
}

TEST_F(CampShops, InfoWindowClosesByEscapeOutsideClickAndCross) {
    page->extra.alloy_info["tin"] = CampAlloyInfo{"Zinn", "assets/videos/none.mp4", "Text\n\nmehr"};
    auto isOpen = [] {
        const ImGuiWindow* w = ImGui::FindWindowByName("##info-modal");
        return w && w->Active;
    };
    auto draw = [&] { page->drawInfoModal(); };
    enum { kEscape, kOutside, kCross };
    // The same page goes through all three ways, so each round also shows that the window can be
    // opened again after the last closing.
    for (int way : {kEscape, kOutside, kCross}) {
        SCOPED_TRACE(way);
        page->openAlloyInfo("tin", "Zinn-Legierung");
        EXPECT_TRUE(page->infoHasVideo);
        // The click that opened it is still down in its first frame.
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = ImVec2(2, 2);
        // Held down outside the window: this press belongs to the opening click and must not count
        // as a click outside. The window has to be open still after the release.
        io.MouseDown[0] = true;
        frame(draw);
        io.MouseDown[0] = false;
        frame(draw);
        frame(draw);
        ASSERT_TRUE(isOpen());
        if (way == kEscape) {
            io.KeysDown[GLFW_KEY_ESCAPE] = true;
            frame(draw);
            io.KeysDown[GLFW_KEY_ESCAPE] = false;
        } else if (way == kOutside) {
            // The same spot as before, but now a new click, which does close the window.
            clickIn(ImVec2(2, 2), draw);
        } else {
            const ImGuiWindow* w = ImGui::FindWindowByName("##info-modal");
            // The middle of the cross, 24 left of the window's right edge and 20 below its top.
            clickIn(ImVec2(w->Pos.x + w->Size.x - 2 - 34 + 12, w->Pos.y + 2 + 6 + 12), draw);
        }
        frame(draw);
        EXPECT_FALSE(isOpen());
        // Closing also has to end the video, whichever way was taken: the flag is cleared and the
        // player is back in phase 0.
        EXPECT_FALSE(page->infoHasVideo);
        EXPECT_EQ(page->video.phase(), 0);
    }
    // An alloy without an entry: the display name, no text, no video.
    page->openAlloyInfo("fire", "Feuer-Legierung");
    EXPECT_EQ(page->infoTitle, "Feuer-Legierung");
    EXPECT_TRUE(page->infoDescription.empty());
    EXPECT_FALSE(page->infoHasVideo);
}

} // namespace
