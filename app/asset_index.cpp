#include "app/asset_index.h"

#include <dirent.h>
#include <sys/stat.h>

namespace assets {

namespace {

// A folder nested this deep with wrong case at every level is not an asset path.
constexpr int kMaxDepth = 64;

// File systems stamp changes with a coarse clock (a few milliseconds), so a change made just
// after a read can carry the modification time seen before it. A listing read within this
// margin of its folder's last change is read again next time. Time stamps without a fraction of
// a second come from a file system that keeps whole (or even) seconds.
constexpr long kFineMarginNs = 20'000'000;
constexpr long kCoarseMarginNs = 2'000'000'000;

// A listing not yet trusted is read again at most this often: thousands of names waiting in one
// folder while downloads land there would otherwise read it once per name.
constexpr long long kRecheckNs = 20'000'000;

long long steadyNanos() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1'000'000'000LL + now.tv_nsec;
}

long long nanos(const timespec& t) { return static_cast<long long>(t.tv_sec) * 1'000'000'000LL + t.tv_nsec; }

bool sameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

// The names of a set of entries summed up, whatever their order: two sums differ when a name was
// added or taken away.
struct NameSum {
    size_t count = 0;
    unsigned long long sum = 0;
    void add(std::string_view name) {
        ++count;
        sum += std::hash<std::string_view>{}(name) * 0x9e3779b97f4a7c15ull + name.size();
    }
    bool operator==(const NameSum&) const = default;
};

// The names folder holds now; false when it cannot be read.
bool namesOnDisk(const std::string& folder, NameSum& names) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return false;
    while (dirent* e = ::readdir(dir)) {
        const std::string_view name = e->d_name;
        if (name != "." && name != "..") names.add(name);
    }
    ::closedir(dir);
    return true;
}

std::string join(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    if (folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

} // namespace

FileQuery::FileQuery(std::string folderIn, std::vector<std::string> namesIn)
    : folder(std::move(folderIn)), names(std::move(namesIn)) {
    folded.reserve(names.size());
    for (const std::string& name : names) folded.push_back(foldCase(name));
}

std::string FolderIndex::findFile(const std::string& folder, const std::vector<std::string>& names) {
    FileQuery query(folder, names);
    return findFile(query);
}

const std::string& FolderIndex::findFile(FileQuery& query) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string path; // the folder as asked, or as found when its case differs
    const Listing* found = query.folder.empty() ? listing(".", 0, path) : listing(query.folder, 0, path);
    if (!found) {
        query.listing = 0;
        query.answer.clear();
        return query.answer;
    }
    if (found->serial == query.listing) return query.answer;

    // An answer that followed a link (or an entry of unknown type) depends on more than the
    // listing and is worked out again next time.
    bool fromListing = true;
    auto file = [&](const Entry& entry) {
        if (entry.type == DT_LNK || entry.type == DT_UNKNOWN) fromListing = false;
        return isFile(path, entry);
    };
    const Entry* hit = nullptr;
    for (const std::string& name : query.names) {
        auto it = found->exact.find(name);
        if (it != found->exact.end() && file(it->second)) {
            hit = &it->second;
            break;
        }
    }
    for (size_t i = 0; !hit && i < query.folded.size(); ++i) {
        auto it = found->folded.find(query.folded[i]);
        if (it != found->folded.end() && file(it->second)) hit = &it->second;
    }
    query.answer = !hit ? std::string() : query.folder.empty() ? hit->name : join(path, hit->name);
    query.listing = fromListing ? found->serial : 0;
    return query.answer;
}

std::string FolderIndex::existingFolder(const std::string& folder) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string path;
    return listing(folder, 0, path) ? path : std::string();
}

void FolderIndex::invalidate(const std::string& folder) {
    std::lock_guard<std::mutex> lock(mutex_);
    struct stat st{};
    if (::stat(folder.c_str(), &st) == 0) listings_.erase(FolderId{st.st_dev, st.st_ino});
}

FolderIndex::OwnChange::OwnChange(FolderIndex& indexIn, std::string folderIn)
    : index(indexIn), folder(std::move(folderIn)), lock(index.changing_) {
    struct stat st{};
    if (::stat(folder.c_str(), &st) != 0) return;
    before = st.st_mtim;
    std::lock_guard<std::mutex> indexLock(index.mutex_);
    index.changingAny_ = true;
    index.changingId_ = FolderId{st.st_dev, st.st_ino};
}

FolderIndex::OwnChange::~OwnChange() {
    std::lock_guard<std::mutex> indexLock(index.mutex_);
    index.changingAny_ = false;
}

void FolderIndex::OwnChange::done(const std::string& added, const std::string& removed) {
    struct stat st{};
    if (::stat(folder.c_str(), &st) != 0) return;
    // Another program may have changed the folder while this change was made, and the time stamp
    // would then cover its change too: what the folder holds, read after the time stamp, must be
    // what the listing holds with this change, or the folder is read again at its next use. Read
    // here, on the thread that made the change, outside the index's lock.
    NameSum onDisk;
    const bool read = namesOnDisk(folder, onDisk);
    std::lock_guard<std::mutex> indexLock(index.mutex_);
    index.changingAny_ = false;
    auto it = index.listings_.find(FolderId{st.st_dev, st.st_ino});
    if (it == index.listings_.end()) return;
    Listing& listing = *it->second;
    if (!removed.empty()) erase(listing, removed);
    if (!added.empty()) {
        const Entry entry{added, DT_REG};
        listing.exact.insert_or_assign(added, entry);
        auto [first, fresh] = listing.folded.emplace(foldCase(added), entry);
        if (!fresh && first->second.name == added) first->second = entry;
    }
    NameSum listed;
    for (const auto& [name, entry] : listing.exact) listed.add(name);
    if (!read || !(listed == onDisk)) {
        index.listings_.erase(it);
        return;
    }
    // It stays as trusted as it was: a change by anyone else in the clock tick after this one is
    // missed just as one in the tick of a read would be.
    if (sameTime(listing.mtime, before)) listing.mtime = st.st_mtim;
    listing.serial = ++index.serials_;
}

void FolderIndex::erase(Listing& listing, const std::string& name) {
    if (listing.exact.erase(name) == 0) return;
    const std::string folded = foldCase(name);
    auto it = listing.folded.find(folded);
    if (it == listing.folded.end() || it->second.name != name) return;
    listing.folded.erase(it);
    // Another name equal but for case stands in. Only a folder that holds such names has more
    // exact names than folded ones, so no other folder is walked.
    if (listing.exact.size() == listing.folded.size()) return;
    for (const auto& [other, entry] : listing.exact)
        if (foldCase(other) == folded) {
            listing.folded.emplace(folded, entry);
            return;
        }
}

void FolderIndex::clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    listings_.clear();
}

size_t FolderIndex::scans() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return scans_;
}

const FolderIndex::Listing* FolderIndex::listing(const std::string& folder, int depth, std::string& path) {
    struct stat st{};
    if (::stat(folder.c_str(), &st) == 0) {
        if (!S_ISDIR(st.st_mode)) return nullptr;
        path = folder;
        const FolderId id{st.st_dev, st.st_ino};
        auto it = listings_.find(id);
        if (it != listings_.end() && sameTime(it->second->mtime, st.st_mtim) &&
            (it->second->trusted || steadyNanos() - it->second->readAt < kRecheckNs))
            return it->second.get();
        // This program is changing the folder and says what it changed in a moment.
        if (it != listings_.end() && changingAny_ && changingId_ == id) return it->second.get();
        return scan(folder, id, st.st_mtim);
    }
    // The folder itself may differ in case: find it in its parent's listing.
    if (depth >= kMaxDepth) return nullptr;
    size_t slash = folder.find_last_of('/');
    if (slash == std::string::npos) {
        std::string herePath;
        const Listing* here = listing(".", depth + 1, herePath);
        if (!here) return nullptr;
        auto it = here->folded.find(foldCase(folder));
        return it == here->folded.end() ? nullptr : listing(std::string(it->second.name), depth + 1, path);
    }
    const std::string name = folder.substr(slash + 1);
    const std::string parent = slash == 0 ? std::string("/") : folder.substr(0, slash);
    if (name.empty() || parent == folder) return nullptr;
    std::string upPath;
    const Listing* up = listing(parent, depth + 1, upPath);
    if (!up) return nullptr;
    auto it = up->folded.find(foldCase(name));
    // The same name in a parent found as asked: the folder is not there (or is no folder).
    if (it == up->folded.end() || (it->second.name == name && upPath == parent)) return nullptr;
    return listing(join(upPath, it->second.name), depth + 1, path);
}

const FolderIndex::Listing* FolderIndex::scan(const std::string& folder, const FolderId& id, const timespec& mtime) {
    timespec started{};
    ::clock_gettime(CLOCK_REALTIME, &started);
    const long long readAt = steadyNanos();
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) {
        listings_.erase(id);
        return nullptr;
    }
    ++scans_;
    auto fresh = std::make_unique<Listing>();
    fresh->path = folder;
    fresh->serial = ++serials_;
    fresh->mtime = mtime;
    fresh->readAt = readAt;
    const long margin = mtime.tv_nsec == 0 ? kCoarseMarginNs : kFineMarginNs;
    fresh->trusted = nanos(mtime) < nanos(started) - margin;
    while (dirent* e = ::readdir(dir)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        Entry entry{name, e->d_type};
        fresh->folded.emplace(foldCase(name), entry); // keeps the first of names equal but for case
        fresh->exact.emplace(std::move(name), std::move(entry));
    }
    ::closedir(dir);
    if (listings_.size() >= kMaxFolderListings && !listings_.count(id)) listings_.clear();
    auto& slot = listings_[id];
    slot = std::move(fresh);
    return slot.get();
}

bool FolderIndex::isFile(const std::string& folder, const Entry& entry) const {
    if (entry.type == DT_REG) return true;
    if (entry.type != DT_LNK && entry.type != DT_UNKNOWN) return false;
    // Links are followed; some file systems report no type at all.
    struct stat st{};
    return ::stat(join(folder, entry.name).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace assets
