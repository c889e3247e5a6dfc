#pragma once
// chat_blocked.json: one member per user id (decimal) holding that user's blocked names,
// lower-cased and sorted. Other users' members are kept when one user's list is rewritten.
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>

// Adds the user's names from the file to names (nothing is removed); a missing or malformed file
// adds nothing.
void loadBlockedNames(const std::filesystem::path& file, int64_t userId, std::set<std::string>& names);
// Rewrites the user's member through a temporary file and a rename. A file that is not a JSON
// object is kept as "<name>.bad" first. False (with a log line) when nothing could be written.
bool saveBlockedNames(const std::filesystem::path& file, int64_t userId, const std::set<std::string>& names);
