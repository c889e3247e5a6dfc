/*
 * Each test registers canned replies, navigates the page, draws frames until it is idle, then
 * checks the page's state and the requests the server recorded. Frames drive everything: a reply,
 * and any follow-up request it causes, is dealt with while drawing. The callback given to the page
 * stands in for the app's router, recording each query and giving the answer the test chose.
 */
#pragma once
// A WebPage of an App whose API base is the fake web back end, drawn in the headless UI.
#include "shell/app.h"
#include "pages/web/web_page.h"
#include "tests/fakes/fake_web.h"
#include "tests/fakes/headless_ui.h"
#include "tests/fakes/test_support.h"

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>
#include "tests/fakes/wait_limit.h"

class WebPageTest : public testsupport::HeadlessUiTest {
protected:
    static constexpr const char* kPagePath = "api/client/page.php";

    void SetUp() override {
        HeadlessUiTest::SetUp();
        ASSERT_TRUE(web.start());
        Config config;
        config.api_base = web.baseUrl() + "api/";
        config.web_base = web.baseUrl();
        config.public_root = root.path().string();
        app = std::make_unique<App>(config);
        page.reset(new WebPage(*app, [this](const std::string& q) {
            nativeAsked.push_back(q);
            return nativeAnswer;
        }));
    }
    void TearDown() override {
        // The page goes before the headless UI it draws in, and while the members its callback
        // uses still exist.
        page.reset();
        HeadlessUiTest::TearDown();
    }

    // The query need not be the whole one: a reply for "page=markt" also answers
    // "page=markt&cat=items".
    void serve(const std::string& query, const std::string& body, int status = 200) {
        web.on("GET", std::string(kPagePath) + "?" + query, fakes::Reply{status, body});
    }
    void servePost(const std::string& query, const std::string& body) {
        web.on("POST", std::string(kPagePath) + "?" + query, fakes::Reply{200, body});
    }

    void drawPage() { frame([&] { page->draw(780); }); }

    // Draws frames until no request is pending.
    bool settle() {
        // One deadline covers the whole chain of redirects and reloads, so an endless one returns
        // false instead of hanging the test.
        auto end = testsupport::waitDeadline();
        drawPage();
        while (page->busy()) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            drawPage();
        }
        return true;
    }

    // Counts GET and POST together.
    size_t pageRequests() const { return web.count(kPagePath); }

    // Clicks the document's first item (where a form's leading submit button stands).
    void clickFirstItem() {
        click(ImVec2(14, 14), [&] {
            page->draw(780);
            return false;
        });
    }

    fakes::FakeWeb web;
    testsupport::TempFolder root;
    std::unique_ptr<App> app;
    std::unique_ptr<WebPage> page;
    std::vector<std::string> nativeAsked;
    // Read at each call, so a test can change it between navigations; true means the router takes
    // the page and no request follows.
    bool nativeAnswer = false;
};
