// Sign-in with user name and password (optionally a two-factor code), with a Steam ticket alone,
// or with both to link the Steam account; the reply fills the session.
#include "screens/login_screen.h"

#include "app/json_read.h"
#include "app/log.h"
#include "app/app_context.h"
#include "app/steam.h"
#include "app/tasks.h"
#include "platform/sealed_data.h"
#include "ui/localization.h"


namespace {

// The password stays with the server it was typed for: a redirect to another path of it is
// followed, one to another server comes back as the 3xx it is.
// The reply is parsed on the worker, so a large or hostile one never costs a frame.
std::future<JsonReply> postSignIn(const std::string& url, std::string body) {
    return Http::runWrite([url, body = std::move(body)]() mutable {
        HttpResponse r = Http::postJsonWithinServer(url, body, 30);
        platform::wipe(body);
        return parseReply(std::move(r));
    });
}

} // namespace

std::string siteRootFromWebBase(const std::string& url) {
    if (url.size() > 7) {
        size_t at = url.find("/public/");
        if (at != std::string::npos) return url.substr(0, at + 8);
    }
    std::string copy = url;
    if (copy.size() > 1 && copy.back() == '/') copy.pop_back();
    size_t slash = copy.rfind('/');
    // Never above the host: for a web base that is the site itself ("https://host/"), the last
    // slash left belongs to the scheme's "//" and the root is the base.
    size_t scheme = copy.find("://");
    if (scheme != std::string::npos && slash != std::string::npos && slash <= scheme + 2) return copy + "/";
    if (slash != std::string::npos) return copy.substr(0, slash + 1);
    return copy + "/";
}

std::string appendLangParam(const std::string& url, const std::string& code) {
    return url + (url.find('?') == std::string::npos ? "?" : "&") + "lang=" + (code.empty() ? "de" : code);
}

void LoginScreen::submitLogin() {
    if (busy) return;
    if (app->kickedByBrowser) {
        errorText = kBrowserText;
        return;
    }
    errorText.clear();
    if (!userName[0] || !password[0]) {
        errorText = "Benutzername und Passwort erforderlich.";
        return;
    }
    Json body = Json::object();
    body["username"] = std::string(userName);
    body["password"] = std::string(password);
    body["arena_id"] = app->config.default_arena_id;
    if (twoFactor && totpCode[0]) body["totp_code"] = std::string(totpCode);
    if (linkSteam) {
        if (steamTicket.empty()) {
            errorText = tr("login.steamWait");
            return;
        }
        body["steam_ticket"] = steamTicket;
        body["link_steam"] = true;
    }
    busy = true;
    // Invalid UTF-8 typed into a field must not throw out of the dump.
    std::string text = body.dump(-1, ' ', false, Json::error_handler_t::replace);
    loginReply = postSignIn(app->config.api_base + "arena_client_login.php", std::move(text));
    if (auto it = body.find("password"); it != body.end()) platform::wipe(it->get_ref<std::string&>());
}

void LoginScreen::submitSteamLogin() {
    if (!steamPending) return;
    std::string ticket, error;
    int r = steam::pollWebTicket(ticket, error);
    if (r == 0) return;
    steamPending = false;
    if (r < 0) {
        busy = false;
        steam::cancelTicket();
        errorText = tr("login.steamFail");
        return;
    }
    steamTicket = ticket;
    if (linkSteam) {
        busy = false; // the ticket rides along with the player's password sign-in
        return;
    }
    Json body = Json::object();
    body["arena_id"] = app->config.default_arena_id;
    body["steam_ticket"] = steamTicket;
    loginReply = postSignIn(app->config.api_base + "arena_client_login.php", body.dump());
}

void LoginScreen::pollLogin() {
    if (!tasks::ready(loginReply)) return;
    JsonReply parsed = loginReply.get();
    loginReply = {};
    HttpResponse& response = parsed.http;
    busy = false;
    if (!response.error.empty()) {
        errorText = "Server nicht erreichbar: " + response.error;
        return;
    }
    const Json& reply = parsed.json;
    if (!reply.is_object()) {
        errorText = "Ungültige Server-Antwort (HTTP " + std::to_string(response.status) + ").";
        logWarn("Login-Antwort: " + redactedExcerpt(response.body, 300));
        return;
    }
    LoginReply r = readLoginReply(reply, Http::sessionCookie());
    platform::wipe(response.body);

    if (r.ok) {
        SessionState& session = app->session;
        session.loggedIn = true;
        session.arenaToggle = false;
        session.userId = r.userId;
        session.username = r.username;
        session.characterId = r.characterId;
        session.characterName = r.characterName;
        session.playerName = r.playerName;
        session.level = r.level;
        if (r.hasXp) session.xp = r.xp;
        session.trainingTier = r.trainingTier;
        session.clanId = r.clanId;
        session.arenaId = r.arenaId;
        session.wsJoinToken = r.wsJoinToken;
        session.sessionId = r.sessionId;
        session.clientToken = r.clientToken;

        saveCredentials();
        linkSteam = false;
        steamTicket.clear();
        steam::cancelTicket();
        platform::wipe(password, sizeof password);
        logInfo("Login ok: " + session.username + " (user " + std::to_string(session.userId) + ", Arena " +
                std::to_string(session.arenaId) + ")");
        leaveTimer = 0.72f;
        leaving = true;
        return;
    }

    twoFactor = twoFactor || r.twoFactorRequired;
    if (r.steamUnlinked) {
        linkSteam = true;
        steamTicket.clear();
        steam::cancelTicket();
        errorText = tr("login.steamUnlinked");
        if (steam::requestWebTicket()) steamPending = true;
    } else if (r.steamDisabled) {
        steamTicket.clear();
        linkSteam = false;
        steam::cancelTicket();
        errorText = tr("login.steamOff");
    } else {
        if (!steamTicket.empty() && !linkSteam) steam::cancelTicket();
        errorText = r.message;
    }
}
