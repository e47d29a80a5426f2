#pragma once

#include "relay/transport/io_thread.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <atomic>
#include <optional>
#include <string>

namespace bexel::relay::transport {

// Accepts connections, admits them by the connection limits and hands each to the next I/O
// thread in turn. This is where a connection's remote address is first known: checks that must
// come before TLS belong in onAccept. A connection from a balancer named in the settings first
// tells the client's address in a PROXY header, and goes by that address from then on.
class Listener {
  public:
    // Runs on `io`; the server's threads serve the connections.
    Listener(boost::asio::io_context& io, ServerParts server);

    // Binds and listens; an error line when that fails.
    std::optional<std::string> open(const boost::asio::ip::tcp::endpoint& endpoint);
    boost::asio::ip::tcp::endpoint localEndpoint() const;

    // New connections get this TLS context; those already open keep theirs.
    void useTls(TlsContext tls) { tls_ = std::move(tls); }

    void start() { accept(); }
    void close();

  private:
    void accept();
    void onAccept(const boost::system::error_code& error, Socket socket);
    // On `thread`, which serves the connection if the limits let it in.
    void admit(IoThread& thread, Socket socket, const TlsContext& tls,
               const boost::asio::ip::address& remote);

    ServerParts server_;
    boost::asio::ip::tcp::acceptor acceptor_;
    boost::asio::steady_timer retryTimer_;
    TlsContext tls_;
    std::size_t next_ = 0;             // the thread for the next connection
    std::atomic<bool> closed_{false};  // read where PROXY headers end, on the I/O threads
};

}  // namespace bexel::relay::transport
