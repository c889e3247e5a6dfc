// The hub's staff application dialog against the fake web back end: the form's page reply, PNG and
// SVG captchas, the send with its fields, the status texts and a fresh captcha after every send.
#include "screens/main_frame.h"
#include "app/server_text.h"
#include "tests/screens/screens_support.h"
#include "tools/devserver/sample_data.h"
#include "ui/widgets.h"
#include "tests/fakes/http_environment.h"

#include <imgui_internal.h>

#include <cfloat>
#include <cstring>

using screentest::pollUntil;
using screentest::ScreenTest;

namespace {

const char* const kPage = "api/client/page.php?page=lager&client_chatmod=1";
const char* const kCaptcha = "api/chatmod_apply_captcha.php";
const char* const kSend = "api/client/page.php?page=lager&client_snapshot=1";

const char* const kSvgCaptcha = R"(<svg xmlns="http://www.w3.org/2000/svg"><text x="1">4</text><text x="2">7</text>)"
                                 R"(<text x="3">1</text><text x="4">1</text></svg>)";

std::string pngCaptcha(char tag) { return std::string("\x89PNG\r\n\x1a\n", 8) + "captcha " + tag; }

class StaffApplications : public ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        // Tall enough for the whole card whatever font the description is measured with.
        ImGui::GetIO().DisplaySize = ImVec2(800, 900);
        web.on("GET", kPage, fakes::Reply{200, R"({"json":{"ok":true,"csrf":"tok-1"}})"});
        web.on("GET", kCaptcha, fakes::Reply{200, kSvgCaptcha, "image/svg+xml"});
        frame = std::make_unique<MainFrame>(*app);
    }
    void TearDown() override {
        frame.reset();
        ScreenTest::TearDown();
    }

    bool idle() const {
        return !frame->applicationPageReply.valid() && !frame->captchaReply.valid() &&
               !frame->applicationSendReply.valid();
    }
    // Polls the dialog's replies (as every hub frame does) until none is pending.
    void settle() {
        ASSERT_TRUE(pollUntil([&] { frame->pollApplication(); }, [&] { return idle(); }));
    }
    void openAndSettle() {
        frame->openApplications();
        settle();
    }
    void drawDialog() {
        frame->pollApplication();
        frame->drawApplications();
    }
    // The dialog's controls live in its region of the window it is drawn in, under the "bewerbung"
    // scope.
    static ImGuiID dialogId(const char* id) {
        for (ImGuiWindow* w : GImGui->Windows)
            if (w->Active && std::strstr(w->Name, "/##bewerbung_"))
                return ImHashStr(id, 0, ImHashStr("bewerbung", 0, w->ID));
        return 0;
    }
    // Centre of a dialog button: its column is known from the card's layout, its row is found by
    // moving the pointer down that column.
    ImVec2 dialogButton(const char* id, float fromRight) {
        const float z = uiZoom();
        const float width = ImGui::GetIO().DisplaySize.x;
        const float cw = std::min(width - 32 * z, 560 * z);
        const float x = std::floor((width - cw) / 2) + cw - 16 * z - fromRight * z;
        for (float y = 0; y < ImGui::GetIO().DisplaySize.y; y += 3) {
            ImGui::GetIO().MousePos = ImVec2(x, y);
            ImGuiID hovered = 0;
            HeadlessUiTest::frame([&] {
                drawDialog();
                hovered = GImGui->HoveredId;
            });
            if (hovered == dialogId(id)) {
                ImGui::GetIO().MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
                return ImVec2(x, y + 4);
            }
        }
        ADD_FAILURE() << "no " << id;
        return ImVec2(-1, -1);
    }
    void clickDialog(ImVec2 at) {
        click(at, [&] {
            drawDialog();
            return false;
        });
    }

    std::unique_ptr<MainFrame> frame;
};

TEST_F(StaffApplications, PageReplyUnderJsonFillsTheFormAndKeepsTheSessionForMissingValues) {
    struct Case {
        const char* reply;
        const char* name;
        int32_t id;
        const char* csrf;
    } cases[] = {
        {R"({"json":{"ok":true,"username":"srv","user_id":5,"csrf":"tok-a"}})", "srv", 5, "tok-a"},
        {R"({"ok":true,"username":"top","user_id":6,"csrf":"tok-b"})", "top", 6, "tok-b"},
        {R"({"json":{"username":"","csrf":"tok-c"}})", "tester", 77, "tok-c"},
        {R"({"json":{"user_id":"many","csrf":7}})", "tester", 77, ""},
        {R"(<html>down</html>)", "tester", 77, "keep"},
        {R"({"json":{"user_id":99999999999}})", "tester", 2147483647, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        web.on("GET", kPage, fakes::Reply{200, c.reply});
        frame->applicationCsrf = "keep";
        openAndSettle();
        EXPECT_EQ(frame->applicationUserName, c.name);
        EXPECT_EQ(frame->applicationUserId, c.id);
        EXPECT_EQ(frame->applicationCsrf, c.csrf);
    }
}

TEST_F(StaffApplications, OpeningTwiceWhileLoadingAsksOnce) {
    fakes::Reply slow{200, R"({"json":{"csrf":"tok"}})"};
    slow.delayMs = 300;
    web.on("GET", kPage, slow);
    web.on("GET", kCaptcha, fakes::Reply{200, kSvgCaptcha, "image/svg+xml", 300});
    frame->openApplications();
    frame->openApplications();
    settle();
    EXPECT_EQ(web.count(kPage), 1u);
    EXPECT_EQ(web.count(kCaptcha), 1u);
}

TEST_F(StaffApplications, PngCaptchasAreSavedUnderANewNumberAndSvgShowsItsCharacters) {
    web.on("GET", kCaptcha, fakes::Reply{200, kSvgCaptcha, "image/svg+xml"});
    openAndSettle();
    EXPECT_EQ(frame->captchaText, "4711");
    EXPECT_TRUE(frame->captchaImagePath.empty());

    std::vector<std::string> paths;
    for (char tag : {'a', 'b', 'c'}) {
        web.on("GET", kCaptcha, fakes::Reply{200, pngCaptcha(tag), "image/png"});
        frame->fetchApplicationCaptcha();
        EXPECT_TRUE(frame->captchaImagePath.empty()) << "a new request forgets the old picture";
        settle();
        ASSERT_FALSE(frame->captchaImagePath.empty());
        EXPECT_EQ(testsupport::readText(frame->captchaImagePath), pngCaptcha(tag));
        EXPECT_TRUE(frame->captchaText.empty());
        paths.push_back(frame->captchaImagePath);
    }
    EXPECT_EQ(frame->captchaCounter, 3);
    EXPECT_NE(std::filesystem::path(paths[2]).filename().string().find("vrl-captcha-3"), std::string::npos) << paths[2];
    EXPECT_NE(paths[0], paths[1]);
    for (const std::string& p : paths) std::filesystem::remove(p);
}

TEST_F(StaffApplications, SendButtonPostsTheFieldsInOrder) {
    web.on("POST", kSend, fakes::Reply{200, R"({"json":{"ok":true}})"});
    openAndSettle();
    frame->applicationPromoter = true;
    frame->applicationMessage = "Ich streame & schneide";
    frame->captchaAnswer = "4711";
    clickDialog(dialogButton("##apply-send", 55));
    settle();
    const auto sent = web.last("api/client/page.php");
    ASSERT_TRUE(sent.has_value());
    EXPECT_EQ(sent->method, "POST");
    EXPECT_EQ(sent->param("client_snapshot"), "1");
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"chatmod_apply", "1"},      {"client_snapshot", "1"},
        {"chatmod_role", "promoter"}, {"csrf_token", "tok-1"},
        {"chatmod_message", "Ich streame & schneide"}, {"chatmod_captcha", "4711"},
        {"hp_chatmod", ""},
    };
    EXPECT_EQ(sent->formFields(), expected);
}

TEST_F(StaffApplications, StatusOfEachSendAndANewCaptchaAfterIt) {
    struct Case {
        const char* reply;
        bool ok;
        const char* status;
        bool messageCleared;
    } cases[] = {
        {R"({"json":{"ok":true}})", true, "Bewerbung wurde gesendet.", true},
        {R"({"json":{"ok":true,"message":"Danke!"}})", true, "Danke!", true},
        {R"({"ok":false})", false, "Senden fehlgeschlagen", false},
        {R"({"json":{"ok":false,"message":"Captcha falsch."}})", false, "Captcha falsch.", false},
        {R"(<html>500</html>)", false, "Senden fehlgeschlagen", false},
        {R"([1,2])", false, "Senden fehlgeschlagen", false},
    };
    openAndSettle();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        web.on("POST", kSend, fakes::Reply{200, c.reply});
        frame->applicationMessage = "Hallo";
        frame->captchaAnswer = "4711";
        const size_t captchas = web.count(kCaptcha);
        frame->sendApplication();
        settle();
        EXPECT_EQ(frame->applicationOk, c.ok);
        EXPECT_EQ(frame->applicationStatus, c.status);
        EXPECT_EQ(frame->applicationMessage.empty(), c.messageCleared);
        EXPECT_EQ(web.count(kCaptcha), captchas + 1) << "a used captcha is never offered again";
        EXPECT_TRUE(frame->captchaAnswer.empty());
    }

    // Without a token nothing is sent and the dialog says what to do.
    frame->applicationCsrf.clear();
    const size_t posts = web.count("api/client/page.php");
    frame->sendApplication();
    settle();
    EXPECT_FALSE(frame->applicationOk);
    EXPECT_EQ(frame->applicationStatus, "Bitte das Fenster neu öffnen und erneut senden.");
    EXPECT_EQ(web.count("api/client/page.php"), posts);
}

// Replies with a list of 6000 entries are read on the worker and cut with one log line; the form
// still fills and sends. A malformed reply gets its status and log line and keeps the form.
TEST_F(StaffApplications, WideRepliesAreCutAndMalformedOnesAreLogged) {
    Json list = Json::array();
    for (int i = 0; i < 6000; ++i) list.push_back(i);
    struct Case {
        fakes::Reply page, send;
        bool ok;
        const char* status;
        const char* pageLogged;
        const char* sendLogged;
    } cases[] = {
        {{200, Json{{"json", {{"ok", true}, {"csrf", "tok-w"}, {"roles", list}}}}.dump()},
         {200, Json{{"json", {{"ok", true}, {"message", "Danke!"}, {"queue", list}}}}.dump()}, true, "Danke!",
         "api/client/page.php?page=lager&client_chatmod=1: Liste mit 6000 Einträgen, nur 5000 übernommen",
         "api/client/page.php?page=lager&client_snapshot=1: Liste mit 6000 Einträgen, nur 5000 übernommen"},
        // The token of the earlier reply stays; the message typed stays for another try.
        {{502, R"({"json":{"csrf":)"}, {502, "<html>"}, false, "Senden fehlgeschlagen",
         "Bewerbung: keine JSON-Antwort der Seite (HTTP 502)", "Bewerbung: keine JSON-Antwort beim Senden (HTTP 502)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        testsupport::LogCapture log;
        web.on("GET", kPage, c.page);
        web.on("POST", kSend, c.send);
        openAndSettle();
        EXPECT_EQ(frame->applicationCsrf, "tok-w");
        EXPECT_TRUE(log.contains(c.pageLogged));
        frame->applicationMessage = "Hallo";
        frame->captchaAnswer = "4711";
        frame->sendApplication();
        settle();
        EXPECT_EQ(frame->applicationOk, c.ok);
        EXPECT_EQ(frame->applicationStatus, c.status);
        EXPECT_EQ(frame->applicationMessage.empty(), c.ok);
        EXPECT_TRUE(log.contains(c.sendLogged));
        HeadlessUiTest::frame([&] { drawDialog(); });
        EXPECT_TRUE(frame->applicationOpen);
    }
}

// A text captcha of megabytes: what is kept is cut within the shown-text bound between letters,
// each letter (two bytes for an umlaut) is one glyph, and a frame draws no more glyphs than the
// dialog shows, as many as for a captcha of four letters give or take the ones that fit.
TEST_F(StaffApplications, AHugeTextCaptchaIsKeptWithinItsBoundAndDrawnAsLetters) {
    const auto vertices = [&] {
        int count = 0;
        HeadlessUiTest::frame([&] {
            drawDialog();
            for (ImGuiWindow* w : GImGui->Windows)
                if (w->Active) count += w->DrawList->VtxBuffer.Size;
        });
        return count;
    };
    openAndSettle();
    ASSERT_EQ(frame->captchaText, "4711");
    EXPECT_EQ(frame->captchaGlyphs, (std::vector<uint32_t>{1, 2, 3, 4}));
    const int fourLetters = vertices();

    std::string umlauts;
    for (int i = 0; i < (4 << 20) - 1024; ++i) umlauts += "\xC3\x84"; // "Ä" four million times: what a reply may hold
    web.on("GET", kCaptcha, fakes::Reply{200, "<svg><text x=\"1\">\xC3\x96" + umlauts + "</text><text>9</text></svg>",
                                         "image/svg+xml"});
    frame->fetchApplicationCaptcha();
    settle();
    const std::string& kept = frame->captchaText;
    ASSERT_FALSE(kept.empty());
    EXPECT_LE(kept.size(), kShownTextMaxBytes);
    EXPECT_GE(kept.size(), kShownTextMaxBytes - 1);
    EXPECT_EQ(kept.substr(0, 4), "\xC3\x96\xC3\x84");
    EXPECT_EQ(kept.substr(kept.size() - 2), "\xC3\x84") << "cut between letters";
    ASSERT_EQ(frame->captchaGlyphs.size(), kept.size() / 2);
    for (size_t i = 0; i < frame->captchaGlyphs.size(); ++i) ASSERT_EQ(frame->captchaGlyphs[i], 2 * (i + 1)) << i;
    // A glyph is four vertices: the dialog's width in letters at most, not the thousands kept.
    EXPECT_LT(vertices() - fourLetters, 4 * 64);

    // Letters of one, two, three and four bytes and a broken one side by side.
    web.on("GET", kCaptcha, fakes::Reply{200, "<text>a\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80\xC3</text>", "image/svg+xml"});
    frame->fetchApplicationCaptcha();
    settle();
    EXPECT_EQ(frame->captchaGlyphs, (std::vector<uint32_t>{1, 3, 6, 10, 11}));
}

TEST_F(StaffApplications, CloseButtonHidesTheDialogAndReopeningClearsTheStatus) {
    web.on("POST", kSend, fakes::Reply{200, R"({"ok":false})"});
    openAndSettle();
    frame->sendApplication();
    settle();
    ASSERT_EQ(frame->applicationStatus, "Senden fehlgeschlagen");
    clickDialog(dialogButton("##apply-close", 175));
    EXPECT_FALSE(frame->applicationOpen);
    frame->openApplications();
    EXPECT_TRUE(frame->applicationOpen);
    EXPECT_EQ(frame->applicationStatus, "");
    settle();
}

// In the hub the dialog lies under the zoom widget drawn after the stage: the widget zooms and the
// dialog stays. A click beside the card on a control of the stage closes the dialog and reaches
// nothing under it.
TEST_F(StaffApplications, TheZoomWidgetWorksOverTheDialogAndTheStageDoesNot) {
    ImGuiIO& io = ImGui::GetIO();
    const ImVec2 display = io.DisplaySize;
    auto hubFrame = [&] {
        ImGui::NewFrame();
        frame->draw(io.DeltaTime);
        ImGui::Render();
    };
    auto hoveredAt = [&](ImVec2 at) {
        io.MousePos = at;
        hubFrame();
        hubFrame();
        io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
        return GImGui->HoveredId;
    };
    hubFrame();
    // The market's tab, second of the eight tabs that share the navigation row under the header.
    const float z = uiZoom(), available = display.x - ImGui::GetStyle().ScrollbarSize, W = 1135 * z;
    const float left = (W > available + 1 ? 0.0f : std::floor((available - W) / 2)) + 42 * z;
    const ImVec2 marketTab(left + 1.5f * (W - 84 * z) / 8, 72 * z + 17 * z);
    const ImVec2 zoomIn(available - 8 - 114 + 100, display.y - 30 + 11);
    ASSERT_NE(hoveredAt(marketTab), 0u) << "a tab lies there";
    struct Case {
        const char* what;
        ImVec2 at;
        bool open;
        float zoom;
    } cases[] = {
        {"the zoom widget's plus", zoomIn, true, 1.1f},
        {"the market's tab", marketTab, false, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        frame->contentZoom = 1.0f;
        openAndSettle();
        io.MousePos = c.at;
        for (bool down : {false, false, true, false}) {
            io.MouseDown[0] = down;
            hubFrame();
        }
        io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
        hubFrame();
        EXPECT_EQ(frame->applicationOpen, c.open);
        EXPECT_FLOAT_EQ(frame->contentZoom, c.zoom);
        EXPECT_EQ(frame->page, 0) << "the camp stays";
    }
}

// The development server's form shows whoever signed in, not a sample name of its own.
TEST_F(StaffApplications, DevelopmentServerFormShowsTheSignedInPlayer) {
    devserver::installHubData(web, "api/");
    app->session.username = "gladius";
    app->session.userId = 101;
    openAndSettle();
    EXPECT_EQ(frame->applicationUserName, "gladius");
    EXPECT_EQ(frame->applicationUserId, 101);
    EXPECT_EQ(frame->applicationCsrf, "dev-csrf-1");
    EXPECT_EQ(frame->captchaText, "4711");
}

} // namespace
