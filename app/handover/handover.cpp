/*
 * Carries a link or a bare "show" request from a later start of the program to the copy already
 * running, as one newline-ended line over a local socket. encodeHandover and decodeHandover define
 * that line, and both sides use kMaxLine as the size limit. HandoverServer accepts connections up
 * to kMaxConnections, reads one line from each, answers "ok\n" to a valid one and then emits
 * received. sendHandover connects, writes the line and waits for that answer, all within one
 * deadline. The connections_ counter is raised in accept and lowered only when a socket object is
 * destroyed.
 */
#include "handover/handover.h"

#include "protocol/model/invite.h"

#include <QDeadlineTimer>
#include <QLocalSocket>
#include <QThread>
#include <QTimer>

namespace bexel {
namespace {

constexpr QByteArrayView kShow = "show\n";
constexpr QByteArrayView kOpen = "open ";
constexpr QByteArrayView kTaken = "ok\n";
// "open ", the longest link and "\n".
constexpr qsizetype kMaxLine = 5 + static_cast<qsizetype>(kMaxInviteBytes) + 1;

}  // namespace

// The first matching argument wins; an empty list gives nothing.
std::optional<std::string> inviteArgument(const std::vector<std::string>& arguments) {
    for (const std::string& argument : arguments) {
        if (looksLikeInvite(argument)) return argument;
    }
    return std::nullopt;
}

QByteArray encodeHandover(const Handover& handover) {
    if (!handover.link) return kShow.toByteArray();
    return kOpen.toByteArray() + QByteArray::fromStdString(*handover.link) + '\n';
}

std::optional<Handover> decodeHandover(const QByteArray& line) {
    // The size test counts the newline: "show\n" is 5 bytes, and a line cut short by readLine has
    // no newline and fails here.
    if (line.size() > kMaxLine || !line.endsWith('\n')) return std::nullopt;
    if (line == kShow) return Handover{};
    if (!line.startsWith(kOpen)) return std::nullopt;
    // Strips the prefix and the newline: "open x\n" is 7 bytes, so the link is 7 - 5 - 1 = 1 byte,
    // "x".
    const QByteArray link = line.mid(kOpen.size(), line.size() - kOpen.size() - 1);
    if (link.isEmpty() || link.contains('\n')) return std::nullopt;
    return Handover{link.toStdString()};
}

HandoverServer::HandoverServer(QObject* parent) : QObject(parent) {
    // Only this user may connect.
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&server_, &QLocalServer::newConnection, this, &HandoverServer::accept);
}

HandoverServer::~HandoverServer() = default;

bool HandoverServer::listen(const QString& name) {
    // Only the copy holding the single-instance guard gets here: a socket already there is a
    // crashed predecessor's.
    QLocalServer::removeServer(name);
    return server_.listen(name);
}

void HandoverServer::accept() {
    // Drains every pending connection, since one newConnection signal can stand for several.
    while (QLocalSocket* socket = server_.nextPendingConnection()) {
        // Connections over the cap are dropped at once and never counted.
        if (connections_ >= kMaxConnections) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        ++connections_;
        // One byte over the limit lets read() tell an over-long line from one still arriving.
        socket->setReadBufferSize(kMaxLine + 1);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { read(socket); });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // The count falls when the socket object is destroyed, however the connection ended.
        connect(socket, &QObject::destroyed, this, [this] { --connections_; });
        // The socket is the timer's context, so a socket already deleted cancels the timer.
        QTimer::singleShot(kReadLimit, socket, [socket] { socket->abort(); });
        // Bytes may already be buffered, so the socket is read once before any readyRead arrives.
        read(socket);
    }
}

void HandoverServer::read(QLocalSocket* socket) {
    // Reads only a whole line or more than kMaxLine bytes; decodeHandover rejects the latter for
    // its length.
    if (!socket->canReadLine() && socket->bytesAvailable() <= kMaxLine) return;
    const auto request = decodeHandover(socket->readLine(kMaxLine + 1));
    if (request) {
        socket->write(kTaken.data(), kTaken.size());
        socket->flush();
        socket->disconnectFromServer();
        // Emitted after the answer is queued, so the sender is answered even while the slot runs.
        emit received(*request);
    } else {
        // No answer is sent, so sendHandover returns false.
        socket->abort();
    }
}

bool sendHandover(const QString& name, const Handover& handover, std::chrono::milliseconds limit) {
    // One deadline covers connecting, writing and reading together.
    const QDeadlineTimer deadline(limit);
    QLocalSocket socket;
    // The copy that holds the guard may still be starting, its socket not yet there.
    for (;;) {
        socket.connectToServer(name);
        if (socket.waitForConnected(static_cast<int>(deadline.remainingTime()))) break;
        if (deadline.hasExpired()) return false;
        // A failed connect returns at once when no server listens yet, so it retries every 50 ms
        // until the deadline.
        QThread::msleep(50);
    }
    socket.write(encodeHandover(handover));
    if (!socket.waitForBytesWritten(static_cast<int>(deadline.remainingTime()))) return false;
    // The answer may arrive in parts, so this waits until three bytes are buffered.
    while (socket.bytesAvailable() < kTaken.size()) {
        if (!socket.waitForReadyRead(static_cast<int>(deadline.remainingTime()))) return false;
    }
    return socket.read(kTaken.size()) == kTaken;
}

}  // namespace bexel
