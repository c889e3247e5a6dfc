#include "app/http.h"
#include "app/http_download.h"

#include "app/log.h"
#include "app/tasks.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <unistd.h>
#include <mutex>
#include <optional>

namespace {

// One mutex per libcurl lock-data kind (CURL_LOCK_DATA_NONE .. CURL_LOCK_DATA_HSTS).
constexpr size_t kLockKinds = 8;
std::array<std::mutex, kLockKinds> shareLocks;
CURLSH* share = nullptr;

constexpr size_t kDefaultMaxBody = size_t(256) * 1024 * 1024;
std::atomic<size_t> maxBody{kDefaultMaxBody};
std::atomic<bool> abortFlag{false};

// Requests with a body, queued or running; the exit waits until none is left.
std::mutex writesMutex;
std::condition_variable writesEnded;
size_t writesOpen = 0;

const char* const kUserAgent = "VorlaneOstrelClient/0.1";
const char* const kTooBig = "Antwort zu gross";

// What ends a transfer before its time-out: a download's own flag, and the exit for a read.
struct Cut {
    const std::atomic<bool>* cancel = nullptr;
    bool atExit = false;

    bool now() const {
        return (cancel && cancel->load(std::memory_order_relaxed)) ||
               (atExit && abortFlag.load(std::memory_order_relaxed));
    }
};

// Called by libcurl at least once a second during every phase of a transfer; a non-zero answer
// ends it with CURLE_ABORTED_BY_CALLBACK, so shutdown never waits for a read's 30 s time-out.
int onProgress(void* cut, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<const Cut*>(cut)->now() ? 1 : 0;
}

// Scheme, host and port of url, lower case, the port filled in from the scheme; empty when url
// does not parse.
std::string originOf(const std::string& url) {
    CURLU* u = curl_url();
    if (!u) return {};
    std::string origin;
    if (curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
        char* scheme = nullptr;
        char* host = nullptr;
        char* port = nullptr;
        if (curl_url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
            curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
            curl_url_get(u, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK) {
            origin = std::string(scheme) + "://" + host + ":" + port;
            for (char& c : origin)
                if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        }
        curl_free(scheme);
        curl_free(host);
        curl_free(port);
    }
    curl_url_cleanup(u);
    return origin;
}

size_t lockIndex(curl_lock_data data) {
    size_t i = static_cast<size_t>(data);
    return i < kLockKinds ? i : 0;
}

} // namespace

void Http::globalInit() {
    curl_global_init(CURL_GLOBAL_ALL);
    if (share) return;
    share = curl_share_init();
    if (!share) return;
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &Http::lockShare);
    curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &Http::unlockShare);
}

void Http::globalCleanup() {
    if (share) {
        curl_share_cleanup(share);
        share = nullptr;
    }
    curl_global_cleanup();
}

void Http::lockShare(CURL*, curl_lock_data data, curl_lock_access, void*) { shareLocks[lockIndex(data)].lock(); }

void Http::unlockShare(CURL*, curl_lock_data data, void*) { shareLocks[lockIndex(data)].unlock(); }

namespace {

// How a request treats a 3xx answer.
enum class Redirects { Stay, Follow, WithinServer };

// One request; with download limits, their time-out stands for timeoutSeconds.
HttpResponse perform(const std::string& url, const std::string* body, int kind, Redirects redirects,
                     int timeoutSeconds, size_t maxBytes, const HttpDownloadLimits* download) {
    // A request with a body changes something on the server: the exit waits for it.
    std::optional<Http::WriteHold> writing;
    if (body) writing.emplace();
    HttpResponse result;
    HttpBodySink sink{&result.body, Http::effectiveLimit(maxBytes)};
    if (download) {
        sink.fd = download->fd;
        sink.room = download->room;
    }
    CURL* curl = curl_easy_init();
    if (!curl) {
        result.error = "curl_easy_init fehlgeschlagen";
        result.requestSent = false;
        return result;
    }

    curl_slist* headers = nullptr;
    headers = curl_slist_append(headers, "Accept: application/json");
    headers = curl_slist_append(headers, "X-Vrl-Client: cpp-ostrel");
    curl_slist* getHeaders = nullptr; // the same without a content type, for a POST turned GET
    getHeaders = curl_slist_append(getHeaders, "Accept: application/json");
    getHeaders = curl_slist_append(getHeaders, "X-Vrl-Client: cpp-ostrel");
    // A password never travels to another server: its redirects are followed here, hop by hop,
    // and only within the same scheme, host and port.
    const bool followHere = redirects == Redirects::WithinServer;
    const bool follow = redirects == Redirects::Follow;

    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_SHARE, share);
    curl_easy_setopt(curl, CURLOPT_COOKIEFILE, "");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, follow ? 1L : 0L);
    if (follow) {
        // A redirect must not lead to file:, ftp: or similar, nor loop through a long chain.
        curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
    }
    if (download) {
        const long timeoutMs = std::max(download->timeoutMs, 1L);
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, std::min(timeoutMs, 20000L));
        curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, timeoutMs);
        // A server that sends a byte now and then would otherwise hold the download to its time-out.
        if (download->lowSpeedSeconds > 0) {
            curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, download->lowSpeedBytes);
            curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, download->lowSpeedSeconds);
        }
    } else {
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, long(std::min(timeoutSeconds, 20)));
        curl_easy_setopt(curl, CURLOPT_TIMEOUT, long(timeoutSeconds));
    }
    curl_easy_setopt(curl, CURLOPT_IPRESOLVE, CURL_IPRESOLVE_V4);
    curl_easy_setopt(curl, CURLOPT_SSL_OPTIONS, long(CURLSSLOPT_REVOKE_BEST_EFFORT));
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    // Lets tests (and unusual installations) trust a CA bundle of their own.
    if (const char* caFile = std::getenv("SSL_CERT_FILE"); caFile && *caFile)
        curl_easy_setopt(curl, CURLOPT_CAINFO, caFile);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, kUserAgent);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Http::appendBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
    // Refuses early when the announced length is already too large; appendBody catches the rest.
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(sink.limit));
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    // Reads and downloads are cut at exit; a request with a body runs to its end or its time-out.
    Cut cut{download ? download->cancel : nullptr, body == nullptr};
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &onProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &cut);
    if (body) {
        headers = curl_slist_append(headers, kind == 1 ? "Content-Type: application/x-www-form-urlencoded"
                                                       : "Content-Type: application/json");
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body->c_str());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, long(body->size()));
    }
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);

    CURLcode code = cut.now() ? CURLE_ABORTED_BY_CALLBACK : curl_easy_perform(curl);
    std::string current = url;
    for (int hops = 0; followHere && code == CURLE_OK; ++hops) {
        long status = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        char* location = nullptr;
        if (status < 300 || status > 399 || curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &location) != CURLE_OK ||
            !location)
            break;
        const std::string next = location;
        const std::string origin = originOf(current);
        if (origin.empty() || origin != originOf(next)) {
            logWarn("HTTP " + redactSecrets(current) + " -> Weiterleitung zu " + redactSecrets(next) +
                    " nicht gefolgt (anderer Server)");
            break;
        }
        if (hops == 5) {
            code = CURLE_TOO_MANY_REDIRECTS;
            break;
        }
        // As libcurl does: 307 and 308 repeat the POST with its body, the others become a GET.
        if (status != 307 && status != 308) {
            curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
            curl_easy_setopt(curl, CURLOPT_HTTPHEADER, getHeaders);
        }
        current = next;
        curl_easy_setopt(curl, CURLOPT_URL, current.c_str());
        result.body.clear();
        code = cut.now() ? CURLE_ABORTED_BY_CALLBACK : curl_easy_perform(curl);
    }
    if (code != CURLE_OK) {
        if (code == CURLE_WRITE_ERROR && sink.noRoom) {
            result.error = kDownloadNoRoom;
            result.body.clear();
        } else if (code == CURLE_WRITE_ERROR && sink.writeFailed) {
            result.error = "Datei nicht schreibbar";
            result.writeError = sink.writeErrno;
            result.body.clear();
        } else if (code == CURLE_WRITE_ERROR || code == CURLE_FILESIZE_EXCEEDED) {
            result.error = kTooBig;
            result.body.clear();
            result.body.shrink_to_fit();
        } else {
            result.error = curl_easy_strerror(code);
        }
        // A download's owner says why it dropped a file or ended the transfer, once for all where
        // that is one cause: six downloads into a full disk would otherwise each say it again.
        const bool ownersWord = download && (sink.writeFailed || sink.noRoom || result.error == kTooBig ||
                                             (download->cancel && download->cancel->load()));
        if (!ownersWord)
            logWarn("HTTP " + redactSecrets(url) + " -> " + result.error +
                    (result.error == kTooBig ? " (mehr als " + std::to_string(sink.limit) + " Bytes)" : std::string()));
    }

    result.storedBytes = code == CURLE_OK ? sink.written : 0;
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    result.status = status;
    long requestBytes = 0;
    curl_easy_getinfo(curl, CURLINFO_REQUEST_SIZE, &requestBytes);
    result.requestSent = requestBytes > 0;
    if (redirects == Redirects::Stay && status >= 300 && status <= 399) {
        char* target = nullptr;
        if (curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &target) == CURLE_OK && target) result.redirect = target;
    }
    curl_easy_cleanup(curl);
    curl_slist_free_all(headers);
    curl_slist_free_all(getHeaders);
    return result;
}

} // namespace

HttpResponse Http::request(const std::string& url, const std::string* body, int kind, bool follow,
                           int timeoutSeconds, size_t maxBytes) {
    return perform(url, body, kind, follow ? Redirects::Follow : Redirects::Stay, timeoutSeconds, maxBytes, nullptr);
}

HttpResponse Http::postJsonWithinServer(const std::string& url, const std::string& body, int timeoutSeconds) {
    return perform(url, &body, 2, Redirects::WithinServer, timeoutSeconds > 0 ? timeoutSeconds : 30, kReplyMaxBytes,
                   nullptr);
}

HttpResponse httpDownload(const std::string& url, const HttpDownloadLimits& limits, size_t maxBytes) {
    return perform(url, nullptr, 0, Redirects::Follow, 30, maxBytes, &limits);
}

HttpResponse Http::get(const std::string& url, size_t maxBytes) { return request(url, nullptr, 0, true, 30, maxBytes); }

HttpResponse Http::postForm(const std::string& url, const std::vector<std::pair<std::string, std::string>>& fields) {
    std::string body;
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) body += '&';
        body += urlEncode(fields[i].first);
        body += '=';
        body += urlEncode(fields[i].second);
    }
    // A sign-in must never be carried along a redirect: the 3xx comes back unchanged.
    return request(url, &body, 1, false, 30);
}

HttpResponse Http::postJson(const std::string& url, const std::string& body, int timeoutSeconds) {
    return request(url, &body, 2, true, timeoutSeconds > 0 ? timeoutSeconds : 30);
}

std::future<HttpResponse> Http::getAsync(const std::string& url, size_t maxBytes) {
    return tasks::run([url, maxBytes] { return Http::get(url, maxBytes); });
}

std::future<HttpResponse> Http::postFormAsync(const std::string& url,
                                              const std::vector<std::pair<std::string, std::string>>& fields) {
    return runWrite([url, fields] { return Http::postForm(url, fields); });
}

std::future<HttpResponse> Http::postJsonAsync(const std::string& url, const std::string& body) {
    return runWrite([url, body] { return Http::request(url, &body, 2, true, 30); });
}

std::string Http::sessionCookie() {
    CURL* curl = curl_easy_init();
    if (!curl) return {};
    curl_easy_setopt(curl, CURLOPT_SHARE, share);
    curl_easy_setopt(curl, CURLOPT_COOKIEFILE, "");

    std::string value;
    curl_slist* cookies = nullptr;
    if (curl_easy_getinfo(curl, CURLINFO_COOKIELIST, &cookies) == CURLE_OK) {
        for (curl_slist* line = cookies; line; line = line->next) {
            if (!line->data) continue;
            // Netscape form: domain, subdomain flag, path, secure, expiry, name, value.
            std::vector<std::string> fields;
            std::string text = line->data;
            size_t start = 0;
            for (;;) {
                size_t tab = text.find('\t', start);
                fields.push_back(text.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
                if (tab == std::string::npos) break;
                start = tab + 1;
            }
            if (fields.size() >= 7 && fields[5] == "PHPSESSID") value = fields[6];
        }
    }
    curl_slist_free_all(cookies);
    curl_easy_cleanup(curl);
    return value;
}

std::string Http::urlEncode(const std::string& text) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() * 3);
    for (char ch : text) {
        unsigned char c = static_cast<unsigned char>(ch);
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                     c == '.' || c == '_' || c == '~';
        if (plain) {
            out += ch;
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0x0F];
        }
    }
    return out;
}

size_t Http::appendBody(char* data, size_t size, size_t count, HttpBodySink* sink) {
    size_t n = size * count;
    std::string* target = sink->body;
    if (sink->fd >= 0) {
        // Counted as decoded: a compressed reply is bounded by what it becomes, not what it took.
        if (n > sink->limit || sink->written > sink->limit - n) return 0;
        if (sink->room && !sink->room(sink->written + n)) {
            sink->noRoom = true;
            return 0;
        }
        constexpr size_t kHeadBytes = 64;
        if (target->size() < kHeadBytes) target->append(data, std::min(n, kHeadBytes - target->size()));
        size_t done = 0;
        while (done < n) {
            const ssize_t w = ::write(sink->fd, data + done, n - done);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                sink->writeFailed = true;
                sink->writeErrno = w < 0 ? errno : EIO;
                return 0;
            }
            done += size_t(w);
        }
        sink->written += n;
        return n;
    }
    if (n > sink->limit || target->size() > sink->limit - n) return 0; // libcurl: CURLE_WRITE_ERROR
    target->append(data, n);
    return n;
}

size_t Http::effectiveLimit(size_t maxBytes) {
    const size_t global = maxBodyBytes();
    return maxBytes == 0 ? global : std::min(maxBytes, global);
}

void Http::setMaxBodyBytes(size_t bytes) { maxBody.store(bytes); }

size_t Http::maxBodyBytes() { return maxBody.load(); }

void Http::abortAll(bool abort) { abortFlag.store(abort); }

bool Http::aborting() { return abortFlag.load(); }

Http::WriteHold::WriteHold() {
    std::lock_guard<std::mutex> lock(writesMutex);
    ++writesOpen;
}

Http::WriteHold::~WriteHold() {
    std::lock_guard<std::mutex> lock(writesMutex);
    if (--writesOpen == 0) writesEnded.notify_all();
}

bool Http::finishWrites(std::chrono::milliseconds bound) {
    std::unique_lock<std::mutex> lock(writesMutex);
    return writesEnded.wait_for(lock, bound, [] { return writesOpen == 0; });
}
