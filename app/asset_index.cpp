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

long long nanos(const timespec& t) { return static_cast<long long>(t.tv_sec) * 1'000'000'000LL + t.tv_nsec; }

bool sameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

std::string join(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    if (folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

} // namespace

std::string foldCase(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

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
    const Listing* found = query.folder.empty() ? listing(".", 0) : listing(query.folder, 0);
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
        return isFile(*found, entry);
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
    query.answer = !hit ? std::string() : query.folder.empty() ? hit->name : join(found->path, hit->name);
    query.listing = fromListing ? found->serial : 0;
    return query.answer;
}

void FolderIndex::invalidate(const std::string& folder) {
    std::lock_guard<std::mutex> lock(mutex_);
    listings_.erase(folder);
}

void FolderIndex::clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    listings_.clear();
}

size_t FolderIndex::scans() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return scans_;
}

const FolderIndex::Listing* FolderIndex::listing(const std::string& folder, int depth) {
    struct stat st{};
    if (::stat(folder.c_str(), &st) == 0) {
        if (!S_ISDIR(st.st_mode)) return nullptr;
        auto it = listings_.find(folder);
        if (it != listings_.end() && it->second->trusted && sameTime(it->second->mtime, st.st_mtim))
            return it->second.get();
        return scan(folder, st.st_mtim);
    }
    // The folder itself may differ in case: find it in its parent's listing.
    if (depth >= kMaxDepth) return nullptr;
    size_t slash = folder.find_last_of('/');
    if (slash == std::string::npos) {
        const Listing* here = listing(".", depth + 1);
        if (!here) return nullptr;
        auto it = here->folded.find(foldCase(folder));
        return it == here->folded.end() ? nullptr : listing(it->second.name, depth + 1);
    }
    const std::string name = folder.substr(slash + 1);
    const std::string parent = slash == 0 ? std::string("/") : folder.substr(0, slash);
    if (name.empty() || parent == folder) return nullptr;
    const Listing* up = listing(parent, depth + 1);
    if (!up) return nullptr;
    auto it = up->folded.find(foldCase(name));
    if (it == up->folded.end() || it->second.name == name) return nullptr;
    return listing(join(up->path, it->second.name), depth + 1);
}

const FolderIndex::Listing* FolderIndex::scan(const std::string& folder, const timespec& mtime) {
    timespec started{};
    ::clock_gettime(CLOCK_REALTIME, &started);
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) {
        listings_.erase(folder);
        return nullptr;
    }
    ++scans_;
    auto fresh = std::make_unique<Listing>();
    fresh->path = folder;
    fresh->serial = scans_; // scans_ only grows, so a query never mistakes a new listing for its old one
    fresh->mtime = mtime;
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
    auto& slot = listings_[folder];
    slot = std::move(fresh);
    return slot.get();
}

bool FolderIndex::isFile(const Listing& listing, const Entry& entry) const {
    if (entry.type == DT_REG) return true;
    if (entry.type != DT_LNK && entry.type != DT_UNKNOWN) return false;
    // Links are followed; some file systems report no type at all.
    struct stat st{};
    return ::stat(join(listing.path, entry.name).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace assets
