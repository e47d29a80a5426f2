#pragma once

#include <boost/asio/ip/tcp.hpp>

#include <optional>
#include <string>

namespace bexel::relay::transport {

// Binds and listens with the system's longest backlog; an error line when that fails.
inline std::optional<std::string> openAcceptor(boost::asio::ip::tcp::acceptor& acceptor,
                                               const boost::asio::ip::tcp::endpoint& endpoint) {
    namespace net = boost::asio;
    boost::system::error_code error;
    acceptor.open(endpoint.protocol(), error);
    if (!error) acceptor.set_option(net::socket_base::reuse_address(true), error);
    if (!error) acceptor.bind(endpoint, error);
    if (!error) acceptor.listen(net::socket_base::max_listen_connections, error);
    if (error) return error.message();
    return std::nullopt;
}

}  // namespace bexel::relay::transport
