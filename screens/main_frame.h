#pragma once

class App;

// The logged-in hub (state 1). Placeholder for now: it draws nothing until the hub is built.
class MainFrame {
public:
    explicit MainFrame(App& app);
    ~MainFrame();
    void draw(float dt);
    void onReturnFromArena();

private:
    App& app;
};
