/*
 * Keeps the login's presence alive on the server and looks for newer client versions. pingPresence
 * and checkVersion are called on each pass of the main loop and never wait: each first collects a
 * finished reply, then sends the next request when it is due and none is outstanding. A blocking
 * presence reply only sets fields, and applyPendingChanges later carries out the return to login.
 */
#include "shell/app.h"

#include "app/json_reply.h"
#include "app/tasks.h"
#include "app/version.h"
#include "ui/fonts.h"
#include "ui/localization.h"

#include <cstdio>
#include <imgui.h>

namespace {

// The token is escaped as a JSON string: a token holding a quote must not change the body's shape.
std::string presenceBody(const char* action, const std::string& token) {
    return Json{{"action", action}, {"token", token}}.dump();
}

// Adds no separator, so api_base has to end with its own slash.
std::string apiUrl(const Config& config, const char* path) { return config.api_base + path; }

} // namespace

long long versionNumber(const std::string& text) {
    int major = 0, minor = 0, patch = 0;
    // "1.2.3" gives 1002003, while "1.2" and an empty text give -1. The order of results holds as
    // long as minor and patch stay below 1000.
    if (std::sscanf(text.c_str(), "%d.%d.%d", &major, &minor, &patch) != 3) return -1;
    if (major < 0 || minor < 0 || patch < 0) return -1;
    return major * 1000000LL + minor * 1000LL + patch;
}

void App::pingPresence() {
    if (presenceReply && tasks::ready(*presenceReply)) {
        JsonReply r = presenceReply->get();
        presenceReply.reset();
        // Only the body counts: a blocking answer may come with any HTTP status.
        const Json& reply = r.json;
        if (reply.is_object() && jsonBooleanOr(reply, "blocked", false)) {
            bool browser = jsonBooleanOr(reply, "browser", false);
            std::string text = std::string(tr(browser ? "boot.browserIn" : "boot.clientBusy"));
            // Emptying the token and loggedIn at once stops the ping below in this same call. The
            // message is kept outside session, so it survives the reset.
            session.clientToken.clear();
            session.loggedIn = false;
            pendingMessage = text;
            if (browser) kickedByBrowser = true;
            requestedScreen = 0;
            resetToLogin = true;
        }
    }

    if (session.loggedIn && !session.clientToken.empty() && !presenceReply && !resetToLogin) {
        double now = clock();
        if (now >= nextPresencePing) {
            // Counted from sending: a ping sent at 100 s allows the next from 105 s, or later if
            // its reply is still out.
            nextPresencePing = now + 5.0;
            presenceReply =
                postJsonParsedAsync(apiUrl(config, "client/presence.php"), presenceBody("ping", session.clientToken));
        }
    }
}

void App::releasePresence() {
    if (!session.clientToken.empty() && session.loggedIn) {
        std::string token = session.clientToken;
        // Cleared before the release is posted, so no later ping can claim the presence again.
        session.clientToken.clear();
        Http::postJson(apiUrl(config, "client/presence.php"), presenceBody("release", token), 3);
    } else {
        session.clientToken.clear();
    }
}

void App::checkVersion() {
    if (versionReply && tasks::ready(*versionReply)) {
        JsonReply r = versionReply->get();
        versionReply.reset();
        std::string remote;
        if (r.http.ok()) {
            const Json& reply = r.json;
            if (reply.is_object() && jsonBooleanOr(reply, "ok", false)) remote = jsonString(reply, "version");
        }
        // A failed request leaves remote empty, which gives -1 and keeps the current notice
        // unchanged.
        long long remoteNumber = versionNumber(remote);
        long long ownNumber = versionNumber(kClientVersion);
        if (remoteNumber >= 0 && ownNumber >= 0) {
            if (remoteNumber > ownNumber) {
                // A dismissed version stays hidden, but a different newer one is announced.
                if (remote != dismissedVersion) availableVersion = remote;
            } else {
                availableVersion.clear();
            }
        }
    }

    if (session.loggedIn && screen != 0 && !versionReply) {
        double now = clock();
        if (now >= nextVersionCheck) {
            nextVersionCheck = now + 180.0;
            versionReply = getParsedAsync(apiUrl(config, "client/launcher.php?action=version"));
        }
    }
}

void App::drawUpdateNotice() {
    if (availableVersion.empty() || !session.loggedIn || screen == 0) return;
    std::string text = std::string(tr("arena.updateMsg")) + " (" + availableVersion + ")";
    float s = uiScale();
    ImVec2 ts = ImGui::CalcTextSize(text.c_str(), text.c_str() + text.size());
    // Padding and position grow with the UI scale: at 1.5 the box starts at y = 78 with 21 beside
    // the text.
    float x0 = (ImGui::GetIO().DisplaySize.x - ts.x) / 2.0f - 14.0f * s;
    float y0 = 52.0f * s;
    float x1 = x0 + ts.x + 28.0f * s;
    float y1 = y0 + ts.y + 12.0f * s;
    ImDrawList* dl = ImGui::GetForegroundDrawList();
    dl->AddRectFilled(ImVec2(x0, y0), ImVec2(x1, y1), 0xE606101C, 4.0f);
    dl->AddRect(ImVec2(x0, y0), ImVec2(x1, y1), 0xFF50A0C9, 4.0f, 0, 1.0f);
    dl->AddText(ImVec2(x0 + 14.0f * s, y0 + 6.0f * s), 0xFFA0E0F0, text.c_str(), text.c_str() + text.size());

    ImVec2 mouse = ImGui::GetIO().MousePos;
    // The foreground list has no window to receive clicks, so the box is tested by hand and the
    // click is not withheld from the screen beneath.
    if (ImGui::IsMouseClicked(ImGuiMouseButton_Left, false) && mouse.x >= x0 && mouse.x <= x1 && mouse.y >= y0 &&
        mouse.y <= y1)
        dismissedVersion = availableVersion;
    // Hides the notice from the next frame on; dismissedVersion keeps checkVersion from bringing
    // it back.
    if (dismissedVersion == availableVersion) availableVersion.clear();
}
