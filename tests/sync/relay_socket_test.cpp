// The app's WebSocket against a relay the test writes byte by byte: a TLS server on 127.0.0.1
// that reads the upgrade request and answers whatever the case asks, well-formed or not.

#include "sync/relay_socket.h"

#include "protocol/fuzz/frame_pieces.h"
#include "protocol/websocket/frames.h"
#include "protocol/websocket/handshake.h"
#include "sync_test_support.h"

#include <QHostAddress>
#include <QPointer>
#include <QSslServer>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace bexel::testing {
namespace {

using namespace std::chrono_literals;
namespace ws = bexel::websocket;

// One TLS connection at a time, driven by the test.
class RawRelay {
  public:
    explicit RawRelay(const TestCerts& certs) {
        const std::optional<QSslConfiguration> tls = certs.serverTls();
        if (!tls) return;
        server_.setSslConfiguration(*tls);
        QObject::connect(&server_, &QTcpServer::pendingConnectionAvailable, [this] {
            peer_ = qobject_cast<QSslSocket*>(server_.nextPendingConnection());
            QObject::connect(peer_, &QSslSocket::readyRead,
                             [this] { received_ += peer_->readAll().toStdString(); });
            QObject::connect(peer_, &QSslSocket::disconnected, [this] { ended_ = true; });
        });
        server_.listen(QHostAddress::LocalHost, 0);
    }

    QUrl url() const {
        return QUrl(QStringLiteral("wss://127.0.0.1:%1/v1/ws").arg(server_.serverPort()));
    }

    // Waits for the whole upgrade request; its request line and headers by lower-case name.
    bool waitForRequest() {
        if (!waitUntil([&] { return hasRequest(); })) return false;
        const std::size_t end = received_.find("\r\n\r\n");
        std::string_view head(received_.data(), end);
        requestLine = std::string(head.substr(0, head.find("\r\n")));
        head.remove_prefix(std::min(head.size(), requestLine.size() + 2));
        while (!head.empty()) {
            const std::string_view line = head.substr(0, head.find("\r\n"));
            std::string name(line.substr(0, line.find(':')));
            for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            std::string_view value = line.substr(line.find(':') + 1);
            while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
            headers[name] = std::string(value);
            head.remove_prefix(std::min(head.size(), line.size() + 2));
        }
        received_.erase(0, end + 4);
        return true;
    }

    std::string accept() const { return ws::acceptFor(headers.at("sec-websocket-key")); }
    std::string switching() const {
        return "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
               "Sec-WebSocket-Accept: " +
               accept() + "\r\n\r\n";
    }

    // Writes the bytes in pieces of `piece` bytes, each its own TLS record, with a turn of the
    // event loop between them so that they tend to arrive in separate reads.
    void write(const std::string& bytes, std::size_t piece = 0) {
        for (std::size_t offset = 0; offset < bytes.size();) {
            const std::size_t n = piece ? std::min(piece, bytes.size() - offset) : bytes.size();
            peer_->write(bytes.data() + offset, static_cast<qint64>(n));
            peer_->flush();
            offset += n;
            if (piece) runFor(2ms);
        }
    }

    // The client's frames read so far, read as a client's: unmasked ones fail.
    std::vector<ws::FrameSeen> frames() const {
        return ws::readInPieces(received_, 0, ws::Sender::client, 1 << 20).events;
    }
    bool hasRequest() const { return received_.find("\r\n\r\n") != std::string::npos; }

    bool waitForFrames(std::size_t count) {
        return waitUntil([&] { return frames().size() >= count; });
    }

    void end() { peer_->disconnectFromHost(); }
    bool ended() const { return ended_; }
    bool connected() const { return peer_ != nullptr; }

    std::string requestLine;
    std::map<std::string, std::string> headers;

  private:
    QSslServer server_;
    QPointer<QSslSocket> peer_;
    std::string received_;
    bool ended_ = false;
};

// What a socket reported.
struct Seen {
    bool opened = false;
    std::vector<QString> texts;
    int pongs = 0;
    std::optional<QString> disconnected;
};

class RelaySocketTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ensureApp();
        ASSERT_TRUE(certs.ok());
        relay = std::make_unique<RawRelay>(certs);
    }

    std::unique_ptr<RelaySocket> openSocket(std::chrono::milliseconds closeLimit = 60s) {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
        EXPECT_TRUE(tls.addCaCertificates(certs.ca(), QSsl::Pem));
        auto socket = std::make_unique<RelaySocket>(tls, closeLimit);
        QObject::connect(socket.get(), &RelaySocket::opened, [this] { seen.opened = true; });
        QObject::connect(socket.get(), &RelaySocket::textReceived,
                         [this](const QString& text) { seen.texts.push_back(text); });
        QObject::connect(socket.get(), &RelaySocket::pong, [this] { ++seen.pongs; });
        QObject::connect(socket.get(), &RelaySocket::disconnected,
                         [this](const QString& reason) { seen.disconnected = reason; });
        socket->open(relay->url());
        return socket;
    }

    // A socket that has opened against the raw relay.
    std::unique_ptr<RelaySocket> openedSocket(std::chrono::milliseconds closeLimit = 60s) {
        auto socket = openSocket(closeLimit);
        EXPECT_TRUE(relay->waitForRequest());
        relay->write(relay->switching());
        EXPECT_TRUE(waitUntil([&] { return seen.opened; }));
        return socket;
    }

    bool waitForDisconnect() {
        return waitUntil([&] { return seen.disconnected.has_value(); });
    }

    TestCerts certs;
    std::unique_ptr<RawRelay> relay;
    Seen seen;
};

TEST_F(RelaySocketTest, UpgradesWithAFreshKeyAndNothingOffered) {
    std::set<std::string> keys;
    for (int i = 0; i < 2; ++i) {
        relay = std::make_unique<RawRelay>(certs);
        auto socket = openSocket();
        ASSERT_TRUE(relay->waitForRequest());
        EXPECT_EQ(relay->requestLine, "GET /v1/ws HTTP/1.1");
        EXPECT_EQ(relay->headers["host"], relay->url().authority().toStdString());
        EXPECT_EQ(relay->headers["upgrade"], "websocket");
        EXPECT_EQ(relay->headers["connection"], "Upgrade");
        EXPECT_EQ(relay->headers["sec-websocket-version"], "13");
        EXPECT_TRUE(ws::isValidKey(relay->headers["sec-websocket-key"]));
        EXPECT_EQ(relay->headers.size(), 5u) << "no origin, subprotocol or extension";
        keys.insert(relay->headers["sec-websocket-key"]);
    }
    EXPECT_EQ(keys.size(), 2u);
}

TEST_F(RelaySocketTest, SendsMaskedTextAndPingsAndTakesPongs) {
    auto socket = openedSocket();
    EXPECT_TRUE(socket->sendText("{\"type\":\"join\"}"));
    socket->ping();
    ASSERT_TRUE(relay->waitForFrames(2));  // read as a client's frames: masked, or they fail
    const auto frames = relay->frames();
    EXPECT_EQ(frames[0], (ws::FrameSeen{ws::FrameReader::Kind::text, "{\"type\":\"join\"}"}));
    EXPECT_EQ(frames[1].kind, ws::FrameReader::Kind::ping);
    std::string pong;
    ws::appendFrame(pong, ws::Opcode::pong, frames[1].payload);
    relay->write(pong);
    EXPECT_TRUE(waitUntil([&] { return seen.pongs == 1; }));
}

TEST_F(RelaySocketTest, AssemblesFragmentsSplitAcrossRecordsAndAnswersPingsBetween) {
    auto socket = openedSocket();
    std::string bytes;
    // "Привет, группа" in three fragments, a character cut between the first two.
    const std::string text = "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82, group";
    const auto fragment = [&bytes](std::uint8_t first, std::string_view payload) {
        bytes += static_cast<char>(first);
        bytes += static_cast<char>(payload.size());
        bytes += payload;
    };
    fragment(0x01, text.substr(0, 3));
    ws::appendFrame(bytes, ws::Opcode::ping, "are you there");
    fragment(0x00, text.substr(3, 7));
    fragment(0x80, text.substr(10));
    relay->write(bytes, 3);
    ASSERT_TRUE(waitUntil([&] { return !seen.texts.empty(); }));
    EXPECT_EQ(seen.texts, std::vector<QString>{QString::fromUtf8(text.c_str())});
    ASSERT_TRUE(relay->waitForFrames(1));
    EXPECT_EQ(relay->frames()[0], (ws::FrameSeen{ws::FrameReader::Kind::pong, "are you there"}));
    EXPECT_FALSE(seen.disconnected);
}

struct FaultCase {
    const char* name;
    // What the relay answers, given the accept value the request asks for.
    std::function<std::string(const RawRelay&)> answer;
    bool opens;
};

class RelaySocketFaultTest : public RelaySocketTest,
                             public ::testing::WithParamInterface<FaultCase> {};

TEST_P(RelaySocketFaultTest, EndsTheConnection) {
    auto socket = openSocket();
    ASSERT_TRUE(relay->waitForRequest());
    const std::string answer = GetParam().answer(*relay);
    relay->write(answer, std::max<std::size_t>(5, answer.size() / 20));
    ASSERT_TRUE(waitForDisconnect());
    EXPECT_EQ(seen.opened, GetParam().opens);
    EXPECT_TRUE(seen.texts.empty());
    EXPECT_TRUE(waitUntil([&] { return relay->ended(); })) << "the TCP connection stays";
}

std::string frame(std::uint8_t first, std::string_view payload, bool masked = false) {
    std::string bytes;
    bytes += static_cast<char>(first);
    if (payload.size() < 126) {
        bytes += static_cast<char>((masked ? 0x80 : 0) | payload.size());
    } else {
        bytes += static_cast<char>((masked ? 0x80 : 0) | 126);
        bytes += static_cast<char>(payload.size() >> 8);
        bytes += static_cast<char>(payload.size() & 0xFF);
    }
    if (masked) bytes += std::string(4, '\0');  // a zero key leaves the payload as it is
    return bytes + std::string(payload);
}

std::string head(const std::string& statusLine, const std::string& headers) {
    return statusLine + "\r\n" + headers + "\r\n";
}

INSTANTIATE_TEST_SUITE_P(
    Faults, RelaySocketFaultTest,
    ::testing::Values(
        FaultCase{
            "status403",
            [](const RawRelay&) { return head("HTTP/1.1 403 Forbidden", "Content-Length: 0\r\n"); },
            false},
        FaultCase{"noAccept",
                  [](const RawRelay&) {
                      return head("HTTP/1.1 101 Switching Protocols",
                                  "Upgrade: websocket\r\nConnection: Upgrade\r\n");
                  },
                  false},
        FaultCase{"wrongAccept",
                  [](const RawRelay& r) {
                      return head("HTTP/1.1 101 Switching Protocols",
                                  "Upgrade: websocket\r\nConnection: Upgrade\r\n"
                                  "Sec-WebSocket-Accept: " +
                                      ws::acceptFor(r.accept()) + "\r\n");
                  },
                  false},
        FaultCase{"extensionNotOffered",
                  [](const RawRelay& r) {
                      std::string answer = r.switching();
                      return answer.insert(answer.size() - 2,
                                           "Sec-WebSocket-Extensions: permessage-deflate\r\n");
                  },
                  false},
        FaultCase{"overLongHead",
                  [](const RawRelay&) {
                      return "HTTP/1.1 101 Switching Protocols\r\nX-Padding: " +
                             std::string(ws::kMaxResponseHead, 'a');
                  },
                  false},
        FaultCase{"maskedFrame",
                  [](const RawRelay& r) { return r.switching() + frame(0x81, "{}", true); }, true},
        FaultCase{"reservedBit",
                  [](const RawRelay& r) { return r.switching() + frame(0xC1, "{}"); }, true},
        FaultCase{"reservedOpcode",
                  [](const RawRelay& r) { return r.switching() + frame(0x83, "{}"); }, true},
        FaultCase{"invalidUtf8",
                  [](const RawRelay& r) { return r.switching() + frame(0x81, "{\xC0\xAF}"); },
                  true},
        FaultCase{"binaryFrame",
                  [](const RawRelay& r) { return r.switching() + frame(0x82, "{}"); }, true},
        FaultCase{"textOverTheLimit",
                  [](const RawRelay& r) {
                      std::string bytes = r.switching();
                      ws::appendFrame(bytes, ws::Opcode::text,
                                      std::string(RelaySocket::kMaxMessageBytes + 1, 'x'));
                      return bytes;
                  },
                  true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RelaySocketTest, LeavingSendsACloseWithoutStatusAndEndsWithTheRelays) {
    auto socket = openedSocket();  // a close limit of a minute: the end must not wait for it
    socket->close();
    ASSERT_TRUE(relay->waitForFrames(1));
    // No status code: an empty close.
    EXPECT_EQ(relay->frames()[0], (ws::FrameSeen{ws::FrameReader::Kind::close, "", 0}));
    EXPECT_EQ(socket->sendText("{}"), false);
    std::string close;
    ws::appendFrame(close, ws::Opcode::close, {});
    relay->write(close);
    relay->end();
    ASSERT_TRUE(waitForDisconnect());
    EXPECT_EQ(*seen.disconnected, QStringLiteral("Closed"));
}

TEST_F(RelaySocketTest, LeavingGivesUpOnARelayThatNeverAnswers) {
    auto socket = openedSocket(300ms);
    socket->close();
    ASSERT_TRUE(waitForDisconnect());
    EXPECT_EQ(*seen.disconnected, QStringLiteral("Close timed out"));
    EXPECT_TRUE(waitUntil([&] { return relay->ended(); }));
}

TEST_F(RelaySocketTest, ACloseFromTheRelayIsAnsweredWithItsCode) {
    auto socket = openedSocket();
    std::string close;
    ws::appendCloseFrame(close, 1001, "shutting down");
    relay->write(close);
    ASSERT_TRUE(relay->waitForFrames(1));
    EXPECT_EQ(relay->frames()[0], (ws::FrameSeen{ws::FrameReader::Kind::close, "", 1001}));
    relay->end();
    ASSERT_TRUE(waitForDisconnect());
    EXPECT_EQ(*seen.disconnected, QStringLiteral("Closed by the relay (1001)"));
}

TEST_F(RelaySocketTest, AnUntrustedCertificateNeverUpgrades) {
    auto socket = std::make_unique<RelaySocket>(QSslConfiguration::defaultConfiguration());
    bool opened = false;
    std::optional<QString> reason;
    QObject::connect(socket.get(), &RelaySocket::opened, [&] { opened = true; });
    QObject::connect(socket.get(), &RelaySocket::disconnected,
                     [&](const QString& r) { reason = r; });
    socket->open(relay->url());
    ASSERT_TRUE(waitUntil([&] { return reason.has_value(); }));
    EXPECT_FALSE(opened);
    EXPECT_FALSE(relay->hasRequest()) << "the upgrade went out before TLS was trusted";
}

}  // namespace
}  // namespace bexel::testing
