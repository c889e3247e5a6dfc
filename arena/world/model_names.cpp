/*
 * Turns free-text model names and paths into forms that can be compared or opened. Names are
 * lower-cased and then stripped to ASCII letters and digits, so spellings that differ in case or
 * punctuation meet in one key. Paths are cut by position and prefix instead, and no file is looked
 * up here.
 */
#include "arena/world/model_names.h"

#include "arena/world/world_json.h"

#include <array>

namespace {

bool isAsciiAlnum(unsigned char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isAsciiSpace(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string keepAlnum(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text)
        if (isAsciiAlnum(c)) out += static_cast<char>(c);
    return out;
}

// The search resumes behind the inserted text, so a replacement that contains its own pattern
// cannot loop; from must not be empty.
void replaceAll(std::string& text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

} // namespace

std::string normalizeAssetName(const std::string& text) { return keepAlnum(toLower(text)); }

std::string foldUmlauts(const std::string& text) {
    // Umlauts have to be spelled out before keepAlnum, which drops bytes outside ASCII: "Prügel"
    // becomes "pruegel" here but "prgel" in normalizeAssetName.
    std::string s = toLower(text);
    replaceAll(s, "\xC3\xA4", "ae");
    replaceAll(s, "\xC3\xB6", "oe");
    replaceAll(s, "\xC3\xBC", "ue");
    replaceAll(s, "\xC3\x9F", "ss");
    return keepAlnum(s);
}

std::string modelPathUnderAssets(const std::string& path) {
    std::string p = path;
    for (char& c : p)
        if (c == '\\') c = '/';
    size_t end = p.size();
    while (end > 0 && isAsciiSpace(static_cast<unsigned char>(p[end - 1]))) --end;
    size_t begin = 0;
    while (begin < end && isAsciiSpace(static_cast<unsigned char>(p[begin]))) ++begin;
    p = p.substr(begin, end - begin);
    static const std::string kModels = "assets/models/";
    if (p.size() >= kModels.size()) {
        // The search runs on a lower-cased copy and its position is applied to p, whose case
        // survives: "C:\Assets\Models\Wolf" leaves "Assets/Models/Wolf".
        const size_t at = toLower(p).find(kModels);
        if (at != std::string::npos) p.erase(0, at);
    }
    return stripLeadingSlashes(p);
}

std::string objectAssetPath(const std::string& path) {
    std::string p = stripLeadingSlashes(path);
    if (p.empty()) return p;
    if (p.size() > 6 && p.compare(0, 7, "assets/") == 0) return p;
    const size_t slash = p.rfind('/');
    // Folders outside "assets/" are dropped: "x/y/tree.glb" becomes
    // "assets/modele/objekte/tree.glb".
    return "assets/modele/objekte/" + (slash == std::string::npos ? p : p.substr(slash + 1));
}

int indexByNormalizedName(const std::vector<std::string>& names) {
    static const std::array<const char*, 3> kHand = {"mixamorigrighthand", "righthand", "handr"};
    for (size_t i = 0; i < names.size(); ++i) {
        // The whole key must match, so "RightHandIndex1" is passed over; with several matches the
        // order of names decides, not that of kHand.
        const std::string key = normalizeAssetName(names[i]);
        for (const char* hand : kHand)
            if (key == hand) return static_cast<int>(i);
    }
    return -1;
}

void appendUniqueString(std::vector<std::string>& list, const std::string& text) {
    if (text.empty()) return;
    for (const std::string& s : list)
        if (s == text) return;
    list.push_back(text);
}

bool endsWithNoCase(const std::string& text, const std::string& suffix) {
    if (text.size() < suffix.size()) return false;
    return toLower(text.substr(text.size() - suffix.size())) == suffix;
}
