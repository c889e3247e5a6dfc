/*
 * Answers the sign-in requests of a fake website: presence check, login, registration, captcha
 * picture and support form. installLoginSamples hangs one handler on each route, and the handlers
 * that need state share one Site under its mutex. A login hands out a join token and a session
 * cookie, both bound to the account's user id so that later requests can be told apart. Two flows
 * need their calls in order: registration wants a token fetched by GET first, and the support
 * form's POST leaves a result that the page it redirects to shows once.
 */
#include "tools/devserver/login_sample.h"
#include "tools/devserver/sample_data.h"
#include "tools/devserver/sample_players.h"

#include <nlohmann/json.hpp>

#include <cctype>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <set>

namespace devserver {

namespace {

using Json = nlohmann::json;

using Account = SampleAccount;

// Everything the sample site remembers while it runs.
struct Site {
    // Held by each handler that touches the fields below, from before its first access until its
    // reply is built. It is not recursive, so a helper called under it must not lock it again.
    std::mutex mutex;
    std::map<std::string, Account> accounts;
    std::set<std::string> linkedTickets;
    // The one registration token that is valid now, for all clients together; empty until the form
    // is first fetched and again once a token was used.
    std::string csrf;
    std::string captchaCode = "K7M2Q";
    std::string supportResult; // "ok" / "code" / "" (none sent yet)
    // Goes up only when a registration succeeds: the first new account gets 1001, the next 1002.
    int64_t nextUserId = 1001;
};

const char* const kTwoFactorCode = "123456";
// Client tokens of an account that another client holds.
const char* const kElsewherePrefix = "client-elsewhere-";
// Client tokens of an account that is signed in in a browser.
const char* const kBrowserPrefix = "client-browser-";

// Status and content type stay at the Reply's defaults. Refusals go out this way too, so a client
// has to read "ok" in the body.
fakes::Reply json(const Json& body) {
    fakes::Reply r;
    r.body = body.dump();
    return r;
}

// Builds the body of a successful login. Each call makes new tokens, so signing in twice gives two
// different join tokens for the same user id.
Json signedIn(const std::string& name, const Account& a) {
    // Level and experience are the account's standing, which the arena's kills move: the arena
    // takes the experience as its victory points, so both must tell the same level.
    const Standing now = standingOf(a.player.userId);
    // The presence check has nothing but the token to go by, so the account's state travels in its
    // prefix. An account with both flags set counts as held by another client.
    const char* prefix = a.signedInElsewhere ? kElsewherePrefix : a.signedInInBrowser ? kBrowserPrefix : "client-";
    // The local arena knows the joining player by this token, whatever the join message claims.
    const std::string joinToken = freshToken("join-");
    bindJoinToken(joinToken, a.player.userId);
    return Json{{"ok", true},
                {"user_id", a.player.userId},
                {"username", name},
                {"character_id", a.player.userId * 10},
                {"character_name", a.player.gladiator},
                // Shown over the player's head in the arena: the name the header and the ranking show.
                {"player_name", name},
                {"level", now.level},
                {"xp", now.victoryPoints},
                {"training_tier", world::kTrainingTier},
                {"clan_id", a.player.clanId},
                {"arena_id", 1},
                {"ws_join_token", joinToken},
                {"client_token", freshToken(prefix)}};
}

// Two ways in: a ticket alone, or name and password. A ticket sent with link_steam takes the
// second way and is linked at its end.
fakes::Reply signIn(Site& site, const fakes::RecordedRequest& req) {
    Json body = Json::parse(req.body, nullptr, false);
    if (!body.is_object()) return json({{"ok", false}, {"message", "Login fehlgeschlagen."}});
    // A missing field and one that is not a string both read as empty, so the checks below need no
    // case of their own for them.
    auto text = [&](const char* key) {
        auto it = body.find(key);
        return it != body.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    std::lock_guard<std::mutex> lock(site.mutex);
    const std::string ticket = text("steam_ticket");
    const bool link = body.value("link_steam", false);

    fakes::Reply reply;
    int64_t session = 0;
    if (!ticket.empty() && !link) {
        // Steam alone: a linked ticket signs the sample user in, any other is not linked yet.
        if (!site.linkedTickets.count(ticket)) return json({{"ok", false}, {"steam_unlinked", true}});
        // The operator[] would insert an empty account for an unknown name, so the sample accounts
        // have to contain this one.
        reply = json(signedIn(world::kUsername, site.accounts[world::kUsername]));
        session = site.accounts[world::kUsername].player.userId;
    } else {
        const std::string name = text("username");
        auto it = site.accounts.find(name);
        // An unknown name and a wrong password get the same answer. Maintenance and the second
        // factor come after this check, so they are told only to someone who knows the password.
        if (it == site.accounts.end() || it->second.password != text("password"))
            return json({{"ok", false}, {"message", "Benutzername oder Passwort falsch."}});
        const Account& a = it->second;
        if (a.maintenance)
            return json({{"ok", false}, {"message", "Wartungsarbeiten: Die Arena ist bald wieder geöffnet."}});
        if (a.twoFactor) {
            const std::string code = text("totp_code");
            // An empty code is the client's first try and brings the request for one; a wrong code
            // brings a different message. Both set two_factor_required, so the client can keep
            // asking.
            if (code.empty())
                return json({{"ok", false}, {"two_factor_required", true},
                             {"message", "Bitte gib deinen Zwei-Faktor-Code ein."}});
            if (code != kTwoFactorCode)
                return json({{"ok", false}, {"two_factor_required", true},
                             {"message", "Der Zwei-Faktor-Code ist falsch."}});
        }
        // Reached only after password, maintenance and second factor have passed, so a refused
        // login links nothing.
        if (link && !ticket.empty()) site.linkedTickets.insert(ticket);
        reply = json(signedIn(name, a));
        session = a.player.userId;
    }
    // Every later request of this client is answered for the account signed in here.
    const std::string sessionId = freshToken("dev");
    bindSession(sessionId, session);
    reply.headers.push_back({"Set-Cookie", "PHPSESSID=" + sessionId + "; Path=/; HttpOnly"});
    return reply;
}

// Looks up one field of a URL-encoded form and returns its decoded value, the first one when the
// key occurs twice. A missing key, a key without "=" and an empty value all give an empty string.
std::string formValue(const std::string& body, const std::string& key) {
    auto decode = [](const std::string& s) {
        std::string out;
        for (size_t i = 0; i < s.size(); ++i) {
            // "a+b" and "a%20b" both become "a b". A percent sign without two hex digits after it,
            // as in "5%", is kept as it stands.
            if (s[i] == '+') out += ' ';
            else if (s[i] == '%' && i + 2 < s.size() && std::isxdigit((unsigned char)s[i + 1]) &&
                     std::isxdigit((unsigned char)s[i + 2])) {
                out += char(std::strtol(s.substr(i + 1, 2).c_str(), nullptr, 16));
                i += 2;
            } else out += s[i];
        }
        return out;
    };
    size_t pos = 0;
    while (pos <= body.size()) {
        size_t amp = body.find('&', pos);
        std::string pair = body.substr(pos, amp == std::string::npos ? std::string::npos : amp - pos);
        size_t eq = pair.find('=');
        // Split first, decode after: an encoded "%26" or "%3D" inside a value must not be taken
        // for a separator. Only the first "=" divides, so "a=b=c" gives "b=c".
        if (decode(pair.substr(0, eq)) == key) return eq == std::string::npos ? "" : decode(pair.substr(eq + 1));
        if (amp == std::string::npos) break;
        pos = amp + 1;
    }
    return {};
}

fakes::Reply registerAccount(Site& site, const fakes::RecordedRequest& req) {
    std::lock_guard<std::mutex> lock(site.mutex);
    const std::string token = formValue(req.body, "_csrf");
    // The test for empty matters: before any form was fetched the stored token is empty too, and a
    // request without one would match it.
    if (token.empty() || token != site.csrf)
        return json({{"ok", false}, {"message", "Ungültige Anfrage. Bitte versuche es erneut."}});
    // Used up before the name is checked, so after "bereits vergeben" the client has to fetch a
    // new token before it tries again.
    site.csrf.clear();
    const std::string name = formValue(req.body, "username");
    if (site.accounts.count(name))
        return json({{"ok", false}, {"message", "Dieser Benutzername ist bereits vergeben."}});
    Account fresh;
    fresh.password = formValue(req.body, "password");
    fresh.player = freshPlayer(site.nextUserId++, name);
    // Makes the new player known outside this Site as well; the account entry below serves the
    // login.
    addPlayer(fresh.player);
    site.accounts[name] = fresh;
    return json({{"ok", true}, {"message", "Account erstellt. Du kannst dich jetzt anmelden."}});
}

fakes::Reply captcha(Site& site) {
    std::lock_guard<std::mutex> lock(site.mutex);
    std::string svg = R"(<svg xmlns="http://www.w3.org/2000/svg" width="118" height="40" viewBox="0 0 118 40">)"
                      R"(<rect width="118" height="40" fill="#e8dcc0"/>)"
                      R"(<path d="M4 30 C30 8, 60 38, 114 12" stroke="#8a6a40" stroke-width="1.5" fill="none"/>)";
    const char* colours[] = {"#243e92", "#8a1c1c", "#1c6a2a", "#5a2a7a", "#243e92"};
    const int rotations[] = {-12, 8, -5, 14, -9};
    for (size_t i = 0; i < site.captchaCode.size(); ++i) {
        // Letters stand 21 apart and every second one sits 3 lower: five of them start at x 10,
        // 31, 52, 73 and 94, within the width of 118. Each is turned around its own start point.
        int x = 10 + int(i) * 21, y = 28 + int(i % 2) * 3;
        svg += "<text x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y) + "\" font-size=\"22\" fill=\"" +
               colours[i % 5] + "\" transform=\"rotate(" + std::to_string(rotations[i % 5]) + " " +
               std::to_string(x) + " " + std::to_string(y) + ")\">" + site.captchaCode[i] + "</text>";
    }
    svg += "</svg>";
    fakes::Reply r;
    r.body = svg;
    r.contentType = "image/svg+xml";
    return r;
}

// Only stores the outcome and redirects; the text is made by supportPage, which the redirect leads
// to.
fakes::Reply supportPost(Site& site, const fakes::RecordedRequest& req) {
    std::lock_guard<std::mutex> lock(site.mutex);
    site.supportResult = formValue(req.body, "support_code") == site.captchaCode ? "ok" : "code";
    fakes::Reply r;
    r.status = 302;
    r.redirectTo = "index.php?page=login&support=1";
    r.contentType = "text/html";
    return r;
}

fakes::Reply supportPage(Site& site, const fakes::RecordedRequest& req) {
    std::lock_guard<std::mutex> lock(site.mutex);
    const bool english = req.param("lang") == "en";
    std::string paragraph;
    if (site.supportResult == "ok")
        paragraph = std::string("<p class=\"lc-support-ok\">") +
                    (english ? "Your request was sent. We will answer by e-mail." :
                               "Deine Anfrage wurde gesendet. Wir antworten per E-Mail.") + "</p>";
    else if (site.supportResult == "code")
        paragraph = std::string("<p class=\"lc-support-error\">") +
                    (english ? "The code does not match the picture." : "Der Code stimmt nicht mit dem Bild überein.") +
                    "</p>";
    // Shown once: loading the page again gives it without the paragraph.
    site.supportResult.clear();
    fakes::Reply r;
    r.contentType = "text/html";
    r.body = "<!doctype html><html><body><h1>Vorlane</h1>" + paragraph + "</body></html>";
    return r;
}

} // namespace

void installLoginSamples(fakes::FakeWeb& web, const std::string& apiPrefix) {
    // The handlers outlive this function, so each one that needs the Site holds its own share of
    // it.
    auto site = std::make_shared<Site>();
    for (const SampleAccount& a : sampleAccounts()) site->accounts[a.player.username] = a;

    // The presence check: "doppelt" is signed in in another client, "browser" in a browser, every
    // other account is free.
    web.onHandler("POST", apiPrefix + "client/presence.php", [](const fakes::RecordedRequest& r) {
        const Json body = Json::parse(r.body, nullptr, false);
        // For a body that is not an object the iterator is end(), the token stays empty and the
        // answer is "not blocked".
        const auto it = body.is_object() ? body.find("token") : body.end();
        const std::string token = it != body.end() && it->is_string() ? it->get<std::string>() : "";
        if (token.rfind(kBrowserPrefix, 0) == 0) return json({{"ok", true}, {"blocked", true}, {"browser", true}});
        return json({{"ok", true}, {"blocked", token.rfind(kElsewherePrefix, 0) == 0}});
    });

    web.onHandler("POST", apiPrefix + "arena_client_login.php",
                  [site](const fakes::RecordedRequest& r) { return signIn(*site, r); });
    web.onHandler("GET", apiPrefix + "arena_client_register.php", [site](const fakes::RecordedRequest&) {
        std::lock_guard<std::mutex> lock(site->mutex);
        // Each fetch replaces the token before it, so of two open forms only the one fetched last
        // can be sent.
        site->csrf = freshToken("csrf-");
        return json({{"ok", true}, {"csrf", site->csrf}});
    });
    web.onHandler("POST", "index.php?page=register",
                  [site](const fakes::RecordedRequest& r) { return registerAccount(*site, r); });
    web.onHandler("GET", apiPrefix + "landing_support_captcha.php",
                  [site](const fakes::RecordedRequest&) { return captcha(*site); });
    web.onHandler("POST", "index.php?page=login", [site](const fakes::RecordedRequest& r) { return supportPost(*site, r); });
    web.onHandler("GET", "index.php?page=login&support=1",
                  [site](const fakes::RecordedRequest& r) { return supportPage(*site, r); });
}

} // namespace devserver
