#pragma once

#include "protocol/model/pin.h"
#include "protocol/websocket/client_reader.h"

#include <QObject>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace bexel {

// The environment variable naming a PEM file of extra trusted certificates (self-hosted relays,
// tests).
inline constexpr const char* kCaFileVariable = "BEXEL_CA_FILE";

// One WebSocket connection to a relay over TLS: the upgrade, text messages both ways, pings, and
// the closing handshake. Any fault of the relay (a refused or wrong upgrade, a frame a server may
// not send, invalid UTF-8, a binary message, one over the size limit) ends the connection.
//
// Runs on one thread's event loop. Every way the connection ends, except `abort`, is reported
// once through `disconnected`. A failed connection still sends its close frame and ends TCP after
// `disconnected`, within the close limit; `letGo` lets it do so on its own.
class RelaySocket : public QObject {
    Q_OBJECT

  public:
    // How long a close may wait for the relay's close and the end of TCP before it cuts the
    // connection.
    static constexpr std::chrono::milliseconds kCloseLimit{5'000};
    // The longest message taken, in bytes: the longest UTF-8 form of 4096 UTF-16 code units.
    // Whoever reads the texts checks their length in characters.
    static constexpr std::size_t kMaxMessageBytes = 3 * 4096;
    // The most bytes of text frames that may wait to be written: a relay that reads nothing
    // cannot grow our memory. Control frames add at most one pong and one close on top.
    static constexpr std::size_t kMaxQueuedBytes = 64 * 1024;

    explicit RelaySocket(const QSslConfiguration& tls,
                         std::chrono::milliseconds closeLimit = kCloseLimit,
                         QObject* parent = nullptr);
    ~RelaySocket() override;

    // The relay's key to trust when its chain does not verify; set before `open`.
    void setPin(std::optional<Pin> pin) { pin_ = pin; }

    // Starts opening a wss:// URL: TCP, TLS verified against the configuration's roots with the
    // URL's host as the server name (or, failing that, the leaf's key against the pin), then the
    // upgrade. Ends in `opened` or `disconnected`.
    void open(const QUrl& url);

    // Hands one text message to the connection; false unless it is open and the message fits
    // into the send queue.
    bool sendText(std::string_view utf8);

    // Sends a ping; the relay's answer comes as `pong`.
    void ping();

    // Leaves: a close frame without a status code, then a wait of at most `kCloseLimit` for the
    // relay's close, after which TLS and TCP end. Ends in `disconnected`. Before the upgrade it
    // just cuts.
    void close();

    // Cuts the connection at once, without a close frame and without `disconnected`.
    void abort();

    // The owner is done with the socket: it ends its connection on its own and then deletes
    // itself. An open one leaves as `close` does; one that is closing or has failed finishes
    // sending its close frame and ends TCP; any other is cut. Within the close limit in all.
    void letGo();

    bool isOpen() const { return state_ == State::open; }

    // Bytes handed to the connection and not yet to the system.
    std::size_t queuedBytes() const;

  signals:
    void opened();
    void textReceived(const QString& text);
    void pong();
    // The connection ended; `reason` says how, in a few English words.
    void disconnected(const QString& reason);

  private:
    enum class State { idle, opening, open, closing, closed };

    void onReadable();
    void onSslErrors(const QList<QSslError>& errors);
    void onEncrypted();
    void onTransportEnded(const QString& reason);
    // Handles one event of the reader; false when reading must stop.
    bool handle(const websocket::ClientReader::Event& event);
    void sendFrame(websocket::Opcode opcode, std::string_view payload);
    void fail(std::uint16_t code, const QString& reason);
    void endTransport();
    void flushPong();
    void finish(const QString& reason);
    void cut(const QString& reason);
    void finishLater(const QString& reason);

    QSslSocket socket_;
    State state_ = State::idle;
    std::string request_;  // the upgrade, sent once TLS is up
    std::optional<websocket::ClientReader> reader_;
    std::string inbox_;  // read and not yet taken by the reader
    bool closeSent_ = false;
    bool lettingGo_ = false;
    // The answer to the latest ping, while earlier writes still wait (RFC 6455, section 5.5.3).
    std::optional<std::string> owedPong_;
    QString closeReason_;  // what `disconnected` says once the closing handshake ends
    std::chrono::milliseconds closeLimit_;
    QTimer closeTimer_;
    std::optional<Pin> pin_;
    bool pinAccepted_ = false;  // the leaf was taken for its key, not for its chain and name
    QString host_;
};

// Makes the socket of one connection attempt, not yet opened.
using SocketFactory = std::function<std::unique_ptr<RelaySocket>()>;

// Sockets that trust the system's roots plus the certificates in `extraCaFile` (when not empty).
// Certificate verification stays on. Nothing when the file holds no readable certificate.
std::optional<SocketFactory> relaySocketFactory(const QString& extraCaFile);

// Sockets that trust the system's roots plus the file named by BEXEL_CA_FILE, when set. A file
// that cannot be read adds nothing: connections to relays it would vouch for then fail their
// TLS check like any other untrusted one.
SocketFactory relaySocketFactoryFromEnvironment();

}  // namespace bexel
