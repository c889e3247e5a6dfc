#include "tests/fakes/fake_arena.h"
#include "tests/fakes/wait_limit.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <algorithm>
#include <cctype>
#include <deque>
#include <future>
#include <mutex>
#include <optional>
#include <thread>
#include <variant>

namespace fakes {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace http = beast::http;
namespace ssl = net::ssl;
using tcp = net::ip::tcp;

struct FakeArena::Impl {
    net::io_context ioc;
    // Its presence decides the kind of session acceptNext() makes and the scheme url() gives.
    std::optional<ssl::context> tls;
    std::optional<tcp::acceptor> acceptor;
    std::thread thread;
    // A thread's join has no time limit, so stop() waits on this future first and can step in when
    // the io thread hangs.
    std::future<void> ran; // ready once the io thread has returned
    int port = 0;

    mutable std::mutex mutex; // guards the records and the script below
    // One record per accepted connection, in order of arrival. stop() keeps them, so an index
    // stays valid and is not given out again after a restart.
    std::vector<ArenaConnection> records;
    std::vector<std::string> greeting;
    std::function<std::vector<std::string>(const std::string&)> replies;
    std::function<void(size_t, const std::string&)> router;
    std::function<void(size_t)> onClose;
    int handshakeDelayMs = 0;
    bool breakProtocol = false;

    // Sessions live on the io thread only. Each is owned by its pending operations; closing its
    // socket ends them, and with the last one the session goes.
    struct SessionBase {
        virtual ~SessionBase() = default;
        virtual void send(std::string text) = 0;
        virtual void close(int code, std::string reason) = 0;
        virtual void drop() = 0;
    };
    bool stopping = false;                            // set on the io thread by stop()
    std::vector<std::weak_ptr<SessionBase>> started;  // every session, handshake or not
    // Closed sessions stay listed until stop(). The weak pointers do not keep them alive, and
    // send() ignores a session that is no longer open.
    std::vector<std::weak_ptr<SessionBase>> sessions; // the open ones
    std::map<size_t, std::weak_ptr<SessionBase>> byIndex;
    // Sessions that broke the protocol on purpose: kept open without any pending operation.
    std::vector<std::shared_ptr<SessionBase>> silent;

    // Stream is the layer below the WebSocket: a bare TCP stream or a TLS stream over one. Each
    // handler captures a shared pointer to the session, which is what keeps it alive between
    // operations.
    template <class Stream>
    struct Session : SessionBase, std::enable_shared_from_this<Session<Stream>> {
        Impl& owner;
        websocket::stream<Stream> ws;
        size_t index = 0;
        beast::flat_buffer buffer;
        http::request<http::string_body> request;
        net::steady_timer delay;
        // The front text is the one being written, and async_write refers to it without copying. A
        // deque leaves its other elements in place on push_back, so queueing more texts does not
        // disturb that write.
        std::deque<std::string> writes;
        bool opened = false;

        template <class... Args>
        Session(Impl& o, Args&&... args) : owner(o), ws(std::forward<Args>(args)...), delay(o.ioc) {}

        void start() {
            // Registered before any handshake, so that stop() can also close a connection stuck
            // halfway through one.
            owner.started.push_back(this->shared_from_this());
            {
                std::lock_guard<std::mutex> lock(owner.mutex);
                // The record is made as soon as the socket is accepted, so a client that never
                // completes its handshake is listed too.
                index = owner.records.size();
                owner.records.emplace_back();
            }
            if constexpr (std::is_same_v<Stream, beast::tcp_stream>) {
                readRequest();
            } else {
                auto self = this->shared_from_this();
                ws.next_layer().async_handshake(ssl::stream_base::server, [self](beast::error_code ec) {
                    if (ec) return;
                    // The name is null when the client sent no server name in its TLS hello; the
                    // record's serverName is then left as it was.
                    if (const char* name = SSL_get_servername(self->ws.next_layer().native_handle(),
                                                              TLSEXT_NAMETYPE_host_name)) {
                        std::lock_guard<std::mutex> lock(self->owner.mutex);
                        self->owner.records[self->index].serverName = name;
                    }
                    self->readRequest();
                });
            }
        }

        void readRequest() {
            auto self = this->shared_from_this();
            // The upgrade request is read here rather than by the WebSocket stream, so that its
            // target and headers can be recorded before the handshake is answered.
            http::async_read(ws.next_layer(), buffer, request, [self](beast::error_code ec, size_t) {
                if (ec) return;
                {
                    std::lock_guard<std::mutex> lock(self->owner.mutex);
                    ArenaConnection& rec = self->owner.records[self->index];
                    rec.target = std::string(self->request.target());
                    for (const auto& field : self->request) {
                        std::string name(field.name_string());
                        std::transform(name.begin(), name.end(), name.begin(),
                                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
                        // Names are stored in lower case, so Origin is found under origin however
                        // the client spelt it. When a header is repeated, the last value replaces
                        // the earlier ones.
                        rec.headers[name] = std::string(field.value());
                    }
                }
                int wait = 0;
                {
                    std::lock_guard<std::mutex> lock(self->owner.mutex);
                    wait = self->owner.handshakeDelayMs;
                }
                self->delay.expires_after(std::chrono::milliseconds(wait));
                // The error is ignored: when drop() cancels the timer, accept() still runs, fails
                // on the closed socket and so lets the session go.
                self->delay.async_wait([self](beast::error_code) { self->accept(); });
            });
        }

        void accept() {
            auto self = this->shared_from_this();
            // The stream keeps this callback, so it must not own the session that owns the stream.
            ws.control_callback([this](websocket::frame_type kind, beast::string_view payload) {
                if (kind != websocket::frame_type::ping) return;
                std::lock_guard<std::mutex> lock(owner.mutex);
                owner.records[index].pings.emplace_back(payload);
            });
            // The request has already been taken off the socket, so it is handed over here instead
            // of being read again.
            ws.async_accept(request, [self](beast::error_code ec) {
                if (ec) return;
                // Must come before the greeting, because send() discards texts while this is
                // false.
                self->opened = true;
                std::vector<std::string> hello;
                {
                    std::lock_guard<std::mutex> lock(self->owner.mutex);
                    self->owner.records[self->index].open = true;
                    hello = self->owner.greeting;
                }
                self->owner.sessions.push_back(self);
                self->owner.byIndex[self->index] = self;
                bool breakProtocol = false;
                {
                    std::lock_guard<std::mutex> lock(self->owner.mutex);
                    breakProtocol = self->owner.breakProtocol;
                }
                if (breakProtocol) {
                    // A frame with a reserved opcode, then silence: no read, no answer to a close.
                    static const char kBroken[] = {char(0x83), 0x00};
                    // No greeting is sent and no read is started, so this pointer alone keeps the
                    // socket open until stop() clears the list. The record stays marked open even
                    // if the client leaves, since nothing here would notice.
                    self->owner.silent.push_back(self);
                    // The write does not copy its bytes; they are static so that they outlive this
                    // handler.
                    net::async_write(self->ws.next_layer(), net::buffer(kBroken, sizeof kBroken),
                                     [](beast::error_code, size_t) {});
                    return;
                }
                for (auto& text : hello) self->send(text);
                self->read();
            });
        }

        // Handles one message and then calls itself for the next. The script's functions are
        // copied under the lock and called without it, so they may call connections() or the
        // setters without a deadlock.
        void read() {
            auto self = this->shared_from_this();
            ws.async_read(buffer, [self](beast::error_code ec, size_t) {
                if (ec) {
                    std::function<void(size_t)> onClose;
                    {
                        std::lock_guard<std::mutex> lock(self->owner.mutex);
                        ArenaConnection& rec = self->owner.records[self->index];
                        rec.open = false;
                        // A code is recorded only after a proper WebSocket close; a connection
                        // that was simply cut leaves closeCode untouched.
                        if (ec == websocket::error::closed) rec.closeCode = self->ws.reason().code;
                        onClose = self->owner.onClose;
                    }
                    self->opened = false;
                    // Sessions ended by stop() itself are not reported to the test's callback.
                    if (onClose && !self->owner.stopping) onClose(self->index);
                    return;
                }
                std::string text = beast::buffers_to_string(self->buffer.data());
                // async_read appends to the buffer, so without this "hello" followed by "bye"
                // would arrive the second time as "hellobye".
                self->buffer.consume(self->buffer.size());
                std::function<std::vector<std::string>(const std::string&)> replies;
                std::function<void(size_t, const std::string&)> router;
                {
                    std::lock_guard<std::mutex> lock(self->owner.mutex);
                    self->owner.records[self->index].received.push_back(text);
                    replies = self->owner.replies;
                    router = self->owner.router;
                }
                if (self->owner.stopping) return;
                // Fixed replies are queued before the router runs, so they go out ahead of what
                // the router sends to this connection.
                if (replies)
                    for (auto& answer : replies(text)) self->send(answer);
                if (router) router(self->index, text);
                self->read();
            });
        }

        // Runs on the io thread. The stream allows one write at a time, so only a text that finds
        // the queue empty starts one: of two quick sends, the first makes the size 1 and is
        // written, the second makes it 2 and waits for writeNext().
        void send(std::string text) override {
            if (!opened) return;
            writes.push_back(std::move(text));
            if (writes.size() == 1) writeNext();
        }

        void writeNext() {
            auto self = this->shared_from_this();
            ws.text(true);
            ws.async_write(net::buffer(writes.front()), [self](beast::error_code ec, size_t) {
                self->writes.pop_front();
                // After a failed write the remaining texts stay unsent.
                if (!ec && !self->writes.empty()) self->writeNext();
            });
        }

        void close(int code, std::string reason) override {
            auto self = this->shared_from_this();
            ws.async_close(websocket::close_reason(static_cast<websocket::close_code>(code), reason),
                           [self](beast::error_code) {});
        }

        // Cuts the connection without a WebSocket close or a TLS shutdown. The timer needs its own
        // cancel, because closing the socket does not end a wait on it.
        void drop() override {
            beast::error_code ec;
            delay.cancel();
            beast::get_lowest_layer(ws).socket().close(ec);
        }
    };

    void acceptNext() {
        acceptor->async_accept([this](beast::error_code ec, tcp::socket socket) {
            // Closing the acceptor in stop() ends the accept loop here.
            if (ec) return;
            if (tls) {
                auto s = std::make_shared<Session<beast::ssl_stream<beast::tcp_stream>>>(*this, std::move(socket), *tls);
                s->start();
            } else {
                auto s = std::make_shared<Session<beast::tcp_stream>>(*this, std::move(socket));
                s->start();
            }
            acceptNext();
        });
    }

    // Port 0 lets the system choose a free one, which is read back into port below. On failure the
    // acceptor is dropped and no thread is started.
    bool listen(int wanted) {
        beast::error_code ec;
        acceptor.emplace(ioc);
        tcp::endpoint endpoint(net::ip::make_address("127.0.0.1"), static_cast<unsigned short>(wanted));
        acceptor->open(endpoint.protocol(), ec);
        // Lets a restarted server bind the same port while connections of the previous run still
        // linger in the system.
        if (!ec) acceptor->set_option(net::socket_base::reuse_address(true), ec);
        if (!ec) acceptor->bind(endpoint, ec);
        if (!ec) acceptor->listen(net::socket_base::max_listen_connections, ec);
        if (ec) {
            acceptor.reset();
            return false;
        }
        port = acceptor->local_endpoint().port();
        // Gives the io context work before its thread starts; with nothing pending, run() would
        // return at once.
        acceptNext();
        stopping = false;
        // A context that ran out of work stays stopped, and run() would return immediately without
        // this.
        ioc.restart();
        std::promise<void> done;
        ran = done.get_future();
        thread = std::thread([this, done = std::move(done)]() mutable {
            ioc.run();
            done.set_value();
        });
        return true;
    }

    // Runs f on the io thread and waits for it to finish, which is why capturing by reference is
    // sound. It needs a running server, and calling it from a script callback would block the io
    // thread on itself forever.
    template <class F>
    void onIoThread(F f) {
        std::promise<void> done;
        net::post(ioc, [&] {
            f();
            done.set_value();
        });
        done.get_future().wait();
    }

    void forEachSession(const std::function<void(SessionBase&)>& f) {
        for (auto& weak : sessions)
            if (auto s = weak.lock()) f(*s);
    }
};

FakeArena::FakeArena() : impl_(std::make_unique<Impl>()) {}

FakeArena::~FakeArena() { stop(); }

bool FakeArena::start(int port) { return impl_->listen(port); }

bool FakeArena::startTls(const TestCertificates& certificates, int port) {
    impl_->tls.emplace(ssl::context::tls_server);
    impl_->tls->use_certificate_chain(net::buffer(certificates.certPem));
    impl_->tls->use_private_key(net::buffer(certificates.keyPem), ssl::context::pem);
    return impl_->listen(port);
}

void FakeArena::stop() {
    Impl& m = *impl_;
    // Nothing to do when the server was never started or is already stopped, so the destructor may
    // follow an explicit stop().
    if (!m.thread.joinable()) return;
    // With the listener and every socket closed, each pending operation ends with an error and
    // lets its session go; the io thread then runs out of work and returns.
    net::post(m.ioc, [&m] {
        m.stopping = true;
        beast::error_code ec;
        m.acceptor->close(ec);
        for (auto& weak : m.started)
            if (auto s = weak.lock()) s->drop();
        m.started.clear();
        m.silent.clear();
        m.sessions.clear();
        m.byIndex.clear();
    });
    // Normally the thread ends by itself. After ten seconds the context is stopped by force, so
    // that the join below can return.
    if (m.ran.wait_for(std::chrono::seconds(10)) != std::future_status::ready) m.ioc.stop();
    m.thread.join();
    // Whatever a stuck operation still held is let go here rather than at destruction.
    m.ioc.restart();
    m.ioc.poll();
    m.acceptor.reset(); // nobody listens on the port any more
}

int FakeArena::port() const { return impl_->port; }

std::string FakeArena::url(const std::string& path, const std::string& host) const {
    return std::string(impl_->tls ? "wss://" : "ws://") + (host.empty() ? "127.0.0.1" : host) + ":" +
           std::to_string(impl_->port) + path;
}

// Applies to connections whose handshake completes afterwards; those already open get nothing.
void FakeArena::setGreeting(std::vector<std::string> messages) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->greeting = std::move(messages);
}

void FakeArena::setReplies(std::function<std::vector<std::string>(const std::string&)> replies) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->replies = std::move(replies);
}

void FakeArena::setRouter(std::function<void(size_t, const std::string&)> router) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->router = std::move(router);
}

void FakeArena::setOnClose(std::function<void(size_t)> onClose) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->onClose = std::move(onClose);
}

// Returns without waiting, so the router may call it from the io thread. An index that is unknown,
// not yet open or already closed is ignored.
void FakeArena::sendTo(size_t connection, const std::string& text) {
    Impl* impl = impl_.get();
    net::post(impl->ioc, [impl, connection, text] {
        auto it = impl->byIndex.find(connection);
        if (it == impl->byIndex.end()) return;
        if (auto s = it->second.lock()) s->send(text);
    });
}

// Read once a connection's upgrade request has arrived, so a later change does not affect a delay
// already running.
void FakeArena::setHandshakeDelay(int milliseconds) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->handshakeDelayMs = milliseconds;
}

void FakeArena::setBreakProtocol(bool on) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->breakProtocol = on;
}

// Returns when the text is queued on each open session, not when it has been sent. Not for use
// inside the script's callbacks, see onIoThread().
void FakeArena::sendToAll(const std::string& text) {
    impl_->onIoThread([&] { impl_->forEachSession([&](Impl::SessionBase& s) { s.send(text); }); });
}

void FakeArena::closeAll(int code, const std::string& reason) {
    impl_->onIoThread([&] { impl_->forEachSession([&](Impl::SessionBase& s) { s.close(code, reason); }); });
}

// Returns a copy, so the caller can inspect it while the io thread goes on recording; call again
// for newer data.
std::vector<ArenaConnection> FakeArena::connections() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->records;
}

// The condition runs on the caller's thread every 2 ms or so and is tested before the deadline, so
// one that already holds succeeds at once.
bool FakeArena::waitUntil(const std::function<bool()>& condition) {
    const auto end = testsupport::waitDeadline();
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

} // namespace fakes
