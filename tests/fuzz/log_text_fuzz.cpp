// The log's text filters on arbitrary bytes: redactSecrets against the regular expressions it
// replaced (on short inputs, where those do not run out of stack), and boundedLogText, whose
// output is the text's own bytes, cut within its cap and never inside a character.
#include "app/log.h"

#include <cstdlib>
#include <regex>
#include <string>

namespace {

std::string redactWithRegex(const std::string& text) {
    static const std::string keys =
        "password|passwort|pass|pw|token|client_token|ws_join_token|join_token|event_token|session_id|"
        "sessionid|phpsessid|sid|signature|sig|ticket|steam_ticket|otp|code_2fa|totp|secret|key";
    static const std::regex jsonPair("(\"(?:" + keys + ")\"\\s*:\\s*)\"(?:[^\"\\\\]|\\\\.)*\"", std::regex::icase);
    static const std::regex queryPair("((?:^|[?&;])(?:" + keys + ")=)[^&#\\s]*", std::regex::icase);
    std::string out = std::regex_replace(text, jsonPair, "$1\"***\"");
    return std::regex_replace(out, queryPair, "$1***");
}

// Whether the cut at end falls inside a valid UTF-8 sequence that starts before it.
bool cutsACharacter(const std::string& s, size_t end) {
    for (size_t back = 1; back <= 3 && back <= end; ++back) {
        const unsigned char c = static_cast<unsigned char>(s[end - back]);
        if ((c & 0xC0) == 0x80) continue;
        const size_t n = (c >= 0xC2 && c <= 0xDF) ? 2 : (c >= 0xE0 && c <= 0xEF) ? 3 : (c >= 0xF0 && c <= 0xF4) ? 4 : 1;
        if (n <= back || end - back + n > s.size()) return false;
        for (size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[end - back + k]) & 0xC0) != 0x80) return false;
        if (n == 3) {
            const unsigned char d = static_cast<unsigned char>(s[end - back + 1]);
            if ((c == 0xE0 && d < 0xA0) || (c == 0xED && d > 0x9F)) return false;
        }
        if (n == 4) {
            const unsigned char d = static_cast<unsigned char>(s[end - back + 1]);
            if ((c == 0xF0 && d < 0x90) || (c == 0xF4 && d > 0x8F)) return false;
        }
        return true;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string redacted = redactSecrets(text);
    // Without "://" the URL pass changes nothing, so both must agree exactly.
    if (size <= 256 && text.find("://") == std::string::npos && redacted != redactWithRegex(text)) std::abort();

    const size_t cap = size % 64 + 4;
    const std::string bounded = boundedLogText(text, cap);
    if (bounded.size() > cap + 40) std::abort();
    const size_t kept = bounded == text ? size : bounded.rfind(" \xE2\x80\xA6[gek");
    if (kept == std::string::npos || kept > cap || text.compare(0, kept, bounded, 0, kept) != 0) std::abort();
    if (kept < size && cutsACharacter(text, kept)) std::abort();
    if (boundedLogText(text, size + 16) != text) std::abort();
    return 0;
}
