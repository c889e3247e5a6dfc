// Sign-in against the fake web back end: request body, session, fade to the hub, two-factor code,
// Steam ticket and linking, failure replies, redirects and secrets in the log.
#include "tests/screens/login_fixture.h"

#include "app/json_read.h"
#include "app/server_text.h"
#include "app/steam.h"
#include "app/steam_backend.h"
#include "tests/fakes/drawn_text.h"
#include "tests/fakes/fake_steam.h"
#include "ui/localization.h"
#include "tests/fakes/http_environment.h"

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>
#include <imgui_internal.h>

namespace {

using logintest::LoginFixture;

// The fake web server knows its routes by path without a leading slash; registering, counting and
// looking up requests must all use this same spelling.
const char* const kLoginPath = "api/arena_client_login.php";
// ImGui packs colours as alpha, blue, green, red by default, so this is a light red. The drawing
// tests pick out the error text by this exact value, so a new colour in the card has to be
// repeated here.
const ImU32 kErrorColour = 0xffd0d0ff; // the text of the card's error box

// The values differ from one another so that a mixed-up field is noticed. The three marked SECRET
// are later searched for in the log.
const char* const kFullReply = R"({"ok":true,"user_id":501,"username":"gladius","character_id":5010,
  "character_name":"Marcus","player_name":"Marcus Ferox","level":7,"xp":1250.5,"training_tier":2,
  "clan_id":33,"arena_id":9,"ws_join_token":"join-SECRET-1","session_id":"sess-SECRET-2",
  "client_token":"client-SECRET-3"})";

// An empty subclass gives these tests a suite name of their own while using the shared fixture.
class SignIn : public LoginFixture {};

} // namespace

TEST_F(SignIn, PasswordSignInPostsBodyFillsSessionAndFadesToHub) {
    // The capture has to exist before the sign-in starts, or lines written early would escape the
    // checks at the end.
    testsupport::LogCapture log;
    web.on("POST", kLoginPath, {200, kFullReply});
    // The quote and the space in the password test the escaping in the request body.
    fillLogin("gladius", "pa\"ss word");
    screen->submitLogin();
    EXPECT_TRUE(screen->busy);
    screen->submitLogin(); // a second press while waiting sends nothing
    ASSERT_TRUE(waitLogin());
    ASSERT_EQ(web.count(kLoginPath), 1u);
    auto req = web.last(kLoginPath);
    // The keys stand in alphabetical order, which makes the exact text comparable. The request
    // names arena 4 while the reply says 9, and the session must take the reply's number.
    EXPECT_EQ(req->body, R"({"arena_id":4,"password":"pa\"ss word","username":"gladius"})");

    const SessionState& s = app->session;
    EXPECT_TRUE(s.loggedIn);
    EXPECT_EQ(s.userId, 501);
    EXPECT_EQ(s.username, "gladius");
    EXPECT_EQ(s.characterId, 5010);
    EXPECT_EQ(s.characterName, "Marcus");
    EXPECT_EQ(s.playerName, "Marcus Ferox");
    EXPECT_EQ(s.level, 7);
    EXPECT_DOUBLE_EQ(s.xp, 1250.5);
    EXPECT_EQ(s.trainingTier, 2);
    EXPECT_EQ(s.clanId, 33);
    EXPECT_EQ(s.arenaId, 9);
    EXPECT_EQ(s.wsJoinToken, "join-SECRET-1");
    EXPECT_EQ(s.sessionId, "sess-SECRET-2");
    EXPECT_EQ(s.clientToken, "client-SECRET-3");
    EXPECT_FALSE(screen->busy);
    // After success the password is wiped from the input buffer; after a refusal it stays, as the
    // two-factor test relies on.
    EXPECT_EQ(screen->password[0], '\0');
    EXPECT_TRUE(screen->leaving);

    // The fade lasts 0.72 s; the hub is requested only when it has run out.
    for (int i = 0; i < 7; ++i) drawFrame(0.1f);
    EXPECT_EQ(app->requestedScreen, 0);
    drawFrame(0.1f);
    EXPECT_EQ(app->requestedScreen, 1);

    EXPECT_TRUE(log.contains("Login ok: gladius (user 501, Arena 9)"));
    for (const char* secret : {"pa\"ss word", "join-SECRET-1", "sess-SECRET-2", "client-SECRET-3"})
        EXPECT_FALSE(log.contains(secret)) << secret;
}

TEST_F(SignIn, MinimalReplyUsesDefaultsAndWrongTypesCountAsMissing) {
    struct Case {
        const char* body;
        bool ok;
        int64_t userId;
        int level;
        double xp;
        const char* playerName;
    };
    // A value of the wrong type gives the same result as a missing one: user 0, level 1, xp -1.
    // The level 3.0 does not count as a whole number, while the whole number 7 is accepted for xp.
    // Without a player name the user name stands in, as "a" in the third row. Only a real true in
    // ok signs in; the text "true" and the number 1 do not.
    const Case cases[] = {
        {R"({"ok":true})", true, 0, 1, -1.0, ""},
        {R"({"ok":true,"user_id":"77","level":"9","xp":"12","username":5,"player_name":null})", true, 0, 1, -1.0, ""},
        {R"({"ok":true,"username":"a","level":3.0,"xp":7})", true, 0, 1, 7.0, "a"},
        {R"({"ok":"true","user_id":5})", false, 0, 1, -1.0, ""},
        {R"({"ok":1})", false, 0, 1, -1.0, ""},
    };
    for (const Case& c : cases) {
        // A session or a screen left over from the row before could still be signed in or leaving
        // and so hide a wrong result.
        app->session = SessionState();
        makeScreen();
        web.on("POST", kLoginPath, {200, c.body});
        fillLogin("u", "p");
        screen->submitLogin();
        ASSERT_TRUE(waitLogin()) << c.body;
        EXPECT_EQ(app->session.loggedIn, c.ok) << c.body;
        EXPECT_EQ(screen->leaving, c.ok) << c.body;
        if (c.ok) {
            EXPECT_EQ(app->session.userId, c.userId) << c.body;
            EXPECT_EQ(app->session.level, c.level) << c.body;
            EXPECT_EQ(app->session.trainingTier, 1) << c.body;
            EXPECT_DOUBLE_EQ(app->session.xp, c.xp) << c.body;
            EXPECT_EQ(app->session.playerName, c.playerName) << c.body;
            EXPECT_TRUE(app->session.wsJoinToken.empty());
        } else {
            setLanguage("de");
            EXPECT_EQ(screen->errorText, "Login fehlgeschlagen.") << c.body;
        }
    }
}

TEST_F(SignIn, SessionIdFallsBackToTheSessionCookie) {
    // The number 17 has the wrong type for a session id, so it counts as missing and the cookie
    // has to supply it. The value ends at the semicolon; the path attribute must not come along.
    fakes::Reply reply{200, R"({"ok":true,"session_id":17})"};
    reply.headers.push_back({"Set-Cookie", "PHPSESSID=cookie-sess-42; Path=/"});
    web.on("POST", kLoginPath, reply);
    fillLogin("u", "p");
    screen->submitLogin();
    ASSERT_TRUE(waitLogin());
    EXPECT_EQ(app->session.sessionId, "cookie-sess-42");
}

TEST_F(SignIn, TwoFactorFieldAppearsAndNextAttemptsCarryTheCode) {
    web.on("POST", kLoginPath, {200, R"({"ok":false,"two_factor_required":true,"message":"Code?"})"});
    fillLogin("zweifaktor", "pw");
    screen->submitLogin();
    ASSERT_TRUE(waitLogin());
    EXPECT_TRUE(screen->twoFactor);
    EXPECT_EQ(screen->errorText, "Code?");

    // The field is shown but empty: no code is sent.
    web.on("POST", kLoginPath, {200, R"({"ok":false,"message":"Falsch"})"});
    screen->submitLogin();
    ASSERT_TRUE(waitLogin());
    // The key must be absent altogether, not sent with an empty text.
    EXPECT_FALSE(jsonParse(web.last(kLoginPath)->body).contains("totp_code"));
    EXPECT_TRUE(screen->twoFactor) << "a reply without the flag keeps the field";

    copyToBuffer(screen->totpCode, sizeof screen->totpCode, "123456");
    web.on("POST", kLoginPath, {200, R"({"ok":true,"username":"zweifaktor"})"});
    screen->submitLogin();
    ASSERT_TRUE(waitLogin());
    // Name and password were not entered again: the refusals left both buffers filled, and only
    // the code is new.
    EXPECT_EQ(web.last(kLoginPath)->body,
              R"({"arena_id":4,"password":"pw","totp_code":"123456","username":"zweifaktor"})");
    EXPECT_TRUE(app->session.loggedIn);
}

TEST_F(SignIn, RefusalsShowTheirTexts) {
    // The language must be set before the table is built, because the tr call in it is evaluated
    // there. English also shows that the German fallback texts do not follow the interface
    // language.
    setLanguage("en");
    struct Case {
        fakes::Reply reply;
        std::string error;
    };
    // A missing message or one that is not a string gives the general text, and steam_disabled
    // outranks a message sent with it. Anything that is not a JSON object counts as an invalid
    // answer with its HTTP status, even with status 200.
    const Case cases[] = {
        {{200, R"({"ok":false,"message":"Benutzername oder Passwort falsch."})"}, "Benutzername oder Passwort falsch."},
        {{200, R"({"ok":false})"}, "Login fehlgeschlagen."},
        {{200, R"({"ok":false,"message":["x"]})"}, "Login fehlgeschlagen."},
        {{200, R"({"ok":false,"steam_disabled":true,"message":"x"})"}, tr("login.steamOff")},
        {{500, "<html><body>Internal error</body></html>", "text/html"}, "Ungültige Server-Antwort (HTTP 500)."},
        {{200, "[1,2,3]"}, "Ungültige Server-Antwort (HTTP 200)."},
        {{200, "\"ok\""}, "Ungültige Server-Antwort (HTTP 200)."},
        {{200, ""}, "Ungültige Server-Antwort (HTTP 200)."},
    };
    for (const Case& c : cases) {
        web.on("POST", kLoginPath, c.reply);
        fillLogin("gladius", "wrong");
        screen->submitLogin();
        ASSERT_TRUE(waitLogin()) << c.reply.body;
        EXPECT_EQ(screen->errorText, c.error) << c.reply.body;
        EXPECT_FALSE(app->session.loggedIn);
        EXPECT_FALSE(screen->busy);
    }
    // The language outlives this test, so later tests that expect German depend on this line.
    setLanguage("de");
}

TEST_F(SignIn, HtmlErrorPageIsLoggedCutAndWithoutSecrets) {
    testsupport::LogCapture log;
    // The link puts secrets near the start, inside the logged excerpt, while the thousand filler
    // characters push TAIL past its end.
    std::string page = "<html><a href=\"?token=abc&password=hunter2\">" + std::string(1000, 'x') + "TAIL</html>";
    web.on("POST", kLoginPath, {500, page, "text/html"});
    fillLogin("gladius", "pw");
    screen->submitLogin();
    ASSERT_TRUE(waitLogin());
    EXPECT_TRUE(log.contains("Login-Antwort: <html><a href="));
    EXPECT_FALSE(log.contains("hunter2"));
    EXPECT_FALSE(log.contains("TAIL"));
}

// The excerpt was cut before it was redacted, so a token the cut halved reached the log.
TEST_F(SignIn, TokenAcrossTheExcerptsEndStaysOutOfTheLog) {
    testsupport::LogCapture log;
    // Before the token stand 6 + 270 + 17 = 293 bytes, which places it across the excerpt's end.
    // If the excerpt's length changes, the filler has to change too, or the test no longer hits
    // this case.
    const std::string page = "<html>" + std::string(270, 'x') + R"({"access_token":"tok-1234567890abcdef"}</html>)";
    web.on("POST", kLoginPath, {500, page, "text/html"});
    fillLogin("gladius", "pw");
    screen->submitLogin();
    ASSERT_TRUE(waitLogin());
    EXPECT_TRUE(log.contains("Login-Antwort: <html>xxx"));
    // Only the first characters are searched for: a cut token would not contain the full text, so
    // a search for the whole would miss a leak.
    EXPECT_FALSE(log.contains("tok-12"));
}

// A password typed into the card, echoed by a broken reply in whatever form: the "Login-Antwort: "
// line shows "***" wherever it stands apart from other words, and leaves longer words whole.
TEST_F(SignIn, ATypedPasswordAReplyEchoesIsHiddenInItsLine) {
    ImGuiIO& io = ImGui::GetIO();
    io.KeyMap[ImGuiKey_Tab] = GLFW_KEY_TAB; // as the window backend maps it
    // The key goes down for one frame and up for the next, so that a second call counts as a new
    // press instead of one long one.
    auto pressTab = [&] {
        io.KeysDown[GLFW_KEY_TAB] = true;
        drawFrame(0.016f);
        io.KeysDown[GLFW_KEY_TAB] = false;
        drawFrame(0.016f);
    };
    drawFrame(0.016f); // the user name field asks for the focus...
    drawFrame(0.016f); // ...and has it
    // ImGui queues the characters and hands them to the focused field in the next frame, so a
    // frame must follow before Tab moves the focus.
    io.AddInputCharactersUTF8("tom");
    drawFrame(0.016f);
    pressTab();
    io.AddInputCharactersUTF8("Geheim123");
    drawFrame(0.016f);
    pressTab(); // the password field is left
    // If the typing went wrong, the rows below would search for a password nobody entered, so the
    // test stops here.
    ASSERT_STREQ(screen->password, "Geheim123");

    struct Case {
        std::string body;
        std::string line;
    };
    // The first row hides the password inside JSON nested in a string, where backslashes stand
    // before the quotes. The second has it after an equals sign, in quotes, between tags and
    // before a full stop. The third shows the limit: Geheim1234 and xGeheim123 are longer words
    // and stay, and so does Geheim%2A. The user name stays readable as well.
    const Case cases[] = {
        {R"([{"ok":false,"request":"{\"user\":\"tom\",\"password\":\"Geheim123\"}"}])",
         R"(WARN  Login-Antwort: [{"ok":false,"request":"{\"user\":\"tom\",\"password\":\"***\"}"}])"},
        {"<p>(login.php?user=tom&x=Geheim123) value='Geheim123' <td>Geheim123</td> y=Geheim123.</p>",
         "WARN  Login-Antwort: <p>(login.php?user=tom&x=***) value='***' <td>***</td> y=***.</p>"},
        {"Geheim123 Geheim1234 xGeheim123 Geheim%2A", "WARN  Login-Antwort: *** Geheim1234 xGeheim123 Geheim%2A"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        // A new capture for each row keeps a line of an earlier row from satisfying the search.
        testsupport::LogCapture log;
        web.on("POST", kLoginPath, {500, c.body, "text/html"});
        screen->submitLogin();
        ASSERT_TRUE(waitLogin());
        // The refusal does not clear the fields, so each row sends the typed password again and it
        // can be the one echoed.
        EXPECT_EQ(web.last(kLoginPath)->body, R"({"arena_id":4,"password":"Geheim123","username":"tom"})");
        const std::string text = log.text();
        // The bracket before and the line break after pin the whole message, so extra text at
        // either end would fail.
        EXPECT_NE(text.find("] " + c.line + "\n"), std::string::npos) << text;
    }
}

// A user name or a refusal's page from the server carries line breaks, terminal codes and zero
// bytes: the log shows them spelled out on the line they came in, and no line of the server's
// making appears.
TEST_F(SignIn, ServerTextCannotWriteLinesOfItsOwn) {
    // In the raw string the escapes are still plain text. They go into the JSON body this way and
    // turn into real control characters only when the reply is parsed.
    const std::string forged = R"(\n[21:00:00] ERROR Absturz: gef\u00e4lscht\r\nINFO  Login ok: admin\u001b[2J\u0000\u0085.)";
    // Control bytes appear as a backslash, x and two hex digits, the control character U+0085 as a
    // backslash, u and four. The ä is an ordinary letter and stays as it is.
    const std::string shown = "\\x0A[21:00:00] ERROR Absturz: gef\xC3\xA4lscht\\x0D\\x0AINFO  Login ok: admin\\x1B[2J\\x00\\u0085.";
    struct Case {
        fakes::Reply reply;
        std::string line;
    };
    // The same text arrives on two routes: through the user name of a successful sign-in and as
    // the raw bytes of an error page. In the second, the zero byte is added as a string of length
    // 1, because a string built from a plain literal would end at it.
    const Case cases[] = {
        {{200, R"({"ok":true,"user_id":7,"arena_id":2,"username":"gladius)" + forged + R"("})"},
         "INFO  Login ok: gladius" + shown + " (user 7, Arena 2)\n"},
        {{500, std::string("<html>\n[21:00:00] ERROR Absturz: gef\xC3\xA4lscht\r\nINFO  Login ok: admin\x1B[2J") +
                   std::string(1, '\0') + "\xC2\x85.", "text/html"},
         "WARN  Login-Antwort: <html>" + shown + "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        testsupport::LogCapture log;
        app->session = SessionState();
        makeScreen();
        web.on("POST", kLoginPath, c.reply);
        fillLogin("gladius", "pw");
        screen->submitLogin();
        ASSERT_TRUE(waitLogin());
        EXPECT_EQ(web.last(kLoginPath)->body, R"({"arena_id":4,"password":"pw","username":"gladius"})");
        const std::string text = log.text();
        EXPECT_NE(text.find("] " + c.line), std::string::npos) << text;
        // The forged text may be in the log, but not at the start of a line, hence the line break
        // in front of each search.
        EXPECT_EQ(text.find("\n[21:00:00] ERROR Absturz"), std::string::npos) << text;
        EXPECT_EQ(text.find("\nINFO  Login ok: admin"), std::string::npos) << text;
        // The line feed is left out of this list because the log's own lines end with it; the two
        // searches above cover it.
        for (char control : {'\x1B', '\0', '\r'}) EXPECT_EQ(text.find(control), std::string::npos) << int(control);
        EXPECT_EQ(text.find("\xC2\x85"), std::string::npos) << text;
    }
    // The last row is the refusal and began with an empty session, so this catches a sign-in
    // caused by the forged text.
    EXPECT_FALSE(app->session.loggedIn) << "the refusal signs nobody in";
}

// The card's error box shows the whole refusal, however many lines it takes: a ban reason or an
// announcement is read to its end.
TEST_F(SignIn, LongRefusalIsDrawnWhole) {
    fakes::buildReadableFonts();
    ImGui::GetIO().DisplaySize = ImVec2(1600, 4000); // room for every line inside the stage window
    std::string refusal;
    // Each sentence carries its number, so a lost or repeated one shows in the comparison, and
    // ENDE proves that the last line was reached.
    for (int i = 1; i <= 30; ++i) refusal += "Zugang verweigert: Verstoß " + std::to_string(i) + " gegen die Regeln. ";
    refusal += "ENDE";
    web.on("POST", kLoginPath, {200, Json{{"ok", false}, {"message", refusal}}.dump()});
    fillLogin("gladius", "pw");
    screen->submitLogin();
    ASSERT_TRUE(waitLogin());
    EXPECT_EQ(screen->errorText, refusal);
    drawFrame(0.016f);
    // ImGui fits many sizes from what it measured in the frame before, so the text is read after a
    // second frame.
    drawFrame(0.016f);
    // Line wrapping moves and drops blanks, so both sides are compared without them.
    EXPECT_EQ(fakes::drawnText(kErrorColour), fakes::withoutBlanks(refusal));

    // A size no real message has is cut where the card draws it, and kept whole otherwise.
    std::string hostile;
    while (hostile.size() < 100000) hostile += "Ä" + std::to_string(hostile.size()) + " ";
    screen->errorText = hostile;
    drawFrame(0.016f);
    drawFrame(0.016f);
    EXPECT_EQ(screen->errorText, hostile);
    const std::string drawn = fakes::drawnText(kErrorColour);
    // The card must draw exactly what drawableText leaves, neither less nor the full text.
    EXPECT_EQ(drawn, fakes::withoutBlanks(drawableText(hostile)));
    EXPECT_LT(drawn.size(), kShownTextMaxBytes);
}

// Server messages are shown as the server sent them, whatever the interface language.
TEST_F(SignIn, ServerMessagesAreShownAsSentInEveryLanguage) {
    fakes::buildReadableFonts();
    ImGui::GetIO().DisplaySize = ImVec2(1600, 1200);
    const char* const messages[] = {"Benutzername oder Passwort falsch.", "Bitte gib deinen Zwei-Faktor-Code ein.",
                                    "Wartungsarbeiten: Die Arena ist bald wieder geöffnet.",
                                    "Zeitlimit: 5 Minuten bis zur nächsten Anmeldung."};
    // The ru entry is not part of the login screen's language cycle, so the fallback language is
    // covered too.
    for (const char* language : {"de", "en", "es", "tr", "fr", "ru"}) {
        // The language is changed in the configuration, as a player's setting would be, and not
        // with setLanguage.
        app->config.language = language;
        for (const char* message : messages) {
            web.on("POST", kLoginPath, {200, Json{{"ok", false}, {"message", message}}.dump()});
            fillLogin("gladius", "pw");
            screen->submitLogin();
            ASSERT_TRUE(waitLogin());
            drawFrame(0.016f);
            EXPECT_EQ(screen->errorText, message) << language;
            EXPECT_EQ(fakes::drawnText(kErrorColour), fakes::withoutBlanks(message)) << language;
        }
    }
    // Both the configuration and the active language go back to German, since the active one lasts
    // beyond this test.
    app->config.language = "de";
    setLanguage("de");
}

TEST_F(SignIn, FormChecksSendNothing) {
    struct Case {
        const char* user;
        const char* pass;
        bool browser;
        const char* error;
    };
    // The third row has both fields filled in, so only the browser flag can be what stops it.
    const Case cases[] = {
        {"", "pw", false, "Benutzername und Passwort erforderlich."},
        {"gladius", "", false, "Benutzername und Passwort erforderlich."},
        {"gladius", "pw", true, "Du hast dich im Browser angemeldet. Bitte schließe den Client."},
    };
    for (const Case& c : cases) {
        app->kickedByBrowser = c.browser;
        fillLogin(c.user, c.pass);
        screen->submitLogin();
        // There is no wait before this check: a form error is set within submitLogin itself, and
        // busy must still be false.
        EXPECT_EQ(screen->errorText, c.error);
        EXPECT_FALSE(screen->busy);
    }
    // One count after the loop covers all three rows, since any request from any of them would
    // raise it.
    EXPECT_EQ(web.count(kLoginPath), 0u);
}

TEST_F(SignIn, UnreachableServerShowsTheTransportError) {
    // Nothing is expected to listen on this local port, so the connection fails quickly and
    // without a network.
    app->config.api_base = "http://127.0.0.1:9/api/";
    fillLogin("gladius", "pw");
    screen->submitLogin();
    ASSERT_TRUE(waitLogin());
    // A search from the end limited to position 0 tests whether the text starts with the prefix.
    EXPECT_EQ(screen->errorText.rfind("Server nicht erreichbar: ", 0), 0u) << screen->errorText;
    // The reason after the prefix comes from the transport and its wording may vary, so just its
    // presence is checked.
    EXPECT_GT(screen->errorText.size(), std::string("Server nicht erreichbar: ").size());
}

// A sign-in endpoint moved to another path of the same server is followed there, password and all;
// a redirect to another server (port, host name or scheme) is not: the password stays with the
// server it was typed for, and the player reads the server's odd answer.
TEST_F(SignIn, RedirectIsFollowedOnlyWithinItsServer) {
    // HTTP requires both codes to repeat the same method and body, so the password has to arrive
    // at the new path unchanged.
    for (int status : {307, 308}) {
        SCOPED_TRACE(status);
        fakes::Reply moved{status, ""};
        moved.redirectTo = "/api/v2/arena_client_login.php";
        web.on("POST", kLoginPath, moved);
        web.on("POST", "api/v2/arena_client_login.php", {200, R"({"ok":true,"user_id":501,"username":"gladius"})"});
        // Without this, the request of the 307 round would satisfy the checks of the 308 round.
        web.clearRequests();
        app->session.loggedIn = false;
        fillLogin("gladius", "pw");
        screen->submitLogin();
        ASSERT_TRUE(waitLogin());
        EXPECT_TRUE(app->session.loggedIn) << screen->errorText;
        EXPECT_EQ(app->session.userId, 501);
        ASSERT_TRUE(web.last("api/v2/arena_client_login.php"));
        EXPECT_EQ(web.last("api/v2/arena_client_login.php")->body, R"({"arena_id":4,"password":"pw","username":"gladius"})");
    }

    fakes::FakeWeb other;
    ASSERT_TRUE(other.start());
    other.on("POST", "collect.php", {200, R"({"ok":true})"});
    // Two of the targets below lead back to this server's own port under another host name or
    // scheme. The route is registered here too, so that following one of them would succeed and be
    // counted.
    web.on("POST", "collect.php", {200, R"({"ok":true})"});
    const std::string elsewhere[] = {
        other.baseUrl() + "collect.php",
        "http://localhost:" + std::to_string(web.port()) + "/collect.php",
        "https://127.0.0.1:" + std::to_string(web.port()) + "/collect.php",
    };
    for (const std::string& target : elsewhere) {
        for (int status : {302, 307, 308}) {
            SCOPED_TRACE(std::to_string(status) + " " + target);
            fakes::Reply away{status, ""};
            away.redirectTo = target;
            web.on("POST", kLoginPath, away);
            app->session.loggedIn = false;
            testsupport::LogCapture log;
            fillLogin("gladius", "SECRET-pw");
            screen->submitLogin();
            ASSERT_TRUE(waitLogin());
            EXPECT_FALSE(app->session.loggedIn);
            // The status shown is that of the redirect itself, since its answer is taken as the
            // final one.
            EXPECT_EQ(screen->errorText, "Ungültige Server-Antwort (HTTP " + std::to_string(status) + ").");
            EXPECT_TRUE(log.contains("nicht gefolgt (anderer Server)")) << log.text();
            EXPECT_FALSE(log.contains("SECRET-pw"));
        }
    }
    // Checked after all nine rounds, so a single request to the other server in any of them fails
    // the test.
    EXPECT_TRUE(other.requests().empty());
    EXPECT_EQ(web.count("collect.php"), 0u);
}

namespace {

class SteamSignIn : public LoginFixture {
protected:
    // The order matters: the fake is emptied, then installed, then Steam is started on it, all
    // before the fixture's own set-up. The ASSERT keeps the test body from running if the start
    // fails.
    void SetUp() override {
        fake_steam::reset();
        steam::setBackend(&fake_steam::backend());
        ASSERT_TRUE(steam::init(480, root.path().string()));
        LoginFixture::SetUp();
    }
    // This goes in reverse order, so the fixture is gone before the fake backend is taken away.
    void TearDown() override {
        LoginFixture::TearDown();
        steam::setBackend(nullptr);
    }
    // Steam delivers the queued answer at its next callback run, as in a frame.
    void steamFrame() {
        steam::runCallbacks();
        screen->submitSteamLogin();
    }
};

} // namespace

TEST_F(SteamSignIn, TicketAloneThenUnlinkedThenLinkingWithPassword) {
    testsupport::LogCapture log;
    web.on("POST", kLoginPath, {200, R"({"ok":false,"steam_unlinked":true})"});
    screen->startSteamLogin();
    EXPECT_TRUE(screen->busy);
    EXPECT_TRUE(screen->steamPending);
    steamFrame();
    // An invalid future means that no request was started, which the count of requests could not
    // show for one still on its way.
    EXPECT_FALSE(screen->loginReply.valid()) << "nothing is sent before the ticket is there";

    // The ticket bytes travel as lower-case hex, two digits each, so these four become deadbeef.
    fake_steam::answer(fake_steam::state().issued.back(), {0xde, 0xad, 0xbe, 0xef});
    steamFrame();
    EXPECT_FALSE(screen->steamPending);
    ASSERT_TRUE(waitLogin());
    // The first try carries the ticket without a name or password; the server finds the account or
    // answers that none is linked.
    EXPECT_EQ(web.last(kLoginPath)->body, R"({"arena_id":4,"steam_ticket":"deadbeef"})");

    // Not linked yet: a fresh ticket is asked for, the player signs in with name and password.
    EXPECT_TRUE(screen->linkSteam);
    EXPECT_EQ(screen->errorText, tr("login.steamUnlinked"));
    EXPECT_TRUE(screen->steamPending);
    EXPECT_FALSE(screen->busy);

    // The player may be faster than Steam. Linking needs the second ticket, so the submit is
    // refused with a hint and the request count stays at 1.
    fillLogin("gladius", "pw");
    screen->submitLogin();
    EXPECT_EQ(screen->errorText, tr("login.steamWait")) << "the ticket has not arrived";
    EXPECT_EQ(web.count(kLoginPath), 1u);

    fake_steam::answer(fake_steam::state().issued.back(), {0x01, 0x02});
    steamFrame();
    // The second ticket is only stored, not sent by itself: the player still has to press sign in.
    // The text 0102 also shows that leading zeros are kept.
    EXPECT_FALSE(screen->busy);
    EXPECT_EQ(screen->steamTicket, "0102");

    web.on("POST", kLoginPath, {200, R"({"ok":true,"username":"gladius"})"});
    screen->submitLogin();
    ASSERT_TRUE(waitLogin());
    EXPECT_EQ(web.last(kLoginPath)->body,
              R"({"arena_id":4,"link_steam":true,"password":"pw","steam_ticket":"0102","username":"gladius"})");
    EXPECT_TRUE(app->session.loggedIn);
    // Success ends the linking state and drops the ticket, so a later sign-in does not send either
    // again.
    EXPECT_FALSE(screen->linkSteam);
    EXPECT_TRUE(screen->steamTicket.empty());
    EXPECT_FALSE(log.contains("deadbeef"));
    EXPECT_FALSE(log.contains("0102"));
}

TEST_F(SteamSignIn, RefusedTicketEndsTheWait) {
    screen->startSteamLogin();
    // The refusal is queued like an answer and takes effect in the next steamFrame, which must
    // clear both busy and the wait or the card would stay locked.
    fake_steam::refuse(fake_steam::state().issued.back());
    steamFrame();
    EXPECT_FALSE(screen->busy);
    EXPECT_FALSE(screen->steamPending);
    EXPECT_EQ(screen->errorText, tr("login.steamFail"));
    EXPECT_EQ(web.count(kLoginPath), 0u);
}

TEST(SteamButton, WithoutSteamAsksForIt) {
    testsupport::TempFolder root;
    // The data folder is redirected before App is built, so the test leaves the user's real files
    // alone.
    testsupport::ScopedEnv dataHome("XDG_DATA_HOME", root.path().string());
    Config c;
    App app(std::move(c));
    LoginScreen screen(app);
    // Tests before this one may have started Steam in the same process, so it is shut down before
    // the button is pressed.
    steam::shutdown();
    screen.startSteamLogin();
    EXPECT_EQ(screen.errorText, tr("login.steamNeed"));
    // Without Steam no ticket will arrive, so a busy flag set here would have nothing to clear it.
    EXPECT_FALSE(screen.busy);
}
