#pragma once

#include <cstdint>
#include <string>

namespace bexel::relay::testing {

// A PROXY v2 header as a balancer sends it: version and command byte, family and transport byte,
// then the block (addresses, ports, TLVs) whose length the header states.
inline std::string proxyHeader(std::uint8_t versionCommand, std::uint8_t familyTransport,
                               const std::string& block) {
    std::string header("\x0D\x0A\x0D\x0A\x00\x0D\x0A\x51\x55\x49\x54\x0A", 12);
    header += static_cast<char>(versionCommand);
    header += static_cast<char>(familyTransport);
    header += static_cast<char>(block.size() >> 8);
    header += static_cast<char>(block.size() & 0xFF);
    return header + block;
}

// The address block of TCP over IPv4: source, destination, source port, destination port.
inline std::string ipv4Block(std::uint32_t source, std::uint16_t sourcePort) {
    std::string block;
    for (int shift = 24; shift >= 0; shift -= 8) block += static_cast<char>(source >> shift);
    block += std::string("\x7F\x00\x00\x01", 4);
    block += static_cast<char>(sourcePort >> 8);
    block += static_cast<char>(sourcePort & 0xFF);
    block += std::string("\x01\xBB", 2);
    return block;
}

// A PROXY command for a TCP client at the given IPv4 address.
inline std::string proxyHeaderFor(std::uint32_t source, std::uint16_t sourcePort = 50000) {
    return proxyHeader(0x21, 0x11, ipv4Block(source, sourcePort));
}

}  // namespace bexel::relay::testing
