#include "app/assets.h"

#include "app/asset_fetch_limits.h"
#include "app/asset_index.h"
#include "app/asset_path.h"
#include "app/config.h"
#include "app/http_download.h"
#include "app/line_limit.h"
#include "app/log.h"
#include "app/picture_header.h"
#include "app/seen_ids.h"
#include "app/tasks.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/safe_path.h"

#include <atomic>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <future>
#include <deque>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <system_error>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>

namespace fs = std::filesystem;

namespace assets {

namespace {

// Six parallel downloads keep a fresh install responsive without flooding the asset server.
constexpr size_t kMaxDownloads = 6;
// Of those, what names sent in bulk leave to the program's own pictures.
constexpr size_t kKeptFromBulk = 2;
constexpr auto kQueueWarnInterval = std::chrono::seconds(5);
constexpr auto kNewDownloadsWindow = std::chrono::seconds(60);
// Paths whose checks are kept; past this many the memory is given back and they are made again,
// at most once in this time: names beyond what the table holds are checked without being kept, so
// a screen asking for more of them every frame never has the table emptied and refilled each frame.
constexpr size_t kMaxLookups = 8192;
constexpr auto kLookupRenewal = std::chrono::seconds(10);
// A download's temporary file: the name it becomes + "." + process id + "-" + a number + ".part".
constexpr const char* kPartSuffix = ".part";
// The file earlier versions counted downloads in; nothing reads it any more.
constexpr const char* kOldLedgerName = ".download_ledger";
// A transfer measures the disk again each time this much more has arrived.
constexpr size_t kFreeSpaceCheckBytes = size_t(1) << 20;

// What a requested path stands for, worked out once: screens ask for the same pictures every
// frame, and a picture still downloading is asked for until it lands.
struct Lookup {
    bool refused = false;
    bool underRoot = false;
    std::string relative; // below the public root, canonical: the name asked for and sent
    std::string key;      // assetFileKey of relative: what running downloads are known by, however a name is spelled
    FileQuery local;
    std::optional<FileQuery> downloaded; // the same names below the download root, when that differs
    std::string judged;                  // the last file found, judged by linkLeadsOut
    bool judgedOut = false;
};

// One download task: asks the server for relativePath's candidates and stores each under the
// matching candidate of storedPath.
Result fetch(const std::string& relativePath, const std::string& storedPath);

std::string publicRoot;
std::string webBase;
std::string downloadRoot;
// Results kept of ended downloads; past this many the oldest is forgotten (a file that landed is
// found on disk anyway).
constexpr size_t kMaxFinished = 8192;

struct Running {
    std::string relative; // the name the download asks for
    std::future<Result> task;
};
// Downloads under way, by key: one at a time per file, however its names are spelled. An ended
// one is taken out at the next request.
std::unordered_map<std::string, Running> running;
// Ended downloads by the name they asked for: a name the server did not have is missing for the
// run, and another spelling of it is still asked for.
std::unordered_map<std::string, Result> finished;
std::deque<std::string> finishedOrder; // names of finished, oldest first
// Keys of downloads whose tasks have ended, told by the tasks themselves.
std::mutex endedMutex;
std::vector<std::string> ended;
SeenIds refused; // a digest of a long path: a server naming ever new ones costs a few bytes each
std::unordered_map<std::string, Lookup> lookups;
std::chrono::steady_clock::time_point lookupsRenewedAt{};
int bulkDepth = 0; // BulkRequests alive (main thread)
std::chrono::steady_clock::time_point lastQueueWarning{};
std::chrono::steady_clock::time_point startWindow{}; // the minute downloads are counted in
size_t startedInWindow = 0;
bool startsHeldSaid = false; // the line for this minute was written
std::atomic<unsigned long> partCounter{0};
// Set by shutdown while it waits, and for the rest of the run once the data folder takes no more:
// running downloads end at once and try no further names.
std::atomic<bool> stopping{false};
// The data folder takes no more this run: its disk is at the floor or full, or the run threw away
// too much.
std::atomic<bool> halted{false};
std::atomic<uint64_t> discardBudget{kDiscardBudgetBytes};
std::atomic<std::chrono::milliseconds::rep> shutdownWait{kShutdownWait.count()};
// Bytes of this run's transfers that were thrown away.
std::atomic<uint64_t> discardedBytes{0};
std::mutex diskSpaceMutex;
DiskSpaceQuery diskSpaceQuery;
// Folders of the download root whose leftover temporary files this run has removed.
std::mutex sweptMutex;
std::unordered_set<std::string> sweptFolders;

MinuteLineLimit& droppedLines() {
    static MinuteLineLimit limit(kDroppedLinesPerMinute, [](size_t leftOut) {
        return "Asset verworfen: " + std::to_string(leftOut) + " weitere Dateien, nicht einzeln gemeldet";
    });
    return limit;
}
FetchLimits fetchLimits;
std::mutex fetchLimitsMutex;

// Shared with the download workers, which tell it about the folders they write into.
FolderIndex& folderIndex() {
    static FolderIndex index;
    return index;
}

std::string trimTrailingSlashes(std::string text) {
    while (!text.empty() && text.back() == '/') text.pop_back();
    return text;
}

std::string lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return text;
}

bool hasControlChar(const std::string& text) {
    for (char ch : text) {
        unsigned char c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7f) return true;
    }
    return false;
}

// A path that would leave its root is missing; said once per path so a screen asking every frame
// does not flood the log.
void refuse(const std::string& path) {
    if (refused.insert(path)) logWarn("Asset-Pfad abgelehnt: " + printableForLog(path));
}

// Said once: every name asked for later would fail the same way.
void halt(const std::string& why) {
    if (halted.exchange(true)) return;
    stopping.store(true);
    logWarn("Asset-Downloads angehalten, weitere Dateien fehlen bis zum nächsten Start: " + why);
}

std::string mebibytes(uint64_t bytes) { return std::to_string(bytes >> 20) + " MiB"; }

std::optional<DiskSpace> measureDisk(const std::string& folder) {
    struct statvfs st {};
    if (::statvfs(folder.c_str(), &st) != 0) return std::nullopt;
    return DiskSpace{uint64_t(st.f_bavail) * st.f_frsize, uint64_t(st.f_blocks) * st.f_frsize};
}

// False, and the downloads stopped with a line saying how to go on, once the disk is at its floor.
bool aboveFloor() {
    DiskSpaceQuery query;
    {
        std::lock_guard<std::mutex> lock(diskSpaceMutex);
        query = diskSpaceQuery;
    }
    const std::optional<DiskSpace> space = query ? query(downloadRoot) : measureDisk(downloadRoot);
    if (!space) return true;
    const uint64_t floor = kFreeSpaceFloorBytes;
    if (space->freeBytes >= floor) return true;
    halt("nur noch " + mebibytes(space->freeBytes) + " frei auf dem Datenträger von " + printableForLog(downloadRoot) +
         ", Downloads lassen " + mebibytes(floor) + " frei (Platz schaffen und neu starten)");
    return false;
}

// Errors that every later write would meet as well.
bool stopsEveryWrite(int error) { return error == ENOSPC || error == EDQUOT || error == EFBIG; }

void haltWrite(int error) {
    const char* what = error == ENOSPC   ? "Datenträger voll"
                       : error == EDQUOT ? "Speicherkontingent erschöpft"
                                         : "Dateigrößengrenze erreicht";
    halt(std::string(what) + " (" + printableForLog(downloadRoot) + ": " + std::strerror(error) + ")");
}

void dropped(const std::string& line) {
    if (droppedLines().admit()) logWarn(line);
}

std::string baseName(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A transfer's file in folder thrown away; what it held counts against the run's bound.
void discard(const std::string& folder, const std::string& partName, uint64_t written) {
    {
        FolderIndex::OwnChange change(folderIndex(), folder);
        platform::removeConfined(downloadRoot, partName);
        change.done({}, baseName(partName));
    }
    const uint64_t budget = discardBudget.load();
    if (discardedBytes.fetch_add(written) + written >= budget)
        halt("Grenze von " + std::to_string(budget) + " Bytes für verworfene Downloads erreicht");
}

bool processRuns(long pid) { return pid > 0 && (::kill(pid_t(pid), 0) == 0 || errno == EPERM); }

// The process a temporary file belongs to, by its name; 0 when the name is no download's.
long partOwner(const std::string& name) {
    if (name.size() <= std::strlen(kPartSuffix) || !name.ends_with(kPartSuffix)) return 0;
    const std::string stem = name.substr(0, name.size() - std::strlen(kPartSuffix));
    const size_t dash = stem.rfind('-');
    const size_t dot = stem.rfind('.', dash);
    if (dash == std::string::npos || dot == std::string::npos || dash == dot + 1 || dash + 1 == stem.size()) return 0;
    long pid = 0;
    for (size_t i = dot + 1; i < stem.size(); ++i) {
        if (i == dash) continue;
        if (stem[i] < '0' || stem[i] > '9') return 0;
        if (i < dash) pid = pid * 10 + (stem[i] - '0');
        if (pid > 0x7fffffffL) return 0; // no process id
    }
    return pid;
}

// The first time this run writes into a folder, the temporary files there that no running process
// will finish are removed (a killed run leaves its own). The folder is reached from the download
// root without following a link out of it, and only regular files go.
void sweepOnce(const std::string& partName) {
    const size_t slash = partName.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : partName.substr(0, slash);
    {
        std::lock_guard<std::mutex> lock(sweptMutex);
        if (!sweptFolders.insert(folder).second) return;
    }
    const int fd = platform::openConfinedFolder(downloadRoot, folder);
    if (fd < 0) return;
    const int listFd = ::dup(fd);
    DIR* dir = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
    if (!dir && listFd >= 0) ::close(listFd);
    std::vector<std::string> stale;
    while (dir) {
        const dirent* e = ::readdir(dir);
        if (!e) break;
        const std::string name = e->d_name;
        const long pid = partOwner(name);
        if (pid <= 0 || pid == long(::getpid()) || processRuns(pid)) continue;
        struct stat st {};
        if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) stale.push_back(name);
    }
    if (dir) ::closedir(dir);
    for (const std::string& name : stale) ::unlinkat(fd, name.c_str(), 0);
    ::close(fd);
}

// Bytes a finished transfer left in its temporary file.
uint64_t writtenBytes(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 && st.st_size > 0 ? uint64_t(st.st_size) : 0;
}

// Lower-case extension without the dot; empty when the last segment has none.
std::string extensionOf(const std::string& path) {
    const size_t dot = path.rfind('.');
    const size_t slash = path.rfind('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    return lower(path.substr(dot + 1));
}

const std::initializer_list<const char*> kPictureExtensions = {"png", "jpg", "jpeg", "webp", "gif",
                                                               "bmp", "svg", "ico", "tga"};

bool pictureName(const std::string& path) {
    const std::string ext = extensionOf(path);
    for (const char* e : kPictureExtensions)
        if (ext == e) return true;
    return false;
}

bool startsWith(const std::string& text, const std::string& prefix) {
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

// Every candidate differs only in its extension, so all live in one folder.
FileQuery fileQuery(const std::string& path) {
    const size_t slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? std::string() : slash == 0 ? "/" : path.substr(0, slash);
    std::vector<std::string> names;
    for (const std::string& candidate : candidates(path))
        names.push_back(slash == std::string::npos ? candidate : candidate.substr(slash + 1));
    return FileQuery(std::move(folder), std::move(names));
}

// A file found below the public or the download root that is really elsewhere: a link planted
// there (the file, or a folder on the way) leads out of the root. Such a file is missing.
bool linkLeadsOut(const std::string& file) {
    for (const std::string* root : {&publicRoot, &downloadRoot})
        if (!root->empty() && startsWith(lower(file), lower(*root + "/"))) return !platform::resolvesWithin(file, *root);
    return false;
}

// linkLeadsOut for a lookup's answer, worked out once per answer (screens ask every frame) and
// said once per path.
bool answerLeadsOut(Lookup& lookup, const std::string& file) {
    if (lookup.judged != file) {
        lookup.judged = file;
        lookup.judgedOut = linkLeadsOut(file);
        if (lookup.judgedOut) refuse(file);
    }
    return lookup.judgedOut;
}

Lookup prepare(const std::string& path) {
    std::string wanted = slashes(path);
    const bool underRoot = !publicRoot.empty() && startsWith(lower(wanted), lower(publicRoot + "/"));
    // One name per file: "a//./b.png" and "a/b.png" are one name; "A/B.png" is another name of
    // the same file, found by the folder index and downloaded once.
    std::string relative;
    if (underRoot) {
        relative = wanted.substr(publicRoot.size() + 1);
        // An absolute path joined to the root stays what it is, refused below.
        if (relative.empty() || relative.front() != '/') relative = canonicalAssetPath(std::move(relative));
        wanted = publicRoot + "/" + relative;
    }
    Lookup lookup{false, underRoot, std::move(relative), {}, fileQuery(wanted), std::nullopt};
    // The file system would cut the name at a NUL and look up something else.
    if (hasControlChar(wanted)) {
        refuse(wanted);
        lookup.refused = true;
        return lookup;
    }
    lookup.key = assetFileKey(lookup.relative);
    if (lookup.underRoot && !platform::isSafeRelativePath(lookup.relative)) {
        refuse(wanted);
        lookup.refused = true;
        return lookup;
    }
    // Downloads land under the public root itself when both are one folder, and that is looked at anyway.
    if (lookup.underRoot && !downloadRoot.empty() && downloadRoot != publicRoot) {
        std::optional<std::string> inDownloads = platform::confinePath(downloadRoot, lookup.relative);
        if (inDownloads) lookup.downloaded = fileQuery(*inDownloads);
    }
    return lookup;
}

// An ended download's result is kept for the name it asked for (a failure is not tried again);
// the oldest kept are forgotten past kMaxFinished.
void remember(const std::string& name, const Result& result) {
    if (finished.insert_or_assign(name, result).second) finishedOrder.push_back(name);
    while (finishedOrder.size() > kMaxFinished) {
        finished.erase(finishedOrder.front());
        finishedOrder.pop_front();
    }
}

// Downloads whose tasks have ended leave running: their slots are free and nothing walks them.
void collectEnded() {
    std::vector<std::string> keys;
    {
        std::lock_guard<std::mutex> lock(endedMutex);
        if (ended.empty()) return;
        keys.swap(ended);
    }
    std::vector<std::string> notYet;
    for (const std::string& key : keys) {
        auto it = running.find(key);
        if (it == running.end()) continue;
        // Told a moment before the task's result is set.
        if (!tasks::ready(it->second.task)) {
            notYet.push_back(key);
            continue;
        }
        remember(it->second.relative, it->second.task.get());
        running.erase(it);
    }
    if (notYet.empty()) return;
    std::lock_guard<std::mutex> lock(endedMutex);
    ended.insert(ended.end(), notYet.begin(), notYet.end());
}

// The name a download stores under: its folders as they already are in the download root, in
// whatever case, so a name cased otherwise makes no folders of its own and one folder listing
// serves every spelling. The server is asked for the name as it was asked.
std::string storedName(const std::string& relative) {
    const size_t last = relative.rfind('/');
    if (last == std::string::npos || downloadRoot.empty()) return relative;
    std::string head = relative.substr(0, last);
    std::string tail = relative.substr(last);
    const std::string prefix = downloadRoot + "/";
    while (!head.empty()) {
        const std::string found = folderIndex().existingFolder(prefix + head);
        if (!found.empty()) {
            if (!startsWith(found, prefix)) return relative;
            return found.substr(prefix.size()) + tail;
        }
        const size_t slash = head.rfind('/');
        if (slash == std::string::npos) break;
        tail = head.substr(slash) + tail;
        head.resize(slash);
    }
    return relative;
}

} // namespace

void init(const std::string& publicRootIn, const char* webBaseIn, const std::string& downloadRootIn) {
    // Start from a clean state: the program calls this once, tests call it per case.
    for (auto& entry : running)
        if (entry.second.task.valid()) entry.second.task.wait();
    running.clear();
    finished.clear();
    finishedOrder.clear();
    {
        std::lock_guard<std::mutex> lock(endedMutex);
        ended.clear();
    }
    refused.clear();
    lookups.clear();
    lookupsRenewedAt = {};
    folderIndex().clear();
    lastQueueWarning = {};
    startWindow = {};
    startedInWindow = 0;
    startsHeldSaid = false;
    halted.store(false);
    stopping.store(false);
    discardedBytes.store(0);
    {
        std::lock_guard<std::mutex> lock(sweptMutex);
        sweptFolders.clear();
    }

    publicRoot = trimTrailingSlashes(publicRootIn);
    downloadRoot = trimTrailingSlashes(downloadRootIn);
    webBase = webBaseIn ? webBaseIn : "";
    if (!webBase.empty() && webBase.back() != '/') webBase += '/';
    if (!downloadRoot.empty()) platform::removeConfined(downloadRoot, kOldLedgerName);
}

std::string normalizePath(const Config& config, const std::string& webPath) {
    const std::string path = webAssetPath(webPath);
    std::string root = config.public_root;
    if (!root.empty() && root.back() != '/' && root.back() != '\\') root += '/';
    return root + path;
}

int request(const std::string& path, std::string& out) {
    auto known = lookups.find(path);
    std::optional<Lookup> unkept;
    if (known == lookups.end() && lookups.size() >= kMaxLookups) {
        const auto now = std::chrono::steady_clock::now();
        if (now - lookupsRenewedAt >= kLookupRenewal) {
            lookups.clear();
            lookupsRenewedAt = now;
        } else {
            unkept = prepare(path);
        }
    }
    if (known == lookups.end() && lookups.size() < kMaxLookups) known = lookups.emplace(path, prepare(path)).first;
    Lookup& lookup = known == lookups.end() ? *unkept : known->second;
    if (lookup.refused) return 2;

    const std::string& local = folderIndex().findFile(lookup.local);
    if (!local.empty()) {
        if (answerLeadsOut(lookup, local)) return 2;
        out = local;
        return 0;
    }
    // Without a download root the files would land in the current folder.
    if (publicRoot.empty() || webBase.empty() || downloadRoot.empty() || !lookup.underRoot) return 2;
    const std::string& relative = lookup.relative;
    collectEnded();

    auto done = finished.find(relative);
    if (done != finished.end()) {
        out = done->second.path;
        return done->second.status;
    }

    if (lookup.downloaded) {
        const std::string& downloaded = folderIndex().findFile(*lookup.downloaded);
        if (!downloaded.empty()) {
            if (answerLeadsOut(lookup, downloaded)) return 2;
            out = downloaded;
            return 0;
        }
    }

    auto active = running.find(lookup.key);
    if (active != running.end()) {
        if (!tasks::ready(active->second.task)) return 1;
        Result result = active->second.task.get();
        const std::string asked = std::move(active->second.relative);
        running.erase(active);
        remember(asked, result);
        // A file that landed serves every spelling; a name the server lacked says nothing of
        // another spelling, which is asked for below.
        if (asked == relative || result.status == 0) {
            out = result.path;
            return result.status;
        }
    }

    // Said once when it happened; every later name is missing without a word.
    if (halted.load()) return 2;

    // Ended downloads leave running when their task says so, so what is left is busy.
    if (running.size() < (bulkDepth > 0 ? kMaxDownloads - kKeptFromBulk : kMaxDownloads)) {
        const auto now = std::chrono::steady_clock::now();
        if (now - startWindow >= kNewDownloadsWindow) {
            startWindow = now;
            startedInWindow = 0;
            startsHeldSaid = false;
        }
        size_t perMinute = 0;
        {
            std::lock_guard<std::mutex> lock(fetchLimitsMutex);
            perMinute = fetchLimits.newDownloadsPerMinute;
        }
        if (startedInWindow >= perMinute) {
            if (!startsHeldSaid)
                logWarn("Asset-Downloads: " + std::to_string(perMinute) +
                        " Dateien in einer Minute gestartet, weitere warten auf die nächste Minute");
            startsHeldSaid = true;
            return 1;
        }
        ++startedInWindow;
        const std::string stored = storedName(relative);
        logInfo("Asset-Download startet: " + relative);
        const std::string key = lookup.key;
        running[key] = Running{relative, tasks::run([name = relative, stored, key] {
                                   Result result = fetch(name, stored);
                                   std::lock_guard<std::mutex> lock(endedMutex);
                                   ended.push_back(key);
                                   return result;
                               })};
        return 1;
    }

    auto now = std::chrono::steady_clock::now();
    if (now - lastQueueWarning > kQueueWarnInterval) {
        lastQueueWarning = now;
        std::string text = "Asset-Warteschlange voll, wartet: " + relative + " | laufend:";
        for (auto& entry : running)
            if (!tasks::ready(entry.second.task)) text += " " + entry.second.relative;
        logWarn(text);
    }
    return 1;
}

// Running downloads end at once (nothing of theirs is stored) before their tasks are waited for,
// so exit never waits for a slow server; later requests download again.
void shutdown() {
    stopping.store(true);
    // A download that a stuck file system holds must not hold the exit.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(shutdownWait.load());
    std::string late;
    for (auto& [key, entry] : running)
        if (entry.task.valid() && entry.task.wait_until(deadline) != std::future_status::ready) late += " " + entry.relative;
    // Their tasks finish on their own; the flag stays set for them.
    if (!late.empty()) logWarn("Asset-Downloads beim Beenden nicht abgewartet:" + late);
    running.clear();
    stopping.store(halted.load() || !late.empty());
}

BulkRequests::BulkRequests() { ++bulkDepth; }
BulkRequests::~BulkRequests() { --bulkDepth; }

void setDiscardBudget(uint64_t bytes) { discardBudget.store(bytes); }

void setShutdownWait(std::chrono::milliseconds wait) { shutdownWait.store(wait.count()); }

void setDiskSpaceQuery(DiskSpaceQuery query) {
    std::lock_guard<std::mutex> lock(diskSpaceMutex);
    diskSpaceQuery = std::move(query);
}

void setDroppedLineClock(std::function<double()> clock) { droppedLines().setClock(std::move(clock)); }

void setFetchLimits(const FetchLimits& limits) {
    std::lock_guard<std::mutex> lock(fetchLimitsMutex);
    fetchLimits = limits;
}

Result download(const std::string& relativePath) { return fetch(relativePath, relativePath); }

namespace {

Result fetch(const std::string& relativePath, const std::string& storedPath) {
    auto start = std::chrono::steady_clock::now();
    for (const std::string* path : {&relativePath, &storedPath})
        if (!platform::isSafeRelativePath(*path)) {
            logWarn("Asset-Pfad abgelehnt: " + printableForLog(*path));
            return {2, ""};
        }

    FetchLimits limits;
    {
        std::lock_guard<std::mutex> lock(fetchLimitsMutex);
        limits = fetchLimits;
    }
    // The exit ends a download (this module's shutdown, or Http::abortAll before it): the server
    // may well have the file, so that says nothing of a missing asset.
    const auto endedByExit = [] { return stopping.load() || Http::aborting(); };
    // The names stored differ from those asked for only in the case of folders, so the two lists
    // pair up.
    const std::vector<std::string> asked = candidates(relativePath);
    const std::vector<std::string> stored = candidates(storedPath);
    for (size_t i = 0; i < asked.size() && i < stored.size(); ++i) {
        const std::string& candidate = asked[i];
        const std::string& storedName = stored[i];
        if (endedByExit()) break;
        std::optional<std::string> confined = platform::confinePath(downloadRoot, storedName);
        if (!confined) continue;
        // The root itself is the configured folder, made on the first download of a fresh install.
        std::error_code ec;
        fs::create_directories(toPath(downloadRoot), ec);
        if (!aboveFloor()) break;

        // A temporary name of its own per task: downloads of x.png and x.webp share candidates and
        // would otherwise write the same ".part" file at once.
        const std::string partName = storedName + "." + std::to_string(::getpid()) + "-" +
                                     std::to_string(partCounter.fetch_add(1)) + kPartSuffix;
        sweepOnce(partName);
        // The folder the file lands in, and its temporary file beside it.
        const fs::path target = toPath(*confined);
        const std::string folder = slashes(toUtf8(target.parent_path()));
        const std::string targetName = slashes(toUtf8(target.filename()));
        const std::string partBase = baseName(partName);
        // Opened from the download root down: a planted link cannot lead the file elsewhere.
        platform::ConfinedWrite file;
        {
            FolderIndex::OwnChange opening(folderIndex(), folder);
            file = platform::openConfinedForWrite(downloadRoot, partName);
            if (file.fd >= 0) opening.done(partBase, {});
        }
        if (file.fd < 0) {
            if (stopsEveryWrite(file.errorNumber)) {
                haltWrite(file.errorNumber);
                break;
            }
            logWarn("Asset nicht schreibbar: " + printableForLog(partName) + " (" + file.error + ")");
            continue;
        }
        // The body goes straight to the file: six downloads at once hold no file in memory. The
        // disk is measured again as it grows.
        size_t measuredAt = 0;
        HttpDownloadLimits transfer{long(limits.perName.count()), limits.lowSpeedBytes, limits.lowSpeedSeconds, &stopping,
                                    file.fd, [&measuredAt](size_t total) {
                                        if (total - measuredAt < kFreeSpaceCheckBytes) return true;
                                        measuredAt = total;
                                        return aboveFloor();
                                    }};
        const size_t sizeLimit = assetSizeLimit(candidate);
        HttpResponse reply = httpDownload(webBase + urlPath(candidate), transfer, sizeLimit);
        const uint64_t written = writtenBytes(file.fd);
        const int closeError = ::close(file.fd) == 0 ? 0 : errno;
        if (reply.error == kDownloadNoRoom) { // said by the floor's line
            discard(folder, partName, written);
            break;
        }
        if (reply.error == "Antwort zu gross") {
            discard(folder, partName, written);
            dropped("Asset verworfen, größer als " + std::to_string(sizeLimit) + " Bytes: " + printableForLog(candidate));
            continue;
        }
        if (closeError != 0 || reply.error == "Datei nicht schreibbar") {
            discard(folder, partName, written);
            const int error = closeError != 0 ? closeError : reply.writeError;
            // The disk took part of the file and no more: every other name would fare the same.
            if (stopsEveryWrite(error)) {
                haltWrite(error);
                break;
            }
            logWarn("Asset nicht schreibbar: " + printableForLog(partName) + " (" + std::strerror(error) + ")");
            continue;
        }
        if (!reply.error.empty() || reply.status < 200 || reply.status > 299 || reply.storedBytes == 0) {
            discard(folder, partName, written);
            continue;
        }
        // Servers answer unknown paths with their error page; that is no asset.
        if (reply.body.rfind("<!DOCTYPE", 0) == 0 || reply.body.rfind("<html", 0) == 0) {
            discard(folder, partName, written);
            continue;
        }
        // A picture is kept only when it is one: 32 MiB of zeros under a picture's name would
        // otherwise stay in the data folder for good.
        if (pictureName(candidate) &&
            !pictureHeader(reinterpret_cast<const unsigned char*>(reply.body.data()), reply.body.size())) {
            dropped("Asset verworfen, kein Bild: " + printableForLog(candidate));
            discard(folder, partName, written);
            continue;
        }

        // The folder's listing takes the file in: names waiting there need not read it again.
        int renameError = 0;
        {
            FolderIndex::OwnChange landing(folderIndex(), folder);
            renameError = platform::renameConfined(downloadRoot, partName, storedName);
            if (renameError != 0) platform::removeConfined(downloadRoot, partName);
            landing.done(renameError == 0 ? targetName : std::string(), partBase);
        }
        if (renameError != 0) {
            if (stopsEveryWrite(renameError)) {
                haltWrite(renameError);
                break;
            }
            continue;
        }
        logInfo("Asset vom Server geladen: " + candidate + " (" + secondsText(start) + ")");
        return {0, slashes(toUtf8(target))};
    }

    // Downloads that the data folder ended were said once for all of them; one the exit ended
    // found nothing missing.
    if (halted.load() || endedByExit()) return {2, ""};
    logWarn("Asset fehlt lokal und auf dem Server: " + relativePath + " (" + secondsText(start) + ")");
    return {2, ""};
}

} // namespace

size_t assetSizeLimit(const std::string& relativePath) {
    const std::string ext = extensionOf(relativePath);
    if (ext.empty()) return kOtherAssetMaxBytes;
    struct Kind {
        std::initializer_list<const char*> extensions;
        size_t limit;
    };
    static const Kind kinds[] = {
        {kPictureExtensions, kPictureMaxBytes},
        {{"mp3", "ogg", "oga", "wav", "opus", "flac", "m4a", "aac"}, kSoundMaxBytes},
        {{"glb", "gltf", "bin", "drc"}, kModelMaxBytes},
        {{"ttf", "otf", "ttc", "woff", "woff2"}, kFontMaxBytes},
        // Every container the clip player opens.
        {{"mp4", "m4v", "mov", "3gp", "3g2", "mj2", "wmv", "asf", "webm", "mkv", "ogv", "avi", "y4m"}, kVideoMaxBytes},
    };
    for (const Kind& kind : kinds)
        for (const char* e : kind.extensions)
            if (ext == e) return kind.limit;
    return kOtherAssetMaxBytes;
}

std::vector<std::string> candidates(const std::string& path) {
    std::vector<std::string> list{path};
    size_t dot = path.rfind('.');
    size_t slash = path.rfind('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return list;
    std::string ext = lower(path.substr(dot));
    static const char* const images[] = {".webp", ".png", ".jpg", ".jpeg"};
    bool isImage = false;
    for (const char* e : images)
        if (ext == e) isImage = true;
    if (!isImage) return list;
    std::string stem = path.substr(0, dot);
    for (const char* e : images)
        if (ext != e) list.push_back(stem + e);
    return list;
}

std::string findLocal(const std::string& path) {
    FileQuery query = fileQuery(path);
    const std::string found = folderIndex().findFile(query);
    return found.empty() || linkLeadsOut(found) ? std::string() : found;
}

size_t folderScans() { return folderIndex().scans(); }

std::string urlPath(const std::string& relativePath) {
    std::string out;
    size_t start = 0;
    for (;;) {
        size_t slash = relativePath.find('/', start);
        out += Http::urlEncode(relativePath.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
        if (slash == std::string::npos) break;
        out += '/';
        start = slash + 1;
    }
    return out;
}

std::string slashes(std::string text) {
    for (char& c : text)
        if (c == '\\') c = '/';
    return text;
}

std::filesystem::path toPath(const std::string& utf8) { return std::filesystem::path(utf8); }

std::string toUtf8(const std::filesystem::path& path) { return path.string(); }

std::string secondsText(std::chrono::steady_clock::time_point start) {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    // Fixed six decimals like "%f", but never with the locale's decimal comma.
    char buffer[64];
    auto res = std::to_chars(buffer, buffer + sizeof buffer, double(ms) / 1000.0, std::chars_format::fixed, 6);
    return std::string(buffer, res.ptr) + " s";
}

} // namespace assets
