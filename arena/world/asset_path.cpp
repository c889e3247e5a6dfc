#include "arena/world/asset_path.h"

#include "app/log.h"
#include "platform/safe_path.h"

#include <cctype>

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

bool refused(const std::string& path) {
    if (path.find('\\') != std::string::npos) return true;
    if (path.compare(0, 2, "//") == 0) return true; // an address on another host
    if (startsWithNoCase(path, "http") || hasScheme(path) || path.find("://") != std::string::npos) return true;
    for (char c : path) {
        unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f) return true;
    }
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find_first_of("/?#", start);
        if (end == std::string::npos) end = path.size();
        if (path.compare(start, end - start, "..") == 0) return true;
        if (end < path.size() && path[end] != '/') break; // the query is not a folder
        start = end + 1;
    }
    return false;
}

} // namespace

std::string confineAssetPath(const std::string& webPath, const char* what) {
    if (webPath.empty()) return {};
    std::string out;
    if (!refused(webPath)) {
        size_t at = webPath.find("assets/");
        if (at != std::string::npos) out = webPath.substr(at);
        else if (webPath.front() != '/') out = webPath;
        if (!out.empty() && !platform::isSafeRelativePath(out)) out.clear();
    }
    if (out.empty()) logWarn(std::string("Pfad ausserhalb der Assets abgelehnt (") + what + "): " + printableForLog(webPath));
    return out;
}
