// The support form's requests and replies, and frames of the whole screen in a headless UI.
#include "tests/screens/login_fixture.h"

#include "ui/localization.h"
#include "tests/fakes/drawn_text.h"
#include "tests/fakes/http_environment.h"
#include "tests/fakes/slow_frames.h"

#include <GLFW/glfw3.h>

#include <gtest/gtest.h>

#include <imgui_internal.h>

#include <cstring>
#include <map>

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

// The support form as the player reads it: title, labels, hints, buttons, kinds and status texts,
// in German as written and in every other language translated from them.
TEST_F(Frames, SupportFormReadsInEveryLanguage) {
    fakes::buildReadableFonts();
    ImGui::GetIO().DisplaySize = ImVec2(1600, 1000);
    web.on("GET", "index.php?page=login&support=1", {200, "<html>Danke</html>", "text/html"});
    const std::map<std::string, std::string> german = {
        {"support.title", "Kontaktformular"}, {"support.type", "Art der Anfrage"}, {"support.pick", "Bitte auswählen"},
        {"support.user", "Benutzername"}, {"support.id", "Benutzer-ID"}, {"support.email", "E-Mail"},
        {"support.desc", "Beschreibung"}, {"support.code", "Code"}, {"support.new", "Neuen Code erstellen"},
        {"support.enter", "Code eingeben"}, {"support.codeHint", "Gib die Zeichen ein, die du im Bild siehst."},
        {"support.send", "Senden"}, {"support.back", "Zurück"}, {"support.sent", "Deine Nachricht wurde gesendet."},
        {"support.fail", "Die Nachricht konnte nicht gesendet werden."}, {"support.t.account", "Kontoproblem"},
        {"support.t.payment", "Zahlungsproblem"}, {"support.t.bug", "Spielfehler"},
        {"support.t.player", "Spieler melden"}, {"support.t.other", "Sonstiges"}};
    const char* const kinds[] = {"support.t.account", "support.t.payment", "support.t.bug", "support.t.player",
                                 "support.t.other"};
    // Text drawn in a colour inside the form's card.
    auto read = [](ImU32 colour) {
        for (ImGuiWindow* w : GImGui->Windows)
            if (const char* at = std::strstr(w->Name, "##supportIn"); at && !std::strchr(at, '/') && w->Active)
                return fakes::drawnText(w->DrawList, colour);
        return std::string("(no form)");
    };
    for (const char* language : {"de", "en", "es", "tr", "fr", "ru"}) {
        app->config.language = language;
        setLanguage(language);
        auto text = [&](const char* key) {
            if (std::strcmp(language, "de") == 0) {
                if (auto it = german.find(key); it != german.end()) {
                    EXPECT_STREQ(tr(key), it->second.c_str()) << key;
                }
            } else if (german.count(key) && std::strcmp(key, "support.code") != 0) {
                EXPECT_STRNE(tr(key), german.at(key).c_str()) << language << " " << key;
            }
            return std::string(tr(key));
        };
        auto joined = [&](std::initializer_list<const char*> keys) {
            std::string out;
            for (const char* k : keys) out += text(k);
            return fakes::withoutBlanks(out);
        };
        screen->openSupport();
        ASSERT_TRUE(waitSupport());
        drawFrame(0.016f);
        EXPECT_EQ(read(0xFFD4E6F0), joined({"support.title", "support.new", "support.send", "support.back"})) << language;
        EXPECT_EQ(read(0xFF78C8E8), joined({"support.type", "support.user", "support.id", "support.email", "support.desc",
                                            "support.code", "support.enter"}))
            << language;
        EXPECT_EQ(read(0xFF62A9C9), joined({"support.typeHint", "support.idHint", "support.codeHint"})) << language;
        const ImU32 plain = ImGui::GetColorU32(ImGuiCol_Text);
        EXPECT_EQ(read(plain), joined({"support.pick"})) << language;

        screen->submitSupport(); // no kind chosen
        drawFrame(0.016f);
        EXPECT_EQ(read(0xFFB0B0FF), joined({"support.pick"})) << language;
        for (int kind = 1; kind <= 5; ++kind) {
            screen->supportType = kind;
            drawFrame(0.016f);
            EXPECT_EQ(read(plain), joined({kinds[kind - 1]})) << language;
        }
        screen->submitSupport(); // the site answers with neither paragraph
        ASSERT_TRUE(waitSupport());
        drawFrame(0.016f);
        EXPECT_EQ(read(0xFFB0B0FF), joined({"support.fail"})) << language;

        screen->supportSent = true;
        screen->supportMessage.clear();
        drawFrame(0.016f);
        EXPECT_EQ(read(0xFF9FE89F), joined({"support.sent"})) << language;
    }
    app->config.language = "de";
    setLanguage("de");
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

// Keys held in the user name field on slow frames, fed through the input queue as the window feeds
// it: Backspace and Left repeat as the keyboard repeats them, as often with Shift or Alt held as
// alone (the keyboard never repeats a modifier); a Backspace down across two frames but released
// before the keyboard repeats it deletes one letter.
TEST_F(Frames, HeldKeysRepeatInAFieldAlsoWithAModifier) {
    ImGuiIO& io = ImGui::GetIO();
    io.KeyMap[ImGuiKey_Backspace] = GLFW_KEY_BACKSPACE; // as the window backend maps them
    io.KeyMap[ImGuiKey_LeftArrow] = GLFW_KEY_LEFT;
    const std::string typed = "abcdefghijklmnopqrstuvwxy";
    // The letters a key held for `seconds` at `frame` seconds a frame acts on: deleted, or passed
    // by Left (with Shift selected, then replaced by the z typed after).
    auto lettersActedOn = [&](int key, int modifier, double seconds, double frame) {
        ImGui::ClearActiveID(); // the last screen's field lets go of the keyboard
        makeScreen();
        keyqueue::install(nullptr);
        slowinput::Player player;
        player.wait(0.5); // the user name field takes the keyboard
        player.type(typed);
        player.wait(0.3);
        player.holdKey(key, seconds, modifier);
        if (key == GLFW_KEY_LEFT) player.type("z");
        slowinput::playThrough(player, frame, [&](float dt) { drawFrame(dt); });
        const std::string field = screen->userName;
        if (key == GLFW_KEY_BACKSPACE) return typed.size() - field.size();
        const size_t z = field.find('z');
        return z == std::string::npos ? size_t(0) : typed.size() - z;
    };
    struct Case {
        const char* what;
        int key;
        double seconds, frame;
    } cases[] = {
        {"Backspace held 2 s at 8 frames a second", GLFW_KEY_BACKSPACE, 2.0, 1.0 / 8},
        {"Left held 2 s at 8 frames a second", GLFW_KEY_LEFT, 2.0, 1.0 / 8},
        {"Backspace held 2 s at 3 frames a second", GLFW_KEY_BACKSPACE, 2.0, 1.0 / 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const size_t alone = lettersActedOn(c.key, 0, c.seconds, c.frame);
        EXPECT_GE(alone, 4u);
        EXPECT_EQ(lettersActedOn(c.key, GLFW_KEY_LEFT_SHIFT, c.seconds, c.frame), alone) << "with Shift";
        EXPECT_EQ(lettersActedOn(c.key, GLFW_KEY_LEFT_ALT, c.seconds, c.frame), alone) << "with Alt";
    }
    EXPECT_EQ(lettersActedOn(GLFW_KEY_BACKSPACE, 0, 0.6, 1.0 / 3), 1u);
    EXPECT_EQ(lettersActedOn(GLFW_KEY_BACKSPACE, GLFW_KEY_LEFT_SHIFT, 0.6, 1.0 / 3), 1u);
}
