// More rows of the README's "To see X, do Y" table in the development server's practice arena,
// followed as written: the real program against the server's own program, signed in through the
// login screen and entered from the camp's loading screen with an empty client folder, driven with
// the window's own clicks and the HUD's own keys. Rows that need the same server start share a
// test. The frames are saved as PNG.
#include "app/key_queue.h"
#include "arena/session/arena_screen.h"
#include "tests/fakes/dev_arena_entry.h"
#include "tests/fakes/window_bound.h"
#include "tests/fakes/dev_site_run.h"
#include "tests/fakes/window_shot.h"
#include "ui/fonts.h"
#include "ui/texture_cache.h"
#include "ui/widgets.h"

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>

namespace {

using fakes::ArenaEntry;
using fakes::standAt;

using fakes::textureShown;

using fakes::click;

// The middle of the side panel's third button, HÄNDLER, under the minimap.
ImVec2 vendorButton(const App& a) {
    const float s = uiScale(), w = 116 * s;
    const float map = float(std::clamp(a.config.minimap_pct, 100, 250)) * w / 100.0f;
    return ImVec2(2 * s + w / 2, 44 * s + map + 2 * s + 2 * 21 * s + 9.5f * s);
}

BeltItem beltSlot(const ArenaScreen& s, int slot) {
    for (const BeltItem& b : s.belt)
        if (b.slot == slot) return b;
    return BeltItem{};
}

std::string fileText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

// Started with --vendor-closed and --arena-closes-after: HÄNDLER in the side panel opens the
// vendor's closed notice with its picture; a few seconds after the join the arena ends the session
// with "Die Arena schließt für heute." (readable: the practice week's banner is down) and the
// notice's TO CAMP (ZUM LAGER) leads back to the camp, and the server books the visit.
TEST(DevArenaRows, VendorClosedAndTheArenaClosingLeadsBackToTheCamp) {
    if (!fakes::haveDisplay()) GTEST_SKIP() << "needs a display (run under xvfb-run)";
    fakes::DevSiteRun run;
    run.server.outputFile = (run.dir / "server.txt").string();
    ASSERT_TRUE(run.start({"--vendor-closed", "--arena-closes-after=12"}));
    ArenaEntry entry;
    fakes::Shot vendorShot, closedShot, campShot;
    fakes::PhaseNames names{"a moment in the arena, then HÄNDLER", "the vendor closed", "the session's end",
                            "the way back to the camp", "back in the camp"};
    int phase = 0;
    double phaseAt = 0;
    bool vendorOpen = false, vendorAvailable = true;
    bool calendarRead = false, bannerShown = true;
    std::string endReason;
    fakes::runUntil(*run.app, [&](App& a, double t) {
        if (phase == 3 && a.screen == 1) {
            phase = 4;
            phaseAt = t;
        }
        if (phase == 4) { // back in the camp
            names.at(phase);
            if (a.screen != 1 || !a.mainFrame) return t - phaseAt > 20;
            if (t - phaseAt < 2.0) return false;
            campShot = fakes::grab(a.window);
            return true;
        }
        ArenaScreen* s = entry(a, t);
        if (!s) return false;
        names.at(phase);
        switch (phase) {
        case 0: // a moment in the arena, then HÄNDLER
            if (phaseAt == 0) phaseAt = t;
            if (t - phaseAt < 1.5) break;
            click(vendorButton(a));
            phase = 1;
            phaseAt = t;
            break;
        case 1:
            if (!s->vendorOpen) return t - phaseAt > 5;
            if (!textureShown("assets/images/items/arena_vendor_closed.png")) return t - phaseAt > 15;
            vendorOpen = true;
            vendorAvailable = s->vendorAvailable;
            vendorShot = fakes::grab(a.window);
            click(vendorButton(a)); // HÄNDLER again closes it
            phase = 2;
            phaseAt = t;
            break;
        case 2: // the session's end
            if (s->world.endReason.empty()) return t - phaseAt > 25;
            if (t - phaseAt < 0.5) break;
            endReason = s->world.endReason;
            calendarRead = !s->eventCalendar.empty();
            bannerShown = s->eventBannerShow;
            closedShot = fakes::grab(a.window);
            click(ImVec2(ImGui::GetIO().DisplaySize.x / 2, 93 * uiScale()));
            phase = 3;
            phaseAt = t;
            break;
        case 3:
            return t - phaseAt > 20;
        }
        return false;
    });
    run.server.stop(); // its output complete
    if (!vendorShot.rgba.empty()) fakes::saveScreenshot(vendorShot, "dev_arena_vendor_closed.png");
    if (!closedShot.rgba.empty()) fakes::saveScreenshot(closedShot, "dev_arena_closes_notice.png");
    if (!campShot.rgba.empty()) fakes::saveScreenshot(campShot, "dev_arena_closes_to_camp.png");
    ASSERT_EQ(entry.step, 4) << "not in the arena";
    EXPECT_TRUE(vendorOpen) << "HÄNDLER opened nothing";
    EXPECT_FALSE(vendorAvailable);
    EXPECT_EQ(endReason, "Die Arena schließt für heute.");
    // The practice week's banner, drawn above the notice where it would stand, stays down with the
    // switch, while its events are in the calendar.
    EXPECT_TRUE(calendarRead);
    EXPECT_FALSE(bannerShown);
    EXPECT_EQ(phase, 4) << "not back in the camp";
    EXPECT_EQ(run.app->screen, 1);
    // The leave through TO CAMP booked the visit as a leave by the button.
    const std::string output = fileText(run.server.outputFile);
    EXPECT_NE(output.find("devserver: Arena-Sitzung gebucht"), std::string::npos) << output;
    EXPECT_NE(output.find("\"leave_via_button\":true"), std::string::npos) << output;
}

// As gladius in the belt's mode: the lion's scroll (slot 6) twice, then the bear's scroll has moved
// up and calls a bear for 30 s; the range salve (slot 7) once, then the whetstone has moved up and
// gives the worn axe (key 3) 25 points back. Then enemies killed with the sword: each kill's feed
// line names Magnus and the enemy, the second kill's reply sets off a gold bomb where the enemy fell
// and the fifth brings the pig's reward, "+3 Akute Stärke" for the camp. To keep the test short the
// gladiator's blows are made strong enough to fell an enemy in one strike.
TEST(DevArenaRows, BearScrollWhetstoneKillFeedGoldBombAndPigReward) {
    if (!fakes::haveDisplay()) GTEST_SKIP() << "needs a display (run under xvfb-run)";
    fakes::DevSiteRun run;
    ASSERT_TRUE(run.start());
    ArenaEntry entry;
    fakes::Shot bearShot, whetShot, killShot;
    fakes::PhaseNames names{"in the arena", "the lion's scroll", "the bear's scroll", "the range salve and the worn axe", "the whetstone on the axe", "the sword again", "five kills", "the pig's reward in the camp"};
    int phase = 0, tries = 0;
    double phaseAt = 0, triedAt = 0, bearLeft = 0;
    BeltItem slot6Before, slot6After, slot7After;
    int axeBefore = -1, axeAfter = -1;
    bool lion = false, bear = false, ctrlDown = false;
    std::string bombId, pigText;
    std::vector<std::string> feed;
    auto enter = [&](int p, double t) {
        phase = p;
        phaseAt = triedAt = t;
        tries = 0;
    };
    fakes::runUntil(*run.app, [&](App& a, double t) {
        ArenaScreen* s = entry(a, t);
        if (!s) return false;
        names.at(phase);
        // Presses an item again while the last press brought no change (its reply may be on its way).
        auto press = [&](int slot) {
            if (tries > 0 && t - triedAt < 1.5) return;
            s->useBeltItem(slot);
            triedAt = t;
            ++tries;
        };
        switch (phase) {
        case 0:
            if (phaseAt == 0) phaseAt = t;
            if (t - phaseAt < 1.5) break;
            standAt(*s, -6, -30, 0);
            s->beltMode = true;
            slot6Before = beltSlot(*s, 6);
            enter(1, t);
            break;
        case 1: // the lion's scroll until it is used up and the next item of its slot is in
            if (s->lionCompanion.active) lion = true;
            if (beltSlot(*s, 6).inventoryId == slot6Before.inventoryId) {
                press(6);
                return tries > 6;
            }
            if (beltSlot(*s, 6).inventoryId == 0) return t - phaseAt > 20;
            slot6After = beltSlot(*s, 6);
            enter(2, t);
            break;
        case 2: // the bear's scroll
            if (!s->bearCompanion.active) {
                press(6);
                return tries > 4;
            }
            if (!bear) {
                bear = true;
                bearLeft = s->bearCompanion.activeUntil - s->now();
            }
            if (t - phaseAt < 2.0 || !textureShown(beltSlot(*s, 6).image.c_str())) break;
            bearShot = fakes::grab(a.window);
            enter(3, t);
            break;
        case 3: // the range salve, then the worn axe in hand
            if (beltSlot(*s, 7).type == "range_boost") {
                press(7);
                return tries > 4;
            }
            if (beltSlot(*s, 7).inventoryId == 0) return t - phaseAt > 20;
            slot7After = beltSlot(*s, 7);
            s->switchWeapon(3);
            if (s->activeWeaponSlot != 3) return t - phaseAt > 10;
            axeBefore = s->weaponDurability;
            enter(4, t);
            break;
        case 4: // the whetstone on the axe
            if (s->weaponDurability == axeBefore) {
                press(7);
                return tries > 4;
            }
            axeAfter = s->weaponDurability;
            if (t - phaseAt < 1.0) break;
            whetShot = fakes::grab(a.window);
            enter(5, t);
            break;
        case 5: // the sword again
            s->beltMode = false;
            s->switchWeapon(1);
            if (s->activeWeaponSlot != 1) return t - phaseAt > 10;
            enter(6, t);
            break;
        case 6: { // beside the nearest living enemy, Ctrl held, until five kills are booked
            s->staticBaseDamage = s->activeWeaponDamage = 1e6;
            const ArenaEnemy* target = nullptr;
            float best = 1e9f;
            for (const auto& [id, e] : s->world.enemies) {
                const float d = std::hypot(e.drawX - s->playerX, e.drawZ - s->playerZ);
                if (!e.dead && e.hp > 0 && d < best) {
                    best = d;
                    target = &e;
                }
            }
            if (target) {
                const float yaw = std::atan2(target->drawX - (s->playerX), target->drawZ - (s->playerZ));
                standAt(*s, target->drawX - 2.2f * std::sin(yaw), target->drawZ - 2.2f * std::cos(yaw), yaw);
            }
            if (!ctrlDown) {
                keyqueue::onKey(GLFW_KEY_LEFT_CONTROL, GLFW_PRESS);
                ctrlDown = true;
            }
            for (const GoldBombCoin& coin : s->world.goldBombCoins)
                if (coin.bombId.rfind("kill-bomb-", 0) == 0) bombId = coin.bombId;
            if (a.session.sessionCounters.kills >= 5) {
                keyqueue::onKey(GLFW_KEY_LEFT_CONTROL, GLFW_RELEASE);
                enter(7, t);
            }
            return t - phaseAt > 45;
        }
        case 7: // the pig's reward is credited in the camp first
            for (const CombatText& c : s->combatTexts)
                if (c.text.find("Akute Stärke") != std::string::npos) pigText = c.text;
            if (pigText.empty()) return t - phaseAt > 10;
            feed.assign(s->world.killFeed.begin(), s->world.killFeed.end());
            killShot = fakes::grab(a.window);
            return true;
        }
        return false;
    }, true); // the screen's clock reads when each frame began: the bear's time left as it came
    if (!bearShot.rgba.empty()) fakes::saveScreenshot(bearShot, "dev_arena_bear_scroll.png");
    if (!whetShot.rgba.empty()) fakes::saveScreenshot(whetShot, "dev_arena_whetstone.png");
    if (!killShot.rgba.empty()) fakes::saveScreenshot(killShot, "dev_arena_kills_pig_reward.png");
    ASSERT_EQ(entry.step, 4) << "not in the arena";
    EXPECT_EQ(slot6Before.name, "Schriftrolle des Löwen");
    EXPECT_TRUE(lion);
    EXPECT_EQ(slot6After.name, "Schriftrolle des Bären");
    ASSERT_GE(phase, 3) << "no bear";
    EXPECT_TRUE(bear);
    EXPECT_NEAR(bearLeft, 30, 2);
    ASSERT_GE(phase, 4) << "no whetstone";
    EXPECT_EQ(slot7After.name, "Schleifstein");
    ASSERT_GE(phase, 5) << "the whetstone did not repair the axe";
    EXPECT_EQ(axeAfter, std::min(axeBefore + 25, 100));
    ASSERT_GE(phase, 7) << "fewer than five kills";
    EXPECT_EQ(bombId.rfind("kill-bomb-", 0), 0u) << "no gold bomb from a kill";
    ASSERT_EQ(phase, 7) << "no pig's reward";
    EXPECT_EQ(pigText, "+3 Akute Stärke (Lager)");
    // Each line names the killer, the crossed swords and the enemy.
    ASSERT_FALSE(feed.empty());
    for (const std::string& line : feed) {
        const size_t swords = line.find("  \u2694  ");
        ASSERT_NE(swords, std::string::npos) << line;
        EXPECT_EQ(line.substr(0, swords), "[FER]gladius") << line; // his label: player name and clan tag
        const std::string victim = line.substr(swords + std::string("  \u2694  ").size());
        EXPECT_TRUE(victim == "Bandit" || victim == "Wolf" || victim == "Bandenführer") << line;
    }
}

// Staying on the spawn line: the pit carries its padlock while the holes are shut; when the HUD
// state's timer runs out (35 s) the lid opens by itself and the padlock is gone.
TEST(DevArenaRows, ThePitOpensWhenTheHoleTimerRunsOut) {
    if (!fakes::haveDisplay()) GTEST_SKIP() << "needs a display (run under xvfb-run)";
    fakes::DevSiteRun run;
    ASSERT_TRUE(run.start());
    ArenaEntry entry;
    fakes::Shot shutShot, openShot;
    fakes::PhaseNames names{"the shut pit", "the hole timer", "the lid's swing"};
    int phase = 0;
    double openedAfter = 0, shutAfter = 0, timerSec = 0;
    bool byTimer = false, byServer = false;
    // The screen's clock reads when each frame began: the test sees the time its timer saw.
    fakes::runUntil(*run.app, [&](App& a, double t) {
        ArenaScreen* s = entry(a, t);
        if (!s) return false;
        names.at(phase);
        switch (phase) {
        case 0:
            standAt(*s, 0, -30, 0);
            if (s->holeOpen || s->holeTimerStart <= 0 || s->now() - s->holeTimerStart < 2.0) return s->holeOpen;
            shutShot = fakes::grab(a.window);
            timerSec = s->holeOpenSec;
            phase = 1;
            break;
        case 1:
            if (!s->holeOpen) {
                shutAfter = s->now() - s->holeTimerStart;
                return shutAfter > 45;
            }
            openedAfter = s->now() - s->holeTimerStart;
            byTimer = s->holeOpenedByTimer;
            byServer = s->holeOpenedByServer;
            phase = 2;
            break;
        case 2:
            if (s->now() - s->holeTimerStart - openedAfter < 1.0) break; // the lid's swing
            openShot = fakes::grab(a.window);
            return true;
        }
        return false;
    }, true);
    if (!shutShot.rgba.empty()) fakes::saveScreenshot(shutShot, "dev_arena_holes_shut.png");
    if (!openShot.rgba.empty()) fakes::saveScreenshot(openShot, "dev_arena_holes_open.png");
    ASSERT_EQ(entry.step, 4) << "not in the arena";
    ASSERT_EQ(phase, 2) << "the pit never opened";
    EXPECT_EQ(timerSec, 35);
    EXPECT_TRUE(byTimer);
    EXPECT_FALSE(byServer);
    // Opened in the first frame that began 35 s after the timer started: shut in the frame before.
    EXPECT_GE(openedAfter, 35.0 - 1e-6);
    EXPECT_LT(shutAfter, 35.0 + 1e-6);
}

// The safe-path banner row: the southern spawn line (z -30) lies inside the combat rectangle, so no
// banner shows there; 4 m past its southern edge (z -40) the banner stands over the top bar (at once,
// as nothing was fought yet), a swing at the air leaves it, and a step back north over the edge takes
// it away.
TEST(DevArenaRows, TheSafePathBannerBeginsSouthOfTheCombatRectangle) {
    if (!fakes::haveDisplay()) GTEST_SKIP() << "needs a display (run under xvfb-run)";
    fakes::DevSiteRun run;
    ASSERT_TRUE(run.start());
    ArenaEntry entry;
    fakes::Shot lineShot, safeShot;
    fakes::PhaseNames names{"in the arena", "on the southern spawn line", "south of the rectangle's edge", "a swing at the air", "the swing's end", "a step back north"};
    int phase = 0;
    double phaseAt = 0;
    bool safeOnTheLine = false, safeAfterTheSwing = false, safeNorthOfTheEdge = true;
    float zNorth = 0;
    auto enter = [&](int next, double at) {
        phase = next;
        phaseAt = at;
    };
    fakes::runUntil(*run.app, [&](App& a, double t) {
        ArenaScreen* s = entry(a, t);
        if (!s) return false;
        names.at(phase);
        const double now = s->now();
        switch (phase) {
        case 0:
            enter(1, now);
            break;
        case 1: // on the middle of the southern spawn line for 3 s
            standAt(*s, 0, -30, 0);
            safeOnTheLine = safeOnTheLine || s->mapSafeActive;
            if (now - phaseAt < 3) break;
            lineShot = fakes::grab(a.window);
            enter(2, now);
            break;
        case 2: // south of the rectangle's edge
            standAt(*s, 0, -44, 3.14159f);
            if (!s->mapSafeActive) return now - phaseAt > 10;
            if (now - phaseAt < 1) break;
            safeShot = fakes::grab(a.window);
            keyqueue::onKey(GLFW_KEY_LEFT_CONTROL, GLFW_PRESS);
            enter(3, now);
            break;
        case 3: // a swing at the air: the strike's animation runs, nothing is struck
            if (s->attackEndAt <= phaseAt) return now - phaseAt > 10;
            keyqueue::onKey(GLFW_KEY_LEFT_CONTROL, GLFW_RELEASE);
            enter(4, now);
            break;
        case 4:
            if (now - phaseAt < 1.5) break;
            safeAfterTheSwing = s->mapSafeActive;
            enter(5, now);
            break;
        case 5: // a step back north over the edge
            // Judged by the frames after the step, however long one takes on a busy machine: the
            // banner must go, within a generous bound.
            standAt(*s, 0, -39, 0);
            zNorth = s->playerZ;
            if (s->mapSafeActive && now - phaseAt < 30) break;
            safeNorthOfTheEdge = s->mapSafeActive;
            return true;
        }
        return false;
    }, true);
    if (!lineShot.rgba.empty()) fakes::saveScreenshot(lineShot, "dev_arena_safe_path_spawn_line.png");
    if (!safeShot.rgba.empty()) fakes::saveScreenshot(safeShot, "dev_arena_safe_path.png");
    ASSERT_EQ(entry.step, 4) << "not in the arena";
    ASSERT_EQ(phase, 5) << "stuck in phase " << phase;
    EXPECT_FALSE(safeOnTheLine);
    EXPECT_TRUE(safeAfterTheSwing);
    EXPECT_FALSE(safeNorthOfTheEdge) << "at z " << zNorth;
}

// The finish that waits, as its row says: VERLASSEN, the server ended while the summary counts down
// and started anew on the same ports. The finish is sent again and again (refused by the new server
// as from an unknown session), and the arena's notice keeps reading the lost connection, as the
// leaving arena tries no new one, until the client is closed and the player signs in again.
TEST(DevArenaRows, AFinishThatWaitsKeepsReadingTheLostConnection) {
    if (!fakes::haveDisplay()) GTEST_SKIP() << "needs a display (run under xvfb-run)";
    fakes::DevSiteRun run;
    run.server.outputFile = (run.dir / "server.txt").string();
    ASSERT_TRUE(run.start());
    ArenaEntry entry;
    fakes::Shot waitShot;
    fakes::PhaseNames names{"over the gold coin, then VERLASSEN", "the countdown and the finish to nobody", "the old session's finish refused"};
    int phase = 0, attemptsAtRestart = 0, refusedAt = 0;
    double phaseAt = 0;
    bool restarted = false, refused = false;
    std::string statusBeforeRestart, statusAfterRestart;
    const std::string lost = "Verbindung zum Arena-Server verloren. Verbinde neu...";
    fakes::runUntil(*run.app, [&](App& a, double t) {
        ArenaScreen* s = entry(a, t);
        if (!s) return phase > 0 && t - phaseAt > 60;
        names.at(phase);
        switch (phase) {
        case 0: // over the gold coin beside the spawn line's middle, then VERLASSEN
            standAt(*s, 2.5f, -28, 0);
            if (phaseAt == 0) phaseAt = t;
            if (t - phaseAt < 1.5) break;
            s->requestLeave();
            run.server.stop();
            phase = 1;
            phaseAt = t;
            break;
        case 1: // the countdown runs out; the finish goes out to nobody
            if (!s->leaving || s->leaveAttempts < 2) return t - phaseAt > 60;
            statusBeforeRestart = s->statusText;
            restarted = run.server.spawn({});
            attemptsAtRestart = s->leaveAttempts;
            phase = 2;
            phaseAt = t;
            break;
        case 2: // the new server refuses the old session's finish (once it answers), and the sends go on
            if (!refused && s->leaveAttempts > attemptsAtRestart)
                refused = fileText(run.server.outputFile).find("devserver: unbekannte Sitzung") != std::string::npos;
            if (!refused) return t - phaseAt > 120;
            if (refusedAt == 0) refusedAt = s->leaveAttempts;
            if (s->leaveAttempts < refusedAt + 2) return t - phaseAt > 120;
            statusAfterRestart = s->statusText;
            waitShot = fakes::grab(a.window);
            return true;
        }
        return false;
    });
    if (!waitShot.rgba.empty()) fakes::saveScreenshot(waitShot, "dev_arena_finish_waits.png");
    ASSERT_EQ(entry.step, 4) << "not in the arena";
    ASSERT_EQ(phase, 2) << "stuck before the restart";
    ASSERT_TRUE(restarted);
    EXPECT_TRUE(refused);
    EXPECT_EQ(statusBeforeRestart, lost);
    EXPECT_EQ(statusAfterRestart, lost);
    EXPECT_EQ(run.app->screen, 3); // still in the arena, waiting
    run.server.stop();
    EXPECT_EQ(fileText(run.server.outputFile).find("Arena-Sitzung gebucht"), std::string::npos);
}
