#pragma once

#include <QProcess>
#include <QString>

namespace bexel::testing {

class TestCerts;

// The real bexel-relay from the build's dist folder, on 127.0.0.1 with the test certificates.
class RealRelay {
  public:
    static QString program();  // empty when the relay was not built
    ~RealRelay() { stop(); }

    // Starts it and waits for its "listening on 127.0.0.1:PORT" line. Port 0 picks a free one;
    // a given port is retried for a while, as the previous run's sockets may still hold it.
    bool start(const TestCerts& certs, int port = 0);
    // The same with another certificate and key.
    bool start(const QString& cert, const QString& key, int port = 0);
    // SIGTERM; its exit code, or -1 when it crashed or did not end in time.
    int stop();

    // What it wrote to stderr so far.
    QString errors() { return QString::fromUtf8(process_.readAllStandardError()); }

    int port() const { return port_; }
    QString endpoint() const { return QStringLiteral("wss://127.0.0.1:%1/v1/ws").arg(port_); }

  private:
    bool startOnce(const QString& cert, const QString& key, int port);

    QProcess process_;
    int port_ = 0;
};

}  // namespace bexel::testing
