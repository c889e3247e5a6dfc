/*
 * Runs one WebSocket connection on a thread of its own. start() posts begin() to the strand, and
 * from there each completion handler starts the next step: resolve, connect, TLS for wss,
 * WebSocket handshake, then a read loop beside a ping timer and a watchdog. Other threads only
 * test the atomic open flag and post work, so the remaining connection state is touched on the
 * strand. Outgoing frames pass through one bounded queue and are written one at a time. Every
 * ending runs through finish(), which acts once and leaves the io_context without work, so the
 * thread can end.
 */
#include "arena/session/ws_client.h"

#include "arena/session/ws_inbox.h"

#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <atomic>
#include <chrono>
#include <deque>
#include <future>
#include <mutex>
#include <optional>
#include <thread>

namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace ssl = net::ssl;
using tcp = net::ip::tcp;

WsUrl parseWsUrl(const std::string& url) {
    WsUrl out;
    std::string rest;
    if (url.rfind("wss://", 0) == 0) {
        out.tls = true;
        rest = url.substr(6);
    } else if (url.rfind("ws://", 0) == 0) {
        rest = url.substr(5);
    } else {
        return out;
    }
    const size_t slash = rest.find_first_of("/?");
    std::string authority = rest.substr(0, slash);
    out.target = slash == std::string::npos ? "/" : rest.substr(slash);
    if (out.target[0] == '?') out.target = "/" + out.target;
    // User info before the host is refused rather than stripped.
    if (authority.empty() || authority.find('@') != std::string::npos) return out;
    std::string port;
    if (authority[0] == '[') {
        const size_t close = authority.find(']');
        if (close == std::string::npos) return out;
        // For "[::1]" the bracket closes at index 4, so three characters from index 1 give "::1".
        out.host = authority.substr(1, close - 1);
        if (close + 1 < authority.size()) {
            if (authority[close + 1] != ':') return out;
            port = authority.substr(close + 2);
        }
    } else {
        // Without a colon the position is npos, and substr then takes the whole authority as host.
        const size_t colon = authority.rfind(':');
        out.host = authority.substr(0, colon);
        if (colon != std::string::npos) port = authority.substr(colon + 1);
    }
    if (out.host.empty()) return out;
    // An empty port, as in "host:", passes this loop and gets the scheme's default below.
    for (char c : port)
        if (c < '0' || c > '9') return out;
    // Kept as written, with brackets and port, because the handshake sends it as the Host header.
    out.hostHeader = authority;
    out.port = port.empty() ? (out.tls ? "443" : "80") : port;
    out.ok = true;
    return out;
}

struct WsClient::Impl {
    // The io_context goes first: everything bound to it is destroyed before it.
    net::io_context ioc;
    net::strand<net::io_context::executor_type> strand{net::make_strand(ioc)};
    std::string url;
    WsUrl parts;
    std::vector<std::pair<std::string, std::string>> headers;
    int pingSeconds = 25;

    // Held while the callback runs, which is why setCallback() waits for an event in delivery. The
    // callback itself must therefore not call setCallback().
    std::mutex cbMutex;
    Callback cb;

    // Declared before the secure stream, so it is destroyed after the stream built from it.
    std::optional<ssl::context> sslContext;
    // start() creates exactly one of the two streams. An unusable URL gets the plain one, so that
    // finish() still has a socket to reach through lowest().
    std::unique_ptr<websocket::stream<beast::tcp_stream>> plain;
    std::unique_ptr<websocket::stream<beast::ssl_stream<beast::tcp_stream>>> secure;
    tcp::resolver resolver{strand};
    net::steady_timer pingTimer{strand};
    net::steady_timer watchdog{strand};
    int libraryClosingTicks = 0;
    beast::flat_buffer buffer;
    // In send order; bounded, for a peer that stops reading must not take the memory.
    BoundedFrames writes{{1024, 8u << 20}, "Arena-WS Sendepuffer"};
    // True while the front frame of writes is being sent; that frame must then stay in place.
    bool writing = false;
    bool handshakeDone = false;
    bool closing = false;
    // A close asked for while frames were still queued: sent once they are written.
    bool closeAfterWrites = false;
    uint16_t closeCode = 1000;
    bool ended = false;
    // Atomic because sendText() and ping() read it from other threads.
    std::atomic<bool> open{false};
    std::thread thread;
    // Gives stop() a wait with a time limit, which joining the thread does not offer.
    std::promise<void> threadEnded;

    void emit(WsEvent event) {
        std::lock_guard<std::mutex> lock(cbMutex);
        if (cb) cb(event);
    }

    template <class F>
    void withStream(F&& f) {
        if (secure) f(*secure);
        else f(*plain);
    }

    beast::tcp_stream& lowest() {
        return secure ? beast::get_lowest_layer(*secure) : beast::get_lowest_layer(*plain);
    }

    // The connection is over: no further event after this one.
    void finish(std::optional<WsEvent> last) {
        // Cancelling and closing below make pending operations complete with errors. Their
        // handlers come back here and must not emit a second final event.
        if (ended) return;
        ended = true;
        // Cleared before the last event goes out, so a callback that tries to send from it gets
        // false.
        open = false;
        pingTimer.cancel();
        watchdog.cancel();
        resolver.cancel();
        beast::error_code ignored;
        lowest().socket().shutdown(tcp::socket::shutdown_both, ignored);
        lowest().socket().close(ignored);
        if (last) emit(std::move(*last));
    }

    void fail(const beast::error_code& ec, const char* where) {
        // Once a close was asked for, broken reads and writes are expected and end the connection
        // without an Error event.
        if (closing) {
            finish(std::nullopt);
            return;
        }
        finish(WsEvent{WsEvent::Error, std::string(where) + ": " + ec.message(), 0});
    }

    void begin() {
        if (!parts.ok) {
            finish(WsEvent{WsEvent::Error, "ungültige URL", 0});
            return;
        }
        resolver.async_resolve(parts.host, parts.port,
                               [this](beast::error_code ec, tcp::resolver::results_type results) {
                                   if (ec) return fail(ec, "resolve");
                                   // Covers the connect alone; the TLS handshake sets a fresh
                                   // deadline of its own.
                                   lowest().expires_after(std::chrono::seconds(30));
                                   lowest().async_connect(results, [this](beast::error_code ec2,
                                                                          const tcp::endpoint&) {
                                       if (ec2) return fail(ec2, "connect");
                                       onConnected();
                                   });
                               });
    }

    void onConnected() {
        if (!secure) return wsHandshake();
        // Peer and host name are verified; SNI names the host (never an address literal).
        beast::error_code ec;
        // The parse serves only as a test: an error means the host is a name and gets SNI, while a
        // literal such as "::1" parses and skips it.
        net::ip::make_address(parts.host, ec);
        if (ec && !SSL_set_tlsext_host_name(secure->next_layer().native_handle(), parts.host.c_str())) {
            return fail(beast::error_code(static_cast<int>(::ERR_get_error()), net::error::get_ssl_category()),
                        "tls");
        }
        secure->next_layer().set_verify_callback(ssl::host_name_verification(parts.host));
        lowest().expires_after(std::chrono::seconds(30));
        secure->next_layer().async_handshake(ssl::stream_base::client, [this](beast::error_code ec2) {
            if (ec2) return fail(ec2, "tls");
            wsHandshake();
        });
    }

    void wsHandshake() {
        // The WebSocket stream brings its own timeouts, and the deadline left from the earlier
        // steps must not cut into them.
        lowest().expires_never();
        withStream([this](auto& ws) {
            ws.set_option(websocket::stream_base::timeout::suggested(beast::role_type::client));
            ws.read_message_max(kMaxArenaFrameBytes);
            auto extra = headers;
            ws.set_option(websocket::stream_base::decorator([extra](websocket::request_type& req) {
                req.set(beast::http::field::user_agent, "VrlOstrelClient");
                // These come after the user agent and set() replaces, so an extra header of the
                // same name wins.
                for (const auto& [name, value] : extra) req.set(name, value);
            }));
            ws.async_handshake(parts.hostHeader, parts.target, [this](beast::error_code ec) {
                if (ec) return fail(ec, "handshake");
                onOpen();
            });
        });
    }

    void onOpen() {
        handshakeDone = true;
        withStream([this](auto& ws) {
            // The library calls this from within a read, so pings and pongs are seen only while
            // the read loop runs. It answers pings itself; the event is only a notice.
            ws.control_callback([this](websocket::frame_type kind, beast::string_view payload) {
                if (kind == websocket::frame_type::ping) emit(WsEvent{WsEvent::Ping, std::string(payload), 0});
                else if (kind == websocket::frame_type::pong) emit(WsEvent{WsEvent::Pong, std::string(payload), 0});
            });
        });
        // Set before the event, so the callback may already send from Open.
        open = true;
        emit(WsEvent{WsEvent::Open, {}, 0});
        schedulePing();
        scheduleWatchdog();
        read();
    }

    // After a protocol error of the peer the library sends its close on its own and waits for the
    // answer before the read ends; a peer that never answers would hold the connection for good.
    // Closing without being asked to for more than a second is a drop like any other.
    void scheduleWatchdog() {
        watchdog.expires_after(std::chrono::milliseconds(500));
        watchdog.async_wait([this](beast::error_code ec) {
            // Our own close also makes is_open() false; that case is left to the time limit in
            // stop().
            if (ec || ended || closing) return;
            bool libraryClosing = false;
            withStream([&](auto& ws) { libraryClosing = !ws.is_open(); });
            libraryClosingTicks = libraryClosing ? libraryClosingTicks + 1 : 0;
            // The third tick in a row ends it. If the library starts closing 200 ms after a tick,
            // the next ticks come 300, 800 and 1300 ms later, and the connection ends at 1300 ms.
            if (libraryClosingTicks > 2)
                return finish(WsEvent{WsEvent::Error, "read: Protokollfehler, Gegenstelle antwortet nicht", 0});
            scheduleWatchdog();
        });
    }

    void schedulePing() {
        if (pingSeconds <= 0) return;
        pingTimer.expires_after(std::chrono::seconds(pingSeconds));
        pingTimer.async_wait([this](beast::error_code ec) {
            if (ec || !open || closing) return;
            // Goes through the queue like any text frame, so it never overlaps another write.
            queue(true, {});
            schedulePing();
        });
    }

    void read() {
        withStream([this](auto& ws) {
            ws.async_read(buffer, [this](beast::error_code ec, std::size_t) {
                if (ec == websocket::error::closed) {
                    websocket::close_reason reason;
                    withStream([&](auto& s) { reason = s.reason(); });
                    return finish(WsEvent{WsEvent::Close, std::string(reason.reason.data(), reason.reason.size()),
                                          static_cast<int>(reason.code)});
                }
                if (ec) return fail(ec, "read");
                emit(WsEvent{WsEvent::Message, beast::buffers_to_string(buffer.data()), 0});
                // The event holds a copy. Without consuming, the next read would append to this
                // message.
                buffer.consume(buffer.size());
                read();
            });
        });
    }

    void queue(bool isPing, std::string payload) {
        // Tested again on the strand, for the connection may have ended since sendText() looked.
        if (!open || closing) return;
        // Pins the front frame during a write, or trimming the queue could free the text being
        // sent.
        writes.push(std::move(payload), isPing, writing ? 1 : 0);
        if (!writing) writeNext();
    }

    void writeNext() {
        if (writes.empty() || !open || closing) {
            // Must be cleared before closeNow(), which would otherwise put the close off again.
            writing = false;
            if (closeAfterWrites && !closing) {
                closeAfterWrites = false;
                closeNow(closeCode);
            }
            return;
        }
        writing = true;
        auto done = [this](beast::error_code ec, std::size_t = 0) {
            // The frame leaves the queue only now, because the write read straight from its text.
            writes.popFront();
            if (ec) {
                writing = false;
                return fail(ec, "write");
            }
            writeNext();
        };
        const bool isPing = writes.front().ping;
        const std::string& payload = writes.front().text;
        withStream([&](auto& ws) {
            if (isPing) {
                // Control frames carry at most 125 bytes.
                websocket::ping_data data(payload.substr(0, 125));
                // The local data may go out of scope: the library does not use it after async_ping
                // returns.
                ws.async_ping(data, [done](beast::error_code ec) { done(ec); });
            } else {
                ws.text(true);
                ws.async_write(net::buffer(payload), done);
            }
        });
    }

    void closeNow(uint16_t code) {
        if (closing || ended) return;
        // Frames queued just before a stop ("leave" on an arena switch) go out first.
        if (writing && open && handshakeDone) {
            // closing stays false meanwhile, so frames queued now are still accepted and go out
            // before the close. Only the wait in stop() bounds this.
            closeAfterWrites = true;
            closeCode = code;
            return;
        }
        closing = true;
        pingTimer.cancel();
        watchdog.cancel();
        resolver.cancel();
        if (!handshakeDone || !open) return finish(std::nullopt);
        withStream([this, code](auto& ws) {
            ws.async_close(websocket::close_reason(static_cast<websocket::close_code>(code)), [this](beast::error_code) {
                // The read loop ends with "closed" once the peer answered; this covers a peer that
                // answered with nothing.
                net::post(strand, [this] { finish(std::nullopt); });
            });
        });
    }
};

WsClient::WsClient(std::string url) : impl_(std::make_shared<Impl>()) {
    impl_->url = std::move(url);
    impl_->parts = parseWsUrl(impl_->url);
}

WsClient::~WsClient() { stop(); }

// Call before start(): the network thread reads the headers without a lock. The ping interval
// follows the same rule.
void WsClient::setExtraHeaders(std::vector<std::pair<std::string, std::string>> headers) {
    impl_->headers = std::move(headers);
}

void WsClient::setPingInterval(int seconds) { impl_->pingSeconds = seconds; }

void WsClient::setCallback(Callback callback) {
    std::lock_guard<std::mutex> lock(impl_->cbMutex);
    impl_->cb = std::move(callback);
}

void WsClient::start() {
    Impl& s = *impl_;
    if (s.thread.joinable()) return;
    if (s.parts.ok && s.parts.tls) {
        s.sslContext.emplace(ssl::context::tls_client);
        s.sslContext->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 |
                                  ssl::context::no_sslv3 | ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1);
        // The system's certificate authorities (SSL_CERT_FILE / SSL_CERT_DIR when set).
        beast::error_code ignored;
        // If no authorities load, the error shows up later, when verification fails the TLS
        // handshake.
        s.sslContext->set_default_verify_paths(ignored);
        s.sslContext->set_verify_mode(ssl::verify_peer);
        s.secure = std::make_unique<websocket::stream<beast::ssl_stream<beast::tcp_stream>>>(s.strand, *s.sslContext);
    } else {
        s.plain = std::make_unique<websocket::stream<beast::tcp_stream>>(s.strand);
    }
    // Posted before the thread starts, since run() returns at once when it finds no work.
    net::post(s.strand, [&s] { s.begin(); });
    s.thread = std::thread([&s] {
        s.ioc.run();
        s.threadEnded.set_value();
    });
}

// Must not be called from the callback, for the network thread cannot join itself. Later calls,
// the destructor's included, return at the joinable test, so the future is fetched only once.
void WsClient::stop(uint16_t code, int closeWaitMs) {
    Impl& s = *impl_;
    if (!s.thread.joinable()) return;
    std::future<void> ended = s.threadEnded.get_future();
    net::post(s.strand, [&s, code] { s.closeNow(code); });
    // Abandons whatever handlers are still pending. If the connection had already ended, the
    // future is ready and nothing is waited for.
    if (ended.wait_for(std::chrono::milliseconds(closeWaitMs)) != std::future_status::ready) s.ioc.stop();
    s.thread.join();
}

// True means handed to the strand, not sent: the frame can still be dropped when the queue
// overflows or the connection ends first.
bool WsClient::sendText(std::string text) {
    Impl& s = *impl_;
    if (!s.open) return false;
    net::post(s.strand, [&s, t = std::move(text)]() mutable { s.queue(false, std::move(t)); });
    return true;
}

bool WsClient::ping(std::string payload) {
    Impl& s = *impl_;
    if (!s.open) return false;
    net::post(s.strand, [&s, p = std::move(payload)]() mutable { s.queue(true, std::move(p)); });
    return true;
}
