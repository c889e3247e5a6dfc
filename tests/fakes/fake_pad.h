#pragma once
// Controllers for tests: install with gamepad::setPadBackend(&fake_pad::backend()), then plug in
// pads, hold buttons, move sticks, press Escape or move the mouse, and call gamepad::poll.
#include <array>
#include <string>

#include "app/gamepad.h"

namespace fake_pad {

struct Pad {
    bool present = false; // present and with a gamepad mapping
    bool readFails = false;
    std::string name;
    std::string gamepadName;
    std::string guid;
    gamepad::PadState state;
};

struct State {
    std::array<Pad, gamepad::kMaxJoysticks> pads;
    double now = 0.0;
    bool escape = false;
    bool mouseKnown = false;
    double mouseX = 0.0;
    double mouseY = 0.0;
};

void reset();
State& state();
const gamepad::PadBackend& backend();
// A window handle for gamepad::setWindow; the fake never looks behind it.
GLFWwindow* window();

// Plugs a pad into a joystick slot and returns it.
Pad& plug(int id, const std::string& name = "Xbox Wireless Controller", const std::string& guid = "");

} // namespace fake_pad
