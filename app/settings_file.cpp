#include "app/settings_file.h"

#include "app/log.h"
#include "platform/files.h"

namespace fs = std::filesystem;

bool readSettingsText(const fs::path& path, std::string& out, const char* what) {
    std::string why;
    if (platform::readFile(path, out, kSettingsFileMaxBytes, &why)) return true;
    if (!why.empty()) logWarn(std::string(what) + " nicht gelesen (" + why + "): " + path.generic_string());
    return false;
}

bool readSettingsForRewrite(const fs::path& path, Json& out, const char* what) {
    out = Json::object();
    std::string text;
    if (!readSettingsText(path, text, what) || text.find_first_not_of(" \t\r\n") == std::string::npos) return true;
    Json doc = jsonParse(text, true);
    if (doc.is_object()) {
        out = std::move(doc);
        return true;
    }
    fs::path kept;
    if (!platform::keepAsBad(path, &kept)) {
        logWarn(std::string(what) + " fehlerhaft und nicht zu sichern, nicht überschrieben: " + path.generic_string());
        return false;
    }
    logWarn(std::string(what) + " fehlerhaft, gesichert als " + kept.generic_string());
    return true;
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
