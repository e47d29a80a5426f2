#include "protocol/model/pin.h"

#include <cstddef>

namespace bexel {
namespace {

constexpr std::string_view kPrefix = "sha256/";
constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// 32 bytes: ten full groups of three, then two bytes written as three characters and one "=".
constexpr std::size_t kPinChars = 44;

int sextet(char c) {
    const auto at = kAlphabet.find(c);
    return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

// One DER element: its tag, its content and the rest of the input after it.
struct Element {
    std::uint8_t tag = 0;
    std::span<const std::uint8_t> whole;
    std::span<const std::uint8_t> content;
    std::span<const std::uint8_t> rest;
};

std::optional<Element> readElement(std::span<const std::uint8_t> in) {
    if (in.size() < 2) return std::nullopt;
    const std::uint8_t tag = in[0];
    if ((tag & 0x1F) == 0x1F) return std::nullopt;  // high tag numbers: never in these fields
    std::size_t length = in[1];
    std::size_t header = 2;
    if (length & 0x80) {
        const std::size_t bytes = length & 0x7F;
        // 0x80 (indefinite) is not DER; four bytes of length are more than any certificate.
        if (bytes == 0 || bytes > 4 || in.size() < 2 + bytes) return std::nullopt;
        length = 0;
        for (std::size_t i = 0; i < bytes; ++i) length = (length << 8) | in[2 + i];
        header += bytes;
    }
    if (length > in.size() - header) return std::nullopt;
    return Element{tag, in.first(header + length), in.subspan(header, length),
                   in.subspan(header + length)};
}

constexpr std::uint8_t kSequence = 0x30;
constexpr std::uint8_t kInteger = 0x02;
constexpr std::uint8_t kVersion = 0xA0;  // [0] EXPLICIT

}  // namespace

std::optional<Pin> parsePin(std::string_view text) {
    if (!text.starts_with(kPrefix)) return std::nullopt;
    const std::string_view code = text.substr(kPrefix.size());
    if (code.size() != kPinChars || code.back() != '=') return std::nullopt;
    Pin pin;
    std::uint32_t bits = 0;
    int held = 0;
    std::size_t out = 0;
    for (const char c : code.substr(0, kPinChars - 1)) {
        const int value = sextet(c);
        if (value < 0) return std::nullopt;
        bits = (bits << 6) | static_cast<std::uint32_t>(value);
        held += 6;
        if (held >= 8) {
            held -= 8;
            pin.sha256[out++] = static_cast<std::uint8_t>(bits >> held);
        }
    }
    // Two bits remain; a canonical encoding leaves them zero.
    if ((bits & ((1u << held) - 1)) != 0) return std::nullopt;
    return pin;
}

std::string pinText(const Pin& pin) {
    std::string text(kPrefix);
    const auto& b = pin.sha256;
    std::size_t i = 0;
    for (; i + 3 <= b.size(); i += 3) {
        const std::uint32_t group = (b[i] << 16) | (b[i + 1] << 8) | b[i + 2];
        for (int shift = 18; shift >= 0; shift -= 6) text += kAlphabet[(group >> shift) & 0x3F];
    }
    const std::uint32_t group = (b[i] << 16) | (b[i + 1] << 8);  // the last two bytes
    for (int shift = 18; shift >= 6; shift -= 6) text += kAlphabet[(group >> shift) & 0x3F];
    text += '=';
    return text;
}

std::optional<std::span<const std::uint8_t>> certificateSpki(std::span<const std::uint8_t> der) {
    const auto certificate = readElement(der);
    if (!certificate || certificate->tag != kSequence) return std::nullopt;
    const auto tbs = readElement(certificate->content);
    if (!tbs || tbs->tag != kSequence) return std::nullopt;

    std::span<const std::uint8_t> fields = tbs->content;
    auto field = readElement(fields);
    if (field && field->tag == kVersion) field = readElement(field->rest);
    if (!field || field->tag != kInteger) return std::nullopt;  // the serial number
    // signature algorithm, issuer, validity, subject, then the key
    for (int i = 0; i < 5; ++i) {
        field = readElement(field->rest);
        if (!field || field->tag != kSequence) return std::nullopt;
    }
    return field->whole;
}

}  // namespace bexel
