#pragma once

#include <QCoreApplication>
#include <QSslConfiguration>
#include <QString>
#include <QTemporaryDir>

#include <chrono>
#include <functional>
#include <optional>

namespace bexel::testing {

// The one application object the Qt event loop needs.
void ensureApp();

// The runnable layout of this build: $BEXEL_DIST, else the folder this test was built for.
QString distDir();

// Runs the event loop until `done` holds or the deadline passes; whether it held.
bool waitUntil(const std::function<bool()>& done,
               std::chrono::milliseconds deadline = std::chrono::seconds(10));

// Runs the event loop for a while, for things that must not happen.
void runFor(std::chrono::milliseconds duration);

// A throw-away CA and server certificate for 127.0.0.1, made by tests/support/make_test_certs.sh.
class TestCerts {
  public:
    TestCerts();
    bool ok() const { return ok_; }
    QString ca() const { return dir_.filePath("ca.pem"); }
    QString cert() const { return dir_.filePath("server.pem"); }
    QString key() const { return dir_.filePath("server-key.pem"); }
    // A server's TLS set-up with this certificate and key, asking clients for none; nothing when
    // the files cannot be read.
    std::optional<QSslConfiguration> serverTls() const;

  private:
    QTemporaryDir dir_;
    bool ok_ = false;
};

// One server certificate made by tests/support/make_cert.sh in `dir`: NAME.pem, NAME-key.pem and
// NAME.pin. `subject` as "/CN=127.0.0.1"; `san` as "IP:127.0.0.1,DNS:localhost", or empty for
// none; `signer` a folder with ca.pem and ca-key.pem, or empty for a self-signed one; `key` an
// existing key to certify again, or empty for a fresh one.
bool makeCert(const QString& dir, const QString& name, const QString& subject, const QString& san,
              const QString& signer = {}, const QString& key = {},
              const QString& keyUsage = QStringLiteral("serverAuth"));

}  // namespace bexel::testing
