#include "platform/safe_path.h"

namespace platform {

bool isSafeRelativePath(std::string_view rel) {
    if (rel.empty() || rel.front() == '/') return false;
    for (char c : rel) {
        unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f || c == '\\') return false;
    }
    // "c:" drive letters and "scheme:" prefixes both contain a colon before the first slash.
    size_t slash = rel.find('/');
    if (rel.substr(0, slash).find(':') != std::string_view::npos) return false;
    size_t start = 0;
    while (start <= rel.size()) {
        size_t end = rel.find('/', start);
        if (end == std::string_view::npos) end = rel.size();
        if (rel.substr(start, end - start) == "..") return false;
        start = end + 1;
    }
    return true;
}

std::optional<std::string> confinePath(const std::string& root, std::string_view rel) {
    if (!isSafeRelativePath(rel)) return std::nullopt;
    std::string out = root;
    if (!out.empty() && out.back() != '/') out += '/';
    out += rel;
    return out;
}

} // namespace platform
