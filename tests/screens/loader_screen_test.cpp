/*
 * Runs the loading screen against a fake web server and a fake arena server, from its first
 * request to the point where the arena takes over. The fixture steps the loader by hand, and a
 * shared fake time decides the preload timeout and the briefing delay. The path tested is loader
 * data, level data, preloading and socket connection, then on a press the entry grant, the join
 * token and the screen change. Other tests feed refusals, out-of-range numbers, oversized texts
 * and a flood of messages into that path.
 */
#include "app/server_text.h"
#include "arena/session/arena_socket.h"
#include "arena/session/preconnect.h"
#include "screens/loader_screen.h"
#include "tests/fakes/fake_arena.h"
#include "tests/screens/screens_support.h"
#include "ui/fonts.h"
#include "ui/localization.h"
#include "ui/widgets.h"
#include "tests/fakes/http_environment.h"

using screentest::pollUntil;
using screentest::ScreenTest;

// The result starts at assets/ and ends before the query. A path without assets/ gives an empty
// text, and so does the bare word assets, which lacks the slash.
TEST(LoaderRules, PaintUrlIsCutToItsAssetPath) {
    struct Case {
        const char* url;
        const char* want;
    } cases[] = {
        {"https://cdn.example.org/public/assets/img/p.webp?v=3", "assets/img/p.webp"},
        {"/img/p.webp", ""},
        {"assets", ""},
        {"assets/x.png", "assets/x.png"},
    };
    for (const Case& c : cases) EXPECT_EQ(normalizePaintUrl(c.url), c.want) << c.url;
}

class LoaderTest : public ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        ASSERT_TRUE(arena.start());
        app->config.arena_ws_url = arena.url();
        // The app and the loader read the same now, so a test moves both forward by adding to it
        // and need not wait in real time for a delay to pass.
        app->clock = [this] { return now; };
    }
    void TearDown() override {
        // The loader was built on *app, so it is destroyed before the base fixture is torn down.
        loader.reset();
        ScreenTest::TearDown();
    }
    void open(int league) {
        // Replaces the loader of an earlier call, so a test can run several loads in a row against
        // the same servers. The clock belongs to the loader object and has to be set anew each
        // time.
        loader = std::make_unique<LoaderScreen>(*app, league);
        loader->clock = [this] { return now; };
    }
    bool until(const std::function<bool()>& done) {
        // One round polls the loader and then advances the preload. Nothing is drawn, so a
        // condition waited for here must not depend on what draw() changes, such as briefShown.
        return pollUntil([&] { loader->pollLoader(); loader->preloadModels(); }, done);
    }

    double now = 1000;
    fakes::FakeArena arena;
    std::unique_ptr<LoaderScreen> loader;
    testsupport::LogCapture log;
};

// get<float>() of 1e308 gave infinity, which reached the stage layout and the model matrix.
TEST_F(LoaderTest, GateNumbersStayFiniteAndWithinTheirRanges) {
    web.on("GET", "api/client/loader.php",
           fakes::Reply{200, R"({"ok":true,"arena_id":0,"gate":{"char_left":1e308,"char_top":"inf","char_right":"nan",
"char_bottom":-1e308,"char_model_y":"1e999","grad_size_w":"-1e30","border_r":300,"border_g":-4,"border_a":1e10}})"});
    open(0);
    ASSERT_TRUE(until([&] { return loader->loaderDone; }));
    // Large numbers are clamped, 1e308 to 1000 and "-1e30" to -1000, while border colours keep to
    // 0..255 and alpha to 0..1. Texts that give no finite number ("inf", "nan", "1e999") leave the
    // defaults 23, 19 and -0.8.
    struct Case {
        const char* key;
        float value, want;
    } cases[] = {
        {"char_left", loader->char_left, 1000},   {"char_top", loader->char_top, 23},
        {"char_right", loader->char_right, 19},   {"char_bottom", loader->char_bottom, -1000},
        {"char_model_y", loader->char_model_y, -0.8f}, {"grad_size_w", loader->grad_size_w, -1000},
        {"border_r", loader->border_r, 255},      {"border_g", loader->border_g, 0},
        {"border_a", loader->border_a, 1},
    };
    for (const Case& c : cases) EXPECT_FLOAT_EQ(c.value, c.want) << c.key;
}

TEST_F(LoaderTest, ArenaIdFromTheReplyDrivesLevelTokenAndHandOver) {
    web.on("GET", "api/client/loader.php",
           fakes::Reply{200, R"({"ok":true,"arena_id":5,"training_tier":true,"glb":{"idle":"assets/m/i.glb"},
"texts":{"welcome":"Hallo","lore":7},"gate":{"char_left":"12px","char_top":"x","border_a":0.5,"paint_url":"http://h/assets/p.webp?x"},
"boot_assets":["a.glb","",7,"b.GLB","c.Glb","/assets/floor/a.webp"]})"});
    web.on("GET", "api/get_level.php", fakes::Reply{200, R"({"floor_texture":"//assets/floor/a.webp"})"});
    web.on("POST", "api/gameloop.php", fakes::Reply{500, "oops"}); // a failed grant still asks for a token
    web.on("POST", "api/arena_ws_join_token.php", fakes::Reply{200, R"({"ok":true,"ws_join_token":"secret-token-9"})"});
    open(0);
    loader->entryDone = [](const std::string&) { return true; }; // no model files here
    ASSERT_TRUE(until([&] { return loader->preloadStarted; }));
    // The loader was opened with league 0, so the first request names none. The arena_id 5 of the
    // reply then becomes the league for the level request and the join token.
    EXPECT_EQ(web.last("api/client/loader.php")->query, "");
    EXPECT_EQ(web.last("api/get_level.php")->param("league"), "5");
    EXPECT_EQ(loader->league, 5);
    EXPECT_EQ(loader->trainingTier, 1);
    EXPECT_EQ(loader->idleModel, "assets/m/i.glb");
    EXPECT_EQ(loader->welcomeText, "Hallo");
    // A text of the wrong type counts as missing, so the number 7 gives an empty lore. For gate
    // numbers a leading number is enough: "12px" reads as 12, while "x" leaves the default 23.
    EXPECT_EQ(loader->loreText, "");
    EXPECT_FLOAT_EQ(loader->char_left, 12);
    EXPECT_FLOAT_EQ(loader->char_top, 23);
    EXPECT_FLOAT_EQ(loader->border_a, 0.5f);
    EXPECT_EQ(loader->paintUrl, "assets/p.webp");
    // A floor texture beginning with two slashes is ignored.
    EXPECT_EQ(loader->preloadList, (std::vector<std::string>{"a.glb", "b.GLB", "c.Glb", "/assets/floor/a.webp"}));
    EXPECT_EQ(app->session.preloadedLevelLeague, 5);

    ASSERT_TRUE(until([&] { return loader->preloadFinished; }));
    ASSERT_NE(app->preconnectedSocket, nullptr); // the arena socket connects once the load is done

    loader->refreshEntryGrant();
    loader->refreshEntryGrant(); // a second press starts nothing
    // Waiting for an error text as well ends the wait at once on a refusal, and the checks below
    // then show how far the entry got.
    ASSERT_TRUE(until([&] { return app->arenaRequested || !loader->errorText.empty(); }));
    EXPECT_EQ(web.count("api/gameloop.php"), 1u);
    EXPECT_EQ(web.last("api/gameloop.php")->body, R"({"action":"refresh_arena_entry_grant"})");
    EXPECT_EQ(web.last("api/arena_ws_join_token.php")->body, R"({"arena_id":5})");
    EXPECT_EQ(app->session.arenaId, 5);
    EXPECT_EQ(app->session.wsJoinToken, "secret-token-9");
    EXPECT_FALSE(app->session.loaderReplyText.empty());
    EXPECT_EQ(app->requestedScreen, 3);
    // The token is what lets the player join, so it must not appear in the log.
    EXPECT_EQ(log.text().find("secret-token-9"), std::string::npos);
}

TEST_F(LoaderTest, OnlyOkMeansNoLevelAndTheBriefingThreeSecondsLater) {
    web.on("GET", "api/client/loader.php", fakes::Reply{200, R"({"ok":true})"});
    open(3);
    ASSERT_TRUE(until([&] { return loader->levelDone; }));
    EXPECT_EQ(web.last("api/client/loader.php")->query, "league=3");
    EXPECT_EQ(web.count("api/get_level.php"), 1u);
    ASSERT_TRUE(until([&] { return loader->preloadFinished; }));

    open(0);
    ASSERT_TRUE(until([&] { return loader->preloadFinished; }));
    EXPECT_EQ(web.count("api/get_level.php"), 1u); // league 0: no level request
    EXPECT_EQ(loader->statusText, tr("load.done"));
    ImGui::NewFrame();
    // The briefing waits three seconds after the preload ends: at 2.9 it is still hidden, and at
    // 3.1 a draw shows it.
    now += 2.9;
    loader->draw(0.016f);
    EXPECT_FALSE(loader->briefShown);
    now += 0.2;
    loader->draw(0.016f);
    EXPECT_TRUE(loader->briefShown);
    ImGui::Render();
}

TEST_F(LoaderTest, FailuresShowTheirTexts) {
    // A row ends at the first reply that refuses, and the empty replies fill the steps it does not
    // reach. A message from the server wins over the built-in text, and a failed HTTP status is
    // added in brackets.
    struct Case {
        fakes::Reply loaderReply;
        fakes::Reply grantReply;
        fakes::Reply tokenReply;
        std::string error;
        bool tokenAsked;
    } cases[] = {
        {{500, "<html>"}, {}, {}, std::string(tr("load.dataFail")) + " (HTTP 500)", false},
        {{200, R"({"ok":false,"message":"Gesperrt"})"}, {}, {}, "Gesperrt", false},
        {{200, R"({"ok":true})"}, {200, R"({"maintenance":true})"}, {}, tr("load.maint"), false},
        {{200, R"({"ok":true})"}, {200, R"({"maintenance":true,"message":"Wartung bis 18 Uhr"})"}, {}, "Wartung bis 18 Uhr", false},
        {{200, R"({"ok":true})"}, {200, "{}"}, {200, R"({"ok":true})"}, tr("load.enterDeny"), true},
        {{200, R"({"ok":true})"}, {200, "{}"}, {200, R"({"ok":true,"ws_join_token":5})"}, tr("load.enterDeny"), true},
        {{200, R"({"ok":true})"}, {200, "{}"}, {502, "bad gateway"}, std::string(tr("load.enterFail")) + " (HTTP 502)", true},
    };
    for (const Case& c : cases) {
        web.clearRequests();
        web.on("GET", "api/client/loader.php", c.loaderReply);
        web.on("POST", "api/gameloop.php", c.grantReply);
        web.on("POST", "api/arena_ws_join_token.php", c.tokenReply);
        open(0);
        ASSERT_TRUE(until([&] { return loader->preloadFinished || !loader->errorText.empty(); }));
        // The first two rows fail while loading. The others load without an error and fail once
        // the player asks to enter, so the press is made here.
        if (loader->errorText.empty()) {
            loader->refreshEntryGrant();
            ASSERT_TRUE(until([&] { return !loader->errorText.empty(); }));
        }
        EXPECT_EQ(loader->errorText, c.error);
        EXPECT_FALSE(loader->entering);
        // The requests were cleared at the start of the row, so the count tells whether an earlier
        // refusal stopped the loader before it asked for a token.
        EXPECT_EQ(web.count("api/arena_ws_join_token.php") == 1, c.tokenAsked) << c.error;
        EXPECT_FALSE(app->arenaRequested);
        loader->refreshEntryGrant(); // disabled after a failure
        EXPECT_FALSE(loader->entering);
    }
    EXPECT_TRUE(log.contains("[loader] Gesperrt"));
}

// Texts of the loader's replies, each one Arabic letter under 20,000 vowel marks, drawn on the
// briefing with the client's own fonts (the marks have no advance, so all of them are in view).
TEST_F(LoaderTest, PiledMarksInItsRepliesNeverEndAFrame) {
    buildUiFonts(resolveFontPaths("", ""), 1.0f);
    std::string piled = "\xD8\xB9";
    // The letter and the marks take two bytes each in UTF-8, so the text grows to 2 + 20,000 * 2 =
    // 40,002 bytes.
    for (int i = 0; i < 20000; ++i) piled += "\xD9\x8E";
    const std::string refusal = Json{{"ok", false}, {"message", piled}}.dump();
    const fakes::Reply ok{200, R"({"ok":true})"}, granted{200, "{}"};
    const struct Case {
        const char* family;
        fakes::Reply loaderReply, grantReply, tokenReply;
        // A function rather than a stored text, because open() replaces the loader for each row
        // and the reply arrives later.
        std::function<std::string()> shown;
    } cases[] = {
        {"loader refusal", {200, refusal}, {}, {}, [&] { return loader->errorText; }},
        {"welcome", {200, Json{{"ok", true}, {"texts", {{"welcome", piled}}}}.dump()}, granted, {200, R"({"ok":true,"ws_join_token":"t"})"},
         [&] { return loader->welcomeText; }},
        {"lore", {200, Json{{"ok", true}, {"texts", {{"lore", piled}}}}.dump()}, granted, {200, R"({"ok":true,"ws_join_token":"t"})"},
         [&] { return loader->loreText; }},
        {"maintenance", ok, {200, Json{{"maintenance", true}, {"message", piled}}.dump()}, {}, [&] { return loader->errorText; }},
        {"join token refusal", ok, granted, {200, refusal}, [&] { return loader->errorText; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.family);
        web.on("GET", "api/client/loader.php", c.loaderReply);
        web.on("POST", "api/gameloop.php", c.grantReply);
        web.on("POST", "api/arena_ws_join_token.php", c.tokenReply);
        open(0);
        bool pressed = false;
        ASSERT_TRUE(until([&] {
            // The grant is asked again when the player presses enter: the maintenance answer comes then.
            if (!pressed && loader->preloadFinished && loader->errorText.empty() && c.shown().empty()) {
                pressed = true;
                loader->refreshEntryGrant();
            }
            // Just the letter is looked for, since the loader may keep fewer marks than were sent;
            // the check after the wait covers the marks.
            return c.shown().find("\xD8\xB9") != std::string::npos;
        }));
        EXPECT_FALSE(marksPileUp(c.shown()));
        // Past the briefing's delay, so the texts it shows are drawn too.
        for (int f = 0; f < 3; ++f) {
            now += 2;
            ImGui::NewFrame();
            loader->draw(0.016f);
            ImGui::Render(); // reaching here is the point: no frame ended the client
        }
    }
}

// A refusal of megabytes is kept as the screen draws it: its first part, so every frame measures
// and draws a few kilobytes of it (the fixture fails a test whose frames had to drop anything).
TEST_F(LoaderTest, AHugeRefusalIsCutToWhatTheScreenDraws) {
    // The running length is written into each repeat, so the parts differ and a cut from the
    // middle would fail the comparison with the beginning. The loop stops once the text has at
    // least 524,288 bytes.
    std::string huge;
    while (huge.size() < (1u << 19)) huge += "Zutritt verweigert " + std::to_string(huge.size()) + " ";
    const std::string refusal = Json{{"ok", false}, {"message", huge}}.dump();
    const fakes::Reply ok{200, R"({"ok":true})"}, granted{200, "{}"};
    const struct Case {
        const char* family;
        fakes::Reply loaderReply, tokenReply;
    } cases[] = {
        {"loader refusal", {200, refusal}, {}},
        {"join token refusal", ok, {200, refusal}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.family);
        web.on("GET", "api/client/loader.php", c.loaderReply);
        web.on("POST", "api/gameloop.php", granted);
        web.on("POST", "api/arena_ws_join_token.php", c.tokenReply);
        open(0);
        bool pressed = false;
        ASSERT_TRUE(until([&] {
            if (!pressed && loader->preloadFinished && loader->errorText.empty()) {
                pressed = true;
                loader->refreshEntryGrant();
            }
            return !loader->errorText.empty();
        }));
        EXPECT_LE(loader->errorText.size(), kShownTextMaxBytes);
        EXPECT_EQ(huge.compare(0, loader->errorText.size(), loader->errorText), 0) << "its first part";
        // The drawn frames are searched for the error text's colour, since a kept string alone
        // does not prove that it reached the screen.
        const ImU32 errorColour = ImGui::ColorConvertFloat4ToU32(ImVec4(255 / 255.0f, 138 / 255.0f, 128 / 255.0f, 1));
        bool drawn = false;
        for (int f = 0; f < 2; ++f) {
            now += 2;
            ImGui::NewFrame();
            loader->draw(0.016f);
            ImGui::Render();
            drawn = drawn || frameHasColour(errorColour);
        }
        EXPECT_TRUE(drawn) << "the refusal is drawn";
    }
}

TEST_F(LoaderTest, PreloadEndsAfterThirtySecondsEvenWhenAnEntryHangs) {
    web.on("GET", "api/client/loader.php", fakes::Reply{200, R"({"ok":true,"boot_assets":["assets/slow.webp"]})"});
    open(0);
    loader->entryDone = [](const std::string&) { return false; }; // a download that never ends
    ASSERT_TRUE(until([&] { return loader->preloadStarted; }));
    EXPECT_FALSE(loader->preloadFinished);
    // The fake time goes to 29.9 and then 30.1 seconds after the preload began, so the second call
    // is past the limit although the entry never reports done.
    now += 29.9;
    loader->preloadModels();
    now += 0.2;
    loader->preloadModels();
    EXPECT_TRUE(loader->preloadFinished);
    EXPECT_EQ(loader->preloadCount, 1);
}

// While the briefing shows, the arena server's texts to the pre-connected socket are sorted into
// the bounded frames each frame, as the arena does with its own: a flood of one player's states is
// superseded, and a reply that came before it is still there when the arena takes the socket.
TEST_F(LoaderTest, ThePreConnectedSocketKeepsRepliesThroughAFloodWhileTheLoaderShows) {
    web.on("GET", "api/client/loader.php", fakes::Reply{200, R"({"ok":true})"});
    open(0);
    ASSERT_TRUE(until([&] { return loader->preloadFinished; }));
    ASSERT_NE(app->preconnectedSocket, nullptr);
    ArenaSocket& socket = *app->preconnectedSocket;
    ASSERT_TRUE(fakes::FakeArena::waitUntil([&] { return socket.state == 2 && arena.connections().size() == 1; }));
    // Counts a text wherever it ended up: in the raw queue, sorted into the bounded frames, or
    // dropped from either. Superseded states have to be part of dropped(), or the sum would not
    // reach sent. The lock keeps the queue still while its size is read.
    const auto arrived = [&] {
        std::lock_guard<std::mutex> lock(socket.inboxMutex);
        return socket.inbox.size() + socket.inboxOverflow + socket.received.size() + socket.received.dropped();
    };
    arena.sendToAll(R"({"t":"potion_ranges","range_net_throw_m":42})");
    size_t sent = 1;
    // More states than the raw queue holds, in batches the loader's frames take in between.
    const size_t runs = kArenaArrivalCeiling.count + 1000;
    for (size_t i = 0; i < runs; ++i) {
        arena.sendToAll(R"({"t":"state","id":7,"x":1,"z":)" + std::to_string(i) + "}");
        // sent already includes the reply, so the first wait comes at i = 998, when sent reaches
        // 1000. The last pass always waits, which takes in the remainder.
        if (++sent % 1000 != 0 && i + 1 < runs) continue;
        ASSERT_TRUE(until([&] { return arrived() >= sent; }));
    }
    EXPECT_LE(socket.received.size(), kArenaInboxLimits.count);

    ArenaSocket arenaSide;
    // The texts gathered so far go over with the connection, so the arena's own socket can hand
    // them out below.
    ASSERT_TRUE(handOverSocket(*app, arenaSide));
    const std::vector<Json> texts = arenaSide.drain(SIZE_MAX);
    ASSERT_GE(texts.size(), 2u);
    // The reply was sent first and keeps its place in front. The last text is the newest state,
    // whose z is the final loop value, runs - 1.
    EXPECT_EQ(texts.front()["t"], "potion_ranges");
    EXPECT_EQ(texts.back()["z"], runs - 1);
    EXPECT_TRUE(log.contains("Arena-WS Eingang"));
}
