/*
 * Test clients that talk to the relay over loopback. WsClient wraps a Beast WebSocket over TLS on
 * its own io_context. Each blocking-style method starts an asynchronous operation and then drives
 * the context through runUntil until a condition holds or the timeout passes. Once connected, one
 * read is always pending and re-arms itself after each message, queueing messages and recording
 * the close code when the connection ends. The control callback counts pings and pongs for ping
 * and awaitPong. httpGet and httpsGet make one request on a throwaway context, clientFrame builds
 * raw frames, and TlsClient uses OpenSSL directly on a blocking socket to pin protocol versions
 * and ciphers.
 */
#include "ws_client.h"

#include "protocol/model/event.h"
#include "protocol/model/ids.h"
#include "protocol/model/wire.h"
#include "protocol/websocket/frames.h"

#include <boost/beast/http.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace bexel::relay::testing {

namespace net = boost::asio;
namespace ssl = boost::asio::ssl;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;

namespace {

// The peer certificate must chain to the given CA; the host name is checked separately in connect.
ssl::context clientContext(const std::string& caFile) {
    ssl::context context(ssl::context::tls_client);
    context.load_verify_file(caFile);
    context.set_verify_mode(ssl::verify_peer);
    return context;
}

}  // namespace

WsClient::WsClient(const std::string& caFile, std::string source)
    : source_(std::move(source)), tls_(clientContext(caFile)), ws_(io_, tls_) {
    // Beast calls this only while a read is in progress, so the counters change only when the read
    // from startRead is pending and runUntil drives the context.
    ws_.control_callback([this](websocket::frame_type kind, beast::string_view payload) {
        if (kind == websocket::frame_type::pong) {
            ++pongs_;
            // Only the latest pong payload is kept, and awaitPong compares against it.
            lastPong_ = payload;
        }
        if (kind == websocket::frame_type::ping) ++pings_;
    });
}

template <typename Done>
void WsClient::runUntil(Done done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // After run_one_for runs out of work the context counts as stopped, and later runs would
    // return at once without restart.
    io_.restart();
    while (!done()) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) break;
        // At most one handler runs per pass, so the condition is checked again after every
        // completion.
        io_.run_one_for(deadline - now);
    }
}

bool WsClient::connect(std::uint16_t port, const std::string& path, int receiveBuffer) {
    // would_block marks "still pending"; every completion overwrites it, and success leaves an
    // empty code, which ends the wait at the runUntil call.
    beast::error_code result = net::error::would_block;
    auto& lowest = beast::get_lowest_layer(ws_);
    // The socket is opened by hand only when a buffer size or source address must be set before
    // connecting; otherwise async_connect opens it.
    if (receiveBuffer || !source_.empty()) {
        lowest.socket().open(tcp::v4(), result);
        if (!result && receiveBuffer) {
            lowest.socket().set_option(net::socket_base::receive_buffer_size(receiveBuffer),
                                       result);
        }
        if (!result && !source_.empty()) {
            // Port 0 lets the system pick the source port, while the relay sees the connection
            // from source_.
            lowest.socket().bind(tcp::endpoint(net::ip::make_address(source_), 0), result);
        }
        if (result) return false;
        // The sentinel is restored because a successful open, set_option or bind cleared it.
        result = net::error::would_block;
    }
    // This timer covers the TCP connect and the TLS handshake; it is switched off before the
    // WebSocket handshake, so it does not later close the open connection.
    lowest.expires_after(5s);
    lowest.async_connect(
        tcp::endpoint(net::ip::make_address("127.0.0.1"), port), [&](beast::error_code e) {
            // Any beforeTls_ bytes go out in the clear on the TCP socket before the TLS
            // ClientHello; a write error takes the failure path below.
            if (!e && !beforeTls_.empty()) net::write(lowest.socket(), net::buffer(beforeTls_), e);
            if (e) {
                result = e;
                return;
            }
            SSL_set_tlsext_host_name(ws_.next_layer().native_handle(), "127.0.0.1");
            ws_.next_layer().set_verify_callback(ssl::host_name_verification("127.0.0.1"));
            ws_.next_layer().async_handshake(ssl::stream_base::client, [&](beast::error_code e2) {
                if (e2) {
                    result = e2;
                    return;
                }
                lowest.expires_never();
                ws_.async_handshake("127.0.0.1:" + std::to_string(port), path,
                                    [&](beast::error_code e3) { result = e3; });
            });
        });
    // Six seconds is one more than the stream timer, so that timer can fire first and report the
    // error through result.
    runUntil([&] { return result != net::error::would_block; }, 6s);
    if (result) return false;
    // Reading starts only after a successful handshake; from then on a read stays pending until an
    // error ends it.
    startRead();
    return true;
}

void WsClient::startRead() {
    reading_ = true;
    ws_.async_read(buffer_, [this](beast::error_code error, std::size_t) {
        reading_ = false;
        if (error) {
            ended_ = true;
            // For a close frame from the relay this holds its code; other failures leave the
            // reason's default code.
            closeCode_ = ws_.reason().code;
            return;
        }
        messages_.push_back(beast::buffers_to_string(buffer_.data()));
        // The whole buffer is consumed, so the next message starts empty.
        buffer_.consume(buffer_.size());
        startRead();
    });
}

void WsClient::send(const std::string& text) {
    bool done = false;
    // The frame type stays set for later writes until sendBinary switches it. Completion errors
    // are ignored, and the call waits at most 3 seconds.
    ws_.text(true);
    ws_.async_write(net::buffer(text), [&](beast::error_code, std::size_t) { done = true; });
    runUntil([&] { return done; }, 3s);
}

void WsClient::sendBinary(const std::string& data) {
    bool done = false;
    ws_.binary(true);
    ws_.async_write(net::buffer(data), [&](beast::error_code, std::size_t) { done = true; });
    runUntil([&] { return done; }, 3s);
}

// Queued messages come out first even after the connection ended; nullopt means a timeout, or an
// ended connection with nothing queued.
std::optional<std::string> WsClient::next(std::chrono::milliseconds timeout) {
    runUntil([&] { return !messages_.empty() || ended_; }, timeout);
    if (messages_.empty()) return std::nullopt;
    std::string message = std::move(messages_.front());
    messages_.pop_front();
    return message;
}

void WsClient::reset() {
    auto& socket = beast::get_lowest_layer(ws_).socket();
    beast::error_code ignored;
    // A linger time of zero makes close send a reset instead of a normal FIN, so the relay sees an
    // abrupt drop.
    socket.set_option(net::socket_base::linger(true, 0), ignored);
    socket.close(ignored);
    // ended_ is set here because the pending read's handler runs only once the context is driven
    // again.
    ended_ = true;
}

bool WsClient::ping(std::chrono::milliseconds timeout) {
    // Pongs are compared by count, so any pong arriving in time counts, even one that was not sent
    // for this ping.
    const int before = pongs_;
    ws_.async_ping({}, [](beast::error_code) {});
    runUntil([&] { return pongs_ > before || ended_; }, timeout);
    return pongs_ > before;
}

bool WsClient::awaitPong(const std::string& payload, std::chrono::milliseconds timeout) {
    runUntil([&] { return lastPong_ == payload || ended_; }, timeout);
    return lastPong_ == payload;
}

// The bytes pass through TLS but skip WebSocket framing, so output from clientFrame goes out
// exactly as built.
void WsClient::sendRaw(const std::string& bytes) {
    bool done = false;
    net::async_write(ws_.next_layer(), net::buffer(bytes),
                     [&](beast::error_code, std::size_t) { done = true; });
    runUntil([&] { return done; }, 3s);
}

bool WsClient::close(int code, std::chrono::milliseconds timeout) {
    bool done = false;
    beast::error_code result;
    ws_.async_close(websocket::close_reason(static_cast<std::uint16_t>(code)),
                    [&](beast::error_code e) {
                        result = e;
                        done = true;
                    });
    runUntil([&] { return done; }, timeout);
    // True only when the close finished within the timeout and without an error.
    return done && !result;
}

std::optional<int> WsClient::closed(std::chrono::milliseconds timeout) {
    runUntil([&] { return ended_; }, timeout);
    // Queued messages are discarded, even when the wait timed out.
    messages_.clear();
    if (!ended_) return std::nullopt;
    return closeCode_;
}

std::optional<std::string> WsClient::join(std::uint16_t port, const std::string& group,
                                          const std::string& device) {
    // Connects with connect's default arguments; a failure gives nullopt without sending anything.
    if (!connect(port)) return std::nullopt;
    send(encodeJoin(group, device));
    // Returns the first message that arrives after the join, or nullopt on timeout.
    return next();
}

HttpResult httpsGet(const std::string& caFile, std::uint16_t port, const std::string& target) {
    net::io_context io;
    ssl::context tls = clientContext(caFile);
    ssl::stream<beast::tcp_stream> stream(io, tls);
    beast::get_lowest_layer(stream).expires_after(5s);
    beast::flat_buffer buffer;
    http::request<http::empty_body> request(http::verb::get, target, 11);
    request.set(http::field::host, "127.0.0.1");
    http::response<http::string_body> response;
    HttpResult result;
    beast::get_lowest_layer(stream).async_connect(
        tcp::endpoint(net::ip::make_address("127.0.0.1"), port), [&](beast::error_code e) {
            if (e) return;
            stream.async_handshake(ssl::stream_base::client, [&](beast::error_code e2) {
                if (e2) return;
                http::async_write(stream, request, [&](beast::error_code e3, std::size_t) {
                    if (e3) return;
                    http::async_read(stream, buffer, response,
                                     [&](beast::error_code e4, std::size_t) {
                                         if (e4) return;
                                         result.status = static_cast<int>(response.result_int());
                                         result.body = response.body();
                                     });
                });
            });
        });
    io.run();
    return result;
}

// The same chain as httpsGet without TLS, under one 5-second deadline.
HttpResult httpGet(std::uint16_t port, const std::string& target) {
    net::io_context io;
    beast::tcp_stream stream(io);
    stream.expires_after(5s);
    beast::flat_buffer buffer;
    http::request<http::empty_body> request(http::verb::get, target, 11);
    request.set(http::field::host, "127.0.0.1");
    http::response<http::string_body> response;
    HttpResult result;
    stream.async_connect(
        tcp::endpoint(net::ip::make_address("127.0.0.1"), port), [&](beast::error_code e) {
            if (e) return;
            http::async_write(stream, request, [&](beast::error_code e2, std::size_t) {
                if (e2) return;
                http::async_read(stream, buffer, response, [&](beast::error_code e3, std::size_t) {
                    if (e3) return;
                    result.status = static_cast<int>(response.result_int());
                    result.body = response.body();
                });
            });
        });
    io.run();
    return result;
}

std::string beatMessage(const std::string& theme, std::int64_t seed) {
    // Each beat gets an id from newId along with the given theme and seed.
    return encodeBeat(BexelEvent{newId(), theme, seed});
}

std::string clientFrame(std::uint8_t opcode, std::string_view payload, std::uint8_t flags) {
    std::string frame;
    // Client frames must be masked; a fixed key makes the bytes the same on every run.
    bexel::websocket::appendFrame(frame, static_cast<bexel::websocket::Opcode>(opcode), payload,
                                  {0x12, 0x34, 0x56, 0x78});
    // The first byte is replaced outright: flags supply the high bits and opcode the low four,
    // e.g. flags 0x80 with opcode 1 gives 0x81.
    frame[0] = static_cast<char>(flags | opcode);  // FIN and RSV as asked, even when wrong
    return frame;
}

// The OpenSSL handles and socket descriptor, released by the destructor.
struct TlsClient::Native {
    SSL_CTX* context = nullptr;
    SSL* ssl = nullptr;
    int socket = -1;
};

TlsClient::TlsClient(const std::string& caFile, int maxVersion, const std::string& ciphers)
    : native_(new Native) {
    native_->context = SSL_CTX_new(TLS_client_method());
    SSL_CTX_load_verify_locations(native_->context, caFile.c_str(), nullptr);
    SSL_CTX_set_verify(native_->context, SSL_VERIFY_PEER, nullptr);
    // With maxVersion 0 the library defaults stay; otherwise min and max are both set, so only
    // that one version is offered.
    if (maxVersion) {
        // Offer exactly what was asked for, even what this system would not by default.
        SSL_CTX_set_security_level(native_->context, 0);
        const std::string offered = ciphers.empty() ? "DEFAULT" : ciphers;
        // @SECLEVEL=0 is appended as well, because a cipher string can set its own security level.
        SSL_CTX_set_cipher_list(native_->context, (offered + ":@SECLEVEL=0").c_str());
        SSL_CTX_set_min_proto_version(native_->context, maxVersion);
        SSL_CTX_set_max_proto_version(native_->context, maxVersion);
        SSL_CTX_set_options(native_->context, SSL_OP_ALLOW_CLIENT_RENEGOTIATION);
    }
}

TlsClient::~TlsClient() {
    // ssl stays null when connect failed before SSL_new, and the socket stays -1 when connect was
    // never called.
    if (native_->ssl) SSL_free(native_->ssl);
    if (native_->socket >= 0) ::close(native_->socket);
    SSL_CTX_free(native_->context);
}

bool TlsClient::connect(std::uint16_t port, int receiveBuffer) {
    native_->socket = ::socket(AF_INET, SOCK_STREAM, 0);
    if (receiveBuffer) {
        ::setsockopt(native_->socket, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    }
    // The 3-second timeouts keep a blocking connect handshake or write from hanging the test.
    const timeval deadline{3, 0};
    ::setsockopt(native_->socket, SOL_SOCKET, SO_RCVTIMEO, &deadline, sizeof deadline);
    ::setsockopt(native_->socket, SOL_SOCKET, SO_SNDTIMEO, &deadline, sizeof deadline);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // On failure ssl stays null; the socket is still closed by the destructor.
    if (::connect(native_->socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        return false;
    }
    native_->ssl = SSL_new(native_->context);
    SSL_set_fd(native_->ssl, native_->socket);
    SSL_set_tlsext_host_name(native_->ssl, "127.0.0.1");
    const bool connected = SSL_connect(native_->ssl) == 1;
    // The queue is emptied either way, so a handshake failure here is not read as a failure of a
    // later OpenSSL call on this thread.
    ERR_clear_error();
    return connected;
}

bool TlsClient::write(std::string_view bytes) {
    // True only when SSL_write reports the full length written.
    return SSL_write(native_->ssl, bytes.data(), static_cast<int>(bytes.size())) ==
           static_cast<int>(bytes.size());
}

// Returns what arrived before the deadline or once until appears; with an empty until it reads
// until the timeout, an error or the peer closing.
std::string TlsClient::read(std::chrono::milliseconds timeout, std::string_view until) {
    std::string got;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Only the new bytes, and those that could begin `until` across the seam, are searched.
    std::size_t searched = 0;
    while (until.empty() || got.find(until, searched) == std::string::npos) {
        // With 100 bytes held and a 4-byte until, the next search starts at offset 96, so a match
        // that straddles old and new bytes is still found.
        searched = got.size() > until.size() ? got.size() - until.size() : 0;
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        // The time left becomes the receive timeout, so a blocking SSL_read gives up at the
        // deadline and its result of 0 or less ends the loop.
        const timeval wait{static_cast<time_t>(left.count() / 1000000),
                           static_cast<suseconds_t>(left.count() % 1000000)};
        ::setsockopt(native_->socket, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        char buffer[4096];
        const int n = SSL_read(native_->ssl, buffer, sizeof buffer);
        if (n <= 0) break;
        got.append(buffer, static_cast<std::size_t>(n));
    }
    ERR_clear_error();
    return got;
}

bool TlsClient::renegotiate() {
    // SSL_renegotiate only schedules renegotiation, and SSL_do_handshake carries it out; under TLS
    // 1.3, which has no renegotiation, the first call fails.
    if (SSL_renegotiate(native_->ssl) != 1) return false;
    const bool renegotiated = SSL_do_handshake(native_->ssl) == 1;
    ERR_clear_error();
    return renegotiated;
}

}  // namespace bexel::relay::testing
