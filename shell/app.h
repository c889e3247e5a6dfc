#pragma once
#include "app/app_context.h"
#include "app/http.h"
#include "app/json_reply.h"

#include <functional>
#include <future>
#include <optional>
#include <string>

struct GLFWwindow;
class LoginScreen;
class MainFrame;
class LoaderScreen;
class ArenaScreen;

// The client's application object, at the top of the program: it owns the window and every
// screen and carries out the screen changes the screens request. The screens see only its
// AppContext part.
class App : public AppContext {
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

    void pingPresence();
    void releasePresence();
    void checkVersion();
    void drawUpdateNotice();

    // One frame's bookkeeping before drawing: the logout request and reply, reset to login, the
    // requested loading and arena screens and the screen state change (steps that never run
    // while a screen draws).
    void applyPendingChanges();

    bool usingVulkan = false;
    int screen = 0;
    float appliedUiScale = 0;
    LoginScreen* loginScreen = nullptr;
    MainFrame* mainFrame = nullptr;
    ArenaScreen* arenaScreen = nullptr;
    LoaderScreen* loaderScreen = nullptr;
    std::optional<std::future<HttpResponse>> logoutReply;
    std::optional<std::future<JsonReply>> presenceReply;
    double nextPresencePing = 0;
    std::optional<std::future<JsonReply>> versionReply;
    double nextVersionCheck = 0;
    std::string availableVersion;
    std::string dismissedVersion;

    // The widget kit's demo screen is drawn instead of the screens (tools/ui_demo).
    bool showUiDemo = false;
    // Start-up measurement (bench/first_frame.cpp): print the monotonic time of the first
    // presented frame to standard output, then close as if the window was closed.
    bool exitAfterFirstFrame = false;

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

// Largest window side the client opens; window systems fail (or crash copying the window's image)
// on sizes far beyond any screen.
constexpr int kMaxWindowSide = 16384;

// A configured window size with each side above kMaxWindowSide lowered to it; every other size,
// whatever the monitor, stays as configured (sides of 0 or less are refused by window creation).
// True when it changed.
bool boundWindowSize(int& width, int& height);

// "major.minor.patch" as major*1000000 + minor*1000 + patch; -1 when not of that form.
long long versionNumber(const std::string& text);

// Sets fields of the configuration from the command-line switches (argv[0] is skipped).
void applyCommandLine(Config& config, int argc, char** argv);

// Asks the running main loop to close the window as if its close button was pressed
// (safe from a signal handler).
void requestClose();

// The texture hooks App::init installs when the Vulkan renderer runs: interface pictures made as
// Vulkan UI textures, decoded ones in bands.
struct TextureHooks;
const TextureHooks& vulkanTextureHooks();

// The whole start-up, run and teardown of the client program. prepare, when given, is called on the
// App just before it runs: the programs built on the client (the widget kit's demo screen, the
// start-up benchmark's first-frame program) set their hooks there, so the client itself has no
// switch for them.
int clientMain(int argc, char** argv, const std::function<void(App&)>& prepare = {});
