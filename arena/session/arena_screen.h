#pragma once

class App;

// The arena (state 3).
class ArenaScreen {
public:
    explicit ArenaScreen(App& app);
    ~ArenaScreen();
    void draw(float dt);
    void tickWhileMinimized();
    bool settingsActive() const;

private:
    App& app;
};
