/*
 * Runs the client's frame loop: it polls input and pending replies, applies the requested screen
 * changes, builds one ImGui frame and presents it through Vulkan or OpenGL. Changes are asked for
 * through fields such as requestedScreen, and applyPendingChanges acts on them between frames, so
 * no screen is destroyed while it draws. A stop request travels from requestClose through an
 * atomic flag to the window's close flag, which ends the loop. Notices are drawn after the current
 * screen and before ImGui::Render, which closes the draw lists.
 */
#include "gfx/scene.h"
#include "shell/app.h"

#include "shell/owned.h"

#include "app/gamepad.h"
#include "app/key_queue.h"
#include "app/line_limit.h"
#include "app/log.h"
#include "app/steam.h"
#include "app/tasks.h"
#include "arena/session/arena_screen.h"
#include "arena/session/preconnect.h"
#include "gfx/gl_functions.h"
#include "gfx/preview_demo.h"
#include "media/clip_demo.h"
#include "media/recorder.h"
#include "screens/loader_screen.h"
#include "screens/login_screen.h"
#include "screens/main_frame.h"
#include "ui/demo_screen.h"
#include "ui/localization.h"
#include "ui/texture_cache.h"
#include "vk/stop_query.h"
#include "vk/vkr.h"

#include <GLFW/glfw3.h>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>
#include <glad/gl.h>
#include <imgui.h>
#include <vector>

namespace {

// Recording notice and the recording key's previous state (edge detection).
std::string g_noticeText;
// In glfwGetTime seconds, the clock that run passes on as now.
double g_noticeEnd = 0;
bool g_keyWasDown = false;

// Atomic because a signal handler may set it at any point of a frame; the loop takes it back with
// exchange.
std::atomic<bool> g_closeRequested{false};

constexpr float kClearR = 0.043f, kClearG = 0.008f, kClearB = 0.008f;

// Centres the box by its full width, text plus 28 of padding plus 16 for the dot while recording.
// On a 1920 wide display a 100 wide text with the dot gives x0 = 888 and x1 = 1032, with 960 in
// the middle.
void drawNoticeBox(const std::string& text, float y0, bool recording) {
    ImDrawList* dl = ImGui::GetForegroundDrawList();
    ImVec2 ts = ImGui::CalcTextSize(text.c_str());
    float m = recording ? 16.0f : 0.0f;
    float x0 = (ImGui::GetIO().DisplaySize.x - ts.x - m) / 2.0f - 14.0f;
    float x1 = x0 + ts.x + m + 28.0f;
    float y1 = y0 + ts.y + 12.0f;
    dl->AddRectFilled(ImVec2(x0, y0), ImVec2(x1, y1), 0xDC060C14, 4.0f);
    dl->AddRect(ImVec2(x0, y0), ImVec2(x1, y1), recording ? 0xFF1E28B4 : 0xFF50A0C9, 4.0f, 0, 1.0f);
    if (recording) dl->AddCircleFilled(ImVec2(x0 + 14.0f, (y0 + y1) / 2.0f), 5.0f, 0xFF1E28DC);
    dl->AddText(ImVec2(x0 + 14.0f + m, y0 + 6.0f), 0xFFA0E0F0, text.c_str(), text.c_str() + text.size());
}

// True (logged) when the window has grown past kMaxWindowSide, which window systems without a
// window manager allow despite the window's size limits; it is set back to the limit.
bool windowBeyondLimits(GLFWwindow* window) {
    int w = 0, h = 0;
    glfwGetWindowSize(window, &w, &h);
    if (w <= kMaxWindowSide && h <= kMaxWindowSide) return false;
    // Only the side over the limit is lowered: 20000x900 becomes 16384x900.
    const int keptW = std::min(w, kMaxWindowSide), keptH = std::min(h, kMaxWindowSide);
    logWarn("Fenstergröße " + std::to_string(w) + "x" + std::to_string(h) + " zu groß, zurück auf " +
            std::to_string(keptW) + "x" + std::to_string(keptH));
    glfwSetWindowSize(window, keptW, keptH);
    return true;
}

} // namespace

void requestClose() { g_closeRequested = true; }

float clampFrameTime(double elapsed) {
    float dt = static_cast<float>(elapsed);
    // 0.3 s is cut to 0.1 s, while 0.6 s, zero and negative values fall through to 1/60 s, so a
    // long pause does not even count as a slow frame.
    if (dt > 0.0f && dt <= 0.5f) return std::min(dt, 0.1f);
    return 1.0f / 60.0f;
}

// Drops everything tied to the old login. The session is emptied before the new screens are built,
// so their constructors already see the logged-out state.
void App::resetSession() {
    deleteOwned(arenaScreen);
    preconnectedSocket.reset();
    deleteOwned(loaderScreen);
    // Requests left from the old session go too; applyPendingChanges would otherwise act on them
    // right after this reset.
    requestedLoaderLeague.reset();
    arenaRequested = false;
    session = SessionState();
    availableVersion.clear();
    dismissedVersion.clear();
    // Zero makes the next version check due at once after a new login instead of up to 180 s
    // later.
    nextVersionCheck = 0;
    // The new objects are built before the old ones go, as the screens expect.
    replaceOwned(loginScreen, new LoginScreen(*this));
    replaceOwned(mainFrame, new MainFrame(*this));
}

void App::applyPendingChanges() {
    if (logoutRequested) {
        logoutRequested = false;
        // While a logout reply is outstanding, a further request is dropped rather than sent
        // twice.
        if (!logoutReply) {
            releasePresence();
            std::string base = config.web_base;
            if (!base.empty() && base.back() != '/') base += '/';
            logoutReply = Http::getAsync(base + "index.php?page=logout");
        }
    }
    if (logoutReply && tasks::ready(*logoutReply)) {
        HttpResponse r = logoutReply->get();
        logoutReply.reset();
        if (r.ok()) {
            resetToLogin = true;
            // A successful logout also ends the program; the current frame is still completed with
            // the fresh screens.
            if (window) glfwSetWindowShouldClose(window, GLFW_TRUE);
        } else {
            logWarn("Logout fehlgeschlagen: " + (r.error.empty() ? std::to_string(r.status) : r.error));
        }
    }

    // Handled before the arena and loader requests below, which the reset cancels.
    if (resetToLogin) {
        resetToLogin = false;
        resetSession();
    }

    // The new screen is built before the old one goes, as the screens expect.
    if (arenaRequested) {
        arenaRequested = false;
        replaceOwned(arenaScreen, new ArenaScreen(*this));
    }
    if (requestedLoaderLeague) {
        // The league is copied out because reset empties the optional. Clearing the request before
        // construction means one raised by the constructor would be kept for the next frame.
        int league = *requestedLoaderLeague;
        requestedLoaderLeague.reset();
        replaceOwned(loaderScreen, new LoaderScreen(*this, league));
    }

    if (screen != requestedScreen) {
        // Worked out before screen is overwritten, since it needs the old value.
        bool backToHub = screen == 3 && requestedScreen == 1;
        if (screen == 3) deleteOwned(arenaScreen);
        if (screen == 2 && requestedScreen != 2) deleteOwned(loaderScreen);
        screen = requestedScreen;
        // Called after the arena is deleted and screen is updated, so the main frame finds
        // arenaScreen null and itself current.
        if (backToHub && mainFrame) mainFrame->onReturnFromArena();
    }
}

int App::run() {
    if (!init()) {
        logError("Fenster/OpenGL konnte nicht initialisiert werden.");
        return 1;
    }
    replaceOwned(loginScreen, new LoginScreen(*this));
    replaceOwned(mainFrame, new MainFrame(*this));
    // Ctrl+C also ends a frame that waits on the driver.
    if (usingVulkan) vkr::setStopQuery([] { return g_closeRequested.load(); });

    double last = glfwGetTime();
    if (glfwWindowShouldClose(window)) return 0;

    while (!glfwWindowShouldClose(window)) {
        glfwPollEvents();
        if (g_closeRequested.exchange(false)) glfwSetWindowShouldClose(window, GLFW_TRUE);
        gamepad::setWindow(window);
        gamepad::poll();
        steam::runCallbacks();
        pingPresence();
        checkVersion();

        // Nothing is drawn into a window larger than the client accepts; it is set back first.
        if (windowBeyondLimits(window)) {
            // The wait keeps the loop from spinning until the new size takes effect; an event ends
            // it early.
            glfwWaitEventsTimeout(0.05);
            continue;
        }
        // A minimised window draws nothing, but the arena and the preconnected socket are still
        // tended. Screen requests wait until it is restored. As last is not updated here, a long
        // minimised spell reaches clampFrameTime as one large step and becomes 1/60 s.
        if (glfwGetWindowAttrib(window, GLFW_ICONIFIED)) {
            if (screen == 3 && arenaScreen) arenaScreen->tickWhileMinimized();
            if (screen == 2) tendPreconnectedSocket(*this);
            glfwWaitEventsTimeout(0.1);
            continue;
        }

        double now = glfwGetTime();
        float dt = clampFrameTime(now - last);
        last = now;

        applyPendingChanges();
        updateUiScale();
        uploadDecodedTextures();
        sayLeftOutLines();

        if (usingVulkan) {
            // Skipping is possible only here, before any ImGui frame has been started.
            if (!vkr::beginFrame()) {
                glfwWaitEventsTimeout(0.05);
                continue;
            }
            vkr::imguiNewFrame();
        } else {
            ImGui_ImplOpenGL3_NewFrame();
        }
        // The backends' new-frame calls must come before ImGui::NewFrame, which reads the display
        // size and input they supply.
        ImGui_ImplGlfw_NewFrame();
        keyqueue::beginFrame();
        gamepad::updateCursor(dt);
        ImGui::NewFrame();

        drawCurrentScreen(dt);

        handleRecordingKey(now);
        drawRecordingNotice(now);
        drawUpdateNotice();
        drawGamepadNotice();

        ImGui::Render();
        presentFrame();
        if (exitAfterFirstFrame) reportFirstFrame();
    }
    return 0;
}

void App::reportFirstFrame() {
    // Cleared first so that the time is printed for one frame only.
    exitAfterFirstFrame = false;
    // Wait until the GPU has really finished the frame, not just queued it.
    if (usingVulkan) vkr::waitIdle();
    else glFinish();
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Seconds are widened before multiplying: 12 s and 345 ns print as 12000000345.
    std::printf("first-frame-ns %lld\n", static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
    std::fflush(stdout);
    glfwSetWindowShouldClose(window, GLFW_TRUE);
}

// A screen number without a matching object draws nothing, so the frame shows just the clear
// colour and any notices.
void App::drawCurrentScreen(float dt) {
    if (showUiDemo) {
        drawDemoScreen(dt);
        drawClipDemo();
        drawPreviewDemo();
        return;
    }
    switch (screen) {
    case 0:
        if (loginScreen) loginScreen->draw(dt);
        break;
    case 1:
        if (mainFrame) mainFrame->draw(dt);
        break;
    case 2:
        if (loaderScreen) loaderScreen->draw(dt);
        break;
    case 3:
        if (arenaScreen) arenaScreen->draw(dt);
        break;
    default:
        break;
    }
}

void App::handleRecordingKey(double now) {
    // A key_record of 0 or less turns the keyboard key off; the gamepad action still works.
    bool keyDown = config.key_record > 0 && window && keyqueue::keyDown(config.key_record);
    bool blocked = ImGui::GetIO().WantTextInput || (screen == 3 && arenaScreen && arenaScreen->settingsActive());
    if (!blocked) {
        bool pad = gamepad::actionPressed(gamepad::kRecord);
        if ((keyDown && !g_keyWasDown) || pad) {
            // Starting on Vulkan needs capture support, but a running recording can be stopped in
            // any case.
            if (recorder::isRecording() || !usingVulkan || recorder::vulkanCapture()) {
                recorder::toggle();
            } else {
                g_noticeText = std::string(tr("arena.recFail"));
                g_noticeEnd = now + 3.5;
            }
        }
    }
    // Updated even while blocked, so a key held down during text entry does not count as a new
    // press once the block ends.
    g_keyWasDown = keyDown;
}

void App::drawRecordingNotice(double now) {
    recorder::Status status;
    // Takes at most one status a frame; a saved status at 20 s stays visible until 23.5 s.
    if (recorder::pollStatus(status)) {
        switch (status.kind) {
        case 1: g_noticeText = std::string(tr("arena.recOn")); break;
        case 2: g_noticeText = std::string(tr("arena.recSaved")) + " " + status.text; break;
        case 3: g_noticeText = std::string(tr("arena.recFail")); break;
        default: g_noticeText.clear(); break;
        }
        g_noticeEnd = now + 3.5;
    }
    bool recording = recorder::isRecording();
    // The live recording box takes precedence over a timed notice, whose time keeps running
    // underneath.
    if (recording) {
        drawNoticeBox(std::string(tr("arena.recOn")), 8.0f, true);
    } else if (!g_noticeText.empty() && now < g_noticeEnd) {
        drawNoticeBox(g_noticeText, 8.0f, false);
    }
}

void App::drawGamepadNotice() {
    float since = gamepad::secondsSinceConnect();
    // A negative time shows nothing.
    if (since >= 0.0f && since < 3.2f) drawNoticeBox(std::string(tr("arena.padConnected")), 28.0f, false);
}

void App::presentFrame() {
    if (usingVulkan) {
        // The capture arrives frames later; it shows the moment it was asked for.
        const bool due = recorder::frameDue();
        // The capture has to be requested before endFrame, which is given this frame's draw data.
        vkr::requestCapture(due, recorder::frameDueAt());
        if (afterDraw) afterDraw(*this);
        vkr::endFrame(ImGui::GetDrawData(), kClearR, kClearG, kClearB);
        return;
    }
    int w = 0, h = 0;
    gfx::renderShadowsAhead(ImGui::GetDrawData());
    glfwGetFramebufferSize(window, &w, &h);
    glViewport(0, 0, w, h);
    glClearColor(kClearR, kClearG, kClearB, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    // Read before the swap, because the back buffer's contents are undefined afterwards. The size
    // test also keeps a zero-sized framebuffer out.
    if (recorder::frameDue() && w >= 2 && h >= 2) {
        size_t row = size_t(w) * 4;
        std::vector<unsigned char> pixels(row * size_t(h));
        glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        // OpenGL returns the bottom row first, so rows are swapped end for end. With h = 5, rows 0
        // and 4 and rows 1 and 3 change places, and row 2 stays.
        for (int y = 0; y < h / 2; ++y)
            std::swap_ranges(pixels.begin() + ptrdiff_t(row * y), pixels.begin() + ptrdiff_t(row * (y + 1)),
                             pixels.begin() + ptrdiff_t(row * (h - 1 - y)));
        recorder::submitFrame(pixels.data(), w, h, false);
    }
    if (afterDraw) afterDraw(*this);
    glfwSwapBuffers(window);
}
