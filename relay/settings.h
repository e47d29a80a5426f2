#pragma once

#include "relay/budget/message_budget.h"
#include "relay/cluster/redis_address.h"
#include "relay/hub.h"

#include <boost/asio/ip/address.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace bexel::relay {

struct Settings {
    std::string listenAddress;  // numeric IPv4 or IPv6
    std::uint16_t listenPort = 0;
    std::string certFile;
    std::string keyFile;
    std::string path = "/v1/ws";
    // The operators' port for /healthz and /metrics; an empty address turns it off.
    std::string metricsAddress = "127.0.0.1";
    std::uint16_t metricsPort = 9464;
    unsigned threads = 0;  // 0: one per core
    Limits limits;
    MessageLimits messages;
    std::size_t maxConnections = 100000;
    std::size_t maxConnectionsPerAddress = 256;  // 0: no limit
    // Connections that have not joined yet: in total, and per address.
    std::size_t maxPending = 4096;
    std::size_t maxPendingPerAddress = 64;
    // Connection attempts per source address.
    double connectRate = 10;
    double connectBurst = 100;
    std::size_t sendQueue = 64;  // messages waiting for a slow reader
    std::chrono::seconds joinTimeout{10};
    std::chrono::seconds idleTimeout{60};  // silence before the relay gives up on a peer
    bool quiet = false;
    // A cluster node when set; a single node otherwise.
    std::optional<cluster::RedisAddress> redis;
    std::chrono::seconds presenceTtl{10};
    // Balancers whose connections start with a PROXY v2 header naming the client.
    std::vector<boost::asio::ip::address> proxyFrom;

    bool operator==(const Settings&) const = default;
};

struct HelpRequested {};
// --print-pin: the pin of the certificate in this file, for invite links; nothing is served.
struct PinRequested {
    std::string certFile;
};
struct SettingsError {
    std::string message;
};
using ParsedSettings = std::variant<Settings, HelpRequested, PinRequested, SettingsError>;

// Reads flags, each also taken from an environment variable (BEXEL_RELAY_ and the flag's name
// in upper case with underscores); a flag on the command line wins. `env` looks a name up.
ParsedSettings parseSettings(
    const std::vector<std::string>& args,
    const std::function<std::optional<std::string>(const std::string&)>& env);

std::string helpText();

}  // namespace bexel::relay
