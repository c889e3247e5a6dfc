#include "pages/camp/camp_page.h"
#include "pages/market/market_page.h"
#include "pages/page_common.h"
#include "pages/web/web_page.h"
#include "screens/main_frame.h"
#include "tests/screens/screens_support.h"
#include "ui/localization.h"
#include "ui/widgets.h"

#include "screens/loader_screen.h"

using screentest::pollUntil;
using screentest::ScreenTest;
using testsupport::readText;
using testsupport::writeText;

[[maybe_unused]] static const bool httpReady = testsupport::useHttpEnvironment();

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
    void SetUp() override {
        ScreenTest::SetUp();
        frame = std::make_unique<MainFrame>(*app);
    }
    void TearDown() override {
        frame.reset();
        ScreenTest::TearDown();
    }
    std::unique_ptr<MainFrame> frame;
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

TEST_F(MainFrameTest, ArenaAndLogoutRoutesLeaveThePage) {
    frame->page = 4;
    EXPECT_TRUE(frame->openPage("page=arena"));
    EXPECT_EQ(frame->page, 4);
    ASSERT_NE(app->pendingLoaderScreen, nullptr);
    EXPECT_EQ(app->pendingLoaderScreen->league, 0);
    EXPECT_EQ(app->requestedScreen, 2);

    EXPECT_TRUE(frame->openPage("page=logout"));
    EXPECT_EQ(frame->page, 4);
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
