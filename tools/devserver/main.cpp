// Local stand-in for the web back end: serves the shell's endpoints, the login screen's sample
// users, the launcher's news, program list and data manifest, and a small generated public folder
// on fixed loopback ports, so the client and the launcher can be started and tried without real
// servers.
#include "tests/fakes/clan_site.h"
#include "tests/fakes/fake_arena.h"
#include "tests/fakes/fake_web.h"
#include "tests/fakes/launcher_site.h"
#include "tests/fakes/web_pages_site.h"
#include "tools/devserver/local_arena.h"
#include "tools/devserver/login_sample.h"
#include "tools/devserver/options.h"
#include "tools/devserver/sample_data.h"
#include "tools/devserver/sample_players.h"

#include <nlohmann/json.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

volatile std::sig_atomic_t g_stop = 0;

void onSignal(int) { g_stop = 1; }

std::string readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool writeAll(const fs::path& p, const std::string& text, mode_t mode) {
    std::error_code ec;
    fs::create_directories(p.parent_path(), ec);
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(text.data(), std::streamsize(text.size()));
    out.close();
    return out && ::chmod(p.c_str(), mode) == 0;
}

std::string jsonEscape(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += "\\n";
        else if (c == '"' || c == '\\') out += std::string("\\") + c;
        else out += c;
    }
    return out;
}

// Build step: the development server's signing key pair (kept in the build folder, never in the
// sources) and the configuration of the development launcher folder, which holds the public half.
int makeLauncherDev(const fs::path& build) {
    const fs::path keyDir = build / "devkeys";
    const fs::path privateKey = keyDir / "launcher_signing.pem";
    const fs::path publicKey = keyDir / "launcher_signing.pub.pem";
    std::error_code ec;
    if (!fs::exists(privateKey, ec) || !fs::exists(publicKey, ec)) {
        fs::create_directories(keyDir, ec);
        ::chmod(keyDir.c_str(), 0700);
        fakes::KeyPair pair = fakes::makeEd25519KeyPair();
        if (pair.privatePem.empty() || !writeAll(privateKey, pair.privatePem, 0600) ||
            !writeAll(publicKey, pair.publicPem, 0644)) {
            std::fprintf(stderr, "devserver: --make-launcher-dev=%s: key pair not written to %s\n", build.c_str(), keyDir.c_str());
            return 1;
        }
    }
    const std::string config = "{\n  \"api_base\": \"http://127.0.0.1:8780/api/\",\n"
                               "  \"web_base\": \"http://127.0.0.1:8780/\",\n"
                               "  \"arena_ws_url\": \"ws://127.0.0.1:8781/arena\",\n"
                               "  \"public_root\": \"data/public\",\n  \"language\": \"de\",\n"
                               "  \"launcher_public_key\": \"" +
                               jsonEscape(readAll(publicKey)) + "\"\n}\n";
    const fs::path settings = build / "launcher-dev" / "config" / "client_settings.json";
    if (!writeAll(settings, config, 0644)) {
        std::fprintf(stderr, "devserver: --make-launcher-dev=%s: %s not written\n", build.c_str(), settings.c_str());
        return 1;
    }
    return 0;
}

int serve(const devserver::DevOptions& options);

} // namespace

int main(int argc, char** argv) {
    // One line at a time, also when the output goes to a file: a log read while the server runs
    // shows what has happened so far.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // From the start: a stop asked for while the server is still setting up ends it cleanly too.
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    devserver::DevOptions options;
    std::error_code noTemp;
    const fs::path temp = fs::temp_directory_path(noTemp);
    options.folder = ((noTemp ? fs::path("/tmp") : temp) / "vrl-devserver-public").string();
    std::string error;
    if (!devserver::parseDevOptions(argc, argv, options, error)) {
        std::fprintf(stderr, "devserver: %s\n%s", error.c_str(), devserver::devUsage());
        return 2;
    }
    // What the start-up cannot do ends it with a message, never with an abort.
    try {
        if (!options.makeLauncherDev.empty()) return makeLauncherDev(options.makeLauncherDev);
        return serve(options);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "devserver: start-up failed: %s\n", e.what());
        return 1;
    }
}

namespace {

int serve(const devserver::DevOptions& options) {
    const std::string& folder = options.folder;
    std::string reason;
    if (!devserver::makeWritableFolder(folder, reason)) {
        std::fprintf(stderr, "devserver: --public=%s: cannot make or write the folder (%s)\n", folder.c_str(), reason.c_str());
        return 1;
    }
    if (!options.programs.empty()) {
        std::error_code ec;
        if (!fs::is_directory(options.programs, ec)) {
            std::fprintf(stderr, "devserver: --programs=%s: not a folder\n", options.programs.c_str());
            return 1;
        }
        if (::access(options.signingKey.c_str(), R_OK) != 0) {
            std::fprintf(stderr, "devserver: --signing-key=%s: not readable\n", options.signingKey.c_str());
            return 1;
        }
    }
    const int port = options.port, arenaPort = options.arenaPort;
    const std::string& programs = options.programs;
    const std::string& signingKey = options.signingKey;
    devserver::DevSwitches switches = options.switches;
    const double arenaClosesAfter = options.arenaClosesAfter;
    const double forceLogoutAfter = options.forceLogoutAfter, chatClearAfter = options.chatClearAfter;
    const bool exactNames = options.exactNames;

    switches.eventBannerOff = arenaClosesAfter > 0 || forceLogoutAfter > 0;
    try {
        if (!options.publicWritten) devserver::writePublicFolder(folder, VRL_MODELS_DIR, VRL_SOUNDS_DIR);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "devserver: --public=%s: the public folder was not written: %s\n", folder.c_str(), e.what());
        return 1;
    }
    fakes::FakeWeb web;
    // Each request is answered for the account that signed in on its client.
    devserver::answerForTheAsker(web);
    // A plain static web server matches names in case too; the sample world must load there as well.
    web.matchNamesExactly(exactNames);
    // Every timer of the sample world counts from here.
    devserver::world::start();
    devserver::setDevSwitches(switches);
    fakes::installShellDefaults(web, "api/");
    web.on("GET", "api/client/launcher.php?action=version",
           fakes::Reply{200, nlohmann::json{{"ok", true}, {"version", switches.version}}.dump()});
    devserver::installLoginSamples(web, "api/");
    devserver::installHubData(web, "api/");
    // The arena's own answers first: the camp's routes, registered later, take the camp requests.
    devserver::installArenaData(web, "api/");
    devserver::installArenaHudData(web, "api/");
    devserver::installCampData(web, "api/");
    devserver::installLoaderData(web, "api/");
    devserver::installArenaActions(web, "api/");
    devserver::installMarketData(web, "api/", folder);
    devserver::installRankData(web, "api/");
    devserver::installEditorData(web, "api/");
    devserver::installLeagueData(web, "api/", folder);
    devserver::installBankData(web, "api/", folder);
    fakes::installNews(web, "api/");
    fakes::installWebPages(web, "api/");
    // The arena's relation colours follow the clan page's relations.
    devserver::readClanRelationsFrom(fakes::installClanSite(web, folder, "api/",
                           {[](double& silver, double& gold) {
                                const devserver::Balances b = devserver::balances();
                                silver = b.silver;
                                gold = b.gold;
                            },
                            [](double silver, double gold) { devserver::setBalances({silver, gold}); },
                            // Another account's silver: his profile and a payout to him.
                            [](int userId, double& silver) {
                                devserver::Balances b;
                                if (!devserver::balancesOf(userId, b)) return false;
                                silver = b.silver;
                                return true;
                            },
                            [](int userId, double silver) {
                                devserver::Balances b;
                                if (!devserver::balancesOf(userId, b)) return;
                                b.silver = silver;
                                devserver::setBalancesOf(userId, b);
                            }},
                           [] {
                               const devserver::SamplePlayer p = devserver::askingPlayer();
                               return fakes::ClanSiteUser{int(p.userId), p.username, p.gladiator, devserver::standing().level, p.rank};
                           },
                           // A clan founded there is the founder's from now on, on every page.
                           [](const fakes::ClanFounding& c) { devserver::clanFounded({c.clanId, c.name, c.tag}); }));
    fakes::installDataManifest(web, folder, "api/");

    // The program files of the build, each with its detached signature.
    std::vector<fakes::ProgramEntry> entries;
    if (!programs.empty()) {
        const std::string key = readAll(signingKey);
        for (const char* name : {"VrlOstrelClient", "VrlLauncher"}) {
            fs::path file = fs::path(programs) / name;
            if (!fs::is_regular_file(file)) continue;
            std::string bytes = readAll(file);
            std::string signature = fakes::signEd25519(key, bytes);
            if (signature.empty()) {
                std::fprintf(stderr, "devserver: signing key %s not readable\n", signingKey.c_str());
                return 1;
            }
            entries.push_back({name, std::move(bytes), std::move(signature)});
        }
    }
    fakes::installProgramFiles(web, entries, "api/");

    if (!web.start(port)) {
        std::fprintf(stderr, "devserver: port %d on 127.0.0.1 is not free\n", port);
        return 1;
    }
    // The local arena on the port the client's default configuration names (arena 1 of the samples).
    fakes::FakeArena arena;
    devserver::LocalArena localArena(arena, 1);
    if (arenaClosesAfter > 0 || forceLogoutAfter > 0 || chatClearAfter > 0) {
        devserver::LocalArena::Timers timers;
        timers.sessionEndSec = arenaClosesAfter;
        timers.forceLogoutSec = forceLogoutAfter;
        timers.chatClearSec = chatClearAfter;
        localArena.setTimers(timers);
    }
    if (arena.start(arenaPort)) localArena.start();
    else std::fprintf(stderr, "devserver: arena port %d on 127.0.0.1 is not free\n", arenaPort);
    std::printf("devserver: %s (public folder %s, %zu program files), arena %s\n", web.baseUrl().c_str(),
                folder.c_str(), entries.size(), arena.url().c_str());
    std::fflush(stdout);

    while (!g_stop) std::this_thread::sleep_for(std::chrono::milliseconds(200));
    arena.stop();
    localArena.stop();
    web.stop();
    return 0;
}

} // namespace
