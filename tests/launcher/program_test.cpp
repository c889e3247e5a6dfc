// VrlLauncher as a program: started from a private folder against the fake web back end, it fetches
// the signed program files, and restarts into a new launcher after checking it once more.
#include "tests/fakes/launcher_site.h"
#include "tests/fakes/test_support.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>

namespace fs = std::filesystem;
using testsupport::readText;
using testsupport::writeText;

namespace {

// How long the launcher may take to end after SIGTERM: far less than any transfer's time-out.
constexpr int kStopSeconds = 15;

using testsupport::haveDisplay;

class LauncherProgram : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(app());
        fs::copy_file(VRL_LAUNCHER_BINARY, app() / "VrlLauncher");
    }
    fs::path app() const { return dir / "app"; }

    void configure(const std::string& base, const std::string& key) {
        nlohmann::json cfg = {{"api_base", base + "api/"}, {"web_base", base}, {"language", "en"},
                              {"launcher_public_key", key}};
        writeText(app() / "config" / "client_settings.json", cfg.dump(2));
    }

    // Runs the launcher copy; with stopAfter, it is asked to stop (SIGTERM) once that log line shows,
    // and killed when it has not ended kStopSeconds later (a hang then shows as exit code 137).
    int run(bool withDisplay, const std::string& stopAfter = "") {
        std::string env = "HOME=" + dir.path().string() + " XDG_CONFIG_HOME=" + (dir / "xdg").string() +
                          " LIBGL_ALWAYS_SOFTWARE=1";
        if (!withDisplay) env += " DISPLAY= WAYLAND_DISPLAY=";
        std::string cmd = "env -C " + app().string() + " " + env +
                          (stopAfter.empty() ? " timeout 120" : "") + " ./VrlLauncher 2>/dev/null";
        if (!stopAfter.empty())
            cmd += " & pid=$!; for i in $(seq 600); do grep -q '" + stopAfter + "' " +
                   (app() / "logs" / "launcher.log").string() +
                   " 2>/dev/null && break; sleep 0.1; done; sleep 0.3; kill -TERM $pid; timeout " +
                   std::to_string(kStopSeconds) + " tail --pid=$pid -f /dev/null || kill -KILL $pid; wait $pid";
        int status = std::system(cmd.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    testsupport::TempFolder dir;
};

TEST_F(LauncherProgram, WithoutDisplayEndsWithExitCodeOne) {
    EXPECT_EQ(run(false), 1);
    std::string log = readText(app() / "logs" / "launcher.log");
    EXPECT_NE(log.find("INFO  Vorlane — Launcher startet"), std::string::npos) << log;
    EXPECT_NE(log.find("WARN  Config nicht gefunden: "), std::string::npos);
    EXPECT_NE(log.find("Kein Signaturschlüssel konfiguriert"), std::string::npos);
    EXPECT_TRUE(fs::is_directory(app() / "data" / "public"));
}

TEST_F(LauncherProgram, FetchesSignedFilesAndStopsOnRequest) {
    if (!haveDisplay()) GTEST_SKIP() << "no display";
    const fakes::KeyPair keys = fakes::makeEd25519KeyPair();
    fakes::FakeWeb web;
    ASSERT_TRUE(web.start());
    testsupport::TempFolder site;
    fakes::writeLauncherDataTree(site.path().string());
    fakes::installNews(web);
    fakes::installDataManifest(web, site.path().string());
    const std::string client = "#!/bin/sh\necho client\n";
    fakes::installProgramFiles(web, {{"VrlOstrelClient", client, fakes::signEd25519(keys.privatePem, client)}});
    configure(web.baseUrl(), keys.publicPem);

    EXPECT_EQ(run(true, "Alles aktuell"), 0);
    std::string log = readText(app() / "logs" / "launcher.log");
    for (const char* line : {"[launcher] Programmdateien: 1, zu laden: 1", "[launcher] Aktualisiert: VrlOstrelClient",
                             "[launcher] Alles aktuell"})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    EXPECT_EQ(readText(app() / "VrlOstrelClient"), client);
    EXPECT_EQ(readText(app() / "data/public/assets/images/newlogo.png"),
              readText(site / "assets/images/newlogo.png"));
    EXPECT_TRUE(fs::exists(app() / "data" / "patch_index.json"));
    EXPECT_GE(web.count("api/client/launcher.php?action=news&lang=en"), 1u);
}

TEST_F(LauncherProgram, RestartsIntoTheNewLauncherAfterCheckingItAgain) {
    if (!haveDisplay()) GTEST_SKIP() << "no display";
    const fakes::KeyPair keys = fakes::makeEd25519KeyPair();
    fakes::FakeWeb web;
    ASSERT_TRUE(web.start());
    web.on("GET", "api/client/launcher.php?action=manifest", fakes::Reply{200, R"({"files":[]})"});
    // The "new launcher" only notes that it was started, then ends.
    const std::string next = "#!/bin/sh\npwd > restarted.txt\n";
    fakes::installProgramFiles(web, {{"VrlLauncher", next, fakes::signEd25519(keys.privatePem, next)}});
    configure(web.baseUrl(), keys.publicPem);

    EXPECT_EQ(run(true), 0);
    std::string log = readText(app() / "logs" / "launcher.log");
    EXPECT_NE(log.find("[launcher] Aktualisiert: VrlLauncher (Neustart)"), std::string::npos) << log;
    EXPECT_NE(log.find("[launcher] Launcher-Update wird nach dem Beenden eingesetzt"), std::string::npos) << log;
    EXPECT_EQ(readText(app() / "VrlLauncher"), next);
    EXPECT_EQ(readText(app() / "restarted.txt"), app().string() + "\n");
    EXPECT_FALSE(fs::exists(app() / "VrlLauncher.new"));
    EXPECT_FALSE(fs::exists(app() / "VrlLauncher.new.sig"));
}

// A new launcher that an earlier run fetched and left waiting is put in place at the next start
// when its kept signature holds with the configured key, with no server to ask; otherwise it goes
// and this launcher starts as it is (here without a display: exit code 1).
TEST_F(LauncherProgram, AtStartAWaitingLauncherWithItsSignatureIsPutInPlaceWithoutTheServer) {
    const fakes::KeyPair keys = fakes::makeEd25519KeyPair();
    const fakes::KeyPair otherKeys = fakes::makeEd25519KeyPair();
    const std::string next = "#!/bin/sh\npwd > restarted.txt\n";
    struct Case {
        const char* name;
        std::string signature; // empty: no signature file beside it
        std::string key;
        bool installed;
        const char* line;
    };
    const Case cases[] = {
        {"signed with the configured key", fakes::signEd25519(keys.privatePem, next), keys.publicPem, true,
         "[launcher] Launcher-Update wird nach dem Beenden eingesetzt"},
        {"signed with another key", fakes::signEd25519(otherKeys.privatePem, next), keys.publicPem, false,
         "[launcher] Neuer Launcher verworfen"},
        {"no signature kept", "", keys.publicPem, false, "[launcher] Neuer Launcher verworfen"},
        {"no key configured", fakes::signEd25519(keys.privatePem, next), "", false, "[launcher] Neuer Launcher verworfen"},
    };
    const std::string launcher = readText(VRL_LAUNCHER_BINARY);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(app());
        fs::create_directories(app());
        fs::copy_file(VRL_LAUNCHER_BINARY, app() / "VrlLauncher");
        writeText(app() / "VrlLauncher.new", next);
        if (!c.signature.empty()) writeText(app() / "VrlLauncher.new.sig", c.signature);
        // Nothing answers there: the server is out of reach.
        configure("http://127.0.0.1:9/", c.key);

        EXPECT_EQ(run(false), c.installed ? 0 : 1);
        const std::string log = readText(app() / "logs" / "launcher.log");
        EXPECT_NE(log.find(c.line), std::string::npos) << log;
        EXPECT_EQ(readText(app() / "VrlLauncher") == next, c.installed);
        EXPECT_EQ(readText(app() / "VrlLauncher") == launcher, !c.installed);
        EXPECT_EQ(fs::exists(app() / "restarted.txt"), c.installed);
        EXPECT_FALSE(fs::exists(app() / "VrlLauncher.new"));
        EXPECT_FALSE(fs::exists(app() / "VrlLauncher.new.sig"));
    }
}

// SIGTERM ends the launcher at once whatever the news does: a document of many long items is cut
// and wrapped once, and a news reply that never comes does not hold the exit.
TEST_F(LauncherProgram, StopsAtOnceWhateverTheNewsDoes) {
    if (!haveDisplay()) GTEST_SKIP() << "no display";
    const fakes::KeyPair keys = fakes::makeEd25519KeyPair();
    nlohmann::json items = nlohmann::json::array();
    for (int i = 0; i < 35; ++i) // 7 MB, within what a reply may carry
        items.push_back({{"title", "Eintrag " + std::to_string(i)}, {"date", "13.12.2026"},
                         {"body", std::string(100 * 1000, 'w') + " Ende"}});
    struct Case {
        const char* name;
        fakes::Reply news;
    };
    const Case cases[] = {
        {"large document", fakes::Reply{200, nlohmann::json{{"news", items}, {"changelog", items}}.dump()}},
        {"reply that never comes", fakes::Reply{.body = "{}", .delayMs = 100000}},
    };
    for (const Case& c : cases) {
        fakes::FakeWeb web;
        ASSERT_TRUE(web.start());
        testsupport::TempFolder site;
        fakes::writeLauncherDataTree(site.path().string());
        fakes::installDataManifest(web, site.path().string());
        const std::string client = "#!/bin/sh\necho client\n";
        fakes::installProgramFiles(web, {{"VrlOstrelClient", client, fakes::signEd25519(keys.privatePem, client)}});
        web.on("GET", "api/client/launcher.php?action=news&lang=en", c.news);
        configure(web.baseUrl(), keys.publicPem);
        fs::remove_all(app() / "logs");

        EXPECT_EQ(run(true, "Alles aktuell"), 0) << c.name;
        EXPECT_NE(readText(app() / "logs" / "launcher.log").find("[launcher] Alles aktuell"), std::string::npos)
            << c.name;
        web.stop();
    }
}

} // namespace
