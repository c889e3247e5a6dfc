// The arena HUD drawn by the real program in the development server's local arena: the HUD, the
// arena list with the password dialog, the vendor, the alloy panel and the leave summary, each
// saved as PNG for looking at and checked for a colour it must show.
#include "arena/session/arena_screen.h"
#include "tests/arena/local_arena_window.h"
#include "tools/devserver/sample_data.h"
#include "ui/fonts.h"
#include "ui/hud_text.h"

#include <GLFW/glfw3.h>
#include <glad/gl.h>
#include "tests/fakes/window_shot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

namespace {

using fakes::Shot;
using fakes::grab;

// What each picture shows: members of the screen set directly, as the panels' owners would.
void stage(ArenaScreen& a, int step) {
    a.arenaListOpen = a.passwordPromptOpen = a.vendorOpen = a.alloyPanelOpen = a.leaveSummaryOpen = false;
    if (step == 1) {
        a.arenaListOpen = true;
        a.arenaList.clear();
        const char* names[] = {"Sandgrube", "Kolosseum %s%n", "Sumpf der Stille", "Wald", "Salzsee"};
        for (int i = 0; i < 5; ++i) {
            ArenaListEntry e;
            e.id = i + 1;
            e.name = names[i];
            e.author = i % 2 ? "Aurelia" : "";
            e.clan = i == 2 ? "SPQR" : "";
            e.players = i == 3 ? 35 : i * 3;
            e.passwordRequired = i == 2;
            a.arenaList.push_back(e);
        }
        a.arenaListSelectedId = 3;
        a.passwordPromptOpen = true;
        a.chosenArena = a.arenaList[2];
        a.passwordError = "Falsches Passwort";
    } else if (step == 2) {
        VendorOffer helm, coins, candy;
        helm.offer = "1";
        helm.label = "Gladiatorenhelm";
        helm.qtyLabel = "x1";
        helm.priceLabel = "500 Gold";
        helm.currency = "gold";
        coins.offer = "2";
        coins.label = "Silberbeutel";
        coins.priceLabel = "20 Gold";
        coins.currency = "gold";
        coins.coin = 500;
        coins.coinCurrency = "silver";
        candy.offer = "3";
        candy.label = "Zinnstaub";
        candy.priceLabel = "12";
        candy.currency = "candy";
        a.vendorOffers = {helm, coins, candy};
        a.vendorMessage = "Gekauft.";
        a.vendorState = 0xFF9FE89F;
        a.vendorOpen = true;
        // The arena list of the picture before stays open: the merchant opened over it comes forward.
        a.arenaListOpen = true;
    } else if (step == 3) {
        a.dustTin = 3;
        a.dustFire = 0;
        a.dustPoison = 1;
        a.activeAlloy = "fire";
        a.alloyHitsLeft = 7;
        a.alloyPanelOpen = true;
    } else if (step == 4) {
        SessionCounters& c = a.app->session.sessionCounters;
        c.kills = 12;
        c.silver = 200;
        c.crates = 4;
        c.sp = 35.5;
        c.gold = 3.25;
        a.killSilverBonusPct = 2.5;
        a.leaveSummaryOpen = true;
        a.leaveAt = a.now() + 8;
    }
}

} // namespace

TEST(HudScreenshot, HudListVendorAlloyAndLeaveInTheLocalArena) {
    if (!arenatest::haveDisplay()) GTEST_SKIP() << "needs a display (run under xvfb-run)";
    arenatest::LocalArenaWindow run;
    ASSERT_TRUE(run.start(
        [](fakes::FakeWeb& web) { arenatest::installDevServerArena(web, false); },
        [](Config& c) {
            c.language = "en";
            c.hud_ping = true;
        }));
    App& app = *run.app;

    arenatest::ArenaEntry entry;
    int step = 0, stagedAt = 0;
    std::map<int, Shot> shots;
    std::vector<ImVec2> coveredBands, expectedBands;
    ImVec2 ownLabel(-1, -1);
    app.afterDraw = [&](App& a) {
        ArenaScreen* s = entry.next(a);
        if (!s) return;
        if (step == 0 && stagedAt == 0) {
            ArenaWeapon gladius;
            gladius.slot = 1;
            gladius.name = "Gladius";
            gladius.durability = 37;
            s->weapons = {gladius};
            s->dustTin = 3;
            s->dustPoison = 1;
            s->activeAlloy = "tin";
            s->alloyHitsLeft = 6;
            s->skillIcon = "assets/images/sp_icon.svg";
            s->skillActive = true;
            s->skillActiveLeft = 6.3;
            s->noticeText.clear();
            s->submitChatLine("Ave, Arena!");
            s->world.chat.push_back(ChatEntry{"Aurelia", "%s%n bleibt Text", "#ff99cc", false, "world", "", 9001, 0, false});
            s->addChatNotice("Willkommen in der Arena.");
            stagedAt = entry.frames;
            return;
        }
        // The leave's countdown is kept at its 8 seconds until the picture, however long the frames take.
        if (step == 4) s->leaveAt = s->now() + 8;
        if (entry.frames < stagedAt + 40) return;
        s->statusText.clear();
        shots[step] = grab(a.window);
        if (step == 0) {
            // The top and bottom bars are opaque from edge to edge: the scene leaves their rows out.
            coveredBands = s->scene.state().drawn.coveredRows;
            const float scale = uiScale(), H = ImGui::GetIO().DisplaySize.y;
            expectedBands = {ImVec2(0, 44 * scale), ImVec2(H - 70 * scale, H)};
            s->scene.projectToScreen(glm::vec3(s->playerX, 4.8f, s->playerZ), ownLabel);
        }
        if (++step > 4) {
            glfwSetWindowShouldClose(a.window, GLFW_TRUE);
            return;
        }
        stage(*s, step);
        stagedAt = entry.frames;
    };
    EXPECT_EQ(app.run(), 0);
    ASSERT_EQ(shots.size(), 5u);
    const char* names[] = {"hud", "hud_arena_list", "hud_vendor", "hud_alloy", "hud_leave"};
    for (const auto& [i, shot] : shots) fakes::saveScreenshot(shot, std::string(names[i]) + ".png");
    // Each picture shows its panel: the top bar's strip and the orb's rim, the password
    // dialog, the vendor's BUY outlines, the active alloy card and the leave dialog's footer.
    EXPECT_GT(shots[0].count(0x5E3B15), 500u);
    // The gladiator enters at full life: the life bar in his label's row is filled green
    // (#00CC00) over most of its 40 wide, 4 high bar.
    {
        const float s = uiScale();
        ASSERT_GE(ownLabel.x, 0.0f);
        const int x = int(ownLabel.x), y = int(ownLabel.y);
        EXPECT_GT(shots[0].near(0x00CC00, 8, x - int(60 * s), y - int(12 * s), x + int(60 * s), y + 1), size_t(30 * 2 * s * s));
    }
    ASSERT_EQ(coveredBands.size(), expectedBands.size());
    for (size_t i = 0; i < coveredBands.size(); ++i) {
        EXPECT_FLOAT_EQ(coveredBands[i].x, expectedBands[i].x);
        EXPECT_FLOAT_EQ(coveredBands[i].y, expectedBands[i].y);
    }
    EXPECT_GT(shots[0].count(0x8B6914), 50u);
    EXPECT_GT(shots[1].count(0x4A0808), 10000u); // the password dialog's body over the dimmed list
    EXPECT_GT(shots[2].count(0x7A5E1A), 100u); // over the arena list
    EXPECT_GT(shots[3].count(0xFFD700), 200u);
    EXPECT_GT(shots[4].count(0x3A0404), 1000u);
}

namespace {

// Topmost and lowest row of a drop text's pixels (#99FFCC) in a band around x; -1 when none.
std::pair<int, int> dropTextRows(const Shot& shot, int x, int y0, int y1) {
    int top = -1, bottom = -1;
    for (int y = std::max(y0, 0); y < std::min(y1, shot.height); ++y)
        if (shot.near(0x99FFCC, 20, x - 110, y, x + 110, y + 1) > 0) {
            if (top < 0) top = y;
            bottom = y;
        }
    return {top, bottom};
}

} // namespace

// A reward at the gladiator's feet (a drop, a coin): its text starts below his own label and rises
// over it while it lives (it rises 50 px, the label hangs 2.3 units above the text's anchor); the SP
// text of a coin starts 1.2 units higher, at the label's lower edge. Saved as PNG.
TEST(HudScreenshot, RewardTextsRiseFromBelowTheOwnLabelOverIt) {
    if (!arenatest::haveDisplay()) GTEST_SKIP() << "needs a display (run under xvfb-run)";
    arenatest::LocalArenaWindow run;
    ASSERT_TRUE(run.start([](fakes::FakeWeb& web) { arenatest::installDevServerArena(web, false); },
                          [](Config& c) { c.language = "en"; },
                          [](const std::string& folder) { devserver::writeArenaItemPictures(folder); }));
    App& app = *run.app;
    // From the first text on, the screen's clock stands still: the texts are drawn at the age the
    // test gives them, however long a frame takes.
    double heldAt = -1;
    app.clock = [&heldAt] { return heldAt >= 0 ? heldAt : glfwGetTime(); };
    arenatest::ArenaEntry entry;
    bool aged = false;
    int coinFrames = 0;
    std::vector<Shot> shots;
    ImVec2 label, feet;
    app.afterDraw = [&](App& a) {
        ArenaScreen* s = entry.next(a, 2.0, true);
        if (!s) return;
        if (heldAt < 0) {
            heldAt = s->now();
            s->noticeText.clear();
            s->addCombatText(s->playerX, 0, s->playerZ, "Eisenerz", 0xffccff99, 18);
            s->scene.projectToScreen(glm::vec3(s->playerX, 4.8f, s->playerZ), label);
            s->scene.projectToScreen(glm::vec3(s->playerX, 2.5f, s->playerZ), feet);
            return;
        }
        if (shots.empty()) {
            shots.push_back(grab(a.window));
            return;
        }
        if (shots.size() == 1) {
            // Late in its life, before it starts to fade (at 70 %): aged to 60 % for the next frame.
            if (!aged) {
                CombatText& text = s->combatTexts.back();
                text.startedAt = heldAt - 0.6 * text.duration;
                aged = true;
                return;
            }
            shots.push_back(grab(a.window));
            s->combatTexts.clear();
            s->addCombatText(s->playerX, 0, s->playerZ, "12,00 Gold received !", 0xff37afd4, 14);
            s->addCombatText(s->playerX, 1.2f, s->playerZ, "3,5 victory points received", 0xff37afd4, 14, {}, true);
            return;
        }
        // The SP icon arrives; the texts are kept young for the picture.
        if (++coinFrames < 12) {
            for (CombatText& text : s->combatTexts) text.startedAt = s->now();
            return;
        }
        shots.push_back(grab(a.window));
        glfwSetWindowShouldClose(a.window, GLFW_TRUE);
    };
    EXPECT_EQ(app.run(), 0);
    ASSERT_EQ(shots.size(), 3u);
    fakes::saveScreenshot(shots[0], "hud_reward_text_start.png");
    fakes::saveScreenshot(shots[1], "hud_reward_text_late.png");
    // The gold text and the SP text with its icon of a coin picked up.
    fakes::saveScreenshot(shots[2], "hud_reward_texts_coin.png");
    const float s = uiScale();
    const int x = int(label.x), rowBottom = int(label.y), rowTop = int(label.y - 8 * s), band = int(90 * s);
    const auto start = dropTextRows(shots[0], x, rowTop - band, int(feet.y) + band);
    ASSERT_GE(start.first, 0) << "no reward text seen";
    EXPECT_GE(start.first, rowBottom) << "the text starts below the label's row";
    EXPECT_LE(start.second, int(feet.y) + 1) << "the text stands on its anchor 2.5 above the ground";
    const auto late = dropTextRows(shots[1], x, rowTop - band, int(feet.y) + band);
    ASSERT_GE(late.first, 0);
    EXPECT_GT(start.first - late.first, int(20 * s)) << "it rises";
    EXPECT_LT(late.first, rowTop) << "and so passes over the label";
}

// An event item found with a coin rises behind the package pictograph, in the event items' colour
// (#B8860B): the pictograph itself is inked in that colour, not a faint smudge or the font's box.
// Saved as PNG.
TEST(HudScreenshot, AnEventItemRisesBehindItsPackage) {
    if (!arenatest::haveDisplay()) GTEST_SKIP() << "needs a display (run under xvfb-run)";
    arenatest::LocalArenaWindow run;
    ASSERT_TRUE(run.start([](fakes::FakeWeb& web) { arenatest::installDevServerArena(web, false); },
                          [](Config& c) { c.language = "en"; }));
    App& app = *run.app;
    // Once the item's text is there the screen's clock stands still: it is drawn where it starts,
    // however long a frame takes.
    double heldAt = -1;
    app.clock = [&heldAt] { return heldAt >= 0 ? heldAt : glfwGetTime(); };
    arenatest::ArenaEntry entry;
    bool looted = false;
    int heldFrames = 0;
    Shot shot;
    ImVec2 feet, packageMin, packageMax;
    app.afterDraw = [&](App& a) {
        ArenaScreen* s = entry.next(a, 2.0, true);
        if (!s) return;
        if (!looted) {
            s->noticeText.clear();
            s->applyCoinLoot(Json::parse(R"({"success":true,"amount":2,"event_items":[{"name":"Zahn"}]})"), "silver",
                             {s->playerX, 0.0f, s->playerZ});
            s->scene.projectToScreen(glm::vec3(s->playerX, 2.5f, s->playerZ), feet);
            looted = true;
            return;
        }
        // The item follows the coin's text 0.4 s later.
        auto item = std::find_if(s->combatTexts.begin(), s->combatTexts.end(),
                                 [](const CombatText& c) { return c.text == "\xF0\x9F\x93\xA6 Zahn"; });
        if (item == s->combatTexts.end()) return;
        if (heldAt < 0) {
            heldAt = s->now();
            item->startedAt = heldAt;
            // Alone, so that nothing else lies on it.
            const CombatText kept = *item;
            s->combatTexts.clear();
            s->combatTexts.push_back(kept);
            item = s->combatTexts.begin();
            // Where the pictograph lands: the text's left end, one character wide, on its anchor.
            ImVec2 anchor;
            s->scene.projectToScreen(glm::vec3(item->x, item->y + 2.5f, item->z), anchor);
            ImFont* hud = uiFonts().compactBold;
            const float size = item->size * uiScale();
            const ImVec2 text = hud->CalcTextSizeA(size, FLT_MAX, 0, hudText(item->text).c_str());
            const ImVec2 package = hud->CalcTextSizeA(size, FLT_MAX, 0, hudText("\xF0\x9F\x93\xA6").c_str());
            packageMin = ImVec2(anchor.x - text.x / 2, anchor.y - text.y);
            packageMax = ImVec2(packageMin.x + package.x, anchor.y);
        }
        if (++heldFrames < 3) return;
        shot = grab(a.window);
        glfwSetWindowShouldClose(a.window, GLFW_TRUE);
    };
    EXPECT_EQ(app.run(), 0);
    ASSERT_GT(shot.width, 0) << "the item's text never came";
    fakes::saveScreenshot(shot, "hud_event_item_text.png");
    const float s = uiScale();
    EXPECT_GT(shot.near(0xB8860B, 24, int(feet.x - 120 * s), int(feet.y - 120 * s), int(feet.x + 120 * s), int(feet.y)), 20u)
        << "no event item text over the gladiator";
    // Its strokes in the item's colour over a good part of its box (the outline of a parcel).
    const int x0 = int(packageMin.x), y0 = int(packageMin.y), x1 = int(std::ceil(packageMax.x)), y1 = int(std::ceil(packageMax.y));
    const size_t box = size_t(std::max(x1 - x0, 0) * std::max(y1 - y0, 0));
    EXPECT_GT(shot.near(0xB8860B, 40, x0, y0, x1, y1), box / 8) << "the package pictograph is not inked";
}
