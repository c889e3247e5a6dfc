#pragma once

class App;

// The arena loading screen (state 2). Placeholder for now: it draws nothing until the loading
// screen is built.
class LoaderScreen {
public:
    LoaderScreen(App& app, int league);
    ~LoaderScreen();
    void draw(float dt);

private:
    App& app;
    int league;
};
