#pragma once

// The PROXY protocol, version 2 (HAProxy's send-proxy-v2): the binary header a TCP balancer
// sends before the first byte of the client's own stream, naming the client's address. Pure
// parsing, no I/O: the transport reads the header's 16 fixed bytes, asks how long the whole header
// is, reads the rest and parses again.

#include <boost/asio/ip/tcp.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace bexel::relay::proxy {

inline constexpr std::size_t kFixedLength = 16;
// Addresses take at most 216 bytes (two UNIX paths); the rest is room for the balancer's TLVs.
inline constexpr std::size_t kMaxLength = 1024;

struct ParseResult {
    enum class Status { complete, incomplete, invalid };
    Status status = Status::invalid;
    // complete: the header's length; incomplete: the length the header needs in all.
    std::size_t length = 0;
    // The client as the balancer saw it. Nothing for a LOCAL header (the balancer's own check)
    // or an address family that is not TCP over IP: the connection's own address stands.
    std::optional<boost::asio::ip::tcp::endpoint> source;
    const char* error = nullptr;  // why, when invalid
};

// Parses the header at the start of `bytes`; bytes after it are not looked at.
ParseResult parseHeader(std::span<const std::uint8_t> bytes);

}  // namespace bexel::relay::proxy
