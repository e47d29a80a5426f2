#include "protocol/model/ids.h"

#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>

#include <cstring>

namespace bexel {
namespace {

// Boost's random generator reads the OS entropy source (getrandom, BCryptGenRandom). It is not
// thread-safe, so each thread keeps its own.
boost::uuids::uuid randomUuid() {
    thread_local boost::uuids::random_generator generator;
    return generator();
}

}  // namespace

std::string newId() {
    // The generator already sets byte 6 to 0x4? and byte 8 to 0b10??????, and to_string writes
    // lower-case hexadecimal with dashes after 8, 12, 16 and 20 digits.
    return boost::uuids::to_string(randomUuid());
}

const std::regex& uuidPattern() {
    static const std::regex pattern(
        "^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$",
        std::regex::ECMAScript);
    return pattern;
}

bool isId(std::string_view text) {
    // uuidPattern spelled out: the relay checks every beat's id, and a regular expression costs
    // more than the rest of the beat's handling together.
    if (text.size() != 36) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-') return false;
        } else if (i == 14) {
            if (c != '4') return false;
        } else if (i == 19) {
            if (c != '8' && c != '9' && c != 'a' && c != 'b') return false;
        } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
    }
    return true;
}

std::uint32_t secureRandom(std::uint32_t max) {
    if (max == UINT32_MAX) max = UINT32_MAX - 1;  // keeps the rejection bound below computable
    const std::uint64_t range = std::uint64_t{max} + 1;
    // Reject the top values that would make some results more likely than others.
    const std::uint64_t limit = (std::uint64_t{1} << 32) - ((std::uint64_t{1} << 32) % range);
    for (;;) {
        // Bytes 0 to 3 of a version 4 UUID are all random (version and variant bits live in 6 and
        // 8).
        const boost::uuids::uuid u = randomUuid();
        std::uint32_t value;
        std::memcpy(&value, u.data, sizeof value);
        if (value < limit) return static_cast<std::uint32_t>(value % range);
    }
}

}  // namespace bexel
