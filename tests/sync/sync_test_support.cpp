/*
 * Helpers that let the sync tests drive Qt's event loop. ensureApp creates one process-wide
 * QCoreApplication, and waitUntil and runFor pump events in short slices until a condition holds
 * or a deadline passes. TestCerts and makeCert run shell scripts that write certificate files, and
 * serverTls reads a TestCerts pair back into a TLS set-up. ensureApp has to run before the loop
 * helpers, since QEventLoop and QTimer need the application object.
 */
#include "sync_test_support.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QTimer>

namespace bexel::testing {

// argc and argv are static because QCoreApplication keeps references to them for its whole life.
// The application is never deleted here, so a later call only finds it and makes nothing.
void ensureApp() {
    static int argc = 1;
    static char name[] = "sync_tests";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
}

namespace {

// Sleeps in the event loop instead of spinning.
void runEventsBriefly() {
    // A 5 ms single shot quits the nested loop, so each call handles pending events and timers
    // while blocking instead of spinning.
    QEventLoop loop;
    QTimer::singleShot(5, &loop, &QEventLoop::quit);
    loop.exec();
}

}  // namespace

QString distDir() {
    const QString fromEnvironment = qEnvironmentVariable("BEXEL_DIST");
    return fromEnvironment.isEmpty() ? QStringLiteral(BEXEL_BUILD_DIST) : fromEnvironment;
}

// done is tested before the deadline, so a condition that already holds returns true even with a
// zero deadline. Each miss costs one 5 ms slice, so the wait can run past the deadline by up to
// one slice.
bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds deadline) {
    QDeadlineTimer timer(deadline);
    while (!done()) {
        if (timer.hasExpired()) return false;
        runEventsBriefly();
    }
    return true;
}

void runFor(std::chrono::milliseconds duration) {
    QDeadlineTimer timer(duration);
    while (!timer.hasExpired()) runEventsBriefly();
}

// Without a usable temporary folder, no script runs and ok_ stays false. Otherwise ok_ is true
// only for exit status 0; QProcess::execute returns a negative code when bash cannot start or
// crashes.
TestCerts::TestCerts() {
    if (!dir_.isValid()) return;
    const int code =
        QProcess::execute("bash", {QStringLiteral(BEXEL_MAKE_TEST_CERTS), dir_.path()});
    ok_ = code == 0;
}

bool makeCert(const QString& dir, const QString& name, const QString& subject, const QString& san,
              const QString& signer, const QString& key, const QString& keyUsage) {
    // An empty signer is passed as the word self, while an empty san or key goes through as an
    // empty argument, so the script always gets seven positional arguments.
    return QProcess::execute(
               "bash", {QStringLiteral(BEXEL_MAKE_CERT), dir, name, subject, san,
                        signer.isEmpty() ? QStringLiteral("self") : signer, key, keyUsage}) == 0;
}

std::optional<QSslConfiguration> TestCerts::serverTls() const {
    QFile certFile(cert());
    QFile keyFile(key());
    // A file that opens but holds no valid PEM still yields a configuration, just with a null
    // certificate or key.
    if (!certFile.open(QIODevice::ReadOnly) || !keyFile.open(QIODevice::ReadOnly)) return {};
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificate(QSslCertificate(&certFile, QSsl::Pem));
    // The key is parsed as an elliptic-curve key, so the scripts must produce an EC key for the
    // server to get a usable one.
    tls.setPrivateKey(QSslKey(&keyFile, QSsl::Ec, QSsl::Pem));
    tls.setPeerVerifyMode(QSslSocket::VerifyNone);  // clients carry no certificate
    return tls;
}

}  // namespace bexel::testing
