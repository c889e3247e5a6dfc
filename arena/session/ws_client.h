#pragma once
// A WebSocket client (ws:// and wss://) on a network thread of its own, over Boost.Beast and OpenSSL.
// Every event of the connection reaches one callback on that thread; sends and pings from other
// threads are queued onto the connection's strand. It never reconnects by itself and offers no
// per-message compression.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

struct WsEvent {
    enum Kind { Open, Message, Close, Error, Ping, Pong };
    Kind kind = Open;
    std::string text; // message payload, close reason, error reason or ping/pong payload
    int code = 0;     // close code
};

// Scheme, host, port and target of a ws:// or wss:// URL; ok is false for anything else.
struct WsUrl {
    bool ok = false;
    bool tls = false;
    std::string host;   // without brackets for IPv6 literals
    std::string port;   // "80"/"443" when the URL names none
    std::string target; // path and query, "/" at least
    std::string hostHeader;
};
WsUrl parseWsUrl(const std::string& url);

class WsClient {
public:
    using Callback = std::function<void(const WsEvent&)>;

    explicit WsClient(std::string url);
    ~WsClient(); // stop()
    WsClient(const WsClient&) = delete;
    WsClient& operator=(const WsClient&) = delete;

    void setExtraHeaders(std::vector<std::pair<std::string, std::string>> headers);
    // Seconds between transport ping frames while open; 0 sends none.
    void setPingInterval(int seconds);
    // Events delivered after this returns go to the new callback; an event being delivered while it
    // is called finishes first.
    void setCallback(Callback callback);

    // Starts the network thread, which resolves, connects, does TLS and the handshake and reads.
    void start();
    // Closes with the code (a close handshake when open), then ends and joins the network thread.
    // Bounded: a peer that does not answer the close is cut off after closeWaitMs.
    void stop(uint16_t code = 1000, int closeWaitMs = 1500);

    // Queue one text frame / one ping frame; false unless the connection is open.
    bool sendText(std::string text);
    bool ping(std::string payload);

    struct Impl;

private:
    std::shared_ptr<Impl> impl_;
};
