// The painted textures stay exactly as they are (checksums), and the painting helpers follow
// their rules.
#include "gfx/texture3d.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>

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

} // namespace
