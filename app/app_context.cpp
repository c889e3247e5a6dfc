/*
 * Requests overwrite plain fields, with no queue or lock, so of several screen changes asked for
 * before the main loop looks, the last number stands.
 */
#include "app/app_context.h"

AppContext::AppContext(Config c) : config(std::move(c)) {}

AppContext::~AppContext() = default;

void AppContext::setScreen(int state) { requestedScreen = state; }

void AppContext::openLoader(int league) {
    requestedLoaderLeague = league;
    requestedScreen = 2;
}

void AppContext::enterArena(int arenaId, const std::string& joinToken) {
    session.arenaId = arenaId;
    // An empty token leaves the earlier wsJoinToken in place, and joinTokenFresh then turns false.
    if (!joinToken.empty()) session.wsJoinToken = joinToken;
    session.joinTokenFresh = !joinToken.empty();
    arenaRequested = true;
    requestedScreen = 3;
}

void AppContext::kickToLogin(const std::string& message) {
    session.clientToken.clear();
    session.loggedIn = false;
    pendingMessage = message;
    resetToLogin = true;
    requestedScreen = 0;
}

void AppContext::logout() { logoutRequested = true; }

std::string AppContext::takePendingMessage() {
    std::string m = std::move(pendingMessage);
    // A moved-from string holds an unspecified value; clearing it makes a second take return
    // empty.
    pendingMessage.clear();
    return m;
}
