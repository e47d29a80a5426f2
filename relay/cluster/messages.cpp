/*
 * Builds a group's Redis names from its key, and writes and reads the pub/sub payloads. Each
 * parser splits its payload with `word` and reads its numeric fields with `number`; any malformed
 * part yields nothing, or monostate, instead of a partial result. The string views a parser
 * returns point into the payload it was given, so they last only as long as that payload.
 */
#include "relay/cluster/messages.h"

#include <charconv>

namespace bexel::relay::cluster {
namespace {

constexpr std::string_view kChannelPrefix = "bexel:{";

// Splits off the text up to the first space; the rest follows it.
std::string_view word(std::string_view& text) {
    // Without a space, the whole text is the word and nothing is left. "h n1 42" gives "h" and
    // leaves "n1 42"; two spaces in a row give an empty word.
    const auto space = text.find(' ');
    const std::string_view first = text.substr(0, space);
    text = space == std::string_view::npos ? std::string_view() : text.substr(space + 1);
    return first;
}

template <typename Number>
std::optional<Number> number(std::string_view text) {
    Number value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The field must be the number and nothing else: empty text, a value outside Number's range,
    // or trailing characters ("12x", "12 ") give nothing.
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

std::string groupChannel(std::string_view key) {
    return std::string(kChannelPrefix) + std::string(key) + "}";
}

std::string devicesKey(std::string_view key) {
    return groupChannel(key) + ":devices";
}

std::string ownersKey(std::string_view key) {
    return groupChannel(key) + ":owners";
}

std::string_view nodesChannel() {
    return "bexel:nodes";
}

std::optional<std::string_view> keyOfChannel(std::string_view channel) {
    if (!channel.starts_with(kChannelPrefix) || !channel.ends_with('}')) return std::nullopt;
    // Strips the prefix and the closing brace. "bexel:{ab}" gives "ab", while "bexel:{}" and the
    // devices or owners names, which do not end in '}', give nothing.
    const std::string_view key =
        channel.substr(kChannelPrefix.size(), channel.size() - kChannelPrefix.size() - 1);
    if (key.empty() || key.find_first_of("{}") != std::string_view::npos) return std::nullopt;
    return key;
}

std::string ownerOf(std::string_view node, std::uint64_t connection) {
    return std::string(node) + "/" + std::to_string(connection);
}

std::optional<Note::Claim> claimOf(std::string_view device, std::string_view owner,
                                   std::string_view self) {
    // The last slash splits node from number. "n1/7" seen from "n1" gives a claim with here = 7;
    // seen from any other node it gives a claim without here. A leading slash or a non-numeric
    // tail gives nothing.
    const auto slash = owner.rfind('/');
    if (device.empty() || slash == std::string_view::npos || slash == 0) return std::nullopt;
    const auto connection = number<std::uint64_t>(owner.substr(slash + 1));
    if (!connection) return std::nullopt;
    Note::Claim claim{std::string(device), std::nullopt};
    if (owner.substr(0, slash) == self) claim.here = *connection;
    return claim;
}

std::string encodeHeartbeat(std::string_view node, std::int64_t epochMs) {
    return "h " + std::string(node) + " " + std::to_string(epochMs);
}

std::optional<Heartbeat> parseHeartbeat(std::string_view payload) {
    if (word(payload) != "h") return std::nullopt;
    const std::string_view node = word(payload);
    // The rest must be exactly the number, so "h n1 42 x" is no heartbeat.
    const auto epochMs = number<std::int64_t>(payload);
    if (node.empty() || !epochMs) return std::nullopt;
    return Heartbeat{node, *epochMs};
}

std::string encodeBeatMessage(std::string_view node, std::string_view text) {
    std::string message;
    message.reserve(3 + node.size() + text.size());
    message += "b ";
    message += node;
    message += ' ';
    message += text;
    return message;
}

std::variant<std::monostate, BeatMessage, Note> parseChannelMessage(std::string_view payload,
                                                                    std::string_view self) {
    const std::string_view kind = word(payload);
    if (kind == "b") {
        const std::string_view origin = word(payload);
        // The text is everything after the origin, spaces included.
        if (origin.empty() || payload.empty()) return {};
        return BeatMessage{origin, payload};
    }
    if (kind != "c") return {};
    Note note;
    note.devices = number<int>(word(payload));
    if (!note.devices || *note.devices < 0) return {};
    // A bare count, as in "c 3", is a note with no claim. Otherwise the device and owner must be
    // the last two fields, as in "c 3 dev n1/7".
    if (payload.empty()) return note;
    const std::string_view device = word(payload);
    const std::string_view owner = word(payload);
    note.claim = claimOf(device, owner, self);
    if (!note.claim || !payload.empty()) return {};
    return note;
}

}  // namespace bexel::relay::cluster
