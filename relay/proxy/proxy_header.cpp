/*
 * Parses a PROXY v2 header in stages, and may be called repeatedly as bytes arrive. Short input is
 * checked only against the matching part of the signature and is reported incomplete with the
 * fixed length. Once the fixed bytes are present, the version, command, family and transport
 * nibbles are validated, and the length field yields the full header length for the caller to wait
 * for. Only a PROXY command for TCP over IPv4 or IPv6 produces a source endpoint; the destination
 * address and any TLVs are skipped.
 */
#include "relay/proxy/proxy_header.h"

#include <algorithm>
#include <array>

namespace bexel::relay::proxy {
namespace {

namespace ip = boost::asio::ip;

constexpr std::array<std::uint8_t, 12> kSignature = {0x0D, 0x0A, 0x0D, 0x0A, 0x00, 0x0D,
                                                     0x0A, 0x51, 0x55, 0x49, 0x54, 0x0A};
// The command is the low nibble of byte 12; the family and transport are the high and low nibbles
// of byte 13.
constexpr std::uint8_t kLocal = 0x0, kProxy = 0x1;
constexpr std::uint8_t kUnspecified = 0x0, kInet = 0x1, kInet6 = 0x2, kUnix = 0x3;
constexpr std::uint8_t kStream = 0x1, kDatagram = 0x2;

ParseResult invalid(const char* why) {
    ParseResult result;
    result.error = why;
    return result;
}

// Reads a big-endian 16-bit value, e.g. bytes 0x01 0xBB give 443.
std::uint16_t port(const std::uint8_t* at) {
    return static_cast<std::uint16_t>(at[0] << 8 | at[1]);
}

}  // namespace

ParseResult parseHeader(std::span<const std::uint8_t> bytes) {
    using Status = ParseResult::Status;
    if (bytes.size() < kFixedLength) {
        // Even a prefix must look right, so that a client speaking TLS is told off early.
        if (!std::equal(bytes.begin(), bytes.begin() + std::min(bytes.size(), kSignature.size()),
                        kSignature.begin())) {
            return invalid("no PROXY v2 signature");
        }
        return {Status::incomplete, kFixedLength, std::nullopt, nullptr};
    }
    if (!std::equal(kSignature.begin(), kSignature.end(), bytes.begin())) {
        return invalid("no PROXY v2 signature");
    }
    const std::uint8_t version = bytes[12] >> 4, command = bytes[12] & 0x0F;
    const std::uint8_t family = bytes[13] >> 4, transport = bytes[13] & 0x0F;
    // Bytes 14 and 15 count what follows the fixed part, e.g. 12 gives a total of 28.
    const std::size_t length = kFixedLength + port(&bytes[14]);
    if (version != 2) return invalid("not version 2");
    if (command != kLocal && command != kProxy) return invalid("unknown command");
    if (family > kUnix) return invalid("unknown address family");
    if (transport > kDatagram) return invalid("unknown transport");
    // Checked before asking for more bytes, so an oversized length is refused rather than
    // buffered.
    if (length > kMaxLength) return invalid("header too long");
    if (bytes.size() < length) return {Status::incomplete, length, std::nullopt, nullptr};

    ParseResult result{Status::complete, length, std::nullopt, nullptr};
    // LOCAL is the balancer speaking for itself. Only TCP over IP names a client address; for the
    // other valid forms the connection's own address stands.
    if (command == kLocal || family == kUnspecified || family == kUnix || transport != kStream) {
        return result;
    }
    const std::uint8_t* block = bytes.data() + kFixedLength;
    const std::size_t blockLength = length - kFixedLength;
    if (family == kInet) {
        // The IPv4 block is source address, destination address, source port and destination port,
        // 4+4+2+2 = 12 bytes, so the source port sits at offset 8.
        if (blockLength < 12) return invalid("IPv4 address block too short");
        ip::address_v4::bytes_type address;
        std::copy_n(block, 4, address.begin());
        result.source = ip::tcp::endpoint(ip::address_v4(address), port(block + 8));
    } else if (family == kInet6) {
        // The IPv6 block is 16+16+2+2 = 36 bytes, with the source port at offset 32.
        if (blockLength < 36) return invalid("IPv6 address block too short");
        ip::address_v6::bytes_type address;
        std::copy_n(block, 16, address.begin());
        const ip::address_v6 v6(address);
        // An IPv4 client behind an IPv6 balancer socket counts as the IPv4 address it is.
        const ip::address source = v6.is_v4_mapped()
                                       ? ip::address(ip::make_address_v4(ip::v4_mapped, v6))
                                       : ip::address(v6);
        result.source = ip::tcp::endpoint(source, port(block + 32));
    }
    return result;
}

}  // namespace bexel::relay::proxy
