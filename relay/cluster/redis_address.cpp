/*
 * Reads the node's Redis setting as a URI into a RedisAddress: either a unix socket path, or a
 * host and port, with optional credentials. It also prints the address back for logs, without the
 * password. A query, a fragment, another scheme, a database path, a user without a password or a
 * bad port turns the whole text into nothing.
 */
#include "relay/cluster/redis_address.h"

#include <boost/url/parse.hpp>

#include <charconv>

namespace bexel::relay::cluster {

std::string RedisAddress::describe() const {
    if (!unixPath.empty()) return "unix:" + unixPath;
    // A host containing a colon is an IPv6 literal, so it gets brackets, as in "[::1]:6379".
    const bool v6 = host.find(':') != std::string::npos;
    return (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

std::optional<RedisAddress> parseRedisAddress(std::string_view text) {
    const auto url = boost::urls::parse_uri(text);
    if (!url || url->has_query() || url->has_fragment()) return std::nullopt;
    RedisAddress address;
    if (url->has_userinfo()) {
        address.user = url->user();
        address.password = url->password();
        if (address.password.empty())
            return std::nullopt;  // a user without a password says nothing
    }
    // A unix address takes no port, and when it has an authority its host must be empty, so only
    // credentials may stand before the path.
    if (url->scheme() == "unix") {
        // "unix:PATH", or "unix://[[USER]:PASSWORD@]/PATH" when Redis asks for a password.
        if (url->has_port() || (url->has_authority() && !url->encoded_host().empty())) {
            return std::nullopt;
        }
        address.unixPath = url->path();
        if (address.unixPath.empty()) return std::nullopt;
        return address;
    }
    // Any other scheme, or "redis:" without "//host", is refused.
    if (url->scheme() != "redis" || !url->has_authority()) return std::nullopt;
    // Keys are named per group, so the database number has no use here.
    if (!url->path().empty() && url->path() != "/") return std::nullopt;
    const auto type = url->host_type();
    if (type != boost::urls::host_type::name && type != boost::urls::host_type::ipv4 &&
        type != boost::urls::host_type::ipv6) {
        return std::nullopt;
    }
    address.host = url->host_address();
    if (address.host.empty()) return std::nullopt;
    // The port must be all digits within 1..65535, so "h:", "h:0" and "h:70000" are refused. With
    // no port, the default 6379 stays.
    if (url->has_port()) {
        const std::string_view port = url->port();
        unsigned value = 0;
        const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), value);
        if (error != std::errc() || end != port.data() + port.size() || value == 0 ||
            value > 65535) {
            return std::nullopt;
        }
        address.port = static_cast<std::uint16_t>(value);
    }
    return address;
}

}  // namespace bexel::relay::cluster
