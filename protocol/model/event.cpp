/*
 * Converts beat events to and from JSON objects. fromJson checks type, id, theme and seed in that
 * order and stops at the first failure.
 */
#include "protocol/model/event.h"

#include "protocol/model/ids.h"
#include "protocol/model/wire.h"

namespace bexel {

bool isTheme(std::string_view name) {
    return name == "ruby" || name == "rose" || name == "gold";
}

boost::json::object BexelEvent::toJson() const {
    boost::json::object json;
    json["type"] = "beat";
    json["id"] = id;
    json["theme"] = theme;
    json["seed"] = seed;
    return json;
}

std::optional<BexelEvent> BexelEvent::fromJson(const boost::json::object& message) {
    if (!hasType(message, "beat")) return std::nullopt;
    const auto id = stringMember(message, "id");
    // isId accepts only lower-case hexadecimal, so an upper-case UUID is refused as an id.
    if (!id || !isId(*id)) return std::nullopt;
    const auto theme = stringMember(message, "theme");
    if (!theme || !isTheme(*theme)) return std::nullopt;
    const IntMember seed = intMember(message, "seed");
    // The seed must be present as an integer: -1 and 2147483648 are both refused.
    if (seed.state != Member::present || seed.value < 0 || seed.value > kMaxSeed) {
        return std::nullopt;
    }
    return BexelEvent{std::string(*id), std::string(*theme), seed.value};
}

}  // namespace bexel
