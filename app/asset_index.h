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
    // A change this program makes in folder (a download's temporary file, the file it becomes),
    // told to the index as it is made. While one lives no other runs, so each finds the folder as
    // the one before left it, and lookups in the folder answer from its listing as it was rather
    // than read the folder half way through. done() says what changed (either name may be empty):
    // the listing, when there is one, takes the file added in and the file removed out at once,
    // and when it was as the folder stood before the change, the folder's new time stamp too, so
    // names waiting there need not read the folder again. A change by anyone else before it
    // leaves the listing's time stamp behind, and one while it is made leaves the folder holding
    // other names than the listing: either way the folder is read again at its next use.
    class OwnChange {
    public:
        OwnChange(FolderIndex& index, std::string folder);
        ~OwnChange();
        OwnChange(const OwnChange&) = delete;
        OwnChange& operator=(const OwnChange&) = delete;
        void done(const std::string& added, const std::string& removed);

    private:
        FolderIndex& index;
        std::string folder;
        std::lock_guard<std::mutex> lock;
        timespec before{};
    };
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
    static void erase(Listing& listing, const std::string& name);

    mutable std::mutex mutex_;
    std::mutex changing_; // held by an OwnChange
    // The folder an OwnChange is changing (under mutex_)
    bool changingAny_ = false;
    FolderId changingId_;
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
