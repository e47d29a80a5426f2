#pragma once

#include <cstdint>
#include <string_view>

namespace bexel::websocket {

// Checks UTF-8 as it arrives in pieces (RFC 3629: no overlong forms, no surrogates, nothing above
// U+10FFFF), so a text message split over frames fails at its first bad byte.
class Utf8Check {
  public:
    // False once the text so far can no longer be valid UTF-8.
    bool feed(std::string_view bytes) {
        for (const char c : bytes) {
            const auto byte = static_cast<std::uint8_t>(c);
            if (need_ == 0) {
                if (byte < 0x80) continue;
                if (!start(byte)) return false;
            } else {
                if (byte < lower_ || byte > upper_) return false;
                --need_;
                lower_ = 0x80;
                upper_ = 0xBF;
            }
        }
        return true;
    }

    // True when the text ends on a whole character.
    bool complete() const { return need_ == 0; }

    void reset() { *this = Utf8Check(); }

  private:
    // The lead byte of a multi-byte character: how many bytes follow and the range of the first.
    bool start(std::uint8_t byte) {
        if (byte >= 0xC2 && byte <= 0xDF) {
            need_ = 1;
        } else if (byte >= 0xE0 && byte <= 0xEF) {
            need_ = 2;
            if (byte == 0xE0) lower_ = 0xA0;  // overlong
            if (byte == 0xED) upper_ = 0x9F;  // surrogates
        } else if (byte >= 0xF0 && byte <= 0xF4) {
            need_ = 3;
            if (byte == 0xF0) lower_ = 0x90;  // overlong
            if (byte == 0xF4) upper_ = 0x8F;  // above U+10FFFF
        } else {
            return false;  // a stray continuation byte, C0, C1 or F5 and up
        }
        return true;
    }

    std::uint8_t need_ = 0;  // continuation bytes still to come
    std::uint8_t lower_ = 0x80;
    std::uint8_t upper_ = 0xBF;
};

}  // namespace bexel::websocket
