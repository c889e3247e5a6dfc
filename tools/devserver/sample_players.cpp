#include "tools/devserver/sample_players.h"
#include "tools/devserver/sample_world.h"

#include <nlohmann/json.hpp>

#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <map>
#include <mutex>
#include <random>
#include <set>

namespace devserver {

namespace {

std::mutex g_mutex;
std::map<int64_t, SamplePlayer> g_players;
std::map<std::string, int64_t> g_sessions;
std::map<std::string, int64_t> g_joinTokens;
std::vector<SampleClan> g_foundedClans;
thread_local int64_t t_asker = world::kUserId;

// The premium time of the sample accounts that have premium.
constexpr int kPremiumDays = 12;

SamplePlayer gladius() {
    SamplePlayer p;
    p.userId = world::kUserId;
    p.username = world::kUsername;
    p.gladiator = world::kGladiator;
    p.look = "magnus";
    p.clanId = world::kClanId;
    p.premiumDays = kPremiumDays;
    p.rank = world::kRank;
    p.level = world::kLevel;
    p.victoryPoints = world::kVictoryPoints;
    p.title = "Veteran der Arena";
    p.platinPieces = 4;
    p.jackpot = 5000.25;
    p.silver = world::kSilver;
    p.gold = world::kGold;
    return p;
}

// Known from the start: every account that can sign in.
void seed() {
    if (!g_players.empty()) return;
    for (const SampleAccount& a : sampleAccounts()) g_players[a.player.userId] = a.player;
}

// The value of the cookie "PHPSESSID" of a Cookie header; empty when it has none.
std::string sessionOf(const std::string& cookies) {
    size_t pos = 0;
    while (pos < cookies.size()) {
        size_t end = cookies.find(';', pos);
        if (end == std::string::npos) end = cookies.size();
        std::string pair = cookies.substr(pos, end - pos);
        while (!pair.empty() && pair.front() == ' ') pair.erase(0, 1);
        if (pair.rfind("PHPSESSID=", 0) == 0) return pair.substr(10);
        pos = end + 1;
    }
    return {};
}

// What a client may ask before it has signed in, whatever session cookie an earlier run of the
// server handed it: the sign-in, the registration, the support form, the presence check, the
// launcher's questions and program files, and the logout. The checkout page is opened by a browser,
// which holds no session of the client: it acts for the account whose checkout it is.
bool opensWithoutSignIn(const fakes::RecordedRequest& r) {
    if (r.path.rfind("client/", 0) == 0 || r.path.rfind("vrl-kasse/", 0) == 0) return true;
    const std::string file = r.path.substr(r.path.rfind('/') == std::string::npos ? 0 : r.path.rfind('/') + 1);
    if (file == "index.php") {
        const std::string page = r.param("page");
        return page == "login" || page == "register" || page == "logout";
    }
    return file == "arena_client_login.php" || file == "arena_client_register.php" || file == "landing_support_captcha.php" ||
           file == "presence.php" || file == "launcher.php";
}

// A session this run of the server never handed out (an expired one, or one from before a
// restart), or none at all, is refused on every endpoint with the signed-out text the documents
// show for an expired session, never answered as any account. No redirect: the clan page reloads
// on every redirect, so one to the login page would have it ask again and again. Each such session
// is written to the output once (of the last few hundred), a request without one once a run.
fakes::Reply sessionExpired(const fakes::RecordedRequest& r, const std::string& session) {
    static std::mutex reportedMutex;
    static std::set<std::string> reported;
    {
        std::lock_guard<std::mutex> lock(reportedMutex);
        if (reported.size() >= 256) reported.clear();
        if (reported.insert(session).second) {
            if (session.empty())
                std::printf("devserver: Anfrage ohne Sitzung, erst anmelden: %s\n", r.path.c_str());
            else
                std::printf("devserver: unbekannte Sitzung (abgelaufen oder von vor dem Neustart), neu anmelden: %s\n", r.path.c_str());
            std::fflush(stdout);
        }
    }
    return fakes::Reply{
        200, nlohmann::json{{"ok", false}, {"success", false}, {"message", "Sitzung abgelaufen — bitte neu einloggen."}}.dump()};
}

} // namespace

std::vector<SampleClan> sampleClans() {
    std::vector<SampleClan> clans = {
        {world::kClanId, world::kClanName, world::kClanTag}, {2, "Umbra Noctis", "UMB"}, {3, "Aquila Aurea", "AQU"},
        {4, "Lupi Montis", "LUP"},                          {5, "Ordo Cineris", "ORD"},  {6, "Vigiles Portus", "VIG"},
        {7, "Custodes Viae", "CUS"},
    };
    std::lock_guard<std::mutex> lock(g_mutex);
    clans.insert(clans.end(), g_foundedClans.begin(), g_foundedClans.end());
    return clans;
}

SampleClan sampleClan(int64_t id) {
    for (const SampleClan& c : sampleClans())
        if (c.id == id && id > 0) return c;
    return {};
}

std::vector<SampleAccount> sampleAccounts() {
    auto player = [](int64_t id, const char* name, const char* gladiator, const char* look, int64_t clan, bool premium,
                     int rank, int level, double sp, double silver, double gold) {
        SamplePlayer p;
        p.userId = id;
        p.username = name;
        p.gladiator = gladiator;
        p.look = look;
        p.clanId = clan;
        p.premiumDays = premium ? kPremiumDays : 0;
        p.rank = rank;
        p.level = level;
        p.victoryPoints = sp;
        p.silver = silver;
        p.gold = gold;
        return p;
    };
    std::vector<SampleAccount> accounts;
    accounts.push_back({"arena123", gladius()});
    // The clan's co-leader, with two-factor sign-in.
    SampleAccount zweifaktor{"arena123", player(102, "zweifaktor", "Livia Custos", "priscus", world::kClanId, true, 17, 12, 3400, 180000, 4810)};
    zweifaktor.player.coLeader = true;
    zweifaktor.player.title = "Zenturio";
    zweifaktor.player.platinPieces = 1;
    zweifaktor.twoFactor = true;
    accounts.push_back(zweifaktor);
    SampleAccount wartung{"arena123", player(103, "wartung", "Titus Faber", "versus", 0, false, 640, 3, 250, 8000, 0)};
    wartung.maintenance = true;
    accounts.push_back(wartung);
    SampleAccount doppelt{"arena123", player(110, "doppelt", "Aulus Geminus", "versus", 0, false, 410, 5, 520, 15000, 40)};
    doppelt.signedInElsewhere = true;
    accounts.push_back(doppelt);
    SampleAccount browser{"arena123", player(111, "browser", "Gaius Retis", "versus", 0, false, 380, 4, 400, 12000, 20)};
    browser.signedInInBrowser = true;
    accounts.push_back(browser);
    // The leader of the clan at war with the sample clan: the other side of a fight between players.
    SampleAccount cassius{"arena123", player(106, "cassius", "Cassius Umbra", "priscus", 2, true, 8, 15, 6700, 48000.75, 7020)};
    cassius.player.title = "Schattenfürst";
    cassius.player.platinPieces = 2;
    cassius.player.jackpot = 1250.5;
    accounts.push_back(cassius);
    // Neither premium nor in a clan: the plain upgrade window, the editor's refusal, the clan founding.
    // His own ability is Ewige Macht, which rolls one of the other three at every use.
    SampleAccount corvus{"arena123", player(108, "corvus", "Corvus Niger", "versus", 0, false, 512, 2, 120, 30000, 90)};
    corvus.player.ability = "Ewige Macht";
    accounts.push_back(corvus);
    // An administrator (the hub's ADMIN tab), clanless and rich enough to found a clan of his own.
    SampleAccount praetor{"arena123", player(112, "praetor", "Aurelius Praetor", "magnus", 0, true, 3, 20, 16200, 450000, 25000)};
    praetor.player.admin = true;
    praetor.player.title = "Praetor";
    accounts.push_back(praetor);
    return accounts;
}

SamplePlayer freshPlayer(int64_t userId, const std::string& username) {
    SamplePlayer p;
    p.userId = userId;
    p.username = username;
    p.gladiator = "Tiro";
    p.look = "versus";
    p.rank = int(900 + userId % 100);
    p.silver = 5000;
    return p;
}

void addPlayer(const SamplePlayer& player) {
    std::lock_guard<std::mutex> lock(g_mutex);
    seed();
    g_players[player.userId] = player;
}

void setPremiumDays(int days) {
    std::lock_guard<std::mutex> lock(g_mutex);
    seed();
    auto it = g_players.find(t_asker);
    if (it != g_players.end()) it->second.premiumDays = std::max(days, 0);
}

void setJackpot(double jackpot) {
    std::lock_guard<std::mutex> lock(g_mutex);
    seed();
    auto it = g_players.find(t_asker);
    if (it != g_players.end()) it->second.jackpot = jackpot;
}

void clanFounded(const SampleClan& clan) {
    std::lock_guard<std::mutex> lock(g_mutex);
    seed();
    g_foundedClans.push_back(clan);
    auto it = g_players.find(t_asker);
    if (it != g_players.end()) it->second.clanId = clan.id;
}

bool usesTwoFactor(int64_t userId) {
    for (const SampleAccount& a : sampleAccounts())
        if (a.player.userId == userId) return a.twoFactor;
    return false;
}

std::string freshToken(const std::string& prefix) {
    unsigned char bytes[16];
    size_t got = 0;
    while (got < sizeof bytes) {
        const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
        if (n > 0) {
            got += size_t(n);
        } else if (n < 0 && errno != EINTR) {
            // A kernel without the call: the library's device reads the same source.
            std::random_device device;
            for (; got < sizeof bytes; ++got) bytes[got] = static_cast<unsigned char>(device());
        }
    }
    static const char digits[] = "0123456789abcdef";
    std::string token = prefix;
    for (unsigned char b : bytes) {
        token += digits[b >> 4];
        token += digits[b & 15];
    }
    return token;
}

void bindSession(const std::string& sessionId, int64_t userId) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_sessions[sessionId] = userId;
}

void bindJoinToken(const std::string& token, int64_t userId) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_joinTokens[token] = userId;
}

int64_t joinTokenUser(const std::string& token) {
    std::lock_guard<std::mutex> lock(g_mutex);
    const auto it = g_joinTokens.find(token);
    return it != g_joinTokens.end() ? it->second : 0;
}

int64_t askingUserId() { return t_asker; }

ActingFor::ActingFor(int64_t userId) : before_(t_asker) { t_asker = userId; }

ActingFor::~ActingFor() { t_asker = before_; }

SamplePlayer playerById(int64_t userId) {
    std::lock_guard<std::mutex> lock(g_mutex);
    seed();
    auto it = g_players.find(userId);
    return it != g_players.end() ? it->second : g_players[world::kUserId];
}

SamplePlayer askingPlayer() { return playerById(t_asker); }

std::vector<SamplePlayer> knownPlayers() {
    std::lock_guard<std::mutex> lock(g_mutex);
    seed();
    std::vector<SamplePlayer> out;
    for (const auto& [id, p] : g_players) out.push_back(p);
    return out;
}

void answerForTheAsker(fakes::FakeWeb& web) {
    web.setAround([](const fakes::RecordedRequest& r, const fakes::Handler& handler) {
        int64_t asker = 0;
        const std::string session = sessionOf(r.header("Cookie"));
        if (!session.empty()) {
            std::lock_guard<std::mutex> lock(g_mutex);
            auto it = g_sessions.find(session);
            if (it != g_sessions.end()) asker = it->second;
        }
        if (asker == 0 && !opensWithoutSignIn(r)) return sessionExpired(r, session);
        t_asker = asker != 0 ? asker : world::kUserId;
        fakes::Reply reply = handler(r);
        t_asker = world::kUserId;
        return reply;
    });
}

} // namespace devserver
