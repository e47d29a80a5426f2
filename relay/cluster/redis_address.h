#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace bexel::relay::cluster {

// Where a node finds Redis: "redis://[[USER]:PASSWORD@]HOST[:PORT]", or "unix:PATH" (also
// "unix://[[USER]:PASSWORD@]/PATH" for a password).
struct RedisAddress {
    std::string host;  // empty for a unix socket
    std::uint16_t port = 6379;
    std::string unixPath;
    std::string user;  // for AUTH, when Redis asks for a password
    std::string password;

    // For the log: the place, never the password.
    std::string describe() const;

    bool operator==(const RedisAddress&) const = default;
};

// Nothing when the text is not one of the two forms.
std::optional<RedisAddress> parseRedisAddress(std::string_view text);

}  // namespace bexel::relay::cluster
