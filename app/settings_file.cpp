/*
 * Reads settings files and changes single keys in them while the player's other content is kept.
 * rewriteSettingsKey loads the file through readSettingsForRewrite, edits one key and writes the
 * whole object back atomically. Underneath, readSettingsText sorts each read into a
 * SettingsFileState, and that state decides whether a writer may start from an empty object, must
 * first keep a copy aside, or has to stop. A failed read or a failed copy ends the rewrite before
 * anything is written.
 */
#include "app/settings_file.h"

#include "app/log.h"
#include "platform/files.h"

namespace fs = std::filesystem;

bool readSettingsText(const fs::path& path, std::string& out, const char* what, SettingsFileState* state,
                      size_t maxBytes, FailureLog log) {
    std::string why;
    platform::ReadFailure failure = platform::ReadFailure::None;
    const bool read = platform::readFile(path, out, maxBytes, &why, &failure);
    if (!read && failure != platform::ReadFailure::Missing && log == FailureLog::Written)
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

// Keeps a copy as "<name>.bad" (".bad.2" ...) before the writer after us replaces the file; the
// copy is always said, since the player finds their file moved.
bool keepAside(const fs::path& path, const char* what, const char* state, FailureLog log) {
    fs::path kept;
    if (!keepSettingsCopy(path, kept, what)) {
        if (log == FailureLog::Written)
            logWarn(std::string(what) + " " + state + " und nicht zu sichern, nicht überschrieben: " +
                    path.generic_string());
        return false;
    }
    logWarn(std::string(what) + " " + state + ", gesichert als " + kept.generic_string());
    return true;
}

} // namespace

bool readSettingsForRewrite(const fs::path& path, Json& out, const char* what, FailureLog log) {
    out = Json::object();
    std::string text;
    SettingsFileState state = SettingsFileState::Read;
    if (!readSettingsText(path, text, what, &state, kSettingsFileMaxBytes, log)) {
        if (state == SettingsFileState::Unread) {
            // With FailureLog::Written this is a second line after the one readSettingsText wrote:
            // it adds that the file stays unchanged.
            if (log == FailureLog::Written)
                logWarn(std::string(what) + ": Datei nicht gelesen, sie bleibt unverändert: " + path.generic_string());
            return false;
        }
        // The order of the tests matters: a missing file, or a refused one that is not regular,
        // gives true with out still an empty object. Only a refused regular file reaches
        // keepAside, whose result then decides.
        return state != SettingsFileState::Refused || !keepRefusedSettings(path) ||
               keepAside(path, what, "nicht gelesen", log);
    }
    if (text.find_first_not_of(" \t\r\n") == std::string::npos) return true;
    Json doc = jsonParse(text, true);
    // Valid JSON is not enough: a file holding [1, 2] parses but has no keys to merge into, so it
    // is kept aside like a broken one.
    if (doc.is_object()) {
        out = std::move(doc);
        return true;
    }
    return keepAside(path, what, "fehlerhaft", log);
}

bool rewriteSettingsKey(const fs::path& path, const char* key, const Json& value) {
    if (path.empty()) return false;
    Json doc;
    if (!readSettingsForRewrite(path, doc, "Einstellungsdatei", FailureLog::Quiet)) return false;
    // After a file was kept aside, doc is empty here, so the new file holds just this key.
    if (value.is_null()) doc.erase(key);
    else doc[key] = value;
    // The replace handler puts U+FFFD in place of invalid UTF-8, where the default handler would
    // throw.
    return platform::writeFileAtomic(path, doc.dump(2, ' ', false, Json::error_handler_t::replace));
}
