#pragma once
// A MarketPage of an App whose API base is the fake web back end, with a clock the test moves,
// drawn in the headless UI at zoom 1 from a fixed origin.
#include "shell/app.h"
#include "pages/market/market_page.h"
#include "tests/fakes/fake_web.h"
#include "tests/fakes/headless_ui.h"
#include "tests/fakes/test_support.h"
#include "ui/widgets.h"

#include <imgui_internal.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include "tests/fakes/wait_limit.h"

class MarketTest : public testsupport::HeadlessUiTest {
protected:
    static constexpr const char* kGetPath = "api/client/markt.php";
    static constexpr const char* kPostPath = "api/client/page.php";
    static constexpr float kX = 10, kY = 10, kWidth = 760;

    void SetUp() override {
        HeadlessUiTest::SetUp();
        setUiZoom(1.0f);
        ASSERT_TRUE(web.start());
        Config config;
        config.api_base = web.baseUrl() + "api/";
        config.web_base = web.baseUrl();
        config.public_root = root.path().string();
        app = std::make_unique<App>(config);
        app->clock = [this] { return clockNow; };
        page = std::make_unique<MarketPage>(*app);
    }
    void TearDown() override {
        page.reset();
        HeadlessUiTest::TearDown();
    }

    void serveGet(const std::string& body, int status = 200) {
        web.on("GET", kGetPath, fakes::Reply{status, body, status == 200 ? "application/json" : "text/html"});
    }
    void servePost(const std::string& body) { web.on("POST", std::string(kPostPath) + "?page=markt", fakes::Reply{200, body}); }

    // Polls (outside a drawn frame) until no request is pending.
    bool settle() {
        auto end = testsupport::waitDeadline();
        page->pollReplies();
        while (page->busy()) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            page->pollReplies();
        }
        return true;
    }
    // Draws frames until no request is pending.
    bool settleDrawn() {
        auto end = testsupport::waitDeadline();
        drawPage();
        while (page->busy()) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            drawPage();
        }
        return true;
    }

    // Shows a snapshot as if the server had sent it for the current side.
    void show(const std::string& body) {
        serveGet(body);
        page->fetch();
        ASSERT_TRUE(settle());
        ASSERT_TRUE(page->loaded) << page->error;
    }

    void drawPage() { frame([&] { page->draw(ImVec2(kX, kY), kWidth); }); }
    bool clickAt(ImVec2 pos) {
        return click(pos, [&] {
            page->draw(ImVec2(kX, kY), kWidth);
            return false;
        });
    }

    // The centre of a widget of a popup window, found by hovering over the window's area: the
    // dialogs are laid out by the UI library, so their buttons have no fixed place.
    bool findInPopup(const char* window, const char* label, ImVec2& centre) {
        drawPage();
        ImGuiWindow* w = ImGui::FindWindowByName(window);
        if (!w || !w->Active) return false;
        const ImGuiID id = w->GetID(label);
        ImGuiIO& io = ImGui::GetIO();
        float x0 = 1e9f, x1 = -1e9f, y0 = 1e9f, y1 = -1e9f;
        for (float y = w->Pos.y + 2; y < w->Pos.y + w->Size.y; y += 3)
            for (float x = w->Pos.x + 2; x < w->Pos.x + w->Size.x; x += 5) {
                io.MousePos = ImVec2(x, y);
                drawPage();
                if (GImGui->HoveredId == id) {
                    x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
                }
            }
        io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
        if (x1 < x0) return false;
        centre = ImVec2((x0 + x1) / 2, (y0 + y1) / 2);
        return true;
    }

    // The last POST's form fields.
    std::vector<std::pair<std::string, std::string>> lastForm() const {
        auto r = web.last(kPostPath);
        return r ? r->formFields() : std::vector<std::pair<std::string, std::string>>{};
    }
    size_t posts() const { return web.count(kPostPath); }
    size_t gets() const { return web.count(kGetPath); }

    fakes::FakeWeb web;
    testsupport::TempFolder root;
    std::unique_ptr<App> app;
    std::unique_ptr<MarketPage> page;
    double clockNow = 100.0;
};

using Form = std::vector<std::pair<std::string, std::string>>;
