// Closing the window right after an action: requests that change something on the server (a
// purchase, a payout) are sent and run to their end before the program ends, also one still
// waiting for a worker.
#include "tests/shell/shell_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <thread>
#include "tests/fakes/wait_limit.h"

namespace fs = std::filesystem;

TEST(ClientExit, RequestsThatChangeSomethingFinishBeforeTheProgramEnds) {
    if (!testsupport::haveDisplay()) GTEST_SKIP() << "needs a display (run under xvfb-run)";
    fakes::FakeWeb web;
    ASSERT_TRUE(web.start());
    fakes::installShellDefaults(web, "api/");
    // The purchase's answer takes 2 s: the window closes while it is on its way.
    web.on("POST", "api/buy.php", fakes::Reply{.body = R"({"ok":true})", .delayMs = 2000});
    web.on("POST", "api/payout.php", fakes::Reply{200, R"({"ok":true})"});

    testsupport::TempFolder dir;
    testsupport::writeText(dir / "config" / "client_settings.json",
                           R"({"api_base": ")" + web.baseUrl() + R"(api/", "web_base": ")" + web.baseUrl() + R"("})");
    fs::copy_file(VRL_EXIT_REQUESTS_BINARY, dir / "VrlOstrelClient");
    const fs::path pidFile = dir / "pid";
    const std::string cmd = "env -C " + dir.path().string() + " HOME=" + dir.path().string() + " XDG_CONFIG_HOME=" +
                            (dir / "xdg").string() + " LIBGL_ALWAYS_SOFTWARE=1 ./VrlOstrelClient --renderer=opengl" +
                            " >/dev/null 2>&1 & echo $! >" + pidFile.string() + "; wait $!";
    std::atomic<int> status{-1};
    std::thread program([&] { status = std::system(cmd.c_str()); });

    // The window closes once the purchase has reached the server.
    const auto end = testsupport::waitDeadline();
    while (web.count("api/buy.php") == 0 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(web.count("api/buy.php"), 1u);
    const std::string pid = testsupport::readText(pidFile);
    ASSERT_FALSE(pid.empty());
    ::kill(std::stoi(pid), SIGTERM);
    program.join();

    ASSERT_TRUE(WIFEXITED(status.load()));
    EXPECT_EQ(WEXITSTATUS(status.load()), 0);
    ASSERT_TRUE(web.last("api/buy.php"));
    EXPECT_EQ(web.last("api/buy.php")->body, R"({"item":7})");
    ASSERT_TRUE(web.last("api/payout.php"));
    EXPECT_EQ(web.last("api/payout.php")->body, "gold=120");
    // Both answers arrived: a request cut short or given up says so in the log.
    const std::string log = testsupport::readText(dir / "logs" / "client.log");
    EXPECT_EQ(log.find("buy.php ->"), std::string::npos) << log;
    EXPECT_EQ(log.find("payout.php ->"), std::string::npos) << log;
    EXPECT_EQ(log.find("Beenden:"), std::string::npos) << log;
}
