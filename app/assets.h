#pragma once
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

struct Config;

// Local files under the public root, fetched from the web base on demand.
namespace assets {

struct Result {
    int status = 2; // 0 fetched and stored, 2 no candidate could be fetched
    std::string path;
};

void init(const std::string& publicRoot, const char* webBase, const std::string& downloadRoot);
std::string normalizePath(const Config& config, const std::string& webPath);
// 0 ready (out = local file), 1 downloading, 2 missing. Main thread only.
int request(const std::string& path, std::string& out);
void shutdown();

// While one lives, requests are names a server sent in bulk (a saved arena's models): their
// downloads leave slots free for the program's own pictures, which never wait behind them.
class BulkRequests {
public:
    BulkRequests();
    ~BulkRequests();
    BulkRequests(const BulkRequests&) = delete;
    BulkRequests& operator=(const BulkRequests&) = delete;
};

Result download(const std::string& relativePath);
std::vector<std::string> candidates(const std::string& path);
// First candidate of path that is an existing regular file (exact names first, then any case);
// folder listings are kept between calls and read again when the folder changes.
std::string findLocal(const std::string& path);
// How often a folder was read for findLocal (for tests and benchmarks).
size_t folderScans();
std::string urlPath(const std::string& relativePath);
std::string slashes(std::string text);
std::filesystem::path toPath(const std::string& utf8);
std::string toUtf8(const std::filesystem::path& path);
std::string secondsText(std::chrono::steady_clock::time_point start);

} // namespace assets
