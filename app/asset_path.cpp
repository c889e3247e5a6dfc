#include "app/asset_path.h"

#include "app/asset_index.h"
#include "app/line_limit.h"
#include "app/log.h"
#include "platform/safe_path.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string_view>
#include <unordered_set>

namespace {

// Control characters and ".." segments could lead a path out of the asset root once it is resolved
// there. What follows a "?" or a "#" is searched too: not every reader reads it as part of a name.
bool leavesRoot(const std::string& path) {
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

// One name per file: a server may spell a path with "./" and "//" runs; each spelling would
// otherwise be a download, a folder listing and a cache entry of its own. Empty and "." segments
// go, leading and trailing "/" with them. Every other byte is part of the name: "%41" names the
// three characters it is written with, and "#" is a character of the name like any other.
std::string collapsedName(std::string_view path) {
    std::string out;
    out.reserve(path.size());
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        const std::string_view segment(path.data() + start, end - start);
        if (!segment.empty() && segment != ".") {
            if (!out.empty()) out += '/';
            out += segment;
        }
        start = end + 1;
    }
    return out;
}

} // namespace

std::string canonicalAssetPath(std::string path) {
    const size_t query = path.find('?');
    std::string out = collapsedName(std::string_view(path).substr(0, query));
    if (query != std::string::npos) out += path.substr(query);
    return out;
}

std::string assetFileKey(const std::string& path) {
    std::string out = path;
    std::replace(out.begin(), out.end(), '\\', '/');
    // An absolute local path and a relative one name different places.
    const bool absolute = !out.empty() && out.front() == '/';
    out = canonicalAssetPath(std::move(out));
    if (absolute) out.insert(out.begin(), '/');
    return assets::foldCase(out);
}

std::string assetNameKey(const std::string& webPath, AssetPathMapping mapping) {
    std::string out = assetFileKey(mapping ? mapping(webPath) : webPath);
    if (const size_t query = out.find('?'); query != std::string::npos) out.resize(query);
    // A mapping that kept a leading "/" names the same place as one that removed it.
    if (!out.empty() && out.front() == '/') out.erase(0, 1);
    return out;
}

void setRefusedPathClock(std::function<double()> clock) { refusedPathLog().lines.setClock(std::move(clock)); }

std::string webAssetPath(const std::string& path) {
    const size_t lead = path.find_first_not_of("/\\");
    std::string out = lead == std::string::npos ? std::string() : path.substr(lead);
    if (out.size() >= 7 && out.compare(0, 7, "public/") == 0) out.erase(0, 7);
    if (const size_t query = out.find('?'); query != std::string::npos) out.resize(query);
    // Backslashes stay as they are here; the rest of the name is read as the gate reads it.
    return canonicalAssetPath(std::move(out));
}

std::string stripLeadingSlashes(const std::string& path) {
    const size_t lead = path.find_first_not_of('/');
    return lead == std::string::npos ? std::string() : path.substr(lead);
}

std::string normalizeAssetPath(const std::string& path) {
    const size_t at = path.find("assets/");
    if (path.size() >= 7 && at != std::string::npos) return path.substr(at);
    return stripLeadingSlashes(path);
}

std::string confineAssetPath(const std::string& webPath, const char* what, AssetPathMapping mapping) {
    if (webPath.empty()) return {};
    // A leading "/" names the web root, so the mapping reads the path before anything is judged;
    // what it produced must then stay below the public root.
    std::string out = mapping(webPath);
    if (out.empty()) return out;
    // Paths come with Windows separators too, and the resolver turns them before it opens a file;
    // leading ones name the web root there, as "/" does. So "..\x" is judged as the "../x" it is.
    if (out.front() == '\\') out.erase(0, out.find_first_not_of("/\\"));
    std::replace(out.begin(), out.end(), '\\', '/');
    out = canonicalAssetPath(std::move(out));
    // Only a query, or only "." and "/": no file is named.
    if (out.empty() || out.front() == '?') return {};
    // The query names no file: only the name before it is judged as a path ("?v=10:00" is no
    // drive), but a reader that keeps the query must not be led out of the root by it either.
    const size_t query = out.find('?');
    if (!platform::isSafeRelativePath(std::string_view(out).substr(0, query)) || leavesRoot(out)) {
        logRefused(webPath, what);
        out.clear();
    }
    return out;
}

std::string keptWhenConfined(const std::string& webPath, const char* what, AssetPathMapping mapping) {
    return confineAssetPath(webPath, what, mapping).empty() ? std::string() : webPath;
}
