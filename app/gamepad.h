#pragma once
#include <string>

struct GLFWwindow;

namespace gamepad {
void loadBindings(const std::string& path);
void setWindow(GLFWwindow* window);
void poll();
void updateCursor(float dt);
bool actionPressed(int action);
float secondsSinceConnect();
} // namespace gamepad
