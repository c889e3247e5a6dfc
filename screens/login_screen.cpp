#include "screens/login_screen.h"

// The sign-in screen arrives with the login subsystem; until then it draws nothing.
LoginScreen::LoginScreen(App& a) : app(a) {}
LoginScreen::~LoginScreen() = default;
void LoginScreen::draw(float) { (void)app; }
