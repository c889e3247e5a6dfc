#pragma once
// The live side of the controller: once a frame the first connected GLFW gamepad is read, its
// triggers become buttons 100 and 101, its sticks get a radial dead zone, and its family
// (Xbox-style, PlayStation 4, PlayStation 5) is told from its name and USB ids. Screens ask
// whether an action's button was pressed or is held; the left stick and the d-pad can drive a
// virtual mouse cursor for the UI. One controller at a time; main thread only.
#include <string>

#include "app/gamepad_bindings.h"
#include "app/gamepad_glyphs.h"

struct GLFWwindow;

namespace gamepad {

constexpr int kMaxJoysticks = 16;

// Controller families.
enum Family { kFamilyUnknown = 0, kFamilyXbox = 1, kFamilyPs4 = 2, kFamilyPs5 = 3 };

// One reading of a gamepad: GLFW's gamepad buttons 0 to 14 and axes 0 to 5 (left x, left y,
// right x, right y, left trigger, right trigger; y down positive, triggers -1 at rest).
struct PadState {
    bool buttons[kButtonCount] = {};
    float axes[6] = {0, 0, 0, 0, -1, -1};
};

// Where pads, time, the Escape key and the real mouse are read from. The built-in one asks GLFW;
// tests hand in their own.
struct PadBackend {
    bool (*isGamepad)(int joystickId); // present and with a gamepad mapping
    bool (*readState)(int joystickId, PadState& out);
    std::string (*joystickName)(int joystickId);
    std::string (*gamepadName)(int joystickId);
    std::string (*guid)(int joystickId);
    double (*now)();
    bool (*escapeHeld)(GLFWwindow* window);
    bool (*cursorPos)(GLFWwindow* window, double& x, double& y);
};

const PadBackend& glfwPadBackend();
// Replaces the backend (null: GLFW) and forgets the current controller and cursor (tests).
void setPadBackend(const PadBackend* backend);

void setWindow(GLFWwindow* window);
// Per-frame update, right after GLFW has processed window events; also runs the capture step.
void poll();

bool connected();
int family();
const char* controllerName();
// Seconds since the controller was found; -1 when none is connected.
float secondsSinceConnect();

bool rawPressed(int button);
bool buttonPressed(int button);
bool actionPressed(int action);
bool actionHeld(int action);
float leftStickX();
float leftStickY(); // up positive
float rightStickX();

// Screens call it every frame; switching it on re-centres the cursor.
void setCursorMode(bool on);
// Moves the virtual cursor and feeds the UI's mouse. Runs after the platform backend's NewFrame
// (which writes the real mouse into the UI) and before ImGui::NewFrame, so the pad wins.
void updateCursor(float dt);

// Family of a joystick from its names and GUID.
int familyOf(int joystickId);
int familyFrom(const std::string& joystickName, const std::string& gamepadName, const std::string& guid);
// 16-bit little-endian value of GUID bytes k and k+1; -1 when too short or not hexadecimal.
int hexByte(const std::string& guid, int k);

// Radial dead zone of a stick, in place (y up positive).
void applyDeadZone(float& x, float& y);
// A trigger axis (-1 at rest) is pressed past the threshold.
bool triggerDown(float axis);

} // namespace gamepad
