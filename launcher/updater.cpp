/*
 * Brings the installed program files in line with the patch server's list, on a worker thread that
 * start() launches and stop() cancels and joins. The worker reads the list with httpGetText,
 * compares it with the files in exeDir_ and loads what differs through downloadToFile into
 * ".lpart" files; a part takes its final name only after size, MD5 and detached signature all
 * match. Data files follow only when that step returned true. A new launcher is not put over the
 * installed one here: it waits under kPendingLauncher until applyLauncherUpdate checks it again
 * and swaps it in. Worker and callers share atomics such as cancel and bytesDone, and a few
 * strings guarded by mutex_.
 */
#include "launcher/updater.h"

#include "app/ascii_text.h"
#include "app/assets.h"
#include "app/json_read.h"
#include "app/log.h"
#include "platform/digest.h"
#include "platform/safe_path.h"
#include "platform/self_update.h"
#include "platform/signature.h"

#include <curl/curl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace fs = std::filesystem;

namespace {

const char* const kUserAgent = "VorlaneLauncher/0.1";
// A signature reply that would grow past this is cut off by appendText, so fetchSmall fails and
// the part is not installed.
constexpr size_t kMaxSignatureBytes = 1024;

// Whether the reply a transfer is receiving is refused by its status. Such a reply is judged by
// its status alone: its body is neither kept nor weighed against any size.
bool refusedByStatus(CURL* transfer) {
    // curl does not hand over the body of a redirect it follows, so the code seen from a write
    // function is that of the final reply. Anything but 200 is refused, 204 and 206 included.
    long status = 0;
    curl_easy_getinfo(transfer, CURLINFO_RESPONSE_CODE, &status);
    return status != 200;
}

// What appendText needs for one transfer. The pointers are borrowed from getText's caller and its
// own handle and only have to last until curl_easy_perform returns.
struct TextSink {
    std::string* body;
    size_t limit;
    const std::atomic<bool>* cancel;
    CURL* transfer;
    bool refused = false; // the reply's status is not 200: nothing of it is kept
};

// Returning less than was offered makes curl end the transfer with CURLE_WRITE_ERROR. Cancel,
// refused status and excess size all end that way, so refused and the cancel flag are what lets
// httpGetText tell them apart.
size_t appendText(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<TextSink*>(user);
    size_t n = size * count;
    if (sink->cancel->load()) return 0;
    if (refusedByStatus(sink->transfer)) {
        sink->refused = true;
        return 0;
    }
    // A piece is taken whole or not at all: with a limit of 1024 and 1000 bytes held, 24 more fit
    // and 25 end the transfer.
    if (sink->body->size() + n > sink->limit) return 0;
    sink->body->append(data, n);
    return n;
}

// A non-zero result aborts the transfer. curl calls this even while no data arrives, so a cancel
// also takes effect during connecting or a stall, when the write functions are not called.
int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<const std::atomic<bool>*>(user)->load() ? 1 : 0;
}

// State of one download attempt. written counts this attempt alone, while bytesDone runs on over
// all files; the caller subtracts written from it when the attempt is thrown away.
struct FileSink {
    FILE* file;
    std::atomic<int64_t>* bytesDone;
    int64_t written;
    int64_t limit;
    bool oversize;
    const std::atomic<bool>* cancel;
    CURL* transfer;
    bool refused; // the reply's status is not 200: nothing of it is written
};

// The transfer's write function: stops when cancelled, at a reply whose status refuses it, or
// when the server sends more than the list announced (a hostile or broken server must not fill
// the disk).
size_t writeToFileCallback(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<FileSink*>(user);
    if (sink->cancel->load()) return 0;
    if (refusedByStatus(sink->transfer)) {
        sink->refused = true;
        return 0;
    }
    size_t n = size * count;
    // Only excess is caught here: with 1000 bytes announced and 900 written, a piece of 101 is
    // refused whole and written stays 900. A file that ends too short passes, and
    // checkProgramFiles finds it by comparing written with the listed size.
    if (sink->written + int64_t(n) > sink->limit) {
        sink->oversize = true;
        return 0;
    }
    // A short write, as on a full disk, returns less than n and so stops curl. What did reach the
    // file is still counted, which keeps bytesDone and written in step for the later subtraction.
    size_t put = std::fwrite(data, 1, n, sink->file);
    sink->written += int64_t(put);
    sink->bytesDone->fetch_add(int64_t(put));
    return put;
}

// Used for leftovers that may not exist, so a failure is deliberately dropped.
void removeQuietly(const fs::path& path) {
    std::error_code ec;
    fs::remove(path, ec);
}

// One GET of a text into body (at most limit bytes); the transfer's code and the HTTP status.
struct TextGet {
    // Stays at this value when no curl handle could be made, which httpGetText takes as a reason
    // not to try again.
    CURLcode code = CURLE_FAILED_INIT;
    long status = 0;
    bool refused = false; // cut off at a status other than 200
};
// body may hold part of a text after a failure, so callers must look at code and status before
// using it.
TextGet getText(const std::string& url, std::string& body, size_t limit, bool acceptEncoding,
                const std::atomic<bool>& cancel) {
    TextGet result;
    body.clear();
    CURL* curl = curl_easy_init();
    if (!curl) return result;
    TextSink sink{&body, limit, &cancel, curl};
    setCurlCommonOptions(curl, url, false);
    // Covers the whole transfer, not just the connecting. Texts need it because the low-speed rule
    // in setCurlCommonOptions is set for downloads only.
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 45L);
    if (acceptEncoding) curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &appendText);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &onProgress);
    // curl wants a plain void pointer; onProgress casts it back to const and only reads the flag.
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(&cancel));
    result.code = curl_easy_perform(curl);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &result.status);
    curl_easy_cleanup(curl);
    result.refused = sink.refused;
    return result;
}

// The detached signature of a program file: no retries, at most a few bytes.
bool fetchSmall(const std::string& url, std::string& body, const std::atomic<bool>& cancel) {
    TextGet r = getText(url, body, kMaxSignatureBytes, false, cancel);
    return r.code == CURLE_OK && r.status == 200;
}

// root/name for writing, opened without following a link out of root; null (logged) when refused.
FILE* openBelow(const fs::path& root, const std::string& name) {
    // The data folder itself is the configured one; a fresh install has none yet.
    std::error_code ec;
    fs::create_directories(root, ec);
    platform::ConfinedWrite w = platform::openConfinedForWrite(root.string(), name);
    if (w.fd < 0) {
        logWarn("[launcher] Datei nicht schreibbar: " + printableForLog(name) + " (" + w.error + ")");
        return nullptr;
    }
    // On success the FILE owns the descriptor and fclose closes both. On failure it still belongs
    // to this function and would leak without the close.
    FILE* file = ::fdopen(w.fd, "wb");
    if (!file) ::close(w.fd);
    return file;
}

// The flush is checked explicitly because fclose runs as the deleter, where its result is lost;
// without it, bytes still in the buffer could fail to reach the disk unnoticed.
bool writeBytes(const fs::path& root, const std::string& name, const std::string& bytes) {
    std::unique_ptr<FILE, decltype(&std::fclose)> f(openBelow(root, name), &std::fclose);
    if (!f) return false;
    if (std::fwrite(bytes.data(), 1, bytes.size(), f.get()) != bytes.size()) return false;
    return std::fflush(f.get()) == 0;
}

} // namespace

// Settings shared by texts and downloads. curl copies string options, so url need not outlive the
// call. The caller still has to set its write and progress functions and, for texts, a time limit.
void setCurlCommonOptions(CURL* curl, const std::string& url, bool isDownload) {
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    // A redirect may lead to another web address, never to file:, ftp: or the like.
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 20L);
    curl_easy_setopt(curl, CURLOPT_IPRESOLVE, CURL_IPRESOLVE_V4);
    curl_easy_setopt(curl, CURLOPT_SSL_OPTIONS, long(CURLSSLOPT_REVOKE_BEST_EFFORT));
    // Both checks are needed: the first demands a certificate chain that leads to a known
    // authority, the second that the certificate was issued for the host being asked.
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    // Replaces curl's built-in choice of certificate file; a variable that is set but empty counts
    // as unset.
    if (const char* caFile = std::getenv("SSL_CERT_FILE"); caFile && *caFile)
        curl_easy_setopt(curl, CURLOPT_CAINFO, caFile);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, kUserAgent);
    // Keeps curl from using signals for its timeouts, which would be unsafe here as transfers run
    // on the worker thread.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    if (isDownload) {
        // A stalled download ends after a minute below 256 bytes a second; there is no overall limit.
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 256L);
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 60L);
    }
}

// Turns curl's English text into a message for the user; the first match wins. "SSL connect error"
// contains both "SSL" and "connect" and must be reported as a refused secure connection, so that
// test comes before the one for connecting. Texts without a match, such as "HTTP 404", come back
// unchanged.
std::string curlErrorText(const std::string& text) {
    auto has = [&](const char* part) { return text.find(part) != std::string::npos; };
    if (has("Timeout") || has("timed out")) return "Zeitüberschreitung — Server antwortet nicht";
    if (has("resolve") || has("Resolve")) return "Servername nicht gefunden";
    if (has("SSL") || has("certificate")) return "Sichere Verbindung abgelehnt";
    if (has("connect") || has("Connect")) return "Keine Verbindung zum Server";
    return text;
}

// Makes up to three attempts and repeats after refused statuses as well as transport errors. A
// false result may mean a cancel, in which case error can be empty or left from an earlier
// attempt, so callers check cancel before showing it.
bool httpGetText(const std::string& url, std::string& body, std::string& error, const std::atomic<bool>& cancel,
                 std::chrono::milliseconds retryPause) {
    error.clear();
    for (int attempt = 1;; ++attempt) {
        if (cancel.load()) return false;
        TextGet r = getText(url, body, kMaxListBytes, true, cancel);
        if (r.code == CURLE_FAILED_INIT) {
            error = "curl_easy_init fehlgeschlagen";
            return false;
        }
        const CURLcode code = r.code;
        const long status = r.status;
        // The refused flag is tested first because curl reports such a transfer as a write error,
        // which would hide the status. The second half catches a reply with another status and an
        // empty body, for which appendText never ran.
        if (r.refused || (code == CURLE_OK && status != 200)) {
            error = "HTTP " + std::to_string(status);
        } else if (code != CURLE_OK) {
            // With a refused status and a cancel ruled out, a write error is taken to be
            // appendText's size limit.
            error = (code == CURLE_WRITE_ERROR && !cancel.load()) ? "Antwort zu gross" : curl_easy_strerror(code);
        } else {
            return true;
        }
        if (cancel.load()) return false;
        logWarn("[launcher] " + redactSecrets(url) + " -> " + error + " (Versuch " + std::to_string(attempt) + "/3)");
        // The log line above keeps curl's own wording for every failed attempt; only the final
        // error is translated. The pause below therefore follows attempts 1 and 2, never the
        // third.
        if (attempt >= 3) {
            error = curlErrorText(error);
            return false;
        }
        // Sleeps in short steps so a cancel is not held up by the pause.
        auto until = std::chrono::steady_clock::now() + retryPause;
        while (!cancel.load() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// Writes one attempt to root/part and leaves the judging to the caller. opened tells whether the
// file could be opened at all; transported means a reply came through, even one with a refusing
// status, so status must be checked next. expectedSize is only an upper bound.
TransferResult downloadToFile(const std::string& url, const fs::path& root, const std::string& part,
                              int64_t expectedSize, std::atomic<int64_t>& bytesDone, const std::atomic<bool>& cancel) {
    TransferResult result;
    FILE* file = openBelow(root, part);
    if (!file) {
        // checkProgramFiles compares this exact text to recognise a local write failure and stop
        // retrying; the same holds for the one set after a failed close.
        result.error = "Datei nicht schreibbar";
        return result;
    }
    result.opened = true;
    CURL* curl = curl_easy_init();
    if (!curl) {
        std::fclose(file);
        result.error = "curl_easy_init fehlgeschlagen";
        return result;
    }
    FileSink sink{file, &bytesDone, 0, expectedSize, false, &cancel, curl, false};
    setCurlCommonOptions(curl, url, true);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &writeToFileCallback);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &onProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(&cancel));
    CURLcode code = curl_easy_perform(curl);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &result.status);
    curl_easy_cleanup(curl);
    // fclose writes out the last buffered bytes, so its failure means an incomplete file even when
    // the transfer itself succeeded.
    bool closed = std::fclose(file) == 0;
    result.written = sink.written;
    // Both refused and oversize make curl report a write error, so they are tested before the
    // code; otherwise the real cause would be lost.
    if (sink.refused) {
        result.transported = true; // the status names the cause
    } else if (sink.oversize) {
        result.error = "Prüfsumme falsch";
    } else if (code != CURLE_OK) {
        result.error = curl_easy_strerror(code);
    } else if (!closed) {
        result.error = "Datei nicht schreibbar";
    } else {
        result.transported = true;
    }
    return result;
}

// The name becomes part of a URL, so separators and other special characters are ruled out first.
// The last test then admits only the two known programs: "VRLLAUNCHER" passes, while a well-formed
// "readme.txt" does not.
bool isProgramFileName(const std::string& name) {
    if (name.empty() || name.size() > 120 || name.front() == '.') return false;
    for (char c : name) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                  c == '.' || c == '_';
        if (!ok) return false;
    }
    return !programLocalName(name).empty();
}

std::string programLocalName(const std::string& name) {
    std::string lower = lowerAscii(name);
    // Linux file names are case-sensitive: whatever case the list uses, the file on disk keeps the
    // program's own name, so a differently cased entry never installs a second copy beside it.
    if (lower == "vrlostrelclient") return "VrlOstrelClient";
    // checkProgramFiles recognises the launcher by this exact spelling, and the paths used for the
    // installed file repeat it; they have to change together.
    if (lower == "vrllauncher") return "VrlLauncher";
    return {};
}

Updater::Updater(std::string apiBase, std::string webBase, fs::path dataRoot, fs::path patchIndexPath,
                 fs::path exeDir, std::string publicKey)
    : apiBase_(std::move(apiBase)), webBase_(std::move(webBase)), dataRoot_(std::move(dataRoot)),
      patchIndexPath_(std::move(patchIndexPath)), exeDir_(std::move(exeDir)), publicKey_(std::move(publicKey)),
      hashFile_(platform::md5File) {
    // URLs are built by plain joining, as in webBase_ + "client/". apiBase_ is joined the same way
    // but kept as given, so it has to bring its own slash.
    if (!webBase_.empty() && webBase_.back() != '/') webBase_ += '/';
}

// The worker uses this object's members, so it must have ended before they go away; destroying a
// joinable std::thread would also end the process.
Updater::~Updater() { stop(); }

// Does nothing while a run is busy. thread_ itself has no lock, so start() and stop() must not be
// called at the same time from different threads.
void Updater::start() {
    if (isBusy()) return;
    // A run that ended by itself still leaves a joinable thread, and assigning a new one over it
    // would terminate the process. cancel is cleared only after this join, so an old worker cannot
    // miss its stop.
    if (thread_.joinable()) thread_.join();
    cancel.store(false);
    filesTotal = 0;
    filesChecked = 0;
    downloadsTotal = 0;
    downloadsDone = 0;
    downloadsFailed = 0;
    bytesTotal = 0;
    bytesDone = 0;
    // Set before the thread exists, so isBusy() is already true when start() returns.
    setState(UpdaterState::Connecting);
    launcherUpdated.store(false);
    setStatus("Verbinde mit Patch-Server …");
    thread_ = std::thread([this] { run(); });
}

// Blocks until the worker has noticed the flag and returned, so it must not be called from the
// worker itself.
void Updater::stop() {
    cancel.store(true);
    if (thread_.joinable()) thread_.join();
}

bool Updater::isBusy() const {
    UpdaterState s = state();
    return s == UpdaterState::Connecting || s == UpdaterState::Checking || s == UpdaterState::Downloading;
}

// Returns a copy, since the worker may replace the string as soon as the lock is released.
std::string Updater::status() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return status_;
}

std::string Updater::currentFile() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return currentFile_;
}

void Updater::setStatus(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    status_ = text;
}

void Updater::setCurrentFile(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    currentFile_ = text;
}

// The worker stores this sum before it raises launcherUpdated, so whoever sees the flag set by a
// run finds the matching sum here.
std::string Updater::pendingLauncherMd5() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return pendingLauncherMd5_;
}

void Updater::run() {
    if (checkProgramFiles()) updateDataFiles();
}

// Works in two passes: the first compares each listed program with the disk and collects what
// differs, the second loads it, so the totals are known before the first byte arrives. True means
// the data files may follow; false means a cancel, or a failure whose status and state are already
// set.
bool Updater::checkProgramFiles() {
    setStatus("Prüfe Client …");
    std::string body, error;
    if (!httpGetText(apiBase_ + "client/launcher.php?action=client", body, error, cancel, retryPause_)) {
        if (cancel.load()) return false;
        setStatus("Client-Prüfung fehlgeschlagen: " + error);
        setState(UpdaterState::Error);
        return false;
    }
    if (cancel.load()) return false;

    Json doc = jsonParse(body);
    // A reply without a file list is no error: the installed programs stay and the run goes on to
    // the data files.
    if (!doc.is_object() || !doc.contains("files") || !doc["files"].is_array()) {
        logInfo("[launcher] Kein Client-Manifest, Programmdateien bleiben");
        return true;
    }
    // Only an explicit false counts as a failure; a missing or non-boolean "ok" is accepted.
    if (auto ok = doc.find("ok"); ok != doc.end() && ok->is_boolean() && !ok->get<bool>()) {
        setStatus("Client-Prüfung fehlgeschlagen.");
        setState(UpdaterState::Error);
        return false;
    }

    int counted = 0;
    std::vector<ProgramFile> fetch;
    for (const Json& e : doc["files"]) {
        if (cancel.load()) return false;
        // An entry is [name, size, md5]; further elements are ignored, and a malformed entry is
        // skipped without failing the list.
        if (!e.is_array() || e.size() <= 2 || !e[0].is_string() || !e[1].is_number() || !e[2].is_string()) continue;
        const std::string& name = e[0].get_ref<const std::string&>();
        if (!isProgramFileName(name)) continue;
        ++counted;
        ProgramFile f;
        f.name = name;
        f.local = programLocalName(name);
        double size = e[1].get<double>();
        // Written as a negation so that NaN is dropped too. The bound lies below the largest
        // int64_t, about 9.22e18, so each conversion below fits.
        if (!(size >= 0) || size > 9.0e18) continue;
        // Whole numbers are read as integers because a double holds them exactly only up to 2^53:
        // 9007199254740993 would come back as 9007199254740992.
        f.size = e[1].is_number_float() ? int64_t(size) : e[1].is_number_unsigned() ? int64_t(e[1].get<uint64_t>())
                                                                                    : e[1].get<int64_t>();
        f.md5 = lowerAscii(e[2].get<std::string>());
        f.isLauncher = f.local == "VrlLauncher";
        if (f.md5.size() != 32) continue;

        if (!f.isLauncher) {
            const fs::path local = exeDir_ / f.local;
            std::error_code ec;
            uintmax_t have = fs::file_size(local, ec);
            // The size is compared first, so a file of another length is not hashed. A missing
            // file sets ec and is fetched.
            bool current = !ec && int64_t(have) == f.size && platform::md5File(local) == f.md5;
            if (!current) fetch.push_back(f);
            continue;
        }
        const fs::path current = exeDir_ / "VrlLauncher";
        const fs::path pending = exeDir_ / kPendingLauncher;
        // A pending launcher that already matches the list and its signature is not loaded again;
        // it is only announced, and only if the installed one differs.
        if (platform::isPlainFile(pending) && platform::md5File(pending) == f.md5 &&
            platform::verifyDetachedSignature(pending, withSuffix(pending, ".sig"), publicKey_)) {
            if (platform::md5File(current) != f.md5) {
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    pendingLauncherMd5_ = f.md5;
                }
                launcherUpdated.store(true);
            }
        } else if (platform::md5File(current) == f.md5) {
            // The installed launcher is the listed one and the pending file is not an accepted
            // copy of it, so the leftover must go before applyLauncherUpdate could pick it up.
            removeQuietly(pending);
            removeQuietly(withSuffix(pending, ".sig"));
        } else {
            fetch.push_back(f);
        }
    }

    logInfo("[launcher] Programmdateien: " + std::to_string(counted) + ", zu laden: " + std::to_string(fetch.size()));
    if (!fetch.empty()) {
        setState(UpdaterState::Downloading);
        setStatus("Lade Client …");
        downloadsTotal = int32_t(fetch.size());
        for (const ProgramFile& f : fetch) bytesTotal += f.size;

        const bool haveKey = platform::isUsableSigningKey(publicKey_);
        for (const ProgramFile& f : fetch) {
            if (cancel.load()) break;
            setCurrentFile(f.name);
            const std::string targetName = f.isLauncher ? std::string(kPendingLauncher) : f.local;
            const fs::path target = exeDir_ / targetName;
            // Must name the same file as the targetName + ".lpart" given to downloadToFile, since
            // the checks below read it through this path.
            const fs::path part = withSuffix(target, ".lpart");
            const fs::path sigPart = withSuffix(target, ".sig.lpart");
            const std::string url = webBase_ + "client/" + assets::urlPath(f.name);
            std::string lastError;
            bool done = false;
            // Without a key nothing can be verified, so nothing is fetched or replaced.
            if (!haveKey) lastError = "kein Signaturschlüssel konfiguriert";
            // Each round downloads from the start, without a pause in between. With no usable key
            // the loop is not entered and the file ends as a failure with the reason set above.
            for (int attempt = 0; haveKey && attempt < 3 && !done && !cancel.load(); ++attempt) {
                TransferResult t = downloadToFile(url, exeDir_, targetName + ".lpart", f.size, bytesDone, cancel);
                if (t.error == "Datei nicht schreibbar") {
                    lastError = t.error;
                    // Bytes written before the close failed are no progress.
                    bytesDone -= t.written;
                    // A refused path may lead through a planted link: nothing of it is removed.
                    if (t.opened) removeQuietly(part);
                    break;
                }
                if (cancel.load()) break;
                std::string sig;
                // The tests run in order: the signature is requested only for a file whose size
                // and sum are right, and the target is touched only after the signature holds. The
                // executable bit is set on the part, so the new program is runnable from the
                // moment it takes its name.
                if (!t.transported) {
                    lastError = t.error;
                } else if (t.status != 200) {
                    lastError = "HTTP " + std::to_string(t.status);
                } else if (t.written != f.size || platform::md5File(part) != f.md5) {
                    lastError = "Prüfsumme falsch";
                } else if (!fetchSmall(url + ".sig", sig, cancel) || !writeBytes(exeDir_, targetName + ".sig.lpart", sig) ||
                           !platform::verifyDetachedSignature(part, sigPart, publicKey_)) {
                    lastError = "Signatur ungültig";
                } else if (!platform::makeExecutable(part)) {
                    lastError = "Datei nicht schreibbar";
                } else if (platform::replaceFile(part, target)) {
                    done = true;
                } else {
                    std::error_code ec;
                    // remove returns false without an error when there was no target; then, as
                    // after a real removal, the replacement is tried once more. Only an actual
                    // error is reported as a file still open.
                    if (!fs::remove(target, ec) && ec) lastError = "Datei ist noch geöffnet";
                    else if (platform::replaceFile(part, target)) done = true;
                    else lastError = "Umbenennen fehlgeschlagen";
                }
                if (!done) {
                    // Takes the failed attempt out of the progress: a 1000-byte file with a wrong
                    // sum adds 1000, loses 1000 and adds 1000 again on the next try.
                    bytesDone -= t.written;
                    removeQuietly(part);
                    removeQuietly(sigPart);
                }
            }
            if (done) {
                if (f.isLauncher) {
                    std::error_code ec;
                    // applyLauncherUpdate looks for the signature under this name and discards a
                    // pending launcher without a valid one. A replaced client needs no signature
                    // afterwards, so its copy is deleted.
                    fs::rename(sigPart, withSuffix(target, ".sig"), ec);
                    {
                        std::lock_guard<std::mutex> lock(mutex_);
                        pendingLauncherMd5_ = f.md5;
                    }
                    launcherUpdated.store(true);
                } else {
                    removeQuietly(sigPart);
                }
                ++downloadsDone;
                logInfo("[launcher] Aktualisiert: " + f.name + (f.isLauncher ? " (Neustart)" : ""));
                continue;
            }
            if (cancel.load()) return false;
            // The first program that cannot be loaded ends the run; those already replaced stay,
            // and the data files are not started.
            ++downloadsFailed;
            setCurrentFile("");
            std::string text = lastError == "Datei ist noch geöffnet"
                                   ? f.name + " ist noch geöffnet. Bitte schließen und erneut prüfen."
                                   : f.name + " konnte nicht geladen werden (" + lastError + ").";
            setStatus(text);
            logWarn("[launcher] " + text);
            setState(UpdaterState::Error);
            return false;
        }
    }
    setCurrentFile("");
    return !cancel.load();
}

// True only when the new launcher is in place. Without listedMd5 the signature alone decides; a
// value that is present but empty is refused. A file that fails either check is deleted with its
// signature, so a later run can load it afresh.
bool applyLauncherUpdate(const fs::path& exeDir, const std::optional<std::string>& listedMd5, const std::string& publicKey) {
    const fs::path pending = exeDir / kPendingLauncher;
    const fs::path sig = withSuffix(pending, ".sig");
    if (!platform::isPlainFile(pending)) return false;
    // Checked once more right before the switch: the file may have been changed or planted since
    // the updater accepted it.
    std::string error;
    if (listedMd5 && (listedMd5->empty() || platform::md5File(pending) != *listedMd5)) {
        error = "Prüfsumme falsch";
    } else if (!platform::verifyDetachedSignature(pending, sig, publicKey, &error)) {
        // error names the reason
    } else if (!platform::makeExecutable(pending) || !platform::replaceFile(pending, exeDir / "VrlLauncher", &error)) {
        // The file passed its checks and only the switch failed, so it is kept with its signature
        // for another try.
        logWarn("[launcher] Launcher-Update nicht einsetzbar: " + error);
        return false;
    } else {
        removeQuietly(sig);
        logInfo("[launcher] Launcher-Update wird nach dem Beenden eingesetzt");
        return true;
    }
    logWarn("[launcher] Neuer Launcher verworfen: " + error);
    removeQuietly(pending);
    removeQuietly(sig);
    return false;
}
