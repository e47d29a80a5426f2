/*
 * Builds the serialized HTTP reply to the single request a connection reads, choosing it by path
 * and method after reducing the target to its path with requestPath. Plain replies and the 426 are
 * Beast string-body responses with Connection: close and a computed Content-Length, streamed into
 * a string. An upgrade request at the WebSocket path goes through upgradeFault: only a request
 * that passes every check gets a 101 with the accept value and upgrade set true. A bad version
 * gets a 426 advertising version 13, and any other fault gets a 400 carrying Beast's error text.
 */
#include "relay/transport/http_reply.h"

#include "protocol/websocket/handshake.h"

#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/beast/websocket/error.hpp>
#include <boost/beast/websocket/rfc6455.hpp>

#include <algorithm>
#include <cctype>
#include <optional>
#include <sstream>

namespace bexel::relay::transport {

namespace http = boost::beast::http;
namespace websocket = boost::beast::websocket;

namespace {

constexpr std::string_view kServer = "bexel-relay";

template <typename Body>
std::string serialize(http::response<Body>& response) {
    std::ostringstream out;
    out << response;
    return std::move(out).str();
}

// Every reply but the 101 comes from here or from upgradeRequired, and each tells the client the
// connection closes after it.
std::string plain(http::status status, std::string body, unsigned version,
                  std::string_view contentType = "text/plain") {
    http::response<http::string_body> response(status, version);
    response.set(http::field::server, kServer);
    response.set(http::field::content_type, contentType);
    response.keep_alive(false);
    response.body() = std::move(body);
    // prepare_payload sets Content-Length from the body, so the client knows where the reply ends
    // without waiting for the close.
    response.prepare_payload();
    return serialize(response);
}

// A 426 names the protocol to upgrade to (RFC 9110, 15.5.22).
std::string upgradeRequired(std::string body, unsigned version, bool withVersion) {
    http::response<http::string_body> response(http::status::upgrade_required, version);
    response.set(http::field::server, kServer);
    response.set(http::field::upgrade, "websocket");
    response.set(http::field::connection, "upgrade");
    if (withVersion) response.set(http::field::sec_websocket_version, "13");
    response.keep_alive(false);
    response.body() = std::move(body);
    response.prepare_payload();
    return serialize(response);
}

// The path of a request target in origin form ("/v1/ws?x=1") or in absolute form
// ("https://host:port/v1/ws"), which a server must accept as well (RFC 9112, 3.2.2).
std::string_view requestPath(std::string_view target) {
    if (!target.starts_with('/')) {
        const std::size_t colon = target.find("://");
        const auto schemeChar = [](char c) {
            return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
        };
        if (colon == std::string_view::npos || colon == 0 ||
            !std::isalpha(static_cast<unsigned char>(target.front())) ||
            !std::all_of(target.begin(), target.begin() + colon, schemeChar)) {
            // A target such as "*" or a bare authority is returned unchanged and compared whole
            // with the known paths.
            return target;  // no path of ours
        }
        const std::size_t start = target.find_first_of("/?#", colon + 3);
        if (start == std::string_view::npos || target[start] != '/') return "/";
        target.remove_prefix(start);
    }
    // Cuts the query and fragment, so "/v1/ws?x=1" gives "/v1/ws". The view still points into the
    // request's target.
    return target.substr(0, target.find_first_of("?#"));
}

// Why an upgrade request cannot be taken, or nothing when it can (the checks Beast's server
// handshake makes, with its texts).
std::optional<websocket::error> upgradeFault(const HttpRequest& request) {
    // The first failing check decides which Beast error text the reply carries.
    if (request.version() != 11) return websocket::error::bad_http_version;
    if (request.find(http::field::host) == request.end()) return websocket::error::no_host;
    const auto key = request.find(http::field::sec_websocket_key);
    if (key == request.end()) return websocket::error::no_sec_key;
    // One key, the base64 of 16 bytes: two keys leave the accept value ambiguous.
    if (request.count(http::field::sec_websocket_key) != 1 ||
        !bexel::websocket::isValidKey(key->value())) {
        return websocket::error::bad_sec_key;
    }
    const auto version = request.find(http::field::sec_websocket_version);
    if (version == request.end()) return websocket::error::no_sec_version;
    if (version->value() != "13") return websocket::error::bad_sec_version;
    return std::nullopt;
}

HttpReply upgrade(const HttpRequest& request) {
    if (const auto fault = upgradeFault(request)) {
        const std::string text = websocket::make_error_code(*fault).message();
        // Only an unsupported version gets the 426 with Sec-WebSocket-Version: 13, so the client
        // can retry. A missing version header still gets a 400.
        if (*fault != websocket::error::bad_sec_version) {
            return {plain(http::status::bad_request, text, request.version()), false};
        }
        return {upgradeRequired(text, request.version(), true), false};
    }
    // The 101 has no body and keeps the request's version, which upgradeFault already required to
    // be 1.1.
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
    const std::string_view path = requestPath(request.target());
    const unsigned version = request.version();
    // The upgrade is tried before the method check because Beast's is_upgrade itself requires GET
    // with the Upgrade and Connection headers. A plain GET at the WebSocket path then falls to the
    // 426 below, which carries no version header.
    if (path == websocketPath && websocket::is_upgrade(request)) return upgrade(request);
    if (request.method() != http::verb::get) {
        return {plain(http::status::method_not_allowed, "method not allowed\n", version)};
    }
    if (path == websocketPath) return {upgradeRequired("WebSocket only\n", version, false)};
    if (path == "/healthz") return {plain(http::status::ok, metrics.health(), version)};
    return {plain(http::status::not_found, "not found\n", version)};
}

HttpReply answerOperatorRequest(const HttpRequest& request, const Metrics& metrics) {
    const std::string_view path = requestPath(request.target());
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
