#include "relay/transport/http_reply.h"

#include "protocol/websocket/handshake.h"

#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/beast/websocket/error.hpp>
#include <boost/beast/websocket/rfc6455.hpp>

#include <optional>
#include <sstream>

namespace bexel::relay::transport {

namespace http = boost::beast::http;
namespace websocket = boost::beast::websocket;

namespace {

constexpr std::string_view kServer = "bexel-relay";
// The longest Sec-WebSocket-Key taken: base64 of the 16 bytes RFC 6455 asks for.
constexpr std::size_t kMaxKeyLength = 24;

template <typename Body>
std::string serialize(http::response<Body>& response) {
    std::ostringstream out;
    out << response;
    return std::move(out).str();
}

std::string plain(http::status status, std::string body, unsigned version,
                  std::string_view contentType = "text/plain") {
    http::response<http::string_body> response(status, version);
    response.set(http::field::server, kServer);
    response.set(http::field::content_type, contentType);
    response.keep_alive(false);
    response.body() = std::move(body);
    response.prepare_payload();
    return serialize(response);
}

// Why an upgrade request cannot be taken, or nothing when it can (the checks Beast's server
// handshake makes, with its texts).
std::optional<websocket::error> upgradeFault(const HttpRequest& request) {
    if (request.version() != 11) return websocket::error::bad_http_version;
    if (request.find(http::field::host) == request.end()) return websocket::error::no_host;
    const auto key = request.find(http::field::sec_websocket_key);
    if (key == request.end()) return websocket::error::no_sec_key;
    if (key->value().size() > kMaxKeyLength) return websocket::error::bad_sec_key;
    const auto version = request.find(http::field::sec_websocket_version);
    if (version == request.end()) return websocket::error::no_sec_version;
    if (version->value() != "13") return websocket::error::bad_sec_version;
    return std::nullopt;
}

HttpReply upgrade(const HttpRequest& request) {
    if (const auto fault = upgradeFault(request)) {
        const std::string text = websocket::make_error_code(*fault).message();
        if (*fault != websocket::error::bad_sec_version) {
            return {plain(http::status::bad_request, text, request.version()), false};
        }
        http::response<http::string_body> response(http::status::upgrade_required,
                                                   request.version());
        response.set(http::field::server, kServer);
        response.set(http::field::sec_websocket_version, "13");
        response.keep_alive(false);
        response.body() = text;
        response.prepare_payload();
        return {serialize(response), false};
    }
    http::response<http::empty_body> response(http::status::switching_protocols, request.version());
    response.set(http::field::upgrade, "websocket");
    response.set(http::field::connection, "upgrade");
    response.set(http::field::sec_websocket_accept,
                 bexel::websocket::acceptFor(request[http::field::sec_websocket_key]));
    response.set(http::field::server, kServer);
    return {serialize(response), true};
}

}  // namespace

HttpReply answerRequest(const HttpRequest& request, std::string_view websocketPath,
                        const Metrics& metrics) {
    const std::string_view target = request.target();
    const std::string_view path = target.substr(0, target.find('?'));
    const unsigned version = request.version();
    if (path == websocketPath && websocket::is_upgrade(request)) return upgrade(request);
    if (request.method() != http::verb::get) {
        return {plain(http::status::method_not_allowed, "method not allowed\n", version)};
    }
    if (path == websocketPath) {
        return {plain(http::status::upgrade_required, "WebSocket only\n", version)};
    }
    if (path == "/healthz") return {plain(http::status::ok, metrics.health(), version)};
    return {plain(http::status::not_found, "not found\n", version)};
}

HttpReply answerOperatorRequest(const HttpRequest& request, const Metrics& metrics) {
    const std::string_view target = request.target();
    const std::string_view path = target.substr(0, target.find('?'));
    const unsigned version = request.version();
    if (request.method() != http::verb::get) {
        return {plain(http::status::method_not_allowed, "method not allowed\n", version)};
    }
    if (path == "/healthz") return {plain(http::status::ok, metrics.health(), version)};
    if (path == "/metrics") {
        return {plain(http::status::ok, metrics.render(), version, "text/plain; version=0.0.4")};
    }
    return {plain(http::status::not_found, "not found\n", version)};
}

}  // namespace bexel::relay::transport
