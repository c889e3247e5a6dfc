#pragma once
#include "app/tasks.h"

#include <curl/curl.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <utility>
#include <vector>

struct HttpResponse {
    long status = 0;
    std::string body;
    std::string error;
    // Where a 3xx answer that was not followed points (absolute); empty otherwise.
    std::string redirect;
    // False only when no byte of the request left this client (no connection could be made): only
    // then can a booking be sent again without the server perhaps seeing it twice.
    bool requestSent = true;
    // Bytes of a body that went to a file (a download with HttpDownloadLimits::fd); body then
    // holds only the first of them.
    size_t storedBytes = 0;
    // The errno of a write to that file that failed (error "Datei nicht schreibbar"); 0 otherwise.
    int writeError = 0;

    // Transported (no error) and a 2xx status.
    bool ok() const { return error.empty() && status >= 200 && status <= 299; }
    // No answer came: no connection, a cut transfer or a time-out.
    bool transportFailed() const { return status == 0 || !error.empty(); }
};

// Where a write callback puts a reply body, and the most it may hold.
// With fd set the body goes to that file instead and body keeps only its first bytes (enough to
// tell an error page from a file); written counts what went to the file.
struct HttpBodySink {
    std::string* body = nullptr;
    size_t limit = 0;
    int fd = -1;
    size_t written = 0;
    bool writeFailed = false;
    int writeErrno = 0;
    // Asked before each piece goes to the file, with what the file then holds; false ends the
    // transfer (noRoom).
    std::function<bool(size_t)> room;
    bool noRoom = false;
};

// The client's HTTP(S) access over libcurl. Every call builds its own easy handle; cookies and
// the DNS cache are shared by all requests through one share handle. Futures returned here never
// block when dropped.
class Http {
public:
    // Per-request body limits. A page or API reply is small: anything above a few MB is refused
    // before it is parsed into gigabytes. Level documents (and the loader that hands one over) carry
    // the arena's decor and get more. Downloads (assets, program files) use the global limit.
    static constexpr size_t kReplyMaxBytes = size_t(8) * 1024 * 1024;
    static constexpr size_t kLevelMaxBytes = size_t(32) * 1024 * 1024;
    static constexpr size_t kDownloadMaxBytes = 0;

    static void globalInit();
    static void globalCleanup();

    // maxBytes caps this reply's body (0: the global limit only); the global limit always holds.
    static HttpResponse request(const std::string& url, const std::string* body, int kind, bool follow,
                                int timeoutSeconds, size_t maxBytes = kReplyMaxBytes);
    static HttpResponse get(const std::string& url, size_t maxBytes = kReplyMaxBytes);
    static HttpResponse postForm(const std::string& url,
                                 const std::vector<std::pair<std::string, std::string>>& fields);
    static HttpResponse postJson(const std::string& url, const std::string& body, int timeoutSeconds);
    static std::future<HttpResponse> getAsync(const std::string& url, size_t maxBytes = kReplyMaxBytes);
    static std::future<HttpResponse> postFormAsync(const std::string& url,
                                                   const std::vector<std::pair<std::string, std::string>>& fields);
    static std::future<HttpResponse> postJsonAsync(const std::string& url, const std::string& body);
    // A JSON post that carries a password: redirects are followed only within the url's own scheme,
    // host and port (at most five); one that leads elsewhere comes back as the 3xx it is, with a
    // warning, so the password never reaches another server.
    static HttpResponse postJsonWithinServer(const std::string& url, const std::string& body, int timeoutSeconds);

    static std::string sessionCookie();
    static std::string urlEncode(const std::string& text);
    // Write callback: appends the chunk; refuses it (stopping the transfer) once the body would
    // pass the sink's limit.
    static size_t appendBody(char* data, size_t size, size_t count, HttpBodySink* sink);
    // The limit a request with maxBytes works with: the smaller of it and maxBodyBytes().
    static size_t effectiveLimit(size_t maxBytes);
    // Share lock callbacks: one mutex per lock-data kind, every lock exclusive.
    static void lockShare(CURL* handle, curl_lock_data data, curl_lock_access access, void* user);
    static void unlockShare(CURL* handle, curl_lock_data data, void* user);

    // Bodies above this size are refused (a broken or hostile server cannot exhaust memory):
    // the result carries the error "Antwort zu gross" and an empty body. Default 256 MiB; every
    // per-request limit lies within it.
    static void setMaxBodyBytes(size_t bytes);
    static size_t maxBodyBytes();

    // At shutdown: running reads and downloads end at once with an error instead of running to their
    // time-out, and new ones fail before they connect. Requests with a body change something on the
    // server (a purchase, a booking): they go on, and finishWrites waits for them.
    // abortAll(false) lets reads run again.
    static void abortAll(bool abort);
    static bool aborting();

    // Runs f, which sends a request with a body, on a worker: finishWrites waits for it from the
    // moment it is queued, so a request that still waits for a worker at exit is sent too.
    template <class F>
    static auto runWrite(F&& f);
    // Waits until every request with a body, queued with runWrite or running, has ended; each ends
    // within its own time-out. False when some still run after bound.
    static bool finishWrites(std::chrono::milliseconds bound);
    // The exit's bound: the longest time-out a request has (30 s), and room for one that only then
    // gets its worker.
    static constexpr std::chrono::milliseconds kExitWriteWait{40000};

    // Counts one request with a body from its creation to its end.
    class WriteHold {
    public:
        WriteHold();
        ~WriteHold();
        WriteHold(const WriteHold&) = delete;
        WriteHold& operator=(const WriteHold&) = delete;
    };
};

template <class F>
auto Http::runWrite(F&& f) {
    auto hold = std::make_shared<WriteHold>();
    return tasks::run([f = std::forward<F>(f), hold]() mutable {
        // Given up when f returns, not when the future goes: the task's state lives on with it.
        const std::shared_ptr<WriteHold> held = std::move(hold);
        return f();
    });
}
