// The data step of an update run: manifest, patch index, compare pass and four download workers.
#include "launcher/updater.h"

#include "app/assets.h"
#include "app/json_read.h"
#include "app/log.h"
#include "app/settings_file.h"
#include "platform/digest.h"
#include "platform/files.h"
#include "platform/safe_path.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <system_error>
#include <unordered_set>

namespace fs = std::filesystem;

namespace {

// Refused manifest entries: the first few of each cause are named, the rest only counted, so a
// manifest of a million bad paths cannot fill the log.
class RefusalLog {
public:
    void add(const std::string& cause, const std::string& what) {
        if (++counts_[cause] <= kNamed) logWarn("[launcher] " + cause + ": " + printableForLog(what));
    }
    ~RefusalLog() {
        for (const auto& [cause, n] : counts_)
            if (n > kNamed) logWarn("[launcher] " + cause + ": " + std::to_string(n - kNamed) + " weitere");
    }

private:
    static constexpr int64_t kNamed = 20;
    std::map<std::string, int64_t> counts_;
};

} // namespace

namespace {

// Seconds between 1601-01-01 and 1970-01-01: the index keeps file times in the 1601 epoch.
constexpr int64_t kEpochDelta = 11644473600LL;
constexpr int kWorkers = 4;

} // namespace

namespace {

int64_t writeTimeOf(const struct stat& st) {
    return (int64_t(st.st_mtim.tv_sec) + kEpochDelta) * 10000000LL + int64_t(st.st_mtim.tv_nsec) / 100;
}

// The files of the compare pass that need a digest, hashed by the workers while the updater's
// thread takes the results in manifest order, so progress and the fetch list read as if one
// thread had done it all.
struct HashPass {
    std::vector<size_t> files; // positions in the manifest list
    std::vector<std::string> digests;
    std::vector<char> done;
    std::atomic<size_t> next{0};
    size_t ready = 0;             // digests 0 .. ready-1 are all done
    size_t wakeAt = SIZE_MAX;     // the updater's thread waits until ready reaches this
    int workersLeft = 0;
    std::mutex mutex;
    std::condition_variable changed;
};

// The updater's thread is woken when this many more digests in a row are done, not for each:
// thousands of wake-ups cost it more than its own share of the pass.
constexpr size_t kWakeBatch = 32;

// Each share of the stat pass holds at least this many files: starting a worker costs about as
// much as this many stats, so a list under twice this stays on the updater's thread alone.
constexpr size_t kMinStatShare = 256;

// Calls work(from, to) for up to kWorkers shares of [0, count) at once, the first on this thread,
// and returns when all are done. A worker that cannot be started leaves its share to this thread.
template <class Work>
void runInStatShares(size_t count, Work&& work) {
    const size_t shares = std::clamp<size_t>(count / kMinStatShare, 1, kWorkers);
    const size_t each = (count + shares - 1) / shares;
    std::vector<std::thread> threads;
    std::vector<std::pair<size_t, size_t>> leftOver;
    for (size_t s = 1; s < shares; ++s) {
        const size_t from = s * each, to = std::min(count, from + each);
        if (from >= to) break;
        try {
            threads.emplace_back([&work, from, to] { work(from, to); });
        } catch (const std::system_error&) {
            leftOver.emplace_back(from, to);
        }
    }
    work(0, std::min(count, each));
    for (const auto& [from, to] : leftOver) work(from, to);
    for (std::thread& t : threads) t.join();
}

} // namespace

int64_t fileWriteTime(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return 0;
    return writeTimeOf(st);
}

bool isAcceptableDataPath(const std::string& path) {
    if (path.empty() || path.find("..") != std::string::npos || path.front() == '/' || path.front() == '\\' ||
        path.find(':') != std::string::npos)
        return false;
    // A backslash inside is a folder separator, as everywhere a path from outside is read; no NUL or
    // control character anywhere: the path must stay under the data root.
    return platform::isSafeRelativePath(turnedDataPath(path));
}

std::string turnedDataPath(std::string path) {
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

PatchIndex loadPatchIndex(const fs::path& path) {
    std::string text;
    // A real game's data folder is far larger than any settings file: the index has the lists' bound.
    if (!readSettingsText(path, text, "Patch-Index", nullptr, kMaxListBytes)) return {};
    return readPatchIndexText(text);
}

namespace {

// Appends text as a JSON string: printable ASCII as it stands, anything else through the JSON
// library's escaping (text that is not UTF-8 has its bad bytes replaced).
void appendJsonText(std::string& out, const std::string& text) {
    const bool plain = std::all_of(text.begin(), text.end(), [](char ch) {
        const auto c = static_cast<unsigned char>(ch);
        return c >= 0x20 && c < 0x7f && c != '"' && c != '\\';
    });
    if (!plain) {
        out += Json(text).dump(-1, ' ', false, Json::error_handler_t::replace);
        return;
    }
    out += '"';
    out += text;
    out += '"';
}

void appendNumber(std::string& out, int64_t value) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, size_t(end - digits));
}

} // namespace

bool Updater::savePatchIndex(const PatchIndex& index) {
    // Written straight from the entries: building a JSON document of them first cost more than the
    // rest of the save.
    std::string text;
    text.reserve(index.size() * 100 + 2);
    text += '{';
    for (const auto& [path, e] : index) {
        if (text.size() > 1) text += ',';
        appendJsonText(text, path);
        text += ":[";
        appendNumber(text, e.size);
        text += ',';
        appendNumber(text, e.lastWrite);
        text += ',';
        appendJsonText(text, e.md5);
        text += ']';
    }
    text += '}';
    // An index the next run refuses would have every file hashed again on every run.
    if (text.size() > kMaxListBytes) return false;
    // Written beside the index and renamed over it: a crash never leaves half an index. Without
    // the index every file is only hashed once more, so the save does not wait for the disk.
    platform::writeFileAtomic(patchIndexPath_, text, nullptr, platform::FileAccess::Shared, platform::FileSync::Cache);
    return true;
}

void Updater::savePatchIndexFor(PatchIndex& index, const std::vector<DataFile>& files) {
    if (savePatchIndex(index)) return;
    std::unordered_set<std::string_view> listed;
    listed.reserve(files.size());
    for (const DataFile& f : files) listed.insert(f.path);
    const size_t before = index.size();
    std::erase_if(index, [&listed](const auto& entry) { return !listed.contains(entry.first); });
    logWarn("[launcher] Patch-Index zu groß: " + std::to_string(before - index.size()) +
            " Einträge nicht mehr gelisteter Dateien verworfen");
    if (!savePatchIndex(index)) logWarn("[launcher] Patch-Index zu groß, nicht gespeichert");
}

void Updater::updateDataFiles() {
    std::string body, error;
    if (!httpGetText(apiBase_ + "client/launcher.php?action=manifest", body, error, cancel, retryPause_)) {
        if (cancel.load()) return;
        logWarn("[launcher] Manifest nicht ladbar: " + error);
        setStatus("Patch-Server nicht erreichbar: " + error);
        setState(UpdaterState::Error);
        return;
    }
    std::vector<DataFile> listed;
    const bool readable = readManifestText(body, listed);
    body.clear();
    body.shrink_to_fit();
    if (!readable) {
        setStatus("Ungültige Antwort vom Patch-Server.");
        setState(UpdaterState::Error);
        return;
    }

    std::vector<DataFile> files;
    files.reserve(listed.size());
    // Positions in files, hashed by path: the strings themselves move when files grows.
    auto pathHash = [&files](size_t i) { return std::hash<std::string>()(files[i].path); };
    auto samePath = [&files](size_t a, size_t b) { return files[a].path == files[b].path; };
    std::unordered_set<size_t, decltype(pathHash), decltype(samePath)> seen(listed.size(), pathHash, samePath);
    RefusalLog refused;
    for (DataFile& e : listed) {
        if (!isAcceptableDataPath(e.path)) {
            refused.add("Manifest-Pfad abgelehnt", e.path);
            continue;
        }
        // An entry of a shape no file can have is skipped without a line.
        if (e.size < 0) continue;
        files.push_back(DataFile{turnedDataPath(std::move(e.path)), e.size, std::move(e.md5)});
        // Two workers must never write the same file: a repeated path is taken once.
        if (!seen.insert(files.size() - 1).second) files.pop_back();
    }
    listed.clear();
    listed.shrink_to_fit();

    filesTotal = int32_t(files.size());
    logInfo("[launcher] Manifest: " + std::to_string(files.size()) + " Dateien");
    PatchIndex index = loadPatchIndex(patchIndexPath_);

    setState(UpdaterState::Checking);
    std::vector<const DataFile*> fetch;
    bool indexChanged = false;
    if (!compareDataFiles(files, index, fetch, indexChanged)) return;

    downloadsTotal = downloadsDone.load() + int32_t(fetch.size());
    // Saved after every pass, also one that added nothing: the file on disk may be missing or
    // hold members the load skipped, and the pass's view is the one the next run should start from.
    savePatchIndexFor(index, files);
    logInfo("[launcher] Zu laden: " + std::to_string(fetch.size()) + " Dateien, " + std::to_string(bytesTotal.load()) +
            " Bytes");

    if (!fetch.empty()) {
        setState(UpdaterState::Downloading);
        setStatus("Lade Updates …");
        // The workers open their files from the data root down; its folders below they make themselves.
        std::error_code ec;
        fs::create_directories(dataRoot_, ec);
        DownloadQueue queue{*this, std::move(fetch), index};
        std::vector<std::thread> workers;
        for (int i = 0; i < kWorkers; ++i) workers.emplace_back([this, &queue] { downloadWorker(queue); });
        for (std::thread& w : workers) w.join();
        savePatchIndexFor(index, files);
        if (cancel.load()) return;
    }

    setCurrentFile("");
    if (downloadsFailed.load() < 1) {
        setStatus("Alle Dateien sind aktuell.");
        logInfo("[launcher] Alles aktuell");
        setState(UpdaterState::Ready);
    } else {
        setStatus(std::to_string(downloadsFailed.load()) + " Datei(en) konnten nicht geladen werden.");
        setState(UpdaterState::Error);
    }
}

bool Updater::compareDataFiles(const std::vector<DataFile>& files, PatchIndex& index,
                               std::vector<const DataFile*>& fetch, bool& indexChanged) {
    // One stat a file gives both its size and its time; only files the index cannot vouch for are read.
    struct Local {
        bool sized = false; // present with the manifest's size
        int64_t lastWrite = 0;
        const std::string* cached = nullptr;
    };
    std::vector<Local> local(files.size());
    // Paths looked up from the data root's folder handle: the kernel walks only the manifest's part.
    const int root = ::open(dataRoot_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const PatchIndex& known = index;
    // Each share of the list is looked at by one worker: on a second run the stats are nearly all
    // of the pass, and each costs microseconds of kernel time that other cores can take a share of.
    runInStatShares(files.size(), [&](size_t from, size_t to) {
        for (size_t i = from; i < to && !cancel.load(); ++i) {
            const DataFile& f = files[i];
            struct stat st {};
            if (root < 0 || ::fstatat(root, f.path.c_str(), &st, 0) != 0 || !S_ISREG(st.st_mode) ||
                int64_t(st.st_size) != f.size)
                continue;
            Local& l = local[i];
            l.sized = true;
            l.lastWrite = writeTimeOf(st);
            auto cached = known.find(f.path);
            if (cached != known.end() && cached->second.size == f.size && cached->second.lastWrite == l.lastWrite)
                l.cached = &cached->second.md5;
        }
    });
    if (root >= 0) ::close(root);
    if (cancel.load()) return false;

    HashPass pass;
    std::vector<size_t> slotOf(files.size(), SIZE_MAX);
    for (size_t i = 0; i < files.size(); ++i) {
        if (!local[i].sized || local[i].cached) continue;
        slotOf[i] = pass.files.size();
        pass.files.push_back(i);
    }

    pass.digests.resize(pass.files.size());
    pass.done.assign(pass.files.size(), 0);
    std::vector<std::thread> workers;
    struct Joiner {
        std::vector<std::thread>& threads;
        ~Joiner() {
            for (std::thread& t : threads) t.join();
        }
    } joiner{workers};
    const int wanted = int(std::min<size_t>(kWorkers, pass.files.size()));
    pass.workersLeft = wanted;
    for (int w = 0; w < wanted; ++w) {
        try {
            workers.emplace_back([this, &pass, &files] {
                while (!cancel.load()) {
                    const size_t k = pass.next.fetch_add(1);
                    if (k >= pass.files.size()) break;
                    std::string md5 = hashFile_(dataRoot_ / files[pass.files[k]].path);
                    std::lock_guard<std::mutex> lock(pass.mutex);
                    pass.digests[k] = std::move(md5);
                    pass.done[k] = 1;
                    while (pass.ready < pass.done.size() && pass.done[pass.ready]) ++pass.ready;
                    if (pass.ready >= pass.wakeAt) pass.changed.notify_all();
                }
                std::lock_guard<std::mutex> lock(pass.mutex);
                --pass.workersLeft;
                pass.changed.notify_all();
            });
        } catch (const std::system_error& e) {
            logWarn(std::string("[launcher] Prüf-Thread nicht startbar: ") + e.what());
            std::lock_guard<std::mutex> lock(pass.mutex);
            pass.workersLeft -= wanted - w;
            break;
        }
    }

    size_t seenReady = 0;
    for (size_t i = 0; i < files.size(); ++i) {
        if (cancel.load()) return false;
        const DataFile& f = files[i];
        const Local& l = local[i];
        bool current = false;
        if (l.cached) {
            current = *l.cached == f.md5;
        } else if (l.sized) {
            const size_t k = slotOf[i];
            setCurrentFile(f.path);
            // Digests below seenReady are final and are read without the lock.
            if (k >= seenReady) {
                std::unique_lock<std::mutex> lock(pass.mutex);
                pass.wakeAt = std::min(k + kWakeBatch, pass.files.size());
                pass.changed.wait(lock, [&] { return pass.ready >= pass.wakeAt || pass.workersLeft == 0; });
                pass.wakeAt = SIZE_MAX;
                seenReady = pass.ready;
                if (!pass.done[k]) {
                    if (cancel.load()) return false;
                    // No worker could be started: this thread reads the file itself.
                    pass.digests[k] = hashFile_(dataRoot_ / f.path);
                    pass.done[k] = 1;
                }
            }
            index[f.path] = PatchIndexEntry{f.size, l.lastWrite, pass.digests[k]};
            indexChanged = true;
            current = pass.digests[k] == f.md5;
        }
        if (!current) {
            fetch.push_back(&f);
            bytesTotal += f.size;
        }
        if (++filesChecked % 25 == 0) setStatus("Prüfe Dateien …");
    }
    return true;
}

void Updater::downloadWorker(DownloadQueue& queue) {
    while (!cancel.load()) {
        int64_t i = queue.next.fetch_add(1);
        if (i >= int64_t(queue.list.size())) return;
        const DataFile& f = *queue.list[size_t(i)];
        setCurrentFile(f.path);
        const fs::path local = dataRoot_ / f.path;
        const fs::path part = withSuffix(local, ".lpart");
        std::error_code ec;
        const std::string url = webBase_ + assets::urlPath(f.path);

        std::string lastError;
        bool done = false;
        for (int attempt = 0; attempt < 3 && !done; ++attempt) {
            if (cancel.load()) return;
            TransferResult t = downloadToFile(url, dataRoot_, f.path + ".lpart", f.size, bytesDone, cancel);
            if (t.error == "Datei nicht schreibbar") {
                lastError = t.error;
                // Bytes written before the close failed are no progress.
                bytesDone -= t.written;
                // A refused path may lead through a planted link: nothing of it is removed.
                std::error_code ignored;
                if (t.opened) fs::remove(part, ignored);
                break;
            }
            if (cancel.load()) return; // the part file stays for the next run to overwrite
            if (!t.transported) {
                lastError = t.error;
            } else if (t.status != 200) {
                lastError = "HTTP " + std::to_string(t.status);
            } else if (t.written != f.size || platform::md5File(part) != f.md5) {
                lastError = "Prüfsumme falsch";
            } else {
                fs::rename(part, local, ec);
                if (ec) {
                    std::error_code ignored;
                    fs::remove(local, ignored);
                    fs::rename(part, local, ec);
                }
                if (!ec) done = true;
                else lastError = "Umbenennen fehlgeschlagen";
            }
            if (!done) {
                bytesDone -= t.written;
                std::error_code ignored;
                fs::remove(part, ignored);
            }
        }
        if (done) {
            std::lock_guard<std::mutex> lock(queue.mutex);
            queue.index[f.path] = PatchIndexEntry{f.size, fileWriteTime(local), f.md5};
            ++downloadsDone;
            continue;
        }
        if (cancel.load()) return;
        ++downloadsFailed;
        bytesDone += f.size;
        logWarn("[launcher] Download fehlgeschlagen: " + f.path + " (" + lastError + ")");
    }
}
