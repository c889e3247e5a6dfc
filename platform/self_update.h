#pragma once
#include <filesystem>
#include <string>
#include <vector>

namespace platform {

// True when path is a regular file itself (not a link, folder or device).
bool isPlainFile(const std::filesystem::path& path);

// Marks a freshly downloaded program file as executable (rwxr-xr-x).
bool makeExecutable(const std::filesystem::path& path);

// Moves replacement over target in one step (rename(2)): a running program keeps its old image
// and the next start finds the new one.
bool replaceFile(const std::filesystem::path& replacement, const std::filesystem::path& target,
                 std::string* error = nullptr);

// Replaces the current process with program (execv); returns only on failure.
bool reexec(const std::filesystem::path& program, const std::vector<std::string>& args, std::string* error = nullptr);

} // namespace platform
