#include "app/settings_file.h"

#include "app/log.h"
#include "platform/files.h"

namespace fs = std::filesystem;

bool readSettingsText(const fs::path& path, std::string& out, const char* what, SettingsFileState* state,
                      size_t maxBytes) {
    std::string why;
    platform::ReadFailure failure = platform::ReadFailure::None;
    const bool read = platform::readFile(path, out, maxBytes, &why, &failure);
    if (!read && failure != platform::ReadFailure::Missing)
        logWarn(std::string(what) + " nicht gelesen (" + why + "): " + path.generic_string());
    if (state)
        *state = read                                          ? SettingsFileState::Read
                 : failure == platform::ReadFailure::Missing   ? SettingsFileState::Missing
                 : failure == platform::ReadFailure::Refused   ? SettingsFileState::Refused
                                                               : SettingsFileState::Unread;
    return read;
}

bool keepRefusedSettings(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

bool keepSettingsCopy(const fs::path& path, fs::path& kept, const char* what) {
    fs::path dropped;
    if (!platform::keepAsBad(path, &kept, &dropped)) return false;
    if (!dropped.empty())
        logWarn(std::string(what) + ": ältere Sicherung " + dropped.generic_string() + " ersetzt (höchstens " +
                std::to_string(platform::kMaxBadCopies) + " werden aufbewahrt)");
    return true;
}

namespace {

// Keeps a copy as "<name>.bad" (".bad.2" ...) before the writer after us replaces the file.
bool keepAside(const fs::path& path, const char* what, const char* state) {
    fs::path kept;
    if (!keepSettingsCopy(path, kept, what)) {
        logWarn(std::string(what) + " " + state + " und nicht zu sichern, nicht überschrieben: " + path.generic_string());
        return false;
    }
    logWarn(std::string(what) + " " + state + ", gesichert als " + kept.generic_string());
    return true;
}

} // namespace

bool readSettingsForRewrite(const fs::path& path, Json& out, const char* what) {
    out = Json::object();
    std::string text;
    SettingsFileState state = SettingsFileState::Read;
    if (!readSettingsText(path, text, what, &state)) {
        if (state == SettingsFileState::Unread) {
            logWarn(std::string(what) + ": Datei nicht gelesen, sie bleibt unverändert: " + path.generic_string());
            return false;
        }
        return state != SettingsFileState::Refused || !keepRefusedSettings(path) || keepAside(path, what, "nicht gelesen");
    }
    if (text.find_first_not_of(" \t\r\n") == std::string::npos) return true;
    Json doc = jsonParse(text, true);
    if (doc.is_object()) {
        out = std::move(doc);
        return true;
    }
    return keepAside(path, what, "fehlerhaft");
}

bool rewriteSettingsKey(const fs::path& path, const char* key, const Json& value) {
    if (path.empty()) return false;
    Json doc;
    if (!readSettingsForRewrite(path, doc)) return false;
    if (value.is_null()) doc.erase(key);
    else doc[key] = value;
    std::string error;
    if (!platform::writeFileAtomic(path, doc.dump(2, ' ', false, Json::error_handler_t::replace), &error)) {
        logWarn("Einstellungsdatei nicht gespeichert: " + path.generic_string() + " " + error);
        return false;
    }
    return true;
}
