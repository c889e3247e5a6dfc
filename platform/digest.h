#pragma once
#include <filesystem>
#include <string>

namespace platform {

// MD5 of a whole file as 32 lower-case hex digits, read in 1 MiB blocks; empty on any failure.
std::string md5File(const std::filesystem::path& path);

// MD5 of bytes in memory, same form.
std::string md5Hex(const void* data, size_t size);

} // namespace platform
