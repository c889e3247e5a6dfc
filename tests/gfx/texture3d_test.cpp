// The painted textures stay exactly as they are (checksums), and the painting helpers follow
// their rules.
#include "gfx/texture3d.h"

#include "app/assets.h"
#include "gfx/model.h"
#include "tests/fakes/fake_web.h"
#include "tests/fakes/http_environment.h"
#include "tests/fakes/test_support.h"
#include "tests/gfx/gfx_test_support.h"
#include "tests/ui/image_test_support.h"
#include "ui/picture_budget.h"
#include "ui/texture_cache.h"
#include "tests/fakes/wait_limit.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <future>
#include <map>
#include <memory>
#include <thread>

namespace {

uint64_t fnv1a(const std::vector<uint8_t>& bytes) {
    uint64_t h = 1469598103934665603ull;
    for (uint8_t b : bytes) h = (h ^ b) * 1099511628211ull;
    return h;
}

TEST(Texture3d, ProceduralTexturesAreStable) {
    struct Expected {
        int w, h;
        uint64_t sum;
    };
    const std::map<std::string, Expected> expected = {
#include "texture3d_checksums.inc"
    };
    ASSERT_EQ(gfx::proceduralTextureNames().size(), 16u);
    for (const std::string& name : gfx::proceduralTextureNames()) {
        SCOPED_TRACE(name);
        gfx::Image im;
        ASSERT_TRUE(gfx::proceduralTexture(name, im));
        const auto it = expected.find(name);
        ASSERT_NE(it, expected.end());
        EXPECT_EQ(im.width, it->second.w);
        EXPECT_EQ(im.height, it->second.h);
        EXPECT_EQ(fnv1a(im.pixels), it->second.sum) << std::hex << fnv1a(im.pixels);
        // Something is painted, and not everywhere.
        size_t opaque = 0;
        for (size_t i = 3; i < im.pixels.size(); i += 4) opaque += im.pixels[i] > 0;
        EXPECT_GT(opaque, 0u);
    }
    gfx::Image none;
    EXPECT_FALSE(gfx::proceduralTexture(":blood_splat", none)); // a misspelt name is a file name
}

TEST(Texture3d, PaintingHelpers) {
    for (float x : {0.0f, 0.3f, 7.7f, -3.2f, 1000.5f}) {
        const float n = gfx::texNoise(x, x * 0.7f);
        EXPECT_GE(n, 0.0f);
        EXPECT_LE(n, 1.0f);
    }
    // Lattice points take their corner value exactly.
    EXPECT_FLOAT_EQ(gfx::texNoise(0, 0), 0.0f);
    gfx::Image im;
    im.width = im.height = 2;
    im.pixels.assign(16, 0);
    gfx::blendPixel(im, 0, 0, 255, 0, 0, 255);
    gfx::blendPixel(im, 0, 0, 0, 0, 255, 127.5f); // half blue over opaque red
    EXPECT_EQ(im.pixels[0], 127);
    EXPECT_EQ(im.pixels[2], 127);
    EXPECT_EQ(im.pixels[3], 255);
    gfx::blendPixel(im, 5, 5, 255, 255, 255, 255); // outside: ignored
    gfx::blendPixel(im, 1, 0, 255, 255, 255, 0);   // no alpha: ignored
    EXPECT_EQ(im.pixels[7], 0);
    // Half alpha over nothing keeps the colour and takes the alpha.
    gfx::blendPixel(im, 1, 1, 200, 100, 50, 127.5f);
    EXPECT_EQ(im.pixels[12], 200);
    EXPECT_EQ(im.pixels[15], 127);
    EXPECT_NEAR(gfx::flameTongue(0.5f, 0.5f, 0.5f, 0.34f, 0.04f), 1.0f, 1e-6f);
    EXPECT_NEAR(gfx::flameTongue(0.0f, 0.5f, 0.5f, 0.34f, 0.04f), 0.0f, 1e-6f);
}

// The size of a GL texture.
std::pair<int, int> textureSize(size_t texture) {
    GLint w = 0, h = 0;
    glBindTexture(GL_TEXTURE_2D, GLuint(texture));
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
    glBindTexture(GL_TEXTURE_2D, 0);
    return {w, h};
}

// Asks for the texture as a scene does each frame, without starting a new frame, until it is made.
size_t settle3d(const std::string& name) {
    const auto limit = testsupport::waitDeadline();
    size_t texture = gfx::texture3d(name);
    while (texture == 0 && std::chrono::steady_clock::now() < limit) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        texture = gfx::texture3d(name);
    }
    return texture;
}

// Decor pictures from the server: one wider than any screen keeps its size while the budget has
// room; when the scene's budget is full, the pictures not drawn lately go first (least recently
// drawn first) and then a new picture is scaled down until it fits, so none stays blank.
TEST(Texture3d, DecorPicturesKeepWithinTheSceneBudget) {
    gfxtest::GlContext gl;
    if (!gl.open(16, 16)) GTEST_SKIP() << "no OpenGL context";
    testsupport::TempFolder dir;
    const std::string root = dir.path().string() + "/public";
    const int wide = kTextureMaxSide + 1;
    fakes::FakeWeb web;
    web.on("GET", "decor/wide.png", fakes::Reply{200, imgtest::encodePng(imgtest::quadrantImage(wide, 8), wide, 8), "image/png"});
    for (const char* name : {"a", "b", "c", "d", "e"})
        web.on("GET", std::string("decor/") + name + ".png", fakes::Reply{200, imgtest::encodePng(imgtest::quadrantImage(64, 64), 64, 64), "image/png"});
    ASSERT_TRUE(web.start());
    assets::init(root, web.baseUrl().c_str(), dir.path().string() + "/cache");
    auto path = [&](const char* name) { return root + "/decor/" + name + ".png"; };
    testsupport::LogCapture log;
    PictureBudget& budget = scenePictureBudget();

    EXPECT_EQ(textureSize(settle3d(path("wide"))), std::make_pair(wide, 8));
    EXPECT_FALSE(log.contains("Bild verkleinert")) << log.text();
    gfx::releaseTextures3d();

    // Room for two and a half of the 64 x 64 pictures besides what is held already.
    const int64_t one = 64 * 64 * 4;
    PictureCharge others = gfxtest::leaveRoom(budget, 2 * one + one / 2);
    ASSERT_NE(settle3d(path("a")), 0u);
    uploadDecodedTextures(); // the next frame
    ASSERT_NE(settle3d(path("b")), 0u);
    uploadDecodedTextures();
    uploadDecodedTextures(); // two frames later: a is no longer drawn, b is
    gfx::texture3d(path("b"));
    EXPECT_EQ(textureSize(settle3d(path("c"))), std::make_pair(64, 64));
    EXPECT_TRUE(log.contains("Texturspeicher voll, Bild freigegeben: " + path("a") + " (")) << log.text();
    EXPECT_FALSE(log.contains("Bild freigegeben: " + path("b"))) << log.text();

    // Every picture held is drawn now: the new one is scaled down instead.
    gfx::texture3d(path("b"));
    EXPECT_EQ(textureSize(settle3d(path("d"))), std::make_pair(32, 32));
    EXPECT_TRUE(log.contains("Bild verkleinert, Texturspeicher voll: " + path("d") + " (64x64 auf 32x32)")) << log.text();
    EXPECT_NE(gfx::texture3d(path("b")), 0u);
    EXPECT_NE(gfx::texture3d(path("c")), 0u);
    // The picture given back loads again when a scene asks for it.
    EXPECT_EQ(gfx::texture3d(path("a")), 0u);

    // A picture refused while every picture held is drawn stays blank only until room comes back.
    const std::string refused = "Bild abgelehnt, Texturspeicher voll: " + path("e");
    {
        PictureCharge shown = gfxtest::leaveRoom(budget, 0);
        for (const auto waitEnd = testsupport::waitDeadline(); (!log.contains(refused)) && testsupport::beforeDeadline(waitEnd);) {
            EXPECT_EQ(gfx::texture3d(path("e")), 0u);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        EXPECT_TRUE(log.contains(refused)) << log.text();
        EXPECT_EQ(gfx::texture3d(path("e")), 0u);
    }
    EXPECT_EQ(textureSize(settle3d(path("e"))), std::make_pair(32, 32)) << "in the room d left";

    gfx::releaseTextures3d();
    assets::shutdown();
    gl.close();
}

// Shutdown never waits for a picture still decoding: the decode is let go only after the release
// has returned, and its picture is dropped.
TEST(Texture3d, ReleaseDoesNotWaitForRunningDecodes) {
    testsupport::TempFolder dir;
    const std::string root = dir.path().string() + "/public";
    testsupport::writeText(dir.path() / "public/decor/huge.png", "stands for an 8192 x 8192 picture");
    assets::init(root, "", dir.path().string() + "/cache");
    struct Decode {
        std::promise<void> started, finished;
        std::promise<void> letGo;
        std::shared_future<void> go = letGo.get_future().share();
    };
    auto decode = std::make_shared<Decode>();
    std::future<void> started = decode->started.get_future(), finished = decode->finished.get_future();
    gfx::setTexture3dDecoder([decode](const std::string&) {
        decode->started.set_value();
        decode->go.wait();
        gfx::Image im;
        im.width = im.height = 1;
        im.pixels.assign(4, 255);
        decode->finished.set_value();
        return im;
    });
    EXPECT_EQ(gfx::texture3d(root + "/decor/huge.png"), 0u);
    started.wait();

    gfx::releaseAll(); // what the program's shutdown calls
    EXPECT_NE(finished.wait_for(std::chrono::seconds(0)), std::future_status::ready);

    decode->letGo.set_value();
    finished.wait();
    gfx::setTexture3dDecoder(nullptr);
    assets::shutdown();
}

} // namespace
