#include "app/tasks.h"
#include "pages/camp/camp_page.h"
#include "pages/market/market_page.h"
#include "pages/page_common.h"
#include "pages/web/web_page.h"
#include "screens/main_frame.h"
#include "tests/fakes/drawn_text.h"
#include "tests/fakes/slow_frames.h"
#include "tests/screens/screens_support.h"
#include "ui/localization.h"
#include "ui/widgets.h"
#include "ui/texture_cache.h"
#include "ui/torch.h"
#include "tests/fakes/fake_textures.h"

#include "screens/loader_screen.h"
#include "screens/login_screen.h"
#include "tests/fakes/http_environment.h"

#include <imgui_internal.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <mutex>
#include <sstream>

using screentest::pollUntil;
using screentest::ScreenTest;
using testsupport::readText;
using testsupport::writeText;

TEST(PageParam, FirstPageParameterAtStartOrAfterAmpersand) {
    struct Case {
        const char* query;
        const char* key;
    } cases[] = {
        {"page=liga", "liga"},
        {"page=markt&cat=items", "markt"},
        {"x=1&page=bank", "bank"},
        {"page=", ""},
        {"", ""},
        {"page", ""},
        {"subpage=bank&page=rank", ""}, // the first "page=" ends a longer name: no later one is tried
        {"page=a&page=b", "a"},
    };
    for (const Case& c : cases) EXPECT_EQ(pageParam(c.query), c.key) << c.query;
}

TEST(UnwrapReply, JsonMemberOnlyWhenItIsAnObject) {
    struct Case {
        const char* reply;
        const char* expected;
    } cases[] = {
        {R"({"ok":false,"json":{"a":1}})", R"({"a":1})"},
        {R"({"ok":true,"json":"text"})", R"({"json":"text","ok":true})"},
        {R"({"ok":true})", R"({"ok":true})"},
        {R"([1,2])", R"([1,2])"},
        {R"(null)", R"(null)"},
    };
    for (const Case& c : cases) EXPECT_EQ(unwrapReply(Json::parse(c.reply)), Json::parse(c.expected)) << c.reply;
}

class MainFrameTest : public ScreenTest {
protected:
    // One headless frame (the member "frame" is the hub).
    void frame_(const std::function<void()>& body) { HeadlessUiTest::frame(body); }
    void SetUp() override {
        ScreenTest::SetUp();
        frame = std::make_unique<MainFrame>(*app);
    }
    void TearDown() override {
        frame.reset();
        ScreenTest::TearDown();
    }
    std::unique_ptr<MainFrame> frame;

    // A broken settings file "{mine" at outside, written an hour ago, that the settings path names
    // through a symbolic or a hard link; its time.
    std::filesystem::file_time_type settingsLinkedTo(const std::filesystem::path& outside, bool hard) {
        namespace fs = std::filesystem;
        writeText(outside, "{mine");
        const auto written = fs::last_write_time(outside) - std::chrono::hours(1);
        fs::last_write_time(outside, written);
        const fs::path settings = app->config.settings_path;
        fs::remove(settings);
        if (hard) fs::create_hard_link(outside, settings);
        else fs::create_symlink(outside, settings);
        return written;
    }
};

TEST_F(MainFrameTest, RouterSelectsPagesAndActions) {
    struct Case {
        const char* query;
        int page;
        bool native;
    } cases[] = {
        {"page=markt&cat=items", 2, true}, {"page=inventar", 2, true},   {"page=auktionshaus", 2, true},
        {"page=liga", 1, true},            {"page=soeldner&x=1", 1, true}, {"page=bank", 3, true},
        {"page=katakomben", 4, true},      {"page=profil", 4, true},       {"page=rank", 5, true},
        {"page=rangliste", 5, true},       {"page=editor", 6, true},       {"page=schmied", 0, true},
        {"page=lager", 0, true},           {"page=hilfe", 7, false},       {"", 7, false},
        {"page=Markt", 7, false},
    };
    for (const Case& c : cases) {
        frame->page = 3;
        EXPECT_EQ(frame->openPage(c.query), c.native) << c.query;
        EXPECT_EQ(frame->page, c.page) << c.query;
    }
    EXPECT_TRUE(frame->marketPage->showAuction); // the last market route was the auction house
    // The camp refresh starts its requests.
    EXPECT_TRUE(frame->campPage->snapshotReply.valid());
}

// A server page's GET form may open a native page with its values: the market takes its category
// from the query. A field that took a typed password is sent to the server as typed, and no line
// about the market's requests shows it, in the log file or on standard error: neither its first
// load nor its later ones, nor an action it posts.
TEST_F(MainFrameTest, APasswordAFormHandsToANativePageNeverReachesTheLog) {
    const Json form = {{"t", "form"},
                       {"q", "page=markt"},
                       {"c", Json::array({
                                 {{"t", "btn"}, {"label", "Los"}, {"sub", 1}, {"name", "do"}, {"v", "go"}},
                                 {{"t", "in"}, {"type", "password"}, {"name", "cat"}, {"v", "TYPEDPW0815"}},
                             })}};
    web.on("GET", "api/client/page.php?page=formular", fakes::Reply{200, Json{{"ok", true}, {"doc", Json::array({form})}}.dump()});
    web.on("GET", "api/client/markt.php", fakes::Reply{.dropConnection = true});
    web.on("POST", "api/client/page.php?page=markt", fakes::Reply{.dropConnection = true});
    frame->page = 7;
    frame->webPage->navigate("page=formular");
    ASSERT_TRUE(pollUntil([&] { frame_([&] { frame->webPage->draw(780); }); }, [&] { return frame->webPage->isLoaded(); }));

    testsupport::LogCapture log;
    testing::internal::CaptureStderr();
    click(ImVec2(14, 14), [&] {
        frame->webPage->draw(780);
        return false;
    });
    EXPECT_EQ(frame->page, 2);
    MarketPage& market = *frame->marketPage;
    const auto settle = [&] {
        return pollUntil([&] { frame_([&] { market.pollReplies(); }); }, [&] { return !market.busy(); });
    };
    const bool settled = settle() && (market.fetch(), settle()) && (market.postAction({{"action", "buy"}}), settle());
    const std::string standardError = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(settled);

    const auto fetched = web.last("api/client/markt.php");
    ASSERT_TRUE(fetched);
    EXPECT_EQ(fetched->param("cat"), "TYPEDPW0815");
    const auto posted = web.last("api/client/page.php");
    ASSERT_TRUE(posted);
    EXPECT_EQ(posted->param("cat"), "TYPEDPW0815");
    for (const std::string& text : {log.text(), standardError}) {
        EXPECT_NE(text.find("markt.php?view=merchant&cat=*** -> "), std::string::npos) << text;
        EXPECT_NE(text.find("page.php?page=markt&cat=*** -> "), std::string::npos) << text;
        EXPECT_EQ(text.find("TYPEDPW0815"), std::string::npos) << text;
    }
}

// A password the player typed into a server page's field, echoed back by the server in a link
// under the field's name and clicked later: the server is sent it as typed, and no line in the log
// file or on standard error shows it, whether the link opens the market or another server page.
TEST_F(MainFrameTest, ATypedPasswordTheServerEchoesInALinkNeverReachesTheLog) {
    const Json form = {{"t", "form"},
                       {"m", "post"},
                       {"c", Json::array({
                                 {{"t", "btn"}, {"label", "Los"}, {"sub", 1}, {"name", "do"}, {"v", "go"}},
                                 {{"t", "in"}, {"type", "password"}, {"name", "cat"}},
                             })}};
    web.on("GET", "api/client/page.php?page=konto", fakes::Reply{200, Json{{"ok", true}, {"doc", Json::array({form})}}.dump()});
    web.on("GET", "api/client/markt.php", fakes::Reply{.dropConnection = true});
    web.on("GET", "api/client/page.php?page=hilfe", fakes::Reply{.dropConnection = true});
    struct Case {
        const char* what;
        const char* typed;
        const char* page; // where the echoed link leads
        std::string line; // the transport's line about the link's request
    } cases[] = {
        {"to the market", "TYPEDPW0815", "markt", "markt.php?view=merchant&cat=*** -> "},
        {"to a server page", "TIPPPW4711", "hilfe", "page.php?page=hilfe&cat=*** -> "},
    };
    ImGuiIO& io = ImGui::GetIO();
    io.KeyMap[ImGuiKey_Tab] = 258;
    WebPage& web_ = *frame->webPage;
    MarketPage& market = *frame->marketPage;
    auto drawWeb = [&] { frame_([&] { web_.draw(780); }); };
    auto clickFirst = [&] {
        click(ImVec2(14, 14), [&] {
            web_.draw(780);
            return false;
        });
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string link = std::string("page=") + c.page + "&cat=" + c.typed;
        const Json echoed = {{"t", "a"}, {"q", link}, {"c", Json::array({{{"t", "text"}, {"r", Json::array({{{"x", "Weiter"}}})}}})}};
        web.on("POST", "api/client/page.php?page=konto", fakes::Reply{200, Json{{"ok", true}, {"doc", Json::array({echoed})}}.dump()});
        frame->page = 7;
        web_.navigate("page=konto");
        ASSERT_TRUE(pollUntil(drawWeb, [&] { return web_.isLoaded(); }));

        testsupport::LogCapture log;
        testing::internal::CaptureStderr();
        // Tab into the password field, type, send.
        io.KeysDown[258] = true;
        drawWeb();
        io.KeysDown[258] = false;
        drawWeb();
        io.AddInputCharactersUTF8(c.typed);
        drawWeb();
        clickFirst();
        const bool answered = pollUntil(drawWeb, [&] { return web_.isLoaded() && !web_.busy(); });
        // Later, the link the server wrote the value into.
        clickFirst();
        const bool followed =
            pollUntil([&] { frame_([&] { c.page == std::string("markt") ? market.pollReplies() : web_.draw(780); }); },
                      [&] { return c.page == std::string("markt") ? frame->page == 2 && !market.busy() : !web_.error().empty(); });
        const std::string standardError = testing::internal::GetCapturedStderr();
        ASSERT_TRUE(answered);
        ASSERT_TRUE(followed);

        const auto posted = web.last("api/client/page.php?page=konto");
        ASSERT_TRUE(posted);
        EXPECT_EQ(posted->field("cat"), c.typed);
        const auto asked = web.last(c.page == std::string("markt") ? "api/client/markt.php" : "api/client/page.php");
        ASSERT_TRUE(asked) << log.text();
        if (c.page != std::string("markt")) EXPECT_EQ(asked->param("page"), "hilfe");
        EXPECT_EQ(asked->param("cat"), c.typed);
        for (const std::string& text : {log.text(), standardError}) {
            EXPECT_NE(text.find(c.line), std::string::npos) << text;
            EXPECT_EQ(text.find(c.typed), std::string::npos) << text;
        }
    }
}

TEST_F(MainFrameTest, ArenaAndLogoutRoutesLeaveThePage) {
    frame->page = 4;
    EXPECT_TRUE(frame->openPage("page=arena"));
    EXPECT_EQ(frame->page, 4);
    ASSERT_TRUE(app->requestedLoaderLeague.has_value());
    EXPECT_EQ(*app->requestedLoaderLeague, 0);
    EXPECT_EQ(app->requestedScreen, 2);

    EXPECT_TRUE(frame->openPage("page=logout"));
    EXPECT_EQ(frame->page, 4);
    EXPECT_TRUE(app->logoutRequested);
    app->applyPendingChanges();
    EXPECT_TRUE(app->logoutReply.has_value());
}

TEST_F(MainFrameTest, CurrentPageOfTabs) {
    struct Case {
        int page;
        const char* web;
        const char* tab;
        bool current;
    } cases[] = {
        {0, "", "page=lager", true},           {2, "", "page=markt&cat=items", true},
        {1, "", "page=liga", true},            {7, "page=soeldner", "page=liga", true},
        {7, "page=hilfe", "page=liga", false}, {7, "page=admin", "page=admin", true},
        {3, "", "page=admin", false},          {6, "", "page=editor", true},
        {5, "", "page=rank", true},            {4, "", "page=katakomben", true},
    };
    for (const Case& c : cases) {
        frame->page = c.page;
        frame->webPage->navigate(c.web);
        EXPECT_EQ(frame->isCurrentPage(c.tab), c.current) << c.page << " " << c.web << " " << c.tab;
    }
}

// An administrator's bar has ADMIN between EDITOR and LOGOUT, in nine equal tabs; a click on it
// shows the server's page of that name in the hub. Without the right the eighth of eight is LOGOUT.
TEST_F(MainFrameTest, AdministratorsTabOpensTheServersPage) {
    struct Case {
        bool admin;
        int tab;
        int tabs;
        int page;        // shown after the click
        const char* web; // the web page's key then, empty when it was not asked
        bool logout;
    } cases[] = {
        {true, 7, 9, 7, "admin", false}, {true, 8, 9, 0, "", true},  {true, 6, 9, 6, "", false},
        {false, 7, 8, 0, "", true},      {false, 6, 8, 6, "", false},
    };
    float z = 1;
    frame_([&] { z = uiZoom(); });
    const float width = ImGui::GetIO().DisplaySize.x - 20;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.admin) + " tab " + std::to_string(c.tab));
        frame = std::make_unique<MainFrame>(*app);
        app->session.isAdmin = c.admin;
        app->logoutRequested = false;
        click(ImVec2((float(c.tab) + 0.5f) * width / float(c.tabs), 17 * z), [&] {
            frame->drawNav(0, 0, width);
            return false;
        });
        EXPECT_EQ(frame->page, c.page);
        EXPECT_EQ(frame->webPage->currentPage(), c.web);
        EXPECT_EQ(app->logoutRequested, c.logout);
    }
}

TEST_F(MainFrameTest, ZoomStepsClampAndPersistKeepingOtherKeys) {
    writeText(app->config.settings_path, R"({"language":"en","content_zoom":1.0})");
    const float expected[] = {1.1f, 1.2f, 1.3f, 1.4f, 1.5f, 1.6f, 1.6f};
    for (float e : expected) {
        frame->stepZoom(+1);
        EXPECT_FLOAT_EQ(frame->contentZoom, e);
    }
    Json saved = Json::parse(readText(app->config.settings_path));
    EXPECT_EQ(saved["language"], "en");
    EXPECT_NEAR(saved["content_zoom"].get<double>(), 1.6, 1e-6);
    frame->stepZoom(0);
    EXPECT_FLOAT_EQ(frame->contentZoom, 1.0f);

    // At the bottom nothing changes and nothing is written.
    frame->contentZoom = 0.8f;
    writeText(app->config.settings_path, "{}");
    frame->stepZoom(-1);
    EXPECT_EQ(readText(app->config.settings_path), "{}");
}

// Zoom keys held with Control on slow frames, fed through the input queue as the window feeds it:
// a held key steps on as the keyboard repeats it, Control held or not (the keyboard never repeats
// Control); a tap across two frames steps once.
TEST_F(MainFrameTest, ZoomKeysHeldWithControlRepeat) {
    struct Case {
        const char* what;
        int key;
        double held;      // seconds the key is down
        double frame;     // seconds a frame takes
        float from, zoom; // content zoom before and after
    } cases[] = {
        {"Ctrl+= held 2.5 s at 8 frames a second", GLFW_KEY_EQUAL, 2.5, 1.0 / 8, 1.0f, 1.6f},
        {"Ctrl+keypad minus held 2.5 s", GLFW_KEY_KP_SUBTRACT, 2.5, 1.0 / 8, 1.6f, 0.8f},
        {"Ctrl+- held 2.5 s at 3 frames a second", GLFW_KEY_MINUS, 2.5, 1.0 / 3, 1.3f, 0.8f},
        {"Ctrl+= down across two frames at 3 a second, too short to repeat", GLFW_KEY_EQUAL, 0.6, 1.0 / 3, 1.0f, 1.1f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        keyqueue::install(nullptr);
        frame->contentZoom = c.from;
        slowinput::Player player;
        player.holdKey(c.key, c.held, GLFW_KEY_LEFT_CONTROL);
        ImGuiIO& io = ImGui::GetIO();
        // Starts between two frames, as a player's press does.
        for (double t = c.frame / 2; (!player.done() || io.KeysDown[GLFW_KEY_LEFT_CONTROL]) && t < 10; t += c.frame) {
            player.deliverUntil(t);
            io.DeltaTime = float(c.frame);
            keyqueue::beginFrame();
            ImGui::NewFrame();
            frame->draw(io.DeltaTime);
            ImGui::Render();
        }
        EXPECT_FLOAT_EQ(frame->contentZoom, c.zoom);
    }
}

// Typing while no field takes it, at a player's pace on frames five times a second, then a click on
// the zoom's plus: the click acts within a few frames of reaching the window however much was
// typed before it (before, each typed key held it back a frame: 100 characters, 20 s).
TEST_F(MainFrameTest, AClickAfterTypingThatNothingTakesActsWithinAFewFrames) {
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    const ImVec2 plus(display.x - ImGui::GetStyle().ScrollbarSize - 8 - 114 + 100, display.y - 30 + 11);
    const std::string line = "ave gladiator, wer kaempft heute in der arena von ostrel? ich warte am tor seit zehn minuten 1234567";
    struct Case {
        const char* what;
        std::string typed;
    } cases[] = {
        {"one character", "a"},
        {"a line of 100 characters", line.substr(0, 100)},
        {"one key 100 times", std::string(100, 'x')},
    };
    ASSERT_EQ(cases[1].typed.size(), 100u);
    constexpr double kFrame = 0.2;
    ImGuiIO& io = ImGui::GetIO();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        keyqueue::install(nullptr);
        frame->contentZoom = 1.0f;
        slowinput::Player player;
        player.type(c.typed);
        const double clickAt = player.next();
        player.click(plus);
        const auto step = [&] {
            io.DeltaTime = float(kFrame);
            keyqueue::beginFrame();
            ImGui::NewFrame();
            EXPECT_FALSE(io.WantTextInput) << "no field takes the typing";
            frame->draw(io.DeltaTime);
            ImGui::Render();
        };
        int acted = 0;
        for (int n = 1; n < 400 && acted == 0; ++n) {
            player.deliverUntil(n * kFrame);
            step();
            if (frame->contentZoom > 1.05f) acted = n;
        }
        ASSERT_GT(acted, 0) << "the click never acted";
        EXPECT_LE(acted - slowinput::stepHanding(clickAt, kFrame) + 1, 3) << "frames from the click to its effect";
        for (int i = 0; i < 3; ++i) step(); // what the queue still holds
        EXPECT_FLOAT_EQ(frame->contentZoom, 1.1f) << "one click, one step";
    }
    io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
}

// The zoom widget explains itself over each of its buttons, also over one that is disabled at the
// end of the range; beside the widget nothing.
TEST_F(MainFrameTest, ZoomTooltipOverEveryButton) {
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    const float left = display.x - ImGui::GetStyle().ScrollbarSize - 8 - 114, middle = display.y - 30 + 11;
    struct Case {
        const char* what;
        float zoom;
        ImVec2 pointer;
        bool tooltip;
    } cases[] = {
        {"over a disabled plus", 1.6f, ImVec2(left + 100, middle), true},
        {"over a disabled minus", 0.8f, ImVec2(left + 14, middle), true},
        {"over the percentage", 1.0f, ImVec2(left + 57, middle), true},
        {"over an enabled plus", 1.0f, ImVec2(left + 100, middle), true},
        {"left of the widget", 1.0f, ImVec2(left - 20, middle), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        frame->contentZoom = c.zoom;
        ImGui::GetIO().MousePos = c.pointer;
        bool shown = false;
        for (int i = 0; i < 3; ++i) // the pointer's window is found from the frame before
            frame_([&] {
                frame->drawZoom();
                shown = false;
                for (ImGuiWindow* w : GImGui->Windows)
                    if (std::strncmp(w->Name, "##Tooltip", 9) == 0 && w->Active) shown = true;
            });
        EXPECT_EQ(shown, c.tooltip);
    }
    ImGui::GetIO().MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
}

// The loader takes comments; the zoom save read without them and left only its own key.
TEST_F(MainFrameTest, ZoomAndSkinKeepAHandWrittenFileAndNameTheirKeptCopies) {
    testsupport::LogCapture log;
    writeText(app->config.settings_path, "// mine\n{\"language\":\"en\", /* loud */ \"music_volume\": 40}");
    frame->contentZoom = 1.0f;
    frame->stepZoom(+1);
    frame->darkSkin = true;
    frame->setSkin();
    Json saved = Json::parse(readText(app->config.settings_path));
    EXPECT_EQ(saved["language"], "en");
    EXPECT_EQ(saved["music_volume"], 40);
    EXPECT_EQ(saved["brisel_skin"], "dark");
    EXPECT_NEAR(saved["content_zoom"].get<double>(), 1.1, 1e-6);

    for (const char* broken : {"{one", "{two"}) {
        writeText(app->config.settings_path, broken);
        frame->stepZoom(+1);
    }
    EXPECT_EQ(readText(app->config.settings_path + ".bad"), "{one");
    EXPECT_EQ(readText(app->config.settings_path + ".bad.2"), "{two");
    EXPECT_TRUE(log.contains("gesichert als " + app->config.settings_path + ".bad.2"));
}

// The settings file may be a link to a file elsewhere (a player's own set of dotfiles): a broken
// one is kept aside as the link itself, and what it points to keeps its bytes and its time.
TEST_F(MainFrameTest, KeepingALinkedSettingsFileAsideChangesNothingOutsideItsFolder) {
    namespace fs = std::filesystem;
    testsupport::TempFolder elsewhere;
    const fs::path outside = elsewhere / "vorlane.json";
    const auto written = settingsLinkedTo(outside, false);
    const fs::path settings = app->config.settings_path;

    testsupport::LogCapture log;
    frame->contentZoom = 1.0f;
    frame->stepZoom(+1);

    EXPECT_EQ(readText(outside), "{mine");
    EXPECT_EQ(fs::last_write_time(outside), written);
    EXPECT_EQ(std::distance(fs::directory_iterator(elsewhere.path()), fs::directory_iterator()), 1);
    fs::path kept = settings;
    kept += ".bad";
    ASSERT_TRUE(fs::is_symlink(kept));
    EXPECT_EQ(fs::read_symlink(kept), outside);
    EXPECT_TRUE(log.contains("gesichert als " + kept.string()));
    EXPECT_FALSE(fs::is_symlink(settings)) << "the fresh file replaced the link";
    EXPECT_NEAR(Json::parse(readText(settings))["content_zoom"].get<double>(), 1.1, 1e-6);
}

// A settings file that is a hard link to a file elsewhere: the kept copy holds its bytes, not a
// further name of that file, and the file outside keeps its bytes and its time.
TEST_F(MainFrameTest, KeepingAHardLinkedSettingsFileAsideLeavesTheOutsideFileAsItWas) {
    namespace fs = std::filesystem;
    testsupport::TempFolder elsewhere;
    const fs::path outside = elsewhere / "vorlane.json";
    const auto written = settingsLinkedTo(outside, true);
    const fs::path settings = app->config.settings_path;

    testsupport::LogCapture log;
    frame->contentZoom = 1.0f;
    frame->stepZoom(+1);

    fs::path kept = settings;
    kept += ".bad";
    EXPECT_EQ(readText(outside), "{mine");
    EXPECT_EQ(fs::last_write_time(outside), written);
    EXPECT_EQ(fs::hard_link_count(outside), 1u) << "no name of the outside file is left in the folder";
    ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(kept)));
    EXPECT_FALSE(fs::equivalent(kept, outside));
    EXPECT_EQ(readText(kept), "{mine");
    EXPECT_TRUE(log.contains("gesichert als " + kept.string()));
    EXPECT_NEAR(Json::parse(readText(settings))["content_zoom"].get<double>(), 1.1, 1e-6);

    // Kept once: the same bytes found again are not kept a second time.
    writeText(settings, "{mine");
    frame->stepZoom(+1);
    kept += ".2";
    EXPECT_FALSE(fs::exists(fs::symlink_status(kept)));
}

TEST_F(MainFrameTest, DisplaySettingsLoadTolerantly) {
    struct Case {
        const char* file;
        bool dark;
        float zoom;
    } cases[] = {
        {R"({"brisel_skin":"dark","content_zoom":2.5})", true, 1.6f},
        {R"({"brisel_skin":"Dark","content_zoom":0.3})", false, 0.8f},
        {R"({"content_zoom":1.23})", false, 1.23f},
        {R"({"brisel_skin":7,"content_zoom":"x"})", false, 1.0f},
        {R"(not json)", false, 1.0f},
    };
    for (const Case& c : cases) {
        writeText(app->config.settings_path, c.file);
        MainFrame f(*app);
        EXPECT_EQ(f.darkSkin, c.dark) << c.file;
        EXPECT_NEAR(f.contentZoom, c.zoom, 1e-5) << c.file;
    }
    writeText(app->config.settings_path, R"({"content_zoom":1.23})");
    MainFrame f(*app);
    f.stepZoom(+1);
    EXPECT_FLOAT_EQ(f.contentZoom, 1.3f);
}

// The skin and the zoom change at once even when their file cannot be written; that passes
// without a line, and the file (here a folder in the way) stays as it was.
TEST_F(MainFrameTest, SkinAndZoomThatCannotBeSavedLeaveNoLine) {
    writeText(app->config.settings_path + "/inside", "x");
    testsupport::LogCapture log;
    frame->contentZoom = 1.0f;
    frame->stepZoom(+1);
    EXPECT_FLOAT_EQ(frame->contentZoom, 1.1f);
    frame->darkSkin = true;
    frame->setSkin();
    ASSERT_TRUE(pollUntil([&] { frame->pollApplication(); }, [&] { return !frame->skinReply.valid(); }));
    EXPECT_EQ(readText(app->config.settings_path + "/inside"), "x");
    EXPECT_EQ(log.text(), "");
}

TEST_F(MainFrameTest, SkinSwitchPersistsAndTellsTheWebSite) {
    writeText(app->config.settings_path, "{broken");
    frame->darkSkin = true;
    frame->setSkin();
    Json saved = Json::parse(readText(app->config.settings_path));
    EXPECT_EQ(saved, Json({{"brisel_skin", "dark"}}));
    EXPECT_EQ(readText(app->config.settings_path + ".bad"), "{broken");
    frame->setSkin(); // still pending: no second request
    ASSERT_TRUE(pollUntil([&] { frame->pollApplication(); }, [&] { return !frame->skinReply.valid(); }));
    EXPECT_EQ(web.count("index.php"), 1u);
    EXPECT_EQ(web.last("index.php")->param("brisel_skin"), "dark");
}

TEST_F(MainFrameTest, HeaderAndFooterValuesComeFromTheCampRequests) {
    web.on("GET", "api/arena_client_lager.php",
           fakes::Reply{200, R"({"ok":true,"frame":{"username":"srv","rank":5,"silver":12.5,"gold":3,"is_admin":true,
"footer_registered":900,"footer_online":"12"}})"});
    web.on("GET", "api/client/lager_extra.php",
           fakes::Reply{200, R"({"ok":true,"jackpot":99.5,"unread_messages":3,"halloween":{"event":true}})"});
    frame->campPage->refresh();
    ASSERT_TRUE(pollUntil([&] { frame->campPage->tick(); },
                          [&] { return !frame->campPage->snapshotReply.valid() && !frame->campPage->extraReply.valid(); }));
    EXPECT_EQ(app->session.rank, 5);
    EXPECT_EQ(app->session.username, "srv");
    EXPECT_TRUE(app->session.isAdmin);
    EXPECT_TRUE(app->session.eventActive);
    EXPECT_EQ(frame->campPage->snapshot.footer_registered, 900);
    // A count sent as text is a member of the wrong type: it reads as missing.
    EXPECT_EQ(frame->campPage->snapshot.footer_online, 0);
    EXPECT_DOUBLE_EQ(frame->campPage->extra.jackpot, 99.5);
    EXPECT_EQ(frame->campPage->extra.unread_messages, 3);
}

// Two purchases in one visit of the market: each asks the camp to refresh, and the camp's reply
// to the first waits untaken while the market shows. The camp and the header's purse then show
// the state after the second purchase, from a load the server received after it.
TEST_F(MainFrameTest, AfterTwoPurchasesTheCampShowsTheSecond) {
    auto campState = [&](int silver, const char* weapons) {
        web.on("GET", "api/arena_client_lager.php",
               fakes::Reply{200, std::string(R"({"ok":true,"character_id":1,"weapon_items":[)") + weapons +
                                     R"(],"frame":{"username":"tester","silver":)" + std::to_string(silver) + "}}"});
    };
    web.on("GET", "api/client/lager_extra.php", fakes::Reply{200, R"({"ok":true})"});
    web.on("GET", "api/client/markt.php", fakes::Reply{200, R"({"ok":true})"});
    web.on("POST", "api/client/page.php?page=markt", fakes::Reply{200, R"({"ok":true})"});
    campState(5000, "");
    auto hub = [&] {
        ImGui::NewFrame();
        frame->draw(1.0f / 60);
        ImGui::Render();
    };
    CampPage& camp = *frame->campPage;
    MarketPage& market = *frame->marketPage;
    ASSERT_TRUE(frame->openPage("page=lager"));
    ASSERT_TRUE(pollUntil(hub, [&] { return camp.loaded && !camp.snapshotReply.valid() && !camp.extraReply.valid(); }));
    EXPECT_DOUBLE_EQ(app->session.silver, 5000);
    ASSERT_TRUE(frame->openPage("page=markt"));
    ASSERT_TRUE(pollUntil(hub, [&] { return !market.busy(); }));

    // The first purchase: its camp reply comes in and waits, untaken, while the market shows.
    campState(2600, R"({"inventory_id":21,"name":"Gladius"})");
    market.postAction({{"action", "buy"}, {"id", "1"}});
    ASSERT_TRUE(pollUntil(hub, [&] { return !market.busy() && tasks::ready(camp.snapshotReply); }));
    // The second purchase.
    campState(200, R"({"inventory_id":21,"name":"Gladius"},{"inventory_id":22,"name":"Spatha"})");
    market.postAction({{"action", "buy"}, {"id", "2"}});
    ASSERT_TRUE(pollUntil(hub, [&] { return !market.busy(); }));

    ASSERT_TRUE(frame->openPage("page=lager"));
    const bool shown = pollUntil(hub, [&] { return camp.snapshot.weapon_items.size() == 2 && !camp.snapshotReply.valid(); });
    EXPECT_TRUE(shown) << camp.snapshot.weapon_items.size();
    EXPECT_DOUBLE_EQ(app->session.silver, 200);

    // The server: both purchases, and a load of the camp after the second.
    const std::vector<fakes::RecordedRequest> asked = web.requests();
    std::vector<std::string> purchases;
    size_t second = 0, campLoadAfter = 0;
    for (size_t i = 0; i < asked.size(); ++i) {
        if (asked[i].method == "POST" && asked[i].path == "api/client/page.php") {
            purchases.push_back(asked[i].body);
            second = i;
        }
        if (asked[i].method == "GET" && asked[i].path == "api/arena_client_lager.php" && second && i > second) ++campLoadAfter;
    }
    EXPECT_EQ(purchases, (std::vector<std::string>{"action=buy&id=1", "action=buy&id=2"}));
    EXPECT_GE(campLoadAfter, 1u);
}

// Three purchases in one visit of the market, against a server that answers every load with the
// purse it holds when the load comes in. Each purchase asks the camp to refresh, and the camp's
// reply waits untaken while the market shows; taken at the next purchase, it is older than the
// market's own reply and leaves the header's purse alone. The header shows each purchase's purse
// as soon as the market has it, and the camp opened afterwards the last.
TEST_F(MainFrameTest, TheHeaderShowsThePurseOfEachPurchaseOfAVisit) {
    std::mutex mutex;
    int bought = 0; // purchases the server has booked
    const double purses[] = {612345.50, 611111.25, 609877.00, 608642.75};
    auto purse = [&] {
        std::lock_guard<std::mutex> lock(mutex);
        return purses[bought];
    };
    web.onHandler("GET", "api/arena_client_lager.php", [&](const fakes::RecordedRequest&) {
        return fakes::Reply{200, R"({"ok":true,"character_id":1,"frame":{"username":"tester","silver":)" +
                                     Json(purse()).dump() + "}}"};
    });
    web.on("GET", "api/client/lager_extra.php", fakes::Reply{200, R"({"ok":true})"});
    web.onHandler("GET", "api/client/markt.php", [&](const fakes::RecordedRequest&) {
        return fakes::Reply{200, Json{{"ok", true}, {"silver", purse()}}.dump()};
    });
    web.onHandler("POST", "api/client/page.php?page=markt", [&](const fakes::RecordedRequest&) {
        std::lock_guard<std::mutex> lock(mutex);
        bought = std::min(bought + 1, 3);
        return fakes::Reply{200, R"({"ok":true})"};
    });
    auto hub = [&] {
        ImGui::NewFrame();
        frame->draw(1.0f / 60);
        ImGui::Render();
    };
    // The purse as the header draws it, in either skin's colour.
    auto headerShows = [&](double silver) {
        const std::string value = fakes::withoutBlanks(formatNumber(silver, 2));
        for (ImU32 colour : {0xFFE8DED8u, 0xFFA4C8D8u})
            if (fakes::drawnText(colour).find(value) != std::string::npos) return true;
        return false;
    };
    CampPage& camp = *frame->campPage;
    MarketPage& market = *frame->marketPage;
    ASSERT_TRUE(frame->openPage("page=lager"));
    ASSERT_TRUE(pollUntil(hub, [&] { return camp.loaded && !camp.snapshotReply.valid() && !camp.extraReply.valid(); }));
    ASSERT_TRUE(frame->openPage("page=markt"));
    ASSERT_TRUE(pollUntil(hub, [&] { return !market.busy(); }));
    EXPECT_DOUBLE_EQ(app->session.silver, purses[0]);

    for (int k = 1; k <= 3; ++k) {
        market.postAction({{"action", "buy"}, {"id", std::to_string(k)}});
        // The market's reload, then the camp's reply to the refresh it asked for, left untaken.
        ASSERT_TRUE(pollUntil(hub, [&] { return !market.busy() && tasks::ready(camp.snapshotReply); })) << k;
        hub();
        EXPECT_DOUBLE_EQ(app->session.silver, purses[k]) << "after purchase " << k;
        EXPECT_TRUE(headerShows(purses[k])) << "after purchase " << k;
    }
    ASSERT_TRUE(frame->openPage("page=lager"));
    ASSERT_TRUE(pollUntil(hub, [&] { return !camp.snapshotReply.valid() && !camp.extraReply.valid(); }));
    hub();
    EXPECT_DOUBLE_EQ(app->session.silver, purses[3]);
    EXPECT_TRUE(headerShows(purses[3]));

    // The server: the three purchases, each followed by a load of the market and of the camp.
    std::vector<std::string> asked;
    for (const fakes::RecordedRequest& r : web.requests())
        if (r.method == "POST") asked.push_back(r.body);
        else if (r.path == "api/client/markt.php" || r.path == "api/arena_client_lager.php") asked.push_back(r.path);
    const std::vector<std::string> expected = {
        "api/arena_client_lager.php", "api/client/markt.php",
        "action=buy&id=1", "api/client/markt.php", "api/arena_client_lager.php",
        "action=buy&id=2", "api/client/markt.php", "api/arena_client_lager.php",
        "action=buy&id=3", "api/client/markt.php", "api/arena_client_lager.php",
        "api/arena_client_lager.php"};
    EXPECT_EQ(asked, expected);
}

TEST_F(MainFrameTest, DestroyingTheHubDoesNotWaitForHangingCampLoads) {
    fakes::Reply hang{200, R"({"ok":true})"};
    hang.delayMs = 20000;
    web.on("GET", "api/arena_client_lager.php", hang);
    web.on("GET", "api/client/lager_extra.php", hang);
    frame->page = 0;
    ImGui::NewFrame();
    frame->draw(1.0f / 60);
    ImGui::Render();
    ASSERT_TRUE(frame->campPage->snapshotReply.valid());
    ASSERT_TRUE(frame->campPage->extraReply.valid());
    const auto start = std::chrono::steady_clock::now();
    frame.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

// A stand-in browser on PATH that writes down every address it is asked to open.
class OpenedAddresses {
public:
    explicit OpenedAddresses(const testsupport::TempFolder& dir)
        : log_(dir / "opened.txt"), path_("PATH", (dir / "bin").string() + ":/usr/bin:/bin") {
        writeText(dir / "bin/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + log_.string() + "'\n");
        std::filesystem::permissions(dir / "bin/xdg-open", std::filesystem::perms::owner_all);
    }
    // The addresses opened so far, once count of them have arrived.
    std::vector<std::string> wait(size_t count) const {
        std::vector<std::string> lines;
        pollUntil([&] { lines = read(); }, [&] { return lines.size() >= count; });
        return lines;
    }

private:
    std::vector<std::string> read() const {
        std::vector<std::string> lines;
        std::istringstream in(readText(log_));
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    std::filesystem::path log_;
    testsupport::ScopedEnv path_;
};

// The legal links open the site's pages beside the web base, whatever form the base has; the
// header's community link is the login screen's.
TEST_F(MainFrameTest, FooterAndHeaderLinksOpenTheSiteAddresses) {
    // The footer's clickable entries, found by moving the pointer along its text row.
    float z = 1;
    frame_([&] { z = uiZoom(); });
    const float row = 4 * z + 4;
    std::vector<float> centres;
    float runStart = -1;
    ImGuiID runId = 0;
    for (float x = 0; x <= 800; x += 2) {
        ImGuiID hovered = 0;
        ImGui::GetIO().MousePos = ImVec2(x, row);
        frame_([&] {
            frame->drawFooter(0, 0, 800);
            hovered = GImGui->HoveredId;
        });
        if (hovered != runId) {
            if (runId) centres.push_back((runStart + x) / 2);
            runStart = x;
            runId = hovered;
        }
    }
    ASSERT_GE(centres.size(), 4u);

    struct Case {
        std::string webBase;
        std::string root;
    } cases[] = {
        {web.baseUrl(), web.baseUrl()},
        {"http://127.0.0.1:8780/", "http://127.0.0.1:8780/"},
        {"https://127.0.0.1/public/game/", "https://127.0.0.1/public/"},
        {"https://127.0.0.1/game/index.php", "https://127.0.0.1/game/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.webBase);
        testsupport::TempFolder bin;
        OpenedAddresses opened(bin);
        app->config.web_base = c.webBase;
        const std::vector<std::string> pages = {"impressum.php", "agb.php", "datenschutz.php", "widerruf.php"};
        for (size_t i = 0; i < pages.size(); ++i) {
            click(ImVec2(centres[i], row), [&] {
                frame->drawFooter(0, 0, 800);
                return false;
            });
            // One at a time: the browsers start in parallel and would write in any order.
            const std::vector<std::string> lines = opened.wait(i + 1);
            ASSERT_EQ(lines.size(), i + 1);
            EXPECT_EQ(lines.back(), c.root + pages[i]);
        }
    }

    // The header's "[Discord]" opens the same address as the login screen's tab.
    const ImGuiID discord = ImHashStr("##hdr-discord", 0, ImHashStr("test"));
    ImVec2 at(-1, -1);
    for (float y = 0; y < 70 * z && at.x < 0; y += 3)
        for (float x = 400; x < 800 && at.x < 0; x += 4) {
            ImGuiID hovered = 0;
            ImGui::GetIO().MousePos = ImVec2(x, y);
            frame_([&] {
                frame->drawHeader(0, 0, 800);
                hovered = GImGui->HoveredId;
            });
            if (hovered == discord) at = ImVec2(x + 2, y + 1);
        }
    ASSERT_GE(at.x, 0);
    testsupport::TempFolder bin;
    OpenedAddresses opened(bin);
    click(at, [&] {
        frame->drawHeader(0, 0, 800);
        return false;
    });
    EXPECT_EQ(opened.wait(1), (std::vector<std::string>{kCommunityInvite}));
}

// The curtains reach 6 z over the page's edges, the gold skin's torches burn where they end, and
// the web page's box fits its content, at least about 480 z high.
TEST_F(MainFrameTest, CurtainsOverlapThePageAndTheWebBoxFitsItsContent) {
    fakes::FakeTextures textures;
    auto drawHub = [&] {
        ImGui::NewFrame();
        frame->draw(1.0f / 60);
        ImGui::Render();
    };
    drawHub(); // the skin's asset root is set by the frame
    const std::string leftPath = skinAsset("curtain-left.webp"), rightPath = skinAsset("curtain-right.webp");
    const std::vector<unsigned char> rgba(16 * 64 * 4, 255);
    const ImTextureID leftId = imTextureId(*setTexture(leftPath, rgba.data(), 16, 64));
    const ImTextureID rightId = imTextureId(*setTexture(rightPath, rgba.data(), 16, 64));

    const std::string tall = [] {
        std::string doc = R"({"ok":true,"doc":[)";
        for (int i = 0; i < 60; ++i) doc += std::string(i ? "," : "") + R"({"t":"h","text":"Zeile )" + std::to_string(i) + "\"}";
        return doc + "]}";
    }();
    web.on("GET", "api/client/page.php?page=hilfe", {200, R"({"ok":true,"doc":[{"t":"h","text":"Hilfe"}]})"});
    web.on("GET", "api/client/page.php?page=regeln", {200, tall});
    for (const char* query : {"page=hilfe", "page=regeln"}) {
        EXPECT_FALSE(frame->openPage(query));
        frame->webPage->navigate(query);
        ASSERT_TRUE(pollUntil([&] { drawHub(); }, [&] { return !frame->webPage->busy(); })) << query;
        drawHub();
        drawHub();

        const float z = uiZoom();
        ImGuiWindow* stage = ImGui::FindWindowByName("##brisel-stage");
        ASSERT_TRUE(stage);
        const float A = ImGui::GetIO().DisplaySize.x - ImGui::GetStyle().ScrollbarSize;
        const float W = 1135 * z, g = W > A + 1 ? 0.0f : std::floor((A - W) * 0.5f);
        const float L = stage->Pos.x + g + 42 * z, Wi = W - 84 * z, c = 78 * z, d = 6 * z, R = L + Wi - d;
        auto spanOf = [&](ImTextureID id) {
            ImVec2 span(FLT_MAX, -FLT_MAX);
            for (const ImDrawCmd& cmd : stage->DrawList->CmdBuffer) {
                if (cmd.TextureId != id || cmd.UserCallback) continue;
                for (unsigned i = 0; i < cmd.ElemCount; ++i) {
                    const float x = stage->DrawList->VtxBuffer[int(cmd.VtxOffset + stage->DrawList->IdxBuffer[int(cmd.IdxOffset + i)])].pos.x;
                    span = ImVec2(std::min(span.x, x), std::max(span.y, x));
                }
            }
            return span;
        };
        const ImVec2 left = spanOf(leftId), right = spanOf(rightId);
        EXPECT_FLOAT_EQ(left.x, L + d - c) << query;
        EXPECT_FLOAT_EQ(left.y, L + d) << query;
        EXPECT_FLOAT_EQ(right.x, R) << query;
        EXPECT_FLOAT_EQ(right.y, R + c) << query;
        ASSERT_EQ(torchCount(), 2) << query;
        EXPECT_FLOAT_EQ(torchCentre(0).x, L + d) << query;
        EXPECT_FLOAT_EQ(torchCentre(1).x, R) << query;

        ImGuiWindow* box = nullptr;
        for (ImGuiWindow* w : GImGui->Windows)
            if (const char* at = std::strstr(w->Name, "##page-content"); at && !std::strchr(at, '/')) box = w;
        ASSERT_TRUE(box) << query;
        const float padY = 8 * z, content = box->DC.CursorMaxPos.y - box->DC.CursorStartPos.y;
        EXPECT_NEAR(box->Size.y, content + 2 * padY, 1.0f) << query;
        if (std::string(query) == "page=hilfe") EXPECT_NEAR(box->Size.y, 480 * z + padY, 1.0f);
        else EXPECT_GT(box->Size.y, 600 * z);
    }
}

TEST_F(MainFrameTest, HubDrawsWithoutAWindowAtEveryPage) {
    // Every page, both skins and a narrow display draw without tripping the UI's checks.
    for (int skin = 0; skin < 2; ++skin) {
        frame->darkSkin = skin == 1;
        for (const char* q : {"page=lager", "page=markt", "page=liga", "page=bank", "page=profil", "page=rank",
                              "page=editor", "page=hilfe"}) {
            frame->openPage(q);
            ImGui::NewFrame();
            frame->draw(1.0f / 60);
            ImGui::Render();
        }
    }
    ImGui::GetIO().DisplaySize = ImVec2(700, 500);
    frame->openPage("page=lager");
    ImGui::NewFrame();
    frame->draw(1.0f / 60);
    ImGui::Render();
    EXPECT_FLOAT_EQ(uiZoom(), 0.8f); // narrower than the stage: the minimum zoom, the stage scrolls
}
