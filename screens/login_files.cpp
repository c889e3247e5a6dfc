// The login screen's files that come from outside the program: the newbie notice's key of the
// client settings and the remembered credentials.
#include "screens/login_screen.h"

#include "app/json_read.h"
#include "app/log.h"
#include "app/settings_file.h"
#include "platform/sealed_data.h"

namespace fs = std::filesystem;

fs::path accountKeyPath(const fs::path& account) { return account.parent_path() / "account.key"; }

std::string loadNewbieEventHide(const fs::path& path) {
    std::string text;
    if (path.empty() || !readSettingsText(path, text)) return {};
    Json doc = jsonParse(text, true);
    return jsonString(doc, "newbie_event_hide");
}

bool readSavedSignIn(const fs::path& path, std::string& user, std::string& password) {
    std::string blob;
    // No file, or one that cannot be read: the form simply starts empty.
    if (!readSettingsText(path, blob, "Zugangsdaten", nullptr, kSettingsFileMaxBytes, FailureLog::Quiet)) return false;
    std::string plain;
    if (blob.empty() || !platform::unsealData(blob, accountKeyPath(path), plain)) {
        logWarn("Gespeicherte Zugangsdaten nicht lesbar.");
        return false;
    }
    Json doc = jsonParse(plain);
    platform::wipe(plain);
    if (!doc.is_object()) return false;
    auto u = doc.find("u"), p = doc.find("p");
    if (u == doc.end() || p == doc.end() || !u->is_string() || !p->is_string()) return false;
    user = u->get_ref<const std::string&>();
    password = p->get_ref<const std::string&>();
    platform::wipe(p->get_ref<std::string&>());
    return true;
}
