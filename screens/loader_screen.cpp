#include "screens/loader_screen.h"

// The loading screen arrives with the login subsystem; until then it draws nothing.
LoaderScreen::LoaderScreen(App& a, int l) : app(a), league(l) {}
LoaderScreen::~LoaderScreen() = default;
void LoaderScreen::draw(float) { (void)app; (void)league; }
