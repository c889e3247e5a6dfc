#pragma once
// A ClanPage of an App whose API base is the fake web back end, signed in as user 101, drawn in a
// tall headless UI (the manage tab reaches far down), with buttons pressed by their identifiers.
#include "shell/app.h"
#include "pages/clan/clan_page.h"
#include "tests/fakes/clan_site.h"
#include "tests/fakes/fake_web.h"
#include "tests/fakes/headless_ui.h"
#include "tests/fakes/test_support.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include "tests/fakes/wait_limit.h"

class ClanPageTest : public testsupport::HeadlessUiTest {
protected:
    static constexpr const char* kPagePath = "api/client/page.php";
    static constexpr float kWidth = 900;

    void SetUp() override {
        HeadlessUiTest::SetUp();
        ImGui::GetIO().DisplaySize = ImVec2(1000, 3200);
        ASSERT_TRUE(web.start());
        Config config;
        config.api_base = web.baseUrl() + "api/";
        config.web_base = web.baseUrl();
        config.public_root = root.path().string();
        app = std::make_unique<App>(config);
        app->session.userId = 101;
        page = std::make_unique<ClanPage>(*app);
    }
    void TearDown() override {
        page.reset();
        HeadlessUiTest::TearDown();
    }

    // A fresh sample clan (registered last, so it wins over earlier ones) and a fresh page.
    void freshSite() {
        fakes::installClanSite(web, "", "api/");
        page = std::make_unique<ClanPage>(*app);
    }

    void drawPage() { frame([&] { page->draw(ImVec2(0, 0), kWidth); }); }

    // Draws frames until neither the page nor the reinforcements wait for a reply.
    bool settle() {
        const auto end = testsupport::waitDeadline();
        drawPage();
        while (page->busy() || page->reinforceRequest) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            drawPage();
        }
        return true;
    }

    // Presses the page's button (or check box, hit area) with that identifier: the press is
    // queued in one frame and lands in the next, as a keyboard activation would.
    void press(const std::string& id) {
        frame([&] {
            ImGui::PushID("kata");
            const ImGuiID itemId = ImGui::GetID(id.c_str());
            ImGui::PopID();
            ImGui::ActivateItem(itemId);
            page->draw(ImVec2(0, 0), kWidth);
        });
        drawPage();
    }

    // A mouse click at pos, as the player makes it.
    void clickPage(ImVec2 pos) {
        click(pos, [&] {
            page->draw(ImVec2(0, 0), kWidth);
            return false;
        });
        drawPage();
    }

    std::optional<fakes::RecordedRequest> lastPost() const {
        const auto all = web.requests();
        for (auto it = all.rbegin(); it != all.rend(); ++it)
            if (it->method == "POST" && it->path == kPagePath) return *it;
        return std::nullopt;
    }

    size_t posts() const {
        size_t n = 0;
        for (const auto& r : web.requests())
            if (r.method == "POST" && r.path == kPagePath) ++n;
        return n;
    }

    fakes::FakeWeb web;
    testsupport::TempFolder root;
    std::unique_ptr<App> app;
    std::unique_ptr<ClanPage> page;
};
