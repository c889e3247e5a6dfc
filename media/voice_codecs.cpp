/*
 * Converts base64 text to bytes and back, and expands two compressed audio forms, 4-bit ADPCM
 * codes and mu-law bytes, into signed 16-bit samples. The functions keep no state between calls
 * and share nothing but the constant tables below. The two sample decoders take raw bytes, so
 * packet text has to pass through base64Decode before it reaches them. Input that can't be used
 * gives an empty vector, not an exception.
 */
#include "media/voice_codecs.h"

#include <algorithm>

namespace clanvoice {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr int kStepTable[89] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,    28,
    31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,   118,
    130,   143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,   494,
    544,   598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,
    2272,  2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,
    9493,  10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
constexpr int kIndexTable[8] = {-1, -1, -1, -1, 2, 4, 6, 8};

int sextet(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

} // namespace

std::string base64Encode(const std::vector<uint8_t>& bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (size_t i = 0; i < bytes.size(); i += 3) {
        uint32_t v = uint32_t(bytes[i]) << 16;
        if (i + 1 < bytes.size()) v |= uint32_t(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size()) v |= bytes[i + 2];
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += i + 1 < bytes.size() ? kAlphabet[(v >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? kAlphabet[v & 63] : '=';
    }
    return out;
}

std::vector<uint8_t> base64Decode(std::string_view text) {
    std::vector<uint8_t> out;
    out.reserve(text.size() * 3 / 4);
    uint32_t bits = 0;
    int have = 0;
    for (char c : text) {
        if (c == '\r' || c == '\n' || c == '=') continue;
        int v = sextet(c);
        if (v < 0) return {};
        // Old bits run off the top of the unsigned value harmlessly, since fewer than 8 pending
        // bits matter. "TW" gives 19 and 22: 12 bits are held, the upper 8 come out as 77 ('M')
        // and 4 wait for the next character.
        bits = (bits << 6) | uint32_t(v);
        have += 6;
        if (have >= 8) {
            have -= 8;
            out.push_back(uint8_t((bits >> have) & 0xFF));
        }
    }
    return out;
}

std::vector<int16_t> decodeImaAdpcm(const uint8_t* bytes, size_t size) {
    std::vector<int16_t> out;
    // Also keeps size - 6 below from wrapping around. Bytes 0, 1 and 5 of the header are not read.
    if (size < 6) return out;
    int predictor = int16_t(uint16_t(bytes[2] | (bytes[3] << 8)));
    int index = std::min<int>(bytes[4], 88);
    out.reserve((size - 6) * 2);
    for (size_t i = 6; i < size; ++i) {
        for (int half = 0; half < 2; ++half) {
            int code = half == 0 ? bytes[i] & 0x0F : bytes[i] >> 4;
            int step = kStepTable[index];
            // The three low code bits add step, step/2 and step/4 to a base of step/8, and bit 3
            // is the sign. From predictor 0 and index 0 (step 7), code 7 gives 0 + 7 + 3 + 1 = 11
            // and moves the index to 8.
            int diff = step >> 3;
            if (code & 4) diff += step;
            if (code & 2) diff += step >> 1;
            if (code & 1) diff += step >> 2;
            predictor += (code & 8) ? -diff : diff;
            predictor = std::clamp(predictor, -32768, 32767);
            index = std::clamp(index + kIndexTable[code & 7], 0, 88);
            out.push_back(int16_t(predictor));
        }
    }
    return out;
}

int16_t decodeMulaw(uint8_t byte) {
    // The byte is stored inverted, so the sign bit is tested after flipping: 0xFF decodes to 0,
    // 0x80 to 32124 and 0x00 to -32124.
    int u = ~byte & 0xFF;
    int t = ((u & 0x0F) << 3) + 0x84;
    t <<= (u & 0x70) >> 4;
    return int16_t((u & 0x80) ? (0x84 - t) : (t - 0x84));
}

} // namespace clanvoice
