#include "app/picture_header.h"

#include <cstring>

namespace {

// How far into an XML text its bytes are checked: a download keeps its first 64 bytes, a picture
// file read whole would otherwise be searched to its end.
constexpr size_t kTextSeen = 4096;

bool whiteSpace(unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// TGA has no signature: its 18-byte header must describe a picture stb_image reads.
bool tgaHeader(const unsigned char* d, size_t size) {
    if (size < 18 || d[1] > 1) return false;
    const unsigned type = d[2];
    const bool mapped = d[1] == 1;
    if (mapped ? type != 1 && type != 9 : type != 2 && type != 3 && type != 10 && type != 11) return false;
    if (mapped && d[7] != 8 && d[7] != 15 && d[7] != 16 && d[7] != 24 && d[7] != 32) return false;
    const unsigned width = d[12] | (d[13] << 8), height = d[14] | (d[15] << 8), bits = d[16];
    if (width == 0 || height == 0) return false;
    return mapped ? bits == 8 || bits == 16 : bits == 8 || bits == 15 || bits == 16 || bits == 24 || bits == 32;
}

} // namespace

ImageKind sniffImageKind(const unsigned char* data, size_t size) {
    static const unsigned char png[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (size >= 8 && std::memcmp(data, png, 8) == 0) return ImageKind::Png;
    if (size >= 3 && data[0] == 0xff && data[1] == 0xd8 && data[2] == 0xff) return ImageKind::Jpeg;
    if (size >= 12 && std::memcmp(data, "RIFF", 4) == 0 && std::memcmp(data + 8, "WEBP", 4) == 0)
        return ImageKind::WebP;
    // XML text: an optional UTF-8 byte order mark and white space, then markup (a tag, a
    // declaration or a comment), and no control bytes in what is seen of it.
    size_t i = 0;
    if (size >= 3 && data[0] == 0xef && data[1] == 0xbb && data[2] == 0xbf) i = 3;
    while (i < size && whiteSpace(data[i])) ++i;
    if (i + 1 >= size || data[i] != '<') return ImageKind::Unknown;
    const unsigned char next = data[i + 1];
    const bool markup = next == '?' || next == '!' || next == '_' || next == ':' || (next >= 'A' && next <= 'Z') ||
                        (next >= 'a' && next <= 'z');
    if (!markup) return ImageKind::Unknown;
    for (size_t j = i; j < size && j < kTextSeen; ++j)
        if (data[j] < 0x20 && !whiteSpace(data[j])) return ImageKind::Unknown;
    return ImageKind::Svg;
}

bool pictureHeader(const unsigned char* data, size_t size) {
    if (!data) return false;
    if (sniffImageKind(data, size) != ImageKind::Unknown) return true;
    if (size >= 4 && std::memcmp(data, "GIF8", 4) == 0) return true;
    if (size >= 14 && data[0] == 'B' && data[1] == 'M') return true;
    static const unsigned char icon[4] = {0, 0, 1, 0};
    if (size >= 6 && std::memcmp(data, icon, 4) == 0 && (data[4] | data[5]) != 0) return true;
    return tgaHeader(data, size);
}
