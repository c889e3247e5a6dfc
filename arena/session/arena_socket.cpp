#include "arena/session/arena_socket.h"

#include "app/log.h"

// The WebSocket connection arrives with the arena session; until then a connect attempt ends in
// the error state, which every caller treats as "no live connection".
ArenaSocket::ArenaSocket() = default;
ArenaSocket::~ArenaSocket() = default;

void ArenaSocket::connect(const std::string& u) {
    url = u;
    logInfo("Arena-WS verbinde: " + u);
    state = 4;
}

void ArenaSocket::takeOver(ArenaSocket& target, ArenaSocket& source) {
    target.state = source.state;
    target.url = std::move(source.url);
    source.state = 0;
}
