#include "ws_client.h"

#include "model/event.h"
#include "model/ids.h"
#include "model/wire.h"

#include <boost/beast/http.hpp>
#include <boost/beast/websocket/ssl.hpp>

namespace bexel::relay::testing {

namespace net = boost::asio;
namespace ssl = boost::asio::ssl;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;

namespace {

ssl::context clientContext(const std::string& caFile) {
    ssl::context context(ssl::context::tls_client);
    context.load_verify_file(caFile);
    context.set_verify_mode(ssl::verify_peer);
    return context;
}

}  // namespace

WsClient::WsClient(const std::string& caFile) : tls_(clientContext(caFile)), ws_(io_, tls_) {}

template <typename Done>
void WsClient::runUntil(Done done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    io_.restart();
    while (!done()) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) break;
        io_.run_one_for(deadline - now);
    }
}

bool WsClient::connect(std::uint16_t port, const std::string& path) {
    beast::error_code result = net::error::would_block;
    auto& lowest = beast::get_lowest_layer(ws_);
    lowest.expires_after(5s);
    lowest.async_connect(
        tcp::endpoint(net::ip::make_address("127.0.0.1"), port), [&](beast::error_code e) {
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
    runUntil([&] { return result != net::error::would_block; }, 6s);
    if (result) return false;
    startRead();
    return true;
}

void WsClient::startRead() {
    reading_ = true;
    ws_.async_read(buffer_, [this](beast::error_code error, std::size_t) {
        reading_ = false;
        if (error) {
            ended_ = true;
            closeCode_ = ws_.reason().code;
            return;
        }
        messages_.push_back(beast::buffers_to_string(buffer_.data()));
        buffer_.consume(buffer_.size());
        startRead();
    });
}

void WsClient::send(const std::string& text) {
    bool done = false;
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

std::optional<std::string> WsClient::next(std::chrono::milliseconds timeout) {
    runUntil([&] { return !messages_.empty() || ended_; }, timeout);
    if (messages_.empty()) return std::nullopt;
    std::string message = std::move(messages_.front());
    messages_.pop_front();
    return message;
}

bool WsClient::ping(std::chrono::milliseconds timeout) {
    ponged_ = false;
    ws_.control_callback([this](websocket::frame_type kind, beast::string_view) {
        if (kind == websocket::frame_type::pong) ponged_ = true;
    });
    ws_.async_ping({}, [](beast::error_code) {});
    runUntil([&] { return ponged_ || ended_; }, timeout);
    return ponged_;
}

std::optional<int> WsClient::closed(std::chrono::milliseconds timeout) {
    runUntil([&] { return ended_; }, timeout);
    messages_.clear();
    if (!ended_) return std::nullopt;
    return closeCode_;
}

std::optional<std::string> WsClient::join(std::uint16_t port, const std::string& group,
                                          const std::string& device) {
    if (!connect(port)) return std::nullopt;
    send(encodeJoin(group, device));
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

std::string beatMessage(const std::string& theme, std::int64_t seed) {
    return encodeBeat(BexelEvent{newId(), theme, seed});
}

}  // namespace bexel::relay::testing
