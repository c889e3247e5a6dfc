#pragma once
// Fake of the arena server: a real WebSocket server on 127.0.0.1 (Boost.Beast), plain or TLS, that
// records every connection (handshake headers, SNI, received texts and pings, close code) and sends
// scripted messages. Used by the socket tests and by the local development server.
#include "tests/fakes/test_certificates.h"

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace fakes {

struct ArenaConnection {
    std::string target;                        // request path and query
    std::map<std::string, std::string> headers; // names lower-cased
    std::string serverName;                    // SNI sent by the client (TLS only)
    std::vector<std::string> received;         // text frames in arrival order
    std::vector<std::string> pings;            // payloads of ping frames
    int closeCode = -1;                        // code of the client's close frame; -1 none
    bool open = false;
};

class FakeArena {
public:
    FakeArena();
    ~FakeArena();
    FakeArena(const FakeArena&) = delete;
    FakeArena& operator=(const FakeArena&) = delete;

    // Listens on 127.0.0.1; port 0 picks a free one. False when the port cannot be bound.
    bool start(int port = 0);
    bool startTls(const TestCertificates& certificates, int port = 0);
    void stop();
    int port() const;
    // "ws://127.0.0.1:<port><path>" (wss:// when TLS); host replaces 127.0.0.1 when given.
    std::string url(const std::string& path = "/arena", const std::string& host = "") const;

    // Sent to every connection right after its handshake.
    void setGreeting(std::vector<std::string> messages);
    // Called for every received text; the texts it returns are sent back in order.
    void setReplies(std::function<std::vector<std::string>(const std::string&)> replies);
    // Called on the server's thread for every received text with the index of its connection (the
    // index into connections()), after the replies above; with sendTo it relays between clients.
    void setRouter(std::function<void(size_t connection, const std::string& text)> router);
    // Called on the server's thread when a connection has closed or failed.
    void setOnClose(std::function<void(size_t connection)> onClose);
    // Queues text for one open connection; safe from any thread, the router's included.
    void sendTo(size_t connection, const std::string& text);
    // Holds each handshake back this long (keeps a client in "connecting").
    void setHandshakeDelay(int milliseconds);
    // After each handshake, sends a frame with a reserved opcode and then goes silent: it neither
    // reads nor answers the client's close, and keeps the connection open.
    void setBreakProtocol(bool on);
    // Sends to every open connection (in call order).
    void sendToAll(const std::string& text);
    // Closes every open connection with the code.
    void closeAll(int code, const std::string& reason);

    std::vector<ArenaConnection> connections() const;
    // Polls condition every few milliseconds until it holds or the tests' one wait limit is up.
    static bool waitUntil(const std::function<bool()>& condition);

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

} // namespace fakes
