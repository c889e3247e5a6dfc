/*
 * Manages the single early connection in app.preconnectedSocket, where only states 1 and 2 count
 * as usable. preconnectArena replaces a socket in another state, and handOverSocket leaves the
 * field empty on every path, so a second handover returns false until a new connection is started.
 */
#include "arena/session/preconnect.h"

#include "app/app_context.h"
#include "arena/session/arena_socket.h"

namespace {

bool connectingOrOpen(const ArenaSocket& socket) { return socket.state == 1 || socket.state == 2; }

} // namespace

void preconnectArena(AppContext& app) {
    if (app.preconnectedSocket && connectingOrOpen(*app.preconnectedSocket)) return;
    app.preconnectedSocket.reset();
    app.preconnectedSocket = std::make_shared<ArenaSocket>();
    app.preconnectedSocket->connect(app.config.arena_ws_url);
}

bool handOverSocket(AppContext& app, ArenaSocket& target) {
    if (!app.preconnectedSocket) return false;
    if (!connectingOrOpen(*app.preconnectedSocket)) {
        app.preconnectedSocket.reset();
        return false;
    }
    // The connection must move out before the reset, which lets go of the socket it came from.
    ArenaSocket::takeOver(target, *app.preconnectedSocket);
    app.preconnectedSocket.reset();
    return true;
}

void dropPreconnectedSocket(AppContext& app) { app.preconnectedSocket.reset(); }

void tendPreconnectedSocket(AppContext& app) {
    if (app.preconnectedSocket) app.preconnectedSocket->tend();
}
