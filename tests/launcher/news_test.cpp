// The news reply, its retries in the main loop and the texts shown while loading or after failure.
#include "launcher/launcher_texts.h"
#include "launcher/launcher_widgets.h"
#include "launcher/launcher_window.h"
#include "launcher/news_board.h"

#include "tests/fakes/drawn_text.h"
#include "tests/fakes/fake_web.h"
#include "tests/fakes/headless_ui.h"
#include "tests/fakes/log_lines.h"
#include "tests/fakes/test_support.h"
#include "tests/fakes/http_environment.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include "tests/fakes/wait_limit.h"

namespace {

TEST(NewsReply, ParsesFieldByFieldAndSkipsWhatDoesNotFit) {
    NewsBoard empty = parseNews("{}");
    EXPECT_TRUE(empty.loaded);
    EXPECT_EQ(empty.newsHeading, "News");
    EXPECT_EQ(empty.changelogHeading, "Changelog");
    EXPECT_TRUE(empty.news.empty() && empty.changelog.empty());
    EXPECT_TRUE(empty.error.empty());

    NewsBoard b = parseNews(R"({"lead":"Hallo","news_h":7,"title":"T","news":{"title":"x"},
        "changelog":[{"title":"v2","date":12,"body":"b"},"text",[1],{"title":"v1","date":"1.1."}]})");
    EXPECT_TRUE(b.loaded);
    EXPECT_EQ(b.lead, "Hallo");
    EXPECT_EQ(b.title, "T");
    EXPECT_EQ(b.newsHeading, "News");
    EXPECT_TRUE(b.news.empty());
    ASSERT_EQ(b.changelog.size(), 2u);
    EXPECT_EQ(b.changelog[0].title, "v2");
    EXPECT_EQ(b.changelog[0].date, "");
    EXPECT_EQ(b.changelog[0].body, "b");
    EXPECT_EQ(b.changelog[1].date, "1.1.");

    for (const char* bad : {"", "[1,2]", "\"text\"", "{\"news\":", "<html>"}) {
        NewsBoard n = parseNews(bad);
        EXPECT_FALSE(n.loaded) << bad;
        EXPECT_EQ(n.error, "News nicht ladbar.") << bad;
        EXPECT_EQ(n.lead, defaultNewsBoard().lead);
    }
}

TEST(NewsReply, UrlCarriesTheEncodedLanguage) {
    EXPECT_EQ(newsUrl("http://h/api/", "de"), "http://h/api/client/launcher.php?action=news&lang=de");
    EXPECT_EQ(newsUrl("http://h/api/", "a&b"), "http://h/api/client/launcher.php?action=news&lang=a%26b");
}

// Polls the main loop's news step until the request is gone.
void pollUntilSettled(LauncherState& st) {
    for (const auto waitEnd = testsupport::waitDeadline(); (st.newsRequest.valid()) && testsupport::beforeDeadline(waitEnd);) {
        pollNews(st);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

TEST(NewsRequest, RetriesThreeTimesThenShowsTheFailure) {
    fakes::FakeWeb web;
    ASSERT_TRUE(web.start());
    testsupport::LogCapture log;
    web.on("GET", "api/client/launcher.php?action=news&lang=fr", fakes::Reply{503, "busy"});
    LauncherState st;
    st.apiBase = web.baseUrl() + "api/";
    st.settings.language = "fr";
    requestNews(st);
    pollUntilSettled(st);
    EXPECT_EQ(web.count("api/client/launcher.php"), 4u);
    EXPECT_FALSE(st.board.loaded);
    EXPECT_EQ(st.board.error, "news");
    // Three failures in a row: the line once, and how often it came again.
    flushLog();
    EXPECT_EQ(testsupport::occurrences(testsupport::withoutTimes(log.text()),
                                       "WARN  [launcher] News: HTTP 503\nWARN  Letzte Zeile noch 2-mal wiederholt\n"),
              1u)
        << log.text();
    EXPECT_EQ(testsupport::occurrences(log.text(), "WARN  [launcher] News: HTTP 503"), 1u);

    // A good reply loads the board.
    web.on("GET", "api/client/launcher.php?action=news&lang=fr",
           fakes::Reply{200, R"({"news":[{"title":"Salut","date":"1.1.","body":"Texte"}]})"});
    st.newsRetriesLeft = 3;
    requestNews(st);
    pollUntilSettled(st);
    EXPECT_TRUE(st.board.loaded);
    ASSERT_EQ(st.board.news.size(), 1u);
    EXPECT_EQ(st.board.news[0].title, "Salut");
}

// One column drawn headless with the built-in font, every text at the same size.
class NewsColumn : public testsupport::HeadlessUiTest {
protected:
    void SetUp() override {
        HeadlessUiTest::SetUp();
        setLauncherFonts({});
        setLauncherScale(1.0f);
    }
    // The lines of one colour over every draw list of the last frame (the column is a child window).
    static std::vector<testsupport::DrawnLine> linesOf(uint32_t colour) {
        std::vector<testsupport::DrawnLine> out;
        const ImDrawData* dd = ImGui::GetDrawData();
        for (int i = 0; dd && i < dd->CmdListsCount; ++i)
            for (testsupport::DrawnLine& l : testsupport::drawnLines(dd->CmdLists[i], colour)) out.push_back(std::move(l));
        return out;
    }
};

// The title's lines are 1.25 font sizes apart, and the pen stands as far below the last one when
// the date is drawn 2 units lower; the body keeps its distance to the date.
TEST_F(NewsColumn, DateFollowsThePenAfterTheTitlesLastLine) {
    struct Case {
        const char* title;
        size_t minLines, maxLines;
    } cases[] = {{"Kurz", 1, 1}, {"Eins zwei drei vier fuenf sechs sieben acht neun zehn elf zwoelf", 2, 9}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        const std::vector<NewsItem> items{{c.title, "1.2.2026", "Der Text"}};
        float fs = 0;
        frame([&] {
            fs = ImGui::GetFontSize();
            drawNewsBoard("##col", "News", items, ImVec2(20, 20), ImVec2(220, 500), "leer");
        });
        const auto title = linesOf(rgb(0xC9A962)), date = linesOf(rgb(0x8A7A68)), body = linesOf(rgb(0xD4C4A0));
        ASSERT_GE(title.size(), c.minLines);
        ASSERT_LE(title.size(), c.maxLines);
        ASSERT_EQ(date.size(), 1u);
        ASSERT_EQ(body.size(), 1u);
        EXPECT_EQ(date[0].text, "1.2.2026");
        // Texts are drawn from whole pixels.
        for (size_t i = 1; i < title.size(); ++i) EXPECT_NEAR(title[i].top - title[i - 1].top, 1.25f * fs, 1.0f);
        EXPECT_NEAR(date[0].top - title.back().top, 1.25f * fs + 2, 1.0f);
        EXPECT_NEAR(body[0].top - date[0].top, 1.25f * 10 + 5 + 0.25f * fs, 1.0f);
    }
}

} // namespace
