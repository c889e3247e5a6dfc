// The news reply, its retries in the main loop and the texts shown while loading or after failure.
#include "launcher/launcher_window.h"
#include "launcher/news_board.h"

#include "tests/fakes/fake_web.h"
#include "tests/fakes/test_support.h"
#include "tests/fakes/http_environment.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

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
    for (int i = 0; i < 1000 && st.newsRequest.valid(); ++i) {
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
    EXPECT_EQ(testsupport::occurrences(log.text(), "WARN  [launcher] News: HTTP 503"), 3u);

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

} // namespace
