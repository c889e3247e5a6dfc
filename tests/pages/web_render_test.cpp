// The development server's start page drawn through the real OpenGL renderer: headings, a table,
// cards and downloaded images reach the screen, and a form page draws its fields. The pictures are
// saved beside the test binary. Needs a display (xvfb-run).
#include "app/assets.h"
#include "shell/app.h"
#include "pages/web/web_page.h"
#include "ui/fonts.h"
#include "ui/texture_cache.h"

#include "tests/fakes/launcher_site.h"
#include "tests/fakes/offscreen_gl.h"
#include "tests/fakes/test_support.h"
#include "tests/fakes/web_pages_site.h"
#include "tests/fakes/http_environment.h"

#include <stb/stb_image_write.h>

#include <gtest/gtest.h>
#include <imgui.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include "tests/fakes/wait_limit.h"

namespace {

constexpr int kWebWidth = 1000, kWebHeight = 1100;

class WebRender : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testsupport::haveDisplay()) GTEST_SKIP() << "no display";
        fakes::writeLauncherDataTree(server.path().string());
        web.serveFolder("", server.path().string());
        fakes::installWebPages(web, "api/");
        ASSERT_TRUE(web.start());
        Config config;
        config.api_base = web.baseUrl() + "api/";
        config.web_base = web.baseUrl();
        config.public_root = client.path().string();
        assets::init(client.path().string(), web.baseUrl().c_str(), client.path().string());
        ASSERT_TRUE(gl.open(kWebWidth, kWebHeight));
        applyUiScale(1.0f);
        app = std::make_unique<App>(config);
        page = std::make_unique<WebPage>(*app, nullptr);
    }
    void TearDown() override {
        page.reset();
        if (gl.uiReady()) clearTextureCache();
        gl.close();
        assets::shutdown();
    }

    void renderFrame() {
        gl.newFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(float(kWebWidth), float(kWebHeight)));
        ImGui::Begin("hub", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        page->draw(ImGui::GetContentRegionAvail().x);
        ImGui::End();
        gl.render(0.03f, 0.02f, 0.02f);
    }

    // Frames until the page is shown and the pictures it names are decoded (or a generous limit).
    void renderUntilSettled(const std::vector<std::string>& pictures) {
        auto end = testsupport::waitDeadline();
        while (std::chrono::steady_clock::now() < end) {
            renderFrame();
            bool done = page->isLoaded() && !page->busy();
            for (const std::string& p : pictures) done = done && getTexture(assets::normalizePath(app->config, p))->drawId;
            if (done) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        for (int i = 0; i < 3; ++i) renderFrame();
    }

    size_t pixelsNear(const std::vector<unsigned char>& rgba, int r, int g, int b) {
        size_t n = 0;
        for (size_t i = 0; i + 3 < rgba.size(); i += 4)
            if (std::abs(rgba[i] - r) < 6 && std::abs(rgba[i + 1] - g) < 6 && std::abs(rgba[i + 2] - b) < 6) ++n;
        return n;
    }

    testsupport::TempFolder server, client;
    fakes::FakeWeb web;
    testsupport::OffscreenGl gl;
    std::unique_ptr<App> app;
    std::unique_ptr<WebPage> page;
};

TEST_F(WebRender, StartPageShowsHeadingsTableCardsAndPictures) {
    page->navigate("page=start");
    renderUntilSettled({"public/assets/images/logo.png", "assets/ostrel-reference/gladiator-priscus.png",
                        "assets/images/icons/coin.png"});
    ASSERT_TRUE(page->isLoaded()) << page->error();
    const std::vector<unsigned char> px = gl.readRows();
    stbi_write_png(testsupport::besideBinary("web_page_start.png").c_str(), kWebWidth, kWebHeight, 4, px.data(), kWebWidth * 4);

    EXPECT_GT(pixelsNear(px, 255, 215, 0), 50u) << "gold headings";
    EXPECT_GT(pixelsNear(px, 74, 41, 18), 2000u) << "the table's header row";
    EXPECT_GT(pixelsNear(px, 28, 15, 8), 5000u) << "grid cards";
    EXPECT_TRUE(getTexture(assets::normalizePath(app->config, "assets/ostrel-reference/gladiator-priscus.png"))->drawId);
}

TEST_F(WebRender, FormPageDrawsItsFields) {
    page->navigate("page=formular");
    renderUntilSettled({});
    ASSERT_TRUE(page->isLoaded()) << page->error();
    const std::vector<unsigned char> px = gl.readRows();
    stbi_write_png(testsupport::besideBinary("web_page_form.png").c_str(), kWebWidth, kWebHeight, 4, px.data(), kWebWidth * 4);
    EXPECT_GT(pixelsNear(px, 18, 8, 5), 2000u) << "input frames";
}

// The hub's header links to the mail and the help: the sample server describes each with a
// document of its own (a table of letters, a writing form, a table of controls).
TEST_F(WebRender, MailAndHelpPagesHaveTheirOwnDocuments) {
    struct Case {
        const char* query;
        const char* picture;
        int r, g, b; // a colour the page's own elements draw: the table's header row, the input frames
        size_t atLeast;
    };
    const Case cases[] = {
        {"page=nachrichten", "web_page_nachrichten.png", 74, 41, 18, 2000},
        {"page=nachrichten&id=1", "web_page_brief.png", 255, 215, 0, 20},
        {"page=nachrichten_schreiben", "web_page_schreiben.png", 18, 8, 5, 2000},
        {"page=hilfe", "web_page_hilfe.png", 74, 41, 18, 2000},
    };
    for (const Case& c : cases) {
        page->navigate(c.query);
        renderUntilSettled({});
        ASSERT_TRUE(page->isLoaded()) << c.query << ": " << page->error();
        const std::vector<unsigned char> px = gl.readRows();
        stbi_write_png(testsupport::besideBinary(c.picture).c_str(), kWebWidth, kWebHeight, 4, px.data(), kWebWidth * 4);
        EXPECT_GT(pixelsNear(px, c.r, c.g, c.b), c.atLeast) << c.query;
    }
}

} // namespace
