#pragma once
#include <filesystem>
#include <string>
#include <string_view>

namespace platform {

// Reads a whole file; false when it cannot be opened or read.
bool readFile(const std::filesystem::path& path, std::string& out);

// Writes a temporary file beside the target and renames it over the target, so a crash or a
// full disk never leaves a half-written settings file. Creates missing parent folders.
bool writeFileAtomic(const std::filesystem::path& path, std::string_view data, std::string* error = nullptr);

// Keeps a file that failed to parse as "<name>.bad" before a fresh one is written.
bool keepAsBad(const std::filesystem::path& path);

// Creates a new file with O_EXCL and mode 0600 in the private temporary folder; returns its path
// (empty on failure). The name is prefix + random part + suffix.
std::filesystem::path createPrivateTempFile(const std::string& prefix, const std::string& suffix);

} // namespace platform
