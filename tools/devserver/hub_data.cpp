/*
 * Holds purses, standings and switches in memory behind one mutex and registers the replies of a
 * few hub requests on the fake web server. The public getters and setters first work out which
 * sample player is meant, then take the lock, then go through a private find-or-create helper.
 * Getters return copies, so no reference to the shared maps leaves the lock. Entries are created
 * on first use and stay until the process ends.
 */
#include "tests/fakes/fake_web.h"
#include "tests/fakes/sample_assets.h"
#include "tools/devserver/sample_data.h"
#include "tools/devserver/sample_players.h"

#include <nlohmann/json.hpp>

#include <map>
#include <mutex>

namespace devserver {

using fakes::Reply;

namespace {

// The server's shared sample state; the pages' request threads read and write it. Purse and
// standing are kept per account, from the account's sample values on.
std::mutex g_balanceMutex;
std::map<int64_t, Balances> g_balances;
std::map<int64_t, Standing> g_standing;
DevSwitches g_switches;

// The caller must hold g_balanceMutex for as long as it uses the returned reference. The player's
// sample silver and gold count only when the entry is first made; later calls return what was last
// stored.
Balances& balancesOf(int64_t userId, const SamplePlayer& p) {
    auto it = g_balances.find(userId);
    if (it == g_balances.end()) it = g_balances.emplace(userId, Balances{p.silver, p.gold}).first;
    return it->second;
}

Standing& standingOf(int64_t userId, const SamplePlayer& p) {
    auto it = g_standing.find(userId);
    if (it == g_standing.end()) it = g_standing.emplace(userId, Standing{p.victoryPoints, p.level}).first;
    return it->second;
}

// The returned copy is made before the guard releases the mutex, so a reader gets a whole value
// and not one half overwritten by writeShared.
template <class T>
T readShared(const T& value) {
    std::lock_guard<std::mutex> lock(g_balanceMutex);
    return value;
}

template <class T>
void writeShared(T& to, const T& value) {
    std::lock_guard<std::mutex> lock(g_balanceMutex);
    to = value;
}

} // namespace

Balances balances() {
    const SamplePlayer p = askingPlayer();
    std::lock_guard<std::mutex> lock(g_balanceMutex);
    return balancesOf(p.userId, p);
}
void setBalances(const Balances& value) {
    const SamplePlayer p = askingPlayer();
    std::lock_guard<std::mutex> lock(g_balanceMutex);
    balancesOf(p.userId, p) = value;
}
// Returns false for an id outside knownPlayers, leaving the output untouched and creating no
// entry.
bool balancesOf(int64_t userId, Balances& out) {
    for (const SamplePlayer& p : knownPlayers())
        if (p.userId == userId) {
            std::lock_guard<std::mutex> lock(g_balanceMutex);
            // The second argument's type picks the overload: a SamplePlayer selects the private
            // helper, which expects the lock taken above.
            out = balancesOf(userId, p);
            return true;
        }
    return false;
}
// An unknown id is ignored silently, so the map gains no entry for it.
void setBalancesOf(int64_t userId, const Balances& value) {
    for (const SamplePlayer& p : knownPlayers())
        if (p.userId == userId) {
            std::lock_guard<std::mutex> lock(g_balanceMutex);
            balancesOf(userId, p) = value;
        }
}
Standing standing() { return standingOf(askingUserId()); }
// The entry is keyed by the id of the player that playerById returns, not by the argument itself.
Standing standingOf(int64_t userId) {
    const SamplePlayer p = playerById(userId);
    std::lock_guard<std::mutex> lock(g_balanceMutex);
    return standingOf(p.userId, p);
}
void setStanding(const Standing& value) {
    const SamplePlayer p = askingPlayer();
    std::lock_guard<std::mutex> lock(g_balanceMutex);
    standingOf(p.userId, p) = value;
}
DevSwitches devSwitches() { return readShared(g_switches); }
void setDevSwitches(const DevSwitches& value) { writeShared(g_switches, value); }

void installHubData(fakes::FakeWeb& web, const std::string& api) {
    web.on("GET", "index.php?page=lager", Reply{200, "OK", "text/plain"});

    // Staff applications: the form's token, a captcha whose answer is "4711", and the send. The
    // reply names no player, so the form shows whoever signed in.
    web.on("GET", api + "client/page.php?page=lager&client_chatmod=1",
           Reply{200, R"({"json":{"ok":true,"csrf":"dev-csrf-1"}})"});
    // The digits stand at x 8, 24, 40 and 56 and so read 4, 7, 1, 1; the POST handler below
    // compares with the same number, so both must change together.
    web.on("GET", api + "chatmod_apply_captcha.php",
           Reply{200,
                 R"(<svg xmlns="http://www.w3.org/2000/svg" width="118" height="40"><text x="8" y="28">4</text>)"
                 R"(<text x="24" y="28">7</text><text x="40" y="28">1</text><text x="56" y="28">1</text></svg>)",
                 "image/svg+xml"});
    // The token is checked before the captcha, so a request with both wrong hears only of the
    // expired session. Refusals also carry status 200; the client has to read the ok field.
    web.onHandler("POST", api + "client/page.php?page=lager&client_snapshot=1", [](const fakes::RecordedRequest& r) {
        if (r.body.find("csrf_token=dev-csrf-1") == std::string::npos)
            return Reply{200, R"({"ok":false,"message":"Sitzung abgelaufen."})"};
        if (r.body.find("chatmod_captcha=4711") == std::string::npos)
            return Reply{200, R"({"ok":false,"message":"Captcha falsch."})"};
        return Reply{200, R"({"json":{"ok":true,"message":"Danke! Deine Bewerbung ist eingegangen."}})"};
    });

    // A running newbie event, ending two days after the server's start.
    web.onHandler("GET", api + "client/launcher.php?action=newbie_event", [](const fakes::RecordedRequest&) {
        // Built on each request because the remaining seconds are worked out anew; a fixed reply
        // would freeze the countdown.
        return Reply{200, nlohmann::json{{"ok", true},
                                         {"active", true},
                                         {"sp_pct", 25},
                                         {"remaining_sec", world::secondsLeft(world::kNewbieEventSeconds)},
                                         {"ends_at", "2099-01-01 00:00:00"},
                                         {"image", "assets/images/events/newbie_sp_event.webp"}}
                                  .dump()};
    });
}

} // namespace devserver
