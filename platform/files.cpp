#include "platform/files.h"

#include "platform/paths.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <exception>
#include <mutex>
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

bool readFile(const fs::path& path, std::string& out, size_t maxBytes, std::string* why) {
    out.clear();
    if (why) why->clear();
    // Never waits on the open: a named pipe with no writer would hold the caller forever.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (why && errno != ENOENT && errno != ENOTDIR) *why = std::strerror(errno);
        return false;
    }
    struct stat st {};
    // A device or pipe never ends (a link to /dev/zero) or blocks; files under /proc are regular.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (why) *why = "keine normale Datei";
        ::close(fd);
        return false;
    }
    const auto tooLarge = [&] {
        if (why) *why = "größer als " + std::to_string(maxBytes) + " Bytes";
        ::close(fd);
        return false;
    };
    if (st.st_size > 0 && uint64_t(st.st_size) > maxBytes) return tooLarge();
    // Read to the end whatever the size said: files under /proc report none, and a file may grow.
    out.resize(st.st_size > 0 ? size_t(st.st_size) + 1 : 4096);
    size_t used = 0;
    bool ok = true;
    for (;;) {
        if (used > maxBytes) {
            out.clear();
            return tooLarge();
        }
        if (used == out.size()) out.resize(std::min(out.size() * 2, maxBytes < SIZE_MAX ? maxBytes + 1 : maxBytes));
        const ssize_t n = ::read(fd, out.data() + used, out.size() - used);
        if (n > 0) {
            used += size_t(n);
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            if (why) *why = std::strerror(errno);
            ok = false;
            break;
        }
    }
    out.resize(ok ? used : 0);
    ::close(fd);
    return ok;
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

bool keepAsBad(const fs::path& path, fs::path* kept) {
    fs::path target;
    fs::file_time_type oldest = fs::file_time_type::max();
    for (int n = 1; n <= kMaxBadCopies; ++n) {
        fs::path candidate = path;
        candidate += n == 1 ? std::string(".bad") : ".bad." + std::to_string(n);
        std::error_code ec;
        const auto written = fs::last_write_time(candidate, ec);
        if (ec) { // free (or unreadable, which rename then reports)
            target = candidate;
            break;
        }
        if (written < oldest) {
            oldest = written;
            target = candidate;
        }
    }
    if (::rename(path.c_str(), target.c_str()) != 0) return false;
    // The copy keeps its own time, so the next choice of the oldest copy holds.
    std::error_code ec;
    fs::last_write_time(target, fs::file_time_type::clock::now(), ec);
    syncFolderOf(path);
    if (kept) *kept = target;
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
