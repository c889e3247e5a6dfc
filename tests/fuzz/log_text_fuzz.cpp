// The log's text filters on arbitrary bytes: redactSecrets against the regular expressions it
// replaced (on short inputs, where those do not run out of stack), and boundedLogText, whose
// output must be valid UTF-8 within its cap.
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

bool validUtf8(const std::string& s) {
    size_t i = 0;
    while (i < s.size()) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        size_t n = c < 0x80 ? 1 : (c >= 0xC2 && c <= 0xDF) ? 2 : (c >= 0xE0 && c <= 0xEF) ? 3 : (c >= 0xF0 && c <= 0xF4) ? 4 : 0;
        if (n == 0 || i + n > s.size()) return false;
        for (size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        if (n == 3) {
            const unsigned char d = static_cast<unsigned char>(s[i + 1]);
            if ((c == 0xE0 && d < 0xA0) || (c == 0xED && d > 0x9F)) return false;
        }
        if (n == 4) {
            const unsigned char d = static_cast<unsigned char>(s[i + 1]);
            if ((c == 0xF0 && d < 0x90) || (c == 0xF4 && d > 0x8F)) return false;
        }
        i += n;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string redacted = redactSecrets(text);
    // Without "://" the URL pass changes nothing, so both must agree exactly.
    if (size <= 256 && text.find("://") == std::string::npos && redacted != redactWithRegex(text)) std::abort();

    const size_t cap = size % 64 + 4;
    const std::string bounded = boundedLogText(text, cap);
    if (!validUtf8(bounded)) std::abort();
    const std::string whole = boundedLogText(text, size + 4 * size + 16);
    if (!validUtf8(whole) || whole.size() < size) std::abort();
    if (bounded.size() > cap + 40) std::abort();
    return 0;
}
