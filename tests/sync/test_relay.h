#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWebSocket>
#include <QWebSocketServer>

#include <memory>
#include <vector>

namespace bexel::testing {

class TestCerts;

// A relay the test drives by hand over TLS on 127.0.0.1: it accepts connections, records what
// each sends, and sends whatever the test tells it to, well-formed or not.
class TestRelay : public QObject {
    Q_OBJECT

  public:
    struct Peer {
        QPointer<QWebSocket> socket;
        QStringList received;
        bool closed = false;
    };

    explicit TestRelay(const TestCerts& certs);
    ~TestRelay() override;

    bool listening() const { return server_.isListening(); }
    QString endpoint() const;

    // Holds new connections back in the kernel's queue (their openings stall) until resumed.
    void pause() { server_.pauseAccepting(); }
    void resume() { server_.resumeAccepting(); }

    const std::vector<std::unique_ptr<Peer>>& peers() const { return peers_; }
    Peer& last() { return *peers_.back(); }

    // Waits for the `count`-th connection, then for its first message (the join).
    bool waitForJoin(std::size_t count = 1);

    void send(const QString& text) { last().socket->sendTextMessage(text); }
    void sendBinary(const QByteArray& data) { last().socket->sendBinaryMessage(data); }
    void dropLast() { last().socket->abort(); }

  private:
    QWebSocketServer server_;
    std::vector<std::unique_ptr<Peer>> peers_;
};

}  // namespace bexel::testing
