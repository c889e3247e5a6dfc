#pragma once
// Data sealed for the current user, in place of the Windows Data Protection API: AES-256-GCM with
// a random 32-byte key kept in a file of its own (mode 0600). A blob only opens with the key file
// that sealed it, so a copy on another account or machine fails to open, and a changed byte of
// the blob is refused by the authentication tag.
#include <filesystem>
#include <string>
#include <string_view>

namespace platform {

// Seals plain with the key in keyFile, creating the key (and its folder) when there is none or
// the file does not hold a key. False when no key can be made or encryption fails.
bool sealData(std::string_view plain, const std::filesystem::path& keyFile, std::string& blob);

// Opens a blob made by sealData. False for a missing key, a damaged or foreign blob.
bool unsealData(std::string_view blob, const std::filesystem::path& keyFile, std::string& plain);

// Overwrites the bytes of a string with zeros in a way the compiler keeps.
void wipe(std::string& text);
void wipe(void* data, size_t size);

} // namespace platform
