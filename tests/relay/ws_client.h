#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

namespace bexel::relay::testing {

using namespace std::chrono_literals;

// A WebSocket client over TLS for tests, single-threaded: every call runs its own I/O until done
// or until its deadline, so a test never hangs on a silent relay.
class WsClient {
  public:
    // Trusts only the CA file given.
    explicit WsClient(const std::string& caFile);

    // Connects to wss://127.0.0.1:PORT/PATH; false when any step fails.
    bool connect(std::uint16_t port, const std::string& path = "/v1/ws");

    void send(const std::string& text);
    void sendBinary(const std::string& data);

    // The next text message, or nothing when none comes in time or the connection ended.
    std::optional<std::string> next(std::chrono::milliseconds timeout = 3s);

    // Waits for the relay to end the connection: its close code (0 without one), or nothing when
    // it is still open after the timeout. Messages that arrive meanwhile are dropped.
    std::optional<int> closed(std::chrono::milliseconds timeout = 3s);

    // Sends a ping; true when the pong came back in time.
    bool ping(std::chrono::milliseconds timeout = 3s);

    // Connects and joins; the joined answer is taken from the queue.
    std::optional<std::string> join(std::uint16_t port, const std::string& group,
                                    const std::string& device);

  private:
    template <typename Done>
    void runUntil(Done done, std::chrono::milliseconds timeout);
    void startRead();

    boost::asio::io_context io_;
    boost::asio::ssl::context tls_;
    boost::beast::websocket::stream<boost::asio::ssl::stream<boost::beast::tcp_stream>> ws_;
    boost::beast::flat_buffer buffer_;
    std::deque<std::string> messages_;
    bool reading_ = false;
    bool ponged_ = false;
    bool ended_ = false;
    int closeCode_ = 0;
};

// A one-shot HTTPS GET: status and body, or status 0 when the request failed.
struct HttpResult {
    int status = 0;
    std::string body;
};
HttpResult httpsGet(const std::string& caFile, std::uint16_t port, const std::string& target);

// A valid beat message with a fresh id.
std::string beatMessage(const std::string& theme = "ruby", std::int64_t seed = 7);

}  // namespace bexel::relay::testing
