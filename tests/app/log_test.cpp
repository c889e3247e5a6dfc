#include "app/log.h"
#include "app/line_limit.h"
#include "app/log_limits.h"

#include "tests/fakes/test_support.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

using testsupport::readText;

// g++ names the address sanitizer with a macro, clang as a feature.
#if defined(__SANITIZE_ADDRESS__)
#define VRL_LOG_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VRL_LOG_TEST_ASAN 1
#endif
#endif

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

    openLog("");
}

// Text from outside (a user name, a reply body) cannot end its line, forge a next one or send a
// terminal its codes: every control character is spelled out, in the file and on standard error,
// and the rest of its bytes, UTF-8 or not, stay as given. A text spelled out already (by a caller
// that did so itself) reads the same.
TEST(Log, TextFromOutsideCannotEndItsLine) {
    struct Case {
        std::string in;
        std::string shown;
    };
    const Case cases[] = {
        {"admin\n[21:00:00] ERROR Absturz: x", "admin\\x0A[21:00:00] ERROR Absturz: x"},
        {"a\r\nINFO  Login ok: admin", "a\\x0D\\x0AINFO  Login ok: admin"},
        {std::string("a\0b", 3), "a\\x00b"},
        {"\x1B[2J\x1B]0;t\x07rot\x7F", "\\x1B[2J\\x1B]0;t\\x07rot\\x7F"},
        {"nel\xC2\x85ls\xE2\x80\xA8ps\xE2\x80\xA9" "csi\xC2\x9B", "nel\\u0085ls\\u2028ps\\u2029csi\\u009B"},
        {"K\xC3\xA4" "fig \xE2\x82\xAC \xC2\xA0 \xE2\x80\xA6 \xFF\xC2", "K\xC3\xA4" "fig \xE2\x82\xAC \xC2\xA0 \xE2\x80\xA6 \xFF\xC2"},
        {"schon \\x0A gezeigt", "schon \\x0A gezeigt"},
    };
    testsupport::TempFolder dir;
    openLog((dir / "client.log").string());
    testing::internal::CaptureStderr();
    std::string expected;
    for (const Case& c : cases) {
        logInfo("Login ok: " + c.in);
        logWarn("Login-Antwort: " + printableForLog(c.in));
        expected += "INFO  Login ok: " + c.shown + "\n" + "WARN  Login-Antwort: " + c.shown + "\n";
    }
    const std::string standardError = testing::internal::GetCapturedStderr();
    openLog("");
    const std::regex stamp(R"((^|\n)\[\d\d:\d\d:\d\d\] )"); // each line's own
    EXPECT_EQ(std::regex_replace(readText(dir / "client.log"), stamp, "$1"), expected);
    EXPECT_EQ(std::regex_replace(standardError, stamp, "$1"), expected);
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

// An exception whose text is long: copying it into a line needs memory.
struct LongTextError : std::exception {
    explicit LongTextError(const char* text) : text(text) {}
    const char* what() const noexcept override { return text; }
    const char* text;
};

// Throws an exception with a text of 64 MiB once the address space has room for small lines
// only, and lets it end the program.
[[noreturn]] void crashWithALongTextAndLittleMemory() {
    static const std::string text(64u << 20, 'x');
    long pages = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
        std::fclose(statm);
    }
    const rlim_t limit = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + (16u << 20);
    const rlimit space{limit, limit};
    setrlimit(RLIMIT_AS, &space);
    std::set_terminate(onTerminate);
    try {
        throw LongTextError(text.c_str());
    } catch (...) {
        std::terminate();
    }
}

// The crash line of an exception whose text cannot be copied for want of memory: the exception
// thrown while logging it is caught and logged the same way.
TEST(LogDeathTest, AnExceptionThrownWhileLoggingIsLoggedTheSameWay) {
#ifdef VRL_LOG_TEST_ASAN
    GTEST_SKIP() << "the address sanitizer reserves memory of its own";
#else
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(crashWithALongTextAndLittleMemory(), "ERROR Absturz: std::bad_alloc");
#endif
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
        // User and password written into a URL.
        {"http://max:geheim@127.0.0.1:8780/api/", "http://***@127.0.0.1:8780/api/"},
        {"API: https://a@b:pw@h/x  WS: ws://u:p@h:1/arena", "API: https://***@h/x  WS: ws://***@h:1/arena"},
        {"http://h/x?mail=a@b.de", "http://h/x?mail=a@b.de"},
        // Keys compare without case; a value string that never closes is left alone.
        {R"({"Token":"x","PASS" : "y"})", R"({"Token":"***","PASS" : "***"})"},
        {R"({"token":"open)", R"({"token":"open)"},
        {"?SID=1&sig=2#frag", "?SID=***&sig=***#frag"},
        {"?sid=1;sig=2 x", "?sid=*** x"}, // a value runs to '&', '#' or a blank
        {R"({"action":"kill_enemy","event_token":"e1","kill_sig":"k2","db_id":4})",
         R"({"action":"kill_enemy","event_token":"***","kill_sig":"***","db_id":4})"},
        {R"({"t":"join","ws_token":"w1","loot_token":"l1","name":"A"})",
         R"({"t":"join","ws_token":"***","loot_token":"***","name":"A"})"},
        {R"({"access_token":"a","auth":"b","author":"c","new_pw":"d","old_pw":"e","confirm_pw":"f"})",
         R"({"access_token":"***","auth":"***","author":"c","new_pw":"***","old_pw":"***","confirm_pw":"***"})"},
        {"join_password=x&password_confirm=y&authority=z", "join_password=***&password_confirm=***&authority=z"},
    };
    for (const auto& c : cases) EXPECT_EQ(redactSecrets(c.in), c.out) << c.in;
}

// Pairs named by the caller (a form's password fields) are hidden like the fixed keys; the key is
// compared URL-decoded and whole.
TEST(Log, NamedPairsAreHiddenToo) {
    const std::vector<std::string> names = {"pw2", "pin", "kennwort", "mein pw"};
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"page=admin&user=gladius&pw=a&pw2=TYPED", "page=admin&user=gladius&pw=***&pw2=***"},
        {"http://h/api/client/page.php?page=a&pin=1234#f", "http://h/api/client/page.php?page=a&pin=***#f"},
        {"page=a&mein%20pw=x%20y&mein+pw=z&pw%32=q", "page=a&mein%20pw=***&mein+pw=***&pw%32=***"},
        {"page=a&xpin=1&pin2=2&pi=3&kennwort", "page=a&xpin=1&pin2=2&pi=3&kennwort"},
        {"a=pin=3;pin=4 pin=5", "a=pin=3;pin=*** pin=5"},
        {"page=a&%zzpin=1&pin%=2", "page=a&%zzpin=1&pin%=2"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(redactSecrets(c.in, names), c.out) << c.in;
        // Only while a scope names them, and only on its own thread.
        EXPECT_EQ(redactSecrets(c.in), redactSecrets(c.in, {})) << c.in;
        SecretNamesScope hide(names);
        EXPECT_EQ(redactSecrets(c.in), c.out) << c.in;
        EXPECT_EQ(std::async(std::launch::async, [&] { return redactSecrets(c.in); }).get(), redactSecrets(c.in, {}));
    }
    EXPECT_EQ(redactSecrets("page=a&pin=1"), "page=a&pin=1");
}

// A value typed into a password field is hidden in every later line, whatever key it stands
// under and however it was written down: as typed, in a URL or form, in JSON.
TEST(Log, TypedPasswordsAreHiddenInEveryLaterLine) {
    testsupport::TempFolder dir;
    openLog((dir / "client.log").string());
    const std::string typed = "Ge heim/\xC3\xA4&1";
    logInfo("vorher: " + typed);
    hideTypedSecret(typed);
    hideTypedSecret("");
    const std::string lines[] = {
        "link: page=markt&cat=" + typed,
        "http://h/api/client/page.php?page=markt&cat=Ge%20heim%2F%C3%A4%261 -> Verbindung fehlgeschlagen",
        "form: cat=Ge+heim%2f%c3%a4%261&x=1",
        R"(Antwort: {"echo":"Ge heim\/\u00e4&1"} {"echo":"Ge heim/)" "\xC3\xA4" R"(&1"})",
    };
    for (const std::string& line : lines) logWarn(line);
    testing::internal::CaptureStderr();
    logWarn(lines[0]);
    const std::string standardError = testing::internal::GetCapturedStderr();
    // An excerpt cut inside the value hides it whole.
    const std::string excerpt = redactedExcerpt(std::string(20, '.') + "&cat=" + typed + " Ende", 28);
    openLog("");
    const std::string text = readText(dir / "client.log");
    EXPECT_NE(text.find("vorher: " + typed), std::string::npos) << text; // lines before stay as written
    const std::string later = text.substr(text.find("link: "));
    for (const std::string& form : {std::string("heim"), std::string("%20heim"), std::string("+heim")})
        EXPECT_EQ(later.find(form), std::string::npos) << form << "\n" << later;
    EXPECT_NE(later.find("link: page=markt&cat=***\n"), std::string::npos) << later;
    EXPECT_NE(later.find("page.php?page=markt&cat=*** -> Verbindung"), std::string::npos) << later;
    EXPECT_NE(later.find("form: cat=***&x=1"), std::string::npos) << later;
    EXPECT_NE(later.find(R"({"echo":"***"} {"echo":"***"})"), std::string::npos) << later;
    EXPECT_EQ(standardError.find("heim"), std::string::npos) << standardError;
    EXPECT_EQ(excerpt.find("Ge"), std::string::npos) << excerpt;
}

// A typed password is hidden where it stands as a value, never inside other words: a password of
// one letter leaves every other line whole. In a child process, since a hidden value stays hidden
// for the rest of the run.
TEST(LogDeathTest, AShortPasswordIsHiddenOnlyWhereItStandsAsAValue) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* in;
        const char* out;
    };
    static const Case cases[] = {
        {"Asset vom Server geladen: assets/e/tree.png (0.1 s)", "Asset vom Server geladen: assets/***/tree.png (0.1 s)"},
        {"Asset vom Server geladen: assets/tree.png (0.1 s)", "Asset vom Server geladen: assets/tree.png (0.1 s)"},
        {"page.php?page=markt&cat=e&x=1", "page.php?page=markt&cat=***&x=1"},
        {"page.php?cat=e#top cat=e;x cat=ee cat=e", "page.php?cat=***#top cat=***;x cat=ee cat=***"},
        {R"(Antwort: {"echo":"e","text":"eine Rede"})", R"(Antwort: {"echo":"***","text":"eine Rede"})"},
        {"http://h/u/e?x=1 /e /e/", "http://h/u/***?x=1 /*** /***/"},
        {"Login ok: e (user 5)", "Login ok: *** (user 5)"},
        {"e: Rede", "***: Rede"},
    };
    EXPECT_EXIT(
        {
            hideTypedSecret("e");
            for (const Case& c : cases)
                if (withoutTypedSecrets(c.in) != c.out) {
                    std::fprintf(stderr, "%s -> %s\n", c.in, withoutTypedSecrets(c.in).c_str());
                    std::exit(1);
                }
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
}

// A typed password is hidden wherever no letter or digit stands right before or after it, in every
// form the server may write it in; inside a longer word it stays. In a child process per case,
// since a hidden value stays hidden for the rest of the run.
TEST(LogDeathTest, ATypedPasswordIsHiddenWhereverItStandsApart) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* typed;
        const char* in;
        const char* out;
    };
    static const Case cases[] = {
        {"Geheim123", R"({"ok":false,"request":"{\"user\":\"tom\",\"password\":\"Geheim123\"}"})",
         R"({"ok":false,"request":"{\"user\":\"tom\",\"password\":\"***\"}"})"},
        {"Geheim123", "Fehler (login.php?password=Geheim123)", "Fehler (login.php?password=***)"},
        {"Geheim123", "password=Geheim123, pw=Geheim123.", "password=***, pw=***."},
        {"Geheim123", "value='Geheim123' <td>Geheim123</td>", "value='***' <td>***</td>"},
        {"Geheim123", "Geheim123 am Anfang", "*** am Anfang"},
        {"Geheim123", "x%20Geheim123%21 \\nGeheim123", "x%20***%21 \\n***"},
        {"Geheim123", "Geheim1234 xGeheim123 Geheim123x \xC3\x84Geheim123 Geheim123\\u00e4 %41Geheim123",
         "Geheim1234 xGeheim123 Geheim123x \xC3\x84Geheim123 Geheim123\\u00e4 %41Geheim123"},
        {"Ge heim/\xC3\xA4&1", "q=Ge%20heim%2F%C3%A4%261, r=Ge+heim%2f%c3%a4%261", "q=***, r=***"},
        {"Ge heim/\xC3\xA4&1", R"({"a":"Ge heim\/\u00e4&1","b":"Ge heim/)" "\xC3\xA4" R"(&1"})",
         R"({"a":"***","b":"***"})"},
        {"Ge\"heim", R"({"r":"{\"x\":\"Ge\\\"heim\"}"} [Ge"heim])", R"({"r":"{\"x\":\"***\"}"} [***])"},
        {"a", "a Antwort: ein a, das Haus (a) und \xC3\x87" "a va \xC3\xA0 a", "*** Antwort: ein ***, das Haus (***) und \xC3\x87" "a va \xC3\xA0 ***"},
    };
    for (const Case& c : cases) {
        EXPECT_EXIT(
            {
                hideTypedSecret(c.typed);
                const std::string shown = withoutTypedSecrets(c.in);
                if (shown != c.out) {
                    std::fprintf(stderr, "%s -> %s\n", c.in, shown.c_str());
                    std::exit(1);
                }
                std::exit(0);
            },
            testing::ExitedWithCode(0), "")
            << c.typed << ": " << c.in;
    }
}

// A line repeated in a burst is written once, at once, and how often it came again is written when
// the run ends: another line comes (the same text at another level is another line), the log is
// flushed or opened anew. After the end the same line is written again.
TEST(Log, ABurstOfOneLineIsWrittenOnceWithItsCount) {
    testsupport::TempFolder dir;
    openLog((dir / "client.log").string());
    const std::regex stamp(R"(\[\d\d:\d\d:\d\d\] )");
    const auto written = [&] { return std::regex_replace(readText(dir / "client.log"), stamp, ""); };
    logInfo("Arena-Server: hit_throttled rate");
    EXPECT_EQ(written(), "INFO  Arena-Server: hit_throttled rate\n");
    for (int i = 0; i < 499; ++i) logInfo("Arena-Server: hit_throttled rate");
    logWarn("Arena-Server: hit_throttled rate");
    logInfo("Arena-Server: dust_miss gone");
    logInfo("Arena-Server: dust_miss gone");
    flushLog();
    logInfo("Arena-Server: dust_miss gone");
    flushLog(); // nothing repeated: nothing to write
    logError("Absturz: x");
    logError("Absturz: x");
    logInfo("Arena-Server: blend_miss range");
    logInfo("Arena-Server: blend_miss range");
    logInfo("Arena-Server: blend_miss range");
    openLog("");
    EXPECT_EQ(written(),
              "INFO  Arena-Server: hit_throttled rate\n"
              "INFO  Letzte Zeile noch 499-mal wiederholt\n"
              "WARN  Arena-Server: hit_throttled rate\n"
              "INFO  Arena-Server: dust_miss gone\n"
              "INFO  Letzte Zeile noch 1-mal wiederholt\n"
              "INFO  Arena-Server: dust_miss gone\n"
              "ERROR Absturz: x\n"
              "ERROR Letzte Zeile noch 1-mal wiederholt\n"
              "INFO  Arena-Server: blend_miss range\n"
              "INFO  Letzte Zeile noch 2-mal wiederholt\n");
}

// A burst that stops has its count written by the frame's flush at the latest the summary time
// after its first repeat, with no other line to end the run; repeats after that are counted anew.
TEST(Log, TheCountOfABurstThatStopsIsWrittenWithinItsTime) {
    testsupport::TempFolder dir;
    double clock = 100;
    setLogClock([&] { return clock; });
    openLog((dir / "client.log").string());
    const std::regex stamp(R"(\[\d\d:\d\d:\d\d\] )");
    const auto written = [&] { return std::regex_replace(readText(dir / "client.log"), stamp, ""); };
    const std::string line = "INFO  Arena-Server: hit_throttled rate\n";
    for (int i = 0; i < 4; ++i) logInfo("Arena-Server: hit_throttled rate"); // repeats from 100 on
    clock = 109.9;
    sayLeftOutLines(); // a frame
    EXPECT_EQ(written(), line);
    clock = 110;
    sayLeftOutLines();
    EXPECT_EQ(written(), line + "INFO  Letzte Zeile noch 3-mal wiederholt\n");
    clock = 200;
    sayLeftOutLines(); // nothing more repeated: nothing more to write
    EXPECT_EQ(written(), line + "INFO  Letzte Zeile noch 3-mal wiederholt\n");
    logInfo("Arena-Server: hit_throttled rate"); // still the same run, counted from now
    clock = 205;
    logInfo("Arena-Server: hit_throttled rate");
    sayLeftOutLines();
    clock = 210;
    sayLeftOutLines();
    setLogClock({});
    openLog("");
    EXPECT_EQ(written(), line + "INFO  Letzte Zeile noch 3-mal wiederholt\nINFO  Letzte Zeile noch 2-mal wiederholt\n");
}

// A run still open when the program ends has its count written on the way out.
TEST(LogDeathTest, TheExitWritesTheCountOfAnOpenRun) {
    // The child is forked and writes where the parent looks; no threads of this test run.
    GTEST_FLAG_SET(death_test_style, "fast");
    testsupport::TempFolder dir;
    const std::string file = (dir / "client.log").string();
    EXPECT_EXIT(
        {
            openLog(file);
            for (int i = 0; i < 3; ++i) logWarn("Asset fehlt");
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
    const std::regex stamp(R"(\[\d\d:\d\d:\d\d\] )");
    EXPECT_EQ(std::regex_replace(readText(dir / "client.log"), stamp, ""),
              "WARN  Asset fehlt\n"
              "WARN  Letzte Zeile noch 2-mal wiederholt\n");
}

// A crash by signal writes the count of the run still open and one fixed line that names the
// signal, to the file and standard error, then dies of that signal; a crash the terminate handler
// logged already gets no second line from its abort.
TEST(LogDeathTest, AFatalSignalWritesTheOpenCountAndTheCrash) {
    GTEST_FLAG_SET(death_test_style, "fast");
    struct Case {
        const char* name;
        int signal;
        void (*crash)();
        const char* tail;
    };
    static const Case cases[] = {
        {"null write", SIGSEGV,
         [] {
             volatile int* volatile nowhere = nullptr;
             *nowhere = 1;
         },
         "WARN  Letzte Zeile noch 2-mal wiederholt\nERROR Absturz: Signal SIGSEGV\n"},
        {"abort", SIGABRT, [] { std::abort(); },
         "WARN  Letzte Zeile noch 2-mal wiederholt\nERROR Absturz: Signal SIGABRT\n"},
        {"floating point", SIGFPE, [] { std::raise(SIGFPE); },
         "WARN  Letzte Zeile noch 2-mal wiederholt\nERROR Absturz: Signal SIGFPE\n"},
        {"terminate", SIGABRT, [] { std::set_terminate(onTerminate), std::terminate(); },
         "WARN  Letzte Zeile noch 2-mal wiederholt\nERROR Absturz: std::terminate ohne Exception\n"},
    };
    const std::regex stamp(R"(\[\d\d:\d\d:\d\d\] )");
    for (const Case& c : cases) {
        testsupport::TempFolder dir;
        const std::string file = (dir / "client.log").string();
        EXPECT_EXIT(
            {
                openLog(file);
                installFatalSignalHandlers();
                for (int i = 0; i < 3; ++i) logWarn("Asset fehlt");
                c.crash();
            },
            testing::KilledBySignal(c.signal), "Absturz: ")
            << c.name;
        EXPECT_EQ(std::regex_replace(readText(dir / "client.log"), stamp, ""), std::string("WARN  Asset fehlt\n") + c.tail)
            << c.name;
    }
}

// The log file stops growing at its ceiling with one line that says so; lines go on to standard
// error, and the next opening starts a file of its own.
TEST(Log, TheFileStaysUnderItsCeiling) {
    testsupport::TempFolder dir;
    const uint64_t ceiling = 4096;
    setLogFileCeiling(ceiling);
    openLog((dir / "client.log").string());
    testing::internal::CaptureStderr();
    for (int i = 0; i < 200; ++i) logInfo("Zeile " + std::to_string(i) + " " + std::string(80, 'x'));
    const std::string standardError = testing::internal::GetCapturedStderr();
    openLog((dir / "second.log").string());
    logInfo("neu");
    openLog("");
    setLogFileCeiling(kLogFileMaxBytes);
    const std::string text = readText(dir / "client.log");
    EXPECT_LE(text.size(), ceiling);
    const std::string full = "WARN  Protokolldatei voll (4096 Bytes): weitere Zeilen nur auf der Standardfehlerausgabe\n";
    ASSERT_GE(text.size(), full.size());
    EXPECT_EQ(text.substr(text.size() - full.size()), full) << text;
    EXPECT_NE(text.find("] INFO  Zeile 0 x"), std::string::npos);
    EXPECT_NE(standardError.find("] INFO  Zeile 199 x"), std::string::npos);
    EXPECT_NE(readText(dir / "second.log").find("] INFO  neu\n"), std::string::npos);
}

TEST(Log, ExcerptIsRedactedBeforeItIsCut) {
    const std::string body = std::string(280, 'x') + R"({"token":"abcdefghijklmnopqrstuvwxyz"} trailing)";
    const std::string excerpt = redactedExcerpt(body, 300);
    EXPECT_EQ(excerpt.find("abcdefgh"), std::string::npos) << excerpt;
    EXPECT_NE(excerpt.find(R"("token":"***")"), std::string::npos) << excerpt;
    EXPECT_EQ(redactedExcerpt("short", 300), "short");
}

// A regular expression recursed once per character and overflowed the stack on long values.
TEST(Log, RedactionOfHugeValuesIsOnePass) {
    const std::string token(1 << 20, 'a');
    EXPECT_EQ(redactSecrets("{\"token\":\"" + token + "\"}"), R"({"token":"***"})");
    EXPECT_EQ(redactSecrets("x?token=" + token + "&y=1"), "x?token=***&y=1");
    EXPECT_EQ(redactSecrets("http://" + token + ":p@h/"), "http://***@h/");

    std::string many, redacted;
    for (int i = 0; i < 100000; ++i) {
        many += "{\"pw\":\"a\\\"b\"}&sid=" + std::to_string(i) + "&";
        redacted += "{\"pw\":\"***\"}&sid=***&";
    }
    EXPECT_EQ(redactSecrets(many), redacted);

    const std::vector<std::string> names = {"pin"};
    EXPECT_EQ(redactSecrets("pin=" + token + "&" + token + "=1", names), "pin=***&" + token + "=1");
    std::string keys, keysRedacted;
    for (int i = 0; i < 100000; ++i) {
        keys += "p%69n=" + std::to_string(i) + "&pi%6E2=1&";
        keysRedacted += "p%69n=***&pi%6E2=1&";
    }
    EXPECT_EQ(redactSecrets(keys, names), keysRedacted);
}

TEST(Log, LinesAreCappedAndCarryTheirBytes) {
    struct Case {
        std::string in;
        std::string out;
        size_t cap = 64;
    };
    const std::string cut = " \xE2\x80\xA6[gek\xC3\xBCrzt, ";
    const Case cases[] = {
        {"K\xC3\xA4" "fig \xE2\x82\xAC \xF0\x9F\x97\xA1", "K\xC3\xA4" "fig \xE2\x82\xAC \xF0\x9F\x97\xA1"},
        // Bytes that are no UTF-8 are written as given.
        {"a\xFF" "b", "a\xFF" "b"},
        {"\xC3", "\xC3"},
        {"\xC0\xAF", "\xC0\xAF"},
        {"\xED\xA0\x80", "\xED\xA0\x80"},
        {"\xF4\x90\x80\x80", "\xF4\x90\x80\x80"},
        {std::string(10, 'x'), std::string(8, 'x') + cut + "10 Bytes]", 8},
        // A character is never split by the cut.
        {"1234567\xC3\xA4", "1234567" + cut + "9 Bytes]", 8},
        {"\xFF\xFF\xFF\xFF\xFF", "\xFF\xFF\xFF" + cut + "5 Bytes]", 3},
    };
    for (const Case& c : cases) EXPECT_EQ(boundedLogText(c.in, c.cap), c.out) << c.in;

    testsupport::TempFolder dir;
    openLog((dir / "client.log").string());
    logInfo("API: " + std::string(10 << 20, 'h') + "\xFF");
    logInfo("roh \xFF\xC3 Ende");
    openLog("");
    const std::string text = readText(dir / "client.log");
    EXPECT_LT(text.size(), kLogLineMaxBytes + 100);
    EXPECT_NE(text.find(cut + "10485766 Bytes]\n"), std::string::npos);
    EXPECT_NE(text.find("INFO  roh \xFF\xC3 Ende\n"), std::string::npos);
}
