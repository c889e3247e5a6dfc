/*
 * Keeps file access below a root folder at two levels. isSafeRelativePath and confinePath judge
 * only the text of a path, while resolvesWithin asks the file system where an existing path ends
 * up. The calls that open, remove or rename go further: openLeafFolder walks from a descriptor of
 * the root, one folder at a time, and the last system call then acts on a bare name inside the
 * folder it returned. Because that step starts from a descriptor, renaming or swapping a folder
 * after the walk does not redirect it.
 */
#include "platform/safe_path.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace platform {

// Segments are compared whole, so "a/../b" is refused while "a..b" passes. Empty and "." segments
// pass too ("a//b", "./a"); openLeafFolder skips them.
bool isSafeRelativePath(std::string_view rel) {
    if (rel.empty() || rel.front() == '/') return false;
    for (char c : rel) {
        unsigned char u = static_cast<unsigned char>(c);
        // Without the cast, bytes of UTF-8 letters would be negative where char is signed and
        // would count as control characters.
        if (u < 0x20 || u == 0x7f || c == '\\') return false;
    }
    // "c:" drive letters and "scheme:" prefixes both contain a colon before the first slash.
    size_t slash = rel.find('/');
    // Without a slash, npos makes substr take the whole path. A colon in a later segment, as in
    // "a/b:c", is allowed.
    if (rel.substr(0, slash).find(':') != std::string_view::npos) return false;
    size_t start = 0;
    while (start <= rel.size()) {
        size_t end = rel.find('/', start);
        if (end == std::string_view::npos) end = rel.size();
        if (rel.substr(start, end - start) == "..") return false;
        start = end + 1;
    }
    return true;
}

// Works on text alone and follows no links, so a link below root can still lead elsewhere;
// resolvesWithin covers that case. An empty root gives rel unchanged.
std::optional<std::string> confinePath(const std::string& root, std::string_view rel) {
    if (!isSafeRelativePath(rel)) return std::nullopt;
    std::string out = root;
    if (!out.empty() && out.back() != '/') out += '/';
    out += rel;
    return out;
}

namespace {

// Where an open folder really is: the kernel's name for the descriptor.
std::optional<std::string> folderLocation(int fd) {
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    char buffer[4096];
    const ssize_t n = ::readlink(link.c_str(), buffer, sizeof buffer);
    // readlink cuts a long name off silently, so a completely filled buffer is treated as a
    // failure.
    if (n <= 0 || size_t(n) >= sizeof buffer) return std::nullopt;
    return std::string(buffer, size_t(n));
}

// The character after the prefix must be a slash: "/data" holds "/data/a" but not "/database". "/"
// needs its own case because it already ends in that slash.
bool isWithin(const std::string& path, const std::string& root) {
    if (root == "/") return true;
    return path == root || (path.size() > root.size() && path.compare(0, root.size(), root) == 0 && path[root.size()] == '/');
}

// Sole owner of one descriptor, closed on destruction; a copy would close the same number twice.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor() { reset(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void reset(int fd = -1) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_;
};

} // namespace

bool resolvesWithin(const std::string& path, const std::string& root) {
    char* real = ::realpath(path.c_str(), nullptr);
    char* realRoot = real ? ::realpath(root.c_str(), nullptr) : nullptr;
    // The null tests must come first, since a std::string cannot be built from null. A path that
    // resolves to the root itself gives false.
    const bool within = real && realRoot && std::string(real) != realRoot && isWithin(real, realRoot);
    std::free(real);
    std::free(realRoot);
    return within;
}

namespace {

// Opens the folder that holds rel's last name, walking from the root with openat as
// openConfinedForWrite describes (missing folders made when create is set). Returns the folder and
// the last name, or -1 with out's error and errorNumber set. A rel ending in "/" names a folder: it
// is opened itself, with an empty last name.
int openLeafFolder(const std::string& root, std::string_view rel, bool create, std::string& leaf, ConfinedWrite& out) {
    if (!isSafeRelativePath(rel)) {
        out.error = "unsicherer Pfad";
        return -1;
    }
    Descriptor folder(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() < 0) {
        out.errorNumber = errno;
        out.error = std::string("Wurzelordner: ") + std::strerror(errno);
        return -1;
    }
    // Read from the open descriptor, so link targets are later compared with the folder the walk
    // really started in.
    const std::optional<std::string> rootLocation = folderLocation(folder.get());
    size_t start = 0;
    for (;;) {
        const size_t slash = rel.find('/', start);
        const std::string name(rel.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
        if (slash == std::string_view::npos) {
            // Only a last segment of "." gets here, as in "a/."; an empty one means rel ends in
            // "/".
            if ((name.empty() || name == ".") && !rel.empty() && rel.back() != '/') {
                out.error = "kein Dateiname";
                return -1;
            }
            leaf = name;
            // Ownership passes to the caller; without the release, folder's destructor would close
            // the descriptor being returned.
            const int fd = folder.get();
            folder.release();
            return fd;
        }
        start = slash + 1;
        if (name.empty() || name == ".") continue;
        // O_NOFOLLOW makes a link fail here instead of being followed, so the branch below can
        // judge it first.
        int next = ::openat(folder.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0 && errno == ENOENT && create) {
            // EEXIST is no failure: another process may have made the folder in between, and the
            // second openat decides whether it is usable.
            if (::mkdirat(folder.get(), name.c_str(), 0755) != 0 && errno != EEXIST) {
                out.errorNumber = errno;
                out.error = std::string("Ordner ") + name + ": " + std::strerror(errno);
                return -1;
            }
            next = ::openat(folder.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        }
        if (next < 0 && (errno == ELOOP || errno == ENOTDIR)) {
            struct stat st {};
            if (::fstatat(folder.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
                // A link between folders of the root is fine; one that leads out of it is not.
                next = ::openat(folder.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
                // The target is judged after opening, so the folder checked is the one walked
                // into. A link that cannot be opened is refused as well, with errorNumber left at
                // 0.
                const std::optional<std::string> at = next >= 0 ? folderLocation(next) : std::nullopt;
                if (!rootLocation || !at || !isWithin(*at, *rootLocation)) {
                    if (next >= 0) ::close(next);
                    out.error = "Ordner " + name + " ist ein Link aus dem Datenordner";
                    return -1;
                }
            } else {
                // fstatat may have changed errno; this restores a fitting reason for the report
                // below.
                errno = ENOTDIR;
            }
        }
        if (next < 0) {
            out.errorNumber = errno;
            out.error = std::string("Ordner ") + name + ": " + std::strerror(errno);
            return -1;
        }
        // The parent is closed only now, because the child had to be opened relative to it.
        folder.reset(next);
    }
}

} // namespace

ConfinedWrite openConfinedForWrite(const std::string& root, std::string_view rel, WriteMode mode) {
    ConfinedWrite out;
    std::string name;
    Descriptor folder(openLeafFolder(root, rel, true, name, out));
    if (folder.get() < 0) return out;
    if (name.empty()) {
        out.error = "kein Dateiname";
        return out;
    }
    // O_NOFOLLOW: a link in the file's place is refused, never written through (with O_EXCL a
    // link, even one leading nowhere, counts as taken).
    const int replace = mode == WriteMode::CreateNew ? O_EXCL : O_TRUNC;
    out.fd = ::openat(folder.get(), name.c_str(), O_WRONLY | O_CREAT | replace | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (out.fd < 0) {
        out.taken = mode == WriteMode::CreateNew && errno == EEXIST;
        // ELOOP comes from O_NOFOLLOW and counts as a refusal, not a system error, hence 0.
        out.errorNumber = errno == ELOOP ? 0 : errno;
        out.error = errno == ELOOP ? "Datei ist ein Link" : std::strerror(errno);
    }
    return out;
}

int openConfinedFolder(const std::string& root, std::string_view rel) {
    ConfinedWrite out;
    std::string name;
    if (rel.empty()) return ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // The added slash turns the last name into a folder to step into: "a/b" becomes "a/b/", so b
    // itself is opened under the same link rules.
    return openLeafFolder(root, std::string(rel) + "/", false, name, out);
}

bool removeConfined(const std::string& root, std::string_view rel) {
    ConfinedWrite out;
    std::string name;
    Descriptor folder(openLeafFolder(root, rel, false, name, out));
    // The name is empty when the walk failed early or rel ends in "/"; neither leaves anything to
    // unlink.
    if (name.empty()) return false;
    // unlinkat never follows the name itself: a link there goes, not what it leads to.
    return folder.get() >= 0 && ::unlinkat(folder.get(), name.c_str(), 0) == 0;
}

int renameConfined(const std::string& root, std::string_view from, std::string_view to) {
    ConfinedWrite out;
    std::string fromName, toName;
    Descriptor fromFolder(openLeafFolder(root, from, false, fromName, out));
    // A refusal carries no errno, so EACCES stands in; returning 0 would read as success.
    if (fromFolder.get() < 0) return out.errorNumber ? out.errorNumber : EACCES;
    Descriptor toFolder(openLeafFolder(root, to, false, toName, out));
    if (toFolder.get() < 0) return out.errorNumber ? out.errorNumber : EACCES;
    if (fromName.empty() || toName.empty()) return EINVAL;
    return ::renameat(fromFolder.get(), fromName.c_str(), toFolder.get(), toName.c_str()) == 0 ? 0 : errno;
}

} // namespace platform
