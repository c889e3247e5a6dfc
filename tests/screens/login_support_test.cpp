// The support form's requests and replies, and frames of the whole screen in a headless UI.
#include "tests/screens/login_fixture.h"

#include "ui/localization.h"
#include "tests/fakes/http_environment.h"

#include <GLFW/glfw3.h>

#include <gtest/gtest.h>

namespace {

using logintest::LoginFixture;

class Support : public LoginFixture {
protected:
    void SetUp() override {
        LoginFixture::SetUp();
        // No captcha route: the form opens without a picture (a missing captcha is harmless).
        screen->openSupport();
        ASSERT_TRUE(waitSupport());
    }
};

class Frames : public LoginFixture {};

} // namespace

TEST_F(Support, NoKindChosenSendsNothing) {
    screen->submitSupport();
    EXPECT_EQ(screen->supportMessage, tr("support.pick"));
    EXPECT_FALSE(screen->supportSending);
    EXPECT_EQ(web.count("index.php"), 0u);
    EXPECT_EQ(web.count("api/landing_support_captcha.php"), 1u);
}

TEST_F(Support, FormIsPostedThenTheResultPageRead) {
    web.on("POST", "index.php?page=login", {302, "", "text/html"});
    web.on("GET", "index.php?page=login&support=1",
           {200, R"(<html><p class="lc-support-ok">Gesendet &amp; gespeichert</p></html>)", "text/html"});
    screen->supportType = 3;
    copyToBuffer(screen->supportUser, sizeof screen->supportUser, "gladius");
    copyToBuffer(screen->supportUserId, sizeof screen->supportUserId, "101");
    copyToBuffer(screen->supportEmail, sizeof screen->supportEmail, "g@example.org");
    copyToBuffer(screen->supportReason, sizeof screen->supportReason, "Zeile 1\nZeile 2");
    copyToBuffer(screen->supportCode, sizeof screen->supportCode, "K7M2Q");
    app->config.language = "es";
    screen->submitSupport();
    EXPECT_TRUE(screen->supportSending);
    ASSERT_TRUE(waitSupport());

    auto requests = web.requests();
    ASSERT_GE(requests.size(), 3u);
    const auto& post = requests[requests.size() - 2];
    const auto& get = requests.back();
    EXPECT_EQ(post.method, "POST");
    EXPECT_EQ(post.query, "page=login&lang=es");
    EXPECT_EQ(post.body, "landing_support=1&lang=es&hp_support_check=&support_type=bug&support_username=gladius"
                         "&support_user_id=101&support_email=g%40example.org&support_reason=Zeile%201%0AZeile%202"
                         "&support_code=K7M2Q");
    EXPECT_EQ(get.method, "GET");
    EXPECT_EQ(get.query, "page=login&lang=es&support=1");

    EXPECT_FALSE(screen->supportSending);
    EXPECT_TRUE(screen->supportSent);
    EXPECT_EQ(screen->supportMessage, "Gesendet & gespeichert");
}

TEST_F(Support, ErrorParagraphOrFallbackTexts) {
    struct Case {
        fakes::Reply page;
        bool sent;
        std::string message;
    };
    const Case cases[] = {
        {{200, R"(<p class="lc-support-error">Der Code ist falsch.</p>)", "text/html"}, false, "Der Code ist falsch."},
        {{200, "<html>Danke</html>", "text/html"}, false, tr("support.fail")},
        {{500, "", "text/html"}, false, tr("support.fail")},
    };
    for (const Case& c : cases) {
        web.on("GET", "index.php?page=login&support=1", c.page);
        screen->supportType = 1;
        screen->submitSupport();
        ASSERT_TRUE(waitSupport());
        EXPECT_EQ(screen->supportSent, c.sent) << c.page.body;
        EXPECT_EQ(screen->supportMessage, c.message) << c.page.body;
    }
    app->config.web_base = "http://127.0.0.1:9/";
    screen->submitSupport();
    ASSERT_TRUE(waitSupport());
    EXPECT_FALSE(screen->supportMessage.empty());
    EXPECT_NE(screen->supportMessage, tr("support.fail")) << "the transport's own error is shown";
}

TEST_F(Frames, PendingMessageAndBrowserTextReachTheErrorBox) {
    app->pendingMessage = "Du wurdest abgemeldet.";
    drawFrame(0.016f);
    EXPECT_EQ(screen->errorText, "Du wurdest abgemeldet.");
    EXPECT_TRUE(app->pendingMessage.empty());

    makeScreen();
    app->kickedByBrowser = true;
    drawFrame(0.016f);
    EXPECT_EQ(screen->errorText, "Du hast dich im Browser angemeldet. Bitte schließe den Client.");
}

TEST_F(Frames, ViewsDrawWithoutRequestsUntilAsked) {
    // The first frames read no file and send nothing: they only lay out the card.
    for (int i = 0; i < 3; ++i) drawFrame(0.016f);
    screen->fetchRegisterToken();
    for (int i = 0; i < 3; ++i) drawFrame(0.016f);
    screen->twoFactor = true;
    screen->registerMode = false;
    screen->errorText = "Fehler";
    screen->supportOpen = true;
    screen->zoomedShot = 2;
    for (int i = 0; i < 3; ++i) drawFrame(0.016f);
    EXPECT_EQ(web.count("api/arena_client_login.php"), 0u);
    EXPECT_GT(screen->zoomAlpha, 0.0f);
}

TEST_F(Frames, EnterInTheFormSignsIn) {
    web.on("POST", "api/arena_client_login.php", {200, R"({"ok":false,"message":"Nein"})"});
    fillLogin("gladius", "pw");
    ImGuiIO& io = ImGui::GetIO();
    io.KeyMap[ImGuiKey_Enter] = GLFW_KEY_ENTER; // as the window backend maps it
    drawFrame(0.016f); // the user name field asks for the focus...
    drawFrame(0.016f); // ...and has it
    io.KeysDown[GLFW_KEY_ENTER] = true;
    drawFrame(0.016f);
    io.KeysDown[GLFW_KEY_ENTER] = false;
    drawFrame(0.016f);
    ASSERT_TRUE(waitLogin());
    EXPECT_EQ(web.count("api/arena_client_login.php"), 1u);
    EXPECT_EQ(screen->errorText, "Nein");
}
