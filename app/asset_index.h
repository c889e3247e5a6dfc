#pragma once
// Listings of asset folders kept between lookups. Server and level data name files in mixed
// case while Linux names are case-sensitive, so a name is matched exactly first and then
// case-insensitively; scanning a folder of thousands of files for every pending picture in
// every frame would cost milliseconds, so each folder is read once and read again only when
// it changes.
#include <cstddef>
#include <ctime>
#include <functional>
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

    // The folder as it is on disk (its case resolved), or empty when there is none.
    std::string existingFolder(const std::string& folder);

    // Something was written into folder: read it again before its next use, even when its
    // modification time did not move.
    void invalidate(const std::string& folder);
    // A file this program wrote landed in folder under name (a finished download): its listing,
    // when there is one, takes it in at once instead of the folder being read again.
    void landed(const std::string& folder, const std::string& name);
    void clear();

    // Folder reads so far (for tests and benchmarks).
    size_t scans() const;

private:
    struct Entry {
        std::string name;  // as on disk
        unsigned char type; // dirent type (DT_REG, DT_DIR, DT_LNK, DT_UNKNOWN)
    };
    struct Listing {
        std::string path; // the folder as first read
        size_t serial = 0; // unique per read, never reused
        timespec mtime{};
        // false: changes in the same clock tick may be missed; read again, at most once per
        // kRecheckNs, until a read comes safely after the time stamp
        bool trusted = false;
        long long readAt = 0; // steady clock, ns
        std::unordered_map<std::string, Entry> exact;
        std::unordered_map<std::string, Entry> folded; // first entry of each lower-cased name
    };

    // One listing per real folder (device and inode), however the folder is spelled.
    struct FolderId {
        unsigned long long device = 0, inode = 0;
        bool operator==(const FolderId&) const = default;
    };
    struct FolderIdHash {
        size_t operator()(const FolderId& id) const noexcept {
            return std::hash<unsigned long long>{}(id.inode * 0x9e3779b97f4a7c15ull ^ id.device);
        }
    };

    // The listing of folder; path is set to the folder as asked, or with its case as found.
    const Listing* listing(const std::string& folder, int depth, std::string& path);
    const Listing* scan(const std::string& folder, const FolderId& id, const timespec& mtime);
    bool isFile(const std::string& folder, const Entry& entry) const;

    mutable std::mutex mutex_;
    std::unordered_map<FolderId, std::unique_ptr<Listing>, FolderIdHash> listings_;
    size_t scans_ = 0;
    size_t serials_ = 0; // only grows: a query never mistakes a changed listing for the one it read
};

// Listings kept at most; past this the rest are dropped and read again when asked for.
constexpr size_t kMaxFolderListings = 1024;

// Lower-cases ASCII letters; other bytes (UTF-8 included) stay as they are. Inline: the path gate
// folds keys with it too, and is built without the index in places.
inline std::string foldCase(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

} // namespace assets
