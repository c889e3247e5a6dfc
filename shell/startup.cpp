#include "shell/app.h"

#include "app/assets.h"
#include "app/gamepad.h"
#include "app/gamepad_glyphs.h"
#include "app/http.h"
#include "app/line_limit.h"
#include "app/log.h"
#include "app/log_limits.h"
#include "app/steam.h"
#include "app/tasks.h"
#include "app/tasks_exit.h"
#include "app/version.h"
#include "media/sfx.h"
#include "platform/paths.h"
#include "ui/localization.h"
#include "vk/dlss.h"
#include "vk/vkr.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>

namespace fs = std::filesystem;

void applyCommandLine(Config& config, int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (std::strcmp(a, "--fullscreen") == 0) {
            config.fullscreen = true;
        } else if (std::strcmp(a, "--renderer=vulkan") == 0) {
            config.vulkan = true;
        } else if (std::strcmp(a, "--renderer=opengl") == 0) {
            config.vulkan = false;
        } else if (std::strcmp(a, "--fps") == 0) {
            config.show_fps = true;
        } else if (std::strncmp(a, "--gfx=", 6) == 0) {
            config.graphics = normalizeGraphicsPreset(a + 6);
        } else if (std::strncmp(a, "--dlss=", 7) == 0) {
            config.dlss = normalizeUpscalerMode(a + 7);
        }
    }
}

namespace {

void onStopSignal(int) { requestClose(); }

std::string forwardSlashes(std::string s) {
    for (char& c : s)
        if (c == '\\') c = '/';
    return s;
}

} // namespace

int clientMain(int argc, char** argv, const std::function<void(App&)>& prepare) {
    fs::path exeDir = platform::exeDir();
    std::error_code ec;
    fs::create_directories(exeDir / "logs", ec);
    openLog((exeDir / "logs" / "client.log").string());
    logInfo(std::string("Vorlane Ostrel — C++ Client startet, Version ") + kClientVersion);
    std::set_terminate(onTerminate);
    installFatalSignalHandlers();

    Config config = loadConfig((exeDir / "config" / "client_settings.json").string());
    fs::path settingsFolder = settingsDir(exeDir);
    config.loadUserSettings((settingsFolder / "launcher_settings.json").string());
    applyCommandLine(config, argc, argv);

    setLanguage(config.language);
    gamepad::setTranslator([](const char* key) { return std::string(tr(key)); });
    gamepad::loadBindings((settingsFolder / "gamepad.json").string());
    sfx::setVolume(config.sfx_volume);
    logInfo("API: " + redactSecrets(config.api_base) + "  WS: " + redactSecrets(config.arena_ws_url));
    dlss::init(exeDir.string());
    logInfo("Grafik=" + config.graphics + " FPS=" + (config.show_fps ? "an" : "aus") + " DLSS=" + config.dlss +
            (config.vulkan ? " Vulkan" : " OpenGL") + (config.fullscreen ? " Vollbild" : ""));

    std::string downloadRoot = forwardSlashes((exeDir / "cache").string());
    if (!fs::path(config.public_root).is_absolute()) {
        fs::path resolved = (exeDir / config.public_root).lexically_normal();
        config.public_root = forwardSlashes(resolved.string());
        downloadRoot = config.public_root;
        fs::create_directories(resolved, ec);
    }
    logInfo("Dateien: " + config.public_root);
    assets::init(config.public_root, config.web_base.c_str(), downloadRoot);
    steam::init(config.steam_app_id, exeDir.string());
    Http::globalInit();

    // Ctrl+C or a stop from the session ends the program the same way as closing its window.
    std::signal(SIGINT, onStopSignal);
    std::signal(SIGTERM, onStopSignal);

    int result = 0;
    {
        App app(std::move(config));
        if (prepare) prepare(app);
        result = app.run();
    }

    // Reads and downloads that screens dropped run in the background; end them now rather than at
    // their time-out. A request that changes something on the server (a purchase, a booking) is
    // sent and finishes within its own time-out: the player's last action must not get lost.
    Http::abortAll(true);
    if (!Http::finishWrites(Http::kExitWriteWait))
        logWarn("Beenden: Anfragen an den Server laufen noch, das Programm wartet nicht länger auf sie");
    steam::shutdown();
    assets::shutdown();
    sayLeftOutLines(true);
    // What still runs now only computes results nobody waits for; a picture the SVG renderer is
    // stuck on cannot be interrupted and must not keep the program alive after a stop.
    if (!tasks::shutdownWithin(tasks::kExitWait)) {
        logWarn("Beenden: Hintergrundarbeit läuft noch, das Programm endet ohne sie");
        flushLog(); // a quick exit runs no exit handlers
        std::_Exit(result);
    }
    Http::globalCleanup();
    return result;
}
