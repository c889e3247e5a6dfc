#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace platform {

// Largest file readFile takes unless told otherwise: settings files and indexes stay far below it.
constexpr size_t kReadFileMaxBytes = 16u << 20;

// Why readFile gave nothing: the file is missing; it is refused for what it is (not a regular
// file, larger than allowed, unreadable for its permissions); or a passing fault kept it from
// being read (too many open files, an I/O error), and the same file may read well next time.
enum class ReadFailure { None, Missing, Refused, Passing };

// Reads a whole regular file of at most maxBytes; false when it cannot be opened or read. Anything
// but a regular file (a link to a device, a named pipe) is refused without waiting on it, and so is
// a file larger than maxBytes; why, when given, then names the reason (empty for a missing file),
// and failure, when given, says which kind of failure it was.
bool readFile(const std::filesystem::path& path, std::string& out, size_t maxBytes = kReadFileMaxBytes,
              std::string* why = nullptr, ReadFailure* failure = nullptr);

// What tells one version of a file from the next without reading it: its size, its modification
// time and which file it is (a save renamed over it is another file). A missing file has the
// stamp of none. A file that is not read again until its stamp changes still sees every save.
struct FileStamp {
    bool exists = false;
    uint64_t size = 0;
    int64_t modifiedSec = 0;
    int64_t modifiedNsec = 0;
    uint64_t device = 0;
    uint64_t inode = 0;

    bool operator==(const FileStamp&) const = default;
};

// The stamp of what path names, following links (as reading it does).
FileStamp fileStamp(const std::filesystem::path& path);

// Who may read a file writeFileAtomic writes: everyone the umask allows (settings), or this user
// only, mode 0600 whatever the umask (keys, stored sign-in data).
enum class FileAccess { Shared, OwnerOnly };

// Whether writeFileAtomic waits for the disk: settings and keys must survive a power cut; a cache
// that is rebuilt when it is missing or broken (the launcher's patch index) need not, and the
// waits cost more than writing it.
enum class FileSync { Durable, Cache };

// Writes a temporary file "<name>.tmp-<random>" beside the target, syncs it, renames it over the
// target and syncs the folder, so a crash, a power cut or a full disk never leaves a half-written
// settings file (with FileSync::Cache the two syncs are left out: after a power cut the file may
// then be the old one, the new one, or empty or cut short, which its reader must take as broken).
// Creates missing parent folders. A link at the target is replaced, never written through. error,
// when given, receives the reason of a failure.
bool writeFileAtomic(const std::filesystem::path& path, std::string_view data, std::string* error = nullptr,
                     FileAccess access = FileAccess::Shared, FileSync sync = FileSync::Durable);

// Removes temporary files that writeFileAtomic left beside path when the program was killed
// mid-write ("<name>.tmp-" and its 12 random characters), once they are older than a minute (a
// younger one may belong to a save in progress of the launcher). Returns how many it removed.
// writeFileAtomic does it for its target once per run.
int removeStaleTempFiles(const std::filesystem::path& path);

// How many kept copies of a broken file there may be: "<name>.bad", "<name>.bad.2" ... ".bad.5".
constexpr int kMaxBadCopies = 5;

// Keeps a file that failed to parse under the first free name of "<name>.bad", "<name>.bad.2" ...
// before a fresh one is written over it. The file itself stays in place, so only a complete new
// file ever replaces it. It is kept by a further name of it, without copying a byte, which the
// writer's rename leaves as its only name; a file that also has names elsewhere (hard links) is
// copied, so they keep their bytes and times and no name of theirs enters the folder, unless it is
// too large to copy in a moment (over 4 MiB), when it too is kept by its name. Where the file
// system has no hard links, a file too large to copy is moved to the kept name. A file already
// kept under one of the names (the same file, or the same bytes) is not kept twice. A symbolic
// link is kept as the link: nothing it points to is read, written or given a new time. When all
// names are taken, the one kept longest ago gives way and dropped, when given, receives its name
// (empty otherwise). kept, when given, receives the name used. False when the file could not be kept.
bool keepAsBad(const std::filesystem::path& path, std::filesystem::path* kept = nullptr,
               std::filesystem::path* dropped = nullptr);

// Creates a new file with O_EXCL and mode 0600 in the private temporary folder; returns its path
// (empty on failure). The name is prefix + random part + suffix.
std::filesystem::path createPrivateTempFile(const std::string& prefix, const std::string& suffix);

} // namespace platform
