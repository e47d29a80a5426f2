#pragma once

#include "relay/settings.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace bexel::relay {

// The relay's network side: TLS listener, HTTP routing (/healthz, 404), WebSocket sessions
// feeding the hub, the operators' port, signals and graceful stop.
class Server {
  public:
    explicit Server(Settings settings);
    ~Server();

    // Loads the certificate and key and starts listening. A one-line error when either fails;
    // `fileError` tells a configuration fault (unreadable files) from a network one.
    struct OpenError {
        std::string message;
        bool fileError = false;
    };
    std::optional<OpenError> open();

    // "ADDRESS:PORT" as bound, IPv6 in brackets; valid after open().
    std::string localEndpoint() const;
    // The same for the operators' port, when there is one.
    std::optional<std::string> metricsEndpoint() const;

    // Serves until SIGTERM or SIGINT (SIGHUP reloads the TLS files), then closes every
    // connection and returns.
    void run();

  private:
    void limitConnectionsToOpenFiles();

    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace bexel::relay
