#pragma once
#include "app/config.h"
#include "app/session_state.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

struct GLFWwindow;
class ArenaSocket;

// What screens, pages and the arena receive from the program: the configuration, the signed-in
// session, the window and clock, and the screen changes they ask for. A screen change is only
// recorded here; the main loop carries it out at a fixed point of the next frame, so no screen
// is replaced while it draws.
class AppContext {
public:
    explicit AppContext(Config config);
    ~AppContext();
    AppContext(const AppContext&) = delete;
    AppContext& operator=(const AppContext&) = delete;

    void setScreen(int state);
    void openLoader(int league);
    void enterArena(int arenaId, const std::string& joinToken);
    void kickToLogin(const std::string& message);
    void logout();
    std::string takePendingMessage();

    Config config;
    SessionState session;
    GLFWwindow* window = nullptr;
    // Seconds since start (glfwGetTime); tests put a controllable clock here.
    std::function<double()> clock;
    // Set when the presence check answers that this account plays elsewhere (a browser session).
    bool kickedByBrowser = false;

    // The requests the main loop carries out.
    int requestedScreen = 0;
    std::optional<int> requestedLoaderLeague;
    bool arenaRequested = false;
    bool resetToLogin = false;
    bool logoutRequested = false;
    std::string pendingMessage;

    // The arena socket connected ahead of the arena screen (the loading screen starts it, the
    // arena takes it over); made and handed over by the arena's own code.
    std::shared_ptr<ArenaSocket> preconnectedSocket;
};
