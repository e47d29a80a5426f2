#include "sync/relay_socket.h"

#include "protocol/websocket/handshake.h"
#include "sync/peer_check.h"

#include <QRandomGenerator>

#include <utility>

namespace bexel {
namespace {

using websocket::ClientReader;
using websocket::Opcode;

constexpr int kWssPort = 443;

// Masking keys and the handshake nonce come from the system's random source, as RFC 6455 asks
// (unpredictable, so a peer cannot steer the bytes on the wire).
websocket::MaskKey freshMask() {
    const quint32 bits = QRandomGenerator::system()->generate();
    return {static_cast<std::uint8_t>(bits >> 24), static_cast<std::uint8_t>(bits >> 16),
            static_cast<std::uint8_t>(bits >> 8), static_cast<std::uint8_t>(bits)};
}

std::string freshKey() {
    websocket::KeyNonce nonce{};
    for (std::size_t i = 0; i < nonce.size(); i += 4) {
        const websocket::MaskKey bits = freshMask();
        std::copy(bits.begin(), bits.end(), nonce.begin() + static_cast<std::ptrdiff_t>(i));
    }
    return websocket::makeKey(nonce);
}

// The Host header: the URL's host (IPv6 literals in brackets), with the port unless it is 443.
std::string hostHeader(const QString& host, int port) {
    const bool ipv6 = host.contains(u':');
    QString header = ipv6 ? QStringLiteral("[%1]").arg(host) : host;
    if (port != kWssPort) header += QStringLiteral(":%1").arg(port);
    return header.toStdString();
}

QString closeText(std::uint16_t code) {
    return code ? QStringLiteral("Closed by the relay (%1)").arg(code)
                : QStringLiteral("Closed by the relay");
}

}  // namespace

RelaySocket::RelaySocket(const QSslConfiguration& tls, std::chrono::milliseconds closeLimit,
                         QObject* parent)
    : QObject(parent), closeLimit_(closeLimit) {
    socket_.setSslConfiguration(tls);
    closeTimer_.setSingleShot(true);
    connect(&closeTimer_, &QTimer::timeout, this,
            [this] { cut(QStringLiteral("Close timed out")); });
    connect(&socket_, &QSslSocket::sslErrors, this, &RelaySocket::onSslErrors);
    connect(&socket_, &QSslSocket::encrypted, this, &RelaySocket::onEncrypted);
    connect(&socket_, &QSslSocket::readyRead, this, &RelaySocket::onReadable);
    connect(&socket_, &QSslSocket::errorOccurred, this,
            [this] { onTransportEnded(socket_.errorString()); });
    connect(&socket_, &QSslSocket::disconnected, this,
            [this] { onTransportEnded(QStringLiteral("Connection closed")); });
    // Written bytes make room for an owed pong.
    connect(&socket_, &QSslSocket::bytesWritten, this, &RelaySocket::flushPong);
    connect(&socket_, &QSslSocket::encryptedBytesWritten, this, &RelaySocket::flushPong);
    connect(&socket_, &QAbstractSocket::stateChanged, this,
            [this](QAbstractSocket::SocketState state) {
                if (state == QAbstractSocket::UnconnectedState && lettingGo_) deleteLater();
            });
}

RelaySocket::~RelaySocket() {
    // What the socket reports while it is torn down concerns nobody.
    state_ = State::closed;
    QObject::disconnect(&socket_, nullptr, this, nullptr);
}

void RelaySocket::open(const QUrl& url) {
    if (state_ != State::idle) return;
    state_ = State::opening;
    if (url.scheme() != QStringLiteral("wss") || url.host().isEmpty()) {
        finishLater(QStringLiteral("Not a wss URL"));
        return;
    }
    const QString host = url.host(QUrl::FullyEncoded);
    host_ = host;
    const int port = url.port(kWssPort);
    QString target = url.path(QUrl::FullyEncoded);
    if (target.isEmpty()) target = QStringLiteral("/");
    if (url.hasQuery()) target += u'?' + url.query(QUrl::FullyEncoded);

    const std::string key = freshKey();
    request_ = websocket::upgradeRequest(hostHeader(host, port), target.toStdString(), key);
    reader_.emplace(key, kMaxMessageBytes);
    // The host is also the name the certificate must carry, and the SNI.
    socket_.connectToHostEncrypted(host, static_cast<quint16>(port));
}

bool RelaySocket::sendText(std::string_view utf8) {
    if (state_ != State::open || queuedBytes() + utf8.size() > kMaxQueuedBytes) return false;
    sendFrame(Opcode::text, utf8);
    return socket_.state() == QAbstractSocket::ConnectedState;
}

void RelaySocket::ping() {
    if (state_ == State::open) sendFrame(Opcode::ping, {});
}

void RelaySocket::close() {
    switch (state_) {
        case State::idle:
        case State::opening:
            cut(QStringLiteral("Closed"));
            return;
        case State::open:
            owedPong_.reset();
            sendFrame(Opcode::close, {});  // leaving: no status code
            closeSent_ = true;
            closeReason_ = QStringLiteral("Closed");
            state_ = State::closing;
            closeTimer_.start(closeLimit_);
            return;
        case State::closing:
        case State::closed:
            return;
    }
}

void RelaySocket::abort() {
    state_ = State::closed;
    closeTimer_.stop();
    socket_.abort();
}

void RelaySocket::letGo() {
    lettingGo_ = true;
    if (state_ == State::open) {
        close();
    } else if (state_ == State::idle || state_ == State::opening) {
        cut(QStringLiteral("Closed"));
    } else if (state_ == State::closed && !closeTimer_.isActive()) {
        closeTimer_.start(closeLimit_);  // whatever the transport still does gets this long
    }
    if (socket_.state() == QAbstractSocket::UnconnectedState) deleteLater();
}

std::size_t RelaySocket::queuedBytes() const {
    return static_cast<std::size_t>(socket_.bytesToWrite() + socket_.encryptedBytesToWrite());
}

// A chain that does not verify is taken only for a leaf whose key matches the pin, and then only
// when nothing else is wrong with it.
void RelaySocket::onSslErrors(const QList<QSslError>& errors) {
    if (!pin_ || !onlyChainOrNameErrors(errors)) return;
    if (pinOf(socket_.peerCertificate()) != pin_) return;
    pinAccepted_ = true;
    socket_.ignoreSslErrors(errors);
}

void RelaySocket::onEncrypted() {
    if (state_ != State::opening) return;
    // Qt also takes the common name of a certificate whose SANs name another host.
    if (!pinAccepted_ && !certificateNamesHost(socket_.peerCertificate(), host_)) {
        cut(QStringLiteral("Certificate not for %1").arg(host_));
        return;
    }
    socket_.write(request_.data(), std::ssize(request_));
}

void RelaySocket::onReadable() {
    if (state_ == State::closed || !reader_) {
        socket_.readAll();  // a failed connection reads no further frame
        return;
    }
    inbox_.append(socket_.readAll().toStdString());
    std::span<char> input(inbox_);
    for (;;) {
        const ClientReader::Event event = reader_->next(input);
        if (event.kind == ClientReader::Kind::needMore || !handle(event)) break;
    }
    if (state_ == State::closed) {
        std::string().swap(inbox_);
        return;
    }
    inbox_.erase(0, inbox_.size() - input.size());
    if (inbox_.empty()) {
        std::string().swap(inbox_);  // an idle connection holds no buffer
        reader_->releaseMemory();
    }
}

bool RelaySocket::handle(const ClientReader::Event& event) {
    switch (event.kind) {
        case ClientReader::Kind::needMore:
            return true;
        case ClientReader::Kind::opened:
            state_ = State::open;
            emit opened();
            return state_ == State::open;
        case ClientReader::Kind::refused:
            cut(QStringLiteral("Upgrade refused: %1").arg(QString::fromUtf8(event.payload)));
            return false;
        case ClientReader::Kind::text:
            // While leaving, what still arrives is of no use.
            if (state_ == State::open) {
                emit textReceived(
                    QString::fromUtf8(event.payload.data(), std::ssize(event.payload)));
            }
            return state_ == State::open || state_ == State::closing;
        case ClientReader::Kind::binary:
            fail(websocket::closecode::unsupportedData, QStringLiteral("Binary frame"));
            return false;
        case ClientReader::Kind::ping:
            if (state_ == State::open) {
                owedPong_ = std::string(event.payload);
                flushPong();
            }
            return true;
        case ClientReader::Kind::pong:
            if (state_ == State::open) emit pong();
            return state_ == State::open || state_ == State::closing;
        case ClientReader::Kind::close:
            if (!closeSent_) {
                // Answered with the relay's own code; the relay then ends TCP.
                owedPong_.reset();
                sendFrame(Opcode::close,
                          event.code ? websocket::closePayload(event.code) : std::string());
                closeSent_ = true;
                closeReason_ = closeText(event.code);
                state_ = State::closing;
                closeTimer_.start(closeLimit_);
            }
            // Both close frames are out. TLS's close and TCP's end follow, so a relay that waits
            // for them, as a TLS server may, does not wait out its limit.
            socket_.disconnectFromHost();
            return false;
        case ClientReader::Kind::fail:
            fail(event.code, event.code == websocket::closecode::invalidPayload
                                 ? QStringLiteral("Invalid UTF-8")
                             : event.code == websocket::closecode::tooBig
                                 ? QStringLiteral("Message too big")
                                 : QStringLiteral("Protocol error"));
            return false;
    }
    return false;
}

void RelaySocket::sendFrame(Opcode opcode, std::string_view payload) {
    std::string frame;
    websocket::appendFrame(frame, opcode, payload, freshMask());
    socket_.write(frame.data(), std::ssize(frame));
}

// A pong goes out only when nothing else waits, so a relay that pings and reads nothing makes us
// hold one pong, with the latest payload, and not one per ping.
void RelaySocket::flushPong() {
    if (!owedPong_ || queuedBytes() > 0 || state_ != State::open) return;
    const std::string payload = std::move(*owedPong_);
    owedPong_.reset();
    sendFrame(Opcode::pong, payload);
}

// Fails the connection (RFC 6455, section 7.1.7): the close frame says why, and TCP ends without
// waiting for an answer. No further frame is read or sent.
void RelaySocket::fail(std::uint16_t code, const QString& reason) {
    owedPong_.reset();
    if (!closeSent_) sendFrame(Opcode::close, websocket::closePayload(code));
    closeSent_ = true;
    finish(reason);
    endTransport();
}

// TLS's close and TCP's end follow the frames already queued; a transport that has not ended
// within the close limit is cut.
void RelaySocket::endTransport() {
    if (socket_.state() == QAbstractSocket::UnconnectedState) return;
    // What the relay sent beyond the fault is dropped now: bytes left unread when the socket
    // closes would make the system answer with a reset.
    socket_.readAll();
    socket_.disconnectFromHost();
    if (socket_.state() != QAbstractSocket::UnconnectedState) closeTimer_.start(closeLimit_);
}

void RelaySocket::onTransportEnded(const QString& reason) {
    if (state_ == State::closed) return;
    // The end of TCP is how a closing handshake ends.
    finish(state_ == State::closing ? closeReason_ : reason);
    endTransport();  // after an error the socket may still be half up
}

void RelaySocket::finish(const QString& reason) {
    if (state_ == State::closed) return;
    state_ = State::closed;
    closeTimer_.stop();
    emit disconnected(reason);
}

// Ends the connection at once. What the socket reports as it goes is already answered.
void RelaySocket::cut(const QString& reason) {
    finish(reason);
    socket_.abort();
}

void RelaySocket::finishLater(const QString& reason) {
    QMetaObject::invokeMethod(
        this, [this, reason] { finish(reason); }, Qt::QueuedConnection);
}

std::optional<SocketFactory> relaySocketFactory(const QString& extraCaFile) {
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    // The path overload keeps the system roots; the list overload would replace them.
    if (!extraCaFile.isEmpty() && !tls.addCaCertificates(extraCaFile, QSsl::Pem)) {
        return std::nullopt;
    }
    return [tls] { return std::make_unique<RelaySocket>(tls); };
}

SocketFactory relaySocketFactoryFromEnvironment() {
    const QString caFile = qEnvironmentVariable(kCaFileVariable);
    if (auto factory = relaySocketFactory(caFile)) return *factory;
    return *relaySocketFactory(QString());
}

}  // namespace bexel
