/*
 * Builds PNG files in memory, using zlib for the deflate stream and checksums, and fills a folder
 * with three such pictures and a JSON file. Pixels travel from gradientImage to encodePng as
 * packed RGBA rows, top row first, and the encoded bytes then go to testsupport::writeText. No
 * state is kept between calls.
 */
#include "tests/fakes/sample_assets.h"
#include "tests/fakes/temp_files.h"

#include <filesystem>
#include <fstream>
#include <zlib.h>

namespace fakes {

namespace {

// PNG stores numbers with the high byte first: 256 becomes 00 00 01 00.
void put32(std::string& out, uint32_t v) {
    out.push_back(char(v >> 24));
    out.push_back(char(v >> 16));
    out.push_back(char(v >> 8));
    out.push_back(char(v));
}

// The length counts data alone, but the checksum covers type and data, so both are joined before
// crc32. An empty IEND still gets a checksum over its four letters.
void chunk(std::string& out, const char* type, const std::string& data) {
    put32(out, uint32_t(data.size()));
    std::string body = std::string(type, 4) + data;
    out += body;
    put32(out, uint32_t(crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()))));
}

} // namespace

// rgba must hold at least width * height * 4 bytes, as the rows are copied without a check.
std::string encodePng(const std::vector<uint8_t>& rgba, int width, int height) {
    std::string raw;
    raw.reserve(size_t(height) * (size_t(width) * 4 + 1));
    for (int y = 0; y < height; ++y) {
        raw.push_back(0); // filter: none
        raw.append(reinterpret_cast<const char*>(rgba.data()) + size_t(y) * width * 4, size_t(width) * 4);
    }
    uLongf packedSize = compressBound(uLong(raw.size()));
    std::string packed(packedSize, '\0');
    // compress replaces the worst-case packedSize with the real length; without the resize after
    // it, zero padding would end up in IDAT.
    compress(reinterpret_cast<Bytef*>(packed.data()), &packedSize, reinterpret_cast<const Bytef*>(raw.data()),
             uLong(raw.size()));
    packed.resize(packedSize);

    std::string png("\x89PNG\r\n\x1a\n", 8);
    std::string header;
    put32(header, uint32_t(width));
    put32(header, uint32_t(height));
    // The explicit length keeps the zero bytes, where a plain C string would end.
    header += std::string("\x08\x06\x00\x00\x00", 5); // 8 bit, RGBA, deflate, no filter, no interlace
    chunk(png, "IHDR", header);
    chunk(png, "IDAT", packed);
    chunk(png, "IEND", "");
    return png;
}

std::vector<uint8_t> gradientImage(int width, int height, uint32_t fromRgb, uint32_t toRgb) {
    std::vector<uint8_t> px(size_t(width) * height * 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // A 1 x 1 picture would divide by zero, hence the guard.
            float t = (width + height > 2) ? float(x + y) / float(width + height - 2) : 0.0f;
            uint8_t* p = &px[(size_t(y) * width + x) * 4];
            for (int c = 0; c < 3; ++c) {
                int shift = 16 - 8 * c;
                float a = float((fromRgb >> shift) & 0xFF), b = float((toRgb >> shift) & 0xFF);
                // Halfway (t = 0.5) from 0xC9 to 0xF0, 201 + 39 * 0.5 = 220.5 is cut to 220.
                p[c] = uint8_t(a + (b - a) * t);
            }
            p[3] = 255;
            if (x == 0 || y == 0 || x == width - 1 || y == height - 1) p[0] = p[1] = p[2] = 230;
        }
    }
    return px;
}

std::vector<std::string> writeSamplePublicFolder(const std::string& folder) {
    namespace fs = std::filesystem;
    std::vector<std::string> written;
    auto add = [&](const std::string& rel, const std::string& data) {
        testsupport::writeText(fs::path(folder) / rel, data);
        written.push_back(rel);
    };
    add("assets/images/logo.png", encodePng(gradientImage(256, 96, 0x7A1A12, 0xC9A050), 256, 96));
    add("assets/images/backdrop.png", encodePng(gradientImage(320, 180, 0x140606, 0x4A1C10), 320, 180));
    add("assets/images/icons/coin.png", encodePng(gradientImage(32, 32, 0xC9A050, 0xF0E0A0), 32, 32));
    add("assets/data/news.json", R"({"ok":true,"items":[{"title":"Willkommen in der Arena","text":"Lokaler Testserver."}]})");
    return written;
}

} // namespace fakes
