/*
 * Checks the client's start-up rules from tables, then walks one App through sign-in, screen
 * changes, kicks, presence pings, version checks and logout. Calls that change screens are
 * recorded and take effect in applyPendingChanges, which the tests call themselves in place of the
 * frame loop. Web replies are collected by repeating the call that sent the request, until its
 * reply member is empty again. Due times follow the test's own clock, so nothing falls due until a
 * test moves it.
 */
#include "tests/shell/shell_support.h"

#include "app/json_read.h"
#include "arena/session/arena_screen.h"
#include "screens/loader_screen.h"
#include "screens/login_screen.h"
#include "ui/localization.h"
#include "tests/fakes/http_environment.h"

#include <gtest/gtest.h>

namespace {

// An App without a window, talking to the fake back end, with a clock the test moves.
struct ShellFixture : testing::Test {
    // Declared before app, so it is destroyed after it: a request still running never outlives the
    // back end it talks to.
    fakes::FakeWeb web;
    double now = 100.0;
    std::unique_ptr<App> app;

    void SetUp() override {
        ASSERT_TRUE(web.start());
        fakes::installShellDefaults(web, "api/");
        Config c;
        c.api_base = web.baseUrl() + "api/";
        c.web_base = web.baseUrl();
        app = std::make_unique<App>(std::move(c));
        // Reads now at each call, so a test moves the App's time just by adding to it.
        app->clock = [this] { return now; };
    }

    // Sets the signed-in state directly, without a login request. Both screen members are set so
    // that no screen change is left pending. The quote in the token would break the request's JSON
    // if it were sent unescaped.
    void signIn(int screen = 1) {
        app->session.loggedIn = true;
        app->session.clientToken = "tok\"en";
        app->screen = app->requestedScreen = screen;
    }

    // Needs a ping already under way; with none due it returns true at once, having sent nothing.
    // The clock stands still meanwhile, so collecting the reply does not start a second ping.
    bool waitPresence() {
        return pollUntil([&] { app->pingPresence(); }, [&] { return !app->presenceReply; });
    }
    bool waitVersion() {
        return pollUntil([&] { app->checkVersion(); }, [&] { return !app->versionReply; });
    }
};

} // namespace

TEST(ShellRules, FrameTimeIsCappedAndStallsBecomeOneSixtieth) {
    struct Case {
        double elapsed;
        float dt;
    };
    // 0.5 is still capped to 0.1, while 0.6 counts as a stall. Zero and negative times also give a
    // sixtieth, so a step is never zero or backwards.
    const Case cases[] = {{0.016, 0.016f}, {0.1, 0.1f}, {0.3, 0.1f}, {0.5, 0.1f},
                          {0.6, 1.0f / 60}, {0.0, 1.0f / 60}, {-2.0, 1.0f / 60}};
    for (const auto& c : cases) EXPECT_FLOAT_EQ(clampFrameTime(c.elapsed), c.dt) << c.elapsed;
}

TEST(ShellRules, VersionNumbers) {
    struct Case {
        const char* text;
        long long number;
    };
    // Major times 1000000 plus minor times 1000 plus patch: 1.2.3 gives 1000000 + 2000 + 3 =
    // 1002003. A missing, negative or unreadable part gives -1, but text after the patch number is
    // ignored.
    const Case cases[] = {{"0.1.89", 1089},  {"0.1.90", 1090},    {"1.2.3", 1002003}, {"0.2", -1},
                          {"0.1.-1", -1},    {"", -1},            {"x.1.2", -1},      {"0.1.90-beta", 1090},
                          {"2.0.0", 2000000}};
    for (const auto& c : cases) EXPECT_EQ(versionNumber(c.text), c.number) << c.text;
}

TEST(ShellRules, CommandLineSwitches) {
    struct Case {
        std::vector<const char*> args;
        bool vulkan, fullscreen, fps;
        const char* graphics;
        const char* dlss;
    };
    // The last of several renderer switches holds. German and English level names map to the same
    // stored words. Switches must match exactly: --FPS and --fullscreen=1 change nothing. An empty
    // value goes back to the default rather than keeping the earlier one, so low followed by empty
    // ends at high.
    const Case cases[] = {
        {{}, false, false, false, "high", "auto"},
        {{"--renderer=vulkan", "--renderer=opengl"}, false, false, false, "high", "auto"},
        {{"--renderer=opengl", "--renderer=vulkan"}, true, false, false, "high", "auto"},
        {{"--gfx=Mittel", "--dlss=Leistung"}, false, false, false, "medium", "performance"},
        {{"--dlss=ultraperformance", "--fps", "--fullscreen"}, false, true, true, "high", "ultra"},
        {{"--FPS", "--fullscreen=1", "--gfx="}, false, false, false, "high", "auto"},
        {{"--gfx=low", "--gfx=", "--dlss=off", "--dlss="}, false, false, false, "high", "auto"},
    };
    for (const auto& c : cases) {
        Config cfg;
        std::vector<char*> argv{const_cast<char*>("VrlOstrelClient")};
        // The cast only fits main's argument type; these are literals, so the parser must not
        // write into them.
        for (const char* a : c.args) argv.push_back(const_cast<char*>(a));
        applyCommandLine(cfg, int(argv.size()), argv.data());
        EXPECT_EQ(cfg.vulkan, c.vulkan);
        EXPECT_EQ(cfg.fullscreen, c.fullscreen);
        EXPECT_EQ(cfg.show_fps, c.fps);
        EXPECT_EQ(cfg.graphics, c.graphics);
        EXPECT_EQ(cfg.dlss, c.dlss);
    }
}

TEST_F(ShellFixture, ScreenRequestsTakeEffectAtTheNextFrame) {
    app->openLoader(7);
    app->openLoader(8);
    EXPECT_EQ(app->loaderScreen, nullptr); // only recorded
    EXPECT_EQ(app->screen, 0);
    app->applyPendingChanges();
    EXPECT_EQ(app->screen, 2);
    ASSERT_NE(app->loaderScreen, nullptr);
    EXPECT_EQ(app->loaderScreen->league, 8); // the later request holds
    EXPECT_FALSE(app->requestedLoaderLeague.has_value());

    app->enterArena(12, "join-1");
    // Repeating the request without a token must not wipe the join token already held.
    app->enterArena(12, "");
    EXPECT_EQ(app->session.wsJoinToken, "join-1");
    EXPECT_EQ(app->session.arenaId, 12);
    EXPECT_EQ(app->arenaScreen, nullptr); // only recorded
    app->applyPendingChanges();
    EXPECT_EQ(app->screen, 3);
    EXPECT_NE(app->arenaScreen, nullptr);
    EXPECT_EQ(app->loaderScreen, nullptr);

    app->setScreen(1);
    app->applyPendingChanges();
    EXPECT_EQ(app->screen, 1);
    EXPECT_EQ(app->arenaScreen, nullptr);
}

TEST_F(ShellFixture, KickResetsSessionAndKeepsMessageForLoginScreen) {
    signIn(3);
    app->session.characterName = "Brutus";
    app->availableVersion = "0.1.99";
    app->nextVersionCheck = 500;
    // Leaves an arena entry pending, which the kick has to cancel; otherwise the next apply would
    // open the arena after the reset.
    app->enterArena(3, "t");
    app->kickToLogin("Wartung");
    app->applyPendingChanges();
    EXPECT_EQ(app->screen, 0);
    EXPECT_FALSE(app->session.loggedIn);
    EXPECT_TRUE(app->session.characterName.empty());
    EXPECT_EQ(app->arenaScreen, nullptr);
    EXPECT_FALSE(app->arenaRequested);
    EXPECT_TRUE(app->availableVersion.empty());
    // Zero is already past on the clock, so the check is due again at once instead of at 500.
    EXPECT_EQ(app->nextVersionCheck, 0);
    EXPECT_NE(app->loginScreen, nullptr);
    // The message outlives both the reset and the new login screen, and taking it empties it.
    EXPECT_EQ(app->takePendingMessage(), "Wartung");
    EXPECT_EQ(app->takePendingMessage(), "");
}

TEST_F(ShellFixture, PresencePingsEveryFiveSecondsWithEscapedToken) {
    app->pingPresence();
    EXPECT_FALSE(app->presenceReply) << "no ping before sign-in";
    signIn();
    app->pingPresence();
    ASSERT_TRUE(waitPresence());
    ASSERT_EQ(web.count("api/client/presence.php"), 1u);
    // Reading the token back through the parser proves the quote was escaped.
    Json body = jsonParse(web.last("api/client/presence.php")->body);
    EXPECT_EQ(jsonString(body, "action"), "ping");
    EXPECT_EQ(jsonString(body, "token"), "tok\"en");

    // The first ping went out at 100. At 104.9 the next is not yet due; at 105.1 it is.
    now += 4.9;
    app->pingPresence();
    EXPECT_FALSE(app->presenceReply);
    now += 0.2;
    app->pingPresence();
    ASSERT_TRUE(waitPresence());
    EXPECT_EQ(web.count("api/client/presence.php"), 2u);
    EXPECT_FALSE(app->resetToLogin);
}

TEST_F(ShellFixture, BlockingPresenceReplyKicksToLogin) {
    struct Case {
        int status;
        const char* body;
        bool kicked;
        bool browser;
    };
    // The body decides, not the status: a 500 with blocked still kicks. Only a JSON true counts,
    // not the text "yes", and browser matters only together with blocked. An unreadable or empty
    // reply leaves the player signed in.
    const Case cases[] = {
        {200, R"({"blocked":true})", true, false},
        {200, R"({"blocked":true,"browser":true})", true, true},
        {500, R"({"blocked":true})", true, false},
        {200, R"({"blocked":false,"browser":true})", false, false},
        {200, R"({"blocked":"yes"})", false, false},
        {200, "<html>", false, false},
        {503, "", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        app->kickedByBrowser = false;
        app->resetToLogin = false;
        // The clock does not move between cases, so without this the previous ping would hold back
        // the next one.
        app->nextPresencePing = 0;
        signIn();
        web.on("POST", "api/client/presence.php", fakes::Reply{c.status, c.body});
        app->pingPresence();
        ASSERT_TRUE(waitPresence());
        EXPECT_EQ(app->resetToLogin, c.kicked);
        EXPECT_EQ(app->session.loggedIn, !c.kicked);
        EXPECT_EQ(app->kickedByBrowser, c.browser);
        if (c.kicked) {
            // The kick only requests the login screen; nothing is applied here, which is why the
            // flags are cleared by hand for the next case.
            EXPECT_EQ(app->requestedScreen, 0);
            EXPECT_TRUE(app->session.clientToken.empty());
            EXPECT_EQ(app->pendingMessage, std::string(tr(c.browser ? "boot.browserIn" : "boot.clientBusy")));
        }
    }
}

TEST_F(ShellFixture, ReleaseIsSentOnceAndClearsToken) {
    signIn();
    app->releasePresence();
    EXPECT_TRUE(app->session.clientToken.empty());
    EXPECT_TRUE(app->session.loggedIn);
    // Counted without polling: the release must have reached the back end by the time the call
    // returns.
    ASSERT_EQ(web.count("api/client/presence.php"), 1u);
    EXPECT_EQ(jsonString(jsonParse(web.last("api/client/presence.php")->body), "action"), "release");
    // With the token gone there is nothing left to release.
    app->releasePresence();
    EXPECT_EQ(web.count("api/client/presence.php"), 1u);
}

TEST_F(ShellFixture, VersionCheckShowsAndClearsTheBanner) {
    app->session.loggedIn = true;
    app->screen = 0;
    app->checkVersion();
    EXPECT_FALSE(app->versionReply) << "no check on the login screen";

    struct Step {
        const char* reply;
        const char* dismissed;
        const char* banner;
    };
    // Each step starts from the banner the last one left. Replies with an unreadable version, ok
    // false or a version that is no string keep it; 0.1.89 takes it down. Dismissing 0.1.90 hides
    // that version alone, so 0.1.91 shows again.
    const Step steps[] = {
        {R"({"ok":true,"version":"0.1.90"})", "", "0.1.90"},
        {R"({"ok":true,"version":"0.2"})", "", "0.1.90"},
        {R"({"ok":false,"version":"0.3.0"})", "", "0.1.90"},
        {R"({"ok":true,"version":"0.1.89"})", "", ""},
        {R"({"ok":true,"version":"0.1.90"})", "0.1.90", ""},
        {R"({"ok":true,"version":"0.1.91"})", "0.1.90", "0.1.91"},
        {R"({"ok":true,"version":7})", "0.1.90", "0.1.91"},
    };
    app->screen = 1;
    for (const auto& s : steps) {
        SCOPED_TRACE(s.reply);
        app->dismissedVersion = s.dismissed;
        web.on("GET", "api/client/launcher.php?action=version", fakes::Reply{200, s.reply});
        // Moves past the check interval; otherwise the next round would send nothing and fail the
        // assertion below.
        now += 180.0;
        app->checkVersion();
        ASSERT_TRUE(app->versionReply);
        ASSERT_TRUE(waitVersion());
        EXPECT_EQ(app->availableVersion, s.banner);
    }
    // The next check waits for its interval.
    app->checkVersion();
    EXPECT_FALSE(app->versionReply);
}

TEST_F(ShellFixture, LogoutReplyDecidesWhetherTheProgramEnds) {
    signIn();
    web.on("GET", "index.php?page=logout", fakes::Reply{302, ""});
    app->logout();
    EXPECT_FALSE(app->logoutReply) << "only recorded";
    app->applyPendingChanges();
    EXPECT_TRUE(app->session.clientToken.empty()) << "presence released first";
    // The same call that sent the logout also collects its reply, hence the repeated applying.
    ASSERT_TRUE(pollUntil([&] { app->applyPendingChanges(); }, [&] { return !app->logoutReply; }));
    EXPECT_FALSE(app->resetToLogin);
    EXPECT_EQ(app->screen, 1);

    web.on("GET", "index.php?page=logout", fakes::Reply{200, "OK"});
    app->logout();
    // Here the first step of the poll sends the request and later ones collect the reply. The
    // token is already empty, so no second release goes out.
    ASSERT_TRUE(pollUntil([&] { app->applyPendingChanges(); }, [&] { return !app->logoutReply; }));
    EXPECT_EQ(app->screen, 1);
    EXPECT_FALSE(app->session.loggedIn);
}
