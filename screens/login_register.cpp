// Registration through the web site's own form: a one-time form token first, then the form.
#include "screens/login_screen.h"

#include "app/json_read.h"
#include "app/log.h"
#include "app/app_context.h"
#include "app/tasks.h"
#include "platform/sealed_data.h"
#include "ui/localization.h"

#include <cstring>

// Puts the card into registration mode and asks for the form token in the background. A token
// already held or a request still running is kept, so repeated presses do not start a second one.
void LoginScreen::fetchRegisterToken() {
    registerMode = true;
    errorText.clear();
    infoText.clear();
    if (csrfToken.empty() && !tokenReply.valid())
        tokenReply = getParsedAsync(app->config.api_base + "arena_client_register.php");
}

void LoginScreen::submitRegister() {
    // startSteamLogin sets busy too, so a press does nothing while either request is under way.
    if (busy) return;
    errorText.clear();
    infoText.clear();
    if (!termsAccepted) {
        errorText = tr("login.agbNeed");
        return;
    }
    if (!regUserName[0] || !regEmail[0] || !regPassword[0] || !regPasswordRepeat[0]) {
        errorText = tr("login.fill");
        return;
    }
    if (std::strcmp(regPassword, regPasswordRepeat) != 0) {
        errorText = tr("login.passMismatch");
        return;
    }
    if (csrfToken.empty()) {
        // The player presses again once the token is there.
        errorText = tr("login.wait");
        if (!tokenReply.valid()) tokenReply = getParsedAsync(app->config.api_base + "arena_client_register.php");
        return;
    }
    busy = true;
    // The lambda gets its own copies of the form buffers, so the player can go on typing and
    // pollRegister can wipe the buffers without touching what the worker sends. "agree" is a
    // constant because termsAccepted was tested above.
    std::vector<std::pair<std::string, std::string>> fields = {
        {"username", regUserName},     {"email", regEmail},  {"password", regPassword},
        {"password_confirm", regPasswordRepeat}, {"agree", "1"}, {"_csrf", csrfToken},
        {"email_confirm", ""},
    };
    const std::string url = appendLangParam(app->config.web_base + "index.php?page=register", app->config.language);
    // postForm never follows a redirect, so the password stays with the site it was meant for.
    registerReply = Http::runWrite([url, fields = std::move(fields)]() mutable {
        HttpResponse r = Http::postForm(url, fields);
        // The captured copies include both password fields, so each value is overwritten once the
        // post has returned. This write is why the lambda is mutable.
        for (auto& f : fields) platform::wipe(f.second);
        return parseReply(std::move(r));
    });
}

// Runs once a frame from draw. The token reply is taken first, because an unreadable registration
// reply leaves the method early.
void LoginScreen::pollRegister() {
    if (tasks::ready(tokenReply)) {
        JsonReply parsed = tokenReply.get();
        tokenReply = {};
        const HttpResponse& r = parsed.http;
        // On failure csrfToken stays as it was; if it is empty, the next submitRegister asks
        // again.
        if (!readRegisterToken(r, parsed.json, csrfToken))
            logWarn("Register-CSRF: " + (r.error.empty() ? redactedExcerpt(r.body, 180) : r.error));
    }

    if (tasks::ready(registerReply)) {
        JsonReply parsed = registerReply.get();
        registerReply = {};
        // Released before the reply is judged, so the early return below leaves the form usable.
        busy = false;
        const HttpResponse& r = parsed.http;
        const RegisterReply reply = readRegisterReply(r, parsed.json);
        if (!reply.readable) {
            errorText = "Ungültige Server-Antwort (HTTP " + std::to_string(r.status) + ").";
            logWarn("Register-Antwort: " + redactedExcerpt(r.body, 300));
            return;
        }
        const std::string& message = reply.message;
        if (reply.ok) {
            infoText = message.empty() ? std::string(tr("login.create")) : message;
            copyToBuffer(userName, sizeof userName, regUserName);
            platform::wipe(regPassword, sizeof regPassword);
            platform::wipe(regPasswordRepeat, sizeof regPasswordRepeat);
            csrfToken.clear(); // a token serves one registration
        } else {
            errorText = message.empty() ? std::string(tr("login.fill")) : message;
            // The next token is requested right away, so the player can correct the form and
            // usually send it without meeting the wait message.
            if (reply.tokenSpent) {
                csrfToken.clear();
                tokenReply = getParsedAsync(app->config.api_base + "arena_client_register.php");
            }
        }
    }
}
