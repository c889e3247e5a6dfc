// Blocking pictures without a mask of their own: the gladiator walks against the mask sampled from
// the decode that draws the picture, one mask per picture however many names and files the level
// shows it under; a walk test never reads, decodes or waits.
// The scene's textures go up to an OpenGL context: its loader before any other GL header.
#include <glad/gl.h>

#include "app/assets.h"
#include "arena/play/walkability.h"
#include "gfx/model_loader.h"
#include "gfx/texture3d.h"
#include "tests/arena/play/play_fixture.h"
#include "tests/fakes/sample_assets.h"
#include "ui/decode_share.h"
#include "ui/image_decode.h"
#include "ui/widgets.h"

#include <png.h>
// jpeglib.h needs size_t and FILE declared before it.
#include <cstdio>
#include <jpeglib.h>

#include <zlib.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

using playtest::PlayTest;

namespace {

constexpr float kStepDt = 1.0f / 60.0f;

// A PNG of width x height whose stored samples (colour type, depth, interlace as given) are
// sample(x, y, channel); palette pictures get palette colours and, when given, transparencies.
struct PngPicture {
    int width = 0, height = 0, colorType = PNG_COLOR_TYPE_RGB_ALPHA, depth = 8;
    bool interlaced = false;
    std::function<unsigned(int x, int y, int channel)> sample;
    int paletteSize = 0;
    std::vector<uint8_t> paletteAlpha; // tRNS of a palette picture
    const png_color_16* clear = nullptr; // tRNS of a grey or colour picture
};

std::string writePng(const PngPicture& p) {
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(
        png, &out, [](png_structp w, png_bytep data, size_t n) {
            static_cast<std::string*>(png_get_io_ptr(w))->append(reinterpret_cast<const char*>(data), n);
        },
        nullptr);
    png_set_IHDR(png, info, png_uint_32(p.width), png_uint_32(p.height), p.depth, p.colorType,
                 p.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> palette(size_t(std::max(p.paletteSize, 1)));
    for (size_t i = 0; i < palette.size(); ++i) palette[i] = {uint8_t(i * 5), uint8_t(255 - i), uint8_t(i * 3)};
    if (p.colorType == PNG_COLOR_TYPE_PALETTE) png_set_PLTE(png, info, palette.data(), p.paletteSize);
    if (!p.paletteAlpha.empty())
        png_set_tRNS(png, info, p.paletteAlpha.data(), int(p.paletteAlpha.size()), nullptr);
    if (p.clear) png_set_tRNS(png, info, nullptr, 0, const_cast<png_color_16*>(p.clear));
    png_write_info(png, info);
    const int channels = p.colorType == PNG_COLOR_TYPE_RGB_ALPHA ? 4 : p.colorType == PNG_COLOR_TYPE_RGB ? 3
                         : p.colorType == PNG_COLOR_TYPE_GRAY_ALPHA ? 2 : 1;
    std::vector<std::vector<uint8_t>> rows(size_t(p.height), std::vector<uint8_t>(png_get_rowbytes(png, info)));
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x)
            for (int c = 0; c < channels; ++c) {
                const unsigned v = p.sample(x, y, c) & ((1u << p.depth) - 1);
                const size_t n = size_t(x) * size_t(channels) + size_t(c);
                if (p.depth == 16) {
                    rows[size_t(y)][n * 2] = uint8_t(v >> 8);
                    rows[size_t(y)][n * 2 + 1] = uint8_t(v);
                } else {
                    const size_t bit = n * size_t(p.depth);
                    rows[size_t(y)][bit / 8] |= uint8_t(v << (8 - p.depth - int(bit % 8)));
                }
            }
    std::vector<png_bytep> pointers;
    for (auto& row : rows) pointers.push_back(row.data());
    png_write_image(png, pointers.data()); // as many passes as the interlace asks
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// A JPEG of width x height in grey or colour, baseline or progressive.
std::string writeJpeg(int width, int height, int components, bool progressive) {
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* data = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &data, &size);
    c.image_width = JDIMENSION(width);
    c.image_height = JDIMENSION(height);
    c.input_components = components;
    c.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&c);
    if (progressive) jpeg_simple_progression(&c);
    jpeg_start_compress(&c, TRUE);
    std::vector<uint8_t> row(size_t(width) * size_t(components));
    while (c.next_scanline < c.image_height) {
        for (size_t n = 0; n < row.size(); ++n) row[n] = uint8_t(n * 7 + c.next_scanline * 3);
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&c, &r, 1);
    }
    jpeg_finish_compress(&c);
    std::string out(reinterpret_cast<char*>(data), size);
    jpeg_destroy_compress(&c);
    std::free(data);
    return out;
}


// The scene's textures go up to a hidden OpenGL window's context, as in the client.
bool hiddenGlContext() {
    static const bool made = [] {
        if (!glfwInit()) return false;
        glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
        glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
        glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
        glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
        glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
        GLFWwindow* window = glfwCreateWindow(64, 64, "walk masks", nullptr, nullptr);
        if (!window) return false;
        glfwMakeContextCurrent(window);
        return gladLoadGL(glfwGetProcAddress) != 0;
    }();
    return made;
}

// A PNG's chunks after its signature: (type, data), written back with their lengths and checksums.
using Chunks = std::vector<std::pair<std::string, std::string>>;
Chunks pngChunks(const std::string& png) {
    Chunks out;
    for (size_t at = 8; at + 12 <= png.size();) {
        const uint32_t n = uint32_t(uint8_t(png[at])) << 24 | uint32_t(uint8_t(png[at + 1])) << 16 |
                           uint32_t(uint8_t(png[at + 2])) << 8 | uint32_t(uint8_t(png[at + 3]));
        out.emplace_back(png.substr(at + 4, 4), png.substr(at + 8, n));
        at += 12 + n;
    }
    return out;
}
std::string pngOf(const Chunks& chunks) {
    std::string out = "\x89PNG\r\n\x1a\n";
    for (const auto& [type, data] : chunks) {
        const uint32_t n = uint32_t(data.size());
        for (int s = 24; s >= 0; s -= 8) out += char(uint8_t(n >> s));
        const std::string body = type + data;
        out += body;
        const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()));
        for (int s = 24; s >= 0; s -= 8) out += char(uint8_t(crc >> s));
    }
    return out;
}
size_t chunkAt(const Chunks& chunks, const std::string& type) {
    for (size_t i = 0; i < chunks.size(); ++i)
        if (chunks[i].first == type) return i;
    return chunks.size();
}

// A JPEG's segments before its first scan (marker byte, segment with its length) and what follows.
struct JpegParts {
    std::vector<std::pair<uint8_t, std::string>> segments;
    std::string scan; // from the first SOS marker on
};
JpegParts jpegParts(const std::string& jpeg) {
    JpegParts parts;
    size_t at = 2;
    while (at + 4 <= jpeg.size() && uint8_t(jpeg[at]) == 0xff) {
        const uint8_t marker = uint8_t(jpeg[at + 1]);
        if (marker == 0xda) break;
        const size_t n = size_t(uint8_t(jpeg[at + 2])) << 8 | uint8_t(jpeg[at + 3]);
        parts.segments.emplace_back(marker, jpeg.substr(at + 2, n));
        at += 2 + n;
    }
    parts.scan = jpeg.substr(at);
    return parts;
}
std::string jpegOf(const JpegParts& parts, const std::string& beforeFrame = {}) {
    std::string out = "\xff\xd8" + beforeFrame;
    for (const auto& [marker, segment] : parts.segments) out += std::string("\xff") + char(marker) + segment;
    return out + parts.scan;
}

class WalkMaskTest : public PlayTest {
protected:
    void SetUp() override {
        PlayTest::SetUp();
        ASSERT_TRUE(hiddenGlContext());
        assets::init(app->config.public_root, "", app->config.public_root);
        setAssetRoot(&app->config);
        placeOnRealFiles();
        const std::vector<uint8_t> opaque(8 * 8 * 4, 255);
        writePicture("assets/images/arena/zaun.png", fakes::encodePng(opaque, 8, 8));
    }
    void TearDown() override {
        gfx::setTexture3dDecoder(nullptr);
        if (screen) screen->walkMasks.clear();
        gfx::releaseTextures3d();
        setAssetRoot(nullptr);
        PlayTest::TearDown();
    }
    // The gladiator placed, with the files looked up in the public folder the test writes.
    void placeOnRealFiles() {
        place();
        screen->requestAsset = [this](const std::string& path, std::string& out) {
            ++lookups;
            return assets::request(path, out);
        };
    }
    void writePicture(const std::string& relative, const std::string& bytes) {
        const std::filesystem::path file = dir / "public" / relative;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << bytes;
    }
    // A lying blocking picture of scale x scale (2 x 2 unless told) named path, at (x, z).
    static std::string fence(const std::string& path, float x, float z, float scale = 2) {
        return R"({"model_path":")" + path + R"(","blocks_walk":1,"scale":)" + std::to_string(scale) +
               R"(,"pos_x":)" + std::to_string(x) +
               R"(,"pos_z":)" + std::to_string(z) + "}";
    }
    // count small blocking pictures of files of their own, each unlike the others, in rows far from
    // the origin towards the arena's lower left corner (the first the farthest), as level entries
    // followed by a comma.
    std::string manyPictures(int count) {
        std::string trees;
        for (int n = 0; n < count; ++n) {
            std::vector<uint8_t> rgba(8 * 8 * 4, 255);
            rgba[0] = uint8_t(n), rgba[1] = uint8_t(n >> 8);
            const std::string name = "assets/images/arena/pfahl" + std::to_string(n) + ".png";
            writePicture(name, fakes::encodePng(rgba, 8, 8));
            trees += fence("/" + name, otherX(n), otherZ(n), 0.5f) + ",";
        }
        return trees;
    }
    static float otherX(int n) { return -70.0f + float(n % 80); }
    static float otherZ(int n) { return -70.0f + float(n / 80); }
    // The screen's walk-mask picture of decor entry i, once a frame looked it up.
    int32_t pictureOf(size_t i) { return screen->decorKindStates[screen->decorGrid.kindOf(i)].walkPicture; }
    // One frame's asking for the decodes that tell the masks, ahead of the walk tests.
    void maskFrame() {
        advancePictureFrame();
        screen->prepareWalkMasks();
    }
    // Frames, each asking for the decodes, until done holds.
    bool maskFramesUntil(const std::function<bool()>& done) {
        return framesUntil([&] {
            maskFrame();
            return done();
        });
    }
    // Frames until the decode that draws decor entry i has ended.
    bool decodedFor(size_t i) {
        return maskFramesUntil([&] { return pictureOf(i) >= 0 && screen->walkMasks.decoded(pictureOf(i)); });
    }
    // A fresh arena (the next of arena) whose one blocking picture, bytes named name, stands at (0, 3).
    void arenaWithFence(int& arena, const std::string& name, const std::string& bytes) {
        screen->softSwitchArena(arena++);
        ASSERT_TRUE(framesUntil([&] { return screen->levelReady && !screen->switchInProgress; }));
        writePicture("assets/images/arena/" + name, bytes);
        readLevel(fence("/assets/images/arena/" + name, 0, 3));
    }
    void readLevel(const std::string& trees) {
        screen->levelReady = false;
        screen->readLevelText(R"({"arena_name":"Zaunfeld","trees":[)" + trees + "]}");
        ASSERT_TRUE(framesUntil([&] { return screen->levelReady; }));
        placeOnRealFiles();
    }
    // How the drawing decodes the bytes: whether it draws them, and the mask its pixels give.
    static bool drawnAs(const std::string& bytes, const char* name, std::vector<uint8_t>& mask) {
        int w = 0, h = 0;
        std::vector<unsigned char> pixels;
        const bool drawn = decodeImageBytes(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), name, w,
                                            h, pixels, FailureLog::Quiet);
        mask = drawn ? alphaMask128(pixels, w, h) : std::vector<uint8_t>{};
        return drawn;
    }

    int lookups = 0; // files the screen looked up
};

} // namespace

// Hundreds of names of one fence picture (each with a query of its own, some in other cases) and a
// copy of it under another name, at four places: the gladiator walks up to the fence and stops, each
// place blocks and the ground between them does not, and one mask stands for both files.
TEST_F(WalkMaskTest, ManyNamesOfOneBlockingPictureBlockEverywhereWithOneMask) {
    writePicture("assets/images/arena/zaun_kopie.png", fakes::encodePng(std::vector<uint8_t>(8 * 8 * 4, 255), 8, 8));
    std::string trees;
    for (int n = 0; n < 300; ++n) {
        const std::string name = (n % 10 == 9 ? "/assets/images/arena/Zaun.png?v=" : "/assets/images/arena/zaun.png?v=") +
                                  std::to_string(n);
        trees += fence(name, n % 2 ? 20.0f : 0.0f, n % 2 ? 20.0f : 3.0f) + ",";
    }
    for (int n = 0; n < 20; ++n) trees += fence("/assets/images/arena/zaun_kopie.png?v=" + std::to_string(n), -30, -30) + ",";
    trees += fence("/assets/images/arena/zaun.png", -20, 5);
    readLevel(trees);

    ASSERT_TRUE(maskFramesUntil([&] { return screen->obstacleAt(0, 3); }));
    for (const auto& [x, z] : std::vector<std::pair<float, float>>{{20, 20}, {20.9f, 19.1f}, {-30, -30}, {-20, 5}})
        EXPECT_TRUE(maskFramesUntil([&] { return screen->obstacleAt(x, z); })) << x << " " << z;
    for (const auto& [x, z] : std::vector<std::pair<float, float>>{{0, 5.5f}, {10, 10}, {21.5f, 20}, {-30, -27.5f}})
        EXPECT_FALSE(screen->obstacleAt(x, z)) << x << " " << z;
    EXPECT_EQ(screen->walkMasks.made(), 1u);

    steps(60, kStepDt, {GLFW_KEY_W});
    EXPECT_LT(screen->playerZ, 2.0f - 0.14f);
    EXPECT_GT(screen->playerZ, 2.0f - 0.14f - 0.2f);
}

// A fence whose file is still downloading does not block; once it has arrived it does.
TEST_F(WalkMaskTest, APictureStillDownloadingBlocksOnceItArrived) {
    readLevel(fence("/assets/images/arena/zaun.png?v=1", 0, 3));
    screen->requestAsset = [](const std::string&, std::string&) { return 1; };
    for (int frame = 0; frame < 60; ++frame) {
        maskFrame();
        step(kStepDt, {GLFW_KEY_W});
    }
    EXPECT_GT(screen->playerZ, 5.0f) << "walked over the fence still downloading";

    placeOnRealFiles();
    ASSERT_TRUE(maskFramesUntil([&] { return screen->obstacleAt(0, 3); }));
    steps(60, kStepDt, {GLFW_KEY_W});
    EXPECT_LT(screen->playerZ, 2.0f);
}

// A gladiator just short of a fence steps against it from the frame the decode that draws the fence
// has ended, whatever else the level holds: the fence beside him is decoded first, and masks told
// earlier keep blocking however many are told after them.
TEST_F(WalkMaskTest, AGladiatorBesideABlockingPictureIsStoppedOnceItIsDecoded) {
    struct Case {
        const char* what;
        int others;        // blocking pictures of their own files listed before the fence
        bool othersTested; // their places tested after the fence's, before he steps
    };
    const Case cases[] = {
        {"the fence alone", 0, false},
        {"after 2000 other blocking pictures", 2000, false},
        {"with 2000 more masks told since the fence's", 2000, true},
    };
    manyPictures(2000);
    int arena = 5;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case in an arena of its own: the last one's decor and masks go with the switch.
        screen->softSwitchArena(arena++);
        ASSERT_TRUE(framesUntil([&] { return screen->levelReady && !screen->switchInProgress; }));
        std::string trees;
        for (int n = 0; n < c.others; ++n)
            trees += fence("/assets/images/arena/pfahl" + std::to_string(n) + ".png", otherX(n), otherZ(n), 0.5f) + ",";
        trees += fence("/assets/images/arena/zaun.png", 0, 3);
        readLevel(trees);
        const size_t fenceAt = size_t(c.others);
        ASSERT_TRUE(decodedFor(fenceAt));
        // Nearest first: no more of the far ones were asked than decode beside it.
        size_t others = 0;
        for (int n = 0; n < c.others; ++n) others += screen->walkMasks.underWayOrMade(pictureOf(size_t(n))) ? 1 : 0;
        EXPECT_LT(others, kWalkDecodesAtOnce);
        if (c.othersTested) {
            ASSERT_TRUE(maskFramesUntil([&] {
                for (int n = 0; n < c.others; ++n)
                    if (!screen->obstacleAt(otherX(n), otherZ(n))) return false;
                return true;
            }));
        }
        screen->playerZ = 1.8f; // one step short of the fence's edge and its 0.14 margin
        step(kStepDt, {GLFW_KEY_W});
        EXPECT_FLOAT_EQ(screen->playerZ, 1.8f);
        steps(30, kStepDt, {GLFW_KEY_W});
        EXPECT_LT(screen->playerZ, 2.0f - 0.14f);
        if (c.othersTested)
            for (int n = 0; n < c.others; n += 97) EXPECT_TRUE(screen->obstacleAt(otherX(n), otherZ(n))) << n;
    }
}

// The frames have the level's pictures decoded before any test asks, nearest to the gladiator
// first: with 2,000 blocking pictures listed before the fence beside him, the fence's decode is the
// first under way; while the decodes hold all they may, none starts, and the walk tests meanwhile
// answer at once.
TEST_F(WalkMaskTest, PicturesAreDecodedAheadNearestFirstWithinTheDecodes) {
    const int others = 2000;
    readLevel(manyPictures(others) + fence("/assets/images/arena/zaun.png", 0, 3));
    screen->playerZ = 1.5f;
    {
        PictureCharge held;
        held.take(ownDecodeWork(), kDecodeWorkBytes);
        for (int frame = 0; frame < 5; ++frame) maskFrame();
        EXPECT_FALSE(screen->walkMasks.underWayOrMade(pictureOf(size_t(others))));
        EXPECT_FALSE(screen->obstacleAt(0, 3));
    }
    const auto anyStarted = [&] {
        if (pictureOf(size_t(others)) >= 0 && screen->walkMasks.underWayOrMade(pictureOf(size_t(others)))) return true;
        for (int n = 0; n < others; ++n)
            if (pictureOf(size_t(n)) >= 0 && screen->walkMasks.underWayOrMade(pictureOf(size_t(n)))) return true;
        return false;
    };
    ASSERT_TRUE(maskFramesUntil(anyStarted));
    EXPECT_TRUE(screen->walkMasks.underWayOrMade(pictureOf(size_t(others))));
    // The farthest of them, listed first.
    EXPECT_FALSE(screen->walkMasks.underWayOrMade(pictureOf(0)));

    // The frames go on until every picture is decoded, drawn or not; each blocks from then on.
    ASSERT_TRUE(maskFramesUntil([&] {
        for (int n = 0; n <= others; ++n)
            if (pictureOf(size_t(n)) < 0 || !screen->walkMasks.decoded(pictureOf(size_t(n)))) return false;
        return true;
    }));
    for (int n = 0; n < others; n += 131) EXPECT_TRUE(screen->obstacleAt(otherX(n), otherZ(n))) << n;
}

// An arena left while its pictures are being decoded: its masks and what it asked are forgotten,
// the decode gives its share back when it ends, and the next arena's fence blocks once decoded.
TEST_F(WalkMaskTest, AnArenaLeftWhileItsPicturesAreDecodedForgetsThem) {
    std::vector<uint8_t> large(size_t(1024) * 1024 * 4, 255);
    writePicture("assets/images/arena/mauer.png", fakes::encodePng(large, 1024, 1024));
    readLevel(fence("/assets/images/arena/mauer.png", 0, 3));
    ASSERT_TRUE(maskFramesUntil([&] { return screen->walkMasks.underWayOrMade(pictureOf(0)); }));
    screen->softSwitchArena(5);
    EXPECT_EQ(screen->walkMasks.made(), 0u);
    ASSERT_TRUE(framesUntil([&] {
        maskFrame();
        gfx::texture3d(assetPath("assets/images/arena/mauer.png")); // the drawing finishes what it began
        return ownDecodeWork().used() == 0;
    }));
    ASSERT_TRUE(framesUntil([&] { return screen->levelReady && !screen->switchInProgress; }));

    readLevel(fence("/assets/images/arena/zaun.png", 0, 3));
    ASSERT_TRUE(decodedFor(0));
    screen->playerZ = 1.8f;
    step(kStepDt, {GLFW_KEY_W});
    EXPECT_FLOAT_EQ(screen->playerZ, 1.8f);
}

// A picture's mask comes out as the whole decode's pixels give it, whatever the format keeps in
// its file: alpha of 8 and 16 bits, palettes with transparencies, a transparent grey or colour,
// interlaced rows, sizes above and below the mask's, and JPEGs (opaque throughout).
TEST_F(WalkMaskTest, AMaskIsTheOneTheWholePictureGives) {
    // Alpha on both sides of what blocks (above 19), in a pattern that differs along both sides.
    const auto alpha8 = [](int x, int y) { return unsigned((x * 7 + y * 13) % 40); };
    const auto colour = [](int x, int y, int c) { return unsigned(x * (c + 1) + y * 3); };
    const png_color_16 clearGrey{0, 0, 0, 0, 5}, clearRgb{0, 10, 20, 30, 0}, clearGrey16{0, 0, 0, 0, 0x1234};
    std::vector<uint8_t> ramp(40);
    for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = uint8_t(i); // clear below 20, blocking from 20
    struct Case {
        const char* what;
        std::string bytes;
        const char* name;
    };
    const auto png = [](PngPicture p) { return writePng(p); };
    const Case cases[] = {
        {"RGBA", png({301, 197, PNG_COLOR_TYPE_RGB_ALPHA, 8, false,
                      [&](int x, int y, int c) { return c == 3 ? alpha8(x, y) : colour(x, y, c); }}), "a.png"},
        {"RGBA of 16 bits about the threshold",
         png({203, 150, PNG_COLOR_TYPE_RGB_ALPHA, 16, false,
              [&](int x, int y, int c) { return c == 3 ? 19u * 256 + unsigned(x * 37 + y * 11) % 512 : colour(x, y, c) * 300; }}),
         "b.png"},
        {"grey and alpha", png({77, 300, PNG_COLOR_TYPE_GRAY_ALPHA, 8, false,
                                [&](int x, int y, int c) { return c == 1 ? alpha8(x, y) : unsigned(x + y); }}), "c.png"},
        {"grey and alpha of 16 bits", png({130, 129, PNG_COLOR_TYPE_GRAY_ALPHA, 16, false,
                                           [&](int x, int y, int c) { return c == 1 ? alpha8(x, y) * 256 + 255 : unsigned(x); }}),
         "d.png"},
        {"palette with transparencies",
         [&] {
             PngPicture p{150, 90, PNG_COLOR_TYPE_PALETTE, 8, false, [](int x, int y, int) { return unsigned(x * 3 + y * 5) % 60; }};
             p.paletteSize = 60;
             p.paletteAlpha = ramp; // entries past it are opaque
             return writePng(p);
         }(), "e.png"},
        {"palette of 4 bits with transparencies",
         [&] {
             PngPicture p{255, 255, PNG_COLOR_TYPE_PALETTE, 4, false, [](int x, int y, int) { return unsigned(x + y * 3) % 16; }};
             p.paletteSize = 16;
             p.paletteAlpha = {0, 255, 19, 20, 0, 128};
             return writePng(p);
         }(), "f.png"},
        {"grey of 2 bits with a transparent grey",
         [&] {
             PngPicture p{99, 140, PNG_COLOR_TYPE_GRAY, 2, false, [](int x, int y, int) { return unsigned(x + y) % 4; }};
             static const png_color_16 two{0, 0, 0, 0, 2};
             p.clear = &two;
             return writePng(p);
         }(), "g.png"},
        {"grey with a transparent grey", [&] {
             PngPicture p{160, 160, PNG_COLOR_TYPE_GRAY, 8, false, [](int x, int y, int) { return unsigned(x * y) % 9; }};
             p.clear = &clearGrey;
             return writePng(p);
         }(), "h.png"},
        {"grey of 16 bits with a transparent grey", [&] {
             PngPicture p{140, 170, PNG_COLOR_TYPE_GRAY, 16, false,
                          [](int x, int y, int) { return (x + y) % 3 ? 0x1234u : 0x1235u; }};
             p.clear = &clearGrey16;
             return writePng(p);
         }(), "i.png"},
        {"colour with a transparent colour", [&] {
             PngPicture p{200, 100, PNG_COLOR_TYPE_RGB, 8, false,
                          [](int x, int y, int c) { return (x / 7 + y / 5) % 2 ? unsigned(10 * (c + 1)) : unsigned(c); }};
             p.clear = &clearRgb;
             return writePng(p);
         }(), "j.png"},
        {"interlaced RGBA", png({203, 211, PNG_COLOR_TYPE_RGB_ALPHA, 8, true,
                                 [&](int x, int y, int c) { return c == 3 ? alpha8(x, y) : colour(x, y, c); }}), "k.png"},
        {"interlaced palette smaller than a pass",
         [&] {
             PngPicture p{5, 3, PNG_COLOR_TYPE_PALETTE, 2, true, [](int x, int y, int) { return unsigned(x + y) % 4; }};
             p.paletteSize = 4;
             p.paletteAlpha = {0, 255, 0};
             return writePng(p);
         }(), "l.png"},
        {"interlaced grey and alpha of 16 bits", png({260, 131, PNG_COLOR_TYPE_GRAY_ALPHA, 16, true,
                                                      [&](int x, int y, int c) { return c == 1 ? alpha8(x, y) << 8 : 7u; }}),
         "m.png"},
        {"a PNG under another name", png({64, 64, PNG_COLOR_TYPE_RGB_ALPHA, 8, false,
                                          [&](int x, int y, int c) { return c == 3 ? alpha8(x, y) : 0u; }}), "n.jpg"},
        {"JPEG in colour", writeJpeg(640, 480, 3, false), "o.jpg"},
        {"progressive JPEG in grey", writeJpeg(333, 222, 1, true), "p.jpeg"},
    };
    int arena = 5;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> whole;
        ASSERT_TRUE(drawnAs(c.bytes, c.name, whole));

        ASSERT_NO_FATAL_FAILURE(arenaWithFence(arena, c.name, c.bytes));
        ASSERT_TRUE(decodedFor(0));
        const WalkMask* made = screen->walkMasks.mask(pictureOf(0));
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->cells(), whole);
    }
}

// A mask's decode is the drawing's, within the drawing's share of what decodes may hold: a large
// picture's decode waits while the other decodes leave no room for its pixels, whatever its format,
// and the walk tests meanwhile answer at once; it blocks once room came and its decode ended.
TEST_F(WalkMaskTest, AMasksDecodeStartsWhenThePicturesDecodeFits) {
    struct Case {
        const char* what;
        std::string bytes;
        const char* name;
    };
    const Case cases[] = {
        {"PNG", fakes::encodePng(std::vector<uint8_t>(size_t(2048) * 2048 * 4, 255), 2048, 2048), "mauer.png"},
        {"baseline JPEG", writeJpeg(2048, 2048, 3, false), "mauer.jpg"},
        {"progressive JPEG", writeJpeg(2048, 2048, 3, true), "mauer_p.jpg"},
    };
    int arena = 5;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(arenaWithFence(arena, c.name, c.bytes));
        PictureCharge held;
        held.take(ownDecodeWork(), kDecodeWorkBytes - (int64_t(4) << 20));
        for (int frame = 0; frame < 5; ++frame) maskFrame();
        EXPECT_FALSE(screen->walkMasks.underWayOrMade(pictureOf(0)));
        EXPECT_FALSE(screen->obstacleAt(0, 3));
        held.reset();
        ASSERT_TRUE(decodedFor(0));
        EXPECT_TRUE(screen->obstacleAt(0, 3));
    }
}

// A damaged picture blocks as it is drawn: one the drawing's decode refuses (cut short, a marker
// inside its data, a chunk past its file) is not drawn and blocks nothing, one it reads blocks as
// its pixels give.
TEST_F(WalkMaskTest, ADamagedPictureBlocksAsItIsDrawn) {
    const std::string jpeg = writeJpeg(640, 480, 3, false), progressive = writeJpeg(333, 222, 1, true);
    const std::string png = writePng({64, 48, PNG_COLOR_TYPE_RGB_ALPHA, 8, false,
                                      [](int x, int y, int c) { return c == 3 ? unsigned(x + y) % 40 : 9u; }});
    std::string marked = jpeg;
    marked[marked.size() / 2] = char(0xff);
    std::string longChunk = png;
    longChunk[33] = char(0xff); // the length of the chunk after the header
    // An empty ancillary chunk whose name holds a zero byte, after the header.
    const std::string oddChunk = png.substr(0, 33) + std::string("\0\0\0\0t\0NS\0\0\0\0", 12) + png.substr(33);
    struct Case {
        const char* what;
        std::string bytes;
        const char* name;
        bool drawn;
    };
    const Case cases[] = {
        {"a JPEG cut short", jpeg.substr(0, jpeg.size() / 2), "a.jpg", false},
        {"a JPEG without its end", jpeg.substr(0, jpeg.size() - 2), "b.jpg", false},
        {"a JPEG with a marker inside its data", marked, "c.jpg", false},
        {"a progressive JPEG cut short", progressive.substr(0, progressive.size() / 2), "d.jpg", false},
        {"a PNG cut before its end chunk", png.substr(0, png.size() - 12), "e.png", false},
        {"a PNG whose next chunk is longer than its file", longChunk, "f.png", false},
        {"a PNG whose end chunk lacks its checksum", png.substr(0, png.size() - 4), "g.png", true},
        {"a PNG with an ancillary chunk of a damaged name", oddChunk, "h.png", true},
    };
    int arena = 5;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> whole;
        ASSERT_EQ(drawnAs(c.bytes, c.name, whole), c.drawn);

        ASSERT_NO_FATAL_FAILURE(arenaWithFence(arena, c.name, c.bytes));
        ASSERT_TRUE(decodedFor(0));
        const WalkMask* made = screen->walkMasks.mask(pictureOf(0));
        if (c.drawn) {
            ASSERT_NE(made, nullptr);
            EXPECT_EQ(made->cells(), whole);
        } else {
            EXPECT_EQ(made, nullptr);
            EXPECT_FALSE(screen->obstacleAt(0, 3));
        }
    }
}

// Pictures that a second reader and the drawing's decoder used to judge apart: misplaced or
// wrong-length transparencies, a palette on a colour picture, palette indices past the palette,
// markers before a JPEG's frame header, a JPEG without Huffman tables, a marker inside a
// progressive scan, and damaged copies of each. All stand in one level, each at a place of its own:
// each blocks exactly where and once its drawing's decode is opaque, one the drawing refuses blocks
// nothing, and a drawn opaque fence always blocks.
TEST_F(WalkMaskTest, EveryKindOfPictureBlocksExactlyWhereItIsDrawn) {
    const auto rgb = [](int x, int y, int c) { return unsigned(x * 5 + y * 3 + c * 40) % 256; };
    const std::string palette = [] {
        PngPicture p{40, 30, PNG_COLOR_TYPE_PALETTE, 8, false, [](int x, int y, int) { return unsigned(x + y) % 8; }};
        p.paletteSize = 8;
        p.paletteAlpha = {0, 255, 10, 200, 0, 30, 255, 5};
        return writePng(p);
    }();
    const std::string colour = writePng({40, 30, PNG_COLOR_TYPE_RGB, 8, false, rgb});
    const std::string rgba = writePng({40, 30, PNG_COLOR_TYPE_RGB_ALPHA, 8, false,
                                       [&](int x, int y, int c) { return c == 3 ? unsigned(x * 9 + y * 4) % 256 : rgb(x, y, c); }});
    const std::string jpeg = writeJpeg(48, 32, 3, false), progressive = writeJpeg(48, 32, 3, true);

    std::vector<std::pair<std::string, std::string>> kinds; // what, bytes (name: its extension)
    {
        Chunks c = pngChunks(palette); // transparencies before the palette
        const size_t t = chunkAt(c, "tRNS");
        auto trns = c[t];
        c.erase(c.begin() + std::ptrdiff_t(t));
        c.insert(c.begin() + std::ptrdiff_t(chunkAt(c, "PLTE")), trns);
        kinds.emplace_back("tRNS before PLTE.png", pngOf(c));
    }
    {
        Chunks c = pngChunks(palette); // transparencies after the data
        const size_t t = chunkAt(c, "tRNS");
        auto trns = c[t];
        c.erase(c.begin() + std::ptrdiff_t(t));
        c.insert(c.begin() + std::ptrdiff_t(chunkAt(c, "IEND")), trns);
        kinds.emplace_back("tRNS after IDAT.png", pngOf(c));
    }
    {
        Chunks c = pngChunks(palette); // more transparencies than palette entries
        c[chunkAt(c, "tRNS")].second = std::string(12, '\x40');
        kinds.emplace_back("tRNS longer than the palette.png", pngOf(c));
    }
    {
        Chunks c = pngChunks(colour); // a colour transparency of the wrong length
        c.insert(c.begin() + std::ptrdiff_t(chunkAt(c, "IDAT")), {"tRNS", std::string(4, '\0')});
        kinds.emplace_back("tRNS of 4 bytes on RGB.png", pngOf(c));
    }
    {
        Chunks c = pngChunks(colour); // a palette of a length no entry fits
        c.insert(c.begin() + std::ptrdiff_t(chunkAt(c, "IDAT")), {"PLTE", std::string(7, '\x10')});
        kinds.emplace_back("bad PLTE on RGB.png", pngOf(c));
    }
    {
        Chunks c = pngChunks(colour); // a well-formed palette on a colour picture
        c.insert(c.begin() + std::ptrdiff_t(chunkAt(c, "IDAT")), {"PLTE", std::string(6, '\x10')});
        kinds.emplace_back("PLTE on RGB.png", pngOf(c));
    }
    kinds.emplace_back("indices past the palette.png", [] {
        PngPicture p{40, 30, PNG_COLOR_TYPE_PALETTE, 8, false, [](int x, int y, int) { return unsigned(x * 3 + y) % 16; }};
        p.paletteSize = 16;
        p.paletteAlpha = {0, 255, 100};
        Chunks c = pngChunks(writePng(p));
        c[chunkAt(c, "PLTE")].second.resize(4 * 3); // four entries left
        return pngOf(c);
    }());
    const JpegParts parts = jpegParts(jpeg);
    kinds.emplace_back("TEM before the frame.jpg", jpegOf(parts, std::string("\xff\x01", 2)));
    kinds.emplace_back("DAC before the frame.jpg", jpegOf(parts, std::string("\xff\xcc\x00\x04\x01\x10", 6)));
    kinds.emplace_back("RST before the frame.jpg", jpegOf(parts, std::string("\xff\xd3", 2)));
    {
        JpegParts bare = parts; // no Huffman tables
        bare.segments.erase(std::remove_if(bare.segments.begin(), bare.segments.end(),
                                           [](const auto& s) { return s.first == 0xc4; }),
                            bare.segments.end());
        kinds.emplace_back("no Huffman tables.jpg", jpegOf(bare));
    }
    {
        JpegParts p = jpegParts(progressive); // a marker inside its first scan's data
        const size_t scanData = 2 + (size_t(uint8_t(p.scan[2])) << 8 | uint8_t(p.scan[3]));
        p.scan.insert(scanData + 3, std::string("\xff\xc4\x00\x02", 4));
        kinds.emplace_back("marker inside a progressive scan.jpg", jpegOf(p));
        JpegParts q = jpegParts(progressive);
        q.scan.insert(scanData + 3, std::string("\xff\xd9", 2));
        kinds.emplace_back("end inside a progressive scan.jpg", jpegOf(q));
    }
    kinds.emplace_back("opaque colour fence.png", colour);
    kinds.emplace_back("fence with alpha.png", rgba);
    kinds.emplace_back("JPEG fence.jpg", jpeg);
    kinds.emplace_back("progressive JPEG fence.jpg", progressive);
    // Damaged copies: one byte changed at places through each file.
    const size_t wellFormed = kinds.size();
    for (const std::string& source : {palette, colour, rgba, jpeg, progressive}) {
        const std::string ext = source == jpeg || source == progressive ? ".jpg" : ".png";
        for (size_t at = 9; at < source.size(); at += std::max<size_t>(source.size() / 24, 1)) {
            std::string damaged = source;
            damaged[at] = char(uint8_t(damaged[at]) ^ uint8_t(0x5a + at));
            kinds.emplace_back("damaged at " + std::to_string(at) + " of " + std::to_string(source.size()) + ext, damaged);
        }
    }

    std::string trees;
    std::vector<std::string> names;
    for (size_t n = 0; n < kinds.size(); ++n) {
        const std::string& what = kinds[n].first;
        const std::string name = "art" + std::to_string(n) + what.substr(what.rfind('.'));
        writePicture("assets/images/arena/" + name, kinds[n].second);
        names.push_back(name);
        // Four units apart, a row of ten after another, around the gladiator.
        trees += fence("/assets/images/arena/" + name, -20.0f + 4.0f * float(n % 10), -20.0f + 4.0f * float(n / 10)) + ",";
    }
    trees.pop_back();
    readLevel(trees);
    ASSERT_TRUE(maskFramesUntil([&] {
        for (size_t n = 0; n < kinds.size(); ++n)
            if (pictureOf(n) < 0 || !screen->walkMasks.decoded(pictureOf(n))) return false;
        return true;
    }));
    // What each picture is drawn as: the texture the scene made of it, read back, or none.
    std::vector<std::string> keys;
    for (const std::string& name : names) keys.push_back(assetPath("assets/images/arena/" + name));
    ASSERT_TRUE(framesUntil([&] {
        ImGui::NewFrame(); // the uploads' bands are counted per frame
        ImGui::EndFrame();
        for (const std::string& key : keys)
            if (gfx::texture3d(key) == 0 && gfx::texture3dLoading(key)) return false;
        return true;
    }));
    size_t refused = 0;
    for (size_t n = 0; n < kinds.size(); ++n) {
        SCOPED_TRACE(kinds[n].first);
        std::vector<uint8_t> whole;
        const GLuint texture = GLuint(gfx::texture3d(keys[n]));
        const bool drawn = texture != 0;
        if (drawn) {
            GLint w = 0, h = 0;
            glBindTexture(GL_TEXTURE_2D, texture);
            glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
            glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
            std::vector<unsigned char> pixels(size_t(w) * size_t(h) * 4);
            glPixelStorei(GL_PACK_ALIGNMENT, 1);
            glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
            glBindTexture(GL_TEXTURE_2D, 0);
            whole = alphaMask128(pixels, w, h);
        }
        // A picture of a form the drawing's decoder reads the same every time is judged alike by a
        // decode of its own.
        std::vector<uint8_t> again;
        if (kinds[n].first.find("past the palette") == std::string::npos &&
            kinds[n].first.find("Huffman") == std::string::npos && drawnAs(kinds[n].second, names[n].c_str(), again) == drawn)
            EXPECT_EQ(again, whole);
        refused += drawn ? 0 : 1;
        const WalkMask* made = screen->walkMasks.mask(pictureOf(n));
        const float x = -20.0f + 4.0f * float(n % 10), z = -20.0f + 4.0f * float(n / 10);
        if (!drawn) {
            EXPECT_EQ(made, nullptr);
            for (float dx : {-0.9f, 0.0f, 0.9f})
                for (float dz : {-0.9f, 0.0f, 0.9f}) EXPECT_FALSE(screen->obstacleAt(x + dx, z + dz));
            continue;
        }
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->cells(), whole);
        // Where the drawn picture is opaque it blocks, where it is clear it does not (away from the
        // 0.14 margin of the clear cells' neighbours, tested at cell centres of a 2 x 2 picture).
        for (int i = 4; i < 128; i += 24)
            for (int j = 4; j < 128; j += 24) {
                const float u = (float(j) + 0.5f) / 127.0f - 0.5f, v = 0.5f - (float(i) + 0.5f) / 127.0f;
                bool anyNear = false;
                for (int di = -12; di <= 12; ++di)
                    for (int dj = -12; dj <= 12; ++dj)
                        if (whole[size_t(std::clamp(i + di, 0, 127)) * 128 + size_t(std::clamp(j + dj, 0, 127))]) anyNear = true;
                const bool blocked = screen->obstacleAt(x + u * 2, z - v * 2);
                if (whole[size_t(i) * 128 + size_t(j)]) EXPECT_TRUE(blocked) << i << " " << j;
                else if (!anyNear) EXPECT_FALSE(blocked) << i << " " << j;
            }
        if (n >= wellFormed - 4 && n < wellFormed) {
            const bool opaque = std::all_of(whole.begin(), whole.end(), [](uint8_t b) { return b != 0; });
            if (opaque) EXPECT_TRUE(screen->obstacleAt(x, z)) << "a drawn fence";
        }
    }
    // The forms the drawing refuses are among them.
    EXPECT_GT(refused, 3u);
}

// No walk test waits on a decode: while the decode that draws the fence beside the gladiator is
// held on its worker, every walk test answers at once (not blocked: the fence is not drawn yet), no
// test looks a file up or decodes, and the fence blocks from the first test after its decode ends.
TEST_F(WalkMaskTest, NoWalkTestWaitsOnADecode) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> decodes{0};
    const std::thread::id main = std::this_thread::get_id();
    std::atomic<bool> onMain{false};
    gfx::setTexture3dDecoder([&, released](const std::string& path) {
        if (std::this_thread::get_id() == main) onMain = true;
        ++decodes;
        // Held until the test lets it go; a generous limit only names a failure.
        if (path.find("zaun") != std::string::npos) released.wait_for(std::chrono::seconds(60));
        return gfx::decodeTexture3d(path);
    });
    readLevel(fence("/assets/images/arena/zaun.png", 0, 3));
    ASSERT_TRUE(maskFramesUntil([&] { return screen->walkMasks.underWayOrMade(pictureOf(0)); }));
    ASSERT_TRUE(maskFramesUntil([&] { return decodes.load() > 0; }));

    const int lookedUp = lookups;
    screen->playerZ = 1.8f;
    for (int frame = 0; frame < 10; ++frame) {
        EXPECT_FALSE(screen->obstacleAt(0, 3));
        EXPECT_FALSE(screen->positionBlocked(0, 2));
        step(kStepDt, {GLFW_KEY_W});
    }
    EXPECT_GT(screen->playerZ, 1.8f) << "stopped by a fence not drawn yet";
    EXPECT_FALSE(screen->walkMasks.decoded(pictureOf(0)));
    EXPECT_EQ(lookups, lookedUp) << "a walk test looked a file up";

    release.set_value();
    screen->playerZ = 1.8f;
    ASSERT_TRUE(decodedFor(0));
    step(kStepDt, {GLFW_KEY_W});
    EXPECT_FLOAT_EQ(screen->playerZ, 1.8f);
    EXPECT_FALSE(onMain.load()) << "decoded on the main thread";
}

// A fence listed after 2,000 distinct blocking pictures standing at its own place blocks once it is
// decoded: a walk test asks the floor grid for every picture at the point, with no bound that
// answers "not blocked" for the fence among them.
TEST_F(WalkMaskTest, AFenceAfter2000PicturesAtItsPlaceBlocks) {
    std::string trees;
    for (int n = 0; n < 2000; ++n) {
        std::vector<uint8_t> clear(4 * 4 * 4, 0);
        clear[0] = uint8_t(n), clear[1] = uint8_t(n >> 8);
        const std::string name = "assets/images/arena/glas" + std::to_string(n) + ".png";
        writePicture(name, fakes::encodePng(clear, 4, 4));
        trees += fence("/" + name, 0, 3) + ",";
    }
    trees += fence("/assets/images/arena/zaun.png", 0, 3);
    readLevel(trees);
    ASSERT_TRUE(decodedFor(2000));
    EXPECT_TRUE(screen->obstacleAt(0, 3));
    screen->playerZ = 1.8f;
    steps(10, kStepDt, {GLFW_KEY_W});
    EXPECT_FLOAT_EQ(screen->playerZ, 1.8f);
}
