#pragma once
#include "app/config.h"
#include "app/http.h"
#include "app/json_reply.h"
#include "app/session_state.h"

#include <functional>
#include <future>
#include <optional>
#include <string>

struct GLFWwindow;
class LoginScreen;
class MainFrame;
class LoaderScreen;
class ArenaScreen;
class ArenaSocket;

// The client's application object: configuration, the signed-in session, the window, every
// screen and the pre-connected arena socket. Screens hold a reference and use its members.
class App {
public:
    explicit App(Config config);
    ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    bool init();
    bool createWindow(bool vulkan);
    void updateUiScale();
    void shutdown();
    int run();

    // Screen changes are requests; the main loop applies them at a fixed point of the next frame.
    void setScreen(int state);
    void openLoader(int league);
    void enterArena(int arenaId, const std::string& joinToken);
    void preconnectArena();
    bool handOverSocket(ArenaSocket& target);
    void dropPreconnectedSocket();
    void kickToLogin(const std::string& message);
    void logout();
    std::string takePendingMessage();

    void pingPresence();
    void releasePresence();
    void checkVersion();
    void drawUpdateNotice();

    // One frame's bookkeeping before drawing: logout reply, reset to login, pending screens and
    // the screen state change (steps that never run while a screen draws).
    void applyPendingChanges();

    Config config;
    SessionState session;
    GLFWwindow* window = nullptr;
    bool usingVulkan = false;
    int screen = 0;
    int requestedScreen = 0;
    float appliedUiScale = 0;
    LoginScreen* loginScreen = nullptr;
    MainFrame* mainFrame = nullptr;
    ArenaScreen* arenaScreen = nullptr;
    ArenaScreen* pendingArenaScreen = nullptr;
    ArenaSocket* preconnectedSocket = nullptr;
    LoaderScreen* loaderScreen = nullptr;
    LoaderScreen* pendingLoaderScreen = nullptr;
    bool resetToLogin = false;
    std::optional<std::future<HttpResponse>> logoutReply;
    std::optional<std::future<JsonReply>> presenceReply;
    double nextPresencePing = 0;
    std::optional<std::future<JsonReply>> versionReply;
    double nextVersionCheck = 0;
    std::string availableVersion;
    std::string dismissedVersion;
    std::string pendingMessage;
    bool kickedByBrowser = false;

    // Debug switch "--ui-demo": the widget kit's demo screen is drawn instead of the screens.
    bool showUiDemo = false;
    // Start-up measurement ("--exit-after-first-frame"): print the monotonic time of the first
    // presented frame to standard output, then close as if the window was closed.
    bool exitAfterFirstFrame = false;

    // Seconds since start (glfwGetTime); tests put a controllable clock here.
    std::function<double()> clock;
    // Called once a frame's interface is built and before it is shown: on OpenGL after drawing
    // (tests read pixels here), on Vulkan before the frame is recorded (tests ask for a capture).
    std::function<void(App&)> afterDraw;

private:
    void deleteScreens();
    void drawCurrentScreen(float dt);
    void handleRecordingKey(double now);
    void drawRecordingNotice(double now);
    void drawGamepadNotice();
    void presentFrame();
    void reportFirstFrame();

    bool imguiReady = false;
    bool platformBackend = false;
    bool rendererBackend = false;
    bool glfwReady = false;
    void resetSession();
};

// The UI scale for a framebuffer height: quarter steps of height / 1080, at least 1, at most
// kMaxUiScale.
float uiScaleForHeight(int framebufferHeight);

// Frame time handed to the screens: at most 0.1 s, and 1/60 s after stalls or clock jumps.
float clampFrameTime(double elapsed);

// Smallest and largest window side the client opens; window systems fail (or crash copying the
// window's image) on sizes far beyond any screen.
constexpr int kMinWindowSide = 320;
constexpr int kMaxWindowSide = 16384;

// A configured window size made one a window can have: each side within kMinWindowSide ..
// kMaxWindowSide and, when the monitor's size is known (above 0), no larger than the monitor.
// Sides of 0 or less become kMinWindowSide. True when it changed.
bool clampWindowSize(int& width, int& height, int monitorWidth, int monitorHeight);

// "major.minor.patch" as major*1000000 + minor*1000 + patch; -1 when not of that form.
long long versionNumber(const std::string& text);

// Sets fields of the configuration from the command-line switches (argv[0] is skipped).
void applyCommandLine(Config& config, int argc, char** argv);

// Asks the running main loop to close the window as if its close button was pressed
// (safe from a signal handler).
void requestClose();

// The whole start-up, run and teardown of the client program.
int clientMain(int argc, char** argv);
