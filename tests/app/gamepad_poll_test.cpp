/*
 * Checks how polling turns raw pad state into connection changes, presses, sticks and captured
 * bindings, plus the helper functions for triggers, dead zone and controller family. Tests set up
 * a fake pad and clock, call poll, then query; queries answer from the last poll, so changing the
 * fake alone shows nothing. Presses come from comparing two polls, which is why many tests poll
 * once before touching a button. The helpers take their input as arguments and are tested without
 * the fixture.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "app/gamepad.h"
#include "tests/fakes/fake_pad.h"
#include "tests/fakes/test_support.h"

namespace {

using testsupport::LogCapture;

// Fixed indices into the action table, not looked up by key, so they must follow if the order of
// the actions changes.
constexpr int kChat = 4;   // action "chat"
constexpr int kAttack = 2; // action "attack", right trigger by default

class GamepadPollTest : public ::testing::Test {
protected:
    // The fake is emptied before it is installed, so pads, clock and Escape from an earlier test
    // are gone by the first poll.
    void SetUp() override {
        fake_pad::reset();
        gamepad::setPadBackend(&fake_pad::backend());
        gamepad::setWindow(nullptr);
        gamepad::resetBindings();
    }
    void TearDown() override {
        gamepad::resetBindings();
        gamepad::setWindow(nullptr);
        gamepad::setPadBackend(nullptr);
    }

    // Reaches a pad's slot by id without plugging it in, so the caller has to do that first.
    fake_pad::Pad& pad(int id = 0) { return fake_pad::state().pads[static_cast<size_t>(id)]; }
    void hold(int button, bool down = true, int id = 0) { pad(id).state.buttons[button] = down; }
};

// The limit itself still counts as released: 0.55 is up, 0.56 is down. Both -1 and 0 count as
// released.
TEST(GamepadSticks, TriggerCountsPastTheThreshold) {
    struct Case {
        float axis;
        bool down;
    } cases[] = {{-1.0f, false}, {0.0f, false}, {0.55f, false}, {0.56f, true}, {1.0f, true},
                 {-0.5f, false}, {0.2f, false}, {0.13f, false}};
    for (const auto& c : cases) EXPECT_EQ(gamepad::triggerDown(c.axis), c.down) << c.axis;
}

TEST(GamepadSticks, RadialDeadZoneKeepsTheDirection) {
    struct Case {
        float x, y, wantX, wantY;
    } cases[] = {
        {0.1f, -0.1f, 0.0f, 0.0f}, {1.0f, 0.0f, 1.0f, 0.0f},         {0.59f, 0.0f, 0.5f, 0.0f},
        {0.0f, -0.59f, 0.0f, -0.5f}, {1.0f, 1.0f, 0.70711f, 0.70711f}, {0.17f, 0.0f, 0.0f, 0.0f},
    };
    for (const auto& c : cases) {
        float x = c.x, y = c.y;
        gamepad::applyDeadZone(x, y);
        EXPECT_NEAR(x, c.wantX, 1e-4) << c.x << "," << c.y;
        EXPECT_NEAR(y, c.wantY, 1e-4) << c.x << "," << c.y;
    }
}

// Joins byte k and the byte after it, low byte first: 4c 05 at byte 4 gives 0x054C. That takes
// four hex digits from position 2k, so a text of 11 digits is too short for k = 4. Bad digits and
// a negative k also give -1.
TEST(GamepadFamily, HexByteReadsLittleEndianPairs) {
    struct Case {
        const char* guid;
        int k;
        int want;
    } cases[] = {
        {"030000004c050000", 4, 0x054C}, {"030000004C05", 4, 0x054C}, {"030000004c0", 4, -1},
        {"03000000zz050000", 4, -1},     {"0300", 0, 0x0003},          {"", 0, -1},
        {"0300", -1, -1},
    };
    for (const auto& c : cases) EXPECT_EQ(gamepad::hexByte(c.guid, c.k), c.want) << c.guid << " @" << c.k;
}

// The ids outrank the names: a "Generic Pad" with a PlayStation 5 id is a PS5 pad. A Sony id with
// the PlayStation 3 product stays unknown although its name says PLAYSTATION, so that name alone
// must not select a newer family. Without a GUID, either name can decide.
TEST(GamepadFamily, FamilyFromNamesAndIds) {
    struct Case {
        const char* name;
        const char* padName;
        const char* guid;
        int family;
    } cases[] = {
        // Sony vendor at byte 4, PlayStation 5 product at byte 6, whatever the name.
        {"Generic Pad", "", "030000004c05e60c0000000000000000", gamepad::kFamilyPs5},
        // GLFW's own GUID layout: two zero bytes between vendor and product.
        {"Wireless Controller", "", "030000004c050000e60c000000810000", gamepad::kFamilyPs5},
        {"Wireless Controller", "", "030000004c050000cc09000011810000", gamepad::kFamilyPs4},
        {"", "", "00004c05c4050000", gamepad::kFamilyPs4}, // Sony vendor at byte 2
        {"Sony Interactive Entertainment DualSense Wireless Controller", "", "", gamepad::kFamilyPs5},
        {"PS4 Controller", "", "", gamepad::kFamilyPs4},
        {"", "Sony PlayStation 5 pad", "", gamepad::kFamilyPs5},
        {"Sony PLAYSTATION(R)3 Controller", "", "030000004c0500006802000011810000", gamepad::kFamilyUnknown},
        {"Microsoft X-Box 360 pad", "", "", gamepad::kFamilyXbox},
        {"", "", "78696e70757401000000000000000000", gamepad::kFamilyXbox},
        {"", "", "030000005e040000e002000000000000", gamepad::kFamilyXbox},
        {"", "XInput Gamepad (GLFW)", "", gamepad::kFamilyXbox},
        {"Generic USB Joystick", "", "03000000790000000600000010010000", gamepad::kFamilyUnknown},
        {"", "", "", gamepad::kFamilyUnknown},
    };
    for (const auto& c : cases)
        EXPECT_EQ(gamepad::familyFrom(c.name, c.padName, c.guid), c.family) << c.name << " / " << c.guid;
}

TEST_F(GamepadPollTest, ConnectingAndDisconnectingIsLogged) {
    LogCapture log;
    gamepad::poll();
    EXPECT_FALSE(gamepad::connected());
    // -1 stands for no controller, as 0 would mean one that has just been connected.
    EXPECT_EQ(gamepad::secondsSinceConnect(), -1.0f);
    EXPECT_EQ(log.text(), "") << "a start without a controller logs nothing";

    fake_pad::plug(3, "Other Pad");
    // Plugged second but with the lower id. The pad chosen is the one with the lowest id, not the
    // one plugged first.
    fake_pad::plug(1, "Wireless Controller", "030000004c050000cc09000011810000");
    fake_pad::state().now = 10.0;
    gamepad::poll();
    EXPECT_TRUE(gamepad::connected());
    EXPECT_STREQ(gamepad::controllerName(), "Wireless Controller");
    EXPECT_EQ(gamepad::family(), gamepad::kFamilyPs4);
    EXPECT_TRUE(log.contains("INFO  Controller verbunden: Wireless Controller (PS4)")) << log.text();
    // No poll in between: the elapsed time is worked out when asked, 12.5 - 10.0 = 2.5.
    fake_pad::state().now = 12.5;
    EXPECT_FLOAT_EQ(gamepad::secondsSinceConnect(), 2.5f);

    // Another pad is still plugged in, so the next poll moves on to it and logs it as a new
    // connection. The disconnect line is checked once that one is gone too.
    pad(1).present = false;
    gamepad::poll();
    EXPECT_TRUE(log.contains("INFO  Controller verbunden: Other Pad (?)")) << log.text();
    pad(3).present = false;
    gamepad::poll();
    EXPECT_TRUE(log.contains("INFO  Controller getrennt")) << log.text();
    EXPECT_FALSE(gamepad::connected());
    EXPECT_EQ(gamepad::family(), gamepad::kFamilyUnknown);
    EXPECT_STREQ(gamepad::controllerName(), "");
}

// An empty name is replaced by the mapping's name, and if that is empty too by the pad's id, so
// the log line still names something.
TEST_F(GamepadPollTest, NameFallsBackToMappingNameThenId) {
    LogCapture log;
    auto& p = fake_pad::plug(0, "");
    p.gamepadName = "Xbox Controller";
    gamepad::poll();
    EXPECT_STREQ(gamepad::controllerName(), "Xbox Controller");
    // Id 0 has to go before the next pad is plugged in, or it would still be the first one found.
    p.present = false;
    gamepad::poll();
    fake_pad::plug(5, "");
    gamepad::poll();
    EXPECT_TRUE(log.contains("Controller verbunden: Xbox Controller (Xbox)")) << log.text();
    EXPECT_TRUE(log.contains("Controller verbunden: 5 (?)")) << log.text();
}

TEST_F(GamepadPollTest, PressesAreEdgesForOneFrame) {
    fake_pad::plug(0);
    // Records a state with nothing held, so the next poll sees the button and the trigger change
    // from up to down.
    gamepad::poll();
    hold(0);
    pad().state.axes[5] = 1.0f;
    gamepad::poll();
    EXPECT_TRUE(gamepad::rawPressed(0));
    EXPECT_TRUE(gamepad::rawPressed(gamepad::kRightTrigger));
    EXPECT_TRUE(gamepad::actionPressed(0));
    EXPECT_TRUE(gamepad::actionPressed(kAttack));
    EXPECT_TRUE(gamepad::buttonPressed(0));
    // Nothing changed since the last poll, so the presses are over while the held state remains.
    gamepad::poll();
    EXPECT_FALSE(gamepad::rawPressed(0));
    EXPECT_FALSE(gamepad::actionPressed(kAttack));
    EXPECT_TRUE(gamepad::actionHeld(0));
    EXPECT_TRUE(gamepad::actionHeld(kAttack));
    EXPECT_FALSE(gamepad::actionHeld(1));
    // Buttons end at 14 and the triggers are 100 and 101. The codes sit on both sides of these
    // ranges, and each has to be refused instead of reading outside the arrays.
    for (int code : {-1, 15, 99, 102, 1000}) EXPECT_FALSE(gamepad::rawPressed(code)) << code;
    for (int action : {-1, 14, 99}) {
        EXPECT_FALSE(gamepad::actionPressed(action));
        EXPECT_FALSE(gamepad::actionHeld(action));
    }
}

TEST_F(GamepadPollTest, SticksAreDeadZonedWithUpPositive) {
    auto& p = fake_pad::plug(0);
    p.state.axes[0] = 0.59f;
    p.state.axes[1] = -1.0f;
    p.state.axes[2] = -1.0f;
    p.state.axes[3] = 0.0f;
    gamepad::poll();
    // The stick's length is about 1.161, past the full range, so both axes are divided by it: x is
    // about 0.508 and y about 0.861. The raw axis is negative when pushed up, and the result turns
    // that sign round.
    float m = std::sqrt(0.59f * 0.59f + 1.0f);
    EXPECT_NEAR(gamepad::leftStickX(), 0.59f / m, 1e-4);
    EXPECT_NEAR(gamepad::leftStickY(), 1.0f / m, 1e-4);
    EXPECT_NEAR(gamepad::rightStickX(), -1.0f, 1e-4);
}

TEST_F(GamepadPollTest, CaptureSilencesQueriesAndTakesTheNextPress) {
    auto& p = fake_pad::plug(0);
    p.state.axes[0] = 1.0f;
    gamepad::poll();
    gamepad::beginCaptureAction(kChat);
    hold(gamepad::kGuideButton);
    // The guide button is newly pressed here but passed over, so the capture goes on waiting.
    // While it waits, the stick reads 0 although it is pushed fully right.
    gamepad::poll();
    EXPECT_TRUE(gamepad::isCapturingAction(kChat)) << "the guide button is never bound";
    EXPECT_FALSE(gamepad::rawPressed(0));
    EXPECT_EQ(gamepad::leftStickX(), 0.0f);

    // Both go down before the same poll, so order in time can't decide and the lower number is
    // taken. The guide button is still held and is no new press.
    hold(5);
    hold(1);
    gamepad::poll();
    // The capture has ended within this poll, yet the press that ended it must not also trigger an
    // action.
    EXPECT_FALSE(gamepad::actionPressed(1)) << "nothing fires while the press is captured";
    EXPECT_FALSE(gamepad::isCapturing());
    EXPECT_EQ(gamepad::actionButton(kChat), 1) << "the lowest newly pressed button wins";
    EXPECT_EQ(gamepad::leftStickX(), 1.0f);
}

TEST_F(GamepadPollTest, CaptureTakesTriggersAfterButtons) {
    fake_pad::plug(0);
    gamepad::poll();
    gamepad::beginCaptureWeaponSlot(1);
    // Axis 4 is the left trigger. No button is down, so the trigger is the one press the capture
    // can take.
    pad().state.axes[4] = 1.0f;
    gamepad::poll();
    EXPECT_EQ(gamepad::weaponSlotButton(1), gamepad::kLeftTrigger);
}

TEST_F(GamepadPollTest, EscapeEndsCaptureOnlyWithAWindow) {
    gamepad::beginCaptureAction(kChat);
    fake_pad::state().escape = true;
    // Without a window there is nothing to read the key from, so a held Escape has no effect yet.
    gamepad::poll();
    EXPECT_TRUE(gamepad::isCapturing()) << "no window known yet";
    gamepad::setWindow(fake_pad::window());
    gamepad::poll(); // no controller connected: Escape still ends capture
    EXPECT_FALSE(gamepad::isCapturing());
    // Leaving by Escape keeps the old binding, 2 being chat's default.
    EXPECT_EQ(gamepad::actionButton(kChat), 2);
}

TEST_F(GamepadPollTest, FailedReadCountsAsGone) {
    fake_pad::plug(0);
    hold(0);
    gamepad::poll();
    EXPECT_TRUE(gamepad::connected());
    // The pad is still listed but can't be read. It counts as disconnected, and the button held in
    // the last good state must not stay held.
    pad().readFails = true;
    gamepad::poll();
    EXPECT_FALSE(gamepad::connected());
    EXPECT_FALSE(gamepad::actionHeld(0));
    // Reading works again, but id 0 is still the first pad found, as it was before the failure.
    // Nothing has changed from the poll's point of view, so it does not reconnect.
    pad().readFails = false;
    gamepad::poll();
    EXPECT_FALSE(gamepad::connected()) << "stays off until the first gamepad found changes";
}

} // namespace
