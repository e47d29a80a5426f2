/*
 * Turns relay protocol messages into compact JSON text and reads them back. Incoming text goes
 * through parseObject, then the typed readers intMember and stringMember, which hasType,
 * hasProtocolVersion and decodeJoin build on. The views stringMember returns point into the parsed
 * object, while decodeJoin copies them into owned strings. Join, joined and presence messages are
 * built as boost::json objects and serialized in insertion order. Beats are concatenated by hand,
 * so a forwarded beat matches the app's beat except for a trailing "at" member.
 */
#include "protocol/model/wire.h"

#include "protocol/model/ids.h"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <algorithm>
#include <limits>

namespace bexel {

std::optional<boost::json::object> parseObject(std::string_view text,
                                               boost::json::storage_ptr storage) {
    boost::system::error_code error;
    boost::json::value value = boost::json::parse(text, error, std::move(storage));
    // A parse error and a well-formed top level that is not an object (an array, number or string)
    // both give nothing.
    if (error || !value.is_object()) return std::nullopt;
    return std::move(value.as_object());
}

IntMember intMember(const boost::json::object& message, std::string_view key) {
    const boost::json::value* member = message.if_contains(key);
    // A missing member reads as absent with value 0.
    if (!member) return {};
    if (member->is_int64()) return {Member::present, member->get_int64()};
    if (member->is_uint64()) {
        // The parser gives uint64 only above INT64_MAX.
        return {Member::present, std::numeric_limits<std::int64_t>::max()};
    }
    // A number with a fraction or an exponent parses as a double and lands here, as do strings,
    // booleans and null.
    return {Member::wrongType, 0};
}

std::optional<std::string_view> stringMember(const boost::json::object& message,
                                             std::string_view key) {
    const boost::json::value* member = message.if_contains(key);
    if (!member || !member->is_string()) return std::nullopt;
    const boost::json::string& text = member->get_string();
    // The view points into `message` and stays valid only while the object lives and this member
    // is unchanged.
    return std::string_view(text.data(), text.size());
}

bool hasType(const boost::json::object& message, std::string_view type) {
    const auto value = stringMember(message, "type");
    // A missing or non-string "type" never matches, whatever `type` is.
    return value && *value == type;
}

bool hasProtocolVersion(const boost::json::object& message) {
    const IntMember v = intMember(message, "v");
    // Only the integer 1 passes: 1.0 reads as wrongType, and a saturated huge value is never 1.
    return v.state == Member::present && v.value == kProtocolVersion;
}

int clampPeers(std::int64_t peers) {
    // The clamp is done in 64 bits before narrowing, so no value can wrap: -5 gives 0, 40 gives 31
    // and 7 stays 7.
    return static_cast<int>(std::clamp<std::int64_t>(peers, 0, kMaxPeers));
}

std::string encodeJoin(std::string_view group, std::string_view device) {
    boost::json::object json;
    json["type"] = "join";
    json["v"] = kProtocolVersion;
    json["group"] = group;
    json["device"] = device;
    // Members come out in insertion order with no spaces, e.g.
    // {"type":"join","v":1,"group":"...","device":"..."}.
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

std::string encodePresence(int peers) {
    boost::json::object json;
    json["type"] = "presence";
    json["peers"] = peers;
    // Presence carries no "v" member.
    return boost::json::serialize(json);
}

namespace {

// A JSON string as boost::json writes it; plain printable ASCII, the usual case, without a copy.
void appendString(std::string& out, std::string_view text) {
    const bool plain = std::all_of(text.begin(), text.end(), [](char c) {
        // Control bytes, any byte above 0x7E (so all non-ASCII UTF-8), a quote or a backslash send
        // the text through the serializer, which escapes it.
        return c >= 0x20 && c <= 0x7E && c != '"' && c != '\\';
    });
    if (!plain) {
        out += boost::json::serialize(boost::json::string_view(text.data(), text.size()));
        return;
    }
    out += '"';
    out += text;
    out += '"';
}

// The beat's members in order, written out rather than through a JSON object: the relay
// forwards every beat this way.
std::string beatMembers(const BexelEvent& event) {
    std::string out = R"({"type":"beat","id":)";
    out.reserve(128);
    appendString(out, event.id);
    out += R"(,"theme":)";
    appendString(out, event.theme);
    out += R"(,"seed":)";
    out += std::to_string(event.seed);
    return out;
}

}  // namespace

std::string encodeBeat(const BexelEvent& event) {
    // The closing brace comes last; encodeForwardedBeat adds "at" before writing it.
    return beatMembers(event) + '}';
}

std::string encodeForwardedBeat(const BexelEvent& event, std::int64_t at) {
    std::string out = beatMembers(event);
    out += R"(,"at":)";
    // With at = 42 the text ends ,"at":42}.
    out += std::to_string(at);
    out += '}';
    return out;
}

std::optional<Join> decodeJoin(const boost::json::object& message) {
    if (!hasType(message, "join") || !hasProtocolVersion(message)) return std::nullopt;
    const auto group = stringMember(message, "group");
    const auto device = stringMember(message, "device");
    // Each member must be present, be a string and pass isId; any failure gives nothing.
    if (!group || !device || !isId(*group) || !isId(*device)) return std::nullopt;
    // Copies the views, so the Join outlives the parsed object.
    return Join{std::string(*group), std::string(*device)};
}

}  // namespace bexel
