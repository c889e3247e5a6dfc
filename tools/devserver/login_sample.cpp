#include "tools/devserver/login_sample.h"
#include "tools/devserver/sample_data.h"

#include <nlohmann/json.hpp>

#include <cctype>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>

namespace devserver {

namespace {

using Json = nlohmann::json;

struct Account {
    std::string password;
    int64_t userId;
    std::string character;
    int level;
    bool twoFactor = false;
    bool maintenance = false;
    bool signedInElsewhere = false; // the presence check answers "in use" from the first ping on
    int64_t clanId = 0;
};

// Everything the sample site remembers while it runs.
struct Site {
    std::mutex mutex;
    std::map<std::string, Account> accounts;
    std::set<std::string> linkedTickets;
    std::string csrf;
    std::string captchaCode = "K7M2Q";
    std::string supportResult; // "ok" / "code" / "" (none sent yet)
    int64_t nextUserId = 1001;
    std::mt19937 rng{20261213};

    std::string token(const char* prefix) {
        static const char digits[] = "0123456789abcdef";
        std::string t = prefix;
        for (int i = 0; i < 24; ++i) t += digits[rng() % 16];
        return t;
    }
};

const char* const kTwoFactorCode = "123456";
// Client tokens of an account that another client holds.
const char* const kElsewherePrefix = "client-elsewhere-";

fakes::Reply json(const Json& body) {
    fakes::Reply r;
    r.body = body.dump();
    return r;
}

Json signedIn(Site& site, const std::string& name, const Account& a) {
    return Json{{"ok", true},
                {"user_id", a.userId},
                {"username", name},
                {"character_id", a.userId * 10},
                {"character_name", a.character},
                // Shown over the player's head in the arena: the name the header and the ranking show.
                {"player_name", name},
                // The sample player's level moves with his kills in the arena.
                {"level", name == world::kUsername ? standing().level : a.level},
                {"xp", 1250.5},
                {"training_tier", world::kTrainingTier},
                {"clan_id", a.clanId},
                {"arena_id", 1},
                {"ws_join_token", site.token("join-")},
                {"client_token", site.token(a.signedInElsewhere ? kElsewherePrefix : "client-")}};
}

fakes::Reply signIn(Site& site, const fakes::RecordedRequest& req) {
    Json body = Json::parse(req.body, nullptr, false);
    if (!body.is_object()) return json({{"ok", false}, {"message", "Login fehlgeschlagen."}});
    auto text = [&](const char* key) {
        auto it = body.find(key);
        return it != body.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    std::lock_guard<std::mutex> lock(site.mutex);
    const std::string ticket = text("steam_ticket");
    const bool link = body.value("link_steam", false);

    fakes::Reply reply;
    if (!ticket.empty() && !link) {
        // Steam alone: a linked ticket signs the sample user in, any other is not linked yet.
        if (!site.linkedTickets.count(ticket)) return json({{"ok", false}, {"steam_unlinked", true}});
        reply = json(signedIn(site, world::kUsername, site.accounts[world::kUsername]));
    } else {
        const std::string name = text("username");
        auto it = site.accounts.find(name);
        if (it == site.accounts.end() || it->second.password != text("password"))
            return json({{"ok", false}, {"message", "Benutzername oder Passwort falsch."}});
        const Account& a = it->second;
        if (a.maintenance)
            return json({{"ok", false}, {"message", "Wartungsarbeiten: Die Arena ist bald wieder geöffnet."}});
        if (a.twoFactor) {
            const std::string code = text("totp_code");
            if (code.empty())
                return json({{"ok", false}, {"two_factor_required", true},
                             {"message", "Bitte gib deinen Zwei-Faktor-Code ein."}});
            if (code != kTwoFactorCode)
                return json({{"ok", false}, {"two_factor_required", true},
                             {"message", "Der Zwei-Faktor-Code ist falsch."}});
        }
        if (link && !ticket.empty()) site.linkedTickets.insert(ticket);
        reply = json(signedIn(site, name, a));
    }
    reply.headers.push_back({"Set-Cookie", "PHPSESSID=" + site.token("dev") + "; Path=/; HttpOnly"});
    return reply;
}

std::string formValue(const std::string& body, const std::string& key) {
    auto decode = [](const std::string& s) {
        std::string out;
        for (size_t i = 0; i < s.size(); ++i) {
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
        if (decode(pair.substr(0, eq)) == key) return eq == std::string::npos ? "" : decode(pair.substr(eq + 1));
        if (amp == std::string::npos) break;
        pos = amp + 1;
    }
    return {};
}

fakes::Reply registerAccount(Site& site, const fakes::RecordedRequest& req) {
    std::lock_guard<std::mutex> lock(site.mutex);
    const std::string token = formValue(req.body, "_csrf");
    if (token.empty() || token != site.csrf)
        return json({{"ok", false}, {"message", "Ungültige Anfrage. Bitte versuche es erneut."}});
    site.csrf.clear();
    const std::string name = formValue(req.body, "username");
    if (site.accounts.count(name))
        return json({{"ok", false}, {"message", "Dieser Benutzername ist bereits vergeben."}});
    site.accounts[name] = Account{formValue(req.body, "password"), site.nextUserId++, name, 1};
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
    site.supportResult.clear();
    fakes::Reply r;
    r.contentType = "text/html";
    r.body = "<!doctype html><html><body><h1>Vorlane</h1>" + paragraph + "</body></html>";
    return r;
}

} // namespace

void installLoginSamples(fakes::FakeWeb& web, const std::string& apiPrefix) {
    auto site = std::make_shared<Site>();
    site->accounts[world::kUsername] = Account{"arena123", world::kUserId, world::kGladiator, world::kLevel};
    site->accounts["zweifaktor"] = Account{"arena123", 102, "Livia Custos", 12, true};
    site->accounts["wartung"] = Account{"arena123", 103, "Titus Faber", 3, false, true};
    site->accounts["doppelt"] = Account{"arena123", 104, "Aulus Geminus", 5, false, false, true};
    // The clan's chief and its co-leader, as the clan page lists them.
    site->accounts[world::kUsername].clanId = world::kClanId;
    site->accounts["zweifaktor"].clanId = world::kClanId;

    // The presence check: "doppelt" is signed in in another client, every other account is free.
    web.onHandler("POST", apiPrefix + "client/presence.php", [](const fakes::RecordedRequest& r) {
        const Json body = Json::parse(r.body, nullptr, false);
        const auto it = body.is_object() ? body.find("token") : body.end();
        const std::string token = it != body.end() && it->is_string() ? it->get<std::string>() : "";
        return json({{"ok", true}, {"blocked", token.rfind(kElsewherePrefix, 0) == 0}});
    });

    web.onHandler("POST", apiPrefix + "arena_client_login.php",
                  [site](const fakes::RecordedRequest& r) { return signIn(*site, r); });
    web.onHandler("GET", apiPrefix + "arena_client_register.php", [site](const fakes::RecordedRequest&) {
        std::lock_guard<std::mutex> lock(site->mutex);
        site->csrf = site->token("csrf-");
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
