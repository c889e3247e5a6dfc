#include "arena/world/asset_path.h"

#include "app/line_limit.h"
#include "app/log.h"
#include "platform/safe_path.h"

#include <cctype>
#include <cstdint>
#include <deque>
#include <mutex>
#include <unordered_set>

namespace {

bool startsWithNoCase(const std::string& s, const char* prefix) {
    for (size_t i = 0; prefix[i]; ++i)
        if (i >= s.size() || std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
    return true;
}

// "name:" before the first slash: a URL scheme or a drive letter.
bool hasScheme(const std::string& s) {
    size_t slash = s.find('/');
    return s.substr(0, slash).find(':') != std::string::npos;
}

// Backslashes, control characters and ".." segments could lead a path out of the asset root once
// it is resolved there. A query or fragment is searched too: not every reader cuts it off.
bool leavesRoot(const std::string& path) {
    if (path.find('\\') != std::string::npos) return true;
    for (char c : path) {
        unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f) return true;
    }
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find_first_of("/?#", start);
        if (end == std::string::npos) end = path.size();
        if (path.compare(start, end - start, "..") == 0) return true;
        start = end + 1;
    }
    return false;
}

bool refused(const std::string& path) {
    if (path.compare(0, 2, "//") == 0) return true; // an address on another host
    if (startsWithNoCase(path, "http") || hasScheme(path) || path.find("://") != std::string::npos) return true;
    return leavesRoot(path);
}

// 64-bit FNV-1a: what the log remembers of a path, so a path of megabytes costs eight bytes.
uint64_t pathDigest(const std::string& path) {
    uint64_t h = 0xcbf29ce484222325ull;
    for (char c : path) {
        h ^= static_cast<unsigned char>(c);
        h *= 0x100000001b3ull;
    }
    return h;
}

// A server repeats the same refused path with every message (a player's state several times a
// second), so each path is said once: its digest is remembered, the oldest forgotten past the
// bound. A server with ever new paths is held to kRefusedPathLinesPerMinute lines a minute, and the
// paths left out are counted into one line. Levels are read on a worker, hence the lock.
struct RefusedPathLog {
    std::mutex lock;
    std::unordered_set<uint64_t> said;
    std::deque<uint64_t> order; // digests in the order they were first seen
    MinuteLineLimit lines{kRefusedPathLinesPerMinute, [](size_t leftOut) {
                              return "Pfade ausserhalb der Assets: " + std::to_string(leftOut) +
                                     " weitere abgelehnt, nicht einzeln gemeldet";
                          }};
};

RefusedPathLog& refusedPathLog() {
    static RefusedPathLog log;
    return log;
}

void logRefused(const std::string& path, const char* what) {
    RefusedPathLog& log = refusedPathLog();
    {
        std::lock_guard<std::mutex> hold(log.lock);
        const uint64_t digest = pathDigest(path);
        if (!log.said.insert(digest).second) return;
        log.order.push_back(digest);
        if (log.order.size() > kRefusedPathsRemembered) {
            log.said.erase(log.order.front());
            log.order.pop_front();
        }
    }
    if (log.lines.admit())
        logWarn(std::string("Pfad ausserhalb der Assets abgelehnt (") + what + "): " + printableForLog(path));
}

} // namespace

void setRefusedPathClock(std::function<double()> clock) { refusedPathLog().lines.setClock(std::move(clock)); }

std::string confineAssetPath(const std::string& webPath, const char* what) {
    if (webPath.empty()) return {};
    std::string out;
    if (!refused(webPath)) {
        size_t at = webPath.find("assets/");
        if (at != std::string::npos) out = webPath.substr(at);
        else if (webPath.front() != '/') out = webPath;
        if (!out.empty() && !platform::isSafeRelativePath(out)) out.clear();
    }
    if (out.empty()) logRefused(webPath, what);
    return out;
}

std::string keepInsideAssetRoot(const std::string& path, const char* what) {
    if (path.empty()) return {};
    if (!leavesRoot(path)) return path;
    logRefused(path, what);
    return {};
}
