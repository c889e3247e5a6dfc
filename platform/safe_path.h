#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// True when a path that came from a server, a level or a manifest stays under its root once
// joined: relative, no ".." segment, no backslash, drive letter, scheme, NUL or control character.
bool isSafeRelativePath(std::string_view rel);

// root + "/" + rel when rel is safe, else nothing.
std::optional<std::string> confinePath(const std::string& root, std::string_view rel);

// True when path, with every link on the way followed, really lies below root (itself with its
// links followed): a link planted under a root may lead anywhere. Links that stay below the root
// are fine. False when either cannot be resolved (a missing file, a broken link).
bool resolvesWithin(const std::string& path, const std::string& root);

// A file opened for writing below a root: fd (the caller closes it), or -1 and a short reason.
struct ConfinedWrite {
    int fd = -1;
    std::string error;
    bool taken = false; // CreateNew: something (a file, a folder or a link) already has the name
    int errorNumber = 0; // errno of the step that failed, 0 when none or a refusal
};

// What openConfinedForWrite does with a file already at the name: Replace truncates it; CreateNew
// leaves it be and fails with taken.
enum class WriteMode { Replace, CreateNew };

// Opens root/rel for writing (created with mode 0644, or truncated with WriteMode::Replace),
// making missing folders on the way. Each step is taken with openat from the root's own folder, so
// a link planted below the root cannot carry a download elsewhere: a folder on the way that is a
// link leading out of the root, or a file that is itself a link, is refused. Links between folders
// inside the root are followed. rel must be a safe relative path.
ConfinedWrite openConfinedForWrite(const std::string& root, std::string_view rel, WriteMode mode = WriteMode::Replace);

// The folder root/rel (rel empty: the root), walked as openConfinedForWrite walks but making
// nothing: a descriptor to read it with (the caller closes it), or -1.
int openConfinedFolder(const std::string& root, std::string_view rel);

// Removes root/rel, reached as openConfinedForWrite reaches it: no link on the way leads out of
// the root, and a link at rel is removed itself, never what it leads to. False when nothing went.
bool removeConfined(const std::string& root, std::string_view rel);

// Renames root/from to root/to (replacing a file there), both reached that way: 0, or the errno.
int renameConfined(const std::string& root, std::string_view from, std::string_view to);

} // namespace platform
