/*
 * Reads a PROXY header without consuming any byte past it. The fixed-length prefix is read first.
 * Then parseHeader says how long the header is, and exactly that much more is read. A timer races
 * the reads. Whichever ends first calls finish, which delivers a result only once by swapping
 * done_ to null. A failed result closes the socket. Addresses are reduced from IPv4-mapped IPv6,
 * so IPv4 entries in the balancer list match dual-stack sockets.
 */
#include "relay/transport/proxy_accept.h"

#include "relay/proxy/proxy_header.h"

#include <boost/asio/read.hpp>
#include <boost/asio/steady_timer.hpp>

#include <algorithm>
#include <memory>

namespace bexel::relay::transport {

namespace net = boost::asio;
namespace ip = net::ip;
using proxy::ParseResult;

namespace {

ip::address plain(const ip::address& address) {
    if (address.is_v6() && address.to_v6().is_v4_mapped()) {
        return ip::make_address_v4(ip::v4_mapped, address.to_v6());
    }
    return address;
}

class HeaderReader : public std::enable_shared_from_this<HeaderReader> {
  public:
    HeaderReader(Socket socket, ProxyHeaderDone done)
        : socket_(std::move(socket)), timer_(socket_.get_executor()), done_(std::move(done)) {}

    void start(std::chrono::steady_clock::duration timeout) {
        timer_.expires_after(timeout);
        // Cancelling in finish completes this wait with an error, which is ignored. Only a real
        // expiry fails the header.
        timer_.async_wait([self = shared_from_this()](const boost::system::error_code& error) {
            if (!error) self->finish(false);
        });
        readUpTo(proxy::kFixedLength);
    }

  private:
    // bytes_ grows to `length`, and only the missing tail is read. async_read completes only when
    // that tail is full, so it never reads beyond the header's stated length.
    void readUpTo(std::size_t length) {
        const std::size_t have = bytes_.size();
        bytes_.resize(length);
        net::async_read(socket_, net::buffer(bytes_.data() + have, length - have),
                        [self = shared_from_this()](const boost::system::error_code& error,
                                                    std::size_t) { self->onRead(error); });
    }

    void onRead(const boost::system::error_code& error) {
        // After a timeout, finish closes the socket and the pending read ends here with an error.
        // finish then sees done_ already empty and returns.
        if (error) return finish(false);
        const ParseResult header = proxy::parseHeader(bytes_);
        switch (header.status) {
            case ParseResult::Status::incomplete:
                return readUpTo(header.length);
            case ParseResult::Status::invalid:
                return finish(false);
            case ParseResult::Status::complete:
                source_ = header.source;
                return finish(true);
        }
    }

    void finish(bool valid) {
        if (!done_) return;
        timer_.cancel();
        boost::system::error_code ignored;
        std::optional<ip::address> client;
        if (valid) {
            // A complete header with no source (a LOCAL check) takes the balancer's own address
            // from the socket.
            client =
                source_ ? plain(source_->address()) : socket_.remote_endpoint(ignored).address();
        }
        // If remote_endpoint fails, ignored is set, and the header is treated as failed.
        if (!client || ignored) {
            client.reset();
            socket_.close(ignored);
        }
        // done_ is cleared before the call, so any completion that arrives later returns early in
        // finish.
        std::exchange(done_, nullptr)(std::move(socket_), client);
    }

    Socket socket_;
    net::steady_timer timer_;
    ProxyHeaderDone done_;
    std::vector<std::uint8_t> bytes_;
    std::optional<ip::tcp::endpoint> source_;
};

}  // namespace

bool isBalancer(const std::vector<ip::address>& balancers, const ip::address& peer) {
    return std::find(balancers.begin(), balancers.end(), plain(peer)) != balancers.end();
}

void readProxyHeader(Socket socket, std::chrono::steady_clock::duration timeout,
                     ProxyHeaderDone done) {
    std::make_shared<HeaderReader>(std::move(socket), std::move(done))->start(timeout);
}

}  // namespace bexel::relay::transport
