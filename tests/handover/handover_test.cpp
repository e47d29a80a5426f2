/*
 * Tests the single-instance handover: a later start sends one line to the running copy over a
 * local socket, either show or open followed by an invite link. The wire tests pin
 * encodeHandover's exact text and decodeHandover's refusal of anything but one well-formed,
 * newline-terminated request with at most 2048 link characters. The server tests listen on a
 * socket path in a temporary folder, send from another thread as a separate process would, and
 * record each received signal in order; they cover a stale socket file, socket permissions, no
 * listener, and connections that send twice, flood or stay silent.
 */
#include "handover/handover.h"

#include "qt_test_app.h"

#include <QFile>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

namespace bexel {
namespace {

const std::string kLink =
    "bexel://join?group=9f1c2a7e-3b4d-4e5f-8a6b-7c8d9e0f1a2b&relay=wss://203.0.113.7/v1/ws";

TEST(Handover, WireTakesOneWellFormedRequest) {
    // An empty Handover asks only for the window to be shown; a link becomes open, a space and the
    // link.
    EXPECT_EQ(encodeHandover({}), "show\n");
    EXPECT_EQ(encodeHandover({kLink}), QByteArray::fromStdString("open " + kLink + "\n"));
    for (const Handover& request : {Handover{}, Handover{kLink}}) {
        EXPECT_EQ(decodeHandover(encodeHandover(request)), request);
    }
    // 2049 characters are one over the limit; the accepted case after the loop uses exactly 2048.
    const QByteArray tooLong = "open " + QByteArray(2049, 'a') + "\n";
    for (const QByteArray& line :
         {QByteArray(), QByteArray("show"), QByteArray("show\n\n"), QByteArray("SHOW\n"),
          QByteArray("open \n"), QByteArray("open a\nb\n"), QByteArray("open bexel://x"),
          QByteArray("hello\n"), tooLong}) {
        // Refused: no line end, an extra blank line, upper case, an empty link, a line break
        // inside the link, an unknown word and the overlong link.
        EXPECT_FALSE(decodeHandover(line)) << line.toStdString();
    }
    EXPECT_TRUE(decodeHandover("open " + QByteArray(2048, 'a') + "\n"));
}

TEST(Handover, TheLinkIsTheArgumentThatLooksLikeOne) {
    EXPECT_EQ(inviteArgument({}), std::nullopt);
    // The link is picked over the other arguments; the scheme is matched regardless of case, and
    // other schemes give no invite.
    EXPECT_EQ(inviteArgument({"--verbose", kLink, "bexel:second"}), kLink);
    EXPECT_EQ(inviteArgument({"BEXEL://join?group=x"}), "BEXEL://join?group=x");
    EXPECT_EQ(inviteArgument({"join", "https://example.org"}), std::nullopt);
}

class HandoverServerTest : public ::testing::Test {
  protected:
    // The server's local sockets need a Qt application; the shared helper creates one for the
    // whole suite.
    static void SetUpTestSuite() { testApplication("handover_tests"); }

    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        name = dir.filePath("handover");
        // Connected before any test listens, so every received request is recorded in arrival
        // order.
        QObject::connect(&server, &HandoverServer::received,
                         [this](const Handover& request) { received.push_back(request); });
    }

    // The later start runs in a process of its own; here, a thread that blocks as it would.
    std::shared_ptr<std::atomic<int>> sendFromAnotherThread(Handover request,
                                                            std::chrono::milliseconds limit) {
        // -1 means still running, then 1 or 0 for sendHandover's result; the counter is shared so
        // the thread can write it after this function returns.
        auto result = std::make_shared<std::atomic<int>>(-1);
        QThread* thread =
            QThread::create([=, this] { *result = sendHandover(name, request, limit) ? 1 : 0; });
        // The thread deletes itself when finished, since the test keeps no handle on it.
        QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
        thread->start();
        return result;
    }

    QTemporaryDir dir;
    QString name;
    HandoverServer server;
    std::vector<Handover> received;
};

TEST_F(HandoverServerTest, ALaterStartHandsOverItsLinkOrItsWishToBeSeen) {
    // A crashed copy's socket file is in the way.
    QFile stale(name);
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.close();
    // listen must succeed even though a plain file already sits at that path.
    ASSERT_TRUE(server.listen(name)) << server.error().toStdString();
    // Neither group nor others may read or write the socket.
    EXPECT_EQ(QFile::permissions(name) &
                  (QFile::ReadOther | QFile::WriteOther | QFile::ReadGroup | QFile::WriteGroup),
              QFile::Permissions());

    const auto linkSent = sendFromAnotherThread({kLink}, std::chrono::seconds(5));
    // qWaitFor keeps the event loop running, which the server needs to accept and read while the
    // sending thread blocks.
    ASSERT_TRUE(QTest::qWaitFor([&] { return *linkSent != -1; }, 10000));
    EXPECT_EQ(*linkSent, 1);
    const auto showSent = sendFromAnotherThread({}, std::chrono::seconds(5));
    ASSERT_TRUE(QTest::qWaitFor([&] { return *showSent != -1; }, 10000));
    EXPECT_EQ(*showSent, 1);
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0], Handover{kLink});
    EXPECT_EQ(received[1], Handover{});
}

TEST_F(HandoverServerTest, NoCopyMeansNoHandover) {
    // Nothing listens on this path, so the send gives up within its 300 ms limit and reports 0.
    const auto sent = sendFromAnotherThread({kLink}, std::chrono::milliseconds(300));
    ASSERT_TRUE(QTest::qWaitFor([&] { return *sent != -1; }, 10000));
    EXPECT_EQ(*sent, 0);
}

TEST_F(HandoverServerTest, OneRequestPerConnectionAndFloodsAndSilenceAreCut) {
    ASSERT_TRUE(server.listen(name));
    QLocalSocket twice;
    twice.connectToServer(name);
    ASSERT_TRUE(twice.waitForConnected(5000));
    // Both requests arrive in one write on one connection; only the open request reaches received.
    twice.write("open bexel://join\nshow\n");  // only the first request counts
    QLocalSocket flood;
    flood.connectToServer(name);
    ASSERT_TRUE(flood.waitForConnected(5000));
    flood.write(QByteArray(10000, 'a'));  // no line end within the limit
    QLocalSocket silent;
    silent.connectToServer(name);
    ASSERT_TRUE(silent.waitForConnected(5000));

    // The server must close all three connections: after one request, after too many bytes without
    // a line end, and after the silent one sends nothing.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return flood.state() == QLocalSocket::UnconnectedState &&
                   silent.state() == QLocalSocket::UnconnectedState &&
                   twice.state() == QLocalSocket::UnconnectedState;
        },
        10000));
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0], Handover{"bexel://join"});
}

}  // namespace
}  // namespace bexel
