// Registration, remembered credentials and the language switch with the files it writes.
#include "tests/screens/login_fixture.h"

#include "app/json_read.h"
#include "platform/sealed_data.h"
#include "ui/localization.h"
#include "tests/fakes/drawn_text.h"
#include "tests/fakes/http_environment.h"
#include "tests/fakes/process_limits.h"

#include <gtest/gtest.h>

#include <chrono>

#include <sys/stat.h>

namespace {

using logintest::LoginFixture;
using testsupport::readText;
using testsupport::writeText;

const char* const kTokenPath = "api/arena_client_register.php";
// Recorded requests are looked up by path alone, so "index.php" finds them whatever the query,
// while the replies below are registered under the path with its page=register.
const char* const kRegisterPath = "index.php";

class Registration : public LoginFixture {
protected:
    // Fills in a form that passes every local check; a different pass2 breaks the password pair.
    // The CSRF token is left alone, so a test has to fetch one or set csrfToken itself before a
    // submit can reach the server.
    void fillForm(const char* pass2 = "geheim1") {
        copyToBuffer(screen->regUserName, sizeof screen->regUserName, "neuling");
        copyToBuffer(screen->regEmail, sizeof screen->regEmail, "neu@example.org");
        copyToBuffer(screen->regPassword, sizeof screen->regPassword, "geheim1");
        copyToBuffer(screen->regPasswordRepeat, sizeof screen->regPasswordRepeat, pass2);
        screen->termsAccepted = true;
    }
};

class Account : public LoginFixture {};

} // namespace

TEST_F(Registration, TokenIsFetchedOnceAndTheFormPostedWithItsFields) {
    web.on("GET", kTokenPath, {200, R"({"ok":true,"csrf":"tok-1"})", "application/json", 200});
    web.on("POST", "index.php?page=register", {200, R"({"ok":true})"});
    screen->fetchRegisterToken();
    // Called again while the first request is still out: it must not send a second one, which the
    // count of 1 below confirms.
    screen->fetchRegisterToken();
    EXPECT_TRUE(screen->registerMode);

    fillForm();
    // No poll has run since the token was requested, so csrfToken is still empty. The submit only
    // shows the wait text and sends nothing; the count of 0 for the register path proves it.
    screen->submitRegister();
    EXPECT_EQ(screen->errorText, tr("login.wait")) << "no token yet";
    EXPECT_FALSE(screen->busy);
    ASSERT_TRUE(waitRegister());
    EXPECT_EQ(web.count(kTokenPath), 1u);
    EXPECT_EQ(screen->csrfToken, "tok-1");
    EXPECT_EQ(web.count(kRegisterPath), 0u);

    // The language is changed between the two submits to show that it is read from the config when
    // the form is sent: it turns up as lang=fr in the query.
    app->config.language = "fr";
    screen->submitRegister();
    EXPECT_TRUE(screen->busy);
    ASSERT_TRUE(waitRegister());
    auto req = web.last(kRegisterPath);
    ASSERT_TRUE(req);
    EXPECT_EQ(req->query, "page=register&lang=fr");
    // Compared as one string, so the order of the fields counts as well as their values. The '@'
    // of the address arrives as %40, the ticked terms as agree=1, and email_confirm goes along
    // with no value.
    EXPECT_EQ(req->body, "username=neuling&email=neu%40example.org&password=geheim1&password_confirm=geheim1"
                         "&agree=1&_csrf=tok-1&email_confirm=");

    // Success: default text, name carried over, passwords wiped, token used up.
    setLanguage("de");
    EXPECT_EQ(screen->infoText, tr("login.create"));
    EXPECT_STREQ(screen->userName, "neuling");
    EXPECT_EQ(screen->regPassword[0], '\0');
    EXPECT_EQ(screen->regPasswordRepeat[0], '\0');
    EXPECT_TRUE(screen->csrfToken.empty());
    EXPECT_FALSE(screen->busy);
}

TEST_F(Registration, RejectedTokenIsReplacedAtOnce) {
    web.on("GET", kTokenPath, {200, R"({"ok":true,"csrf":"tok-A"})"});
    web.on("POST", "index.php?page=register", {200, R"({"ok":false,"message":"Ungültige Anfrage. Bitte versuche es erneut."})"});
    screen->fetchRegisterToken();
    ASSERT_TRUE(waitRegister());
    fillForm();
    // Replaces the reply for the token route. It has to happen after tok-A was taken and before
    // the submit, because the refusal itself triggers the next token request.
    web.on("GET", kTokenPath, {200, R"({"ok":true,"csrf":"tok-B"})"});
    screen->submitRegister();
    // waitRegister returns only when neither a register nor a token reply is outstanding, so it
    // also covers the token request that follows the refusal, and tok-B is already in place for
    // the checks below.
    ASSERT_TRUE(waitRegister());
    EXPECT_EQ(screen->errorText, "Ungültige Anfrage. Bitte versuche es erneut.");
    EXPECT_EQ(web.count(kTokenPath), 2u);
    EXPECT_EQ(screen->csrfToken, "tok-B");
}

TEST_F(Registration, FormChecksAndFailedReplies) {
    struct Check {
        bool terms;
        const char* pass2;
        const char* key;
    };
    // Each case breaks one rule. The empty repeat also differs from "geheim1", yet the expected
    // text is login.fill and not login.passMismatch: missing input is reported before the two
    // passwords are compared.
    for (const Check& c : {Check{false, "geheim1", "login.agbNeed"}, Check{true, "anders", "login.passMismatch"},
                           Check{true, "", "login.fill"}}) {
        fillForm(c.pass2);
        screen->termsAccepted = c.terms;
        // With a token present, the wait text cannot hide the form error under test.
        screen->csrfToken = "t";
        screen->submitRegister();
        EXPECT_EQ(screen->errorText, tr(c.key)) << c.key;
        EXPECT_FALSE(screen->busy);
    }
    EXPECT_EQ(web.count(kRegisterPath), 0u);

    testsupport::LogCapture log;
    struct Reply {
        fakes::Reply reply;
        std::string error;
    };
    // A message is shown only if it is a string; a missing one and the number 7 both fall back to
    // login.fill. "ok":"yes" is no success either, as only a real boolean counts. A body that is
    // not JSON gives a text with the HTTP status, here 502.
    const Reply replies[] = {
        {{200, R"({"ok":false,"message":"Dieser Benutzername ist bereits vergeben."})"},
         "Dieser Benutzername ist bereits vergeben."},
        {{200, R"({"ok":false})"}, tr("login.fill")},
        {{200, R"({"ok":"yes","message":7})"}, tr("login.fill")},
        {{502, "<html>Bad gateway</html>", "text/html"}, "Ungültige Server-Antwort (HTTP 502)."},
    };
    for (const Reply& r : replies) {
        web.on("POST", "index.php?page=register", r.reply);
        fillForm();
        // Set afresh in each round, so that the submit does not depend on what the previous reply
        // did to the token.
        screen->csrfToken = "t";
        screen->submitRegister();
        ASSERT_TRUE(waitRegister());
        EXPECT_EQ(screen->errorText, r.error) << r.reply.body;
    }
    EXPECT_TRUE(log.contains("Register-Antwort: <html>Bad gateway</html>"));
    // The capture spans all four submits, each of which sent this password. Server replies may be
    // logged, the typed password may not.
    EXPECT_FALSE(log.contains("geheim1"));
}

// The registration's answers are shown as the server sent them, whatever the interface language,
// and a long one whole.
TEST_F(Registration, ServerMessagesAreShownAsSentInEveryLanguage) {
    fakes::buildReadableFonts();
    ImGui::GetIO().DisplaySize = ImVec2(1600, 2400);
    // ImGui packs colours as alpha, blue, green, red from the top byte down: 0xffd0d0ff is a light
    // red (red ff, green and blue d0), 0xffd0ffd8 a light green (green ff). The colour tells the
    // two kinds of message apart in the drawn frame.
    const ImU32 errorColour = 0xffd0d0ff, infoColour = 0xffd0ffd8;
    std::string announcement = "Account erstellt. Du kannst dich jetzt anmelden.";
    // Twelve more sentences make the text long enough to wrap over many lines, so a box that cuts
    // it off would be noticed.
    for (int i = 1; i <= 12; ++i) announcement += " Hinweis " + std::to_string(i) + ": Bestätige deine E-Mail.";
    struct Case {
        bool ok;
        std::string message;
    };
    const Case cases[] = {
        {true, "Account erstellt. Du kannst dich jetzt anmelden."},
        {true, announcement},
        {false, "Dieser Benutzername ist bereits vergeben."},
        {false, "Neue Anmeldungen sind für 5 Tage gesperrt."},
    };
    for (const char* language : {"de", "en", "es", "tr", "fr", "ru"}) {
        app->config.language = language;
        for (const Case& c : cases) {
            web.on("POST", "index.php?page=register", {200, Json{{"ok", c.ok}, {"message", c.message}}.dump()});
            // One screen serves all 24 rounds (six languages, four cases), so the mode, the form
            // and the token are put back before each submit.
            screen->registerMode = true;
            fillForm();
            screen->csrfToken = "t";
            screen->submitRegister();
            ASSERT_TRUE(waitRegister());
            drawFrame(0.016f);
            EXPECT_EQ(c.ok ? screen->infoText : screen->errorText, c.message) << language;
            // Checks what was drawn, not only what is stored. Blanks are left out of the
            // comparison, so it does not matter where the box wraps the message, while a missing
            // or translated word still fails.
            EXPECT_EQ(fakes::drawnText(c.ok ? infoColour : errorColour), fakes::withoutBlanks(c.message)) << language;
        }
    }
    // setLanguage works outside the app and the screen, so a language left over from the loop
    // could outlive this test; German is put back.
    app->config.language = "de";
    setLanguage("de");
}

TEST_F(Registration, FailedTokenRequestIsLogged) {
    testsupport::LogCapture log;
    // The status is 200, so it is the "ok":false in the body that makes the request a failure. The
    // token stays empty and the reply's body goes to the log.
    web.on("GET", kTokenPath, {200, R"({"ok":false,"error":"gesperrt"})"});
    screen->fetchRegisterToken();
    ASSERT_TRUE(waitRegister());
    EXPECT_TRUE(screen->csrfToken.empty());
    EXPECT_TRUE(log.contains("Register-CSRF: {\"ok\":false,\"error\":\"gesperrt\"}"));
}

TEST_F(Account, RememberedLoginIsSealedReadBackAndDeletedWhenUnticked) {
    web.on("POST", "api/arena_client_login.php", {200, R"({"ok":true,"username":"gladius"})"});
    const std::string secret = "Sehr-Geheimes-Passwort";
    fillLogin("gladius", secret.c_str());
    screen->remember = true;
    screen->submitLogin();
    ASSERT_TRUE(waitLogin());

    const std::string blob = readText(accountFile());
    ASSERT_FALSE(blob.empty());
    // Neither the password nor the user name may be readable in the stored file.
    EXPECT_EQ(blob.find(secret), std::string::npos);
    EXPECT_EQ(blob.find("gladius"), std::string::npos);
    struct stat st {};
    ASSERT_EQ(::stat(accountFile().c_str(), &st), 0);
    // The mask keeps the permission bits only. Both the sealed file and its key must be readable
    // and writable by the owner alone, since whoever holds the two can open the sign-in.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat((root / "data" / "Vorlane" / "account.key").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // A save killed halfway left sealed copies; the next start removes them.
    const std::filesystem::path folder = root / "data" / "Vorlane";
    const char* killed[] = {"account.dat.tmp-a1b2c3d4e5f6", "account.key.tmp-a1b2c3d4e5f6"};
    for (const char* name : killed) {
        writeText(folder / name, blob);
        // Dated five minutes back, so the copies count as leftovers of an earlier run and not as a
        // save that is still under way.
        std::filesystem::last_write_time(folder / name,
                                         std::filesystem::file_time_type::clock::now() - std::chrono::minutes(5));
    }
    // The old screen is destroyed before the new one is built, so the values checked below can
    // only come from the files.
    makeScreen();
    for (const char* name : killed) EXPECT_FALSE(std::filesystem::exists(folder / name)) << name;
    EXPECT_STREQ(screen->userName, "gladius");
    EXPECT_EQ(screen->password, secret);
    EXPECT_TRUE(screen->remember);
    // With the name already filled in, the cursor is not sent to the name field.
    EXPECT_FALSE(screen->focusUserName);

    // Unticking deletes at once, without a sign-in.
    screen->remember = false;
    screen->saveCredentials();
    EXPECT_FALSE(std::filesystem::exists(accountFile()));
}

TEST_F(Account, SignInWithBoxUntickedDeletesTheFile) {
    screen->remember = true;
    fillLogin("gladius", "pw");
    screen->saveCredentials();
    ASSERT_TRUE(std::filesystem::exists(accountFile()));
    // The new screen reads name and password back from the file, so the sign-in below needs no
    // fillLogin. Here the file is deleted by the successful login, not by a direct call to
    // saveCredentials.
    makeScreen();
    screen->remember = false;
    web.on("POST", "api/arena_client_login.php", {200, R"({"ok":true})"});
    screen->submitLogin();
    ASSERT_TRUE(waitLogin());
    EXPECT_FALSE(std::filesystem::exists(accountFile()));
}

TEST_F(Account, LongStoredValuesAreCutToTheFields) {
    screen->remember = true;
    std::string longName(300, 'n'), longPass(200, 'p');
    // Through the form buffers the values could not be this long; seal them the way the file does.
    Json doc = {{"u", longName}, {"p", longPass}};
    std::string blob;
    // Sealed with the key file that the screen itself uses; otherwise makeScreen could not open
    // the blob and the fields would stay empty instead of being cut.
    ASSERT_TRUE(platform::sealData(doc.dump(), root / "data" / "Vorlane" / "account.key", blob));
    writeText(accountFile(), blob);
    makeScreen();
    // 300 characters become 255 and 200 become 127: each field keeps its last byte for the
    // terminating zero.
    EXPECT_EQ(std::string(screen->userName), std::string(255, 'n'));
    EXPECT_EQ(std::string(screen->password), std::string(127, 'p'));
}

TEST_F(Account, DamagedOrForeignFileIsIgnoredWithAWarning) {
    screen->remember = true;
    fillLogin("gladius", "pw");
    screen->saveCredentials();
    const std::string good = readText(accountFile());
    std::string flipped = good;
    // Flips a single bit near the end and keeps the length. Even that must make the whole file
    // unreadable, not just garble one character of the values.
    flipped[flipped.size() - 3] ^= 0x10;

    struct Case {
        const char* what;
        std::string content;
        bool warns;
    };
    // An empty file is reported like a damaged one. The plain JSON has the right keys and valid
    // values, but is refused because it was never sealed.
    const Case cases[] = {
        {"empty", "", true},
        {"flipped byte", flipped, true},
        {"plain json", R"({"p":"pw","u":"gladius"})", true},
        {"random", std::string(64, '\x7f'), true},
    };
    for (const Case& c : cases) {
        // Started before makeScreen, because the file is read, and the warning written, while the
        // screen is being built.
        testsupport::LogCapture log;
        writeText(accountFile(), c.content);
        makeScreen();
        EXPECT_EQ(screen->userName[0], '\0') << c.what;
        EXPECT_EQ(screen->password[0], '\0') << c.what;
        EXPECT_FALSE(screen->remember) << c.what;
        EXPECT_EQ(log.contains("Gespeicherte Zugangsdaten nicht lesbar."), c.warns) << c.what;
    }

    // Sealed with another user's key: it does not open here.
    writeText(accountFile(), good);
    // The intact blob is back in place, so the exchanged key is the only thing that can keep the
    // fields empty.
    writeText(root / "data" / "Vorlane" / "account.key", std::string(32, 'k'));
    makeScreen();
    EXPECT_EQ(screen->userName[0], '\0');
}

TEST(AccountFile, WithoutADataFolderNothingIsReadOrWritten) {
    // Uses no fixture, since LoginFixture sets XDG_DATA_HOME. HOME has to go as well: it is the
    // usual fallback when the XDG variable is missing.
    testsupport::ScopedEnv xdg("XDG_DATA_HOME", std::nullopt);
    testsupport::ScopedEnv home("HOME", std::nullopt);
    EXPECT_TRUE(accountFilePath().empty());
    Config c;
    App app(std::move(c));
    testsupport::LogCapture log;
    LoginScreen screen(app);
    screen.remember = true;
    screen.saveCredentials();
    EXPECT_FALSE(log.contains("Zugangsdaten"));
}

namespace {

class Language : public LoginFixture {};

} // namespace

TEST_F(Language, SwitchCyclesAndEveryFileKeepsItsOtherKeys) {
    const auto clientFile = root / "program" / "config" / "client_settings.json";
    const auto launcherCopy = root / "program" / "config" / "launcher_settings.json";
    const auto userFile = root / "user" / "launcher_settings.json";
    writeText(clientFile, R"({"api_base":"http://x/","language":"de"})");
    writeText(launcherCopy, R"({"graphics":"low"})");
    writeText(userFile, R"({"music_volume":0.5,"language":"de"})");
    // The two files under program/config are found through the screen's programDir, the player's
    // own file only through settings_path.
    app->config.settings_path = userFile.string();

    // Five switches make a full round from German back to German. All three files are read again
    // after each one, so a file that lags a step behind is caught.
    const char* expected[] = {"en", "es", "tr", "fr", "de"};
    for (const char* code : expected) {
        screen->switchLanguage();
        EXPECT_EQ(app->config.language, code);
        EXPECT_EQ(currentLanguage(), code);
        for (const auto& file : {clientFile, launcherCopy, userFile})
            EXPECT_EQ(jsonString(jsonParse(readText(file)), "language"), code) << file;
    }
    EXPECT_EQ(jsonString(jsonParse(readText(clientFile)), "api_base"), "http://x/");
    EXPECT_EQ(jsonString(jsonParse(readText(launcherCopy)), "graphics"), "low");
    EXPECT_DOUBLE_EQ(jsonNumber(jsonParse(readText(userFile)), "music_volume"), 0.5);
}

TEST_F(Language, ChoiceSurvivesARestart) {
    const auto clientFile = root / "program" / "config" / "client_settings.json";
    const auto userFile = root / "user" / "launcher_settings.json";
    writeText(userFile, R"({"language":"de"})");
    app->config.settings_path = userFile.string();
    // Two steps, de to en to es. The player's file is loaded last at start-up, so if the switch
    // had left its old "de" there, that would win over the "es" in client_settings.json.
    screen->switchLanguage();
    screen->switchLanguage();

    // Start-up order: defaults, client_settings.json, then the player's own settings file.
    Config restarted = loadConfig(clientFile.string());
    restarted.loadUserSettings(userFile.string());
    EXPECT_EQ(restarted.language, "es");
}

TEST_F(Language, UnlistedLanguageShowsGermanLabelsAndGoesToEnglish) {
    app->config.language = "ru";
    // A code missing from the list gets index 1. The next step from there is "en", the same as
    // from German in the full round above.
    EXPECT_EQ(loginLanguageIndex("ru"), 1);
    screen->switchLanguage();
    EXPECT_EQ(app->config.language, "en");
}

TEST_F(Language, BrokenSettingsFileIsKeptAsideBeforeItIsReplaced) {
    const auto clientFile = root / "program" / "config" / "client_settings.json";
    writeText(clientFile, "{ not json");
    testsupport::LogCapture log;
    screen->switchLanguage();
    EXPECT_EQ(readText(root / "program" / "config" / "client_settings.json.bad"), "{ not json");
    // The whole object is compared: nothing can be merged from a file that does not parse, so the
    // new one holds the language alone and the old text survives in the .bad copy.
    EXPECT_EQ(jsonParse(readText(clientFile)), Json({{"language", "en"}}));
    // The copy kept aside is named: the player finds their file moved.
    EXPECT_TRUE(log.contains("WARN  Einstellungsdatei fehlerhaft, gesichert als " + clientFile.generic_string() + ".bad"))
        << log.text();
}

// The login screen's own files fail without a line: the language choice, the newbie notice's hide
// marker, the remembered sign-in, and the pages it opens in the browser. What is in memory still
// changes; the files stay as they were.
TEST_F(Language, FileFailuresOfTheLoginScreenLeaveNoLine) {
    const auto clientFile = root / "program" / "config" / "client_settings.json";
    const auto launcherCopy = root / "program" / "config" / "launcher_settings.json";
    const auto userFile = root / "user" / "launcher_settings.json";
    app->config.settings_path = userFile.string();
    // Runs through every file the screen reads, writes or deletes. Each action is followed by its
    // reverse, so that removing a marker and deleting the sign-in are tried as well as storing
    // them.
    const auto everyAction = [&] {
        makeScreen(); // reads the remembered sign-in
        screen->switchLanguage();
        // No event reply is fetched here, so the end time that serves as the hide marker is set by
        // hand.
        screen->eventEndsAt = "2099-01-01";
        screen->eventHideChecked = true;
        screen->persistNewbieEventHide();
        screen->eventHideChecked = false;
        screen->closeNewbieEvent(); // un-hides: the marker is removed from both files
        fillLogin("gladius", "pw");
        screen->remember = true;
        screen->saveCredentials();
        screen->remember = false;
        screen->saveCredentials(); // deletes the file
    };

    {
        SCOPED_TRACE("folders in the way of every file");
        // Writing "inside" below each path turns the path itself into a folder that is not empty.
        // It can then be neither opened as a file, nor replaced by a rename, nor deleted with a
        // plain remove.
        for (const auto& file : {clientFile, launcherCopy, userFile, accountFile()}) writeText(file / "inside", "x");
        testsupport::LogCapture log;
        everyAction();
        EXPECT_EQ(app->config.language, "en");
        for (const auto& file : {clientFile, launcherCopy, userFile, accountFile()})
            EXPECT_EQ(readText(file / "inside"), "x") << file;
        EXPECT_EQ(log.text(), "");
        // The folders must go before the next block can put real files at the same paths.
        for (const auto& file : {clientFile, launcherCopy, userFile, accountFile()}) std::filesystem::remove_all(file);
    }
    {
        SCOPED_TRACE("no file descriptor left");
        const std::string keys = R"({"language":"en","launcher_only":1})";
        for (const auto& file : {clientFile, launcherCopy, userFile}) writeText(file, keys);
        testsupport::LogCapture log;
        {
            // Kept in a scope of its own, because the checks after it have to open the files
            // again.
            testsupport::NoFreeDescriptors none;
            screen->switchLanguage();
            screen->eventHideChecked = true;
            screen->persistNewbieEventHide();
        }
        EXPECT_EQ(app->config.language, "es");
        // Compared as text, byte for byte: a write that emptied the file before failing would show
        // up here.
        for (const auto& file : {clientFile, launcherCopy, userFile}) EXPECT_EQ(readText(file), keys) << file;
        EXPECT_EQ(log.text(), "");
        screen->eventHideChecked = false;
    }
    {
        SCOPED_TRACE("pages the browser cannot open");
        // PATH names a folder that is never created, so no program for opening pages can be found
        // in it.
        testsupport::ScopedEnv path("PATH", (root / "no-browser").string());
        testsupport::LogCapture log;
        openUrl("https://127.0.0.1/index.php?page=hilfe");
        openUrl("ftp://127.0.0.1/agb.php");
        EXPECT_EQ(log.text(), "");
    }
}
