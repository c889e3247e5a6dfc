#include "app/gamepad.h"

namespace gamepad {
void loadBindings(const std::string&) {}
void setWindow(GLFWwindow*) {}
void poll() {}
void updateCursor(float) {}
bool actionPressed(int) { return false; }
float secondsSinceConnect() { return -1.0f; }
} // namespace gamepad
