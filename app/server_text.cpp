#include "app/server_text.h"

namespace {

// The code point of the UTF-8 sequence at text[i] and its length; an invalid lead or a cut
// sequence counts as one byte that is no mark.
char32_t decodeAt(std::string_view text, size_t i, size_t& length) {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    size_t n = 1;
    char32_t c = lead;
    if (lead >= 0xF0 && lead < 0xF8) n = 4, c = lead & 0x07;
    else if (lead >= 0xE0) n = 3, c = lead & 0x0F;
    else if (lead >= 0xC0) n = 2, c = lead & 0x1F;
    if (n == 1 || i + n > text.size()) {
        length = 1;
        return lead;
    }
    for (size_t k = 1; k < n; ++k) {
        const unsigned char next = static_cast<unsigned char>(text[i + k]);
        if ((next & 0xC0) != 0x80) {
            length = 1;
            return lead;
        }
        c = (c << 6) | (next & 0x3F);
    }
    length = n;
    return c;
}

} // namespace

bool isCombiningMark(char32_t c) {
    // The blocks of non-spacing and enclosing marks of the scripts the fonts can draw, plus the
    // general combining blocks.
    static const char32_t ranges[][2] = {
        {0x0300, 0x036F}, {0x0483, 0x0489}, {0x0591, 0x05BD}, {0x05BF, 0x05BF}, {0x05C1, 0x05C2},
        {0x05C4, 0x05C5}, {0x05C7, 0x05C7}, {0x0610, 0x061A}, {0x064B, 0x065F}, {0x0670, 0x0670},
        {0x06D6, 0x06DC}, {0x06DF, 0x06E4}, {0x06E7, 0x06E8}, {0x06EA, 0x06ED}, {0x0E31, 0x0E31},
        {0x0E34, 0x0E3A}, {0x0E47, 0x0E4E}, {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF}, {0x20D0, 0x20FF},
        {0xFE00, 0xFE0F}, {0xFE20, 0xFE2F},
    };
    for (const auto& r : ranges)
        if (c >= r[0] && c <= r[1]) return true;
    return false;
}

bool marksPileUp(std::string_view text) {
    int marks = 0;
    for (size_t i = 0; i < text.size();) {
        // ASCII carries no mark and ends a run: the common case costs one compare a byte.
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            marks = 0;
            ++i;
            continue;
        }
        size_t length = 1;
        if (!isCombiningMark(decodeAt(text, i, length))) marks = 0;
        else if (++marks > kShownTextMaxMarks) return true;
        i += length;
    }
    return false;
}

std::string shownText(std::string_view text, size_t maxBytes) {
    if (text.size() > maxBytes) {
        size_t cut = maxBytes;
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
        text = text.substr(0, cut);
    }
    std::string out;
    out.reserve(text.size());
    int marks = 0;
    for (size_t i = 0; i < text.size();) {
        size_t length = 1;
        const char32_t c = decodeAt(text, i, length);
        if (isCombiningMark(c)) {
            if (++marks > kShownTextMaxMarks) {
                i += length;
                continue;
            }
        } else {
            marks = 0;
        }
        out.append(text.substr(i, length));
        i += length;
    }
    return out;
}

std::string drawableText(std::string_view text) {
    if (text.size() <= kShownTextMaxBytes && !marksPileUp(text)) return std::string(text);
    return shownText(text, kShownTextMaxBytes);
}
