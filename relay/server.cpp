#include "relay/server.h"

#include "relay/hub.h"
#include "relay/log.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <openssl/ssl.h>

#include <thread>
#include <unordered_map>

namespace bexel::relay {

namespace net = boost::asio;
namespace ssl = boost::asio::ssl;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;
using namespace std::chrono_literals;

namespace {

constexpr auto kTlsHandshakeTimeout = 10s;
constexpr auto kCloseTimeout = 5s;
constexpr auto kShutdownGrace = 3s;
// After the grace, connections still open are dropped; this long is left for their operations to
// end.
constexpr auto kAbortGrace = 1s;
constexpr std::size_t kMaxRequestHeader = 8192;

std::string describe(const tcp::endpoint& endpoint) {
    const auto address = endpoint.address();
    const std::string host =
        address.is_v6() ? "[" + address.to_string() + "]" : address.to_string();
    return host + ":" + std::to_string(endpoint.port());
}

struct TlsResult {
    std::shared_ptr<ssl::context> context;
    std::string error;
};

TlsResult loadTls(const std::string& certFile, const std::string& keyFile) {
    auto context = std::make_shared<ssl::context>(ssl::context::tls_server);
    context->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 |
                         ssl::context::no_sslv3 | ssl::context::no_tlsv1 |
                         ssl::context::no_tlsv1_1 | ssl::context::single_dh_use);
    SSL_CTX* native = context->native_handle();
    SSL_CTX_set_min_proto_version(native, TLS1_2_VERSION);
    // Idle connections give their record buffers back; most of a relay's connections are idle.
    SSL_CTX_set_mode(native, SSL_MODE_RELEASE_BUFFERS);
    beast::error_code error;
    context->use_certificate_chain_file(certFile, error);
    if (error) return {nullptr, "cannot load certificate " + certFile + ": " + error.message()};
    context->use_private_key_file(keyFile, ssl::context::pem, error);
    if (error) return {nullptr, "cannot load key " + keyFile + ": " + error.message()};
    if (SSL_CTX_check_private_key(native) != 1) {
        return {nullptr, "key " + keyFile + " does not match certificate " + certFile};
    }
    return {std::move(context), {}};
}

websocket::close_reason closeReasonFor(CloseReason reason) {
    switch (reason) {
        case CloseReason::joinExpected:
            return {websocket::close_code::policy_error, "join expected"};
        case CloseReason::joinTimeout:
            return {websocket::close_code::policy_error, "join timeout"};
        case CloseReason::groupFull:
            return {websocket::close_code::policy_error, "group full"};
        case CloseReason::replaced:
            return {websocket::close_code::policy_error, "replaced"};
        case CloseReason::badFrame:
            return {websocket::close_code::unknown_data, "text only"};
        case CloseReason::slowReader:
            return {websocket::close_code::policy_error, "too slow"};
        case CloseReason::shuttingDown:
            return {websocket::close_code::going_away, "shutting down"};
    }
    return {websocket::close_code::policy_error};
}

class Session;

// Every open connection: counts for the limits, and weak handles for the graceful stop.
class ConnectionTable {
  public:
    ConnectionTable(const Settings& settings, Metrics& metrics)
        : settings_(settings), metrics_(metrics) {}

    enum class Admission { admitted, overTotal, overAddress };

    Admission admit(const net::ip::address& address) {
        std::lock_guard lock(mutex_);
        if (total_ >= settings_.maxConnections) return Admission::overTotal;
        std::size_t& fromAddress = perAddress_[address];
        if (settings_.maxConnectionsPerAddress != 0 &&
            fromAddress >= settings_.maxConnectionsPerAddress) {
            if (fromAddress == 0) perAddress_.erase(address);
            return Admission::overAddress;
        }
        ++fromAddress;
        ++total_;
        metrics_.connections.fetch_add(1, std::memory_order_relaxed);
        return Admission::admitted;
    }

    void track(Session* session, std::weak_ptr<Session> handle) {
        std::lock_guard lock(mutex_);
        sessions_.emplace(session, std::move(handle));
    }

    void release(Session* session, const net::ip::address& address) {
        std::lock_guard lock(mutex_);
        sessions_.erase(session);
        if (auto place = perAddress_.find(address);
            place != perAddress_.end() && --place->second == 0) {
            perAddress_.erase(place);
        }
        --total_;
        metrics_.connections.fetch_sub(1, std::memory_order_relaxed);
    }

    std::vector<std::shared_ptr<Session>> snapshot() {
        std::lock_guard lock(mutex_);
        std::vector<std::shared_ptr<Session>> all;
        all.reserve(sessions_.size());
        for (auto& [key, handle] : sessions_) {
            if (auto session = handle.lock()) all.push_back(std::move(session));
        }
        return all;
    }

    std::size_t size() {
        std::lock_guard lock(mutex_);
        return total_;
    }

  private:
    const Settings& settings_;
    Metrics& metrics_;
    std::mutex mutex_;
    std::size_t total_ = 0;
    std::unordered_map<net::ip::address, std::size_t> perAddress_;
    std::unordered_map<Session*, std::weak_ptr<Session>> sessions_;
};

struct Shared {
    const Settings& settings;
    Hub& hub;
    Metrics& metrics;
    ConnectionTable& table;
};

// One connection: TLS, then either one HTTP request (operator endpoints, 404) or the WebSocket.
// Everything runs on the connection's strand; handlers hold the session alive.
class Session final : public Peer {
  public:
    Session(tcp::socket&& socket, std::shared_ptr<ssl::context> tls, Shared shared,
            net::ip::address remote)
        : tls_(std::move(tls)),
          ws_(std::move(socket), *tls_),
          shared_(shared),
          remote_(std::move(remote)),
          joinTimer_(ws_.get_executor()),
          handler_(shared.hub, *this) {}

    ~Session() override { shared_.table.release(this, remote_); }

    void start() {
        shared_.table.track(this, self());
        net::dispatch(ws_.get_executor(), [self = self()] {
            beast::get_lowest_layer(self->ws_).expires_after(kTlsHandshakeTimeout);
            self->ws_.next_layer().async_handshake(
                ssl::stream_base::server,
                [self](beast::error_code error) { self->onTlsHandshake(error); });
        });
    }

    void deliver(SharedText text) override {
        net::post(ws_.get_executor(), [self = self(), text = std::move(text)]() mutable {
            self->enqueue(std::move(text));
        });
    }

    void close(CloseReason reason) override {
        net::post(ws_.get_executor(), [self = self(), reason] { self->closeFor(reason); });
    }

    // Drops the connection without a close handshake, so that every pending operation ends and
    // the session goes before the I/O context does (it must not outlive it).
    void abort() {
        net::post(ws_.get_executor(), [self = self()] { self->finish(); });
    }

  private:
    std::shared_ptr<Session> self() {
        return std::static_pointer_cast<Session>(shared_from_this());
    }

    void onTlsHandshake(beast::error_code error) {
        if (error) return finish();
        parser_.emplace();
        parser_->header_limit(kMaxRequestHeader);
        parser_->body_limit(0);
        http::async_read(ws_.next_layer(), buffer_, *parser_,
                         [self = self()](beast::error_code e, std::size_t) { self->onRequest(e); });
    }

    void onRequest(beast::error_code error) {
        if (error) return finish();
        http::request<http::empty_body> request = parser_->release();
        parser_.reset();
        buffer_.clear();
        buffer_.shrink_to_fit();
        const std::string_view target = request.target();
        const std::string_view path = target.substr(0, target.find('?'));
        if (path == shared_.settings.path && websocket::is_upgrade(request)) {
            return upgrade(std::move(request));
        }
        if (request.method() != http::verb::get) {
            return respond(http::status::method_not_allowed, "method not allowed\n", request);
        }
        if (path == shared_.settings.path) {
            return respond(http::status::upgrade_required, "WebSocket only\n", request);
        }
        if (path == "/healthz") return respond(http::status::ok, "ok\n", request);
        if (path == "/metrics") return respond(http::status::ok, shared_.metrics.render(), request);
        respond(http::status::not_found, "not found\n", request);
    }

    void respond(http::status status, std::string body,
                 const http::request<http::empty_body>& request) {
        auto response =
            std::make_shared<http::response<http::string_body>>(status, request.version());
        response->set(http::field::server, "bexel-relay");
        response->set(http::field::content_type, status == http::status::ok && body.size() > 3
                                                     ? "text/plain; version=0.0.4"
                                                     : "text/plain");
        response->keep_alive(false);
        response->body() = std::move(body);
        response->prepare_payload();
        beast::get_lowest_layer(ws_).expires_after(kCloseTimeout);
        http::async_write(ws_.next_layer(), *response,
                          [self = self(), response](beast::error_code error, std::size_t) {
                              if (error) return self->finish();
                              self->ws_.next_layer().async_shutdown(
                                  [self](beast::error_code) { self->finish(); });
                          });
    }

    void upgrade(http::request<http::empty_body> request) {
        beast::get_lowest_layer(ws_).expires_never();
        websocket::stream_base::timeout timeout;
        timeout.handshake_timeout = kCloseTimeout;
        timeout.idle_timeout = shared_.settings.idleTimeout;
        timeout.keep_alive_pings = true;
        ws_.set_option(timeout);
        ws_.set_option(websocket::stream_base::decorator([](websocket::response_type& response) {
            response.set(http::field::server, "bexel-relay");
        }));
        ws_.read_message_max(kMaxMessageLength);
        ws_.auto_fragment(false);
        ws_.text(true);
        ws_.async_accept(request,
                         [self = self()](beast::error_code error) { self->onAccept(error); });
    }

    void onAccept(beast::error_code error) {
        if (error) return finish();
        upgraded_ = true;
        if (closing_) return finish();
        joinTimer_.expires_after(shared_.settings.joinTimeout);
        joinTimer_.async_wait([self = self()](beast::error_code error) {
            if (error || self->handler_.joined() || self->closing_) return;
            self->shared_.metrics.closedJoinTimeout.fetch_add(1, std::memory_order_relaxed);
            self->closeFor(CloseReason::joinTimeout);
        });
        read();
    }

    void read() {
        ws_.async_read(buffer_, [self = self()](beast::error_code error, std::size_t) {
            self->onRead(error);
        });
    }

    void onRead(beast::error_code error) {
        if (error) {
            if (error == websocket::error::message_too_big) {
                shared_.metrics.closedBadFrame.fetch_add(1, std::memory_order_relaxed);
            }
            return finish();
        }
        if (!closing_) {
            if (!ws_.got_text()) {
                shared_.metrics.closedBadFrame.fetch_add(1, std::memory_order_relaxed);
                closeFor(CloseReason::badFrame);
            } else {
                const auto data = buffer_.cdata();
                const MessageHandler::Verdict verdict = handler_.onText(
                    std::string_view(static_cast<const char*>(data.data()), data.size()));
                if (verdict.outcome == MessageHandler::Outcome::close) {
                    closeFor(verdict.reason);
                } else if (handler_.joined()) {
                    joinTimer_.cancel();
                }
            }
        }
        buffer_.consume(buffer_.size());
        read();  // also after a close, to take the peer's close frame
    }

    void enqueue(SharedText text) {
        if (closing_ || finished_) return;
        if (queue_.size() >= shared_.settings.sendQueue) {
            shared_.metrics.closedSlowReader.fetch_add(1, std::memory_order_relaxed);
            return closeFor(CloseReason::slowReader);
        }
        queue_.push_back(std::move(text));
        if (!writing_) write();
    }

    void write() {
        writing_ = true;
        ws_.async_write(
            net::buffer(*queue_.front()),
            [self = self()](beast::error_code error, std::size_t) { self->onWrite(error); });
    }

    void onWrite(beast::error_code error) {
        writing_ = false;
        if (error) return;  // the read side sees the failure too and finishes
        if (!queue_.empty()) queue_.erase(queue_.begin());
        if (!queue_.empty() && !closing_) write();
    }

    void closeFor(CloseReason reason) {
        if (closing_ || finished_) return;
        closing_ = true;
        joinTimer_.cancel();
        if (!upgraded_ || reason == CloseReason::slowReader) {
            // No close handshake: before the upgrade there is none, and a reader that does not
            // keep up would not take it either.
            queue_.clear();
            beast::get_lowest_layer(ws_).close();
            return;
        }
        if (!quiet() && reason != CloseReason::shuttingDown) {
            logLine("closing connection" +
                    (handler_.joined() ? " in group " + handler_.groupTag() : std::string()) +
                    ": " + std::string(closeReasonFor(reason).reason.c_str()));
        }
        ws_.async_close(closeReasonFor(reason), [self = self()](beast::error_code) {});
    }

    void finish() {
        if (finished_) return;
        finished_ = true;
        closing_ = true;
        joinTimer_.cancel();
        queue_.clear();
        handler_.onClosed();
        beast::error_code ignored;
        beast::get_lowest_layer(ws_).socket().close(ignored);
    }

    std::shared_ptr<ssl::context>
        tls_;  // the context this connection began with, kept across reloads
    websocket::stream<ssl::stream<beast::tcp_stream>> ws_;
    Shared shared_;
    net::ip::address remote_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::empty_body>> parser_;
    net::steady_timer joinTimer_;
    std::vector<SharedText> queue_;
    MessageHandler handler_;
    bool upgraded_ = false;
    bool writing_ = false;
    bool closing_ = false;
    bool finished_ = false;
};

}  // namespace

struct Server::State {
    explicit State(Settings s)
        : settings(std::move(s)),
          hub(settings.limits, clock, metrics),
          table(settings, metrics),
          io(static_cast<int>(threads())),
          acceptor(io),
          signals(io, SIGINT, SIGTERM, SIGHUP),
          retryTimer(io),
          stopTimer(io) {}

    unsigned threads() const {
        if (settings.threads) return settings.threads;
        return std::max(1u, std::thread::hardware_concurrency());
    }

    std::shared_ptr<ssl::context> currentTls() {
        std::lock_guard lock(tlsMutex);
        return tls;
    }

    void reloadTls() {
        TlsResult loaded = loadTls(settings.certFile, settings.keyFile);
        if (!loaded.context) {
            logLine("reload failed, keeping the old certificate: " + loaded.error);
            return;
        }
        std::lock_guard lock(tlsMutex);
        tls = std::move(loaded.context);
        logLine("reloaded certificate and key");
    }

    void accept() {
        acceptor.async_accept(net::make_strand(io),
                              [this](beast::error_code error, tcp::socket socket) {
                                  onAccept(error, std::move(socket));
                              });
    }

    void onAccept(beast::error_code error, tcp::socket socket) {
        if (stopping) return;
        if (error) {
            // Typically out of descriptors: pause rather than spin.
            logLine("accept failed: " + error.message());
            retryTimer.expires_after(100ms);
            retryTimer.async_wait([this](beast::error_code e) {
                if (!e && !stopping) accept();
            });
            return;
        }
        beast::error_code ignored;
        const auto remote = socket.remote_endpoint(ignored);
        if (ignored) {
            accept();
            return;
        }
        switch (table.admit(remote.address())) {
            case ConnectionTable::Admission::overTotal:
                metrics.refusedTotalLimit.fetch_add(1, std::memory_order_relaxed);
                socket.close(ignored);
                break;
            case ConnectionTable::Admission::overAddress:
                metrics.refusedAddressLimit.fetch_add(1, std::memory_order_relaxed);
                socket.close(ignored);
                break;
            case ConnectionTable::Admission::admitted:
                metrics.connectionsAccepted.fetch_add(1, std::memory_order_relaxed);
                socket.set_option(tcp::no_delay(true), ignored);
                std::make_shared<Session>(std::move(socket), currentTls(),
                                          Shared{settings, hub, metrics, table}, remote.address())
                    ->start();
                break;
        }
        accept();
    }

    void waitForSignals() {
        signals.async_wait([this](beast::error_code error, int signal) {
            if (error) return;
            if (signal == SIGHUP) {
                reloadTls();
                waitForSignals();
                return;
            }
            stop();
        });
    }

    void stop() {
        if (stopping) return;
        stopping = true;
        logLine("stopping: closing " + std::to_string(table.size()) + " connections");
        beast::error_code ignored;
        acceptor.close(ignored);
        retryTimer.cancel();
        for (const auto& session : table.snapshot()) session->close(CloseReason::shuttingDown);
        stopDeadline = std::chrono::steady_clock::now() + kShutdownGrace;
        awaitDrained();
    }

    void awaitDrained() {
        const auto now = std::chrono::steady_clock::now();
        if (table.size() == 0 || now >= stopDeadline + kAbortGrace) {
            signals.cancel();
            io.stop();
            return;
        }
        if (now >= stopDeadline && !aborted) {
            // Peers that did not answer the close in time are cut off.
            aborted = true;
            for (const auto& session : table.snapshot()) session->abort();
        }
        stopTimer.expires_after(20ms);
        stopTimer.async_wait([this](beast::error_code) { awaitDrained(); });
    }

    Settings settings;
    SystemClock clock;
    Metrics metrics;
    Hub hub;
    ConnectionTable table;
    net::io_context io;
    tcp::acceptor acceptor;
    net::signal_set signals;
    net::steady_timer retryTimer;
    net::steady_timer stopTimer;
    std::chrono::steady_clock::time_point stopDeadline;
    std::atomic<bool> stopping{false};
    bool aborted = false;
    std::mutex tlsMutex;
    std::shared_ptr<ssl::context> tls;
};

Server::Server(Settings settings) : state_(std::make_unique<State>(std::move(settings))) {
    setQuiet(state_->settings.quiet);
}

Server::~Server() = default;

std::optional<Server::OpenError> Server::open() {
    State& s = *state_;
    TlsResult loaded = loadTls(s.settings.certFile, s.settings.keyFile);
    if (!loaded.context) return OpenError{loaded.error, true};
    s.tls = std::move(loaded.context);

    beast::error_code error;
    const tcp::endpoint endpoint(net::ip::make_address(s.settings.listenAddress, error),
                                 s.settings.listenPort);
    if (error) return OpenError{"bad listen address: " + error.message(), true};
    s.acceptor.open(endpoint.protocol(), error);
    if (!error) s.acceptor.set_option(net::socket_base::reuse_address(true), error);
    if (!error) s.acceptor.bind(endpoint, error);
    if (!error) s.acceptor.listen(net::socket_base::max_listen_connections, error);
    if (error) return OpenError{"cannot listen on " + describe(endpoint) + ": " + error.message()};
    return std::nullopt;
}

std::string Server::localEndpoint() const {
    beast::error_code ignored;
    return describe(state_->acceptor.local_endpoint(ignored));
}

void Server::run() {
    State& s = *state_;
    s.waitForSignals();
    s.accept();
    std::vector<std::thread> workers;
    for (unsigned i = 1; i < s.threads(); ++i) workers.emplace_back([&s] { s.io.run(); });
    s.io.run();
    for (auto& worker : workers) worker.join();
    logLine("stopped");
}

}  // namespace bexel::relay
