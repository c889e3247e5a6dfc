#pragma once
// Shared by the screen tests: an App without a window talking to the fake web back end, a headless
// UI context, and a poll for replies that arrive on worker threads.
#include "shell/app.h"
#include "tests/fakes/fake_web.h"
#include "tests/fakes/headless_ui.h"
#include "tests/fakes/test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include "tests/fakes/wait_limit.h"

namespace screentest {

template <class Step, class Done>
bool pollUntil(Step step, Done done) {
    const auto end = testsupport::waitDeadline();
    while (std::chrono::steady_clock::now() < end) {
        step();
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

class ScreenTest : public testsupport::HeadlessUiTest {
protected:
    void SetUp() override {
        HeadlessUiTest::SetUp();
        ASSERT_TRUE(web.start());
        fakes::installShellDefaults(web, "api/");
        Config c;
        c.api_base = web.baseUrl() + "api/";
        c.web_base = web.baseUrl();
        c.settings_path = (dir / "launcher_settings.json").string();
        c.public_root = (dir / "public").string();
        app = std::make_unique<App>(std::move(c));
        app->session.loggedIn = true;
        app->session.username = "tester";
        app->session.userId = 77;
    }
    void TearDown() override {
        app.reset();
        HeadlessUiTest::TearDown();
    }

    testsupport::TempFolder dir;
    fakes::FakeWeb web;
    std::unique_ptr<App> app;
};

} // namespace screentest
