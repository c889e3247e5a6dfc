#include "app/config.h"

#include "app/json_read.h"
#include "app/log.h"
#include "app/settings_file.h"
#include "platform/files.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

std::string asciiLower(std::string text) {
    // Byte by byte: bytes of UTF-8 sequences (an upper-case umlaut) stay as they are.
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return text;
}

// Truncates toward zero; false when the value does not fit an int32 (a cast would be undefined).
bool truncateToInt32(double d, int32_t& out) {
    if (!(d > -2147483649.0 && d < 2147483648.0)) return false;
    out = static_cast<int32_t>(d);
    return true;
}

// The value-with-default rule for client_settings.json: an absent key keeps the field, a present
// one is converted to the field's type or throws the JSON library's type error. An int32 field
// takes any number (floating ones truncated) or a boolean.
void readConfigInt(const Json& doc, const char* key, int32_t& field) {
    auto it = doc.find(key);
    if (it == doc.end()) return;
    if (it->is_boolean()) {
        field = it->get<bool>() ? 1 : 0;
        return;
    }
    // Clamped so that an absurd size never wraps into a plausible one.
    double d = it->is_number_float()      ? it->get<double>()
               : it->is_number_unsigned() ? double(it->get<uint64_t>())
               : it->is_number_integer()  ? double(it->get<int64_t>())
                                          : it->get<double>(); // throws for anything else
    if (std::isnan(d)) return;
    d = std::clamp(d, double(std::numeric_limits<int32_t>::min()), double(std::numeric_limits<int32_t>::max()));
    field = static_cast<int32_t>(d);
}

void readConfigText(const Json& doc, const char* key, std::string& field) {
    auto it = doc.find(key);
    if (it != doc.end()) field = it->get<std::string>();
}

} // namespace

const Json* settingMember(const Json& doc, const char* key, SettingKind kind, const char* label) {
    if (!doc.is_object()) return nullptr;
    auto it = doc.find(key);
    if (it == doc.end()) return nullptr;
    bool fits = false;
    switch (kind) {
    case SettingKind::Boolean: fits = it->is_boolean(); break;
    case SettingKind::Number: fits = it->is_number(); break;
    case SettingKind::BooleanOrNumber: fits = it->is_boolean() || it->is_number(); break;
    case SettingKind::Text: fits = it->is_string(); break;
    }
    if (fits) return &*it;
    logWarn(std::string(label) + ": Schlüssel " + key + " hat den falschen Typ (" + it->type_name() +
            "), der Standardwert bleibt");
    return nullptr;
}

Config loadConfig(const std::string& path) {
    Config cfg;
    std::string text;
    if (!readSettingsText(path, text, "Config")) {
        logWarn("Config nicht gefunden: " + path + " (lokale Entwicklungswerte werden verwendet)");
        return cfg;
    }
    std::string why;
    Json doc = jsonParse(text, true, &why);
    if (doc.is_discarded()) {
        logError("Config fehlerhaft: " + why);
        return cfg;
    }
    if (!doc.is_object()) {
        // The first value-with-default read fails on it; its error is the library's own.
        try {
            (void)doc.value("api_base", cfg.api_base);
        } catch (const Json::exception& e) {
            logError(std::string("Config fehlerhaft: ") + e.what());
        }
        return cfg;
    }
    // In order, stopping at the first key that does not convert: the keys before it keep the
    // file's values, the rest their defaults.
    try {
        readConfigText(doc, "api_base", cfg.api_base);
        readConfigText(doc, "web_base", cfg.web_base);
        readConfigText(doc, "arena_ws_url", cfg.arena_ws_url);
        readConfigText(doc, "public_root", cfg.public_root);
        readConfigInt(doc, "default_arena_id", cfg.default_arena_id);
        readConfigInt(doc, "window_width", cfg.window_width);
        readConfigInt(doc, "window_height", cfg.window_height);
        readConfigText(doc, "language", cfg.language);
        readConfigInt(doc, "steam_app_id", cfg.steam_app_id);
        readConfigText(doc, "launcher_public_key", cfg.launcher_public_key);
    } catch (const Json::exception& e) {
        logError(std::string("Config fehlerhaft: ") + e.what());
    }
    return cfg;
}

void readJsonBool(const Json& obj, const char* key, bool& out) {
    if (!obj.is_object()) return;
    auto it = obj.find(key);
    if (it != obj.end() && it->is_boolean()) out = it->get<bool>();
}

void readJsonKey(const Json& obj, const char* key, int32_t& out) {
    if (!obj.is_object()) return;
    auto it = obj.find(key);
    if (it == obj.end() || !it->is_number()) return;
    int32_t v = 0;
    if (it->is_number_float()) {
        if (!truncateToInt32(it->get<double>(), v)) return;
    } else if (it->is_number_unsigned()) {
        uint64_t u = it->get<uint64_t>();
        if (u > 348) return;
        v = int32_t(u);
    } else {
        int64_t i = it->get<int64_t>();
        if (i < 0 || i > 348) return;
        v = int32_t(i);
    }
    // 0 unbinds; GLFW's printable and named keys run from 32 (Space) to 348 (Menu).
    if (v == 0 || (v >= 32 && v <= 348)) out = v;
}

float readJsonFloat(const Json& obj, const char* key, float def) {
    if (!obj.is_object()) return def;
    auto it = obj.find(key);
    if (it == obj.end() || !it->is_number()) return def;
    double d = it->get<double>();
    if (std::isnan(d)) return def;
    if (d > 1) d /= 100; // older files store percentages
    return std::clamp(float(d), 0.0f, 1.0f);
}

std::string normalizeGraphicsPreset(std::string text) {
    std::string t = asciiLower(std::move(text));
    if (t == "legend" || t == "ultra" || t == "high" || t == "medium" || t == "low" || t == "verylow") return t;
    if (t == "sehr niedrig" || t == "sehrniedrig") return "verylow";
    if (t == "niedrig") return "low";
    if (t == "mittel") return "medium";
    return "high";
}

std::string normalizeUpscalerMode(std::string text) {
    std::string t = asciiLower(std::move(text));
    if (t == "off" || t == "aus") return "off";
    if (t == "auto") return "auto";
    if (t == "dlaa") return "dlaa";
    if (t == "quality" || t == "qualit\xC3\xA4t" || t == "qualitaet") return "quality";
    if (t == "balanced" || t == "ausgewogen") return "balanced";
    if (t == "performance" || t == "leistung") return "performance";
    if (t == "ultra" || t == "ultraperformance") return "ultra";
    return "auto";
}

namespace {

struct PresetValues {
    const char* name;
    int msaa;
    int shadowMap;
    bool shadows;
    float range;
    float sun;
    float exposure;
    float groundShadow;
};

constexpr PresetValues kPresets[] = {
    {"legend", 4, 8192, true, 87.0f, 1.85f, 1.15f, 0.5f},
    {"ultra", 4, 4096, true, 52.0f, 1.75f, 1.05f, 0.42f},
    {"high", 4, 2048, true, 46.0f, 1.65f, 1.05f, 0.35f},
    {"medium", 2, 2048, true, 46.0f, 1.45f, 1.05f, 0.26f},
    {"low", 0, 1024, true, 32.0f, 1.25f, 1.05f, 0.16f},
    {"verylow", 0, 0, false, 20.0f, 1.05f, 1.05f, 0.0f},
};

const PresetValues& presetOf(const std::string& graphics) {
    std::string name = normalizeGraphicsPreset(graphics);
    for (const PresetValues& p : kPresets)
        if (name == p.name) return p;
    return kPresets[2];
}

} // namespace

int Config::msaaSamples() const { return performance_mode ? 0 : presetOf(graphics).msaa; }
int Config::shadowMapSize() const { return performance_mode ? 0 : presetOf(graphics).shadowMap; }
bool Config::shadowsEnabled() const { return performance_mode ? false : presetOf(graphics).shadows; }
float Config::sceneRange() const { return presetOf(graphics).range; }
float Config::sunIntensity() const { return presetOf(graphics).sun; }
float Config::exposure() const { return presetOf(graphics).exposure; }
float Config::groundShadowAlpha() const { return presetOf(graphics).groundShadow; }
