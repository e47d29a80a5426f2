#pragma once

#include <QString>
#include <QWebSocket>

#include <functional>
#include <memory>
#include <optional>

namespace bexel {

// The environment variable naming a PEM file of extra trusted certificates (self-hosted relays,
// tests).
inline constexpr const char* kCaFileVariable = "BEXEL_CA_FILE";

// Makes the socket of one connection attempt, not yet opened.
using SocketFactory = std::function<std::unique_ptr<QWebSocket>()>;

// Sockets that trust the system's roots plus the certificates in `extraCaFile` (when not empty).
// Certificate verification stays on. Nothing when the file holds no readable certificate.
std::optional<SocketFactory> relaySocketFactory(const QString& extraCaFile);

// Sockets that trust the system's roots plus the file named by BEXEL_CA_FILE, when set. A file
// that cannot be read adds nothing: connections to relays it would vouch for then fail their
// TLS check like any other untrusted one.
SocketFactory relaySocketFactoryFromEnvironment();

}  // namespace bexel
