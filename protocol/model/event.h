#pragma once

#include <boost/json/object.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace bexel {

inline constexpr std::int64_t kMaxSeed = 2147483647;

// "ruby", "rose" or "gold", exactly.
bool isTheme(std::string_view name);

// One beat: who made it is not part of it; the seed draws the same burst on every device.
struct BexelEvent {
    std::string id;     // lower-case UUID v4
    std::string theme;  // "ruby", "rose" or "gold"
    std::int64_t seed;  // 0 to kMaxSeed

    // {"type":"beat","id":...,"theme":...,"seed":...}, members in that order.
    boost::json::object toJson() const;

    // The event of a beat message, or nothing when "type" is not "beat", "id" is not an identifier,
    // "theme" is not a theme name or "seed" is not an integer from 0 to kMaxSeed. Never throws.
    static std::optional<BexelEvent> fromJson(const boost::json::object& message);

    bool operator==(const BexelEvent&) const = default;
};

}  // namespace bexel
