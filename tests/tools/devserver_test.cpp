#include "app/json_read.h"
#include "tests/fakes/test_support.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

[[maybe_unused]] const bool httpReady = testsupport::useHttpEnvironment();

// A loopback port nobody listens on right now.
int freePort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

} // namespace

TEST(DevServer, ServesShellEndpointsAndSampleFilesUntilStopped) {
    testsupport::TempFolder folder;
    int port = freePort();
    std::string portArg = "--port=" + std::to_string(port);
    std::string publicArg = "--public=" + (folder / "public").string();
    char* argv[] = {const_cast<char*>(VRL_DEVSERVER_BINARY), portArg.data(), publicArg.data(), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, VRL_DEVSERVER_BINARY, nullptr, nullptr, argv, environ), 0);

    std::string base = "http://127.0.0.1:" + std::to_string(port) + "/";
    HttpResponse version;
    for (int i = 0; i < 200 && !version.ok(); ++i) {
        version = Http::get(base + "api/client/launcher.php?action=version");
        if (!version.ok()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(version.ok()) << version.error;
    EXPECT_EQ(jsonString(jsonParse(version.body), "version"), "0.1.89");

    HttpResponse ping = Http::postJson(base + "api/client/presence.php", R"({"action":"ping","token":"t"})", 5);
    EXPECT_TRUE(ping.ok());
    EXPECT_FALSE(jsonBool(jsonParse(ping.body), "blocked", true));

    HttpResponse logo = Http::get(base + "assets/images/logo.png");
    EXPECT_EQ(logo.status, 200);

    // The generated models are served as assets, as glTF binaries.
    HttpResponse model = Http::get(base + "assets/models/gladiator.glb");
    EXPECT_EQ(model.status, 200);
    EXPECT_EQ(model.body.substr(0, 4), "glTF");
    EXPECT_EQ(logo.body.rfind("\x89PNG", 0), 0u);
    EXPECT_EQ(Http::get(base + "assets/images/none.png").status, 404);
    EXPECT_EQ(Http::get(base + "assets/../../etc/passwd").status, 404);

    // The login screen's sample users, as the README lists them.
    struct SignIn {
        const char* body;
        bool ok;
        bool twoFactor;
        const char* message;
    };
    const SignIn signIns[] = {
        {R"({"username":"gladius","password":"arena123","arena_id":0})", true, false, ""},
        {R"({"username":"gladius","password":"falsch","arena_id":0})", false, false, "Benutzername oder Passwort falsch."},
        {R"({"username":"zweifaktor","password":"arena123","arena_id":0})", false, true, "Bitte gib deinen Zwei-Faktor-Code ein."},
        {R"({"username":"zweifaktor","password":"arena123","arena_id":0,"totp_code":"123456"})", true, false, ""},
        {R"({"username":"wartung","password":"arena123","arena_id":0})", false, false,
         "Wartungsarbeiten: Die Arena ist bald wieder geöffnet."},
        {R"({"arena_id":0,"steam_ticket":"0a0b"})", false, false, ""},
    };
    for (const SignIn& c : signIns) {
        Json reply = jsonParse(Http::postJson(base + "api/arena_client_login.php", c.body, 5).body);
        EXPECT_EQ(jsonBool(reply, "ok"), c.ok) << c.body;
        EXPECT_EQ(jsonBool(reply, "two_factor_required"), c.twoFactor) << c.body;
        EXPECT_EQ(jsonString(reply, "message"), c.message) << c.body;
    }
    EXPECT_TRUE(jsonBool(jsonParse(Http::postJson(base + "api/arena_client_login.php",
                                                  R"({"arena_id":0,"steam_ticket":"0a0b"})", 5).body),
                         "steam_unlinked"));
    EXPECT_EQ(Http::get(base + "assets/images/bg_login.png").body.rfind("\x89PNG", 0), 0u);
    EXPECT_NE(Http::get(base + "api/landing_support_captcha.php").body.find("<text"), std::string::npos);

    ::kill(pid, SIGTERM);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}
