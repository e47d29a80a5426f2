#pragma once

#include <string>
#include <string_view>

namespace bexel::relay {

// Past the join a group goes by the SHA-256 of its code, in 64 lower-case hex digits: in the hub,
// in the log and in Redis. The code is a secret and stays in the join message.
std::string groupKey(std::string_view code);

// The key's first 8 digits: enough to follow one group through the log.
inline std::string_view groupTag(std::string_view key) {
    return key.substr(0, 8);
}

}  // namespace bexel::relay
