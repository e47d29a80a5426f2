/*
 * Accepts client connections one at a time and hands each to the I/O threads in turn. Each
 * accepted socket is created on the io_context of the thread that will serve it. A connection from
 * a configured balancer first goes through readProxyHeader, and its admission then runs on that
 * thread. Every other connection is admitted here straight away. admit checks the connection
 * table's limits, and either passes the socket to IoThread::adopt or closes it and counts the
 * refusal. close() sets closed_, which ends the accept loop and turns away connections whose PROXY
 * header finishes later.
 */
#include "relay/transport/listener.h"

#include "relay/log.h"
#include "relay/transport/acceptor.h"
#include "relay/transport/proxy_accept.h"

#include <chrono>

namespace bexel::relay::transport {

namespace net = boost::asio;
using tcp = net::ip::tcp;
using namespace std::chrono_literals;

namespace {

// As long as a TLS handshake may take.
constexpr auto kProxyHeaderTimeout = 10s;

}  // namespace

Listener::Listener(net::io_context& io, ServerParts server)
    : server_(server), acceptor_(io), retryTimer_(io) {}

std::optional<std::string> Listener::open(const tcp::endpoint& endpoint) {
    return openAcceptor(acceptor_, endpoint);
}

tcp::endpoint Listener::localEndpoint() const {
    boost::system::error_code ignored;
    return acceptor_.local_endpoint(ignored);
}

void Listener::close() {
    closed_ = true;
    boost::system::error_code ignored;
    acceptor_.close(ignored);
    retryTimer_.cancel();
}

// next_ is read here and advanced only in onAccept, after that method picks the same index again.
// So the thread whose context made the socket is the thread that serves it.
void Listener::accept() {
    // The socket is made on the thread that will serve it.
    IoThread& thread = *server_.threads[next_];
    acceptor_.async_accept(thread.io(),
                           [this](const boost::system::error_code& error, Socket socket) {
                               onAccept(error, std::move(socket));
                           });
}

void Listener::onAccept(const boost::system::error_code& error, Socket socket) {
    // Closing the acceptor cancels the pending accept. Returning without calling accept() ends the
    // loop.
    if (closed_) return;
    if (error) {
        // Typically out of descriptors: pause rather than spin.
        logLine("accept failed: " + error.message());
        // close() cancels this timer, so the wait completes with an error and the loop is not
        // re-armed.
        retryTimer_.expires_after(100ms);
        retryTimer_.async_wait([this](const boost::system::error_code& e) {
            if (!e && !closed_) accept();
        });
        return;
    }
    boost::system::error_code ignored;
    const auto remote = socket.remote_endpoint(ignored);
    // The peer may already have gone. The socket is dropped and accepting goes on, with next_ not
    // advanced.
    if (ignored) return accept();
    IoThread& thread = *server_.threads[next_];
    // Round robin: with three threads, connections go to threads 0, 1, 2, 0, and so on.
    next_ = (next_ + 1) % server_.threads.size();
    if (isBalancer(server_.settings.proxyFrom, remote.address())) {
        // The header is read on the connection's thread; the listener goes on meanwhile.
        readProxyHeader(
            std::move(socket), kProxyHeaderTimeout,
            [this, &thread, tls = tls_](Socket client, std::optional<net::ip::address> address) {
                // readProxyHeader has already closed the socket in this case.
                if (!address) {
                    server_.metrics.refusedProxyHeader.fetch_add(1, std::memory_order_relaxed);
                    return;
                }
                admit(thread, std::move(client), tls, *address);
            });
    } else {
        admit(thread, std::move(socket), tls_, remote.address());
    }
    accept();
}

// For a PROXY connection this runs on `thread` and may finish after close(). The closed_ check
// turns such a late connection away.
void Listener::admit(IoThread& thread, Socket socket, const TlsContext& tls,
                     const net::ip::address& remote) {
    boost::system::error_code ignored;
    if (closed_) {
        socket.close(ignored);
        return;
    }
    // The table judges the connection by the remote address and the hub clock's steady
    // milliseconds. A refused socket is closed at once.
    switch (server_.table.admit(remote, server_.hub.clock().steadyMs())) {
        case ConnectionTable::Admission::overTotal:
            server_.metrics.refusedTotalLimit.fetch_add(1, std::memory_order_relaxed);
            socket.close(ignored);
            break;
        case ConnectionTable::Admission::overAddress:
            server_.metrics.refusedAddressLimit.fetch_add(1, std::memory_order_relaxed);
            socket.close(ignored);
            break;
        case ConnectionTable::Admission::overPending:
            server_.metrics.refusedPendingLimit.fetch_add(1, std::memory_order_relaxed);
            socket.close(ignored);
            break;
        case ConnectionTable::Admission::overRate:
            server_.metrics.refusedRateLimit.fetch_add(1, std::memory_order_relaxed);
            socket.close(ignored);
            break;
        case ConnectionTable::Admission::admitted:
            server_.metrics.connectionsAccepted.fetch_add(1, std::memory_order_relaxed);
            thread.adopt(std::move(socket), tls, remote);
            break;
    }
}

}  // namespace bexel::relay::transport
