#include "app/settings_file.h"

#include "app/log.h"
#include "platform/files.h"

namespace fs = std::filesystem;

bool readSettingsText(const fs::path& path, std::string& out, const char* what, bool* refused) {
    std::string why;
    if (refused) *refused = false;
    if (platform::readFile(path, out, kSettingsFileMaxBytes, &why)) return true;
    if (!why.empty()) {
        logWarn(std::string(what) + " nicht gelesen (" + why + "): " + path.generic_string());
        if (refused) *refused = true;
    }
    return false;
}

bool keepRefusedSettings(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

namespace {

// Moves the file aside as "<name>.bad" (".bad.2" ...) so the writer after us replaces nothing.
bool keepAside(const fs::path& path, const char* what, const char* state) {
    fs::path kept;
    if (!platform::keepAsBad(path, &kept)) {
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
    bool refused = false;
    if (!readSettingsText(path, text, what, &refused))
        return !refused || !keepRefusedSettings(path) || keepAside(path, what, "nicht gelesen");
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
