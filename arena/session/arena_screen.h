#pragma once
#include "arena/session/arena_socket.h"

#include <string>

class App;

// The arena (state 3). Until the arena is built it takes over what the loading screen prepared
// (the preloaded level, the loader reply, the join token and the pre-connected socket), logs what
// it received and shows the connection; Escape returns to the hub.
class ArenaScreen {
public:
    explicit ArenaScreen(App& app);
    ~ArenaScreen();
    void draw(float dt);
    void tickWhileMinimized();
    bool settingsActive() const;

    App& app;
    ArenaSocket socket;
    std::string levelText;
    int received = 0;
};
