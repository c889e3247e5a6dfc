/*
 * Loads the launcher's settings from a JSON file into Config, writes them back, and chooses the
 * folder they live in. Loading starts from whatever the Config already holds and replaces a member
 * only when its key is present and usable, so a damaged or partial file costs no more than the
 * affected settings. Saving turns the Config into a JSON object and merges it over the file on
 * disk, which keeps keys this code does not know. The path given to loadUserSettings is remembered
 * in settings_path, and without it saving does nothing, so loading has to come first unless a
 * caller sets that path itself.
 */
#include "app/config.h"

#include "app/json_read.h"
#include "app/settings_file.h"
#include "app/log.h"
#include "platform/files.h"
#include "platform/paths.h"

#include <algorithm>
#include <cmath>

namespace fs = std::filesystem;

namespace {

// Drives both the first copy into the per-user folder and the removal of stale temporary files, so
// a name added here gets both.
const char* const kSettingsFiles[] = {"launcher_settings.json", "gamepad.json"};

constexpr const char* kLabel = "Launcher-Einstellungen";

// Each key is read on its own: one of the wrong type is named in the log and keeps its value.
const Json* numberMember(const Json& doc, const char* key) {
    return settingMember(doc, key, SettingKind::Number, kLabel);
}

// The unsigned test has to come first, because is_number_integer() is also true for unsigned
// values. Read as int64_t, 18446744073709551615 would turn into -1 and be clamped to the lower
// limit instead of the upper one.
double numberValue(const Json& v) {
    if (v.is_number_unsigned()) return double(v.get<uint64_t>());
    if (v.is_number_integer()) return double(v.get<int64_t>());
    return v.get<double>();
}

// Truncated toward zero and clamped; clamping before the conversion keeps huge values defined.
void readClampedInt(const Json& doc, const char* key, int32_t& out, int32_t lo, int32_t hi) {
    // With limits 30 and 100, 99.9 gives 99, 29.9 gives 30 and 1e20 gives 100. A missing key
    // leaves out untouched.
    const Json* v = numberMember(doc, key);
    if (!v) return;
    double d = numberValue(*v);
    // std::clamp hands NaN through unchanged, and converting it to an integer is undefined.
    if (std::isnan(d)) return;
    out = static_cast<int32_t>(std::clamp(std::trunc(d), double(lo), double(hi)));
}

// A device index is not clamped; one that does not fit an int32 is no device and is ignored.
void readPlainInt(const Json& doc, const char* key, int32_t& out) {
    const Json* v = numberMember(doc, key);
    if (!v) return;
    double d = numberValue(*v);
    // The limits are open and lie one beyond the int32 range at the lower end because the cast
    // drops the fraction: -2147483648.5 still becomes -2147483648, and 2147483647.9 becomes
    // 2147483647. NaN fails both comparisons, so out keeps its value.
    if (d > -2147483649.0 && d < 2147483648.0) out = static_cast<int32_t>(d);
}

void readBool(const Json& doc, const char* key, bool& out) {
    if (const Json* v = settingMember(doc, key, SettingKind::Boolean, kLabel)) out = v->get<bool>();
}

// Older files stored these switches as 0/1.
void readBoolOrNumber(const Json& doc, const char* key, bool& out) {
    const Json* v = settingMember(doc, key, SettingKind::BooleanOrNumber, kLabel);
    if (!v) return;
    // Any number but zero switches the option on, so 0.5 and -1 count as true.
    if (v->is_boolean()) out = v->get<bool>();
    else out = numberValue(*v) != 0.0;
}

// The result points into doc and is valid only as long as doc lives unchanged; null means there is
// no usable text under the key.
const std::string* textMember(const Json& doc, const char* key) {
    const Json* v = settingMember(doc, key, SettingKind::Text, kLabel);
    return v ? &v->get_ref<const std::string&>() : nullptr;
}

// numberMember serves only as the type check here; readJsonKey looks the key up again and does the
// conversion.
void readKey(const Json& doc, const char* key, int32_t& out) {
    if (numberMember(doc, key)) readJsonKey(doc, key, out);
}

void readVolume(const Json& doc, const char* key, float& out) {
    if (numberMember(doc, key)) out = readJsonFloat(doc, key, out);
}

// The codes loadUserSettings accepts. The comparison is exact, so "DE" or "de-DE" leaves the
// language as it was.
const char* const kLanguages[] = {"de", "en", "es", "tr", "fr", "ru"};

// Floats go to the file as the single-precision value widened to double, as the launcher writes them.
Json floatValue(float f) { return Json(double(f)); }

// Builds the patch that saveUserSettings merges into the file, without changing the Config. No
// value may be null, since merge_patch takes null as an order to delete the key.
Json buildUserSettings(const Config& c) {
    Json j = Json::object();
    j["fullscreen"] = c.fullscreen;
    j["renderer"] = c.vulkan ? "vulkan" : "opengl";
    j["graphics"] = normalizeGraphicsPreset(c.graphics);
    j["dlss"] = normalizeUpscalerMode(c.dlss);
    j["raytracing"] = c.raytracing;
    j["show_fps"] = c.show_fps;
    j["performance_mode"] = c.performance_mode;
    j["hud_ping"] = c.hud_ping;
    j["hud_frametime"] = c.hud_frametime;
    j["hud_cpu"] = c.hud_cpu;
    j["hud_ram"] = c.hud_ram;
    j["hud_gpu"] = c.hud_gpu;
    j["hud_gpu_temp"] = c.hud_gpu_temp;
    j["hud_vram"] = c.hud_vram;
    j["language"] = c.language;
    j["ultra_wide"] = c.ultra_wide;
    j["dust_permanent"] = c.dust_permanent;
    // The integer limits here and below are repeated in loadUserSettings and must be changed in
    // both places. If only this one were raised to 120, a saved 120 would come back as 100.
    j["object_visibility"] = std::clamp<int32_t>(c.object_visibility, 30, 100);
    j["hide_weather"] = c.hide_weather;
    j["hide_upper_wall"] = c.hide_upper_wall;
    j["hide_outgoing_damage"] = c.hide_outgoing_damage;
    j["hide_incoming_damage"] = c.hide_incoming_damage;
    j["hide_blood"] = c.hide_blood;
    j["low_health_desat"] = c.low_health_desat;
    j["hp_bar_pct"] = std::clamp<int32_t>(c.hp_bar_pct, 100, 300);
    j["durability_bar"] = c.durability_bar;
    j["hide_titles"] = c.hide_titles;
    j["hide_logo"] = c.hide_logo;
    j["chat_font_px"] = std::clamp<int32_t>(c.chat_font_px, 8, 18);
    j["chat_window_pct"] = std::clamp<int32_t>(c.chat_window_pct, 100, 180);
    j["minimap_pct"] = std::clamp<int32_t>(c.minimap_pct, 100, 250);
    j["key_minimap"] = c.key_minimap;
    j["key_arena_list"] = c.key_arena_list;
    j["key_clan_voice"] = c.key_clan_voice;
    j["key_record"] = c.key_record;
    j["key_forward"] = c.key_forward;
    j["key_back"] = c.key_back;
    j["key_left"] = c.key_left;
    j["key_right"] = c.key_right;
    j["key_attack"] = c.key_attack;
    j["key_skill"] = c.key_skill;
    j["key_bar"] = c.key_bar;
    j["key_chat"] = c.key_chat;
    j["key_vendor"] = c.key_vendor;
    // Slots 0 to 9 of key_num belong to the digits and slot 10 to the minus key, so the array
    // needs at least eleven elements.
    for (int i = 0; i < 10; ++i) j["key_num_" + std::to_string(i)] = c.key_num[size_t(i)];
    j["key_num_minus"] = c.key_num[10];
    j["clan_voice"] = c.clan_voice;
    j["clan_voice_volume"] = floatValue(std::clamp(c.clan_voice_volume, 0.0f, 1.0f));
    j["clan_voice_mic"] = c.clan_voice_mic;
    j["clan_voice_out"] = c.clan_voice_out;
    j["sp_rewards_disabled"] = c.sp_rewards_disabled;
    j["music_volume"] = floatValue(std::clamp(c.music_volume, 0.0f, 1.0f));
    j["sfx_volume"] = floatValue(std::clamp(c.sfx_volume, 0.0f, 1.0f));
    // Written as a factor of at most 1.5, well below the threshold of 3 above which loading takes
    // the number for a percentage.
    j["floor_brightness"] = floatValue(std::clamp(c.floor_brightness, 0.5f, 1.5f));
    return j;
}

bool isBlank(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; });
}

} // namespace

// Falls back to the config folder beside the program when the platform names no home for settings.
// The folder is returned even if it could not be created, since all file errors here are dropped.
fs::path settingsDir(const fs::path& programDir) {
    const fs::path besideProgram = programDir / "config";
    fs::path home = platform::configHome();
    fs::path folder = home.empty() ? besideProgram : home / "Vorlane";

    std::error_code ec;
    fs::create_directories(folder, ec);

    // Skips the copying when both paths name the same folder, where source and target would be one
    // file. The comparison is purely textual: it removes "." and ".." but does not resolve
    // symbolic links.
    if (folder.lexically_normal() != besideProgram.lexically_normal()) {
        for (const char* name : kSettingsFiles) {
            std::error_code statEc;
            fs::file_status st = fs::status(folder / name, statEc);
            // A file already in the chosen folder wins, so the program folder's copy serves only
            // as a starting point and never overwrites the player's changes. copy_options::none
            // also refuses a target that turned up after this check.
            if (fs::exists(st)) continue;
            fs::path source = besideProgram / name;
            std::error_code copyEc;
            if (fs::exists(source, copyEc))
                fs::copy_file(source, folder / name, fs::copy_options::none, copyEc);
        }
    }
    // Saves cut short by a kill leave their temporary files; nothing else would ever remove them.
    // The login screen writes the program folder's copies too (its language choice).
    for (const fs::path& where : {folder, besideProgram})
        for (const char* name : kSettingsFiles) platform::removeStaleTempFiles(where / name);
    // Not part of kSettingsFiles because this file is only tidied up, not copied to the per-user
    // folder.
    platform::removeStaleTempFiles(besideProgram / "client_settings.json");
    return folder;
}

void Config::loadUserSettings(const std::string& path) {
    if (path.empty()) return;
    // Stored before reading, so that a later save has a target even when the file does not exist
    // yet or cannot be parsed.
    settings_path = path;

    std::string text;
    if (!readSettingsText(path, text, "Launcher-Einstellungen")) {
        logWarn("Launcher-Einstellungen fehlen: " + path);
        return;
    }
    std::string why;
    const Json j = jsonParse(text, true, &why);
    if (j.is_discarded()) {
        logWarn("Launcher-Einstellungen: " + why);
        return;
    }
    if (!j.is_object()) return;

    readBool(j, "fullscreen", fullscreen);
    // A renderer that is no text ends the reading: the keys after it keep their values.
    if (const auto it = j.find("renderer"); it != j.end()) {
        if (!it->is_string()) {
            // The conversion is bound to throw, as the value is no string; it is made only to get
            // the library's message about the type it found.
            try {
                (void)it->get<std::string>();
            } catch (const Json::exception& e) {
                logWarn(std::string("Launcher-Einstellungen: ") + e.what());
            }
            return;
        }
        const std::string& renderer = it->get_ref<const std::string&>();
        if (renderer == "vulkan") vulkan = true;
        else if (renderer == "opengl") vulkan = false;
    }
    // The preset must be settled before ray tracing is read, because the fallback below depends on
    // it: a file with "ultra" and no "raytracing" key switches ray tracing on. Without a
    // "graphics" key the preset already in the Config decides.
    if (const std::string* preset = textMember(j, "graphics")) graphics = normalizeGraphicsPreset(*preset);
    if (const std::string* mode = textMember(j, "dlss")) dlss = normalizeUpscalerMode(*mode);
    // Files from before the switch existed get ray tracing with the top presets.
    if (const Json* v = settingMember(j, "raytracing", SettingKind::Boolean, kLabel))
        raytracing = v->get<bool>();
    else
        raytracing = graphics == "legend" || graphics == "ultra";
    readBool(j, "show_fps", show_fps);
    readBool(j, "performance_mode", performance_mode);
    readBool(j, "hud_ping", hud_ping);
    readBool(j, "hud_frametime", hud_frametime);
    readBool(j, "hud_cpu", hud_cpu);
    readBool(j, "hud_ram", hud_ram);
    readBool(j, "hud_gpu", hud_gpu);
    readBool(j, "hud_gpu_temp", hud_gpu_temp);
    readBool(j, "hud_vram", hud_vram);
    if (const std::string* code = textMember(j, "language")) {
        for (const char* known : kLanguages)
            if (*code == known) language = *code;
    }
    readBool(j, "ultra_wide", ultra_wide);
    readBool(j, "dust_permanent", dust_permanent);
    readClampedInt(j, "object_visibility", object_visibility, 30, 100);
    readBool(j, "hide_weather", hide_weather);
    readBool(j, "hide_upper_wall", hide_upper_wall);
    readBool(j, "hide_outgoing_damage", hide_outgoing_damage);
    readBool(j, "hide_incoming_damage", hide_incoming_damage);
    readBoolOrNumber(j, "hide_blood", hide_blood);
    readBoolOrNumber(j, "low_health_desat", low_health_desat);
    readClampedInt(j, "hp_bar_pct", hp_bar_pct, 100, 300);
    readBoolOrNumber(j, "durability_bar", durability_bar);
    readBoolOrNumber(j, "hide_titles", hide_titles);
    readBoolOrNumber(j, "hide_logo", hide_logo);
    readClampedInt(j, "chat_font_px", chat_font_px, 8, 18);
    readClampedInt(j, "chat_window_pct", chat_window_pct, 100, 180);
    readClampedInt(j, "minimap_pct", minimap_pct, 100, 250);
    readKey(j, "key_minimap", key_minimap);
    readKey(j, "key_arena_list", key_arena_list);
    readKey(j, "key_clan_voice", key_clan_voice);
    readKey(j, "key_record", key_record);
    readKey(j, "key_forward", key_forward);
    readKey(j, "key_back", key_back);
    readKey(j, "key_left", key_left);
    readKey(j, "key_right", key_right);
    readKey(j, "key_attack", key_attack);
    readKey(j, "key_skill", key_skill);
    readKey(j, "key_bar", key_bar);
    readKey(j, "key_chat", key_chat);
    readKey(j, "key_vendor", key_vendor);
    // The temporary string lives until the end of the full expression, so the pointer from c_str()
    // stays valid throughout the readKey call.
    for (int i = 0; i < 10; ++i) readKey(j, ("key_num_" + std::to_string(i)).c_str(), key_num[size_t(i)]);
    readKey(j, "key_num_minus", key_num[10]);
    readBool(j, "clan_voice", clan_voice);
    readVolume(j, "clan_voice_volume", clan_voice_volume);
    readPlainInt(j, "clan_voice_mic", clan_voice_mic);
    readPlainInt(j, "clan_voice_out", clan_voice_out);
    readBoolOrNumber(j, "sp_rewards_disabled", sp_rewards_disabled);
    readVolume(j, "music_volume", music_volume);
    readVolume(j, "sfx_volume", sfx_volume);
    if (const Json* v = numberMember(j, "floor_brightness")) {
        double d = numberValue(*v);
        if (!std::isnan(d)) {
            // 120 becomes 1.2 and 40 becomes 0.4, which is then raised to 0.5. A value such as 2.5
            // is still taken as a factor and lowered to 1.5.
            if (d > 3) d /= 100; // a percentage
            floor_brightness = std::clamp(float(d), 0.5f, 1.5f);
        }
    }

    logInfo("Launcher-Einstellungen geladen: grafik=" + graphics + " fps=" + (show_fps ? "an" : "aus") +
            " musik=" + std::to_string(int(music_volume * 100.0f)) +
            " effekte=" + std::to_string(int(sfx_volume * 100.0f)));
}

// Reads the file again, lays the current settings over it and replaces it as a whole. Failures are
// only logged; the caller learns nothing of them.
void Config::saveUserSettings() {
    if (settings_path.empty()) return;
    const fs::path path(settings_path);
    Json doc = buildUserSettings(*this);

    // Comments are tolerated here as on reading, so a hand-edited file keeps the launcher's keys;
    // never replace what may be the player's only copy with our fragment.
    Json old;
    if (!readSettingsForRewrite(path, old, "Launcher-Einstellungen")) {
        logWarn("Launcher-Einstellungen nicht speicherbar: " + settings_path);
        return;
    }
    // Keys in doc replace those in the file, and all others survive. Comments in a hand-edited
    // file are lost, because only the parsed values are written back.
    old.merge_patch(doc);
    doc = std::move(old);

    // With the replace handler, invalid UTF-8 in a string becomes a replacement character; the
    // default handler would throw and abort the save.
    const std::string text = doc.dump(2, ' ', false, Json::error_handler_t::replace);
    if (!platform::writeFileAtomic(path, text)) logWarn("Launcher-Einstellungen nicht speicherbar: " + settings_path);
}

void Config::save() { saveUserSettings(); }
