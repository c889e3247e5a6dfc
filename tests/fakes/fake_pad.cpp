/*
 * Feeds the gamepad code from one global state that a test fills in. backend() hands out a table
 * of functions that read this state at each call, so a change made through state() or plug() shows
 * at the next read. Nothing here locks, so test and polling belong on one thread.
 */
#include "tests/fakes/fake_pad.h"

namespace fake_pad {
namespace {

State g_state;
// Only the address of this tag matters: it gives window() a non-null handle.
int g_windowTag = 0;

bool valid(int id) { return id >= 0 && id < gamepad::kMaxJoysticks; }
bool isGamepad(int id) { return valid(id) && g_state.pads[static_cast<size_t>(id)].present; }

bool readState(int id, gamepad::PadState& out) {
    if (!isGamepad(id) || g_state.pads[static_cast<size_t>(id)].readFails) return false;
    out = g_state.pads[static_cast<size_t>(id)].state;
    return true;
}

std::string name(int id) { return valid(id) ? g_state.pads[static_cast<size_t>(id)].name : std::string(); }
std::string padName(int id) { return valid(id) ? g_state.pads[static_cast<size_t>(id)].gamepadName : std::string(); }
std::string guid(int id) { return valid(id) ? g_state.pads[static_cast<size_t>(id)].guid : std::string(); }
double now() { return g_state.now; }
bool escape(GLFWwindow*) { return g_state.escape; }

bool cursor(GLFWwindow*, double& x, double& y) {
    if (!g_state.mouseKnown) return false;
    x = g_state.mouseX;
    y = g_state.mouseY;
    return true;
}

} // namespace

void reset() { g_state = State{}; }
State& state() { return g_state; }

const gamepad::PadBackend& backend() {
    static const gamepad::PadBackend b{isGamepad, readState, name, padName, guid, now, escape, cursor};
    return b;
}

GLFWwindow* window() { return reinterpret_cast<GLFWwindow*>(&g_windowTag); }

Pad& plug(int id, const std::string& padNameText, const std::string& guidText) {
    Pad& p = g_state.pads[static_cast<size_t>(id)];
    // Starts from an empty pad, so buttons and failures set on the slot earlier do not carry over.
    p = Pad{};
    p.present = true;
    p.name = padNameText;
    p.guid = guidText;
    return p;
}

} // namespace fake_pad
