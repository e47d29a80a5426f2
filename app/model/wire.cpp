/*
 * Reads and writes the relay's JSON messages. parseObject turns text into an object. intMember and
 * stringMember read typed members, and intMember tells an absent member from one of the wrong
 * type. hasType and hasProtocolVersion check the message header. decodeJoin combines these checks,
 * while the encoders build objects with "type" first, plus "v" for join and joined.
 */
#include "model/wire.h"

#include "model/ids.h"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <algorithm>
#include <limits>

namespace bexel {

// Gives nothing on a syntax error or a top level that is not an object, such as "[1]".
std::optional<boost::json::object> parseObject(std::string_view text) {
    boost::system::error_code error;
    boost::json::value value = boost::json::parse(text, error);
    if (error || !value.is_object()) return std::nullopt;
    return std::move(value.as_object());
}

IntMember intMember(const boost::json::object& message, std::string_view key) {
    const boost::json::value* member = message.if_contains(key);
    if (!member) return {};
    if (member->is_int64()) return {Member::present, member->get_int64()};
    // A value such as 2^64-1 thus reads as present with the value INT64_MAX, and clampPeers then
    // brings it down to kMaxPeers.
    if (member->is_uint64()) {
        // The parser gives uint64 only above INT64_MAX.
        return {Member::present, std::numeric_limits<std::int64_t>::max()};
    }
    // A double such as 3.0, a string or null all count as the wrong type.
    return {Member::wrongType, 0};
}

std::optional<std::string_view> stringMember(const boost::json::object& message,
                                             std::string_view key) {
    const boost::json::value* member = message.if_contains(key);
    if (!member || !member->is_string()) return std::nullopt;
    const boost::json::string& text = member->get_string();
    // The view points into `message`, so it is valid only while that object lives unchanged.
    return std::string_view(text.data(), text.size());
}

bool hasType(const boost::json::object& message, std::string_view type) {
    const auto value = stringMember(message, "type");
    return value && *value == type;
}

bool hasProtocolVersion(const boost::json::object& message) {
    const IntMember v = intMember(message, "v");
    // "v" must be an integer: 1.0 is the wrong type and fails even when it equals the version.
    return v.state == Member::present && v.value == kProtocolVersion;
}

int clampPeers(std::int64_t peers) {
    // Negative counts become 0, for example -3 gives 0.
    return static_cast<int>(std::clamp<std::int64_t>(peers, 0, kMaxPeers));
}

std::string encodeJoin(std::string_view group, std::string_view device) {
    boost::json::object json;
    json["type"] = "join";
    json["v"] = kProtocolVersion;
    json["group"] = group;
    json["device"] = device;
    return boost::json::serialize(json);
}

std::string encodeJoined(std::int64_t at, int peers) {
    boost::json::object json;
    json["type"] = "joined";
    json["v"] = kProtocolVersion;
    json["at"] = at;
    json["peers"] = peers;
    return boost::json::serialize(json);
}

// Presence carries no "v", unlike join and joined.
std::string encodePresence(int peers) {
    boost::json::object json;
    json["type"] = "presence";
    json["peers"] = peers;
    return boost::json::serialize(json);
}

std::string encodeBeat(const BexelEvent& event) {
    return boost::json::serialize(event.toJson());
}

std::string encodeForwardedBeat(const BexelEvent& event, std::int64_t at) {
    boost::json::object json = event.toJson();
    // Adds "at", or overwrites an "at" that toJson already wrote.
    json["at"] = at;
    return boost::json::serialize(json);
}

std::optional<Join> decodeJoin(const boost::json::object& message) {
    if (!hasType(message, "join") || !hasProtocolVersion(message)) return std::nullopt;
    const auto group = stringMember(message, "group");
    const auto device = stringMember(message, "device");
    // Both members must be strings that pass isId; they are copied out because the views point
    // into `message`.
    if (!group || !device || !isId(*group) || !isId(*device)) return std::nullopt;
    return Join{std::string(*group), std::string(*device)};
}

}  // namespace bexel
