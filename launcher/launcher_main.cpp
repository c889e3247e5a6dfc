// Start-up, main loop and teardown of VrlLauncher.
#include "app/assets.h"
#include "app/config.h"
#include "app/http.h"
#include "app/key_queue.h"
#include "app/line_limit.h"
#include "app/log.h"
#include "app/log_limits.h"
#include "app/tasks.h"
#include "app/tasks_exit.h"
#include "launcher/launcher_widgets.h"
#include "launcher/launcher_window.h"
#include "launcher/settings_modal.h"
#include "platform/paths.h"
#include "platform/self_update.h"
#include "platform/signature.h"
#include "ui/draw_list_guard.h"
#include "ui/texture_cache.h"

#include <glad/gl.h>
#include <GLFW/glfw3.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <exception>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Set by SIGINT/SIGTERM; the main loop closes the window. A handler may only touch lock-free
// atomics, never the window library.
std::atomic<bool> g_stopRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free);

void onStopSignal(int) { g_stopRequested.store(true); }

// The launcher's emblem for the window list: a gold ring around a dark red face.
void setWindowIcon(GLFWwindow* window) {
    if (!window) return;
    auto emblem = [](int size) {
        std::vector<unsigned char> px(size_t(size) * size * 4, 0);
        float c = (size - 1) / 2.0f;
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) {
                float d = std::hypot(x - c, y - c) / c;
                unsigned char* p = &px[(size_t(y) * size + x) * 4];
                if (d <= 0.74f) p[0] = 110, p[1] = 24, p[2] = 12, p[3] = 255;
                else if (d <= 1.0f) p[0] = 212, p[1] = 176, p[2] = 104, p[3] = 255;
            }
        return px;
    };
    std::vector<unsigned char> big = emblem(48), small = emblem(16);
    GLFWimage images[2] = {{48, 48, big.data()}, {16, 16, small.data()}};
    glfwSetWindowIcon(window, 2, images);
}

void applyStyle() {
    ImGuiStyle& style = ImGui::GetStyle();
    style.ScrollbarRounding = 0;
    style.Colors[ImGuiCol_ScrollbarBg] = ImVec4(0, 0, 0, 64.0f / 255.0f);
    style.Colors[ImGuiCol_ScrollbarGrab] = ImVec4(0x5E / 255.0f, 0x4B / 255.0f, 0x35 / 255.0f, 1);
    style.Colors[ImGuiCol_ScrollbarGrabHovered] = ImVec4(0x7A / 255.0f, 0x60 / 255.0f, 0x45 / 255.0f, 1);
    style.Colors[ImGuiCol_ScrollbarGrabActive] = ImVec4(0x8A / 255.0f, 0x70 / 255.0f, 0x50 / 255.0f, 1);
}

// Fonts are baked for the current scale and rebuilt when it changes much (a maximised window).
float g_bakedFor = 0;
void ensureFonts(float s) {
    float want = launcherFontScale(s);
    if (std::fabs(want - g_bakedFor) < 0.01f) return;
    bool rebuild = g_bakedFor > 0;
    g_bakedFor = want;
    ImGuiIO& io = ImGui::GetIO();
    io.Fonts->Clear();
    // The largest launcher texts are 14 s (regular) and 34 s (the title, baked at twice this).
    setLauncherFonts(loadLauncherFonts(launcherFontBakePx(want)));
    io.Fonts->Build();
    if (rebuild) {
        ImGui_ImplOpenGL3_DestroyFontsTexture();
        ImGui_ImplOpenGL3_CreateFontsTexture();
    }
}

} // namespace

int launcherMain(int argc, char** argv) {
    const fs::path exe = platform::exeDir();
    std::error_code ec;
    fs::create_directories(exe / "logs", ec);
    openLog((exe / "logs" / "launcher.log").string());
    logInfo("Vorlane — Launcher startet");
    std::set_terminate(onTerminate);
    installFatalSignalHandlers();

    // The configuration comes first: it holds the key that any launcher update is checked with.
    Config config = loadConfig((exe / "config" / "client_settings.json").string());
    if (!platform::isUsableSigningKey(config.launcher_public_key))
        logWarn("[launcher] Kein Signaturschlüssel konfiguriert: Programmdateien werden nicht ersetzt");
    // A new launcher an earlier run fetched may still wait beside this one (that run ended before
    // the switch). Its kept signature is enough to put it in place, also with no server to ask.
    if (applyLauncherUpdate(exe, std::nullopt, config.launcher_public_key)) {
        std::string error;
        platform::reexec(exe / "VrlLauncher", std::vector<std::string>(argv + 1, argv + argc), &error);
        logWarn("[launcher] Neustart fehlgeschlagen: " + error);
        return 0;
    }

    const fs::path dataRoot = exe / "data" / "public";
    fs::create_directories(dataRoot, ec);
    assets::init(dataRoot.string(), config.web_base.c_str(), dataRoot.string());
    Http::globalInit();

    LauncherState st;
    st.settings =
        loadLauncherSettings(settingsDir(exe) / "launcher_settings.json", exe, config.language);
    st.apiBase = config.api_base;
    st.publicKey = config.launcher_public_key;
    st.dataRoot = dataRoot.string();

    glfwSetErrorCallback(onGlfwError);
    if (!glfwInit()) {
        Http::globalCleanup();
        return 1;
    }
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    // The application id becomes the window's X11 class name.
    glfwWindowHintString(GLFW_X11_CLASS_NAME, "Vorlane.Ostrel.Launcher");
    glfwWindowHintString(GLFW_X11_INSTANCE_NAME, "VrlLauncher");
    glfwWindowHint(GLFW_DECORATED, GLFW_FALSE);
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    glfwWindowHint(GLFW_RESIZABLE, GLFW_TRUE);

    int wx = 0, wy = 0, ww = 1920, wh = 1080;
    float contentScale = 1.0f;
    if (GLFWmonitor* monitor = glfwGetPrimaryMonitor()) {
        float sx = 1, sy = 1;
        glfwGetMonitorContentScale(monitor, &sx, &sy);
        contentScale = sy;
        glfwGetMonitorWorkarea(monitor, &wx, &wy, &ww, &wh);
    }
    WindowGeometry g = launcherWindowGeometry(contentScale, wx, wy, ww, wh);
    GLFWwindow* window = glfwCreateWindow(g.width, g.height, "Vorlane", nullptr, nullptr);
    if (!window) {
        glfwTerminate();
        Http::globalCleanup();
        return 1;
    }
    setWindowIcon(window);
    glfwShowWindow(window);
    glfwSetWindowPos(window, g.x, g.y);
    glfwMakeContextCurrent(window);
    glfwSwapInterval(1);
    gladLoadGL(glfwGetProcAddress);
    std::signal(SIGINT, onStopSignal);
    std::signal(SIGTERM, onStopSignal);

    IMGUI_CHECKVERSION();
    guardDrawLists(ImGui::CreateContext());
    ImGui::GetIO().IniFilename = nullptr;
    ImGui_ImplGlfw_InitForOpenGL(window, true);
    keyqueue::install(window);
    ImGui_ImplOpenGL3_Init("#version 330");
    applyStyle();
    {
        int fw = 0, fh = 0;
        glfwGetFramebufferSize(window, &fw, &fh);
        ensureFonts(float(fw) / 1080.0f);
    }

    st.board = defaultNewsBoard();
    st.newsRetriesLeft = 3;
    requestNews(st);
    Updater updater(config.api_base, config.web_base, dataRoot, exe / "data" / "patch_index.json", exe,
                    config.launcher_public_key);
    st.updater = &updater;
    st.window = window;
    updater.start();

    while (!glfwWindowShouldClose(window)) {
        glfwPollEvents();
        pollNews(st);
        int fw = 0, fh = 0;
        glfwGetFramebufferSize(window, &fw, &fh);
        if (fw > 0) ensureFonts(float(fw) / 1080.0f);
        ImGui_ImplOpenGL3_NewFrame();
        ImGui_ImplGlfw_NewFrame();
        keyqueue::beginFrame();
        ImGui::NewFrame();
        sayLeftOutLines();
        drawLauncherWindow(st);
        if (st.settingsOpen) drawSettingsModal(st.settings, st.settingsOpen);
        ImGui::Render();
        glViewport(0, 0, fw, fh);
        glClearColor(0.07f, 0.03f, 0.016f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        glfwSwapBuffers(window);
        if (st.closeRequested || g_stopRequested.load()) glfwSetWindowShouldClose(window, GLFW_TRUE);
    }

    clearTextureCache();
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplGlfw_Shutdown();
    ImGui::DestroyContext();
    glfwDestroyWindow(window);
    glfwTerminate();
    // Running requests end at once: a news reply that is slow to come must not hold the exit.
    Http::abortAll(true);
    updater.stop();
    if (st.newsRequest.valid()) st.newsRequest.wait();
    assets::shutdown();
    sayLeftOutLines(true);
    // A picture the SVG renderer is stuck on cannot be interrupted; the launcher ends (or
    // restarts, which replaces the process) without it.
    const bool tasksDone = tasks::shutdownWithin(tasks::kExitWait);
    if (!tasksDone) logWarn("[launcher] Beenden: Hintergrundarbeit läuft noch, das Programm endet ohne sie");
    else Http::globalCleanup();

    // Neither the new program nor a quick exit writes what the log still counts.
    flushLog();
    if (st.restartRequested) {
        std::string error;
        std::vector<std::string> args(argv + 1, argv + argc);
        platform::reexec(exe / "VrlLauncher", args, &error);
        logWarn("[launcher] Neustart fehlgeschlagen: " + error);
    }
    if (!tasksDone) std::_Exit(0);
    return 0;
}
