/*
 * Runs one WebSocket connection for the arena and hands its traffic from the network thread to the
 * main thread. Socket events append raw texts to a mutex-guarded inbox and publish the state
 * through atomics. On the main thread, tend moves that inbox into the bounded received queue, and
 * drain takes from there and parses. Sending and pinging do nothing unless the state is open, so
 * connect must come first. A live connection can also pass to another socket, with its waiting
 * texts kept in order.
 */
#include "arena/session/arena_socket.h"

#include "app/json_texts.h"
#include "app/log.h"
#include "arena/session/ws_client.h"

#include <cctype>
#include <chrono>
#include <iterator>
#include <utility>

int64_t steadyClockMicros() {
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

std::string arenaOrigin(const std::string& url) {
    std::string origin = url;
    if (url.rfind("wss://", 0) == 0) origin = "https://" + url.substr(6);
    else if (url.rfind("ws://", 0) == 0) origin = "http://" + url.substr(5);
    const size_t scheme = origin.find("://");
    if (scheme != std::string::npos) {
        const size_t slash = origin.find('/', scheme + 3);
        if (slash != std::string::npos) origin.resize(slash);
    }
    return origin;
}

bool plainOffLoopback(const std::string& url) {
    std::string rest;
    if (url.rfind("ws://", 0) == 0) rest = url.substr(5);
    else if (url.rfind("http://", 0) == 0) rest = url.substr(7);
    else return false;
    std::string host = rest.substr(0, rest.find_first_of("/?#"));
    // User info goes before the port is cut, since it may hold a colon itself: "user:pw@host:80"
    // leaves "host:80".
    if (host.rfind('@') != std::string::npos) host = host.substr(host.rfind('@') + 1);
    // A bracketed IPv6 host holds colons, so it is cut at the bracket: "[::1]:8080" gives "::1".
    if (!host.empty() && host.front() == '[') host = host.substr(1, host.find(']') - 1);
    else host = host.substr(0, host.find(':'));
    for (char& c : host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return !(host == "localhost" || host == "::1" || host.rfind("127.", 0) == 0);
}

void warnPlainArenaTransport(const std::string& url) {
    static std::atomic<bool> warned{false};
    // The flag is tested second, so a loopback or encrypted URL doesn't use up the one warning.
    if (!plainOffLoopback(url) || warned.exchange(true)) return;
    logWarn("Arena-Verbindung unverschlüsselt (" + redactSecrets(arenaOrigin(url)) +
            "): Join-Token und Spielstand gehen im Klartext übers Netz");
}

ArenaSocket::ArenaSocket() = default;

// The callback holds a pointer to this object, so the connection has to end before the members go.
ArenaSocket::~ArenaSocket() { stop(); }

void ArenaSocket::connect(const std::string& url) {
    stop();
    ws = std::make_unique<WsClient>(url);
    ws->setExtraHeaders({{"Origin", arenaOrigin(url)}});
    // Reconnecting is the session's decision, never the library's; the transport pings keep
    // idle proxies from dropping the connection.
    ws->setPingInterval(25);
    bindCallback();
    // Set before start, or this write could overwrite the open state reported by the network
    // thread.
    state = 1;
    warnPlainArenaTransport(url);
    logInfo("Arena-WS verbinde: " + redactSecrets(url));
    ws->start();
}

void ArenaSocket::stop() {
    if (ws) {
        // Called without inboxMutex, because the callback takes that lock and the network thread
        // is joined here. State and inbox are reset afterwards, so a late event can't refill them.
        ws->stop(1000);
        ws.reset();
    }
    state = 0;
    {
        std::lock_guard<std::mutex> lock(inboxMutex);
        inbox.clear();
        inboxBytes = 0;
        inboxOverflow = 0;
    }
    received.clear();
}

bool ArenaSocket::takeJustOpened() { return justOpened.exchange(false); }

void ArenaSocket::tend() {
    std::deque<std::string> arrived;
    uint64_t overflow = 0;
    {
        std::lock_guard<std::mutex> lock(inboxMutex);
        // Swapping keeps the lock short however much has arrived; sorting happens after its
        // release.
        arrived.swap(inbox);
        inboxBytes = 0;
        overflow = std::exchange(inboxOverflow, 0);
    }
    received.noteDropped(overflow);
    for (std::string& text : arrived) received.push(std::move(text));
}

std::vector<Json> ArenaSocket::drain(size_t max, size_t maxBytes) {
    tend();
    const std::deque<std::string> texts = received.take(max, maxBytes);
    std::vector<Json> out;
    out.reserve(texts.size());
    for (const std::string& text : texts) {
        Json value = jsonParse(text);
        // Skipped texts have already counted towards max, so an empty result doesn't prove that
        // the queue is empty.
        if (!value.is_object()) continue;
        jsonCapTexts(value, kReplyTextMaxBytes, "Arena-WS " + std::string(frameType(text)));
        out.push_back(std::move(value));
    }
    return out;
}

bool ArenaSocket::send(const Json& message) {
    if (!ws || state != 2) return false;
    // The replace handler substitutes invalid UTF-8, where the default would throw.
    return ws->sendText(message.dump(-1, ' ', false, Json::error_handler_t::replace));
}

void ArenaSocket::sendRttPing() {
    if (!ws || state != 2) return;
    const int64_t now = steadyClockMicros();
    if (now < nextPingUs) return;
    nextPingUs = now + 2000000;
    const int64_t sent = pingSentUs.load();
    if (sent > 0) {
        // One ping is outstanding at a time. With no pong to a ping sent at 0 s, the checks at 2 s
        // and 4 s return here; the one at 6 s shows 6000 ms and sends anew.
        if (now - sent < 5000000) return;
        // A silent connection shows a growing figure instead of the last good one.
        rttMs = static_cast<int32_t>((now - sent) / 1000);
    }
    // Stored before sending, so that even an immediate pong finds its start time; a failed send
    // clears it again.
    pingSentUs = now;
    if (!ws->ping("vrl-rtt")) pingSentUs = 0;
}

void ArenaSocket::bindCallback() {
    if (ws) ws->setCallback([this](const WsEvent& event) { onSocketEvent(event); });
}

void ArenaSocket::onSocketEvent(const WsEvent& event) {
    switch (event.kind) {
    case WsEvent::Message: {
        // A copy and nothing more: what the text holds is read on the main thread.
        std::lock_guard<std::mutex> lock(inboxMutex);
        inbox.push_back(event.text);
        inboxBytes += event.text.size();
        // The newest text always stays, even if it alone exceeds the byte ceiling. The limits come
        // to 8192 texts or 32 MiB.
        while (inbox.size() > 1 && (inbox.size() > kArenaArrivalCeiling.count || inboxBytes > kArenaArrivalCeiling.bytes)) {
            inboxBytes -= inbox.front().size();
            inbox.pop_front();
            ++inboxOverflow;
        }
        break;
    }
    case WsEvent::Open:
        state = 2;
        justOpened = true; // after the state: whoever takes it can send at once
        logInfo("Arena-WS verbunden");
        break;
    // A closed or failed state is set last, so that whoever sees it finds its error text and log
    // line in place.
    case WsEvent::Close:
        // The reason is the server's text: no line breaks or terminal codes into the log.
        logInfo("Arena-WS geschlossen: " + std::to_string(event.code) + " " + printableForLog(event.text));
        state = 3;
        break;
    case WsEvent::Error: {
        {
            std::lock_guard<std::mutex> lock(inboxMutex);
            lastError = event.text;
        }
        logWarn("Arena-WS Fehler: " + event.text);
        state = 4;
        break;
    }
    case WsEvent::Pong:
        if (event.text == "vrl-rtt") {
            // Taking the time out frees the slot for the next ping, and a repeated pong finds 0
            // and is ignored. Adding 500 rounds to the nearest millisecond: 1600 µs gives 2.
            const int64_t sent = pingSentUs.exchange(0);
            if (sent > 0) rttMs = static_cast<int32_t>((steadyClockMicros() - sent + 500) / 1000);
        }
        break;
    case WsEvent::Ping:
        break;
    }
}

void ArenaSocket::takeOver(ArenaSocket& target, ArenaSocket& source) {
    // Without the identity check, the stop below would close the very connection to be kept.
    if (&target == &source || !source.ws) return;
    target.stop();
    // Re-bind first: from here on the connection's events land in target, behind what is moved.
    source.ws->setCallback([&target](const WsEvent& event) { target.onSocketEvent(event); });
    std::deque<std::string> moved;
    size_t movedBytes = 0;
    uint64_t movedOverflow = 0;
    std::string movedError;
    {
        // The two inbox locks are taken one after the other, never nested, so no lock order is
        // needed.
        std::lock_guard<std::mutex> lock(source.inboxMutex);
        moved.swap(source.inbox);
        movedBytes = std::exchange(source.inboxBytes, 0);
        movedOverflow = std::exchange(source.inboxOverflow, 0);
        movedError.swap(source.lastError);
    }
    const int32_t oldState = source.state.load();
    const bool wasJustOpened = source.justOpened.exchange(false);
    target.ws = std::move(source.ws);
    source.state = 0;
    {
        std::lock_guard<std::mutex> lock(target.inboxMutex);
        // Events may have reached target since the re-bind, so the older texts go in front and the
        // counters are added, not assigned.
        target.inbox.insert(target.inbox.begin(), std::make_move_iterator(moved.begin()), std::make_move_iterator(moved.end()));
        target.inboxBytes += movedBytes;
        target.inboxOverflow += movedOverflow;
        if (!movedError.empty()) target.lastError = std::move(movedError);
    }
    // What source had sorted in already is older than any arrival: it goes first.
    target.received.prepend(std::move(source.received));
    int32_t expected = 0;
    // Applies the old state only if target is still at 0. If the connection opened since the
    // re-bind, target already holds 2 and a stale 1 must not replace it.
    target.state.compare_exchange_strong(expected, oldState == 0 ? 1 : oldState);
    // An open connection counts as just opened for target even if source had already taken its
    // flag.
    if (wasJustOpened || target.state == 2) target.justOpened = true;
    logInfo(target.state == 2 ? "Arena-WS steht beim Betreten" : "Arena-WS Handshake läuft beim Betreten");
}

std::string ArenaSocket::lastErrorText() {
    // The network thread writes this string, so a copy is made under the lock.
    std::lock_guard<std::mutex> lock(inboxMutex);
    return lastError;
}
