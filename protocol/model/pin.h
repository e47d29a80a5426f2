#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace bexel {

// A relay's key as its members trust it: the SHA-256 of the certificate's SubjectPublicKeyInfo,
// written "sha256/BASE64" (the form HPKP and curl's --pinnedpubkey use). It survives a renewal
// that keeps the key.
struct Pin {
    std::array<std::uint8_t, 32> sha256{};

    friend bool operator==(const Pin&, const Pin&) = default;
};

// The pin of "sha256/" followed by the standard base64 of exactly 32 bytes (44 characters with
// its padding, in the one canonical spelling); nothing for any other text.
std::optional<Pin> parsePin(std::string_view text);

// "sha256/BASE64"; parsePin gives the pin back.
std::string pinText(const Pin& pin);

// The DER of the SubjectPublicKeyInfo inside a DER X.509 certificate, as a view into `der`;
// nothing when the bytes are not shaped as a certificate up to that field. Only the outer
// structure is read: what it names is for the TLS library to check.
std::optional<std::span<const std::uint8_t>> certificateSpki(std::span<const std::uint8_t> der);

}  // namespace bexel
