/*
 * Works out folders from the environment and the running process, and finds files whose spelling
 * differs in case. The per-user folders prefer an absolute path from their own variable and fall
 * back to one under HOME; the videos lookup also reads a settings file in the configuration
 * folder. An empty result means no answer, so callers must test for it before appending a name.
 * Only the temporary folder is created here.
 */
#include "platform/paths.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace platform {

namespace {

fs::path envFolder(const char* primary, const char* homeSuffix) {
    const char* v = std::getenv(primary);
    // A relative value counts as unset, so the result never depends on the current folder through
    // this variable.
    if (v && *v && v[0] == '/') return fs::path(v);
    const char* home = std::getenv("HOME");
    if (home && *home) return fs::path(home) / homeSuffix;
    return {};
}

// Only A to Z are folded, whatever the locale; bytes of UTF-8 letters such as Ä must match
// exactly.
char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (asciiLower(a[i]) != asciiLower(b[i])) return false;
    return true;
}

} // namespace

fs::path exeDir() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (!ec && !exe.empty()) return exe.parent_path();
    return fs::current_path();
}

fs::path configHome() { return envFolder("XDG_CONFIG_HOME", ".config"); }

fs::path dataHome() { return envFolder("XDG_DATA_HOME", ".local/share"); }

fs::path videosDir() {
    const char* v = std::getenv("XDG_VIDEOS_DIR");
    if (v && *v && v[0] == '/') return fs::path(v);
    const char* home = std::getenv("HOME");
    std::string homeText = home ? home : "";
    fs::path dirsFile = configHome() / "user-dirs.dirs";
    if (!configHome().empty()) {
        std::ifstream in(dirsFile);
        std::string line;
        const std::string key = "XDG_VIDEOS_DIR=\"";
        while (std::getline(in, line)) {
            // The key must start the line, so a commented-out entry is passed over. The first
            // matching entry decides: if its value is unusable, the loop ends and the HOME
            // fallback applies.
            if (line.rfind(key, 0) != 0) continue;
            size_t end = line.find('"', key.size());
            if (end == std::string::npos) break;
            std::string value = line.substr(key.size(), end - key.size());
            // With HOME=/home/u, "$HOME/Clips" loses its first five characters and becomes
            // "/home/u/Clips".
            if (value.rfind("$HOME", 0) == 0) value = homeText + value.substr(5);
            if (!value.empty() && value[0] == '/') return fs::path(value);
            break;
        }
    }
    if (!homeText.empty()) return fs::path(homeText) / "Videos";
    return {};
}

fs::path privateTempDir() {
    const char* t = std::getenv("TMPDIR");
    fs::path base = (t && *t) ? fs::path(t) : fs::path("/tmp");
    fs::path dir = base / ("vorlane-" + std::to_string(::getuid()));
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return {};
    // An existing folder is only trusted when it is ours, a real folder and private.
    struct stat st {};
    // lstat looks at the name itself, so a symbolic link fails the folder test below even when it
    // points to a folder.
    if (::lstat(dir.c_str(), &st) != 0) return {};
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) return {};
    // 077 selects the group and other bits: mode 0755 leaves 055 and is tightened to 0700.
    if ((st.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0) return {};
    return dir;
}

std::string findCaseInsensitive(const std::string& path) {
    std::error_code ec;
    fs::path p(path);
    if (fs::exists(p, ec)) return path;
    fs::path parent = p.parent_path();
    std::string name = p.filename().string();
    if (name.empty()) return {};
    fs::path folder = parent.empty() ? fs::path(".") : parent;
    if (!fs::is_directory(folder, ec)) {
        // The folder itself may differ in case; resolve it first.
        if (parent.empty() || parent == p.root_path()) return {};
        // Each call drops one trailing component, so the recursion ends. For "Data/Maps" stored as
        // "data/maps", the inner call returns "data", which is then searched for "Maps".
        std::string resolved = findCaseInsensitive(parent.string());
        if (resolved.empty()) return {};
        folder = resolved;
        parent = resolved;
    }
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::string candidate = it->path().filename().string();
        // Joined to parent, not folder, so a bare name comes back without a leading "./". If
        // several entries differ only in case, the first one listed wins.
        if (equalsIgnoreCase(candidate, name)) return (parent / candidate).string();
    }
    return {};
}

} // namespace platform
