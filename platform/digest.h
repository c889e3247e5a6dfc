#pragma once
#include <filesystem>
#include <string>
#include <string_view>

namespace platform {

// MD5 of a whole file as 32 lower-case hex digits, read in 1 MiB blocks; empty on any failure.
std::string md5File(const std::filesystem::path& path);

// MD5 of bytes in memory, same form.
std::string md5Hex(const void* data, size_t size);

// SHA-256 of bytes in memory as its 32 raw bytes; empty on failure.
std::string sha256Raw(std::string_view data);

} // namespace platform
