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
#include "tools/devserver/sample_data.h"
#include "tools/devserver/sample_players.h"

#include <nlohmann/json.hpp>

#include <sys/stat.h>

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
    if (!fs::exists(privateKey) || !fs::exists(publicKey)) {
        fs::create_directories(keyDir);
        ::chmod(keyDir.c_str(), 0700);
        fakes::KeyPair pair = fakes::makeEd25519KeyPair();
        if (pair.privatePem.empty() || !writeAll(privateKey, pair.privatePem, 0600) ||
            !writeAll(publicKey, pair.publicPem, 0644)) {
            std::fprintf(stderr, "devserver: key pair not written to %s\n", keyDir.c_str());
            return 1;
        }
    }
    const std::string config = "{\n  \"api_base\": \"http://127.0.0.1:8780/api/\",\n"
                               "  \"web_base\": \"http://127.0.0.1:8780/\",\n"
                               "  \"arena_ws_url\": \"ws://127.0.0.1:8781/arena\",\n"
                               "  \"public_root\": \"data/public\",\n  \"language\": \"de\",\n"
                               "  \"launcher_public_key\": \"" +
                               jsonEscape(readAll(publicKey)) + "\"\n}\n";
    if (!writeAll(build / "launcher-dev" / "config" / "client_settings.json", config, 0644)) return 1;
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    // One line at a time, also when the output goes to a file: a log read while the server runs
    // shows what has happened so far.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // From the start: a stop asked for while the server is still setting up ends it cleanly too.
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    int port = 8780;
    int arenaPort = 8781;
    std::string folder = (fs::temp_directory_path() / "vrl-devserver-public").string();
    std::string programs;
    std::string signingKey;
    devserver::DevSwitches switches;
    double arenaClosesAfter = 0;
    double forceLogoutAfter = 0, chatClearAfter = 0;
    bool exactNames = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--port=", 7) == 0) port = std::atoi(argv[i] + 7);
        else if (std::strncmp(argv[i], "--public=", 9) == 0) folder = argv[i] + 9;
        else if (std::strncmp(argv[i], "--arena-port=", 13) == 0) arenaPort = std::atoi(argv[i] + 13);
        else if (std::strncmp(argv[i], "--programs=", 11) == 0) programs = argv[i] + 11;
        else if (std::strncmp(argv[i], "--signing-key=", 14) == 0) signingKey = argv[i] + 14;
        else if (std::strncmp(argv[i], "--make-launcher-dev=", 20) == 0) return makeLauncherDev(argv[i] + 20);
        else if (std::strncmp(argv[i], "--version=", 10) == 0) switches.version = argv[i] + 10;
        else if (std::strcmp(argv[i], "--maintenance") == 0) switches.maintenance = true;
        else if (std::strcmp(argv[i], "--vendor-closed") == 0) switches.vendorClosed = true;
        else if (std::strncmp(argv[i], "--happy-hour=", 13) == 0) switches.happyHourSeconds = std::max<int64_t>(0, std::atoll(argv[i] + 13));
        else if (std::strncmp(argv[i], "--arena-closes-after=", 21) == 0) arenaClosesAfter = std::atof(argv[i] + 21);
        else if (std::strncmp(argv[i], "--force-logout-after=", 21) == 0) forceLogoutAfter = std::atof(argv[i] + 21);
        else if (std::strncmp(argv[i], "--chat-clear-after=", 19) == 0) chatClearAfter = std::atof(argv[i] + 19);
        else if (std::strncmp(argv[i], "--maintenance-kick-after=", 25) == 0) switches.maintenanceKickSec = std::atof(argv[i] + 25);
        else if (std::strcmp(argv[i], "--exact-names") == 0) exactNames = true;
        else {
            std::fprintf(stderr, "usage: vrl_devserver [--port=8780] [--arena-port=8781] [--public=<folder>] [--programs=<folder> "
                                 "--signing-key=<pem>] [--version=<x.y.z>] [--maintenance] [--vendor-closed] [--happy-hour=<seconds>] "
                                 "[--arena-closes-after=<seconds>] [--force-logout-after=<seconds>] "
                                 "[--chat-clear-after=<seconds>] [--maintenance-kick-after=<seconds>] [--exact-names] | "
                                 "--make-launcher-dev=<build folder>\n");
            return 2;
        }
    }

    switches.eventBannerOff = arenaClosesAfter > 0 || forceLogoutAfter > 0;
    devserver::writePublicFolder(folder, VRL_MODELS_DIR, VRL_SOUNDS_DIR);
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
