#pragma once
// Which controller button triggers which game action, plus the weapon and item slot rows:
// read from and written to gamepad.json, changed by press-a-button capture, kept or rolled back
// by the settings window. Main thread only.
//
// Button codes: 0 to 14 are GLFW's gamepad buttons, 100 the right trigger, 101 the left
// trigger, -1 unbound.
#include <string>

namespace gamepad {

constexpr int kActionCount = 14;
// The game actions by their index in the binding table, in gamepad.json's order.
enum Action : int {
    kConfirm = 0,
    kCancel,
    kAttack,
    kSkill,
    kChat,
    kSettings,
    kVendor,
    kArenas,
    kBar,
    kNext,
    kPrev,
    kItemHold,
    kVoice,
    kRecord,
};
static_assert(kRecord + 1 == kActionCount);
constexpr int kWeaponSlots = 9;
constexpr int kItemSlots = 10;
constexpr int kButtonCount = 15;
constexpr int kRightTrigger = 100;
constexpr int kLeftTrigger = 101;
constexpr int kGuideButton = 8;

// gamepad.json key of an action; null for an index outside 0 to 13.
const char* actionKey(int action);
int defaultActionButton(int action);

void initSlotTables();
// Remembers the path and reads it; a missing or broken file leaves the defaults.
void loadBindings(const std::string& path);
void saveBindings();

int actionButton(int action);   // -1 for an index outside 0 to 13
int weaponSlotButton(int slot); // slot 1 to 9
int itemSlotButton(int slot);   // slot 1 to 10

void beginCaptureAction(int action);
void beginCaptureWeaponSlot(int slot);
void beginCaptureItemSlot(int slot);
void cancelCapture();
bool isCapturing();
bool isCapturingAction(int action);
bool isCapturingWeaponSlot(int slot);
bool isCapturingItemSlot(int slot);

// One frame of capture, run by poll after it has read the controller: Escape ends capture;
// otherwise pressedButton (the first button that went down this frame, -1 for none) is bound.
void captureStep(bool escapeHeld, bool padConnected, int pressedButton);

void snapshotBindings();
void commitBindings();
void revertBindings();

// Defaults again, no capture, no snapshot, no remembered path (tests).
void resetBindings();

} // namespace gamepad
