#include "ui/image_decode.h"

#include "image_test_support.h"
#include "tests/fakes/test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <cstdio>
#include <fstream>
#include <random>

namespace fs = std::filesystem;
using namespace imgtest;
using testsupport::LogCapture;
using testsupport::TempFolder;
using testsupport::writeText;

namespace {

constexpr int kW = 64;
constexpr int kH = 48;

struct Encoded {
    const char* format;
    std::string bytes;
    bool lossy;
};

std::vector<Encoded> encodedSamples() {
    const auto rgba = quadrantImage(kW, kH);
    return {
        {"png", encodePng(rgba, kW, kH), false},
        {"jpeg", encodeJpeg(rgba, kW, kH), true},
        {"webp", encodeWebP(rgba, kW, kH), false},
        {"svg", quadrantSvg(kW, kH), false},
    };
}

const Encoded& sample(const std::string& format) {
    static const std::vector<Encoded> all = encodedSamples();
    for (const Encoded& e : all) {
        if (format == e.format) return e;
    }
    throw std::runtime_error("no sample " + format);
}

bool decode(const std::string& bytes, const std::string& name, int& w, int& h, std::vector<unsigned char>& px) {
    return decodeImageBytes(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), name, w, h, px);
}

void expectQuadrants(const std::vector<unsigned char>& px, int w, int h, int tolerance, const std::string& what) {
    SCOPED_TRACE(what);
    ASSERT_EQ(px.size(), size_t(w) * size_t(h) * 4);
    struct Probe {
        int x, y;
        std::vector<int> rgba;
    };
    const Probe probes[] = {{w / 4, h / 4, {0, 0, 255, 255}},
                            {3 * w / 4, h / 4, {255, 0, 0, 255}},
                            {w / 4, 3 * h / 4, {0, 255, 0, 255}},
                            {3 * w / 4, 3 * h / 4, {255, 255, 255, 255}}};
    for (const Probe& p : probes) {
        const auto got = pixelAt(px, w, p.x, p.y);
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(got[c], p.rgba[c], tolerance) << "pixel " << p.x << "," << p.y;
    }
}

} // namespace

TEST(ImageDecode, SniffsSignaturesNotNames) {
    struct Case {
        std::string bytes;
        ImageKind kind;
    };
    const Case cases[] = {
        {sample("png").bytes, ImageKind::Png},
        {sample("jpeg").bytes, ImageKind::Jpeg},
        {sample("webp").bytes, ImageKind::WebP},
        {sample("svg").bytes, ImageKind::Svg},
        {"\xef\xbb\xbf  \n<svg/>", ImageKind::Svg},
        {"RIFF\0\0\0\0WAVE", ImageKind::Unknown},
        {"GIF89a", ImageKind::Unknown},
        {"\x89PN", ImageKind::Unknown},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sniffImageKind(reinterpret_cast<const unsigned char*>(c.bytes.data()), c.bytes.size()), c.kind)
            << c.bytes.substr(0, 12);
    }
}

// Server files are sometimes re-encoded without being renamed: when the extension's decoder fails,
// the content decides.
TEST(ImageDecode, DecodesByContentWhateverTheExtension) {
    const char* names[] = {"a/x.png", "a/x.webp", "a/x.JPG", "a/x.svg", "a/x"};
    for (const char* format : {"png", "jpeg", "webp", "svg"}) {
        for (const char* name : names) {
            LogCapture log;
            int w = 0, h = 0;
            std::vector<unsigned char> px;
            ASSERT_TRUE(decode(sample(format).bytes, name, w, h, px)) << format << " as " << name;
            EXPECT_EQ(w, std::string(format) == "svg" ? 1024 : kW);
            EXPECT_EQ(h, std::string(format) == "svg" ? 768 : kH);
            expectQuadrants(px, w, h, sample(format).lossy ? 24 : 1, std::string(format) + " as " + name);
            EXPECT_EQ(log.text(), "");
        }
    }
}

TEST(ImageDecode, UndecodableBytesLogTheDecoderChosenByExtension) {
    struct Case {
        std::string bytes;
        std::string name;
        std::string line;
    };
    const Case cases[] = {
        {"not a picture", "img/a.png", "Bild-Decode fehlgeschlagen: img/a.png"},
        {"not a picture", "img/a.WebP", "WebP-Decode fehlgeschlagen: img/a.WebP"},
        {"not a picture", "img/a.svg", "SVG-Decode fehlgeschlagen: img/a.svg"},
        {"<svg width='0' height='10'/>", "img/b.png", "Bild-Decode fehlgeschlagen: img/b.png"},
        {"<!doctype html><html>404</html>", "img/e.png", "Bild-Decode fehlgeschlagen: img/e.png"},
        {sample("png").bytes.substr(0, 40), "img/c.webp", "WebP-Decode fehlgeschlagen: img/c.webp"},
        {sample("webp").bytes.substr(0, 20), "img/d.png", "Bild-Decode fehlgeschlagen: img/d.png"},
        {"<svg", "img/f.svg", "SVG-Decode fehlgeschlagen: img/f.svg"},
    };
    for (const Case& c : cases) {
        LogCapture log;
        int w = 7, h = 9;
        std::vector<unsigned char> px{1, 2, 3};
        EXPECT_FALSE(decode(c.bytes, c.name, w, h, px)) << c.name;
        EXPECT_NE(log.text().find(c.line), std::string::npos) << log.text();
        // Only the extension's decoder is named, whatever the content looked like.
        for (const char* other : {"Bild-Decode", "WebP-Decode", "SVG-Decode"}) {
            if (c.line.rfind(other, 0) != 0) {
                EXPECT_EQ(log.text().find(other), std::string::npos) << log.text();
            }
        }
        EXPECT_EQ(w, 7);
        EXPECT_EQ(px.size(), 3u);
    }
}

TEST(ImageDecode, FilesThatCannotBeReadOrAreEmpty) {
    TempFolder dir;
    writeText(dir / "empty.png", "");
    writeText(dir / "good.webp", sample("png").bytes);
    fs::create_directories(dir.path() / "folder.png");
    struct Case {
        std::string path;
        bool ok;
        std::string line; // empty: nothing logged
    };
    const Case cases[] = {
        {(dir / "good.webp").string(), true, ""},
        {(dir / "empty.png").string(), false, ""},
        {(dir / "missing.png").string(), false, "Textur nicht lesbar: " + (dir / "missing.png").string()},
        {(dir / "folder.png").string(), false, "Textur nicht lesbar: " + (dir / "folder.png").string()},
    };
    for (const Case& c : cases) {
        LogCapture log;
        int w = 0, h = 0;
        std::vector<unsigned char> px;
        EXPECT_EQ(decodeImageFile(c.path, w, h, px), c.ok) << c.path;
        if (c.line.empty()) EXPECT_EQ(log.text(), "") << c.path;
        else EXPECT_NE(log.text().find(c.line), std::string::npos) << log.text();
    }
}

TEST(ImageDecode, SizeLimitsUse64BitProducts) {
    struct Case {
        int64_t w, h;
        bool ok;
    };
    const Case cases[] = {
        {1, 1, true},
        {kMaxImageSide, kMaxImageSide / 4, true},
        {kMaxImageSide + 1, 1, false},
        {kMaxImageSide, kMaxImageSide, false},
        {0, 5, false},
        {-3, -3, false},
        {int64_t(1) << 31, int64_t(1) << 31, false}, // wraps to 0 in 32-bit arithmetic
    };
    for (const Case& c : cases) EXPECT_EQ(imageSizeAllowed(c.w, c.h), c.ok) << c.w << "x" << c.h;
}

namespace {

void putBigEndian32(std::string& bytes, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + size_t(i)] = char((v >> (24 - 8 * i)) & 0xff);
}

// Headers that announce pictures far larger than the data; the decoders must refuse them from the
// header alone instead of allocating gigabytes.
std::vector<std::pair<std::string, std::string>> oversizedHeaders() {
    std::vector<std::pair<std::string, std::string>> out;
    std::string png = sample("png").bytes; // IHDR width at byte 16, height at byte 20
    putBigEndian32(png, 16, 60000);
    putBigEndian32(png, 20, 60000);
    out.emplace_back("png 60000x60000", png);

    std::string jpeg = sample("jpeg").bytes;
    for (size_t i = 2; i + 9 < jpeg.size(); ++i) {
        if (uint8_t(jpeg[i]) == 0xff && uint8_t(jpeg[i + 1]) == 0xc0) { // baseline frame header
            jpeg[i + 5] = jpeg[i + 6] = jpeg[i + 7] = jpeg[i + 8] = char(0xff);
            break;
        }
    }
    out.emplace_back("jpeg 65535x65535", jpeg);

    std::string webp = sample("webp").bytes; // lossless: 14-bit width-1 and height-1 after 0x2f at 20
    webp[21] = webp[22] = webp[23] = char(0xff);
    webp[24] = char(uint8_t(webp[24]) | 0x0f);
    out.emplace_back("webp 16384x16384", webp);

    // Valid pictures one pixel wider than allowed: only the size cap stops these.
    const std::vector<unsigned char> strip(size_t(kMaxImageSide + 1) * 4, 200);
    out.emplace_back("valid png too wide", encodePng(strip, kMaxImageSide + 1, 1));
    out.emplace_back("valid jpeg too wide", encodeJpeg(strip, kMaxImageSide + 1, 1));

    out.emplace_back("svg 1e9 wide", "<svg xmlns='http://www.w3.org/2000/svg' width='1000000000' height='1'>"
                                     "<rect width='10' height='1'/></svg>");
    return out;
}

} // namespace

TEST(ImageDecode, OversizedHeadersAreRefusedOrBounded) {
    for (const auto& [what, bytes] : oversizedHeaders()) {
        int w = 0, h = 0;
        std::vector<unsigned char> px;
        const bool vector = what.rfind("svg", 0) == 0;
        // Pixel formats are refused; a vector picture is drawn at a bounded size instead.
        ASSERT_EQ(decode(bytes, "x.bin", w, h, px), vector) << what;
        if (vector) {
            EXPECT_TRUE(imageSizeAllowed(w, h)) << what;
            EXPECT_EQ(px.size(), size_t(w) * size_t(h) * 4) << what;
        }
    }
}

namespace {

// The process's peak of reserved memory (VmPeak), in bytes; 0 when it cannot be read.
uint64_t peakReservedBytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmPeak:", 0) == 0) return std::strtoull(line.c_str() + 7, nullptr, 10) * 1024;
    return 0;
}

// The big-endian length field of the first chunk of type in a PNG.
size_t chunkAt(const std::string& png, const char* type) { return png.find(type) - 4; }

} // namespace

// A PNG chunk whose length field claims more than the file holds is refused before the decoder
// reserves memory for it (a picture of a hundred bytes claiming 1.75 GiB of image data); a chunk that fits,
// and a file cut only in its last check sum, still decode as before.
TEST(ImageDecodeDeathTest, AChunkLongerThanItsFileIsRefusedBeforeTheDecoder) {
    // A fresh process per case: its peak is its own, not this one's.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::vector<unsigned char> rgba(4 * 4 * 4, 0x80);
    const std::string good = encodePng(rgba, 4, 4);
    std::string claims = good;
    const size_t idat = chunkAt(claims, "IDAT");
    claims[idat] = char(0x70), claims[idat + 1] = 0, claims[idat + 2] = 0, claims[idat + 3] = 0;
    std::string ancillary = good;
    const size_t iend = chunkAt(ancillary, "IEND");
    ancillary.insert(iend, std::string("\x7f\xff\xff\xf0tEXt", 8) + "note");
    const std::string cutSum = good.substr(0, good.size() - 2);
    struct Case {
        const char* what;
        const std::string& bytes;
        bool drawn;
    } cases[] = {{"whole", good, true}, {"IDAT claims 1.75 GiB", claims, false},
                 {"tEXt claims 2 GiB", ancillary, false}, {"end chunk's check sum cut", cutSum, true}};
    for (const Case& c : cases) {
        // In a process of its own, whose peak holds only what this decode reserved.
        EXPECT_EXIT(
            {
                const uint64_t before = peakReservedBytes();
                int w = 0;
                int h = 0;
                std::vector<unsigned char> px;
                LogCapture log;
                const bool drawn = decode(c.bytes, "x.png", w, h, px);
                const uint64_t grown = peakReservedBytes() - before;
                std::fprintf(stderr, "drawn %d grown %llu\n", int(drawn), (unsigned long long)grown);
                std::exit(drawn == c.drawn && before > 0 && grown < (uint64_t(64) << 20) &&
                                  (drawn ? w == 4 && h == 4 : log.text().find("Bild-Decode fehlgeschlagen: x.png") != std::string::npos)
                              ? 0
                              : 1);
            },
            testing::ExitedWithCode(0), "")
            << c.what;
    }
}

// A corpus of broken files made from valid ones: every decoder must either fail cleanly or return a
// picture whose pixel buffer matches its size. Run under AddressSanitizer for full value.
TEST(ImageDecode, BrokenFilesFailCleanly) {
    std::mt19937 random(20240611u);
    for (const char* format : {"png", "jpeg", "webp", "svg"}) {
        const std::string& good = sample(format).bytes;
        std::vector<std::string> corpus;
        for (size_t len = 0; len < good.size(); len += std::max<size_t>(1, good.size() / 97)) {
            corpus.push_back(good.substr(0, len));
        }
        for (int round = 0; round < 300; ++round) {
            std::string bad = good;
            const int flips = 1 + int(random() % 8);
            for (int f = 0; f < flips; ++f) {
                // Headers hold the interesting fields; bias towards the first bytes.
                const size_t span = (random() % 2) ? std::min<size_t>(64, bad.size()) : bad.size();
                bad[random() % span] = char(random() % 256);
            }
            if (round % 3 == 0) bad.resize(random() % bad.size());
            corpus.push_back(std::move(bad));
        }
        LogCapture quiet; // hundreds of expected warnings
        for (const std::string& bytes : corpus) {
            int w = -1, h = -1;
            std::vector<unsigned char> px;
            if (decode(bytes, std::string("broken.") + format, w, h, px)) {
                ASSERT_TRUE(imageSizeAllowed(w, h)) << format;
                ASSERT_EQ(px.size(), size_t(w) * size_t(h) * 4) << format;
            }
        }
    }
}
