#include "app/assets.h"

#include "app/asset_fetch_limits.h"
#include "app/asset_index.h"
#include "app/config.h"
#include "app/http_download.h"
#include "app/line_limit.h"
#include "app/log.h"
#include "app/picture_header.h"
#include "app/tasks.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/safe_path.h"

#include <atomic>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <sstream>
#include <sys/stat.h>
#include <future>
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
constexpr auto kQueueWarnInterval = std::chrono::seconds(5);
// Paths whose checks are kept; past this many the memory is given back and they are made again.
constexpr size_t kMaxLookups = 8192;
// In the download root: what downloads have kept there over every run, and the temporary files of
// the downloads under way, so that the next start removes those of a run that was killed.
constexpr const char* kLedgerName = ".download_ledger";
// A ledger lists the few downloads of the runs under way; more entries than this are not read.
constexpr size_t kLedgerPartsRead = 64;

// What a requested path stands for, worked out once: screens ask for the same pictures every
// frame, and a picture still downloading is asked for until it lands.
struct Lookup {
    bool refused = false;
    bool underRoot = false;
    std::string relative; // below the public root
    FileQuery local;
    std::optional<FileQuery> downloaded; // the same names below the download root, when that differs
};

std::string publicRoot;
std::string webBase;
std::string downloadRoot;
std::unordered_map<std::string, std::future<Result>> running;
std::unordered_map<std::string, Result> finished;
std::unordered_set<std::string> refused;
std::unordered_map<std::string, Lookup> lookups;
std::chrono::steady_clock::time_point lastQueueWarning{};
std::atomic<unsigned long> partCounter{0};
// Set by shutdown while it waits, and for the rest of the run once the data folder takes no more:
// running downloads end at once and try no further names.
std::atomic<bool> stopping{false};
// The data folder takes no more this run: the budget is spent or the disk is full.
std::atomic<bool> halted{false};
std::atomic<uint64_t> downloadBudget{kDownloadBudgetBytes};
// What counts against the budget: the ledger's total at the start, and every byte transferred since,
// kept or dropped.
std::atomic<uint64_t> spentBytes{0};

struct Ledger {
    std::mutex lock;
    uint64_t kept = 0;
    std::vector<std::pair<long, std::string>> parts; // process id, temporary name below the root
};

Ledger& ledger() {
    static Ledger l;
    return l;
}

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
    if (refused.insert(path).second) logWarn("Asset-Pfad abgelehnt: " + printableForLog(path));
}

// Said once: every name asked for later would fail the same way.
void halt(const std::string& why) {
    if (halted.exchange(true)) return;
    stopping.store(true);
    logWarn("Asset-Downloads angehalten, weitere Dateien fehlen bis zum nächsten Start: " + why);
}

void haltFull(const std::string& reason) {
    halt("Datenordner voll (" + printableForLog(downloadRoot) + ": " + reason + ")");
}

void haltBudget() {
    halt("Grenze von " + std::to_string(downloadBudget.load()) + " Bytes für den Datenordner erreicht");
}

// A file-size limit refuses a write as a full disk does.
bool diskFull(int error) { return error == ENOSPC || error == EDQUOT || error == EFBIG; }

void dropped(const std::string& line) {
    if (droppedLines().admit()) logWarn(line);
}

fs::path ledgerPath() { return toPath(downloadRoot + "/" + kLedgerName); }

// With the ledger's lock held.
bool saveLedger(std::string* error = nullptr) {
    Ledger& l = ledger();
    std::string text = "kept " + std::to_string(l.kept) + "\n";
    for (const auto& [pid, name] : l.parts) text += "part " + std::to_string(pid) + " " + name + "\n";
    return platform::writeFileAtomic(ledgerPath(), text, error);
}

bool processRuns(long pid) { return pid > 0 && pid != ::getpid() && (::kill(pid_t(pid), 0) == 0 || errno == EPERM); }

// Reads what earlier runs kept and removes the temporary files of downloads that no running
// process will finish; the data folder itself is not searched.
void openLedger() {
    Ledger& l = ledger();
    std::lock_guard<std::mutex> hold(l.lock);
    l.kept = 0;
    l.parts.clear();
    std::string text, why;
    if (!platform::readFile(ledgerPath(), text, platform::kReadFileMaxBytes, &why)) {
        if (!why.empty()) logWarn("Asset-Downloadbuch nicht lesbar, zählt von 0: " + why);
        return;
    }
    std::istringstream lines(text);
    std::string line;
    bool counted = false, stale = false;
    size_t partsRead = 0;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string word;
        fields >> word;
        if (word == "kept") {
            counted = static_cast<bool>(fields >> l.kept);
            if (!counted) l.kept = 0;
        } else if (word == "part" && partsRead < kLedgerPartsRead) {
            ++partsRead;
            long pid = 0;
            std::string name;
            fields >> pid >> std::ws;
            std::getline(fields, name);
            // Only what a download names: a temporary file below the root.
            if (name.size() <= 5 || name.compare(name.size() - 5, 5, ".part") != 0 || !platform::isSafeRelativePath(name))
                continue;
            if (processRuns(pid)) {
                l.parts.emplace_back(pid, name);
                continue;
            }
            std::error_code ec;
            fs::remove(toPath(downloadRoot + "/" + name), ec);
            stale = true;
        }
    }
    if (!counted) logWarn("Asset-Downloadbuch unlesbar, zählt von 0: " + printableForLog(slashes(toUtf8(ledgerPath()))));
    if (stale) saveLedger();
}

// A download's temporary file, listed before it is opened.
void recordPart(const std::string& name) {
    Ledger& l = ledger();
    std::lock_guard<std::mutex> hold(l.lock);
    l.parts.emplace_back(long(::getpid()), name);
    saveLedger();
}

// The temporary file is gone, or is about to become the file of keptBytes; false (with why) when
// that could not be written down.
bool forgetPart(const std::string& name, uint64_t keptBytes, std::string* why = nullptr) {
    Ledger& l = ledger();
    std::lock_guard<std::mutex> hold(l.lock);
    const long self = long(::getpid());
    std::erase_if(l.parts, [&](const auto& part) { return part.first == self && part.second == name; });
    l.kept += keptBytes;
    if (saveLedger(why)) return true;
    l.kept -= keptBytes;
    return false;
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

Lookup prepare(const std::string& path) {
    std::string wanted = slashes(path);
    Lookup lookup{false, false, {}, fileQuery(wanted), std::nullopt};
    // The file system would cut the name at a NUL and look up something else.
    if (hasControlChar(wanted)) {
        refuse(wanted);
        lookup.refused = true;
        return lookup;
    }
    lookup.underRoot = !publicRoot.empty() && startsWith(lower(wanted), lower(publicRoot + "/"));
    if (lookup.underRoot) lookup.relative = wanted.substr(publicRoot.size() + 1);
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

} // namespace

void init(const std::string& publicRootIn, const char* webBaseIn, const std::string& downloadRootIn) {
    // Start from a clean state: the program calls this once, tests call it per case.
    for (auto& entry : running)
        if (entry.second.valid()) entry.second.wait();
    running.clear();
    finished.clear();
    refused.clear();
    lookups.clear();
    folderIndex().clear();
    lastQueueWarning = {};
    halted.store(false);
    stopping.store(false);

    publicRoot = trimTrailingSlashes(publicRootIn);
    downloadRoot = trimTrailingSlashes(downloadRootIn);
    webBase = webBaseIn ? webBaseIn : "";
    if (!webBase.empty() && webBase.back() != '/') webBase += '/';
    if (!downloadRoot.empty()) openLedger();
    spentBytes.store(ledger().kept);
}

std::string normalizePath(const Config& config, const std::string& webPath) {
    std::string path = webPath;
    size_t lead = path.find_first_not_of("/\\");
    path.erase(0, lead == std::string::npos ? path.size() : lead);
    if (path.size() >= 7 && path.compare(0, 7, "public/") == 0) path.erase(0, 7);
    size_t query = path.find('?');
    if (query != std::string::npos) path.resize(query);
    std::string root = config.public_root;
    if (!root.empty() && root.back() != '/' && root.back() != '\\') root += '/';
    return root + path;
}

int request(const std::string& path, std::string& out) {
    auto known = lookups.find(path);
    if (known == lookups.end()) {
        if (lookups.size() >= kMaxLookups) lookups.clear();
        known = lookups.emplace(path, prepare(path)).first;
    }
    Lookup& lookup = known->second;
    if (lookup.refused) return 2;

    const std::string& local = folderIndex().findFile(lookup.local);
    if (!local.empty()) {
        out = local;
        return 0;
    }
    // Without a download root the files would land in the current folder.
    if (publicRoot.empty() || webBase.empty() || downloadRoot.empty() || !lookup.underRoot) return 2;
    const std::string& relative = lookup.relative;

    auto done = finished.find(relative);
    if (done != finished.end()) {
        out = done->second.path;
        return done->second.status;
    }

    if (lookup.downloaded) {
        const std::string& downloaded = folderIndex().findFile(*lookup.downloaded);
        if (!downloaded.empty()) {
            out = downloaded;
            return 0;
        }
    }

    auto active = running.find(relative);
    if (active != running.end()) {
        if (!tasks::ready(active->second)) return 1;
        Result result = active->second.get();
        running.erase(active);
        finished[relative] = result;
        out = result.path;
        return result.status;
    }

    // Said once when it happened; every later name is missing without a word.
    if (halted.load()) return 2;

    size_t busy = 0;
    for (auto& entry : running)
        if (!tasks::ready(entry.second)) ++busy;
    if (busy < kMaxDownloads) {
        logInfo("Asset-Download startet: " + relative);
        running[relative] = tasks::run([relative] { return download(relative); });
        return 1;
    }

    auto now = std::chrono::steady_clock::now();
    if (now - lastQueueWarning > kQueueWarnInterval) {
        lastQueueWarning = now;
        std::string text = "Asset-Warteschlange voll, wartet: " + relative + " | laufend:";
        for (auto& entry : running)
            if (!tasks::ready(entry.second)) text += " " + entry.first;
        logWarn(text);
    }
    return 1;
}

// Running downloads end at once (nothing of theirs is stored) before their tasks are waited for,
// so exit never waits for a slow server; later requests download again.
void shutdown() {
    stopping.store(true);
    for (auto& entry : running)
        if (entry.second.valid()) entry.second.wait();
    running.clear();
    stopping.store(halted.load());
}

void setDownloadBudget(uint64_t bytes) { downloadBudget.store(bytes); }

void setDroppedLineClock(std::function<double()> clock) { droppedLines().setClock(std::move(clock)); }

void setFetchLimits(const FetchLimits& limits) {
    std::lock_guard<std::mutex> lock(fetchLimitsMutex);
    fetchLimits = limits;
}

Result download(const std::string& relativePath) {
    auto start = std::chrono::steady_clock::now();
    if (!platform::isSafeRelativePath(relativePath)) {
        logWarn("Asset-Pfad abgelehnt: " + printableForLog(relativePath));
        return {2, ""};
    }

    FetchLimits limits;
    {
        std::lock_guard<std::mutex> lock(fetchLimitsMutex);
        limits = fetchLimits;
    }
    // One budget for every name: a slow server must not hold a download slot once per name.
    const auto deadline = start + limits.whole;
    for (const std::string& candidate : candidates(relativePath)) {
        if (stopping.load()) break;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            logWarn("Asset-Download: Zeit für " + relativePath + " abgelaufen (" + secondsText(start) + ")");
            break;
        }
        std::optional<std::string> confined = platform::confinePath(downloadRoot, candidate);
        if (!confined) continue;

        // A temporary name of its own per task: downloads of x.png and x.webp share candidates and
        // would otherwise write the same ".part" file at once.
        const std::string partName =
            candidate + "." + std::to_string(::getpid()) + "-" + std::to_string(partCounter.fetch_add(1)) + ".part";
        fs::path part = toPath(downloadRoot + "/" + partName);
        std::error_code ec;
        // Opened from the download root down: a planted link cannot lead the file elsewhere. The
        // root itself is the configured folder, made on the first download of a fresh install.
        fs::create_directories(toPath(downloadRoot), ec);
        // What is left of the budget bounds the body too.
        const size_t kindLimit = assetSizeLimit(candidate);
        const uint64_t spent = spentBytes.load(), budget = downloadBudget.load();
        const size_t sizeLimit = size_t(std::min<uint64_t>(kindLimit, spent < budget ? budget - spent : 0));
        if (sizeLimit == 0) {
            haltBudget();
            break;
        }
        recordPart(partName);
        auto drop = [&] {
            std::error_code ignored;
            fs::remove(part, ignored);
            forgetPart(partName, 0);
        };
        platform::ConfinedWrite file = platform::openConfinedForWrite(downloadRoot, partName);
        if (file.fd < 0) {
            drop();
            if (diskFull(file.errorNumber)) {
                haltFull(file.error);
                break;
            }
            logWarn("Asset nicht schreibbar: " + printableForLog(partName) + " (" + file.error + ")");
            continue;
        }
        // The body goes straight to the file: six downloads at once hold no file in memory.
        const HttpDownloadLimits transfer{long(left.count()), limits.lowSpeedBytes, limits.lowSpeedSeconds, &stopping, file.fd};
        HttpResponse reply = httpDownload(webBase + urlPath(candidate), transfer, sizeLimit);
        // Every byte that reached the disk counts, also of a file that is dropped.
        const uint64_t written = writtenBytes(file.fd);
        const bool withinBudget = spentBytes.fetch_add(written) + written <= budget;
        const bool closed = ::close(file.fd) == 0;
        if (reply.error == "Antwort zu gross") {
            drop();
            if (sizeLimit < kindLimit) {
                haltBudget();
                break;
            }
            dropped("Asset verworfen, größer als " + std::to_string(sizeLimit) + " Bytes: " + printableForLog(candidate));
            continue;
        }
        // The disk took part of the file and no more (or lost it): every other name would too.
        if (!closed || reply.error == "Datei nicht schreibbar") {
            drop();
            haltFull("Schreiben fehlgeschlagen");
            break;
        }
        if (!closed || !reply.error.empty() || reply.status < 200 || reply.status > 299 || reply.storedBytes == 0) {
            drop();
            continue;
        }
        // Servers answer unknown paths with their error page; that is no asset.
        if (reply.body.rfind("<!DOCTYPE", 0) == 0 || reply.body.rfind("<html", 0) == 0) {
            drop();
            continue;
        }
        // A picture is kept only when it is one: 32 MiB of zeros under a picture's name would
        // otherwise stay in the data folder for good.
        if (pictureName(candidate) &&
            !pictureHeader(reinterpret_cast<const unsigned char*>(reply.body.data()), reply.body.size())) {
            dropped("Asset verworfen, kein Bild: " + printableForLog(candidate));
            drop();
            continue;
        }
        if (!withinBudget) {
            drop();
            haltBudget();
            break;
        }
        // Written down before the file is in place: a kept file the count missed would let the
        // folder grow past the budget over later runs.
        std::string why;
        if (!forgetPart(partName, written, &why)) {
            std::error_code ignored;
            fs::remove(part, ignored);
            haltFull(why);
            break;
        }

        fs::path target = toPath(*confined);
        fs::rename(part, target, ec);
        if (ec) {
            {
                Ledger& l = ledger();
                std::lock_guard<std::mutex> hold(l.lock);
                l.kept -= std::min<uint64_t>(l.kept, written);
                saveLedger();
            }
            std::error_code ignored;
            fs::remove(part, ignored);
            if (diskFull(ec.value())) {
                haltFull(ec.message());
                break;
            }
            continue;
        }
        // The folder's listing may predate the file by less than its time stamp's resolution.
        folderIndex().invalidate(slashes(toUtf8(target.parent_path())));
        logInfo("Asset vom Server geladen: " + candidate + " (" + secondsText(start) + ")");
        return {0, slashes(toUtf8(target))};
    }

    // Downloads that the data folder ended were said once for all of them.
    if (halted.load()) return {2, ""};
    logWarn("Asset fehlt lokal und auf dem Server: " + relativePath + " (" + secondsText(start) + ")");
    return {2, ""};
}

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
        {{"mp4", "m4v", "webm", "mkv", "ogv", "mov", "avi"}, kVideoMaxBytes},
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
    return folderIndex().findFile(query);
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
