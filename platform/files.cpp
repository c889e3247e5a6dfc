#include "platform/files.h"

#include "platform/paths.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <exception>
#include <limits>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace platform {

namespace {

constexpr size_t kRandomLength = 12;

bool isRandomChar(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'); }

std::string randomSuffix() {
    static thread_local std::mt19937_64 rng(std::random_device{}());
    static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string s(kRandomLength, '0');
    for (char& c : s) c = digits[rng() % 36];
    return s;
}

bool writeAll(int fd, std::string_view data) {
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += size_t(n);
    }
    return true;
}

// A rename is durable only once its folder is synced; without it a power cut can bring back the
// old file, or none.
void syncFolderOf(const fs::path& path) {
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// A save cut short by a kill leaves its temporary file; the first save of a file in a run
// clears what earlier runs left of it, so no file the programs write keeps them for good.
void sweepOnce(const fs::path& path) {
    static std::mutex mutex;
    static std::set<std::string> swept;
    std::error_code ec;
    const std::string key = fs::absolute(path, ec).lexically_normal().string();
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!swept.insert(key).second) return;
    }
    removeStaleTempFiles(path);
}

} // namespace

bool readFile(const fs::path& path, std::string& out, size_t maxBytes, std::string* why, ReadFailure* failure) {
    out.clear();
    if (why) why->clear();
    if (failure) *failure = ReadFailure::None;
    const auto fail = [&](ReadFailure kind, std::string reason) {
        if (why) *why = std::move(reason);
        if (failure) *failure = kind;
        out.clear();
        return false;
    };
    // Never waits on the open: a named pipe with no writer would hold the caller forever.
    int fd = -1;
    do fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        const int e = errno;
        if (e == ENOENT || e == ENOTDIR) return fail(ReadFailure::Missing, {});
        // Its permissions, a loop of links, a socket or a size beyond any offset are what the file
        // is; anything else (no descriptor left, an I/O error) may pass.
        const bool refused = e == EACCES || e == EPERM || e == ELOOP || e == ENXIO || e == EOVERFLOW || e == EFBIG;
        return fail(refused ? ReadFailure::Refused : ReadFailure::Passing, std::strerror(e));
    }
    struct FdCloser {
        int fd;
        ~FdCloser() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0) return fail(ReadFailure::Passing, std::strerror(errno));
    // A device or pipe never ends (a link to /dev/zero) or blocks; files under /proc are regular.
    if (!S_ISREG(st.st_mode)) return fail(ReadFailure::Refused, "keine normale Datei");
    const auto tooLarge = [&] { return fail(ReadFailure::Refused, "größer als " + std::to_string(maxBytes) + " Bytes"); };
    if (st.st_size > 0 && uint64_t(st.st_size) > maxBytes) return tooLarge();
    // Read to the end whatever the size said: files under /proc report none, and a file may grow.
    out.resize(st.st_size > 0 ? size_t(st.st_size) + 1 : 4096);
    size_t used = 0;
    for (;;) {
        if (used > maxBytes) return tooLarge();
        if (used == out.size()) out.resize(std::min(out.size() * 2, maxBytes < SIZE_MAX ? maxBytes + 1 : maxBytes));
        const ssize_t n = ::read(fd, out.data() + used, out.size() - used);
        if (n > 0) {
            used += size_t(n);
        } else if (n == 0) {
            break;
        } else if (errno == EISDIR) {
            return fail(ReadFailure::Refused, std::strerror(errno));
        } else if (errno != EINTR) {
            return fail(ReadFailure::Passing, std::strerror(errno));
        }
    }
    out.resize(used);
    return true;
}

FileStamp fileStamp(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return {};
    return {true, uint64_t(st.st_size), int64_t(st.st_mtim.tv_sec), int64_t(st.st_mtim.tv_nsec), uint64_t(st.st_dev),
            uint64_t(st.st_ino)};
}

bool writeFileAtomic(const fs::path& path, std::string_view data, std::string* error, FileAccess access,
                     FileSync sync) {
    std::error_code ec;
    if (path.has_parent_path()) fs::create_directories(path.parent_path(), ec);
    sweepOnce(path);
    fs::path tmp = path;
    tmp += ".tmp-" + randomSuffix();
    const bool ownerOnly = access == FileAccess::OwnerOnly;
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, ownerOnly ? 0600 : 0644);
    if (fd < 0) {
        if (error) *error = std::strerror(errno);
        return false;
    }
    // The mode is set before the first byte is written, so the data is never readable by others.
    const bool durable = sync == FileSync::Durable;
    bool ok = (!ownerOnly || ::fchmod(fd, 0600) == 0) && writeAll(fd, data) && (!durable || ::fsync(fd) == 0);
    int savedErrno = errno;
    ok = (::close(fd) == 0) && ok;
    if (ok && ::rename(tmp.c_str(), path.c_str()) == 0) {
        if (durable) syncFolderOf(path);
        return true;
    }
    if (error) *error = std::strerror(ok ? errno : savedErrno);
    ::unlink(tmp.c_str());
    return false;
}

int removeStaleTempFiles(const fs::path& path) {
    const std::string prefix = path.filename().string() + ".tmp-";
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    const auto now = fs::file_time_type::clock::now();
    int removed = 0;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() != prefix.size() + kRandomLength || name.compare(0, prefix.size(), prefix) != 0) continue;
        if (!std::all_of(name.begin() + std::ptrdiff_t(prefix.size()), name.end(), isRandomChar)) continue;
        std::error_code fileEc;
        if (!it->is_regular_file(fileEc) || it->is_symlink(fileEc)) continue;
        const auto written = fs::last_write_time(it->path(), fileEc);
        if (fileEc || now - written < std::chrono::minutes(1)) continue;
        if (fs::remove(it->path(), fileEc)) ++removed;
    }
    return removed;
}

namespace {

// A file opened to be read as the name itself: no link followed, and nothing but a regular file (a
// pipe would hold the read). -1 otherwise.
int openUntouched(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat st {};
    if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Reads up to size bytes at offset; what was read, or -1.
ssize_t readAt(int fd, char* buffer, size_t size, off_t offset) {
    for (;;) {
        const ssize_t n = ::pread(fd, buffer, size, offset);
        if (n >= 0 || errno != EINTR) return n;
    }
}

bool sameBytes(int a, int b) {
    struct stat sa {}, sb {};
    if (::fstat(a, &sa) != 0 || ::fstat(b, &sb) != 0 || sa.st_size != sb.st_size) return false;
    char left[16384], right[16384];
    for (off_t at = 0;;) {
        const ssize_t n = readAt(a, left, sizeof left, at);
        if (n < 0) return false;
        if (n == 0) return true;
        if (readAt(b, right, size_t(n), at) != n || std::memcmp(left, right, size_t(n)) != 0) return false;
        at += n;
    }
}

bool copyBytes(int from, int to) {
    char buffer[16384];
    for (off_t at = 0;;) {
        const ssize_t n = readAt(from, buffer, sizeof buffer, at);
        if (n < 0) return false;
        if (n == 0) return true;
        if (!writeAll(to, std::string_view(buffer, size_t(n)))) return false;
        at += n;
    }
}

std::optional<std::string> linkText(const fs::path& path) {
    std::error_code ec;
    fs::path text = fs::read_symlink(path, ec);
    if (ec) return std::nullopt;
    return text.string();
}

// Largest file kept as a copy: copied in a moment. A larger one is kept by its name only, since
// its copy would hold the saving thread for seconds (a 1 GiB file took 16 s).
constexpr off_t kKeptCopyMaxBytes = 4 << 20;

// What is kept of a file: a link's text, or a regular file (described by st, its bytes read
// through fd only when they are compared or copied: a file kept by its name need not be readable).
struct KeptFile {
    fs::path path;
    std::optional<std::string> link;
    struct stat st {};
    mutable int fd = -1;
    ~KeptFile() {
        if (fd >= 0) ::close(fd);
    }
    int bytes() const {
        if (fd < 0) fd = openUntouched(path);
        return fd;
    }
    bool tooLargeToCopy() const { return st.st_size > kKeptCopyMaxBytes; }
    // Kept by a further name of it, which the writer's rename of the new file then leaves as its
    // only one: no byte is copied. A file with names elsewhere (a hard link) is copied instead, so
    // no name of it comes into the folder and the kept bytes stay whatever happens to it outside;
    // unless it is too large to copy.
    bool keptByName() const { return st.st_nlink <= 1 || tooLargeToCopy(); }
    // The name already holds this very file as kept: a save that failed after keeping it.
    bool heldBy(const fs::path& name) const {
        if (link) return linkText(name) == link;
        struct stat other {};
        if (::lstat(name.c_str(), &other) != 0 || !S_ISREG(other.st_mode)) return false;
        if (other.st_dev == st.st_dev && other.st_ino == st.st_ino) return true;
        // A file too large to copy was never kept but by its name.
        if (other.st_size != st.st_size || tooLargeToCopy()) return false;
        const int otherFd = openUntouched(name);
        if (otherFd < 0) return false;
        const bool same = bytes() >= 0 && sameBytes(fd, otherFd);
        ::close(otherFd);
        return same;
    }
    // The file kept at name, which must not exist yet.
    bool keepAt(const fs::path& name) const {
        if (link) return ::symlink(link->c_str(), name.c_str()) == 0;
        if (keptByName() && ::link(path.c_str(), name.c_str()) == 0) return true;
        if (tooLargeToCopy() || bytes() < 0) return false;
        const int out = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (out < 0) return false;
        const bool ok = copyBytes(fd, out) && ::fsync(out) == 0;
        return ::close(out) == 0 && ok;
    }
};

} // namespace

bool keepAsBad(const fs::path& path, fs::path* kept, fs::path* dropped) {
    if (dropped) dropped->clear();
    // Every look is at the names themselves (lstat): a file that is a link is kept aside as that
    // link, and what it points to, perhaps outside the folder, is neither judged, copied nor touched.
    struct stat self {};
    if (::lstat(path.c_str(), &self) != 0) return false;
    KeptFile file{path};
    if (S_ISLNK(self.st_mode)) {
        file.link = linkText(path);
        if (!file.link) return false;
    } else if (S_ISREG(self.st_mode)) {
        file.st = self;
    } else {
        return false;
    }
    fs::path target;
    bool taken = true;
    struct timespec oldest {std::numeric_limits<time_t>::max(), 0};
    for (int n = 1; n <= kMaxBadCopies; ++n) {
        fs::path candidate = path;
        candidate += n == 1 ? std::string(".bad") : ".bad." + std::to_string(n);
        struct stat st {};
        if (::lstat(candidate.c_str(), &st) != 0) {
            if (taken) { // the first free name, unless the file is kept already under a later one
                target = candidate;
                taken = false;
            }
            continue;
        }
        if (file.heldBy(candidate)) {
            if (kept) *kept = candidate;
            return true;
        }
        // When it was kept: a kept name's status changes as it is made, a file's also as the
        // writer's rename takes its other name, while its own time stays that of its last write.
        const struct timespec& keptAt = st.st_ctim;
        if (taken && (keptAt.tv_sec < oldest.tv_sec || (keptAt.tv_sec == oldest.tv_sec && keptAt.tv_nsec < oldest.tv_nsec))) {
            oldest = keptAt;
            target = candidate;
        }
    }
    if (target.empty()) return false;
    // The file is kept under a temporary name the sweep of stale saves knows, then renamed into
    // place: a copy cut short never takes a kept name.
    fs::path tmp = path;
    tmp += ".tmp-" + randomSuffix();
    if (!file.keepAt(tmp) || ::rename(tmp.c_str(), target.c_str()) != 0) {
        ::unlink(tmp.c_str());
        // A file system without hard links: a file too large to copy gives its name up instead.
        if (file.link || !file.tooLargeToCopy() || ::rename(path.c_str(), target.c_str()) != 0) return false;
    }
    syncFolderOf(path);
    if (kept) *kept = target;
    if (taken && dropped) *dropped = target;
    return true;
}

fs::path createPrivateTempFile(const std::string& prefix, const std::string& suffix) {
    fs::path dir = privateTempDir();
    if (dir.empty()) return {};
    for (int attempt = 0; attempt < 16; ++attempt) {
        fs::path p = dir / (prefix + randomSuffix() + suffix);
        int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::close(fd);
            return p;
        }
        if (errno != EEXIST) return {};
    }
    return {};
}

} // namespace platform
