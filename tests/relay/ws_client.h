#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace bexel::relay::testing {

using namespace std::chrono_literals;

// A WebSocket client over TLS for tests, single-threaded: every call runs its own I/O until done
// or until its deadline, so a test never hangs on a silent relay.
class WsClient {
  public:
    // Trusts only the CA file given. Connects from `source` when one is given (any 127.x.y.z
    // address is this machine), so a test can play several clients' addresses.
    explicit WsClient(const std::string& caFile, std::string source = {});

    // Bytes sent on the bare TCP connection before TLS, such as a PROXY header.
    void sendBeforeTls(std::string bytes) { beforeTls_ = std::move(bytes); }

    // Connects to wss://127.0.0.1:PORT/PATH; false when any step fails. A receive buffer size
    // other than 0 is set on the socket first (a small one makes a slow reader quickly).
    bool connect(std::uint16_t port, const std::string& path = "/v1/ws", int receiveBuffer = 0);

    void send(const std::string& text);
    void sendBinary(const std::string& data);
    // Bytes straight into TLS, for frames a WebSocket library would not write.
    void sendRaw(const std::string& bytes);

    // Closes with a code; true when the relay answered the close in time.
    bool close(int code, std::chrono::milliseconds timeout = 3s);

    // The next text message, or nothing when none comes in time or the connection ended.
    std::optional<std::string> next(std::chrono::milliseconds timeout = 3s);

    // Waits for the relay to end the connection: its close code (0 without one), or nothing when
    // it is still open after the timeout. Messages that arrive meanwhile are dropped.
    std::optional<int> closed(std::chrono::milliseconds timeout = 3s);

    // Drops the connection with a TCP reset, whatever is still on its way.
    void reset();

    // Sends a ping; true when the pong came back in time.
    bool ping(std::chrono::milliseconds timeout = 3s);

    // Waits for a pong with this payload; false when none came in time.
    bool awaitPong(const std::string& payload, std::chrono::milliseconds timeout = 3s);

    // Pongs and pings received so far (pings are answered by the client itself).
    int pongs() const { return pongs_; }
    int pings() const { return pings_; }

    // Connects and joins; the joined answer is taken from the queue.
    std::optional<std::string> join(std::uint16_t port, const std::string& group,
                                    const std::string& device);

  private:
    template <typename Done>
    void runUntil(Done done, std::chrono::milliseconds timeout);
    void startRead();

    std::string source_;
    std::string beforeTls_;
    boost::asio::io_context io_;
    boost::asio::ssl::context tls_;
    boost::beast::websocket::stream<boost::asio::ssl::stream<boost::beast::tcp_stream>> ws_;
    boost::beast::flat_buffer buffer_;
    std::deque<std::string> messages_;
    bool reading_ = false;
    int pongs_ = 0;
    std::string lastPong_;
    int pings_ = 0;
    bool ended_ = false;
    int closeCode_ = 0;
};

// A one-shot HTTPS GET: status and body, or status 0 when the request failed.
struct HttpResult {
    int status = 0;
    std::string body;
};
HttpResult httpsGet(const std::string& caFile, std::uint16_t port, const std::string& target);
// The same over plain HTTP, as on the operators' port.
HttpResult httpGet(std::uint16_t port, const std::string& target);

// A valid beat message with a fresh id.
std::string beatMessage(const std::string& theme = "ruby", std::int64_t seed = 7);

// One masked frame as a client writes it; `flags` are ORed into the first byte (FIN, RSV bits).
std::string clientFrame(std::uint8_t opcode, std::string_view payload, std::uint8_t flags = 0x80);

// A TLS client on a plain socket with deadlines, for what no WebSocket client would do: old
// protocol versions, renegotiation, bytes right behind the upgrade request.
class TlsClient {
  public:
    // `maxVersion` 0 leaves OpenSSL's default; older versions are offered when asked for, and
    // `ciphers` (an OpenSSL cipher list) narrows what TLS 1.2 offers.
    explicit TlsClient(const std::string& caFile, int maxVersion = 0,
                       const std::string& ciphers = {});
    ~TlsClient();
    TlsClient(const TlsClient&) = delete;
    TlsClient& operator=(const TlsClient&) = delete;

    // TCP and the TLS handshake; a receive buffer size other than 0 is set on the socket first.
    bool connect(std::uint16_t port, int receiveBuffer = 0);
    bool write(std::string_view bytes);
    // What arrives within the time, up to the first `until` when one is given (less when the
    // connection ends).
    std::string read(std::chrono::milliseconds timeout = 3s, std::string_view until = {});
    // Asks for a new handshake on the open connection; true when the relay went along.
    bool renegotiate();

  private:
    struct Native;
    std::unique_ptr<Native> native_;
};

}  // namespace bexel::relay::testing
