// Draws the demo screen through the real OpenGL renderer in a hidden window and checks pixels that
// would be wrong if fonts, images, backdrop or the glow broke. Needs a display (xvfb-run).
#include "ui/demo_screen.h"

#include "ui/fonts.h"
#include "ui/texture_cache.h"
#include "ui/torch.h"

#include "tests/fakes/offscreen_gl.h"

#include <stb/stb_image_write.h>

#include <gtest/gtest.h>
#include <imgui.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace {


struct Pixel {
    int r, g, b;
};

// Display size and UI scale: text must come out sharp at both ends of the scale range.
struct Screen {
    int width, height;
    float scale;
};

class DemoRender : public ::testing::TestWithParam<Screen> {
protected:
    int width_ = GetParam().width;
    int height_ = GetParam().height;

    void SetUp() override {
        if (!testsupport::haveDisplay()) GTEST_SKIP() << "no display";
        ASSERT_TRUE(gl_.open(width_, height_));
        applyUiScale(GetParam().scale);
    }

    void TearDown() override {
        if (gl_.uiReady()) {
            clearTextureCache();
            releaseTorchResources();
        }
        gl_.close();
    }

    void renderFrame() {
        gl_.newFrame();
        drawDemoScreen(1.0f / 60.0f);
        gl_.render(1, 0, 1); // magenta shows wherever nothing was drawn
    }

    // Rows top to bottom.
    std::vector<unsigned char> readPixels() { return gl_.readRows(); }

    Pixel at(const std::vector<unsigned char>& rgba, float x, float y) {
        const unsigned char* p = &rgba[(size_t(y) * width_ + size_t(x)) * 4];
        return {p[0], p[1], p[2]};
    }

    testsupport::OffscreenGl gl_;
};

std::string screenshotPath(float scale) {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    const std::string name = scale > 1.5f ? "ui_demo_scale2.png" : "ui_demo.png";
    return ((ec ? std::filesystem::current_path() : exe.parent_path()) / name).string();
}

TEST_P(DemoRender, PicturesBackdropAndGlowReachTheScreen) {
    for (int i = 0; i < 3; ++i) renderFrame();
    const std::vector<unsigned char> px = readPixels();
    stbi_write_png(screenshotPath(GetParam().scale).c_str(), width_, height_, 4, px.data(), width_ * 4);

    const DemoLayout l = demoLayout(ImVec2(float(width_), float(height_)));
    const float side = l.imageSize, step = l.imageSize + l.imageGap;
    const float x0 = l.imageRow.x, y0 = l.imageRow.y;
    struct Case {
        const char* what;
        float x, y;
        bool (*ok)(Pixel);
    };
    auto red = [](Pixel p) { return p.r > 180 && p.g < 60 && p.b < 60; };
    auto green = [](Pixel p) { return p.g > 160 && p.r < 60 && p.b < 60; };
    auto white = [](Pixel p) { return p.r > 220 && p.g > 220 && p.b > 220; };
    auto yellow = [](Pixel p) { return p.r > 200 && p.g > 180 && p.b < 60; };
    auto cyan = [](Pixel p) { return p.g > 180 && p.b > 180 && p.r < 60; };
    auto stage = [](Pixel p) { return p.r < 100 && p.g < 40 && p.b < 40; }; // dark red
    auto glow = [](Pixel p) { return p.r > 120 && p.r >= p.g && p.g > p.b; };
    const Case cases[] = {
        {"stretched, top left red", x0 + side * 0.25f, y0 + side * 0.25f, red},
        {"stretched, bottom right white", x0 + side * 0.75f, y0 + side * 0.75f, white},
        {"contained, stage above the picture", x0 + step + side / 2, y0 + side * 0.1f, stage},
        {"contained, top left red", x0 + step + side * 0.25f, y0 + side * 0.4f, red},
        {"covered, middle of the top right green", x0 + 2 * step + side * 0.75f, y0 + side * 0.25f, green},
        {"covered, top left red", x0 + 2 * step + side * 0.25f, y0 + side * 0.25f, red},
        {"faded, opaque top band", x0 + 3 * step + side / 2, y0 + side * 0.05f, yellow},
        {"faded, gone at the bottom", x0 + 3 * step + side / 2, y0 + side - 2, stage},
        {"circle, second band at its centre", x0 + 4 * step + side / 2, y0 + side * 0.6f, cyan},
        {"circle, corner outside the round crop", x0 + 4 * step + 3, y0 + 3, stage},
        {"backdrop between the rows", x0 - 20, y0 - 12, stage},
        {"left torch glows", l.torchCentre.x, l.torchCentre.y, glow},
        {"right torch glows", float(width_) - l.torchCentre.x, l.torchCentre.y, glow},
    };
    for (const Case& c : cases) {
        Pixel p = at(px, c.x, c.y);
        EXPECT_TRUE(c.ok(p)) << c.what << " at " << c.x << "," << c.y << ": " << p.r << " " << p.g << " " << p.b;
    }

    // Text was drawn from the font atlas: the title row holds bright glyph pixels.
    int bright = 0;
    const int s = int(GetParam().scale);
    for (int y = int(l.textRow.y); y < int(l.textRow.y) + 24 * s; ++y)
        for (int x = int(l.textRow.x); x < int(l.textRow.x) + 300 * s; ++x)
            if (at(px, float(x), float(y)).r > 150) ++bright;
    EXPECT_GT(bright, 100);
}

// A scale change after the renderer made its font texture must replace that texture, or text
// would be drawn with glyph positions of the new atlas from the old picture.
TEST_P(DemoRender, ScaleChangeReplacesTheFontTexture) {
    renderFrame();
    applyUiScale(GetParam().scale > 1.5f ? 1.0f : 2.0f);
    renderFrame();
    const ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    const GLuint texture = GLuint(reinterpret_cast<uintptr_t>(atlas->TexID));
    ASSERT_TRUE(glIsTexture(texture));
    GLint width = 0, height = 0;
    glBindTexture(GL_TEXTURE_2D, texture);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
    EXPECT_EQ(width, atlas->TexWidth);
    EXPECT_EQ(height, atlas->TexHeight);
}

// Cases named by their scale ("scale1", "scale1_5"), so ctest lists a readable name.
std::string screenName(const ::testing::TestParamInfo<Screen>& info) {
    std::ostringstream name;
    name << "scale" << info.param.scale;
    std::string text = name.str();
    std::replace(text.begin(), text.end(), '.', '_');
    return text;
}

INSTANTIATE_TEST_SUITE_P(Scales, DemoRender, ::testing::Values(Screen{1280, 720, 1.0f}, Screen{2560, 1440, 2.0f}),
                         screenName);

} // namespace
