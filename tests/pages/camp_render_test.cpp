// The camp page drawn through the real OpenGL renderer with pictures that try to leave the public
// folder: the resolver refuses them; the gladiator's default figure stands behind the armour column
// and the preview box stays empty. Needs a display.
#include "app/assets.h"
#include "shell/app.h"
#include "pages/camp/camp_page.h"
#include "tests/fakes/camp_pictures.h"
#include "tests/fakes/fake_web.h"
#include "tests/fakes/offscreen_gl.h"
#include "tests/fakes/test_support.h"
#include "ui/fonts.h"
#include "ui/localization.h"
#include "ui/texture_cache.h"
#include "ui/widgets.h"
#include "tests/fakes/http_environment.h"

#include <stb/stb_image_write.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>
#include "tests/fakes/wait_limit.h"

namespace {

// Window, GL surface and read-back share this size; the pixel index and the PNG's row length below
// are computed from it.
constexpr int kCampWidth = 1000, kCampHeight = 900;

TEST(CampRender, PicturesOutsideThePublicFolderAreRefusedAndTheDefaultDrawn) {
    if (!testsupport::haveDisplay()) GTEST_SKIP() << "no display";
    testsupport::TempFolder root;
    // The public folder lies one level below the temporary root, so "../x" leads to a file that
    // really exists. The refusal is thus not just a missing file.
    const std::string folder = (root / "public").string();
    fakes::writeCampPictures(folder);
    testsupport::writeText(root / "x", "not a picture"); // what "../x" would reach
    fakes::FakeWeb web;
    web.on("GET", "api/arena_client_lager.php",
           fakes::Reply{200, R"({"ok":true,"character_display":"Fremder","char_image":"../x",
"all_chars":[{"id":1,"name":"Fremder","image_path":"../x","is_owned":true,"is_active":true}],
"armor_items":[{"inventory_id":1,"name":"Helm","image_path":"../../x","durability":0.4}]})"});
    web.on("GET", "api/client/lager_extra.php", fakes::Reply{200, R"({"ok":true})"});
    web.serveFolder("", folder);
    ASSERT_TRUE(web.start());

    testsupport::OffscreenGl gl;
    ASSERT_TRUE(gl.open(kCampWidth, kCampHeight));
    // The rectangles measured below assume a scale and a zoom of 1.
    applyUiScale(1.0f);
    Config config;
    config.api_base = web.baseUrl() + "api/";
    config.web_base = web.baseUrl();
    config.public_root = folder;
    config.settings_path = (root / "launcher_settings.json").string();
    assets::init(folder, web.baseUrl().c_str(), folder);
    setLanguage("de");
    {
        // Opened before the App and the page exist, so that a refusal logged early isn't missed.
        testsupport::LogCapture log;
        App app(config);
        setAssetRoot(&app.config);
        setUiZoom(1.0f);
        setSkinIndex(0);
        CampPage page(app, nullptr, nullptr);
        const std::string fallback = assetPath("assets/ostrel-reference/gladiator-main.webp");
        // Draws one whole frame. It is called repeatedly, because replies and pictures arrive
        // while frames go by.
        auto render = [&] {
            gl.newFrame();
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(float(kCampWidth), float(kCampHeight)));
            ImGui::Begin("hub", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
            page.draw(ImVec2(0, 0), float(kCampWidth));
            page.drawThumbnails(ImVec2(0, 0));
            ImGui::End();
            gl.render(0.0f, 0.0f, 0.0f);
        };
        const auto end = testsupport::waitDeadline();
        while (std::chrono::steady_clock::now() < end) {
            render();
            // Three things must have happened: the reply was read, the default figure has a
            // texture, and the refusal was logged. If the time runs out, the loop merely ends and
            // the checks below report what is missing.
            if (page.loaded && getTexture(fallback)->drawId && log.contains("Pfad ausserhalb der Assets abgelehnt (Lager-Gladiator): ../x")) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // A few more frames, so that the picture read back was drawn with everything in place.
        for (int i = 0; i < 3; ++i) render();
        ASSERT_TRUE(page.loaded);
        EXPECT_TRUE(log.contains("Pfad ausserhalb der Assets abgelehnt (Lager-Gladiator): ../x")) << log.text();
        // A drawId of 0 means there is no texture to draw for the refused path.
        EXPECT_EQ(getTexture(assetPath("../x"))->drawId, 0u);

        const std::vector<unsigned char> px = gl.readRows();
        // Written for looking at by eye; the checks use px directly.
        stbi_write_png(testsupport::besideBinary("camp_refused_pictures.png").c_str(), kCampWidth, kCampHeight, 4, px.data(), kCampWidth * 4);
        // The shield's gold rim (0xC9A050) of the default figure, counted in a rectangle.
        auto shieldPixels = [&](int left, int top, int width, int height) {
            size_t n = 0;
            for (int y = top; y < top + height; ++y)
                for (int x = left; x < left + width; ++x) {
                    const unsigned char* p = &px[(size_t(y) * kCampWidth + size_t(x)) * 4];
                    // Each channel may be off by up to 23, so red passes from 178 to 224. This
                    // leaves room for scaling and blending.
                    if (std::abs(p[0] - 0xC9) < 24 && std::abs(p[1] - 0xA0) < 24 && std::abs(p[2] - 0x50) < 24) ++n;
                }
            return n;
        };
        // The default figure stands behind the armour column; the preview box at the gladiator
        // panel's right edge stays empty, since its refused picture draws nothing.
        const float A = kCampWidth - 32.0f;
        // With A = 968 the left column ends near L2 = 277.4 and the middle panel is C2 = 445.3
        // wide. These repeat the page's layout and have to follow it when it changes.
        const float L2 = 10 + 0.27f * A + 6, C2 = 0.46f * A;
        EXPECT_GT(shieldPixels(12, 41, int(L2) - 20, kCampHeight - 42), 10u);
        // 277.4 + 2 + 441.3 - 66 gives about 654.6, so the box is searched from x = 654 to 717.
        const float boxLeft = L2 + 2 + (C2 - 4) - 66;
        const float boxTop = 41 + 2;
        EXPECT_EQ(shieldPixels(int(boxLeft), int(boxTop), 64, 140), 0u);
    }
    // The page and the App ended with the block above. The textures go next, while the GL context
    // that owns them is still open.
    clearTextureCache();
    gl.close();
    assets::shutdown();
}

} // namespace
