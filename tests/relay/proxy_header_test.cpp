/*
 * Checks parseHeader against PROXY protocol version 2 headers that the proxyHeader, ipv4Block and
 * ipv6Block helpers assemble byte by byte. Each input ends in one of three statuses. Complete
 * gives the header's length and an optional client endpoint. Incomplete gives the length the
 * parser needs before it can decide. Invalid gives an error text.
 */
#include "relay/proxy/proxy_header.h"

#include "proxy_headers.h"

#include <gtest/gtest.h>

namespace bexel::relay::proxy {
namespace {

using testing::ipv4Block;
using testing::proxyHeader;
using Status = ParseResult::Status;
namespace ip = boost::asio::ip;

// Views the string's bytes as unsigned octets in place, the form parseHeader takes.
ParseResult parse(const std::string& bytes) {
    return parseHeader(
        std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

// Builds a 36-byte TCP-over-IPv6 block: the 16-byte source address, a 16-byte destination, the
// source port high byte first, then a fixed two-byte destination port.
std::string ipv6Block(const std::string& source, std::uint16_t port) {
    const auto bytes = ip::make_address_v6(source).to_bytes();
    std::string block(bytes.begin(), bytes.end());
    block += std::string(15, '\0') + '\x01';
    block += static_cast<char>(port >> 8);
    block += static_cast<char>(port & 0xFF);
    return block + std::string("\x01\xBB", 2);
}

TEST(ProxyHeaderTest, CompleteHeadersGiveTheClientOrLeaveTheRealAddress) {
    const std::string tlv = std::string("\x04\x00\x03", 3) + "abc";  // a NOOP TLV
    struct Case {
        const char* name;
        std::string bytes;
        std::optional<std::string> source;  // "ADDRESS:PORT"
    };
    // Cases with no source still parse as complete: the header is consumed, and the caller keeps
    // the connection's own address.
    const Case cases[] = {
        {"TCP over IPv4", proxyHeader(0x21, 0x11, ipv4Block(0xCB007107, 51000)),
         "203.0.113.7:51000"},
        {"TCP over IPv6", proxyHeader(0x21, 0x21, ipv6Block("2001:db8::1", 443)),
         "2001:db8::1:443"},
        {"IPv4 behind IPv6", proxyHeader(0x21, 0x21, ipv6Block("::ffff:203.0.113.7", 7)),
         "203.0.113.7:7"},
        {"TLVs after the addresses", proxyHeader(0x21, 0x11, ipv4Block(0x0A000001, 1) + tlv),
         "10.0.0.1:1"},
        {"LOCAL, the balancer's own check", proxyHeader(0x20, 0x00, ""), std::nullopt},
        {"LOCAL ignores an address block", proxyHeader(0x20, 0x11, ipv4Block(0x0A000001, 1)),
         std::nullopt},
        {"PROXY for an unspecified family", proxyHeader(0x21, 0x00, "junk"), std::nullopt},
        {"PROXY over UNIX sockets", proxyHeader(0x21, 0x31, std::string(216, '\0')), std::nullopt},
        {"PROXY for UDP", proxyHeader(0x21, 0x12, ipv4Block(0x0A000001, 1)), std::nullopt},
    };
    for (const Case& c : cases) {
        // What follows the header (the client's TLS) is not part of it.
        const ParseResult result = parse(c.bytes + "\x16\x03\x01");
        ASSERT_EQ(result.status, Status::complete) << c.name << ": " << result.error;
        // The length counts only the header, never the three bytes appended after it.
        EXPECT_EQ(result.length, c.bytes.size()) << c.name;
        std::optional<std::string> source;
        if (result.source) {
            const auto address = result.source->address();
            source = address.to_string() + ":" + std::to_string(result.source->port());
        }
        EXPECT_EQ(source, c.source) << c.name;
    }
}

TEST(ProxyHeaderTest, AShortReadAsksForTheRest) {
    const std::string header = proxyHeader(0x21, 0x11, ipv4Block(0x0A000001, 1));
    // Below 16 bytes the stated block length is not yet readable, so the parser can only ask for
    // the fixed part.
    for (std::size_t have : {0u, 5u, 15u}) {
        const ParseResult result = parse(header.substr(0, have));
        EXPECT_EQ(result.status, Status::incomplete) << have;
        EXPECT_EQ(result.length, kFixedLength) << have;
    }
    // From 16 bytes on the stated length is known, so it asks for the whole header: 16 fixed bytes
    // plus the 12-byte IPv4 block, 28 in all.
    for (std::size_t have : {16u, 27u}) {
        const ParseResult result = parse(header.substr(0, have));
        EXPECT_EQ(result.status, Status::incomplete) << have;
        EXPECT_EQ(result.length, 28u) << have;
    }
}

TEST(ProxyHeaderTest, AnythingElseIsRefused) {
    // The block is sized so the whole header, fixed part included, comes to one byte past
    // kMaxLength.
    std::string tooLong = proxyHeader(0x21, 0x11, std::string(kMaxLength - kFixedLength + 1, 'x'));
    // The short blocks are one byte under the 12 an IPv4 block needs and the 36 an IPv6 block
    // needs.
    const std::pair<const char*, std::string> cases[] = {
        {"TLS instead", std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11)},
        {"version 1 text", "PROXY TCP4 203.0.113.7 127.0.0.1 51000 443\r\n"},
        {"version 1 nibble", proxyHeader(0x11, 0x11, ipv4Block(1, 1))},
        {"unknown command", proxyHeader(0x22, 0x11, ipv4Block(1, 1))},
        {"unknown family", proxyHeader(0x21, 0x41, ipv4Block(1, 1))},
        {"unknown transport", proxyHeader(0x21, 0x13, ipv4Block(1, 1))},
        {"IPv4 block too short", proxyHeader(0x21, 0x11, std::string(11, '\0'))},
        {"IPv6 block too short", proxyHeader(0x21, 0x21, std::string(35, '\0'))},
        {"over the length limit", tooLong},
    };
    for (const auto& [name, bytes] : cases) {
        const ParseResult result = parse(bytes);
        EXPECT_EQ(result.status, Status::invalid) << name;
        // Every refusal carries an error text as well as the status.
        EXPECT_NE(result.error, nullptr) << name;
    }
}

}  // namespace
}  // namespace bexel::relay::proxy
