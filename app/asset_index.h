#pragma once
// Listings of asset folders kept between lookups. Server and level data name files in mixed
// case while Linux names are case-sensitive, so a name is matched exactly first and then
// case-insensitively; scanning a folder of thousands of files for every pending picture in
// every frame would cost milliseconds, so each folder is read once and read again only when
// it changes.
#include <cstddef>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace assets {

// One set of names asked for again and again (a picture asked for every frame): the names are
// folded once, and the answer is kept with the listing it came from, so while the folder stays
// as it was a lookup costs one stat.
struct FileQuery {
    FileQuery(std::string folder, std::vector<std::string> names);

    std::string folder;
    std::vector<std::string> names;
    std::vector<std::string> folded; // names lower-cased
    size_t listing = 0;              // serial of the listing the answer came from; 0: none
    std::string answer;
};

class FolderIndex {
public:
    // First name of names (all in the one folder named by folder, which may itself differ in
    // case) that is an existing regular file, symbolic links followed: every name exactly
    // first, then every name case-insensitively. The path found, or empty.
    std::string findFile(const std::string& folder, const std::vector<std::string>& names);
    // The same for a query kept between calls; the answer lives in the query.
    const std::string& findFile(FileQuery& query);

    // Something was written into folder (a finished download): read it again before its next use,
    // even when its modification time did not move.
    void invalidate(const std::string& folder);
    void clear();

    // Folder reads so far (for tests and benchmarks).
    size_t scans() const;

private:
    struct Entry {
        std::string name;  // as on disk
        unsigned char type; // dirent type (DT_REG, DT_DIR, DT_LNK, DT_UNKNOWN)
    };
    struct Listing {
        std::string path; // the folder as found on disk
        size_t serial = 0; // unique per read, never reused
        timespec mtime{};
        bool trusted = false; // false: changes in the same clock tick may be missed; read again next time
        std::unordered_map<std::string, Entry> exact;
        std::unordered_map<std::string, Entry> folded; // first entry of each lower-cased name
    };

    const Listing* listing(const std::string& folder, int depth);
    const Listing* scan(const std::string& folder, const timespec& mtime);
    bool isFile(const Listing& listing, const Entry& entry) const;

    mutable std::mutex mutex_;
    std::unordered_map<std::string, std::unique_ptr<Listing>> listings_;
    size_t scans_ = 0;
};

// Lower-cases ASCII letters; other bytes (UTF-8 included) stay as they are.
std::string foldCase(std::string_view text);

} // namespace assets
