#pragma once
// The launcher's one screen: news board, pictures, status and progress, main button, top-right
// controls and the language menu; the main loop's state that it reads and changes.
#include "app/http.h"
#include "launcher/launcher_settings.h"
#include "launcher/news_board.h"
#include "launcher/updater.h"

#include <future>
#include <string>

struct GLFWwindow;

// A news reply read on the worker that fetched it, so a large document never holds a frame: the
// board is read when the request succeeded; the body itself is not kept.
struct FetchedNews {
    HttpResponse http;
    NewsBoard board;
};

struct LauncherState {
    LauncherSettings settings;
    NewsBoard board;
    std::future<FetchedNews> newsRequest;
    int newsRetriesLeft = 3;
    std::string apiBase;
    std::string publicKey;
    std::string dataRoot; // pictures are read below it
    Updater* updater = nullptr;
    GLFWwindow* window = nullptr; // null in tests: window buttons and drag do nothing
    bool settingsOpen = false;
    bool languageMenuOpen = false;
    std::string launchResult;
    bool selfUpdateTriggered = false;
    bool dragging = false;
    int dragOffsetX = 0;
    int dragOffsetY = 0;
    bool closeRequested = false;
    bool restartRequested = false; // the new launcher is in place: exec it after teardown
};

// Window size and place: 1080 x 640 units times the content scale, shrunk to fit 96 % of the
// work area's width and 92 % of its height, centred in it.
struct WindowGeometry {
    int width = 0, height = 0, x = 0, y = 0;
};
WindowGeometry launcherWindowGeometry(float contentScale, int workX, int workY, int workWidth, int workHeight);

// What the two progress blocks show.
struct ProgressView {
    float files = 0;
    float bytes = 0;
    std::string status;      // first block
    std::string bytesStatus; // second block ("—" in state Error)
};
ProgressView progressView(const Updater& updater, bool selfUpdateTriggered, const std::string& launchResult,
                          const std::string& language);
// The user text of a failed client start.
std::string launchResultText(const std::string& result, const std::string& language);

// Starts (or restarts) the news request for the current language.
void requestNews(LauncherState& state);
// Takes a finished news reply: the board, or a retry, or the failure text after four tries.
void pollNews(LauncherState& state);

// Builds the launcher window for this frame (between NewFrame and Render).
void drawLauncherWindow(LauncherState& state);
