#pragma once

struct GLFWwindow;

// Gives the window the game's emblem (drawn at start, no icon file is needed).
void setWindowIcon(GLFWwindow* window);
