/*
 * Runs a secure WebSocket server on an ephemeral localhost port. Each accepted socket gets a Peer
 * record that collects its text messages and notes when it disconnects.
 */
#include "test_relay.h"

#include "sync_test_support.h"

#include <QHostAddress>
#include <QSslConfiguration>

namespace bexel::testing {

TestRelay::TestRelay(const TestCerts& certs)
    : server_(QStringLiteral("test relay"), QWebSocketServer::SecureMode) {
    const std::optional<QSslConfiguration> tls = certs.serverTls();
    // With unreadable certificates the server never listens, which listening() then reports as
    // false.
    if (!tls) return;
    server_.setSslConfiguration(*tls);

    connect(&server_, &QWebSocketServer::newConnection, this, [this] {
        while (QWebSocket* socket = server_.nextPendingConnection()) {
            // Parenting ties the socket's lifetime to the relay. Peer holds only a QPointer to it,
            // so a deleted socket reads as null.
            socket->setParent(this);
            auto peer = std::make_unique<Peer>();
            Peer* raw = peer.get();
            raw->socket = socket;
            connect(socket, &QWebSocket::textMessageReceived, this,
                    [raw](const QString& text) { raw->received << text; });
            connect(socket, &QWebSocket::disconnected, this, [raw] { raw->closed = true; });
            peers_.push_back(std::move(peer));
        }
    });
    // Port 0 lets the system pick a free port, which endpoint() reads back.
    server_.listen(QHostAddress::LocalHost, 0);
}

TestRelay::~TestRelay() {
    for (auto& peer : peers_) {
        if (peer->socket) peer->socket->abort();
    }
    server_.close();
}

QString TestRelay::endpoint() const {
    return QStringLiteral("wss://127.0.0.1:%1/v1/ws").arg(server_.serverPort());
}

bool TestRelay::waitForJoin(std::size_t count) {
    // The size check comes first, so the indexed peer exists before its messages are read.
    return waitUntil(
        [&] { return peers_.size() >= count && !peers_[count - 1]->received.isEmpty(); });
}

}  // namespace bexel::testing
