#pragma once
#include <array>
#include <cstdint>
#include <filesystem>
#include <nlohmann/json_fwd.hpp>
#include <string>

// Everything the client is configured with: client_settings.json (machine-wide, beside the
// program) and launcher_settings.json (the player's settings, shared with the launcher).
struct Config {
    std::string api_base = "http://127.0.0.1:8780/api/";
    std::string web_base = "http://127.0.0.1:8780/";
    std::string arena_ws_url = "ws://127.0.0.1:8781/arena";
    std::string public_root = "data/public";
    int32_t default_arena_id = 0;
    int32_t window_width = 1600;
    int32_t window_height = 900;
    std::string language = "de";
    int32_t steam_app_id = 0;
    // Ed25519 public key (PEM) that the launcher's program files must be signed with; empty: the
    // launcher replaces no program file.
    std::string launcher_public_key;

    bool fullscreen = false;
    bool vulkan = false;
    std::string graphics = "high";
    std::string dlss = "auto";
    bool raytracing = false;
    bool show_fps = false;
    bool hud_ping = false;
    bool hud_frametime = false;
    bool hud_cpu = false;
    bool hud_ram = false;
    bool hud_gpu = false;
    bool hud_gpu_temp = false;
    bool hud_vram = false;
    bool performance_mode = false;
    bool ultra_wide = false;
    bool dust_permanent = false;
    int32_t object_visibility = 100;
    bool hide_weather = false;
    bool hide_upper_wall = false;
    bool hide_outgoing_damage = false;
    bool hide_incoming_damage = false;
    bool hide_blood = false;
    bool low_health_desat = true;
    int32_t hp_bar_pct = 100;
    bool durability_bar = false;
    bool hide_titles = false;
    bool hide_logo = false;
    int32_t chat_font_px = 10;
    int32_t chat_window_pct = 100;
    int32_t minimap_pct = 100;
    int32_t key_minimap = 80;     // P
    int32_t key_arena_list = 84;  // T
    int32_t key_clan_voice = 86;  // V
    int32_t key_record = 298;     // F9
    int32_t key_forward = 87;     // W
    int32_t key_back = 83;        // S
    int32_t key_left = 65;        // A
    int32_t key_right = 68;       // D
    int32_t key_attack = 341;     // left Control
    int32_t key_skill = 32;       // Space
    int32_t key_bar = 340;        // left Shift
    int32_t key_chat = 67;        // C
    int32_t key_vendor = 72;      // H
    std::array<int32_t, 11> key_num = {48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 45};
    bool clan_voice = false;
    float clan_voice_volume = 0.8f;
    int32_t clan_voice_mic = -1;
    int32_t clan_voice_out = -1;
    bool sp_rewards_disabled = false;
    float music_volume = 0.3f;
    float sfx_volume = 0.3f;
    float floor_brightness = 1.0f;
    std::string settings_path;

    bool operator==(const Config&) const = default;

    // Quality presets: concrete values of the current preset and performance mode.
    int msaaSamples() const;
    int shadowMapSize() const;
    bool shadowsEnabled() const;
    float sceneRange() const;
    float sunIntensity() const;
    float exposure() const;
    float groundShadowAlpha() const;

    // launcher_settings.json: read once at start, written (merged) when the player saves.
    void loadUserSettings(const std::string& path);
    void saveUserSettings();
    void save();
};

// Defaults, then the keys of client_settings.json.
Config loadConfig(const std::string& path);

// What a key of a settings file must hold to be read.
enum class SettingKind { Boolean, Number, BooleanOrNumber, Text };

// The member key of a settings document when it holds kind; null when it is absent. A member of
// another kind reads as absent and is named in a warning ("<label>: Schlüssel <key> hat den
// falschen Typ ..."), so one wrong key loses only itself.
const nlohmann::json* settingMember(const nlohmann::json& doc, const char* key, SettingKind kind, const char* label);

void readJsonBool(const nlohmann::json& obj, const char* key, bool& out);
void readJsonKey(const nlohmann::json& obj, const char* key, int32_t& out);
float readJsonFloat(const nlohmann::json& obj, const char* key, float def);

std::string normalizeGraphicsPreset(std::string text);
std::string normalizeUpscalerMode(std::string text);

// User settings folder ($XDG_CONFIG_HOME/Vorlane, else beside the program in "config"),
// created and, on first use, seeded from the copies beside the program.
std::filesystem::path settingsDir(const std::filesystem::path& programDir);
