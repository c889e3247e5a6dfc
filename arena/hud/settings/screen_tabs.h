#pragma once
// The four tabs of the arena's settings window; each draws from the shared y cursor between the
// content's left x0, the window's right edge r and its bottom edge b.
class ArenaScreen;
struct ImDrawList;

void drawGraphicsTab(ArenaScreen& screen, ImDrawList* dl, float x0, float& y, float r, float b);
void drawArenaTab(ArenaScreen& screen, ImDrawList* dl, float x0, float& y, float r);
void drawControllerTab(ArenaScreen& screen, ImDrawList* dl, float x0, float& y, float r, float b);
void drawKeyboardTab(ArenaScreen& screen, ImDrawList* dl, float x0, float& y, float r);
