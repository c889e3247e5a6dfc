#pragma once
#include <string>

// The arena WebSocket with its inbox. State: 0 idle, 1 connecting, 2 open, 3 closed, 4 error.
// Placeholder for now: a connect attempt ends in the error state until the arena session is built.
class ArenaSocket {
public:
    ArenaSocket();
    ~ArenaSocket();
    ArenaSocket(const ArenaSocket&) = delete;
    ArenaSocket& operator=(const ArenaSocket&) = delete;

    void connect(const std::string& url);
    static void takeOver(ArenaSocket& target, ArenaSocket& source);

    int state = 0;
    std::string url;
};
