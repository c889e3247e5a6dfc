// The catacombs page drawn through the real OpenGL renderer from the sample clan: the own profile
// with the clan card, the manage tab, a battle report, the search overlay and another player's
// profile. The pictures are saved beside the test binary. Needs a display (xvfb-run).
#include "app/assets.h"
#include "shell/app.h"
#include "pages/clan/clan_page.h"
#include "ui/fonts.h"
#include "ui/texture_cache.h"
#include "ui/widgets.h"

#include "tests/fakes/clan_site.h"
#include "tests/fakes/fake_web.h"
#include "tests/fakes/offscreen_gl.h"
#include "tests/fakes/sample_assets.h"
#include "tests/fakes/test_support.h"
#include "tests/fakes/http_environment.h"

#include <stb/stb_image_write.h>

#include <gtest/gtest.h>
#include <imgui.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include "tests/fakes/wait_limit.h"

namespace {

constexpr int kClanWidth = 1100, kClanHeight = 1500;
constexpr float kMargin = 10;

class ClanRender : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testsupport::haveDisplay()) GTEST_SKIP() << "no display";
        // The skin's button pictures, as the development server makes them.
        for (const char* name : {"button-normal.webp", "button-hover.webp"}) {
            const std::filesystem::path p = server.path() / "assets/ostrel-reference" / name;
            std::filesystem::create_directories(p.parent_path());
            std::ofstream(p, std::ios::binary) << fakes::encodePng(fakes::gradientImage(64, 16, 0x68554A, 0x40302A), 64, 16);
        }
        web.serveFolder("", server.path().string());
        fakes::installClanSite(web, server.path().string(), "api/");
        ASSERT_TRUE(web.start());
        Config config;
        config.api_base = web.baseUrl() + "api/";
        config.web_base = web.baseUrl();
        config.public_root = client.path().string();
        assets::init(client.path().string(), web.baseUrl().c_str(), client.path().string());
        ASSERT_TRUE(gl.open(kClanWidth, kClanHeight));
        app = std::make_unique<App>(config);
        setAssetRoot(&app->config);
        applyUiScale(1.0f);
        app->session.userId = 101;
        page = std::make_unique<ClanPage>(*app);
    }
    void TearDown() override {
        page.reset();
        setAssetRoot(nullptr);
        if (gl.uiReady()) clearTextureCache();
        forgetUiFonts();
        gl.close();
        assets::shutdown();
    }

    void renderFrame() {
        gl.newFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(float(kClanWidth), float(kClanHeight)));
        ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(0.10f, 0.06f, 0.04f, 1));
        ImGui::Begin("hub", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        page->draw(ImVec2(kMargin, kMargin), kClanWidth - 2 * kMargin);
        ImGui::End();
        ImGui::PopStyleColor();
        gl.render(0.03f, 0.02f, 0.02f);
    }

    // Frames until no reply is awaited and the portraits are decoded (or a generous limit).
    void settle() {
        const auto end = testsupport::waitDeadline();
        while (std::chrono::steady_clock::now() < end) {
            renderFrame();
            bool done = page->loaded && !page->busy() && !page->reinforceRequest;
            for (const char* p : {"assets/images/portraits/gladius.png", "assets/images/portraits/cassius.png"})
                done = done && getTexture(assets::normalizePath(app->config, p))->drawId;
            if (done) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        for (int i = 0; i < 3; ++i) renderFrame();
    }

    std::vector<unsigned char> shoot(const char* name) {
        std::vector<unsigned char> px = gl.readRows();
        stbi_write_png(testsupport::besideBinary(name).c_str(), kClanWidth, kClanHeight, 4, px.data(), kClanWidth * 4);
        return px;
    }

    static const unsigned char* at(const std::vector<unsigned char>& px, int x, int y) {
        return &px[(size_t(y) * kClanWidth + size_t(x)) * 4];
    }
    static bool near(const unsigned char* p, uint32_t rgb, int tolerance = 8) {
        return std::abs(p[0] - int(rgb >> 16 & 0xFF)) <= tolerance && std::abs(p[1] - int(rgb >> 8 & 0xFF)) <= tolerance &&
               std::abs(p[2] - int(rgb & 0xFF)) <= tolerance;
    }
    static size_t count(const std::vector<unsigned char>& px, uint32_t rgb, int x0 = 0, int y0 = 0, int x1 = kClanWidth,
                        int y1 = kClanHeight, int tolerance = 8) {
        size_t n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) n += near(at(px, x, y), rgb, tolerance);
        return n;
    }

    testsupport::TempFolder server, client;
    fakes::FakeWeb web;
    testsupport::OffscreenGl gl;
    std::unique_ptr<App> app;
    std::unique_ptr<ClanPage> page;
};

TEST_F(ClanRender, OwnProfileWithClanCard) {
    settle();
    ASSERT_TRUE(page->loaded) << page->errorText;
    const std::vector<unsigned char> px = shoot("clan_profile.png");

    // The SP bar of the clan card: 1.350 of 3.000 SP fill 45 % of its track. Its row lies 474..482
    // below the tab body's top, which follows the search strip, the profile box and the clan bar.
    const float W = kClanWidth - 2 * kMargin, L = 0.58f * W;
    const int x0 = int(kMargin + L + 8 + 10), x1 = int(kMargin + W - 10);
    const int row = int(kMargin + 26 + 20 + 222 + 20 + 32 + 30 + 42 + 86);
    int filled = 0, track = 0;
    for (int x = x0; x < x1; ++x) {
        const unsigned char* p = at(px, x, row);
        if (near(p, 0x1A1008, 4)) ++track;
        else if (p[0] > 0x60 && p[0] > p[2] + 0x20) ++filled;
    }
    ASSERT_GT(filled + track, 0) << "no bar at row " << row;
    EXPECT_NEAR(double(filled) / double(filled + track), 0.45, 0.03);

    // The portrait is drawn inside its dark square, outlined in gold.
    EXPECT_GT(count(px, 0x8B6914, 0, 0, 200, 300), 300u);
    EXPECT_GT(count(px, 0xB0702A, 0, 0, 200, 300, 30) + count(px, 0x3A1A0A, 0, 0, 200, 300), 200u);
}

TEST_F(ClanRender, ManageTab) {
    settle();
    page->view = "manage";
    settle();
    const std::vector<unsigned char> px = shoot("clan_manage.png");
    // Relation rows are boxes in #140C08; the sample has an alliance, a peace offer and two wars.
    EXPECT_GT(count(px, 0x140C08), 4u * 800u);
}

TEST_F(ClanRender, BattleReport) {
    settle();
    page->view = "battles";
    page->fetch();
    settle();
    page->battleIndex = 0;
    settle();
    const std::vector<unsigned char> px = shoot("clan_battle_report.png");
    // The report's inner panel, centred over a darkened page.
    EXPECT_TRUE(near(at(px, kClanWidth / 2, kClanHeight / 2), 0x3D2B1F, 6));
    EXPECT_GT(count(px, 0x3D2B1F), 150000u);
    // The report is 520 x 420 around the middle; its lines stop above the confirm button's row,
    // however many events the session holds.
    const int innerLeft = (kClanWidth - 520) / 2 + 10, innerBottom = (kClanHeight + 420) / 2 - 10;
    const int buttonLeft = kClanWidth / 2 - 75;
    EXPECT_GT(count(px, 0xFFCC00, innerLeft, innerBottom - 150, buttonLeft, innerBottom - 40, 40), 20u)
        << "the totals";
    EXPECT_EQ(count(px, 0xFFCC00, innerLeft, innerBottom - 36, buttonLeft, innerBottom + 10, 40), 0u)
        << "text beside or under the button";
}

TEST_F(ClanRender, SearchOverlay) {
    settle();
    page->searchLetter = "C";
    page->searchByLetter = true;
    page->fetch();
    settle();
    ASSERT_TRUE(page->searchOpen);
    const std::vector<unsigned char> px = shoot("clan_search.png");
    EXPECT_GT(count(px, 0x140A05, kClanWidth / 2 - 180, kClanHeight / 2 - 100, kClanWidth / 2 + 180, kClanHeight / 2 + 100), 20000u)
        << "the list's dark ground";
}

TEST_F(ClanRender, GuestView) {
    settle();
    page->viewUserId = 106;
    page->fetch();
    settle();
    ASSERT_FALSE(page->snapshot["profile"]["own"].get<bool>());
    const std::vector<unsigned char> px = shoot("clan_guest.png");
    EXPECT_GT(count(px, 0x221105), 20000u) << "the read-only text box";
    // No clan section below the profile: nothing of the clan bar's gradient.
    EXPECT_EQ(count(px, 0x5A2010, 0, 330, kClanWidth, kClanHeight, 2), 0u);
}

} // namespace
