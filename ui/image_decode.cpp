/*
 * Turns encoded picture bytes into 4-byte RGBA rows in three steps: choose a decoder by extension,
 * run it, and look at the content if it fails. Files go through openImageFile and readImageFile
 * first, so bytes from disk and from memory meet in decodeImageBytes. WebP and stb_image input
 * passes imageSizeAllowed between reading the header and allocating pixels. The decoders share no
 * state; results travel through out parameters.
 */
#include "ui/image_decode.h"

#include "app/ascii_text.h"
#include "app/log.h"
#include "ui/svg.h"

#include <stb/stb_image.h>
#include <webp/decode.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace {

// The longer side of a rasterised SVG picture.
constexpr int kSvgRasterSize = 1024;

// The out parameters are written after the last step that can fail, so a failed attempt leaves
// nothing behind for the next decoder.
bool decodeWebP(const unsigned char* data, size_t size, int& width, int& height,
                std::vector<unsigned char>& pixels) {
    int w = 0;
    int h = 0;
    if (!WebPGetInfo(data, size, &w, &h) || !imageSizeAllowed(w, h)) return false;
    std::vector<unsigned char> out(size_t(int64_t(w) * h * 4));
    if (!WebPDecodeRGBAInto(data, size, out.data(), out.size(), w * 4)) return false;
    width = w;
    height = h;
    pixels = std::move(out);
    return true;
}

// False for a PNG with a chunk whose length field claims more bytes than the file has left: stb_image
// grows its buffer to the claimed length before it reads a byte of it (1.8 GB for a file of a
// hundred bytes).
// Chunks are walked up to the end chunk; what is not a PNG passes.
bool pngChunksFitFile(const unsigned char* data, size_t size) {
    static const unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (size < 8 || std::memcmp(data, signature, 8) != 0) return true;
    size_t at = 8;
    // at never passes size, so the unsigned subtraction cannot wrap: each step is checked against
    // what is left before at moves.
    while (size - at >= 8) {
        // PNG lengths are big-endian: 00 00 01 00 is 256. Each byte is widened before its shift,
        // since a top byte of 0x80 or more would overflow an int.
        const uint64_t length = uint64_t(data[at]) << 24 | uint64_t(data[at + 1]) << 16 | uint64_t(data[at + 2]) << 8 |
                                uint64_t(data[at + 3]);
        const size_t left = size - at - 8;
        if (length > left) return false;
        if (std::memcmp(data + at + 4, "IEND", 4) == 0) return true;
        // Skips length and type (8 bytes), the data, then the 4-byte check sum. A 13-byte IHDR
        // starting at 8 thus leads to the next chunk at 33.
        at += 8 + size_t(length);
        if (size - at < 4) return true; // a cut check sum is the decoder's to judge
        at += 4;
    }
    return true;
}

bool decodeStb(const unsigned char* data, size_t size, int& width, int& height,
               std::vector<unsigned char>& pixels) {
    // stb_image takes the length as an int, so a larger buffer is refused before the cast.
    if (size > size_t(INT32_MAX) || !pngChunksFitFile(data, size)) return false;
    const int len = int(size);
    int w = 0;
    int h = 0;
    int channels = 0;
    // The header alone tells the size; a hostile one must not make stb allocate first.
    if (!stbi_info_from_memory(data, len, &w, &h, &channels) || !imageSizeAllowed(w, h)) return false;
    // The final 4 makes stb_image deliver RGBA whatever the file holds; channels receives the
    // file's own count and is not used.
    unsigned char* decoded = stbi_load_from_memory(data, len, &w, &h, &channels, 4);
    if (!decoded) return false;
    // The load wrote w and h anew, and the copy below is sized by them, so they are checked again.
    // From here on each way out has to free decoded.
    if (!imageSizeAllowed(w, h)) {
        stbi_image_free(decoded);
        return false;
    }
    pixels.assign(decoded, decoded + size_t(int64_t(w) * h * 4));
    stbi_image_free(decoded);
    width = w;
    height = h;
    return true;
}

bool decodeSvg(const unsigned char* data, size_t size, int& width, int& height,
               std::vector<unsigned char>& pixels) {
    return rasterizeSvg(reinterpret_cast<const char*>(data), size, kSvgRasterSize, width, height, pixels);
}

} // namespace

// Sides are tested before the product, which therefore stays far inside 64 bits. The area limit is
// 67,108,864 pixels: 8192 x 8192 and 16384 x 4096 just pass, 16384 x 4097 does not.
bool imageSizeAllowed(int64_t width, int64_t height) {
    return width > 0 && height > 0 && width <= kMaxImageSide && height <= kMaxImageSide &&
           width * height <= kMaxImagePixels;
}

ImageKind imageKindOfName(const std::string& name) {
    const std::string lower = lowerAscii(name);
    auto endsWith = [&](const char* suffix) {
        const size_t n = std::strlen(suffix);
        return lower.size() >= n && lower.compare(lower.size() - n, n, suffix) == 0;
    };
    if (name.size() > 3 && endsWith(".svg")) return ImageKind::Svg;
    if (name.size() >= 5 && endsWith(".webp")) return ImageKind::WebP;
    return ImageKind::Unknown;
}

bool decodeImageBytes(const unsigned char* data, size_t size, const std::string& name, int& width,
                      int& height, std::vector<unsigned char>& pixels, FailureLog log) {
    if (!data || size == 0) return false;
    // The extension chooses the decoder; its failure line is the one written.
    const ImageKind byName = imageKindOfName(name);
    const char* failure = byName == ImageKind::Svg    ? "SVG-Decode fehlgeschlagen: "
                          : byName == ImageKind::WebP ? "WebP-Decode fehlgeschlagen: "
                                                      : "Bild-Decode fehlgeschlagen: ";

    auto decodeAs = [&](ImageKind kind, int& w, int& h, std::vector<unsigned char>& out) {
        switch (kind) {
        case ImageKind::Svg: return decodeSvg(data, size, w, h, out);
        // A .webp name gets stb_image as a second try within the same attempt.
        case ImageKind::WebP: return decodeWebP(data, size, w, h, out) || decodeStb(data, size, w, h, out);
        default: return decodeStb(data, size, w, h, out);
        }
    };
    // Only when that decoder fails is the content looked at: server files are sometimes re-encoded
    // without being renamed, and some pictures (captchas, model images) come without a name.
    auto family = [](ImageKind kind) {
        // Folds PNG and JPEG into Unknown, so that comparing kinds means comparing decoders and
        // the same one is not run twice.
        return kind == ImageKind::Png || kind == ImageKind::Jpeg ? ImageKind::Unknown : kind; // stb_image reads both
    };
    int w = 0;
    int h = 0;
    std::vector<unsigned char> out;
    bool ok = decodeAs(byName, w, h, out);
    if (!ok) {
        // A .png holding WebP fails in stb_image, is sniffed as WebP and decoded as such; a .svg
        // holding JPEG goes to stb_image. Unknown after a .webp name is skipped because that
        // attempt already included stb_image.
        const ImageKind sniffed = family(sniffImageKind(data, size));
        if (sniffed != byName && !(sniffed == ImageKind::Unknown && byName == ImageKind::WebP))
            ok = decodeAs(sniffed, w, h, out);
    }
    if (!ok) {
        if (log == FailureLog::Written) logWarn(failure + name);
        return false;
    }
    width = w;
    height = h;
    pixels = std::move(out);
    return true;
}

// Goes by content alone and does not apply imageSizeAllowed, so callers that need the limit must
// ask for it.
bool imageDimensions(const unsigned char* data, size_t size, int& width, int& height) {
    int w = 0, h = 0, channels = 0;
    switch (sniffImageKind(data, size)) {
    case ImageKind::Svg: w = h = kSvgRasterSize; break;
    case ImageKind::WebP:
        if (!WebPGetInfo(data, size, &w, &h)) return false;
        break;
    default:
        if (size > size_t(INT32_MAX) || !stbi_info_from_memory(data, int(size), &w, &h, &channels)) return false;
    }
    width = w;
    height = h;
    return w > 0 && h > 0;
}

bool decodeImageFile(const std::string& path, int& width, int& height, std::vector<unsigned char>& pixels) {
    std::vector<unsigned char> bytes;
    if (!readImageFile(path, bytes) || bytes.empty()) return false;
    return decodeImageBytes(bytes.data(), bytes.size(), path, width, height, pixels);
}

bool openImageFile(const std::string& path, std::ifstream& in, int64_t& size) {
    size = 0;
    // The u8string marks the path as UTF-8; a plain string would be read in the platform's narrow
    // encoding, which breaks umlauts on Windows.
    const std::filesystem::path file(std::u8string(path.begin(), path.end()));
    std::error_code ec;
    // Some platforms let a stream open a directory, whose length means nothing. The error_code
    // overload reports failure as false instead of throwing.
    const bool regular = std::filesystem::is_regular_file(file, ec);
    in.open(file, std::ios::binary);
    if (!regular || !in) {
        logWarn("Textur nicht lesbar: " + path);
        return false;
    }
    in.seekg(0, std::ios::end);
    const std::streamoff length = in.tellg();
    in.seekg(0, std::ios::beg);
    // tellg gives -1 when seeking failed, which the first test catches. A file of exactly the
    // limit is accepted.
    if (length < 0 || length > kMaxImageFileBytes) {
        logWarn("Textur nicht lesbar: " + path);
        return false;
    }
    size = int64_t(length);
    return true;
}

bool readImageFile(const std::string& path, std::vector<unsigned char>& bytes) {
    bytes.clear();
    std::ifstream in;
    int64_t size = 0;
    if (!openImageFile(path, in, size)) return false;
    if (size == 0) return true;
    bytes.resize(static_cast<size_t>(size));
    // A file that shrank after it was measured ends the read early; the buffer is then emptied so
    // no half-filled picture reaches a decoder.
    if (!in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(size))) {
        logWarn("Textur nicht lesbar: " + path);
        bytes.clear();
        return false;
    }
    return true;
}
