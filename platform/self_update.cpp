/*
 * Thin wrappers over POSIX calls for checking a program file, marking it executable, moving it
 * into place and starting it in place of the current process.
 */
#include "platform/self_update.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

bool isPlainFile(const std::filesystem::path& path) {
    // lstat looks at the link itself, where stat would report its target.
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool makeExecutable(const std::filesystem::path& path) { return ::chmod(path.c_str(), 0755) == 0; }

bool replaceFile(const std::filesystem::path& replacement, const std::filesystem::path& target, std::string* error) {
    if (::rename(replacement.c_str(), target.c_str()) == 0) return true;
    if (error) *error = std::strerror(errno);
    return false;
}

bool reexec(const std::filesystem::path& program, const std::vector<std::string>& args, std::string* error) {
    std::vector<char*> argv;
    std::string self = program.string();
    argv.push_back(self.data());
    // execv wants writable char pointers, so these copies must outlive the call; the list ends
    // with a null pointer.
    std::vector<std::string> copies(args);
    for (auto& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(self.c_str(), argv.data());
    if (error) *error = std::strerror(errno);
    return false;
}

} // namespace platform
