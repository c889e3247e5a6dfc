#pragma once
#include "app/json_read.h"
#include "arena/session/ws_inbox.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class WsClient;

// Bounds of what has arrived and waits to be drained, sorted in by the main thread.
constexpr FrameLimits kArenaInboxLimits{2048, 8u << 20};
// What the network thread lets pile up unread, should the main thread not take it for long (a
// stalled frame): the oldest texts go, unread, past four times the bounds.
constexpr FrameLimits kArenaArrivalCeiling{kArenaInboxLimits.count * 4, kArenaInboxLimits.bytes * 4};
struct WsEvent;

// Monotonic clock in whole microseconds (the round-trip ping's clock).
int64_t steadyClockMicros();

// The arena server's origin for a ws:// or wss:// URL: http(s), host and port, no path.
std::string arenaOrigin(const std::string& url);

// True for a ws:// or http:// URL whose host is not a loopback address: its traffic, join token
// included, crosses the network unencrypted.
bool plainOffLoopback(const std::string& url);
// Logs one warning per process for the first such URL of the arena's configuration.
void warnPlainArenaTransport(const std::string& url);

// The arena WebSocket with its inbox. The connection runs on its own network thread, which only
// copies what arrives into the inbox; reading the texts (their types, the bounds' rules, parsing)
// and everything else runs on the main thread. Never copied or moved: a live connection changes
// owner only through takeOver.
class ArenaSocket {
public:
    ArenaSocket();
    ~ArenaSocket();
    ArenaSocket(const ArenaSocket&) = delete;
    ArenaSocket& operator=(const ArenaSocket&) = delete;

    // Drops any earlier connection and its queue, then connects in the background.
    void connect(const std::string& url);
    // Closes with 1000 and joins the network thread (bounded in time); state 0, inbox cleared.
    void stop();
    // True exactly once per opened connection.
    bool takeJustOpened();
    // At most max queued payloads and about maxBytes of text (one at least), oldest first; those
    // that are not JSON objects are dropped.
    std::vector<Json> drain(size_t max, size_t maxBytes = SIZE_MAX);
    // Main thread: sorts what has arrived into received, where the bounds apply. drain does it
    // first; whatever ticks while nothing drains (the minimised window) calls it instead.
    void tend();
    // One compact text frame; false (nothing sent, nothing kept) unless open.
    bool send(const Json& message);
    // One step of the round-trip measurement; call every frame while the figure is shown.
    void sendRttPing();
    // target takes source's live connection with its queue, error text and state; source is left
    // idle. Nothing is lost or reordered across the switch.
    static void takeOver(ArenaSocket& target, ArenaSocket& source);
    std::string lastErrorText();

    // Network thread: one event of the connection.
    void onSocketEvent(const WsEvent& event);

    std::atomic<int32_t> rttMs{-1};
    std::atomic<int64_t> pingSentUs{0};
    int64_t nextPingUs = 0;
    std::unique_ptr<WsClient> ws;
    // 0 idle, 1 connecting, 2 open, 3 closed, 4 error.
    std::atomic<int32_t> state{0};
    std::atomic<bool> justOpened{false};
    std::mutex inboxMutex;
    // Payloads as they arrived. The lock is held only to append (network thread) or to take the
    // whole queue at once (main thread).
    std::deque<std::string> inbox;
    size_t inboxBytes = 0;
    uint64_t inboxOverflow = 0; // texts dropped at kArenaArrivalCeiling, not yet counted in received
    std::string lastError;
    // Main thread only: the arrivals sorted in and bounded, waiting for the drain.
    BoundedFrames received{kArenaInboxLimits, "Arena-WS Eingang"};

private:
    void bindCallback();
};
