// The file of happy hours the player chose not to see again.
#include "pages/camp/happy_hour.h"

#include "app/json_read.h"
#include "app/app_context.h"
#include "app/settings_file.h"
#include "platform/files.h"
#include "platform/paths.h"

#include <filesystem>

namespace fs = std::filesystem;

namespace {

// The file as an object; an empty object when it is missing, unreadable or not an object.
Json readHideFile(const std::string& path) {
    std::string text;
    if (!readSettingsText(path, text)) return Json::object();
    Json j = jsonParse(text);
    return j.is_object() ? j : Json::object();
}

} // namespace

std::string happyHourFlagPath(const AppContext& app) {
    if (!app.config.settings_path.empty())
        return (fs::path(app.config.settings_path).parent_path() / "lager_happy_hour.json").string();
    const fs::path home = platform::configHome();
    if (home.empty()) return {};
    return (home / "Vorlane" / "lager_happy_hour.json").string();
}

bool happyHourFileHides(const std::string& path, const std::string& endsAt) {
    if (path.empty() || endsAt.empty()) return false;
    const Json file = readHideFile(path);
    auto it = file.find("hide");
    if (it == file.end() || !it->is_array()) return false;
    for (const Json& e : *it)
        if (e.is_string() && e.get_ref<const std::string&>() == endsAt) return true;
    return false;
}

void happyHourFileAdd(const std::string& path, const std::string& endsAt) {
    if (path.empty() || endsAt.empty() || happyHourFileHides(path, endsAt)) return;
    // A file that holds no object, or one refused for its size, is kept aside as "<name>.bad"
    // before the fresh one replaces it: it may hold the player's other entries.
    Json file;
    if (!readSettingsForRewrite(path, file, "Happy-Hour-Datei", FailureLog::Quiet)) return;
    Json& hide = file["hide"];
    if (!hide.is_array()) hide = Json::array();
    hide.push_back(endsAt);
    // Every happy hour adds one entry; only the newest matter.
    if (hide.size() > kHappyHourKeep) hide.erase(hide.begin(), hide.begin() + long(hide.size() - kHappyHourKeep));
    // A file that cannot be written stays as it was, without a line.
    platform::writeFileAtomic(path, file.dump(-1, ' ', false, Json::error_handler_t::replace));
}
