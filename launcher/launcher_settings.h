#pragma once
// The launcher's part of the player's settings: read from launcher_settings.json at start,
// written back (merged into the client's keys) at every change, and passed to the client as
// command-line switches.
#include <filesystem>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

struct LauncherSettings {
    std::filesystem::path settingsPath;
    bool fullscreen = false;
    bool vulkan = false;
    std::string graphics = "high";
    std::string dlss = "auto";
    bool showFps = false;
    std::string language = "de";
    int musicVolume = 30;
    int effectsVolume = 30;
    std::filesystem::path exeDir;
};

// Defaults (language from the client configuration, "de" when empty), then the file's keys.
LauncherSettings loadLauncherSettings(const std::filesystem::path& settingsPath, const std::filesystem::path& exeDir,
                                      const std::string& configLanguage);

// A volume stored as a fraction (at most 1) or a percentage, as an integer percentage 0..100.
int readVolumeSetting(const nlohmann::json& object, const char* key, int def);

void saveLauncherSettings(const LauncherSettings& settings);

// Sets one string key of a JSON settings file, keeping every other key.
void setJsonStringKey(const std::filesystem::path& file, const std::string& key, const std::string& value);

// The client's switches for this run, in their fixed order.
std::vector<std::string> clientArguments(bool fullscreen, bool vulkan, const std::string& graphics,
                                         const std::string& dlss, bool showFps);

// Starts exeDir/VrlOstrelClient with the switches in exeDir. On failure result is "missing" or
// "start:" + the system error number.
bool startClient(const std::filesystem::path& exeDir, bool fullscreen, bool vulkan, const std::string& graphics,
                 const std::string& dlss, bool showFps, std::string& result);

inline constexpr const char* kClientProgram = "VrlOstrelClient";
inline constexpr const char* kLauncherProgram = "VrlLauncher";
