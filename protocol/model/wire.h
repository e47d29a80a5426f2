#pragma once

// The relay protocol's messages: one compact JSON object per text frame, members in a fixed order.
// Both the app and the relay encode and decode through these functions.

#include "protocol/model/event.h"

#include <boost/json/object.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace bexel {

// The longest incoming text a side accepts, in characters (UTF-16 code units on the app side).
inline constexpr std::size_t kMaxMessageLength = 4096;
inline constexpr std::int64_t kProtocolVersion = 1;
inline constexpr int kMaxPeers = 31;

// The top-level JSON object of a text, or nothing when the text is not JSON or not an object.
// The object's memory comes from `storage` (by default the heap), which must outlive it.
std::optional<boost::json::object> parseObject(std::string_view text,
                                               boost::json::storage_ptr storage = {});

// How a member reads: missing, present with the wanted type, or present with another type.
enum class Member { absent, present, wrongType };

// An integer member. A JSON number with a fraction or an exponent is not an integer; an unsigned
// value beyond the signed range saturates at INT64_MAX.
struct IntMember {
    Member state = Member::absent;
    std::int64_t value = 0;
};
IntMember intMember(const boost::json::object& message, std::string_view key);

// A string member's text, or nothing when it is missing or not a string.
std::optional<std::string_view> stringMember(const boost::json::object& message,
                                             std::string_view key);

bool hasType(const boost::json::object& message, std::string_view type);

// "v" is the integer 1.
bool hasProtocolVersion(const boost::json::object& message);

// A peer count as received: below 0 counts as 0, above 31 as 31.
int clampPeers(std::int64_t peers);

// Encoders: compact JSON text.
std::string encodeJoin(std::string_view group, std::string_view device);  // type, v, group, device
std::string encodeJoined(std::int64_t at, int peers);                     // type, v, at, peers
std::string encodePresence(int peers);                                    // type, peers
std::string encodeBeat(const BexelEvent& event);                          // type, id, theme, seed
std::string encodeForwardedBeat(const BexelEvent& event, std::int64_t at);  // ... seed, at

// A join request as the relay accepts it: type "join", "v" 1, group and device identifiers.
struct Join {
    std::string group;
    std::string device;
};
std::optional<Join> decodeJoin(const boost::json::object& message);

}  // namespace bexel
