#pragma once
// A login screen without a window: an App talking to the fake web back end, a headless UI for the
// frames, and the player's data folder and program folder in a temporary folder of the test.
#include "shell/app.h"
#include "screens/login_screen.h"
#include "tests/fakes/fake_web.h"
#include "tests/fakes/headless_ui.h"
#include "tests/fakes/test_support.h"

#include <chrono>
#include <memory>
#include <thread>
#include "tests/fakes/wait_limit.h"

namespace logintest {

// Calls step until done() or a generous deadline; replies arrive on worker threads.
template <class Step, class Done>
bool pollUntil(Step step, Done done) {
    auto end = testsupport::waitDeadline();
    while (std::chrono::steady_clock::now() < end) {
        step();
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

class LoginFixture : public testsupport::HeadlessUiTest {
protected:
    testsupport::TempFolder root;
    testsupport::ScopedEnv dataHome{"XDG_DATA_HOME", (root / "data").string()};
    fakes::FakeWeb web;
    std::unique_ptr<App> app;
    std::unique_ptr<LoginScreen> screen;

    void SetUp() override {
        HeadlessUiTest::SetUp();
        ASSERT_TRUE(web.start());
        fakes::installShellDefaults(web, "api/");
        Config c;
        c.api_base = web.baseUrl() + "api/";
        c.web_base = web.baseUrl();
        c.public_root = (root / "public").string();
        c.default_arena_id = 4;
        app = std::make_unique<App>(std::move(c));
        app->clock = [] { return 100.0; };
        makeScreen();
    }

    void TearDown() override {
        screen.reset();
        app.reset();
        HeadlessUiTest::TearDown();
    }

    void makeScreen() {
        screen.reset();
        screen = std::make_unique<LoginScreen>(*app);
        screen->programDir = root / "program";
    }

    std::filesystem::path accountFile() const { return root / "data" / "Vorlane" / "account.dat"; }

    // The sign-in reply has been applied.
    bool waitLogin() {
        return pollUntil([&] { screen->pollLogin(); }, [&] { return !screen->loginReply.valid(); });
    }
    bool waitRegister() {
        return pollUntil([&] { screen->pollRegister(); },
                         [&] { return !screen->registerReply.valid() && !screen->tokenReply.valid(); });
    }
    bool waitSupport() {
        return pollUntil([&] { screen->pollSupport(); },
                         [&] { return !screen->supportReply.valid() && !screen->supportCaptchaReply.valid(); });
    }

    void fillLogin(const char* user, const char* pass) {
        copyToBuffer(screen->userName, sizeof screen->userName, user);
        copyToBuffer(screen->password, sizeof screen->password, pass);
    }

    // One frame of the screen in the headless UI; the screen opens its own windows.
    void drawFrame(float dt) {
        ImGui::NewFrame();
        screen->draw(dt);
        ImGui::Render();
    }
};

} // namespace logintest
