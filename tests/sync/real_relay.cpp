#include "real_relay.h"

#include "sync_test_support.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QRegularExpression>

namespace bexel::testing {

QString RealRelay::program() {
    const QString path = distDir() + QStringLiteral("/bexel-relay");
    return QFileInfo(path).isExecutable() ? path : QString();
}

bool RealRelay::start(const TestCerts& certs, int port) {
    return start(certs.cert(), certs.key(), port);
}

bool RealRelay::start(const QString& cert, const QString& key, int port) {
    // A zero-length deadline has already expired, so port 0 gets exactly one attempt; a fixed port
    // is retried every 250 ms for about 20 seconds.
    QDeadlineTimer deadline(std::chrono::seconds(port == 0 ? 0 : 20));
    while (!startOnce(cert, key, port)) {
        if (deadline.hasExpired()) return false;
        runFor(std::chrono::milliseconds(250));
    }
    return true;
}

bool RealRelay::startOnce(const QString& cert, const QString& key, int port) {
    // Separate channels keep stderr out of the line parsed below, and errors() reads it later.
    process_.setProcessChannelMode(QProcess::SeparateChannels);
    process_.setProgram(program());
    process_.setArguments({"--listen", QStringLiteral("127.0.0.1:%1").arg(port), "--metrics-listen",
                           "127.0.0.1:0", "--cert", cert, "--key", key});
    process_.start();
    if (!process_.waitForStarted(5000)) return false;
    const bool listening = waitUntil(
        [&] { return process_.canReadLine() || process_.state() == QProcess::NotRunning; });
    if (!listening || !process_.canReadLine()) {
        process_.kill();
        process_.waitForFinished(5000);
        return false;
    }
    // The entire first line, newline included, must match. Any other first output counts as a
    // failed start, and the process is killed.
    static const QRegularExpression line(
        QStringLiteral("^listening on 127\\.0\\.0\\.1:(\\d+)\\n$"));
    const auto match = line.match(QString::fromUtf8(process_.readLine()));
    if (!match.hasMatch()) {
        process_.kill();
        process_.waitForFinished(5000);
        return false;
    }
    port_ = match.captured(1).toInt();
    return true;
}

int RealRelay::stop() {
    if (process_.state() == QProcess::NotRunning) return process_.exitCode();
    process_.terminate();
    // The event loop keeps running: clients in this process answer the relay's closing.
    if (!waitUntil([&] { return process_.state() == QProcess::NotRunning; })) {
        process_.kill();
        process_.waitForFinished(5000);
        return -1;
    }
    // A crash counts as -1, whatever exitCode() holds.
    return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
}

}  // namespace bexel::testing
