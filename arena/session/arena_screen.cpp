#include "arena/session/arena_screen.h"

// The arena screen arrives with the arena subsystems; until then it draws nothing.
ArenaScreen::ArenaScreen(App& a) : app(a) {}
ArenaScreen::~ArenaScreen() = default;
void ArenaScreen::draw(float) { (void)app; }
void ArenaScreen::tickWhileMinimized() {}
bool ArenaScreen::settingsActive() const { return false; }
