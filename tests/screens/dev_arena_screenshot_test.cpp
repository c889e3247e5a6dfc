// What a new user sees in the practice arena of the development server, row by row of the README's
// "To see X, do Y" table: the real program against the server's own program, signed in through the
// login screen and entered from the camp's loading screen, with an empty client folder, so every
// picture and model comes through the downloads of a first run. The frames are saved as PNG.
#include "app/assets.h"
#include "arena/play/skill_rules.h"
#include "arena/session/arena_screen.h"
#include "screens/loader_screen.h"
#include "screens/main_frame.h"
#include "tests/fakes/wait_limit.h"
#include "tests/fakes/dev_arena_entry.h"
#include "tests/fakes/dev_site_run.h"
#include "tests/fakes/window_bound.h"
#include "tests/fakes/window_shot.h"
#include "ui/fonts.h"
#include "ui/texture_cache.h"
#include "ui/widgets.h"

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace {

using fakes::ArenaEntry;
using fakes::standAt;

bool goldish(uint32_t rgb) {
    const int r = int(rgb >> 16 & 0xFF), g = int(rgb >> 8 & 0xFF), b = int(rgb & 0xFF);
    return r > 150 && g > 100 && b < 110 && r - b > 90;
}

// Pixels passing test within radius of a point of the shot.
template <class Test>
int pixelsAround(const fakes::Shot& shot, ImVec2 at, int radius, Test test) {
    int n = 0;
    for (int y = int(at.y) - radius; y <= int(at.y) + radius; ++y)
        for (int x = int(at.x) - radius; x <= int(at.x) + radius; ++x)
            if (x >= 0 && y >= 0 && x < shot.width && y < shot.height && test(shot.at(x, y))) ++n;
    return n;
}

using fakes::textureShown;

} // namespace

// Staying in the practice arena as gladius: the "x2" badge beside his own life bar from the start
// and the jackpot coin, which the bottom bar counts; the ability pickup beside the middle of the
// spawn line, and 30 s after it was taken "Ewige Macht" in its place, whose pickup rolls one of the
// three abilities and the orb shows that one; 45 s after the join the server's gold bomb bursts
// into a ring of six coins on open ground, each of them seen.
TEST(DevArenaScreenshots, JackpotBadgeEwigeMachtRollAndTheGoldBomb) {
    if (!fakes::haveDisplay()) GTEST_SKIP() << "needs a display (run under xvfb-run)";
    fakes::DevSiteRun run;
    ASSERT_TRUE(run.start());
    ArenaEntry entry;
    fakes::Shot badgeShot, rollShot, bombShot;
    fakes::PhaseNames names{"the jackpot badge", "over the jackpot coin", "over the ability", "over Ewige Macht", "the roll's icon", "the server's bomb", "the bomb's coins"};
    int phase = 0;
    double phaseAt = 0;
    ImVec2 label;
    bool badgeLoaded = false, jackpotBlocked = true;
    double jackpot = 0;
    int badgeGold = 0;
    std::string roll, rolledIcon, shownIcon, pickupText;
    struct SeenCoin {
        float x, z;
        bool onScreen, blocked;
        int gold;
    };
    std::vector<SeenCoin> coins;
    fakes::runUntil(*run.app, [&](App& a, double t) {
        ArenaScreen* s = entry(a, t);
        if (!s) return false;
        names.at(phase);
        switch (phase) {
        case 0: // the badge beside the own life bar, once its picture is in
            if (phaseAt == 0) phaseAt = t;
            if (t - phaseAt < 2.0 || !textureShown("assets/images/ui/jackpot_x2.png")) break;
            badgeShot = fakes::grab(a.window);
            badgeLoaded = true;
            if (s->scene.projectToScreen(glm::vec3(s->playerX, 4.8f, s->playerZ), label))
                badgeGold = pixelsAround(badgeShot, ImVec2(label.x + 40, label.y), 40, [](uint32_t c) { return c == 0x8A1020; });
            phase = 1;
            phaseAt = t;
            break;
        case 1: // over the jackpot coin near the middle of the spawn line, which the bottom bar counts
            for (const auto& [id, c] : s->world.coinDrops)
                if (c.type == "jackpot" && !c.pickupSent) {
                    jackpotBlocked = s->positionBlocked(c.x, c.z);
                    standAt(*s, c.x, c.z, 0);
                }
            jackpot = a.session.sessionCounters.jackpot;
            if (jackpot > 0 || t - phaseAt > 10) phase = 2;
            break;
        case 2: // over the ability lying beside the middle of the spawn line; a gladiator who arrived
                // on it takes it only away from where he stood, so he steps 1 m aside on it
            for (const auto& [uid, k] : s->world.skillSpawns)
                if (k.name == "Intuitive Agilität" && !k.pickupSent) {
                    const float aside = !k.spawnedUnderPlayer ? 0.0f : k.spawnPlayerX <= k.x ? 1.0f : -1.0f;
                    standAt(*s, k.x + aside, k.z, 0);
                }
            if (s->skillUseAlt && s->skillNameAlt == "Intuitive Agilität") {
                standAt(*s, s->playerX - 4, s->playerZ, 0); // off the spot again
                phase = 3;
            }
            break;
        case 3: // "Ewige Macht" comes in its place: over it
            for (const auto& [uid, k] : s->world.skillSpawns)
                if (k.name == "Ewige Macht" && !k.pickupSent) standAt(*s, k.x, k.z, 0);
            if (s->skillNameAlt == "Ewige Macht" && !s->skillRoll.empty()) {
                for (const CombatText& c : s->combatTexts)
                    if (c.text.rfind("Ewige Macht", 0) == 0) pickupText = c.text;
                phase = 4;
                phaseAt = t;
            }
            break;
        case 4:
            if (t - phaseAt < 0.5) break; // while the pickup's text still floats
            roll = s->skillRoll;
            shownIcon = s->skillIconPath();
            rolledIcon = abilityIconForSkill(roll);
            if (!textureShown(shownIcon.c_str())) break;
            rollShot = fakes::grab(a.window);
            standAt(*s, 0, -30, 0); // back to the middle of the spawn line, facing north
            phase = 5;
            break;
        case 5: // the server's bomb
            if (s->world.goldBombCoins.empty()) break;
            phase = 6;
            phaseAt = t;
            break;
        case 6:
            if (t - phaseAt < 2.0) break; // the coins' model arrives
            bombShot = fakes::grab(a.window);
            // On a slow run the bomb before may still lie: the ring looked at is the last bomb's.
            for (const GoldBombCoin& c : s->world.goldBombCoins) {
                if (c.bombId != s->world.goldBombCoins.back().bombId) continue;
                ImVec2 p;
                const bool onScreen = s->scene.projectToScreen(glm::vec3(c.x, 0.3f, c.z), p) && p.x >= 0 && p.y >= 0 &&
                                      p.x < bombShot.width && p.y < bombShot.height;
                coins.push_back({c.x, c.z, onScreen, s->positionBlocked(c.x, c.z), onScreen ? pixelsAround(bombShot, p, 9, goldish) : 0});
            }
            return true;
        }
        return false;
    });
    if (!badgeShot.rgba.empty()) fakes::saveScreenshot(badgeShot, "dev_arena_jackpot_badge.png");
    if (!rollShot.rgba.empty()) fakes::saveScreenshot(rollShot, "dev_arena_ewige_macht_roll.png");
    if (!bombShot.rgba.empty()) fakes::saveScreenshot(bombShot, "dev_arena_gold_bomb.png");
    ASSERT_EQ(entry.step, 4) << "not in the arena";
    EXPECT_TRUE(badgeLoaded);
    EXPECT_GT(badgeGold, 60) << "no badge plate beside the label at " << label.x << "," << label.y;
    EXPECT_FALSE(jackpotBlocked) << "the jackpot coin lies where nobody can walk";
    EXPECT_GT(jackpot, 0.0) << "the jackpot coin was not credited";
    ASSERT_GE(phase, 5) << "stopped in phase " << phase;
    EXPECT_TRUE(roll == "Akute Stärke" || roll == "Mutige Abwehr" || roll == "Intuitive Agilität") << roll;
    EXPECT_EQ(shownIcon, rolledIcon);
    EXPECT_EQ(pickupText.rfind("Ewige Macht (Fund)", 0), 0u) << pickupText;
    ASSERT_EQ(phase, 6) << "no gold bomb";
    ASSERT_EQ(coins.size(), 6u);
    for (const SeenCoin& c : coins) {
        EXPECT_TRUE(c.onScreen) << c.x << "," << c.z;
        EXPECT_FALSE(c.blocked) << c.x << "," << c.z;
        EXPECT_GT(c.gold, 8) << "coin at " << c.x << "," << c.z << " not seen";
    }
}

// The sleep potion of belt slot 9 as gladius: pressed on the spawn line, where no enemy is within
// its 12 m, it answers "Kein Ziel in Reichweite." and stays in the belt; pressed 6 m in front of
// the bandit it is thrown, and "Zzz" floats over the bandit.
TEST(DevArenaScreenshots, TheSleepPotionAimsAtTheEnemyInFront) {
    if (!fakes::haveDisplay()) GTEST_SKIP() << "needs a display (run under xvfb-run)";
    fakes::DevSiteRun run;
    ASSERT_TRUE(run.start());
    ArenaEntry entry;
    fakes::Shot shot;
    fakes::PhaseNames names{"on the spawn line", "placed", "before the bandit, then the potion", "who sleeps", "the sleep mark"};
    int phase = 0, placedFrames = 0, zzzWhite = 0;
    double phaseAt = 0, sleptAt = 0;
    std::string farText;
    int32_t before = 0, after = 0;
    auto slot9 = [](const ArenaScreen& s) {
        for (const BeltItem& b : s.belt)
            if (b.slot == 9) return b;
        return BeltItem{};
    };
    fakes::runUntil(*run.app, [&](App& a, double t) {
        ArenaScreen* s = entry(a, t);
        if (!s) return false;
        names.at(phase);
        const auto bandit = s->world.enemies.find(101);
        switch (phase) {
        case 0: // on the spawn line, facing north
            standAt(*s, 0, -30, 0);
            before = slot9(*s).quantity;
            s->useBeltItem(9);
            phase = 1;
            phaseAt = t;
            break;
        case 1:
            for (const CombatText& c : s->combatTexts)
                if (c.text == "Kein Ziel in Reichweite.") farText = c.text;
            if (farText.empty() && t - phaseAt < 5) break;
            phase = 2;
            break;
        case 2: // 6 m south of the bandit, facing it, for a few frames, then the potion
            if (bandit == s->world.enemies.end()) break;
            standAt(*s, bandit->second.x, bandit->second.z - 6, 0);
            if (++placedFrames < 3) break;
            s->useBeltItem(9);
            phase = 3;
            phaseAt = t;
            break;
        case 3: // the server tells everyone in the arena who sleeps
            for (const TimedEffect& e : s->timedEffects)
                if (e.enemyId == 101 && phase == 3) {
                    phase = 4;
                    phaseAt = t;
                    sleptAt = s->now();
                }
            return phase == 3 && t - phaseAt > 10;
        case 4: // a second of the screen's own time: the mark lasts a while of it, not a number of frames
            if (s->now() - sleptAt < 1.0 || !textureShown("assets/images/items/zzz.png")) break;
            // The belt counts the potion once the server's reply is taken, which may come after the
            // arena server's word that the bandit sleeps.
            if (slot9(*s).quantity == before && t - phaseAt < 10) break;
            shot = fakes::grab(a.window);
            after = slot9(*s).quantity;
            if (bandit != s->world.enemies.end()) {
                ImVec2 p;
                if (s->scene.projectToScreen(glm::vec3(bandit->second.drawX, 5.7f, bandit->second.drawZ), p))
                    zzzWhite = pixelsAround(shot, p, 30, [](uint32_t c) {
                        return (c >> 16 & 0xFF) >= 200 && (c >> 8 & 0xFF) >= 200 && (c & 0xFF) >= 200;
                    });
            }
            return true;
        }
        return false;
    });
    if (!shot.rgba.empty()) fakes::saveScreenshot(shot, "dev_arena_sleep_potion.png");
    ASSERT_EQ(entry.step, 4) << "not in the arena";
    EXPECT_EQ(farText, "Kein Ziel in Reichweite.");
    ASSERT_EQ(phase, 4) << "stopped in phase " << phase;
    EXPECT_EQ(before, 2);
    EXPECT_EQ(after, 1);
    EXPECT_GT(zzzWhite, 40) << "no sleep mark over the bandit";
}

// corvus's own ability is Ewige Macht: Space rolls one of the other three, and the floating text
// names both, "Ewige Macht: " and the rolled one, while the orb shows the rolled one's icon.
TEST(DevArenaScreenshots, CorvusRollsHisEwigeMacht) {
    if (!fakes::haveDisplay()) GTEST_SKIP() << "needs a display (run under xvfb-run)";
    fakes::DevSiteRun run;
    ASSERT_TRUE(run.start());
    ArenaEntry entry;
    entry.user = "corvus";
    fakes::Shot shot;
    fakes::PhaseNames names{"the ability key", "the roll", "the roll shown"};
    int phase = 0;
    double phaseAt = 0;
    std::string ability, roll, shown, shownIcon;
    fakes::runUntil(*run.app, [&](App& a, double t) {
        ArenaScreen* s = entry(a, t);
        if (!s) return false;
        names.at(phase);
        switch (phase) {
        case 0: // the ability key, once the arena's entry status is set
            ability = s->skillName;
            if (phaseAt == 0) phaseAt = t;
            if (t - phaseAt < 2.0) break;
            s->trySkill();
            phase = 1;
            phaseAt = t;
            break;
        case 1:
            for (const CombatText& c : s->combatTexts)
                if (c.text.rfind("Ewige Macht: ", 0) == 0) shown = c.text;
            if (!shown.empty()) {
                roll = s->skillRoll;
                shownIcon = s->skillIconPath();
                phase = 2;
                phaseAt = t;
            }
            return t - phaseAt > 10;
        case 2:
            if (t - phaseAt < 0.4 || !textureShown(shownIcon.c_str())) break;
            shot = fakes::grab(a.window);
            return true;
        }
        return false;
    });
    if (!shot.rgba.empty()) fakes::saveScreenshot(shot, "dev_arena_ewige_macht_own.png");
    ASSERT_EQ(entry.step, 4) << "not in the arena";
    EXPECT_EQ(ability, "Ewige Macht");
    ASSERT_EQ(phase, 2) << "no activation shown";
    EXPECT_TRUE(roll == "Akute Stärke" || roll == "Mutige Abwehr" || roll == "Intuitive Agilität") << roll;
    EXPECT_EQ(shown, "Ewige Macht: " + roll);
    EXPECT_EQ(shownIcon, abilityIconForSkill(roll));
}

// The arena as corvus and as cassius: each is told his own player in every reply and event of
// the entry. The top bar names him with his clan's tag, the HUD state gives his level, ability and
// platinum (none for corvus, two pieces without the set's bonus for cassius), the camp data his
// title, the loading screen shows his own gladiator's figure, and the local arena knows him by
// his join token. The top bar is saved as a picture and its platinum box looked for.
TEST(DevArenaScreenshots, EachAccountEntersTheArenaAsHimself) {
    if (!fakes::haveDisplay()) GTEST_SKIP() << "needs a display (run under xvfb-run)";
    struct Case {
        const char* user;
        const char* picture;
        const char* gladiator;
        const char* clanTag;
        int64_t clanId;
        int level;
        const char* title;
        const char* ability;
        int platinPieces;
        const char* figure;
    };
    const Case cases[] = {
        {"corvus", "dev_arena_own_corvus.png", "Corvus Niger", "", 0, 2, "Rekrut", "Ewige Macht", 0,
         "assets/models/versus_tier1/versus_tier1_idle.glb"},
        {"cassius", "dev_arena_own_cassius.png", "Cassius Umbra", "UMB", 2, 15, "Schattenfürst", "Akute Stärke", 2,
         "assets/models/priscus_tier1/priscus_tier1_idle.glb"},
    };
    // Pixels of the top bar within a few steps of a colour (the platinum box's edge).
    auto barPixels = [](const fakes::Shot& shot, uint32_t rgb, float scale) {
        int n = 0;
        for (int y = 0; y < int(44 * scale) && y < shot.height; ++y)
            for (int x = int(330 * scale); x < shot.width / 2; ++x) {
                const uint32_t c = shot.at(x, y);
                int d = 0;
                for (int k = 0; k < 24; k += 8) d = std::max(d, std::abs(int(c >> k & 0xFF) - int(rgb >> k & 0xFF)));
                n += d <= 6;
            }
        return n;
    };
    fakes::WindowBound bound; // one for every account's window
    for (const Case& c : cases) {
        fakes::phase(std::string("the run of ") + c.user);
        SCOPED_TRACE(c.user);
        fakes::DevSiteRun run;
        ASSERT_TRUE(run.start());
        ArenaEntry entry;
        entry.user = c.user;
        fakes::Shot shot;
        std::string figure, skill;
        int platin = -1, ownInList = 0;
        std::string online;
        float scale = 1;
        double inAt = 0;
        bool askedUsers = false;
        fakes::runUntil(*run.app, [&](App& a, double t) {
            if (a.screen == 2 && a.loaderScreen && !a.loaderScreen->idleModel.empty()) figure = a.loaderScreen->idleModel;
            ArenaScreen* s = entry(a, t);
            if (!s || !s->campDataDone) return false;
            if (inAt == 0) inAt = t;
            // Who the arena has in it, asked once the join is through (a closed socket drops it).
            if (!askedUsers && s->joined) askedUsers = s->socket.send(Json{{"t", "get_users"}});
            if (t - inAt < 2.5 || !s->onlineUsersLoaded) return t - inAt > double(testsupport::kWaitLimit.count()); // the bar's pictures arrive
            skill = s->skillName;
            platin = s->platinEquippedCount;
            for (const OnlineUser& u : s->onlineUsers) {
                online += u.name + ";";
                ownInList += u.name.find(c.user) != std::string::npos;
            }
            scale = uiScale();
            shot = fakes::grab(a.window);
            return true;
        });
        ASSERT_EQ(entry.step, 4) << "not in the arena";
        ASSERT_FALSE(shot.rgba.empty());
        fakes::saveScreenshot(shot, c.picture);
        const SessionState& session = run.app->session;
        EXPECT_EQ(session.username, c.user);
        EXPECT_EQ(session.playerName, c.user); // the top bar's name
        EXPECT_EQ(session.characterName, c.gladiator);
        EXPECT_EQ(session.clanTag, c.clanTag);
        EXPECT_EQ(session.clanId, c.clanId);
        EXPECT_EQ(session.level, c.level);
        EXPECT_EQ(session.playerTitle, c.title);
        EXPECT_EQ(skill, c.ability);
        EXPECT_EQ(platin, c.platinPieces);
        EXPECT_EQ(figure, c.figure);
        // The arena's own list of who is in it names him as his label does (his player name), and
        // gladius nowhere.
        EXPECT_EQ(ownInList, 1) << online;
        EXPECT_EQ(online.find("gladius"), std::string::npos) << online;
        // The platinum box: a brown edge for pieces without the set, a gold one for the set, none
        // without platinum.
        const int partEdge = barPixels(shot, 0x8A7048, scale), setEdge = barPixels(shot, 0xFFD56A, scale);
        if (c.platinPieces > 0) {
            EXPECT_GT(partEdge, 40) << partEdge;
        } else {
            EXPECT_LT(partEdge, 10) << partEdge;
        }
        EXPECT_LT(setEdge, 10) << setEdge;
    }
}

// Started with the switches for a forced logout and a chat clear, as gladius: "/tp 10 5" in the
// chat puts the gladiator at x 10, z 5 and is no chat line; a line he writes, with one written
// before, is taken from the chat a while later while the system's lines stay; and a second after
// the join the arena logs him out: the HUD's notice says so, with ZUM LAGER.
TEST(DevArenaScreenshots, TeleportChatClearAndTheForcedLogout) {
    if (!fakes::haveDisplay()) GTEST_SKIP() << "needs a display (run under xvfb-run)";
    fakes::DevSiteRun run;
    ASSERT_TRUE(run.start({"--force-logout-after=1", "--chat-clear-after=1"}));
    ArenaEntry entry;
    fakes::Shot shot;
    fakes::PhaseNames names{"in the arena", "the teleport", "the chat clear", "the frame after the logout"};
    int phase = 0;
    bool teleportInChat = false;
    float x = 0, z = 0;
    fakes::runUntil(*run.app, [&](App& a, double t) {
        ArenaScreen* s = entry(a, t);
        if (!s) return false;
        names.at(phase);
        for (const ChatEntry& e : s->world.chat) teleportInChat = teleportInChat || e.text.rfind("/tp", 0) == 0;
        switch (phase) {
        case 0:
            s->submitChatLine("/tp 10 5");
            phase = 1;
            break;
        case 1:
            if (s->playerX != 10 || s->playerZ != 5) break;
            x = s->playerX;
            z = s->playerZ;
            s->world.chat.push_back(ChatEntry{});
            s->world.chat.back().name = "Cassia";
            s->world.chat.back().text = "Salve";
            s->submitChatLine("Ave!");
            phase = 2;
            break;
        case 2: // the clear has taken the line from before, and the new one, which came before it
            if (std::any_of(s->world.chat.begin(), s->world.chat.end(), [](const ChatEntry& e) { return !e.system; })) break;
            if (!s->world.forceLogout) break;
            phase = 3;
            break;
        case 3: // the frame drawn after the logout
            shot = fakes::grab(a.window);
            return true;
        }
        return false;
    });
    if (!shot.rgba.empty()) fakes::saveScreenshot(shot, "dev_arena_forced_logout.png");
    ASSERT_EQ(entry.step, 4) << "not in the arena";
    ASSERT_EQ(phase, 3) << "stopped in phase " << phase;
    EXPECT_EQ(x, 10);
    EXPECT_EQ(z, 5);
    EXPECT_FALSE(teleportInChat);
}
