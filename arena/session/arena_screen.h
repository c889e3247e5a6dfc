#pragma once

class App;

// The arena (state 3). Placeholder for now: it draws nothing until the arena is built.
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
