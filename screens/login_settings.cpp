// Small files of the login screen: the language and newbie-notice keys of the settings files,
// and the remembered credentials.
#include "screens/login_screen.h"

#include "app/json_read.h"
#include "app/settings_file.h"
#include "app/log.h"
#include "app/app_context.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/sealed_data.h"

#include <algorithm>

namespace fs = std::filesystem;

// Builds the paths of the settings and account files, rewrites single settings keys, and moves the
// remembered sign-in between the form's buffers and its sealed file. An empty path means the base
// folder is unknown, and the load and save steps then skip that file. saveCredentials reads the
// name and password straight from the form, so it has to run before the password buffer is wiped,
// as pollLogin does.
fs::path clientSettingsPath(const fs::path& programDir) {
    if (programDir.empty()) return {};
    return programDir / "config" / "client_settings.json";
}

fs::path clientSettingsPath() { return clientSettingsPath(platform::exeDir()); }

void saveSettingsKey(const fs::path& path, const char* key, const std::string& value) {
    // A null Json stands for removal, so an empty value drops the key instead of storing an empty
    // text.
    if (!path.empty()) rewriteSettingsKey(path, key, value.empty() ? Json() : Json(value));
}

void saveLanguageSetting(const fs::path& path, const std::string& code) { saveSettingsKey(path, "language", code); }

void saveNewbieEventHide(const fs::path& clientSettings, const std::string& value) {
    saveSettingsKey(clientSettings, "newbie_event_hide", value);
}

void LoginScreen::persistNewbieEventHide() {
    // The event's end text is the preferred marker; without it the earlier marker is kept, and "1"
    // is used when neither exists.
    std::string marker = !eventEndsAt.empty() ? eventEndsAt : !eventHiddenMarker.empty() ? eventHiddenMarker : "1";
    if (!eventHideChecked) return;
    eventHiddenMarker = marker;
    const fs::path clientFile = clientSettingsPath(programDir);
    saveNewbieEventHide(clientFile, marker);
    const std::string& user = app->config.settings_path;
    // The second settings file gets the same marker, unless both paths are the same text and the
    // write would only be repeated.
    if (!user.empty() && user != clientFile.string()) saveSettingsKey(user, "newbie_event_hide", marker);
}

fs::path accountFilePath() {
    fs::path data = platform::dataHome();
    if (data.empty()) return {};
    return data / "Vorlane" / "account.dat";
}

void LoginScreen::loadCredentials() {
    const fs::path path = accountFilePath();
    if (path.empty()) return;
    // A save cut short by a kill leaves a sealed copy beside the file, which unticking would miss.
    platform::removeStaleTempFiles(path);
    platform::removeStaleTempFiles(accountKeyPath(path));
    std::string user, pass;
    if (!readSavedSignIn(path, user, pass)) return;
    copyToBuffer(userName, sizeof userName, user);
    copyToBuffer(password, sizeof password, pass);
    platform::wipe(pass);
    focusUserName = false;
    // Without this the next successful sign-in would make saveCredentials delete the file.
    remember = true;
}

void LoginScreen::saveCredentials() {
    const fs::path path = accountFilePath();
    if (path.empty()) return;
    if (!remember) {
        std::error_code ec;
        fs::remove(path, ec);
        return;
    }
    Json doc = Json::object();
    doc["u"] = std::string(userName);
    doc["p"] = std::string(password);
    std::string plain = doc.dump(-1, ' ', false, Json::error_handler_t::replace);
    // The document's copy goes as soon as plain holds the text, and plain goes after sealing,
    // whether that worked or not.
    platform::wipe(doc["p"].get_ref<std::string&>());
    std::string blob;
    bool sealed = platform::sealData(plain, accountKeyPath(path), blob);
    platform::wipe(plain);
    if (!sealed) {
        logWarn("Zugangsdaten konnten nicht gespeichert werden.");
        return;
    }
    // Written beside and renamed over, so a crash never leaves half a file.
    platform::writeFileAtomic(path, blob, nullptr, platform::FileAccess::OwnerOnly);
}
