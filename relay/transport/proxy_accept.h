#pragma once

// The transport's side of the PROXY protocol: on a connection from a trusted balancer, read the
// header before TLS starts and take the client's address from it.

#include "relay/transport/io_thread.h"

#include <boost/asio/ip/address.hpp>

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

namespace bexel::relay::transport {

// Whether `peer` is one of the balancers; an IPv4-mapped IPv6 address counts as its IPv4 one.
bool isBalancer(const std::vector<boost::asio::ip::address>& balancers,
                const boost::asio::ip::address& peer);

// Reads the header without taking a byte past it, then calls `done` on the socket's executor with
// the socket and the client's address (the balancer's own for its LOCAL checks), or with nothing
// (and the socket closed) when the header is missing, invalid or not complete within `timeout`.
using ProxyHeaderDone = std::function<void(Socket, std::optional<boost::asio::ip::address>)>;
void readProxyHeader(Socket socket, std::chrono::steady_clock::duration timeout,
                     ProxyHeaderDone done);

}  // namespace bexel::relay::transport
