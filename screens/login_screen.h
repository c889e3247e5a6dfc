#pragma once

class App;

// Sign-in screen (state 0).
class LoginScreen {
public:
    explicit LoginScreen(App& app);
    ~LoginScreen();
    void draw(float dt);

private:
    App& app;
};
