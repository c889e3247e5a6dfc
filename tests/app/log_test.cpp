#include "app/log.h"

#include "tests/fakes/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <stdexcept>

using testsupport::readText;

TEST(Log, LinesCarryTimeAndPaddedLevelAndFileIsTruncatedAtOpen) {
    testsupport::TempFolder dir;
    const std::filesystem::path p = dir / "format.log";
    {
        std::ofstream(p) << "old run\n";
    }
    openLog(p.string());
    logInfo("Hallo");
    logWarn("Config nicht gefunden: x");
    logError("kaputt");
    logGlfwError(65543, "abc");
    std::string text = readText(p);
    EXPECT_EQ(text.find("old run"), std::string::npos);
    std::regex lines(R"(\[\d\d:\d\d:\d\d\] INFO  Hallo
\[\d\d:\d\d:\d\d\] WARN  Config nicht gefunden: x
\[\d\d:\d\d:\d\d\] ERROR kaputt
\[\d\d:\d\d:\d\d\] ERROR GLFW 65543: abc
)");
    EXPECT_TRUE(std::regex_match(text, lines)) << text;

    // The file receives every byte of the text, an embedded zero included.
    openLog(p.string());
    logInfo(std::string("a\0b", 3));
    EXPECT_EQ(readText(p).substr(17), std::string("a\0b\n", 4));
    openLog("");
}

TEST(Log, UnopenableFileLeavesStandardErrorOnly) {
    openLog("/nonexistent-folder/x/client.log");
    testing::internal::CaptureStderr();
    logInfo("nur stderr");
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("INFO  nur stderr"), std::string::npos);
}

TEST(LogDeathTest, UncaughtExceptionIsLoggedBeforeAbort) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            std::set_terminate(onTerminate);
            try {
                throw std::runtime_error("x");
            } catch (...) {
                std::terminate();
            }
        },
        "ERROR Absturz: x");
    EXPECT_DEATH(
        {
            std::set_terminate(onTerminate);
            std::terminate();
        },
        "Absturz: std::terminate ohne Exception");
    EXPECT_DEATH(
        {
            std::set_terminate(onTerminate);
            try {
                throw 42;
            } catch (...) {
                std::terminate();
            }
        },
        "Absturz: unbekannte Exception");
}

TEST(Log, SecretsAreRedacted) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"http://h/api/client/presence.php?token=abc123&x=1", "http://h/api/client/presence.php?token=***&x=1"},
        {"http://h/join.php?league=3&ws_join_token=t0k", "http://h/join.php?league=3&ws_join_token=***"},
        {"user=max&password=geheim%20x&remember=1", "user=max&password=***&remember=1"},
        {R"({"action":"ping","token":"a\"b"})", R"({"action":"ping","token":"***"})"},
        {R"({"session_id": "s1", "level": 3})", R"({"session_id": "***", "level": 3})"},
        {"http://h/page.php?page=markt&cat=items", "http://h/page.php?page=markt&cat=items"},
        {"monkey=1&keyboard=2", "monkey=1&keyboard=2"},
    };
    for (const auto& c : cases) EXPECT_EQ(redactSecrets(c.in), c.out) << c.in;
}
