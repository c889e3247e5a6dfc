// chat_blocked.json, the block list's file.
#include "arena/hud/block_list.h"

#include "app/ascii_text.h"
#include "app/json_read.h"
#include "app/log.h"
#include "app/settings_file.h"
#include "platform/files.h"

void loadBlockedNames(const std::filesystem::path& file, int64_t userId, std::set<std::string>& names) {
    if (userId <= 0 || file.empty()) return;
    std::string text;
    if (!readSettingsText(file, text, "Sperrliste", nullptr, kSettingsFileMaxBytes, FailureLog::Quiet)) return;
    const Json doc = jsonParse(text);
    if (!doc.is_object()) return;
    auto it = doc.find(std::to_string(userId));
    if (it == doc.end() || !it->is_array()) return;
    for (const Json& v : *it)
        if (v.is_string()) {
            std::string name = lowerAscii(v.get<std::string>());
            if (!name.empty()) names.insert(std::move(name));
        }
}

bool saveBlockedNames(const std::filesystem::path& file, int64_t userId, const std::set<std::string>& names) {
    if (userId <= 0 || file.empty()) return false;
    Json doc = Json::object();
    std::string text;
    // A file that holds no object, or one refused for its size or its permissions, may hold other
    // accounts' lists: it is kept aside before the fresh one is written.
    bool keep = false;
    SettingsFileState state = SettingsFileState::Read;
    // Failures pass without a line; only a copy kept aside is said.
    if (readSettingsText(file, text, "Sperrliste", &state, kSettingsFileMaxBytes, FailureLog::Quiet)) {
        Json old = jsonParse(text);
        keep = !old.is_object();
        if (!keep) doc = std::move(old);
    } else if (state == SettingsFileState::Unread) {
        // The other accounts' lists are still in it: nothing replaces a file that was not read.
        return false;
    } else {
        keep = state == SettingsFileState::Refused && keepRefusedSettings(file);
    }
    if (keep) {
        std::filesystem::path kept;
        if (!keepSettingsCopy(file, kept, "Blockliste")) return false;
        logWarn("Blockliste unlesbar, aufbewahrt als " + kept.filename().string());
    }
    doc[std::to_string(userId)] = Json(std::vector<std::string>(names.begin(), names.end()));
    return platform::writeFileAtomic(file, doc.dump(2, ' ', false, Json::error_handler_t::replace));
}
