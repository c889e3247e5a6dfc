// The launcher window built headless: geometry, status lines, the main button, the language menu
// and the settings panel, driven by clicks.
#include "launcher/launcher_texts.h"
#include "launcher/launcher_widgets.h"
#include "launcher/launcher_window.h"
#include "launcher/settings_modal.h"

#include "app/json_read.h"
#include "tests/fakes/fake_web.h"
#include "tests/fakes/headless_ui.h"
#include "tests/fakes/test_support.h"
#include "tests/fakes/http_environment.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <chrono>
#include <thread>
#include "tests/fakes/wait_limit.h"

namespace fs = std::filesystem;
using testsupport::readText;
using testsupport::writeText;

namespace {

TEST(LauncherWindowGeometry, FitsTheWorkAreaWithoutGrowing) {
    struct Case {
        float scale;
        int wx, wy, ww, wh;
        WindowGeometry g;
    };
    // The base size is 1080 x 640, centred: (1920 - 1080) / 2 = 420. At scale 2 the height is the
    // limit: 92 % of 1080 gives 993, and the width follows in proportion as 1676. In the 800 x 600
    // area the width is the limit: 96 % gives 768, and x is 100 + (800 - 768) / 2 = 116.
    const Case cases[] = {
        {2.0f, 0, 0, 1920, 1080, {1676, 993, 122, 43}},
        {1.0f, 0, 0, 1920, 1080, {1080, 640, 420, 220}},
        {0.5f, 0, 0, 1920, 1080, {1080, 640, 420, 220}}, // below 1 counts as 1
        {1.0f, 100, 50, 800, 600, {768, 455, 116, 122}},
    };
    for (const Case& c : cases) {
        WindowGeometry g = launcherWindowGeometry(c.scale, c.wx, c.wy, c.ww, c.wh);
        EXPECT_EQ(g.width, c.g.width) << c.scale << " " << c.ww;
        EXPECT_EQ(g.height, c.g.height);
        EXPECT_EQ(g.x, c.g.x);
        EXPECT_EQ(g.y, c.g.y);
    }
}

// The updater is never run here. The tests set its state and counters by hand and read what
// progressView makes of them.
class ProgressViewTest : public ::testing::Test {
protected:
    testsupport::TempFolder dir;
    Updater u{"http://127.0.0.1:1/api/", "http://127.0.0.1:1/", dir / "data", dir / "idx.json", dir.path(), ""};
};

TEST_F(ProgressViewTest, StatusAndFractionsFollowTheState) {
    u.setState(UpdaterState::Checking);
    u.filesTotal = 40;
    u.filesChecked = 10;
    // 10 of 40 files are checked, so both bars show 0.25: while checking, the byte bar follows the
    // file count.
    ProgressView v = progressView(u, false, "", "de");
    EXPECT_FLOAT_EQ(v.files, 0.25f);
    EXPECT_FLOAT_EQ(v.bytes, 0.25f);
    EXPECT_EQ(v.status, "Prüfe Dateien");
    u.setCurrentFile("assets/images/logo.png");
    // A current file takes the place of the state's text, shortened to the last part of its path.
    EXPECT_EQ(progressView(u, false, "", "de").status, "logo.png");

    // The file name has to be cleared first, or it would hide the text of the next state.
    u.setCurrentFile("");
    u.setState(UpdaterState::Downloading);
    u.downloadsTotal = 4;
    u.downloadsDone = 1;
    u.downloadsFailed = 1;
    u.bytesTotal = 0;
    // Failed downloads count as finished: (1 + 1) / 4 = 0.5. With no byte total the byte bar takes
    // over the file fraction instead of dividing by zero.
    v = progressView(u, false, "", "en");
    EXPECT_FLOAT_EQ(v.files, 0.5f);
    EXPECT_FLOAT_EQ(v.bytes, 0.5f);
    EXPECT_EQ(v.status, "Update");
    u.bytesTotal = 1000;
    u.bytesDone = 250;
    EXPECT_FLOAT_EQ(progressView(u, false, "", "en").bytes, 0.25f);

    // The counters still say 2 of 4, so the full bar comes from the state alone. The same counters
    // give an empty bar under Error below.
    u.setState(UpdaterState::Ready);
    v = progressView(u, false, "", "de");
    EXPECT_EQ(v.files, 1.0f);
    EXPECT_EQ(v.status, "VrlOstrelClient");

    u.setState(UpdaterState::Error);
    u.setStatus("2 Datei(en) konnten nicht geladen werden.");
    // On an error the updater's own message is shown, and the byte line is only a dash.
    v = progressView(u, false, "", "de");
    EXPECT_EQ(v.files, 0.0f);
    EXPECT_EQ(v.status, "2 Datei(en) konnten nicht geladen werden.");
    EXPECT_EQ(v.bytesStatus, "—");

    u.setState(UpdaterState::Idle);
    u.setStatus("");
    EXPECT_EQ(progressView(u, false, "", "de").status, "…");
    // The second argument announces the launcher's own update and wins over whatever state the
    // updater is in.
    EXPECT_EQ(progressView(u, true, "", "ru").status, "Обновление лаунчера, перезапуск …");
}

TEST_F(ProgressViewTest, FailedClientStartReplacesTheStatusLine) {
    u.setState(UpdaterState::Ready);
    // The third argument is the result of the last start attempt and wins over Ready. The number
    // after "start:" goes into the message, and a text of no known form is shown unchanged.
    EXPECT_EQ(progressView(u, false, "missing", "en").status, "VrlOstrelClient was not found.");
    EXPECT_EQ(progressView(u, false, "start:13", "de").status, "Client konnte nicht gestartet werden (Fehler 13).");
    EXPECT_EQ(progressView(u, false, "start:2", "ru").bytesStatus, "Клиент не запустился (ошибка 2).");
    EXPECT_EQ(progressView(u, false, "something else", "de").status, "something else");
}

// The launcher's own frames on a headless UI context (800 x 600, so s = 800 / 1080).
class LauncherScreen : public testsupport::HeadlessUiTest {
protected:
    void SetUp() override {
        HeadlessUiTest::SetUp();
        setLauncherFonts({}); // the built-in font of the headless context
        // A fatal assertion, because the address of the started server goes into the state two
        // lines below.
        ASSERT_TRUE(web.start());
        assets::init((dir / "data").string(), "", (dir / "data").string());
        st.apiBase = web.baseUrl() + "api/";
        st.settings.settingsPath = dir / "xdg" / "launcher_settings.json";
        st.settings.exeDir = dir.path();
        st.dataRoot = (dir / "data").string();
        st.updater = &updater;
        // The file starts with a key that none of these tests change. Later checks for 67 show
        // that saving merges into the file instead of replacing it.
        writeText(st.settings.settingsPath, R"({"key_chat":67})");
    }

    // The modal is drawn after the window and only while open, so a click that opens it shows it
    // in the same frame. The modal gets the flag itself and can close itself through it.
    void launcherFrame() {
        ImGui::NewFrame();
        drawLauncherWindow(st);
        if (st.settingsOpen) drawSettingsModal(st.settings, st.settingsOpen);
        ImGui::Render();
    }
    // Three frames make one click: the pointer arrives with the button up, then the press, then
    // the release. ImGui needs to see each state in a frame of its own.
    void clickAt(ImVec2 pos) {
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = pos;
        for (bool down : {false, true, false}) {
            io.MouseDown[0] = down;
            launcherFrame();
        }
        // This position is ImGui's way of saying there is no mouse. The extra frame clears the
        // hover before the test looks at the result.
        io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
        launcherFrame();
    }
    Json savedSettings() const { return jsonParse(readText(st.settings.settingsPath)); }

    // These values repeat the window's layout so that clicks land on its controls, and they must
    // change together with it. Lengths are given for a window 1080 wide and multiplied by s, about
    // 0.74.
    const float s = 800.0f / 1080.0f;
    const float R = 800 - 22 * s, T = 18 * s, B = 600 - 16 * s;
    const float X0 = 22 * s + 36 * s, X1 = std::min(R - 300 * s, 0.58f * 800);
    // The middle of the button, at about (253, 561). X1 is 464 here, because 0.58 * 800 is less
    // than R - 300 * s, about 561.
    ImVec2 mainButton() const { return ImVec2(X0 + (X1 - X0) / 2, B - 58 * s + 21 * s); }

    // The order of the members matters: the updater is built from dir, and st points to the
    // updater, so st is declared last and destroyed first.
    testsupport::TempFolder dir;
    fakes::FakeWeb web;
    Updater updater{"http://127.0.0.1:1/api/", "http://127.0.0.1:1/", dir / "data", dir / "idx.json", dir.path(), ""};
    LauncherState st;
};

TEST_F(LauncherScreen, PlayStartsTheClientWithTheSwitchesAndCloses) {
    testsupport::LogCapture log;
    // A shell script stands in for the client and writes down its arguments. Its relative path
    // lands in dir only if the launcher starts it with that folder as working directory.
    writeText(dir / "VrlOstrelClient", "#!/bin/sh\necho \"$@\" > started.txt\n");
    fs::permissions(dir / "VrlOstrelClient", fs::perms::owner_all);
    st.settings.graphics = "ultra";
    st.settings.showFps = true;
    st.settings.vulkan = true;

    updater.setState(UpdaterState::Downloading);
    clickAt(mainButton());
    EXPECT_FALSE(st.closeRequested); // "Bitte warten" takes no click

    updater.setState(UpdaterState::Ready);
    clickAt(mainButton());
    EXPECT_TRUE(st.closeRequested);
    // The client is a process of its own and may write later than the click returns. The shell
    // creates the file before echo fills it, so the wait is for content and not for existence.
    for (const auto waitEnd = testsupport::waitDeadline(); (readText(dir / "started.txt").empty()) && testsupport::beforeDeadline(waitEnd);)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // dlss was not set above, so "auto" is the default being passed on.
    EXPECT_EQ(readText(dir / "started.txt"), "--renderer=vulkan --gfx=ultra --dlss=auto --fps\n");
    EXPECT_TRUE(log.contains("INFO  [launcher] Client gestartet grafik=ultra fps (Vulkan)"));
    // Pressing play also saves the settings, and the foreign key survives.
    EXPECT_EQ(jsonString(savedSettings(), "graphics"), "ultra");
    EXPECT_EQ(jsonInt(savedSettings(), "key_chat"), 67);
}

// A long changelog entry is kept whole; only a length no news reaches is cut where read. Every text
// is wrapped once, not every frame (600 items of 100 KB once froze the window).
TEST_F(LauncherScreen, LongNewsIsKeptWholeAndWrappedOnce) {
    std::string entry;
    while (entry.size() < 20 * 1024) entry += "Wort ";
    Json news = Json::array();
    news.push_back({{"title", "Version 2.0"}, {"date", "1.1."}, {"body", entry}});
    news.push_back({{"title", std::string(5000, 'T')}, {"date", "2.1."}, {"body", std::string(300 * 1024, 'x')}});
    for (int i = 0; i < 100; ++i) news.push_back({{"title", "Eintrag"}, {"date", "3.1."}, {"body", entry}});
    // The limits apply while parsing, so the sizes can be checked before any frame is drawn. All
    // 102 items stay: the whole one, the oversized one and the 100 from the loop.
    st.board = parseNews(Json{{"news", news}}.dump());
    ASSERT_EQ(st.board.news.size(), 102u);
    EXPECT_EQ(st.board.news[0].body, entry);
    // A cut text is the limit plus three bytes for the mark at its end.
    EXPECT_EQ(st.board.news[1].title.size(), kNewsTitleBytes + 3);
    EXPECT_EQ(st.board.news[1].body.size(), kNewsBodyBytes + 3);
    launcherFrame();
    launcherFrame(); // the column's scroll bar appears: one new width
    const NewsItem& first = st.board.news.front();
    ASSERT_FALSE(first.bodyLines.empty());
    // The address of the line buffer serves as the evidence: it must stay the same over another
    // frame of the same width. The board must not be replaced in between, since first refers into
    // it.
    const std::string* lines = first.bodyLines.data();
    launcherFrame();
    EXPECT_EQ(first.bodyLines.data(), lines); // the same lines, not wrapped again
}

// The lead line is drawn whole: a lead of three lines draws all three.
TEST_F(LauncherScreen, TheLeadIsDrawnUnclipped) {
    // Counts the vertices in the lead's colour. The draw data belongs to the frame just rendered
    // and is valid only until the next one begins.
    auto leadVertices = [&](const std::string& lead) {
        st.board = parseNews(Json{{"lead", lead}}.dump());
        launcherFrame();
        size_t n = 0;
        const ImDrawData* dd = ImGui::GetDrawData();
        for (int i = 0; dd && i < dd->CmdListsCount; ++i)
            for (const ImDrawVert& v : dd->CmdLists[i]->VtxBuffer)
                if (v.col == rgb(0xD7C6AE)) ++n;
        return n;
    };
    const size_t one = leadVertices("Eins");
    const size_t three = leadVertices("Eins\nZwei\nDrei");
    // Zwei and Drei have four letters each and a glyph has four vertices, so two more lines add at
    // least 2 * 4 * 4 = 32.
    EXPECT_GE(three, one + 2 * 4 * 4) << "the second and third line are drawn";
}

// The news reply is read on the worker that fetched it: a wide one reaches the board cut with its
// log line and the window draws it; a malformed one shows the failure text with its log line.
TEST_F(LauncherScreen, FetchedNewsIsReadOnTheWorkerCutAndDrawn) {
    Json news = Json::array();
    for (int i = 0; i < 6000; ++i) news.push_back({{"title", "Nachricht " + std::to_string(i)}, {"body", "Text"}});
    struct Case {
        std::string body;
        size_t items;
        std::string error;
        std::string logged;
    } cases[] = {
        {Json{{"lead", "Breit"}, {"news", news}}.dump(), 5000, "", "WARN  [launcher] News: news hat 6000 Einträge, nur 5000 übernommen"},
        {R"({"lead":"Kaputt","news":[{"title":"x"})", 0, "News nicht ladbar.", "WARN  [launcher] News: keine gültige Antwort"},
        {"<html>", 0, "News nicht ladbar.", "WARN  [launcher] News: keine gültige Antwort (6 Bytes)"},
    };
    // The cases share one board, so the second also shows that a failed reply removes the 5000
    // items of the first. The log capture is new for each case, so a line left by an earlier one
    // cannot match.
    for (const Case& c : cases) {
        testsupport::LogCapture log;
        // The reply has to be in place before requestNews, because the worker may fetch at once.
        web.on("GET", "api/client/launcher.php?action=news&lang=de", fakes::Reply{200, c.body});
        st.settings.language = "de";
        requestNews(st);
        // The request stays valid until pollNews has taken its result. Frames go on meanwhile, as
        // they do in the running launcher.
        for (const auto waitEnd = testsupport::waitDeadline(); (st.newsRequest.valid()) && testsupport::beforeDeadline(waitEnd);) {
            launcherFrame();
            pollNews(st);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ASSERT_FALSE(st.newsRequest.valid()) << c.body.substr(0, 30);
        EXPECT_EQ(st.board.news.size(), c.items) << c.body.substr(0, 30);
        EXPECT_EQ(st.board.error, c.error) << c.body.substr(0, 30);
        EXPECT_TRUE(log.contains(c.logged)) << c.body.substr(0, 30);
        launcherFrame();
        launcherFrame();
        // Lines are wrapped by drawing and not by parsing, hence the frames before this check.
        if (c.items > 0) EXPECT_FALSE(st.board.news.front().bodyLines.empty());
    }
}

TEST_F(LauncherScreen, FailedStartKeepsTheWindowWithTheReason) {
    testsupport::LogCapture log;
    updater.setState(UpdaterState::Ready);
    // No client file was written to dir, so the start fails, and the window has to stay open to
    // show why.
    clickAt(mainButton());
    EXPECT_FALSE(st.closeRequested);
    EXPECT_EQ(st.launchResult, "missing");
    EXPECT_TRUE(log.contains("WARN  [launcher] missing"));
}

TEST_F(LauncherScreen, CheckAgainRestartsTheUpdaterAfterAnError) {
    // A short pause keeps the updater's retries from slowing the test.
    updater.setRetryPause(std::chrono::milliseconds(10));
    updater.setState(UpdaterState::Error);
    // The old text marks the state set by hand. Error alone would not show that a new run took
    // place, but the changed status at the end does.
    updater.setStatus("old");
    st.launchResult = "missing";
    clickAt(mainButton());
    EXPECT_TRUE(st.launchResult.empty());
    for (const auto waitEnd = testsupport::waitDeadline(); (updater.isBusy()) && testsupport::beforeDeadline(waitEnd);) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // A new run against the unreachable test server ended in an error of its own.
    EXPECT_EQ(updater.state(), UpdaterState::Error);
    EXPECT_EQ(updater.status(), "Client-Prüfung fehlgeschlagen: Keine Verbindung zum Server");
}

TEST_F(LauncherScreen, LanguageMenuSavesAndRequestsTheNewsAgain) {
    // Choosing a language sends the request at once, so its reply must be known beforehand.
    web.on("GET", "api/client/launcher.php?action=news&lang=en", fakes::Reply{200, R"({"lead":"Hello"})"});
    const ImVec2 lang(R - 220 * s + 10 * s, T + 14 * s + 11 * s);
    clickAt(lang);
    ASSERT_TRUE(st.languageMenuOpen);
    // The rows are 24 * s high and start 4 * s below the button, which is 26 * s high. One row
    // down is English.
    const ImVec2 english(R - 220 * s + 40 * s, T + 14 * s + 26 * s + 4 * s + 24 * s * 1 + 11 * s);
    clickAt(english);
    EXPECT_FALSE(st.languageMenuOpen);
    EXPECT_EQ(st.settings.language, "en");
    EXPECT_EQ(jsonString(savedSettings(), "language"), "en");
    // The choice is written twice, to the launcher's own settings and to the client's file.
    EXPECT_EQ(jsonString(jsonParse(readText(dir / "config" / "client_settings.json")), "language"), "en");
    for (const auto waitEnd = testsupport::waitDeadline(); (!st.board.loaded) && testsupport::beforeDeadline(waitEnd);) {
        pollNews(st);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(st.board.lead, "Hello");

    // Choosing the current language only closes the menu.
    web.clearRequests();
    clickAt(lang);
    clickAt(english);
    EXPECT_FALSE(st.languageMenuOpen);
    EXPECT_FALSE(st.newsRequest.valid());
    EXPECT_EQ(web.count("api/client/launcher.php"), 0u);
}

TEST_F(LauncherScreen, SettingsPanelSavesEachChangeAndClosesOnAClickOutside) {
    // A value as an older or hand-edited file might hold it. Opening the panel normalizes it,
    // while "ultra" is already a known value and stays.
    st.settings.graphics = "Mittel";
    st.settings.dlss = "ultra";
    clickAt(ImVec2(R - 250 * s + 11 * s, T + 14 * s + 11 * s));
    ASSERT_TRUE(st.settingsOpen);
    // The preset read as "Mittel" shows as "medium".
    launcherFrame();
    EXPECT_EQ(st.settings.graphics, "medium");
    EXPECT_EQ(st.settings.dlss, "ultra");

    // The panel is 420 x 580 layout units, centred: about x 244 to 556 and y 85 to 515 in pixels.
    const float bx = (800 - 420 * s) / 2, by = (600 - 580 * s) / 2;
    const float x0 = bx + 6 * s + 12 * s, Wi = 420 * s - 12 * s;
    const float heading = by + 6 * s + 28 * s + 12 * s;
    // Three buttons share a row: (408 - 24 - 12) / 3 = 124 units, about 92 pixels each.
    const float q = (Wi - 24 * s - 12 * s) / 3;
    // "Legend" is the first preset button.
    clickAt(ImVec2(x0 + q / 2, heading + 20 * s + 13 * s));
    EXPECT_EQ(st.settings.graphics, "legend");
    EXPECT_EQ(jsonString(savedSettings(), "graphics"), "legend");
    // The FPS box below the "Aktuell" line.
    clickAt(ImVec2(x0 + 5 * s, heading + 20 * s + 72 * s + 22 * s + 5 * s));
    EXPECT_TRUE(st.settings.showFps);
    EXPECT_TRUE(jsonBooleanOr(savedSettings(), "show_fps"));
    // The music slider dragged to its left end writes 0.
    const float dlssHeading = heading + 20 * s + 72 * s + 22 * s + 22 * s;
    // The offsets add up section by section from the top, so a changed height in the panel moves
    // every position after it.
    const float musicY = dlssHeading + 18 * s + 70 * s + 24 * s + 28 * s;
    ImGuiIO& io = ImGui::GetIO();
    // clickAt cannot drag, so the press, the move and the release are made by hand. The pointer
    // ends 100 units left of the content, and the slider clamps to 0.
    io.MousePos = ImVec2(x0 + 50 * s, musicY + 18 * s + 4 * s);
    io.MouseDown[0] = true;
    launcherFrame();
    io.MousePos = ImVec2(x0 - 100 * s, musicY + 18 * s + 4 * s);
    launcherFrame();
    io.MouseDown[0] = false;
    launcherFrame();
    EXPECT_EQ(st.settings.musicVolume, 0);
    // Compared as a Json value, so 0 must really be stored as a number.
    EXPECT_EQ(savedSettings()["music_volume"], Json(0));
    EXPECT_EQ(jsonInt(savedSettings(), "key_chat"), 67);

    // A click on the dimmed area closes the panel without changing anything.
    std::string before = readText(st.settings.settingsPath);
    // This point lies left of and below the panel.
    clickAt(ImVec2(10, 590));
    EXPECT_FALSE(st.settingsOpen);
    EXPECT_EQ(readText(st.settings.settingsPath), before);
}

} // namespace
