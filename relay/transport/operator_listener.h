#pragma once

#include "relay/metrics.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

namespace bexel::relay::transport {

// The operators' port: plain HTTP with /healthz and /metrics, one request per connection. Kept
// apart from the client port (and on loopback unless moved), so what the metrics tell stays with
// the operators and a crowded client port does not hide the relay's health. A few connections at
// a time, each with a short deadline.
class OperatorListener {
  public:
    OperatorListener(boost::asio::io_context& io, const Metrics& metrics);
    ~OperatorListener();

    std::optional<std::string> open(const boost::asio::ip::tcp::endpoint& endpoint);
    boost::asio::ip::tcp::endpoint localEndpoint() const;
    void start();
    void close();

  private:
    class Exchange;
    void accept();

    const Metrics& metrics_;
    boost::asio::ip::tcp::acceptor acceptor_;
    boost::asio::steady_timer retryTimer_;
    std::shared_ptr<std::size_t> open_;  // exchanges in progress, shared with them
    bool closed_ = false;
};

}  // namespace bexel::relay::transport
