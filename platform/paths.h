#pragma once
#include <filesystem>
#include <string>

namespace platform {

// Folder of the running program; the current folder when /proc/self/exe cannot be read.
std::filesystem::path exeDir();

// $XDG_CONFIG_HOME, else $HOME/.config; empty when neither is set.
std::filesystem::path configHome();

// $XDG_DATA_HOME, else $HOME/.local/share; empty when neither is set.
std::filesystem::path dataHome();

// The user's videos folder: $XDG_VIDEOS_DIR, else its entry in the user-dirs.dirs file of the
// configuration folder, else $HOME/Videos; empty when none of them is known. Not created here.
std::filesystem::path videosDir();

// A folder only this user can read (mode 0700) under $TMPDIR or /tmp, created on first use.
// Empty when it cannot be made safely (for example a foreign owner of an existing folder).
std::filesystem::path privateTempDir();

// The path itself when it names an existing entry, else an entry of the same folder whose name
// matches case-insensitively (server data names files in mixed case); empty when neither exists.
std::string findCaseInsensitive(const std::string& path);

} // namespace platform
