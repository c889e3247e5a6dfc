/*
 * Loads and saves the launcher's settings as a JSON file and turns them into the command line the
 * client is started with. Loading lays the file's values over defaults, so an absent or unreadable
 * file still yields usable settings. Saving merges the current values into the object already on
 * disk, then copies the language into the client's own configuration. Graphics and upscaler names
 * are normalised on loading, on saving and again when the arguments are built, so callers may pass
 * them raw.
 */
#include "launcher/launcher_settings.h"

#include "app/config.h"
#include "app/json_read.h"
#include "app/settings_file.h"
#include "app/log.h"
#include "platform/files.h"
#include "platform/process.h"

#include <cerrno>
#include <cmath>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

constexpr const char* kLabel = "Launcher-Einstellungen";

std::string forwardSlashes(std::string text) {
    for (char& c : text)
        if (c == '\\') c = '/';
    return text;
}

// An empty string counts as blank too, since there is nothing to find in it.
bool isBlank(const std::string& text) { return text.find_first_not_of(" \t\r\n") == std::string::npos; }

// The object a settings file holds, or an empty one. A file that exists but does not parse to an
// object, or one refused for its size or its permissions, is kept as "<name>.bad" first, so the
// rewrite never destroys the only copy of anything.
bool readSettingsObject(const fs::path& file, Json& out, const char* what = "Einstellungsdatei") {
    return readSettingsForRewrite(file, out, what);
}

} // namespace

// Accepts a volume as a fraction or as a percentage and returns 0 to 100. A fraction is scaled
// first: 0.35 becomes 35, while 55.4 is taken as a percentage and rounds to 55. Negative input
// ends at 0 and 250 at 100; a missing or non-numeric value gives def.
int readVolumeSetting(const Json& object, const char* key, int def) {
    if (!object.is_object()) return def;
    auto it = object.find(key);
    if (it == object.end() || !it->is_number()) return def;
    // Each number kind is read through its own type, so a huge unsigned value does not wrap to a
    // negative one before the clamp.
    double x = it->is_number_float()      ? it->get<double>()
               : it->is_number_unsigned() ? double(it->get<uint64_t>())
                                          : double(it->get<int64_t>());
    // NaN would pass both range checks below, and converting it to int is undefined.
    if (std::isnan(x)) return def;
    if (x <= 1) x *= 100;
    x = std::round(x); // halves away from zero
    if (x < 0) return 0;
    if (x > 100) return 100;
    return int(x);
}

LauncherSettings loadLauncherSettings(const fs::path& settingsPath, const fs::path& exeDir,
                                      const std::string& configLanguage) {
    LauncherSettings s;
    s.settingsPath = settingsPath;
    s.exeDir = exeDir;
    s.language = configLanguage.empty() ? "de" : configLanguage;

    std::string text;
    // A blank file is treated like an absent one: defaults, without a parse warning.
    if (!readSettingsText(settingsPath, text, "Launcher-Einstellungen") || isBlank(text)) return s;
    std::string why;
    const Json j = jsonParse(text, true, &why);
    if (j.is_discarded()) {
        logWarn(std::string(kLabel) + ": " + why);
        return s;
    }
    if (!j.is_object()) {
        logWarn(std::string(kLabel) + ": kein JSON-Objekt, sondern " + j.type_name() + "; es gelten die Standardwerte");
        return s;
    }

    // Each key on its own: one of the wrong type is named in the log and keeps its default.
    auto flag = [&](const char* key, bool& out) {
        if (const Json* v = settingMember(j, key, SettingKind::Boolean, kLabel)) out = v->get<bool>();
    };
    // Points at the string inside j instead of copying it, so the result must not outlive j.
    auto textKey = [&](const char* key) -> const std::string* {
        const Json* v = settingMember(j, key, SettingKind::Text, kLabel);
        return v ? &v->get_ref<const std::string&>() : nullptr;
    };
    flag("fullscreen", s.fullscreen);
    flag("show_fps", s.showFps);
    // Any other text selects OpenGL; an absent key leaves the default.
    if (const std::string* renderer = textKey("renderer")) s.vulkan = *renderer == "vulkan";
    if (const std::string* preset = textKey("graphics")) s.graphics = normalizeGraphicsPreset(*preset);
    if (const std::string* mode = textKey("dlss")) s.dlss = normalizeUpscalerMode(*mode);
    if (const std::string* code = textKey("language")) s.language = *code;
    // This check reports a wrong type under the label; readVolumeSetting alone would fall back
    // silently.
    if (settingMember(j, "music_volume", SettingKind::Number, kLabel))
        s.musicVolume = readVolumeSetting(j, "music_volume", s.musicVolume);
    if (settingMember(j, "sfx_volume", SettingKind::Number, kLabel))
        s.effectsVolume = readVolumeSetting(j, "sfx_volume", s.effectsVolume);
    return s;
}

// Only the keys set here are replaced, so others in the file survive. If the old content cannot be
// taken over, nothing is written.
void saveLauncherSettings(const LauncherSettings& s) {
    const std::string shown = forwardSlashes(s.settingsPath.string());
    Json doc;
    if (!readSettingsObject(s.settingsPath, doc, kLabel)) {
        logWarn("Launcher-Einstellungen nicht speicherbar: " + shown);
        return;
    }
    doc["fullscreen"] = s.fullscreen;
    doc["renderer"] = s.vulkan ? "vulkan" : "opengl";
    doc["graphics"] = normalizeGraphicsPreset(s.graphics);
    doc["dlss"] = normalizeUpscalerMode(s.dlss);
    doc["show_fps"] = s.showFps;
    doc["language"] = s.language;
    doc["music_volume"] = s.musicVolume;
    doc["sfx_volume"] = s.effectsVolume;

    // With the replace handler, invalid UTF-8 becomes a replacement character; the default handler
    // would throw.
    const std::string text = doc.dump(2, ' ', false, Json::error_handler_t::replace);
    if (!platform::writeFileAtomic(s.settingsPath, text)) {
        logWarn("Launcher-Einstellungen nicht speicherbar: " + shown);
        return;
    }
    // Reached only once the settings are written. The launcher passes this configured language
    // back to loadLauncherSettings as the fallback.
    setJsonStringKey(s.exeDir / "config" / "client_settings.json", "language", s.language);
    logInfo("Launcher-Einstellungen: grafik=" + normalizeGraphicsPreset(s.graphics) +
            " fps=" + (s.showFps ? "an" : "aus") + " sprache=" + s.language);
}

void setJsonStringKey(const fs::path& file, const std::string& key, const std::string& value) {
    Json doc;
    if (!readSettingsObject(file, doc)) return;
    doc[key] = value;
    platform::writeFileAtomic(file, doc.dump(2, ' ', false, Json::error_handler_t::replace));
}

// Switches appear only when on, while renderer, graphics and upscaler are always spelled out:
// three arguments with both switches off, five with both on.
std::vector<std::string> clientArguments(bool fullscreen, bool vulkan, const std::string& graphics,
                                         const std::string& dlss, bool showFps) {
    std::vector<std::string> args;
    if (fullscreen) args.push_back("--fullscreen");
    args.push_back(vulkan ? "--renderer=vulkan" : "--renderer=opengl");
    args.push_back("--gfx=" + normalizeGraphicsPreset(graphics));
    args.push_back("--dlss=" + normalizeUpscalerMode(dlss));
    if (showFps) args.push_back("--fps");
    return args;
}

// On failure result holds "missing" or "start:" plus the spawn code, for example "start:2"; on
// success it is left untouched. The client runs with exeDir as its working directory.
bool startClient(const fs::path& exeDir, bool fullscreen, bool vulkan, const std::string& graphics,
                 const std::string& dlss, bool showFps, std::string& result) {
    const fs::path exe = exeDir / kClientProgram;
    struct stat st {};
    if (::stat(exe.c_str(), &st) != 0) {
        result = "missing";
        return false;
    }
    std::string error;
    int code = 0;
    if (!platform::spawnProcess(exe.string(), clientArguments(fullscreen, vulkan, graphics, dlss, showFps),
                                exeDir.string(), &error, &code)) {
        result = "start:" + std::to_string(code);
        return false;
    }
    return true;
}
