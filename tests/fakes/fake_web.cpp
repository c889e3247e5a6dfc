/*
 * Runs a local HTTP server that records each request and answers it from the registered routes,
 * then from folders on disk, then from a fallback handler or a 404 page. start binds the port and
 * launches the listening thread; handle then runs on the library's worker threads, several at a
 * time. mutex_ guards routes, folders, handlers and recorded requests, while stopMutex_ and
 * stopWake_ guard the stopping flag that cuts delayed replies short. Handlers are copied out under
 * the lock and called without it, so they may use the object themselves.
 */
#include "tests/fakes/fake_web.h"

#include <cstdio>
#include <cstdlib>

#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include "tests/fakes/wait_limit.h"

namespace fakes {

namespace {

// Enough workers for six parallel asset downloads plus API calls, all possibly delayed.
constexpr size_t kServerThreads = 32;
// How long stop() waits for the server's threads.
constexpr std::chrono::seconds kStopWait{60};

bool equalsIgnoreCase(const std::string& a, const std::string& b) {
    // The size test comes first because std::equal reads as many characters from b as a has.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Decodes form text: "a+b%2Fc" becomes "a b/c". An escape that is cut off or not hexadecimal, such
// as "%4" or "%zz", stays as it is.
std::string decode(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out += ' ';
        } else if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
            out += char(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Splits before decoding, so an encoded '&' or '=' stays inside its value. "a=1&&b&c=x=y" gives
// (a, 1), (b, empty) and (c, x=y); repeated names are kept in order.
std::vector<std::pair<std::string, std::string>> parseQuery(const std::string& query) {
    std::vector<std::pair<std::string, std::string>> out;
    size_t start = 0;
    while (start < query.size()) {
        size_t amp = query.find('&', start);
        if (amp == std::string::npos) amp = query.size();
        std::string pair = query.substr(start, amp - start);
        if (!pair.empty()) {
            size_t eq = pair.find('=');
            if (eq == std::string::npos)
                out.emplace_back(decode(pair), "");
            else
                out.emplace_back(decode(pair.substr(0, eq)), decode(pair.substr(eq + 1)));
        }
        start = amp + 1;
    }
    return out;
}

// "/api/x.php?id=3" gives "api/x.php" and "id=3". Without a '?' the mark is npos, and the first
// substr takes the whole text.
void splitPathQuery(const std::string& text, std::string& path, std::string& query) {
    size_t mark = text.find('?');
    path = text.substr(0, mark);
    query = mark == std::string::npos ? std::string() : text.substr(mark + 1);
    while (!path.empty() && path.front() == '/') path.erase(0, 1);
}

// The fake must not serve files outside its folder either.
bool safeRelative(const std::string& rel) {
    if (rel.empty() || rel.front() == '/') return false;
    for (char c : rel)
        if (static_cast<unsigned char>(c) < 0x20 || c == '\\') return false;
    // Compares whole segments, so "a/../b" is refused while "a..b/c" passes.
    std::stringstream parts(rel);
    std::string part;
    while (std::getline(parts, part, '/'))
        if (part == "..") return false;
    return true;
}

std::string foldCase(std::string text) {
    for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The file for rel under folder: the exact path, else each segment matched without regard to case
// (levels and server texts name assets in mixed case, the files on disk are lower case; the
// client's own lookup matches the same way). Empty when nothing matches.
std::string findServedFile(const std::string& folder, const std::string& rel) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (fs::is_regular_file(folder + "/" + rel, ec)) return folder + "/" + rel;
    // Walks down one segment at a time and folds case only where the exact name is missing:
    // "Img/Logo.PNG" finds "img/logo.png" by listing two folders.
    fs::path at = folder;
    std::stringstream parts(rel);
    std::string part;
    while (std::getline(parts, part, '/')) {
        if (part.empty() || part == ".") continue;
        if (fs::exists(at / part, ec)) {
            at /= part;
            continue;
        }
        std::vector<std::string> names;
        // The error code overloads keep an unreadable folder from throwing; the loop just ends and
        // the segment counts as not found.
        for (fs::directory_iterator it(at, ec), end; !ec && it != end; it.increment(ec)) {
            std::string name = it->path().filename().string();
            if (foldCase(name) == foldCase(part)) names.push_back(name);
        }
        if (names.empty()) return {};
        // Several spellings of one name: the same one on every request.
        at /= *std::min_element(names.begin(), names.end());
    }
    // The walk can also end on a folder, which gives no file.
    return fs::is_regular_file(at, ec) ? at.string() : std::string();
}

std::string contentTypeFor(const std::string& file) {
    static const std::pair<const char*, const char*> types[] = {
        {".png", "image/png"},        {".webp", "image/webp"},        {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},      {".gif", "image/gif"},          {".svg", "image/svg+xml"},
        {".ico", "image/x-icon"},     {".json", "application/json"},  {".js", "application/javascript"},
        {".css", "text/css"},         {".html", "text/html"},         {".htm", "text/html"},
        {".txt", "text/plain"},       {".glb", "model/gltf-binary"},  {".gltf", "model/gltf+json"},
        {".bin", "application/octet-stream"}, {".ogg", "audio/ogg"},  {".wav", "audio/wav"},
        {".mp3", "audio/mpeg"},       {".mp4", "video/mp4"},          {".ttf", "font/ttf"},
        {".otf", "font/otf"},         {".woff", "font/woff"},         {".woff2", "font/woff2"},
    };
    // The last dot may belong to a folder name; the text after it then matches no entry and the
    // general type below is used.
    size_t dot = file.rfind('.');
    if (dot != std::string::npos) {
        std::string ext = file.substr(dot);
        for (auto& t : types)
            if (equalsIgnoreCase(ext, t.first)) return t.second;
    }
    return "application/octet-stream";
}

const char* const kNotFoundPage =
    "<!DOCTYPE html>\n<html><head><title>404 Not Found</title></head><body><h1>Not Found</h1></body></html>\n";

} // namespace

// Header names compare without regard to case, as HTTP defines them. The first match wins, and a
// missing header looks the same as an empty one.
std::string RecordedRequest::header(const std::string& name) const {
    for (auto& h : headers)
        if (equalsIgnoreCase(h.first, name)) return h.second;
    return {};
}

// Parses the query anew on each call and returns the first value of a repeated name, already
// decoded.
std::string RecordedRequest::param(const std::string& name) const {
    for (auto& p : parseQuery(query))
        if (p.first == name) return p.second;
    return {};
}

std::vector<std::pair<std::string, std::string>> RecordedRequest::formFields() const { return parseQuery(body); }

std::string RecordedRequest::field(const std::string& name) const {
    for (auto& p : parseQuery(body))
        if (p.first == name) return p.second;
    return {};
}

FakeWeb::FakeWeb() = default;

FakeWeb::~FakeWeb() { stop(); }

bool FakeWeb::start(int port) {
    // Allows a second start on the same object. It has to come before the flag is cleared, because
    // stop sets it.
    stop();
    {
        std::lock_guard<std::mutex> lock(stopMutex_);
        stopping_ = false;
    }
    server_ = std::make_unique<httplib::Server>();
    // The library takes ownership of the pool returned here and deletes it.
    server_->new_task_queue = [] { return new httplib::ThreadPool(kServerThreads); };
    auto handler = [this](const httplib::Request& req, httplib::Response& res) { handle(req, res); };
    const char* any = R"(.*)";
    server_->Get(any, handler);
    // Posts are read through a content reader: the library refuses form bodies above 8 KB otherwise,
    // and a server document's form may send back far more (a long text field or checkbox value).
    server_->Post(any, [this](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& read) {
        // The request is const and arrives without its body when a content reader is used, so a
        // copy collects the pieces.
        httplib::Request whole = req;
        read([&](const char* data, size_t length) {
            whole.body.append(data, length);
            return true;
        });
        handle(whole, res);
    });
    server_->Put(any, handler);
    server_->Patch(any, handler);
    server_->Delete(any, handler);
    server_->Options(any, handler);

    if (port == 0) {
        port_ = server_->bind_to_any_port("127.0.0.1");
        if (port_ <= 0) {
            server_.reset();
            port_ = 0;
            return false;
        }
    } else {
        if (!server_->bind_to_port("127.0.0.1", port)) {
            server_.reset();
            return false;
        }
        port_ = port;
    }
    // The thread works on a plain pointer, which stays valid because stop joins the thread before
    // it destroys the server.
    httplib::Server* server = server_.get();
    // Set once listening has ended. It gives stop something to wait for with a time limit, which
    // joining a std::thread does not offer.
    std::promise<void> listened;
    listened_ = listened.get_future();
    thread_ = std::thread([server, done = std::move(listened)]() mutable {
        server->listen_after_bind();
        done.set_value();
    });
    // cpp-httplib 0.11 has no wait_until_ready.
    auto deadline = testsupport::waitDeadline();
    // The running flag is set on the new thread, so start polls for it before reporting success.
    while (!server_->is_running()) {
        if (std::chrono::steady_clock::now() > deadline) {
            stop();
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// May be called repeatedly or before any start: a null server and a thread that is not joinable
// are skipped.
void FakeWeb::stop() {
    {
        // Set under the lock, so a worker in waitFor cannot check the flag, miss the wake-up and
        // sleep out its full delay.
        std::lock_guard<std::mutex> lock(stopMutex_);
        stopping_ = true;
    }
    // Wakes delayed replies first, since the server finishes listening only after its workers are
    // done.
    stopWake_.notify_all();
    if (server_) server_->stop();
    if (thread_.joinable()) {
        // Held replies end when stopping is set, and a connection's reads and writes time out
        // within seconds: a server that has not stopped long after is stuck, and the test fails
        // with a word instead of hanging until the test runner's limit.
        if (listened_.wait_for(kStopWait) != std::future_status::ready) {
            std::fprintf(stderr, "FakeWeb: the server on port %d did not stop within %lld s\n", port_,
                         static_cast<long long>(kStopWait.count()));
            std::fflush(stderr);
            std::abort();
        }
        thread_.join();
    }
    server_.reset();
}

int FakeWeb::port() const { return port_; }

std::string FakeWeb::baseUrl() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

void FakeWeb::on(const std::string& method, const std::string& path, Reply reply) {
    // The reply is captured by value, and each request gets its own copy to change.
    onHandler(method, path, [reply](const RecordedRequest&) { return reply; });
}

void FakeWeb::onHandler(const std::string& method, const std::string& path, Handler handler) {
    Route route;
    route.method = method;
    std::string query;
    // A query in the path becomes a set of conditions: "x.php?action=version" answers only
    // requests that carry that pair.
    splitPathQuery(path, route.path, query);
    route.query = parseQuery(query);
    route.handler = std::move(handler);
    std::lock_guard<std::mutex> lock(mutex_);
    routes_.push_back(std::move(route));
}

void FakeWeb::serveFolder(const std::string& urlPrefix, const std::string& folder) {
    std::string prefix = urlPrefix;
    while (!prefix.empty() && prefix.front() == '/') prefix.erase(0, 1);
    // The closing slash keeps the prefix "img" from matching "images/a.png". An empty prefix stays
    // empty and matches any path.
    if (!prefix.empty() && prefix.back() != '/') prefix += '/';
    std::lock_guard<std::mutex> lock(mutex_);
    folders_.emplace_back(prefix, folder);
}

void FakeWeb::matchNamesExactly(bool exact) {
    std::lock_guard<std::mutex> lock(mutex_);
    exactNames_ = exact;
}

std::vector<RecordedRequest> FakeWeb::requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

namespace {
bool matches(const RecordedRequest& r, const std::string& path, const std::string& query, bool withQuery) {
    return r.path == path && (!withQuery || r.query == query);
}
} // namespace

// Without a '?' requests count whatever their query. With one, the query must equal the recorded
// text exactly, so the order of parameters and their encoding matter here, unlike in findRoute.
size_t FakeWeb::count(const std::string& pathAndQuery) const {
    std::string path, query;
    splitPathQuery(pathAndQuery, path, query);
    bool withQuery = pathAndQuery.find('?') != std::string::npos;
    std::lock_guard<std::mutex> lock(mutex_);
    return size_t(std::count_if(requests_.begin(), requests_.end(),
                                [&](const RecordedRequest& r) { return matches(r, path, query, withQuery); }));
}

std::optional<RecordedRequest> FakeWeb::last(const std::string& pathAndQuery) const {
    std::string path, query;
    splitPathQuery(pathAndQuery, path, query);
    bool withQuery = pathAndQuery.find('?') != std::string::npos;
    std::lock_guard<std::mutex> lock(mutex_);
    // Searches from the newest request back and returns a copy, which stays usable after
    // clearRequests.
    for (auto it = requests_.rbegin(); it != requests_.rend(); ++it)
        if (matches(*it, path, query, withQuery)) return *it;
    return std::nullopt;
}

void FakeWeb::clearRequests() {
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.clear();
}

std::optional<Handler> FakeWeb::findRoute(const RecordedRequest& req) const {
    auto params = parseQuery(req.query);
    std::lock_guard<std::mutex> lock(mutex_);
    const Route* best = nullptr;
    for (const Route& route : routes_) {
        // HEAD requests are answered by the routes registered for GET.
        std::string method = req.method == "HEAD" ? "GET" : req.method;
        if (route.method != method || route.path != req.path) continue;
        bool all = std::all_of(route.query.begin(), route.query.end(), [&](const auto& want) {
            return std::find(params.begin(), params.end(), want) != params.end();
        });
        if (!all) continue;
        // The route with the most matching conditions wins: for "x?action=a&id=3", "x?action=a"
        // beats "x". The >= lets the later of two equal routes win, so a test can override an
        // earlier one.
        if (!best || route.query.size() >= best->query.size()) best = &route;
    }
    if (!best) return std::nullopt;
    // Returns a copy, because best points into routes_, which another registration may move once
    // the lock is gone.
    return best->handler;
}

bool FakeWeb::serveFile(const RecordedRequest& req, Reply& reply) const {
    if (req.method != "GET" && req.method != "HEAD") return false;
    std::vector<std::pair<std::string, std::string>> folders;
    bool exact = false;
    {
        // Copies the settings so that no disk access happens while the lock is held.
        std::lock_guard<std::mutex> lock(mutex_);
        folders = folders_;
        exact = exactNames_;
    }
    // Folders are tried in the order they were added, and a file missing from one is looked for in
    // the next. The reply is changed only on success.
    for (auto& [prefix, folder] : folders) {
        if (req.path.compare(0, prefix.size(), prefix) != 0) continue;
        std::string rel = req.path.substr(prefix.size());
        if (!safeRelative(rel)) continue;
        std::string file;
        std::error_code ec;
        if (!exact) file = findServedFile(folder, rel);
        else if (std::filesystem::is_regular_file(folder + "/" + rel, ec)) file = folder + "/" + rel;
        if (file.empty()) continue;
        std::ifstream in(file, std::ios::binary);
        if (!in) continue;
        std::ostringstream data;
        data << in.rdbuf();
        // Tests the input stream only: copying an empty file sets the fail bit on data, yet the
        // file is still served with an empty body.
        if (in.bad()) continue;
        reply.body = data.str();
        reply.contentType = contentTypeFor(file);
        reply.status = 200;
        return true;
    }
    return false;
}

void FakeWeb::waitFor(int delayMs) {
    std::unique_lock<std::mutex> lock(stopMutex_);
    // The predicate ends the wait at once when stopping is already set, and ignores spurious
    // wake-ups.
    stopWake_.wait_for(lock, std::chrono::milliseconds(delayMs), [this] { return stopping_; });
}

void FakeWeb::setAround(Around around) {
    std::lock_guard<std::mutex> lock(mutex_);
    around_ = std::move(around);
}

void FakeWeb::onOther(Handler handler) {
    std::lock_guard<std::mutex> lock(mutex_);
    other_ = std::move(handler);
}

void FakeWeb::handle(const httplib::Request& req, httplib::Response& res) {
    RecordedRequest rec;
    rec.method = req.method;
    std::string path, query;
    splitPathQuery(req.target, path, query);
    // The library has decoded this path, while rawPath keeps the spelling that was sent: "/a%20b"
    // gives "a b" here and "a%20b" there.
    rec.path = req.path;
    while (!rec.path.empty() && rec.path.front() == '/') rec.path.erase(0, 1);
    // For an empty path the search returns npos; min turns that into 0, which substr accepts.
    rec.rawPath = path.substr(std::min(path.size(), path.find_first_not_of('/')));
    rec.query = query;
    rec.body = req.body;
    for (auto& h : req.headers) rec.headers.emplace(h.first, h.second);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Recorded before the reply is worked out, so a test can see a request whose answer is
        // still being delayed.
        requests_.push_back(rec);
    }

    Reply reply;
    // A route takes precedence over a file with the same path. When an around function is set, it
    // receives the route's handler and decides whether to call it.
    if (auto handler = findRoute(rec)) {
        Around around;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            around = around_;
        }
        reply = around ? around(rec, *handler) : (*handler)(rec);
    } else if (!serveFile(rec, reply)) {
        Handler other;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            other = other_;
        }
        if (other) {
            reply = other(rec);
        } else {
            reply.status = 404;
            reply.body = kNotFoundPage;
            reply.contentType = "text/html";
        }
    }

    // The handler has already run at this point; only its answer is held back.
    if (reply.delayMs > 0) waitFor(reply.delayMs);

    res.status = reply.status;
    if (!reply.redirectTo.empty()) {
        // A redirect given with status 200 goes out as 302, while an explicit 307 is kept.
        if (reply.status < 300 || reply.status > 399) res.status = 302;
        res.set_header("Location", reply.redirectTo);
    }
    for (auto& [name, value] : reply.headers) res.set_header(name, value);
    // The body modes exclude each other in this order: a dropped connection, then trickling, then
    // chunks, then a plain body.
    if (reply.dropConnection) {
        // Announces a body and closes without it; the client sees a broken transfer.
        res.set_content_provider(64, reply.contentType, [](size_t, size_t, httplib::DataSink&) { return false; });
    } else if (reply.trickleMs > 0) {
        // The library calls the provider after handle has returned, so the body must outlive
        // reply; the shared pointer also keeps the lambda cheap to copy.
        auto body = std::make_shared<std::string>(std::move(reply.body));
        const int pause = reply.trickleMs;
        res.set_chunked_content_provider(reply.contentType, [this, body, pause](size_t offset, httplib::DataSink& sink) {
            // Sends one byte per call, offset being the bytes sent so far. Three bytes with a
            // pause of 100 ms take two pauses, about 200 ms, as the last byte finishes the body
            // without waiting.
            if (offset < body->size() && !sink.write(body->data() + offset, 1)) return false;
            if (offset + 1 >= body->size()) {
                sink.done();
                return true;
            }
            waitFor(pause);
            std::lock_guard<std::mutex> lock(stopMutex_);
            // Returning false breaks off the transfer, so a long trickle does not hold up stop.
            return !stopping_;
        });
    } else if (reply.chunked) {
        auto body = std::make_shared<std::string>(std::move(reply.body));
        res.set_chunked_content_provider(reply.contentType, [body](size_t offset, httplib::DataSink& sink) {
            // Small chunks, so a client sees the body arrive in pieces.
            constexpr size_t kChunk = 4096;
            if (offset < body->size()) {
                size_t n = std::min(kChunk, body->size() - offset);
                if (!sink.write(body->data() + offset, n)) return false;
            }
            // Checks whether this call sent the last piece: 10000 bytes go out as 4096, 4096 and
            // 1808, and done follows at offset 8192. An empty body is done on the first call.
            if (offset + kChunk >= body->size()) sink.done();
            return true;
        });
    } else {
        res.set_content(reply.body, reply.contentType);
    }
}

// Call this before registering a test's own replies: of two routes with the same path and query,
// findRoute takes the later one.
void installShellDefaults(FakeWeb& web, const std::string& apiPrefix) {
    web.on("POST", apiPrefix + "client/presence.php", Reply{200, R"({"ok":true,"blocked":false})"});
    web.on("GET", apiPrefix + "client/launcher.php?action=version", Reply{200, R"({"ok":true,"version":"0.1.89"})"});
    web.on("GET", "index.php?page=logout", Reply{200, "OK", "text/plain"});
}

} // namespace fakes
