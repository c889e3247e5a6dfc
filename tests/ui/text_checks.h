#pragma once
#include <string>
#include <string_view>
#include <vector>

// Checks shared by the text-table tests.
namespace textcheck {

// Empty when the text is well-formed UTF-8 whose characters the UI font can draw
// (nothing above U+FFFF); else what is wrong.
inline std::string utf8Problem(std::string_view s) {
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        size_t len = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
        if (len == 0) return "bad lead byte at " + std::to_string(i);
        if (len == 4) return "character above U+FFFF at " + std::to_string(i);
        if (i + len > s.size()) return "truncated sequence at " + std::to_string(i);
        unsigned cp = len == 1 ? c : len == 2 ? (c & 0x1F) : (c & 0x0F);
        for (size_t k = 1; k < len; ++k) {
            unsigned char cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) return "bad continuation byte at " + std::to_string(i + k);
            cp = (cp << 6) | (cc & 0x3F);
        }
        if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (cp >= 0xD800 && cp <= 0xDFFF))
            return "overlong or surrogate at " + std::to_string(i);
        i += len;
    }
    return {};
}

// The printf conversions of a text in order ("%d", "%s", "%02d", "%%"). A percent sign that
// stands as plain text ("50% stärker", "% (30 Min)") is not a conversion.
inline std::vector<std::string> conversions(std::string_view s) {
    std::vector<std::string> out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '%') continue;
        size_t j = i + 1;
        while (j < s.size() && ((s[j] >= '0' && s[j] <= '9') || s[j] == '.' || s[j] == '-')) ++j;
        if (j < s.size() && (s[j] == 'd' || s[j] == 's' || s[j] == 'u' || s[j] == 'f' || s[j] == '%')) {
            out.emplace_back(s.substr(i, j - i + 1));
            i = j;
        }
    }
    return out;
}

} // namespace textcheck
