#pragma once
// The rewrite of a settings file the player may have edited by hand: it is read the way its
// loader reads it (comments allowed), every key the writer does not change stays, and a file that
// cannot be read as an object is kept aside before anything replaces it.
#include "app/json_read.h"
#include "app/log.h"

#include <filesystem>
#include <string>

// Largest settings file read: the real ones hold a few KB.
constexpr size_t kSettingsFileMaxBytes = 4u << 20;

// What reading a settings file found: read, missing, refused for what it is (too large, not a
// regular file, unreadable for its permissions) or left unread by a passing fault (no descriptor
// left, an I/O error). An unread file is still the player's file: it stays where it is and
// nothing may replace it.
enum class SettingsFileState { Read, Missing, Refused, Unread };

// THE read of every settings file (client config, launcher and user settings, stored choices):
// only a regular file of at most kSettingsFileMaxBytes (maxBytes), never waiting on it. A file in the way that
// is refused (a link to /dev/zero, a named pipe, a huge or unreadable file) or that could not be
// read is logged as "<what> nicht gelesen (<reason>): <path>" and reads as missing; a missing file
// is not logged; with FailureLog::Quiet nothing is. state, when given, says which it was. False
// when nothing was read.
bool readSettingsText(const std::filesystem::path& path, std::string& out, const char* what = "Einstellungsdatei",
                      SettingsFileState* state = nullptr, size_t maxBytes = kSettingsFileMaxBytes,
                      FailureLog log = FailureLog::Written);

// Whether a writer must keep a file that readSettingsText refused aside before it writes anew: a
// regular file refused for its size or its permissions may hold the only copy of keys the writer
// does not know. A pipe or a device in the way holds nothing to keep.
bool keepRefusedSettings(const std::filesystem::path& path);

// Keeps a copy of a settings file a writer is about to replace, as "<name>.bad" (".bad.2" ...),
// and logs a kept copy that gave way to it. kept receives the copy's name. False when no copy
// could be made: then nothing may be written.
bool keepSettingsCopy(const std::filesystem::path& path, std::filesystem::path& kept, const char* what);

// The object the file holds into out; a missing or blank file gives an empty object. A file that
// holds no object is kept as "<name>.bad" (".bad.2" ...) and logged as "<what> fehlerhaft,
// gesichert als <copy>"; a regular file that was refused (too large, unreadable) is kept the same
// way ("<what> nicht gelesen, gesichert als <copy>"). The file itself stays until the writer
// replaces it. False when the copy could not be made, or when a passing fault kept the file from
// being read: then nothing may be written. With FailureLog::Quiet only a kept copy is logged.
bool readSettingsForRewrite(const std::filesystem::path& path, Json& out, const char* what = "Einstellungsdatei",
                            FailureLog log = FailureLog::Written);

// Sets key to value in the file, or erases it when value is null, keeping every other key; writes
// through a temporary file. Its callers keep small choices of the player (language, skin, zoom, a
// hidden notice) whose failures pass without a line: only a copy kept aside is logged. False when
// nothing was written.
bool rewriteSettingsKey(const std::filesystem::path& path, const char* key, const Json& value);
