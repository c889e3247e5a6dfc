// Blocking pictures without a mask of their own: the gladiator walks against the mask made from the
// picture's alpha, one mask per picture however many names and files the level shows it under.
#include "app/assets.h"
#include "arena/play/walkability.h"
#include "tests/arena/play/play_fixture.h"
#include "tests/fakes/sample_assets.h"
#include "ui/decode_share.h"
#include "ui/image_decode.h"
#include "ui/widgets.h"

#include <png.h>
// jpeglib.h needs size_t and FILE declared before it.
#include <cstdio>
#include <jpeglib.h>

#include <filesystem>
#include <fstream>
#include <functional>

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

class WalkMaskTest : public PlayTest {
protected:
    void SetUp() override {
        PlayTest::SetUp();
        assets::init(app->config.public_root, "", app->config.public_root);
        setAssetRoot(&app->config);
        placeOnRealFiles();
        const std::vector<uint8_t> opaque(8 * 8 * 4, 255);
        writePicture("assets/images/arena/zaun.png", fakes::encodePng(opaque, 8, 8));
    }
    void TearDown() override {
        setAssetRoot(nullptr);
        PlayTest::TearDown();
    }
    // The gladiator placed, with the files looked up in the public folder the test writes.
    void placeOnRealFiles() {
        place();
        screen->requestAsset = [](const std::string& path, std::string& out) { return assets::request(path, out); };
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
    // The screen's walk-mask picture of decor entry i, once a frame or a test looked it up.
    int32_t pictureOf(size_t i) { return screen->decorKindStates[screen->decorGrid.kindOf(i)].walkPicture; }
    // One frame's making of masks ahead of the walk tests.
    void maskFrame() {
        advancePictureFrame();
        screen->prepareWalkMasks();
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
};

} // namespace

// Hundreds of names of one fence picture (each with a query of its own, some in other cases) and a
// copy of it under another name, at four places: the gladiator walks up to the fence and stops, each
// place blocks and the ground between them does not, and the picture's mask is made once.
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

    ASSERT_TRUE(framesUntil([&] { return screen->obstacleAt(0, 3); }));
    for (const auto& [x, z] : std::vector<std::pair<float, float>>{{20, 20}, {20.9f, 19.1f}, {-30, -30}, {-20, 5}})
        EXPECT_TRUE(framesUntil([&] { return screen->obstacleAt(x, z); })) << x << " " << z;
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
    steps(60, kStepDt, {GLFW_KEY_W});
    EXPECT_GT(screen->playerZ, 5.0f) << "walked over the fence still downloading";

    placeOnRealFiles();
    ASSERT_TRUE(framesUntil([&] { return screen->obstacleAt(0, 3); }));
    steps(60, kStepDt, {GLFW_KEY_W});
    EXPECT_LT(screen->playerZ, 2.0f);
}

// A gladiator just short of a fence steps against it: the fence's mask is made at its first test,
// whatever else the level holds and however full the decodes are, and it stops him at once.
TEST_F(WalkMaskTest, AGladiatorBesideABlockingPictureIsStoppedAtItsFirstTest) {
    struct Case {
        const char* what;
        int others;          // blocking pictures of their own files listed before the fence
        bool othersTested;   // their places tested after the fence's, before he steps
        bool decodesFull;    // the decodes under way hold all they may
    };
    const Case cases[] = {
        {"the fence alone", 0, false, false},
        {"after 2000 other blocking pictures", 2000, false, false},
        {"with more masks made since the fence's than are kept", 2000, true, false},
        {"while other decodes hold all they may", 0, false, true},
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
        PictureCharge held;
        if (c.decodesFull) held.take(ownDecodeWork(), kDecodeWorkBytes);
        if (c.othersTested) {
            ASSERT_TRUE(screen->obstacleAt(0, 3));
            for (int n = 0; n < c.others; ++n) ASSERT_TRUE(screen->obstacleAt(otherX(n), otherZ(n))) << n;
        }
        screen->playerZ = 1.8f; // one step short of the fence's edge and its 0.14 margin
        step(kStepDt, {GLFW_KEY_W});
        EXPECT_FLOAT_EQ(screen->playerZ, 1.8f);
        steps(30, kStepDt, {GLFW_KEY_W});
        EXPECT_LT(screen->playerZ, 2.0f - 0.14f);
        if (c.othersTested) {
            for (int n = 0; n < c.others; n += 97) EXPECT_TRUE(screen->obstacleAt(otherX(n), otherZ(n))) << n;
        }
    }
}

// The frames make a level's masks before any test asks, nearest to the gladiator first: with 2,000
// blocking pictures listed before the fence beside him, the fence's is the first under way; while
// the decodes hold all they may, none starts.
TEST_F(WalkMaskTest, MasksAreMadeAheadNearestFirstWithinTheDecodes) {
    const int others = 2000;
    readLevel(manyPictures(others) + fence("/assets/images/arena/zaun.png", 0, 3));
    screen->playerZ = 1.5f;
    {
        PictureCharge held;
        held.take(ownDecodeWork(), kDecodeWorkBytes);
        for (int frame = 0; frame < 5; ++frame) maskFrame();
        EXPECT_FALSE(screen->walkMasks.underWayOrMade(pictureOf(size_t(others))));
    }
    const auto anyStarted = [&] {
        if (pictureOf(size_t(others)) >= 0 && screen->walkMasks.underWayOrMade(pictureOf(size_t(others)))) return true;
        for (int n = 0; n < others; ++n)
            if (pictureOf(size_t(n)) >= 0 && screen->walkMasks.underWayOrMade(pictureOf(size_t(n)))) return true;
        return false;
    };
    ASSERT_TRUE(framesUntil([&] {
        maskFrame();
        return anyStarted();
    }));
    EXPECT_TRUE(screen->walkMasks.underWayOrMade(pictureOf(size_t(others))));
    // The farthest of them, listed first.
    EXPECT_FALSE(screen->walkMasks.underWayOrMade(pictureOf(0)));

    // The frames go on until as many masks as are kept are made; the farther ones are made when a
    // test reaches them.
    ASSERT_TRUE(framesUntil([&] {
        maskFrame();
        return screen->walkMasks.full();
    }));
    for (int n = 0; n < others; n += 131) EXPECT_TRUE(screen->obstacleAt(otherX(n), otherZ(n))) << n;
}

// An arena left while its masks are being made: the decode it asked gives its share back, and the
// next arena's fence blocks from its first test.
TEST_F(WalkMaskTest, AnArenaLeftWhileItsMasksAreMadeLetsThemGo) {
    std::vector<uint8_t> large(size_t(1024) * 1024 * 4, 255);
    writePicture("assets/images/arena/mauer.png", fakes::encodePng(large, 1024, 1024));
    readLevel(fence("/assets/images/arena/mauer.png", 0, 3));
    ASSERT_TRUE(framesUntil([&] {
        maskFrame();
        return screen->walkMasks.underWayOrMade(pictureOf(0));
    }));
    screen->softSwitchArena(5);
    ASSERT_TRUE(framesUntil([&] { return ownDecodeWork().used() == 0; }));
    ASSERT_TRUE(framesUntil([&] { return screen->levelReady && !screen->switchInProgress; }));

    readLevel(fence("/assets/images/arena/zaun.png", 0, 3));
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
        int w = 0, h = 0;
        std::vector<unsigned char> pixels;
        ASSERT_TRUE(decodeImageBytes(reinterpret_cast<const unsigned char*>(c.bytes.data()), c.bytes.size(), c.name, w, h,
                                     pixels));
        const std::vector<uint8_t> whole = alphaMask128(pixels, w, h);

        ASSERT_NO_FATAL_FAILURE(arenaWithFence(arena, c.name, c.bytes));
        screen->obstacleAt(0, 3); // its first test makes it
        const WalkMask* made = screen->walkMasks.mask(pictureOf(0));
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->cells, whole);
    }
}

// The share a mask's decode takes is what reading its samples holds, not the picture's pixels nor
// its file: a large PNG's or baseline JPEG's mask is made ahead while the other decodes leave room
// for a few rows only; a progressive JPEG, whose every coefficient is held until its last scan, waits for
// room for them.
TEST_F(WalkMaskTest, AMasksDecodeStartsWhenWhatItHoldsFits) {
    struct Case {
        const char* what;
        std::string bytes;
        const char* name;
        bool startsBesideOthers;
    };
    const Case cases[] = {
        {"PNG", fakes::encodePng(std::vector<uint8_t>(size_t(2048) * 2048 * 4, 255), 2048, 2048), "mauer.png", true},
        {"baseline JPEG", writeJpeg(2048, 2048, 3, false), "mauer.jpg", true},
        {"progressive JPEG", writeJpeg(2048, 2048, 3, true), "mauer_p.jpg", false},
    };
    int arena = 5;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(arenaWithFence(arena, c.name, c.bytes));
        PictureCharge held;
        held.take(ownDecodeWork(), kDecodeWorkBytes - (int64_t(4) << 20));
        if (c.startsBesideOthers) {
            ASSERT_TRUE(framesUntil([&] {
                maskFrame();
                return screen->walkMasks.underWayOrMade(pictureOf(0));
            }));
        } else {
            for (int frame = 0; frame < 5; ++frame) maskFrame();
            EXPECT_FALSE(screen->walkMasks.underWayOrMade(pictureOf(0)));
        }
        held.reset();
        ASSERT_TRUE(framesUntil([&] {
            maskFrame();
            return screen->walkMasks.underWayOrMade(pictureOf(0));
        }));
        EXPECT_TRUE(screen->obstacleAt(0, 3));
    }
}

// A damaged picture blocks as it is drawn: one the whole decode refuses (cut short, a marker inside
// its data, a chunk past its file) is not drawn and blocks nothing, one it reads blocks as its pixels
// give; the sampling refuses no more and no less.
TEST_F(WalkMaskTest, ADamagedPictureBlocksAsItIsDrawn) {
    const std::string jpeg = writeJpeg(640, 480, 3, false), progressive = writeJpeg(333, 222, 1, true);
    const std::string png = writePng({64, 48, PNG_COLOR_TYPE_RGB_ALPHA, 8, false,
                                      [](int x, int y, int c) { return c == 3 ? unsigned(x + y) % 40 : 9u; }});
    std::string marked = jpeg;
    marked[marked.size() / 2] = char(0xff);
    std::string longChunk = png;
    longChunk[33] = char(0xff); // the length of the chunk after the header
    // An empty ancillary chunk whose name holds a zero byte, after the header: the drawing's decoder
    // skips it, the row reader refuses the file.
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
        int w = 0, h = 0;
        std::vector<unsigned char> pixels;
        ASSERT_EQ(decodeImageBytes(reinterpret_cast<const unsigned char*>(c.bytes.data()), c.bytes.size(), c.name, w, h, pixels),
                  c.drawn);

        ASSERT_NO_FATAL_FAILURE(arenaWithFence(arena, c.name, c.bytes));
        const bool blocked = screen->obstacleAt(0, 3); // its first test makes the mask
        const WalkMask* made = screen->walkMasks.mask(pictureOf(0));
        if (c.drawn) {
            ASSERT_NE(made, nullptr);
            EXPECT_EQ(made->cells, alphaMask128(pixels, w, h));
        } else {
            EXPECT_EQ(made, nullptr);
            EXPECT_FALSE(blocked);
        }
    }
}
