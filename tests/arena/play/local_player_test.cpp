#include "arena/play/walkability.h"
#include "tests/arena/play/play_fixture.h"
#include "ui/localization.h"
#include "tests/fakes/http_environment.h"

#include <cmath>
#include <functional>

using playtest::PlayTest;

namespace {

constexpr float kDt = 1.0f / 60.0f;

class LocalPlayerTest : public PlayTest {
protected:
    void SetUp() override {
        PlayTest::SetUp();
        place();
    }
    // A walk-block grid with one row of cells blocked along x at z in [15, 16.5).
    void wallAlongX() {
        screen->walkBlock.width = screen->walkBlock.height = 100;
        screen->walkBlock.mask.assign(100 * 100, 0);
        for (int c = 0; c < 100; ++c) screen->walkBlock.mask[60 * 100 + c] = 255;
    }
    // Escape, or the pad's cancel button pressed and released when a pad is given; a frame
    // passes after either.
    void cancelOnce(fake_pad::Pad* pad) {
        if (pad) {
            const int cancel = gamepad::actionButton(gamepad::kCancel);
            ASSERT_GE(cancel, 0);
            ASSERT_LT(cancel, gamepad::kButtonCount);
            pad->state.buttons[cancel] = true;
            step(kDt);
            pad->state.buttons[cancel] = false;
        } else {
            step(kDt, {GLFW_KEY_ESCAPE});
        }
        step(kDt);
    }
};

} // namespace

TEST_F(LocalPlayerTest, NothingBeforePlacement) {
    screen->spawnPlaced = false;
    windowKeys = {GLFW_KEY_P};
    step(kDt, {GLFW_KEY_W});
    EXPECT_EQ(screen->playerZ, 0);
    EXPECT_FALSE(screen->keyDown[GLFW_KEY_P]); // no latch advanced
}

TEST_F(LocalPlayerTest, KeysWalkAndTurn) {
    // W and A together walk a curve: 3 rad/s of turning while stepping 8.7 units/s.
    float x = 0, z = 0, yaw = 0;
    for (int i = 0; i < 60; ++i) {
        yaw += 3.0f * kDt;
        x += std::sin(yaw) * 8.7f * kDt;
        z += std::cos(yaw) * 8.7f * kDt;
    }
    steps(60, kDt, {GLFW_KEY_W, GLFW_KEY_A});
    EXPECT_NEAR(screen->playerYaw, 3.0f, 1e-4f);
    EXPECT_NEAR(screen->playerX, x, 1e-3f);
    EXPECT_NEAR(screen->playerZ, z, 1e-3f);

    place();
    steps(30, kDt, {GLFW_KEY_DOWN, GLFW_KEY_RIGHT});
    EXPECT_NEAR(screen->playerYaw, -1.5f, 1e-4f);
    EXPECT_TRUE(screen->playerMoving);
}

TEST_F(LocalPlayerTest, SpeedFactorAndSlowing) {
    struct Case {
        const char* what;
        bool slowed;
        const char* skill;
        double mult;
        float factor;
    } cases[] = {
        {"plain", false, "", 1, 1},
        {"slowed", true, "", 1, 1},
        {"agility 25", false, "Intuitive Agilität", 25, 10},
        {"agility 0.05", false, "Intuitive Agilität", 0.05, 0.1f},
        {"other ability", false, "Stärke", 25, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        place();
        screen->statusEffects.clear();
        if (c.slowed) screen->statusEffects.push_back({1, 0, 77, 0, 0, 3.5f, now, now + 100, "net"});
        screen->skillActive = c.skill[0] != 0;
        screen->skillName = c.skill;
        screen->skillVersusSpeedMult = c.mult;
        EXPECT_NEAR(screen->moveSpeedFactor(), c.factor, 1e-6f);
        steps(30, kDt, {GLFW_KEY_W});
        EXPECT_NEAR(screen->playerZ, 0.5f * 8.7f * c.factor * (c.slowed ? 0.08f : 1.0f), 1e-3f);
    }
    // Click-to-move walks slowed as well: 0.696 units a second.
    place();
    screen->statusEffects.push_back({1, 0, 77, 0, 0, 3.5f, now, now + 100, "net"});
    screen->clickMoveActive = true;
    screen->moveTargetX = 0;
    screen->moveTargetZ = 10;
    steps(60, kDt);
    EXPECT_NEAR(screen->playerZ, 0.696f, 1e-3f);
}

TEST_F(LocalPlayerTest, SlidingAlongAWall) {
    wallAlongX();
    screen->playerZ = 13;
    screen->playerYaw = 0.7853982f; // diagonal: +x and +z
    steps(60, kDt, {GLFW_KEY_W});
    EXPECT_GT(screen->playerX, 5.0f);         // the x motion stays
    EXPECT_LT(screen->playerZ, 15.0f - 0.14f); // the z motion stops before the wall
    EXPECT_GT(screen->playerZ, 14.0f);
}

TEST_F(LocalPlayerTest, ClickToMove) {
    // A click 0.1 away ends the walk at once without turning.
    screen->playerYaw = 1.0f;
    screen->clickMoveActive = true;
    screen->moveTargetX = 0.1f;
    step(kDt);
    EXPECT_FALSE(screen->clickMoveActive);
    EXPECT_EQ(screen->playerYaw, 1.0f);
    EXPECT_EQ(screen->playerX, 0);

    // A click into a wall walks until no axis is free, then stops.
    wallAlongX();
    screen->clickMoveActive = true;
    screen->moveTargetX = 0;
    screen->moveTargetZ = 30;
    steps(120, kDt);
    EXPECT_FALSE(screen->clickMoveActive);
    EXPECT_NEAR(screen->playerZ, 14.8f, 0.2f);

    // A key cancels the walk.
    place();
    screen->clickMoveActive = true;
    screen->moveTargetZ = -10;
    step(kDt, {GLFW_KEY_A});
    EXPECT_FALSE(screen->clickMoveActive);
}

TEST_F(LocalPlayerTest, FloorClickThroughTheCamera) {
    screen->updateCamera(0, 800, 600);
    float x = 0, y = 0, z = 0;
    // The middle of the view is the point the camera follows: the gladiator.
    ASSERT_TRUE(screen->pickFloorPoint(400, 300, x, y, z));
    EXPECT_NEAR(x, 0, 1e-3f);
    EXPECT_NEAR(z, 0, 1e-3f);
    ASSERT_TRUE(screen->pickFloorPoint(200, 100, x, y, z));
    EXPECT_LT(x, 0);
    EXPECT_LT(z, 0); // up the screen is away from the camera, toward -z
    EXPECT_FALSE(screen->pickFloorPoint(900, 100, x, y, z)); // outside the view

    // A left click there starts a walk toward that point, even while typing into the chat.
    screen->chatInputActive = true;
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = ImVec2(200, 100);
    io.MouseDown[0] = true;
    step(kDt);
    io.MouseDown[0] = false;
    EXPECT_TRUE(screen->clickMoveActive);
    EXPECT_NEAR(screen->moveTargetX, x, 1e-3f);
    EXPECT_NEAR(screen->moveTargetZ, z, 1e-3f);
    EXPECT_LT(screen->playerX, 0);
    EXPECT_NEAR(screen->playerYaw, std::atan2(x, z), 1e-4f);
}

TEST_F(LocalPlayerTest, ConfusionWalksForwardAlongARandomHeading) {
    screen->statusEffects.push_back({4, 0, 77, 0, 0, 3.5f, now, now + 100, "dust"});
    step(kDt, {GLFW_KEY_S});
    const float yaw = screen->playerYaw;
    const uint32_t seed = 7u * 1664525u + 1013904223u;
    EXPECT_NEAR(yaw, float(seed & 0xFFFFFFu) / 16777215.0f * 6.2831855f, 1e-5f);
    EXPECT_NEAR(screen->playerX, std::sin(yaw) * 8.7f * kDt, 1e-4f);
    EXPECT_NEAR(screen->playerZ, std::cos(yaw) * 8.7f * kDt, 1e-4f);
    // The heading holds for 0.48 to 0.9 s, then a new one is drawn.
    steps(20, kDt, {GLFW_KEY_S});
    EXPECT_EQ(screen->playerYaw, yaw);
    steps(40, kDt, {GLFW_KEY_S});
    EXPECT_NE(screen->playerYaw, yaw);
}

TEST_F(LocalPlayerTest, SlotKeysAndBeltMode) {
    giveWeapons({1, 3});
    // The belt is empty: each use of a slot shows that slot's "no item" notice.
    auto beltUses = [&](int slot) {
        const std::string text = std::string(tr("fight.noSlot")) + std::to_string(slot);
        size_t n = 0;
        for (const CombatText& c : screen->combatTexts) n += c.text == text;
        return n;
    };
    windowKeys = {GLFW_KEY_MINUS};
    step(kDt);
    EXPECT_EQ(beltUses(10), 0u); // minus does nothing outside belt mode
    windowKeys = {GLFW_KEY_3};
    step(kDt);
    step(kDt); // held: one press only
    EXPECT_EQ(switchedTo(), std::vector<int64_t>{103});

    windowKeys.clear();
    step(kDt, {GLFW_KEY_LEFT_SHIFT});
    EXPECT_TRUE(screen->beltMode);
    EXPECT_TRUE(app->session.arenaToggle); // the next arena screen starts in belt mode too
    windowKeys = {GLFW_KEY_MINUS};
    step(kDt);
    windowKeys = {GLFW_KEY_3};
    step(kDt);
    EXPECT_EQ(beltUses(10), 1u);
    EXPECT_EQ(beltUses(3), 1u);
    step(kDt, {GLFW_KEY_F2});
    EXPECT_EQ(beltUses(7), 1u);
}

TEST_F(LocalPlayerTest, BoundKeysReachOnlyRealKeyCodes) {
    windowKeys = {GLFW_KEY_P};
    EXPECT_TRUE(screen->boundKeyPressed(GLFW_KEY_P));
    EXPECT_FALSE(screen->boundKeyPressed(GLFW_KEY_P)); // still held
    windowKeys.clear();
    EXPECT_FALSE(screen->boundKeyPressed(GLFW_KEY_P));
    int asked = 0;
    screen->glfwKeyDown = [&](int) { return ++asked, true; };
    for (int code : {0, -1, 5, 31, 349, 511, 512, 100000}) EXPECT_FALSE(screen->boundKeyPressed(code)) << code;
    EXPECT_EQ(asked, 0);
    EXPECT_TRUE(screen->boundKeyPressed(GLFW_KEY_SPACE));
    EXPECT_TRUE(screen->boundKeyPressed(GLFW_KEY_LAST));
    EXPECT_FALSE(screen->slotKeyPressed(GLFW_KEY_1, 11));

    // The minimap binding toggles the side panel, not while a binding is being captured.
    screen->glfwKeyDown = [this](int key) { return windowKeys.count(key) > 0; };
    windowKeys = {app->config.key_minimap};
    step(kDt);
    EXPECT_TRUE(screen->sidePanelToggle);
    windowKeys.clear();
    step(kDt);
    screen->keyCapture = 3;
    windowKeys = {app->config.key_minimap};
    step(kDt);
    EXPECT_TRUE(screen->sidePanelToggle);
}

TEST_F(LocalPlayerTest, PadNextAndPrevWrap) {
    fake_pad::Pad& pad = fake_pad::plug(0);
    gamepad::poll();
    const int next = gamepad::actionButton(9), prev = gamepad::actionButton(10);
    ASSERT_GE(next, 0);
    ASSERT_GE(prev, 0);
    ASSERT_LT(prev, gamepad::kButtonCount);
    giveWeapons({1, 9});
    screen->activeWeaponSlot = 1;
    pad.state.buttons[prev] = true;
    step(kDt);
    pad.state.buttons[prev] = false;
    step(kDt);
    EXPECT_EQ(screen->activeWeaponSlot, 9);
    answerSwitch(200, R"({"success": true})");
    screen->pollWeaponSwitch();
    pad.state.buttons[next] = true;
    step(kDt);
    pad.state.buttons[next] = false;
    step(kDt);
    EXPECT_EQ(switchedTo(), (std::vector<int64_t>{109, 101}));
}

TEST_F(LocalPlayerTest, TransformationEndsOnlyAfterItSettled) {
    screen->transformedUntilMs = playtest::g_wallMs + 60000;
    screen->transformStart = playtest::g_wallMs - 100;
    step(kDt, {GLFW_KEY_W});
    EXPECT_GT(screen->transformedUntilMs, 0); // not ended
    EXPECT_EQ(screen->playerZ, 0); // no movement while transformed
    screen->transformStart = playtest::g_wallMs - 300;
    step(kDt, {GLFW_KEY_W});
    EXPECT_EQ(screen->transformedUntilMs, 0);
    EXPECT_EQ(screen->transformStart, 0);
}

TEST_F(LocalPlayerTest, WalkingOntoAnOpenHoleRequestsTravel) {
    ArenaDecor hole;
    hole.isImage = hole.isHole = true;
    hole.posZ = 1;
    hole.scale = 2;
    screen->decor.push_back(hole);
    step(kDt, {GLFW_KEY_W});
    EXPECT_FALSE(screen->standingOnHole); // closed
    screen->holeOpen = true;
    step(kDt, {GLFW_KEY_W});
    EXPECT_TRUE(screen->standingOnHole);
    // No list for this arena yet: it is asked for.
    EXPECT_TRUE(screen->arenaListBusy);
    EXPECT_EQ(queued("get_arena_list.php").size(), 1u);
}

TEST_F(LocalPlayerTest, ASlowFrameDoesNotStepThroughAThinWall) {
    // A wall capsule 0.44 thick across the path, and frames of 0.1 s (0.87 units each).
    ArenaDecor wall;
    wall.posZ = 2;
    screen->decor.push_back(wall);
    screen->obstacles.assign(1, capsuleFor(wall, "assets/models/mauer.glb", -5, 5, -0.3f, 0.3f));
    screen->obstacleCells.assign(1, 1);
    steps(10, 0.1f, {GLFW_KEY_W});
    EXPECT_LT(screen->playerZ, 2.0f - 0.22f);
    EXPECT_GT(screen->playerZ, 2.0f - 0.22f - 0.2f);
    // A click walk through it stops at the wall as well.
    place();
    screen->decor.assign(1, wall);
    screen->obstacles.assign(1, capsuleFor(wall, "assets/models/mauer.glb", -5, 5, -0.3f, 0.3f));
    screen->obstacleCells.assign(1, 1);
    screen->clickMoveActive = true;
    screen->moveTargetZ = 6;
    steps(10, 0.1f);
    EXPECT_LT(screen->playerZ, 2.0f - 0.22f);
}

TEST_F(LocalPlayerTest, PushOutOfCratesGridCellsAndPlayers) {
    // A crate without a loaded model blocks within 1.19: the gladiator ends 1.23 from it.
    screen->world.crates[1] = ArenaCrate{1, 0.5f, 0, 3, 3};
    screen->resolveOverlaps(false);
    EXPECT_NEAR(std::hypot(screen->playerX - 0.5f, screen->playerZ), 1.19f + 0.04f, 1e-4f);
    screen->world.crates.clear();

    // Inside a blocked grid cell: the nearest free ring point within 1.44.
    screen->walkBlock.width = screen->walkBlock.height = 150;
    screen->walkBlock.mask.assign(150 * 150, 0);
    screen->walkBlock.mask[75 * 150 + 75] = 255; // the cell x, z in [0, 1)
    screen->playerX = screen->playerZ = 0.5f;
    screen->resolveOverlaps(false);
    EXPECT_FALSE(screen->walkGridBlocked(screen->playerX, screen->playerZ));
    EXPECT_LE(std::hypot(screen->playerX - 0.5f, screen->playerZ - 0.5f), 1.44f + 1e-4f);
    // Walled in without a free cell within 1.44: stays put.
    screen->walkBlock.mask.assign(150 * 150, 255);
    screen->playerX = screen->playerZ = 0.5f;
    screen->resolveOverlaps(false);
    EXPECT_EQ(screen->playerX, 0.5f);
    screen->walkBlock.mask.clear();

    // Another player closer than 1 pushes to 1.02; an enemy only after a move, to 1.52.
    RemotePlayer p;
    p.id = 5;
    p.drawX = 0.5f;
    p.drawZ = 0.5f;
    screen->world.players[5] = p;
    screen->playerX = 0.5f;
    screen->playerZ = 0;
    screen->resolveOverlaps(false);
    EXPECT_NEAR(screen->playerZ, 0.5f - 1.02f, 1e-5f);
    screen->world.players.clear();
    ArenaEnemy e;
    e.id = 3;
    e.hp = 5;
    e.drawX = 0.5f;
    screen->world.enemies[3] = e;
    screen->playerX = 0;
    screen->playerZ = 0;
    screen->resolveOverlaps(false);
    EXPECT_EQ(screen->playerX, 0);
    screen->resolveOverlaps(true);
    EXPECT_NEAR(screen->playerX, 0.5f - 1.52f, 1e-5f);
}

TEST_F(LocalPlayerTest, FallingThroughAHoleAndArrivingWhereItFell) {
    ArenaDecor hole;
    hole.isImage = hole.isHole = true;
    hole.posX = 0.2f;
    screen->decor.push_back(hole);
    screen->holeOpen = screen->standingOnHole = true;
    screen->arenaListLoaded = true;
    screen->arenaListArenaId = 3; // the current arena's list
    screen->joinableArenaIds = {3, 4, 9};
    screen->previousArenaId = 4;
    screen->playerYaw = 0.7f;
    screen->protectionSec = 25;
    screen->travelThroughHole();
    EXPECT_TRUE(screen->holeTravelStarted);
    // The switch goes to 9: 4 was the previous arena.
    EXPECT_TRUE(screen->switchInProgress);
    EXPECT_EQ(app->session.arenaId, 9);
    auto bundles = queued("gameloop.php", "arena_switch_bundle");
    ASSERT_EQ(bundles.size(), 1u);
    EXPECT_EQ(bundles[0]["current_arena_id"], 9);
    EXPECT_DOUBLE_EQ(screen->protectionEndsAt, now + 25);
    const SessionState& s = app->session;
    EXPECT_TRUE(s.arrivalPending && s.arrivalExact);
    EXPECT_EQ(s.arrivalAngle, 0.7f);
    screen->travelThroughHole(); // already travelling: nothing more
    EXPECT_EQ(queued("gameloop.php", "arena_switch_bundle").size(), 1u);

    // The next arena places the gladiator exactly where it fell, with its walk stopped.
    screen->playerX = 30;
    screen->playerYaw = 0;
    screen->clickMoveActive = true;
    ASSERT_TRUE(screen->placeAtSpawn());
    EXPECT_EQ(screen->playerX, 0);
    EXPECT_EQ(screen->playerYaw, 0.7f);
    EXPECT_FALSE(screen->clickMoveActive);
    EXPECT_DOUBLE_EQ(screen->lingerIgnoreUntil, now + 4.0);
    EXPECT_FALSE(screen->placeAtSpawn()); // used once
}

TEST_F(LocalPlayerTest, LeavingFallingOrSwitchingStopsTheClickWalk) {
    const struct {
        const char* what;
        std::function<void(ArenaScreen&)> act;
    } cases[] = {
        {"continue fighting after the leave button",
         [](ArenaScreen& s) {
             s.requestLeave();
             s.closeLeaveSummary();
         }},
        {"a fall, then back on the feet",
         [](ArenaScreen& s) {
             s.world.serverMaxHp = 100;
             s.world.serverHp = 0;
             s.updateDeathState();
             s.world.serverHp = 100;
             s.leaveSummaryOpen = false;
             s.isDead = false;
         }},
        {"an arena switch", [](ArenaScreen& s) { s.softSwitchArena(5); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        place();
        screen->clickMoveActive = true;
        screen->moveTargetX = 0;
        screen->moveTargetZ = 10;
        c.act(*screen);
        place();
        steps(30, kDt);
        EXPECT_FALSE(screen->clickMoveActive);
        EXPECT_EQ(screen->playerZ, 0);
    }
}

// The keyboard's Escape and the pad's cancel close one window a press, always the first open one
// of the fixed order, whichever was opened last.
TEST_F(LocalPlayerTest, EscapeAndThePadsCancelCloseWindowsInTheirFixedOrder) {
    using Flag = bool ArenaScreen::*;
    const struct {
        const char* what;
        Flag open;
    } order[] = {
        {"settings", &ArenaScreen::settingsOpen},        {"leave summary", &ArenaScreen::leaveSummaryOpen},
        {"arena password", &ArenaScreen::passwordPromptOpen}, {"arena list", &ArenaScreen::arenaListOpen},
        {"merchant", &ArenaScreen::vendorOpen},          {"dust panel", &ArenaScreen::alloyPanelOpen},
        {"online players", &ArenaScreen::userListOpen},  {"clan roster", &ArenaScreen::clanRosterOpen},
        {"team roster", &ArenaScreen::teamRosterOpen},   {"block list", &ArenaScreen::blockListOpen},
        {"chat input", &ArenaScreen::chatInputActive},
    };
    fake_pad::Pad& pad = fake_pad::plug(0);
    gamepad::poll();
    for (fake_pad::Pad* const usePad : {static_cast<fake_pad::Pad*>(nullptr), &pad}) {
        SCOPED_TRACE(usePad ? "pad cancel" : "Escape");
        // Opened back to front, so the last opened is never the first to close.
        for (auto it = std::rbegin(order); it != std::rend(order); ++it) {
            if (it->open == &ArenaScreen::settingsOpen) screen->openSettings();
            else (*screen).*(it->open) = true;
        }
        for (size_t closed = 0; closed < std::size(order); ++closed) {
            cancelOnce(usePad);
            for (size_t i = 0; i < std::size(order); ++i)
                EXPECT_EQ((*screen).*(order[i].open), i > closed) << order[i].what << " after press " << closed + 1;
        }
        EXPECT_EQ(app->requestedScreen, 0) << "a prompt from the arena list only closes";
    }
}

// The prompt that guards the arena being entered leaves for the hub however it is cancelled: by
// its button, by Escape or by the pad.
TEST_F(LocalPlayerTest, CancellingTheEntryGatePromptLeavesForTheHub) {
    fake_pad::Pad& pad = fake_pad::plug(0);
    gamepad::poll();
    for (fake_pad::Pad* const usePad : {static_cast<fake_pad::Pad*>(nullptr), &pad}) {
        SCOPED_TRACE(usePad ? "pad cancel" : "Escape");
        app->requestedScreen = 0;
        screen->levelAwaitingPassword = true;
        screen->passwordPromptOpen = true;
        std::snprintf(screen->passwordInput.data(), screen->passwordInput.size(), "geheim");
        cancelOnce(usePad);
        EXPECT_FALSE(screen->passwordPromptOpen);
        EXPECT_FALSE(screen->levelAwaitingPassword);
        EXPECT_EQ(app->requestedScreen, 1) << "back to the hub";
    }
}

TEST_F(LocalPlayerTest, EscapeClosesTheTopWindowButNotAKeyCapture) {
    const struct {
        const char* what;
        std::function<void(ArenaScreen&)> open;
        std::function<bool(const ArenaScreen&)> stillOpen;
        bool closes;
    } cases[] = {
        {"the arena list", [](ArenaScreen& s) { s.arenaListOpen = true; }, [](const ArenaScreen& s) { return s.arenaListOpen; }, true},
        {"the merchant", [](ArenaScreen& s) { s.vendorOpen = true; }, [](const ArenaScreen& s) { return s.vendorOpen; }, true},
        {"the settings while a key is captured",
         [](ArenaScreen& s) {
             s.settingsOpen = true;
             s.keyCapture = 3;
         },
         [](const ArenaScreen& s) { return s.settingsOpen; }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.open(*screen);
        step(kDt, {GLFW_KEY_ESCAPE});
        EXPECT_EQ(c.stillOpen(*screen), !c.closes);
        EXPECT_FALSE(screen->leaveSummaryOpen);
        screen->arenaListOpen = screen->vendorOpen = screen->settingsOpen = false;
        screen->keyCapture = 0;
        step(kDt);
    }
}
