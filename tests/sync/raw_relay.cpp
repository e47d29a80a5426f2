/*
 * A hand-driven TLS WebSocket server for tests. The constructor listens on a free local port and
 * adopts each new connection as the current peer, whose bytes collect in received_. waitForRequest
 * parses the upgrade request and cuts it off, so afterwards received_ holds only the client's
 * frames, which frames() re-reads from the start on every call. write, stopReading and end act on
 * the current peer, and the signal handlers ignore a connection that a newer one has replaced.
 */
#include "raw_relay.h"

#include "protocol/websocket/handshake.h"
#include "sync_test_support.h"

#include <QHostAddress>

#include <algorithm>
#include <cctype>
#include <optional>

namespace bexel::testing {

namespace ws = bexel::websocket;
using namespace std::chrono_literals;

RawRelay::RawRelay(const TestCerts& certs) {
    const std::optional<QSslConfiguration> tls = certs.serverTls();
    // Without a server TLS configuration the server never listens, so url() carries port 0.
    if (!tls) return;
    server_.setSslConfiguration(*tls);
    QObject::connect(&server_, &QTcpServer::pendingConnectionAvailable, [this] {
        // A new connection becomes the current peer and clears what the last one left in received_
        // and ended_.
        peer_ = qobject_cast<QSslSocket*>(server_.nextPendingConnection());
        received_.clear();
        ended_ = false;
        QSslSocket* peer = peer_;
        // The server is the context: the connections end before the server deletes its sockets.
        QObject::connect(peer, &QSslSocket::readyRead, &server_, [this, peer] {
            if (peer == peer_) readAll();
        });
        QObject::connect(peer, &QSslSocket::disconnected, &server_, [this, peer] {
            if (peer != peer_) return;
            // Takes any bytes still buffered before marking the end, so received() is complete
            // once ended() is true.
            readAll();
            ended_ = true;
        });
    });
    server_.listen(QHostAddress::LocalHost, 0);
}

QUrl RawRelay::url() const {
    return QUrl(QStringLiteral("wss://127.0.0.1:%1/v1/ws").arg(server_.serverPort()));
}

void RawRelay::readAll() {
    // While reading is stopped, bytes stay in the socket; resumeReading pulls them in.
    if (reading_ && peer_) received_ += peer_->readAll().toStdString();
}

bool RawRelay::waitForRequest() {
    if (!waitUntil([&] { return hasRequest(); })) return false;
    const std::size_t end = received_.find("\r\n\r\n");
    std::string_view head(received_.data(), end);
    requestLine = std::string(head.substr(0, head.find("\r\n")));
    // Drops the request line and its CRLF; std::min keeps remove_prefix in range on the last line.
    head.remove_prefix(std::min(head.size(), requestLine.size() + 2));
    while (!head.empty()) {
        const std::string_view line = head.substr(0, head.find("\r\n"));
        std::string name(line.substr(0, line.find(':')));
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        std::string_view value = line.substr(line.find(':') + 1);
        while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
        // A repeated header keeps only its last value.
        headers[name] = std::string(value);
        head.remove_prefix(std::min(head.size(), line.size() + 2));
    }
    // Removes the head plus the 4-byte blank line, leaving only bytes sent after the upgrade
    // request.
    received_.erase(0, end + 4);
    return true;
}

std::string RawRelay::accept() const {
    return ws::acceptFor(headers.at("sec-websocket-key"));
}

std::string RawRelay::switching() const {
    return "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
           "Sec-WebSocket-Accept: " +
           accept() + "\r\n\r\n";
}

void RawRelay::write(const std::string& bytes, std::size_t piece) {
    for (std::size_t offset = 0; offset < bytes.size() && peer_;) {
        // With piece 0 everything goes in one write; with 10 bytes and piece 4 the writes are 4, 4
        // and 2 bytes.
        const std::size_t n = piece ? std::min(piece, bytes.size() - offset) : bytes.size();
        peer_->write(bytes.data() + offset, static_cast<qint64>(n));
        peer_->flush();
        offset += n;
        if (piece) runFor(2ms);
    }
}

std::vector<ws::FrameSeen> RawRelay::frames() const {
    // Parses from offset 0, so frames already seen are read again; frames are capped at 1 << 20
    // bytes.
    return ws::readInPieces(received_, 0, ws::Sender::client, 1 << 20).events;
}

bool RawRelay::waitForFrames(std::size_t count) {
    return waitUntil([&] { return frames().size() >= count; });
}

void RawRelay::stopReading() {
    reading_ = false;
    peer_->setReadBufferSize(1);  // Qt stops taking bytes from the system
}

void RawRelay::resumeReading() {
    reading_ = true;
    peer_->setReadBufferSize(0);
    readAll();
}

qint64 RawRelay::unsent() const {
    return peer_ ? peer_->bytesToWrite() + peer_->encryptedBytesToWrite() : 0;
}

bool RawRelay::waitForEnd() {
    return waitUntil([&] { return ended_; });
}

}  // namespace bexel::testing
