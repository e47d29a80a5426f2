#include "sync/relay_socket.h"

#include "protocol/model/wire.h"

#include <QSslConfiguration>
#include <QSslSocket>

#include <optional>

namespace bexel {
namespace {

// The longest UTF-8 encoding of kMaxMessageLength UTF-16 code units is three bytes each; anything
// longer is over the limit anyway, so the socket may drop it before buffering it whole.
constexpr quint64 kMaxIncomingBytes = 3 * kMaxMessageLength;

SocketFactory factoryWith(const QSslConfiguration& tls) {
    return [tls] {
        // No origin: the opening handshake carries no extra headers.
        auto socket = std::make_unique<QWebSocket>(QString(), QWebSocketProtocol::VersionLatest);
        socket->setSslConfiguration(tls);
        socket->setMaxAllowedIncomingMessageSize(kMaxIncomingBytes);
        socket->setMaxAllowedIncomingFrameSize(kMaxIncomingBytes);
        return socket;
    };
}

}  // namespace

std::optional<SocketFactory> relaySocketFactory(const QString& extraCaFile) {
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    // The path overload keeps the system roots; the list overload would replace them.
    if (!extraCaFile.isEmpty() && !tls.addCaCertificates(extraCaFile, QSsl::Pem)) {
        return std::nullopt;
    }
    return factoryWith(tls);
}

SocketFactory relaySocketFactoryFromEnvironment() {
    const QString caFile = qEnvironmentVariable(kCaFileVariable);
    if (auto factory = relaySocketFactory(caFile)) return *factory;
    return *relaySocketFactory(QString());
}

}  // namespace bexel
