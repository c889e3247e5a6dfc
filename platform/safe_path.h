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

} // namespace platform
