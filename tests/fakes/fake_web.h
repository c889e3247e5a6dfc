#pragma once
// Fake of the web back end and asset server: a real HTTP server on 127.0.0.1 (cpp-httplib) that
// answers with canned or computed replies and records every request. Used by the tests and by the
// local development server (tools/devserver).
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace httplib {
class Server;
struct Request;
struct Response;
} // namespace httplib

namespace fakes {

// One request as the fake received it. Paths carry no leading "/" (as given to FakeWeb::on);
// path is URL-decoded, query is the raw text after "?" (empty when there was none).
struct RecordedRequest {
    std::string method;
    std::string path;
    std::string query;
    // The path as it came, still percent-encoded, without the leading "/" and the query.
    std::string rawPath;
    std::string body;
    std::multimap<std::string, std::string> headers;

    // First value of a header, the name compared case-insensitively; empty when absent.
    std::string header(const std::string& name) const;
    // Value of a query parameter (URL-decoded); empty when absent.
    std::string param(const std::string& name) const;
    // The pairs of a form body (application/x-www-form-urlencoded), decoded, in the order sent.
    std::vector<std::pair<std::string, std::string>> formFields() const;
    // Value of the first form field of that name (decoded); empty when absent.
    std::string field(const std::string& name) const;
};

struct Reply {
    int status = 200;
    std::string body;
    std::string contentType = "application/json";
    int delayMs = 0;        // waited before answering; cut short when the fake stops
    std::string redirectTo; // sets Location; the status becomes 302 unless it already is a 3xx
    std::vector<std::pair<std::string, std::string>> headers;
    bool chunked = false;   // sent with chunked transfer encoding (no Content-Length)
    bool dropConnection = false; // the connection closes before the body: a transport failure
    int trickleMs = 0;           // the body goes out a byte at a time, this long apart (chunked); cut
                                 // short when the fake stops
};

using Handler = std::function<Reply(const RecordedRequest&)>;

// Routing, in this order:
//  1. routes registered with on/onHandler whose method and path match exactly. A route path may carry
//     a query ("client/launcher.php?action=version"): each of its parameters must then be present
//     in the request with the same value (extra request parameters are allowed). Among matching
//     routes the one with the most query parameters wins; on a tie the one registered last, so a
//     test can override a default by registering the same route again.
//  2. GET/HEAD under a folder registered with serveFolder (first registered first).
//  3. otherwise the handler set with onOther, when there is one;
//  4. otherwise 404 with a small HTML page, like a real web server.
// Thread-safe; the destructor stops the server.
class FakeWeb {
public:
    FakeWeb();
    ~FakeWeb();
    FakeWeb(const FakeWeb&) = delete;
    FakeWeb& operator=(const FakeWeb&) = delete;

    // Listens on 127.0.0.1 only; port 0 picks a free port. False when the port cannot be bound.
    // Serves on a thread of its own and returns once the server accepts connections (a program
    // such as the development server keeps its main thread waiting until it wants to stop).
    bool start(int port = 0);
    // Ends delayed replies at once, stops the server and waits for its thread.
    void stop();
    int port() const;
    // "http://127.0.0.1:<port>/"
    std::string baseUrl() const;

    // method is "GET", "POST", ...; path without the leading "/".
    void on(const std::string& method, const std::string& path, Reply reply);
    void onHandler(const std::string& method, const std::string& path, Handler handler);
    // Static files of folder under urlPrefix ("" for the site root, else e.g. "assets/"); the
    // Content-Type follows the extension; names match without regard to case; outside paths get 404.
    void serveFolder(const std::string& urlPrefix, const std::string& folder);
    // Runs every route's handler through around (on the request's thread), so a server built on the
    // fake can settle per request who is asking before any of its handlers answers.
    using Around = std::function<Reply(const RecordedRequest&, const Handler&)>;
    void setAround(Around around);
    // Answers every request that no route or folder serves (a fuzz target's one reply for all).
    void onOther(Handler handler);
    // Names of served files must then match in case too, as on a plain static web server.
    void matchNamesExactly(bool exact);

    std::vector<RecordedRequest> requests() const;
    // Requests for a path (without query); with a "?" in the argument the raw query must match too.
    size_t count(const std::string& path) const;
    // The latest request for a path (same matching as count).
    std::optional<RecordedRequest> last(const std::string& path) const;
    void clearRequests();

private:
    struct Route {
        std::string method;
        std::string path;
        std::vector<std::pair<std::string, std::string>> query;
        Handler handler;
    };

    void handle(const httplib::Request& request, httplib::Response& response);
    std::optional<Handler> findRoute(const RecordedRequest& req) const;
    bool serveFile(const RecordedRequest& req, Reply& reply) const;
    void waitFor(int delayMs);

    mutable std::mutex mutex_;
    std::vector<Route> routes_;
    std::vector<std::pair<std::string, std::string>> folders_;
    Around around_;
    Handler other_;
    bool exactNames_ = false;
    std::vector<RecordedRequest> requests_;

    std::mutex stopMutex_;
    std::condition_variable stopWake_;
    bool stopping_ = false;

    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    // Set when the listening thread has returned (its server's workers joined).
    std::future<void> listened_;
    int port_ = 0;
};

// Endpoints every client run touches (presence, launcher version, logout):
//   POST apiPrefix + "client/presence.php"              -> {"ok":true,"blocked":false}
//   GET  apiPrefix + "client/launcher.php?action=version" -> {"ok":true,"version":"0.1.89"}
//   GET  "index.php?page=logout"                         -> 200 "OK"
// Screens add their endpoints the same way with FakeWeb::on.
void installShellDefaults(FakeWeb& web, const std::string& apiPrefix = "api/");

} // namespace fakes
