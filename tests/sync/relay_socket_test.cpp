// The app's WebSocket against a relay the test writes byte by byte: a TLS server on 127.0.0.1
// that reads the upgrade request and answers whatever the case asks, well-formed or not.

#include "sync/relay_socket.h"

#include "protocol/model/ids.h"
#include "protocol/model/wire.h"
#include "protocol/websocket/frames.h"
#include "protocol/websocket/handshake.h"
#include "raw_relay.h"
#include "sync/sync_client.h"
#include "sync_test_support.h"
#include "virtual_clock.h"

#include <QDateTime>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace bexel::testing {
namespace {

using namespace std::chrono_literals;
namespace ws = bexel::websocket;

// What a socket reported.
struct Seen {
    // Set by the opened signal; the upgrade-fault cases expect it to stay false.
    bool opened = false;
    std::vector<QString> texts;
    int pongs = 0;
    // The reason of the disconnected signal; empty until the socket reports its end.
    std::optional<QString> disconnected;
};

class RelaySocketTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ensureApp();
        ASSERT_TRUE(certs.ok());
        relay = std::make_unique<RawRelay>(certs);
    }

    // Requires peer verification and adds the test CA to the default configuration. closeLimit
    // goes to RelaySocket and bounds how long a close waits for the relay's answer, as the 300 ms
    // test shows. Every signal is recorded in the single seen, so each test drives one socket
    // through it.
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
        // Uses EXPECT rather than ASSERT because a value has to be returned; the relay answers
        // with its own 101 response.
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

// Two fresh relays, one connection each: the set of keys reaching size 2 shows that each
// connection draws a new key.
TEST_F(RelaySocketTest, UpgradesWithAFreshKeyAndNothingOffered) {
    std::set<std::string> keys;
    for (int i = 0; i < 2; ++i) {
        // Replaces the fixture's relay. The socket from the previous round was already destroyed
        // at the end of that round.
        relay = std::make_unique<RawRelay>(certs);
        auto socket = openSocket();
        ASSERT_TRUE(relay->waitForRequest());
        EXPECT_EQ(relay->requestLine, "GET /v1/ws HTTP/1.1");
        // The relay's header map is keyed in lower case, so these look-ups do not depend on how
        // the client spelled the names.
        EXPECT_EQ(relay->headers["host"], relay->url().authority().toStdString());
        EXPECT_EQ(relay->headers["upgrade"], "websocket");
        EXPECT_EQ(relay->headers["connection"], "Upgrade");
        EXPECT_EQ(relay->headers["sec-websocket-version"], "13");
        EXPECT_TRUE(ws::isValidKey(relay->headers["sec-websocket-key"]));
        // Exactly the five headers checked above and nothing else.
        EXPECT_EQ(relay->headers.size(), 5u) << "no origin, subprotocol or extension";
        keys.insert(relay->headers["sec-websocket-key"]);
    }
    EXPECT_EQ(keys.size(), 2u);
}

TEST_F(RelaySocketTest, SendsMaskedTextAndPingsAndTakesPongs) {
    auto socket = openedSocket();
    // True means the text was accepted for sending on an open socket.
    EXPECT_TRUE(socket->sendText("{\"type\":\"join\"}"));
    socket->ping();
    ASSERT_TRUE(relay->waitForFrames(2));  // read as a client's frames: masked, or they fail
    const auto frames = relay->frames();
    EXPECT_EQ(frames[0], (ws::FrameSeen{ws::FrameReader::Kind::text, "{\"type\":\"join\"}"}));
    EXPECT_EQ(frames[1].kind, ws::FrameReader::Kind::ping);
    std::string pong;
    // The pong echoes the ping's payload, as WebSocket framing requires.
    ws::appendFrame(pong, ws::Opcode::pong, frames[1].payload);
    relay->write(pong);
    EXPECT_TRUE(waitUntil([&] { return seen.pongs == 1; }));
}

TEST_F(RelaySocketTest, AssemblesFragmentsSplitAcrossRecordsAndAnswersPingsBetween) {
    auto socket = openedSocket();
    std::string bytes;
    // "Привет, группа" in three fragments, a character cut between the first two.
    const std::string text = "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82, group";
    // Hand-built server frames: the first byte as given, a one-byte length with no mask bit and
    // the payload. This only works for payloads under 126 bytes.
    const auto fragment = [&bytes](std::uint8_t first, std::string_view payload) {
        bytes += static_cast<char>(first);
        bytes += static_cast<char>(payload.size());
        bytes += payload;
    };
    // 0x01 starts a text message without FIN, 0x00 continues it without FIN and 0x80 is the final
    // continuation. The ping between them is a control frame, which may come in the middle of a
    // message.
    fragment(0x01, text.substr(0, 3));
    ws::appendFrame(bytes, ws::Opcode::ping, "are you there");
    fragment(0x00, text.substr(3, 7));
    fragment(0x80, text.substr(10));
    relay->write(bytes, 3);
    ASSERT_TRUE(waitUntil([&] { return !seen.texts.empty(); }));
    // One text, assembled from all three fragments, with the character cut between the first two
    // fragments rebuilt whole.
    EXPECT_EQ(seen.texts, std::vector<QString>{QString::fromUtf8(text.c_str())});
    ASSERT_TRUE(relay->waitForFrames(1));
    // The client answered the ping that came in the middle of the fragmented message, echoing its
    // payload.
    EXPECT_EQ(relay->frames()[0], (ws::FrameSeen{ws::FrameReader::Kind::pong, "are you there"}));
    EXPECT_FALSE(seen.disconnected);
}

// Builds a server frame, unmasked by default. The first byte is given; then comes a 7-bit length,
// or the marker 126 and a 16-bit big-endian length from 126 bytes up. For example, a 200-byte
// payload gets 0x7E, 0x00, 0xC8. With masked set, the mask bit is added and a four-byte key
// follows.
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

// The headers must already end in CRLF each; the CRLF appended last is the blank line that closes
// the head.
std::string head(const std::string& statusLine, const std::string& headers) {
    return statusLine + "\r\n" + headers + "\r\n";
}

// A faulty upgrade answer: no WebSocket ever exists, so TCP just ends.
struct UpgradeFault {
    const char* name;
    // What the relay answers, given the request.
    std::function<std::string(const RawRelay&)> answer;
};

class UpgradeFaultTest : public RelaySocketTest,
                         public ::testing::WithParamInterface<UpgradeFault> {};

TEST_P(UpgradeFaultTest, EndsTheConnectionWithoutAFrame) {
    auto socket = openSocket();
    ASSERT_TRUE(relay->waitForRequest());
    const std::string answer = GetParam().answer(*relay);
    // Hands over max(5, length / 20) as the second argument: a 400-byte answer gives 20, a 60-byte
    // one gives 5.
    relay->write(answer, std::max<std::size_t>(5, answer.size() / 20));
    ASSERT_TRUE(waitForDisconnect());
    EXPECT_FALSE(seen.opened);
    ASSERT_TRUE(relay->waitForEnd()) << "the TCP connection stays";
    // No WebSocket was ever open, so the client may not send any frame, not even a close.
    EXPECT_EQ(relay->received(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Faults, UpgradeFaultTest,
    ::testing::Values(UpgradeFault{"status403",
                                   [](const RawRelay&) {
                                       // Any status other than 101 is a refusal.
                                       return head("HTTP/1.1 403 Forbidden",
                                                   "Content-Length: 0\r\n");
                                   }},
                      UpgradeFault{"noAccept",
                                   [](const RawRelay&) {
                                       // A 101 answer missing its Sec-WebSocket-Accept header.
                                       return head("HTTP/1.1 101 Switching Protocols",
                                                   "Upgrade: websocket\r\nConnection: Upgrade\r\n");
                                   }},
                      UpgradeFault{"wrongAccept",
                                   [](const RawRelay& r) {
                                       // The header is present, but it is derived from r.accept()
                                       // through acceptFor rather than being that value, so it
                                       // cannot match.
                                       return head("HTTP/1.1 101 Switching Protocols",
                                                   "Upgrade: websocket\r\nConnection: Upgrade\r\n"
                                                   "Sec-WebSocket-Accept: " +
                                                       ws::acceptFor(r.accept()) + "\r\n");
                                   }},
                      UpgradeFault{"extensionNotOffered",
                                   [](const RawRelay& r) {
                                       // Inserted before the last two bytes, the CRLF of the blank
                                       // line, so an otherwise valid 101 answer names an extension
                                       // the client never offered.
                                       std::string answer = r.switching();
                                       return answer.insert(
                                           answer.size() - 2,
                                           "Sec-WebSocket-Extensions: permessage-deflate\r\n");
                                   }},
                      UpgradeFault{"overLongHead",
                                   [](const RawRelay&) {
                                       // The head has no end and is longer than kMaxResponseHead
                                       // on its own padding, so the client must give up on size
                                       // instead of waiting for a blank line.
                                       return "HTTP/1.1 101 Switching Protocols\r\nX-Padding: " +
                                              std::string(ws::kMaxResponseHead, 'a');
                                   }}),
    [](const auto& info) { return std::string(info.param.name); });

// A frame a relay may not send, after an upgrade that succeeded; the close code the client owes.
struct FrameFault {
    const char* name;
    std::string bytes;
    // The close code the client must send back for these bytes.
    std::uint16_t code;
};

// What the relay must receive after the client's earlier frames: one close frame with `code` and
// nothing after it, then the end of TCP.
void expectCloseThenEnd(const RawRelay& relay, std::uint16_t code) {
    // The tail must be one masked close frame of 8 bytes: 2 header bytes, a 4-byte mask and a
    // 2-byte code. 0x88 is FIN plus close, and 0x82 is the mask bit with length 2. Taking the last
    // 8 bytes proves that nothing followed the close.
    const std::string& bytes = relay.received();
    ASSERT_GE(bytes.size(), 8u);
    const std::string close = bytes.substr(bytes.size() - 8);
    EXPECT_EQ(close.substr(0, 2), "\x88\x82") << "a masked close frame with a 2-byte payload";
    // Parses those 8 bytes alone as client frames, so the close is complete in itself and carries
    // only the code.
    const auto alone = ws::readInPieces(close, 0, ws::Sender::client, 1 << 20).events;
    EXPECT_EQ(alone, (std::vector<ws::FrameSeen>{{ws::FrameReader::Kind::close, "", code}}));
    const auto all = relay.frames();
    ASSERT_FALSE(all.empty());
    // The same close must also be the last frame in the relay's parse of everything received.
    EXPECT_EQ(all.back(), (ws::FrameSeen{ws::FrameReader::Kind::close, "", code}));
    EXPECT_TRUE(relay.ended());
}

// The header of a final text frame with the 127 marker and a 64-bit big-endian length, high byte
// first, and no payload. For example, 1 << 40 gives 00 00 01 00 00 00 00 00.
std::string longLength(std::uint64_t length) {
    std::string bytes = "\x81\x7F";
    for (int shift = 56; shift >= 0; shift -= 8) bytes += static_cast<char>(length >> shift);
    return bytes;
}

// In each first byte, 0x80 is FIN, 0x40 is RSV1 and the low four bits are the opcode. So 0xC1 sets
// a reserved bit, 0x83 uses unassigned opcode 3, 0x09 is a ping without FIN, and 0x80 continues a
// message that never began. The close payloads are big-endian codes, 0x03ED for 1005 and 0x03E7
// for 999. lengthTopBitSet and length2Pow40 are only headers, the second with two payload bytes
// behind it.
const std::vector<FrameFault> kFrameFaults = {
    {"maskedFrame", frame(0x81, "{}", true), ws::closecode::protocolError},
    {"reservedBit", frame(0xC1, "{}"), ws::closecode::protocolError},
    {"reservedOpcode", frame(0x83, "{}"), ws::closecode::protocolError},
    {"controlOver125", frame(0x89, std::string(126, 'p')), ws::closecode::protocolError},
    {"fragmentedPing", frame(0x09, "p"), ws::closecode::protocolError},
    {"loneContinuation", frame(0x80, "{}"), ws::closecode::protocolError},
    {"lengthTopBitSet", longLength(std::uint64_t{1} << 63), ws::closecode::tooBig},
    {"length2Pow40", longLength(std::uint64_t{1} << 40) + "{}", ws::closecode::tooBig},
    {"textOverTheLimit", frame(0x81, std::string(RelaySocket::kMaxMessageBytes + 1, 'x')),
     ws::closecode::tooBig},
    {"invalidUtf8", frame(0x81, "{\xC0\xAF}"), ws::closecode::invalidPayload},
    {"invalidUtf8AcrossFragments", frame(0x01, "{\"a\":\"\xE2\x82") + frame(0x80, "\x28\"}"),
     ws::closecode::invalidPayload},
    {"binaryFrame", frame(0x82, "{}"), ws::closecode::unsupportedData},
    {"close1005", frame(0x88, "\x03\xED"), ws::closecode::protocolError},
    {"close999", frame(0x88, "\x03\xE7"), ws::closecode::protocolError},
    {"closeOneByte", frame(0x88, "\x03"), ws::closecode::protocolError},
};

// googletest calls this to print a parameter, so failure messages show the case's name instead of
// its raw bytes.
void PrintTo(const FrameFault& fault, std::ostream* out) {
    *out << fault.name;
}

// Names each instantiated test after its case.
std::string frameFaultName(const ::testing::TestParamInfo<FrameFault>& info) {
    return info.param.name;
}

class RelaySocketFaultTest : public RelaySocketTest,
                             public ::testing::WithParamInterface<FrameFault> {};

// The owner lets the socket go as soon as it reports the end, as SyncClient does: the close frame
// must leave all the same.
TEST_P(RelaySocketFaultTest, SendsItsCloseFrameThenEndsTcp) {
    auto socket = openedSocket();
    // release() empties the unique_ptr and hands the raw pointer to letGo, so the test never
    // deletes the socket itself.
    QObject::connect(socket.get(), &RelaySocket::disconnected,
                     [&socket] { socket.release()->letGo(); });
    relay->write(GetParam().bytes, std::max<std::size_t>(5, GetParam().bytes.size() / 20));
    ASSERT_TRUE(waitForDisconnect());
    // The faulty bytes produced no text, not even when a fragment was valid on its own.
    EXPECT_TRUE(seen.texts.empty());
    ASSERT_TRUE(relay->waitForEnd()) << "the TCP connection stays";
    expectCloseThenEnd(*relay, GetParam().code);
    // The close was the only frame the client sent after the upgrade.
    EXPECT_EQ(relay->frames().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Faults, RelaySocketFaultTest, ::testing::ValuesIn(kFrameFaults),
                         frameFaultName);

// Where the app meets it: the sync client lets the failed socket go at once.
class SyncClientFaultTest : public RelaySocketTest,
                            public ::testing::WithParamInterface<FrameFault> {};

TEST_P(SyncClientFaultTest, TheCloseFrameReachesTheRelay) {
    // SyncClient builds its own socket, so the test CA reaches it through the environment rather
    // than through openSocket.
    qputenv(kCaFileVariable, certs.ca().toUtf8());
    auto clock = std::make_shared<VirtualClock>(QDateTime::currentMSecsSinceEpoch());
    SyncClient client([](const BexelEvent&) {}, clock);
    client.configure(newId(), relay->endpoint().toStdString(), newId());
    ASSERT_TRUE(relay->waitForRequest());
    relay->write(relay->switching());
    ASSERT_TRUE(relay->waitForFrames(1));  // the join
    std::string joined;
    // A joined answer stamped with the client's own time and 0 peers, so the client joins with no
    // clock offset.
    ws::appendFrame(joined, ws::Opcode::text, encodeJoined(clock->nowMs(), 0));
    relay->write(joined);
    ASSERT_TRUE(waitUntil([&] { return client.joined(); }));

    relay->write(GetParam().bytes, std::max<std::size_t>(5, GetParam().bytes.size() / 20));
    ASSERT_TRUE(waitUntil([&] { return !client.joined(); }));
    ASSERT_TRUE(relay->waitForEnd()) << "the TCP connection stays";
    expectCloseThenEnd(*relay, GetParam().code);
    // Two frames: the join, then the close.
    EXPECT_EQ(relay->frames().size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Faults, SyncClientFaultTest, ::testing::ValuesIn(kFrameFaults),
                         frameFaultName);

// A relay that pings without end and reads nothing: the client owes one pong, with the latest
// payload, and its queue stays that small.
TEST_F(RelaySocketTest, APingFloodWithNothingReadLeavesOnePongQueued) {
    auto socket = openedSocket();
    // The relay stops reading, so everything the client writes backs up in its own queue once the
    // system buffers fill.
    relay->stopReading();
    constexpr int kPings = 1 << 17;  // 16 MB, well past what the system's buffers hold
    std::string flood;
    std::string payload;
    for (int i = 0; i < kPings; ++i) {
        // Each payload begins with its index and is padded with dots to the control-frame maximum.
        // Each ping is therefore distinct, and the last one identifies the latest pong owed.
        payload = std::to_string(i);
        payload.resize(ws::kMaxControlPayload, '.');
        ws::appendFrame(flood, ws::Opcode::ping, payload);
    }
    ws::appendFrame(flood, ws::Opcode::text, "{}");  // read once every ping before it was
    relay->write(flood);
    // Swapping with an empty string frees the flood's buffer right away rather than at the end of
    // the test.
    std::string().swap(flood);
    std::size_t most = 0;
    ASSERT_TRUE(waitUntil(
        [&] {
            // Sampled at every poll, so the peak of the queue is caught and not only its final
            // size.
            most = std::max(most, socket->queuedBytes());
            return !seen.texts.empty();
        },
        std::chrono::seconds(60)));
    most = std::max(most, socket->queuedBytes());
    // One pong frame, in the clear and in its TLS record at most; 16 MB of pings went by.
    EXPECT_LE(most, 512u);
    // Records the peak in the test report's properties.
    RecordProperty("mostQueuedBytes", static_cast<int>(most));
    EXPECT_FALSE(seen.disconnected);

    relay->resumeReading();
    ASSERT_TRUE(waitUntil([&] {
        const auto frames = relay->frames();
        // Once reading resumes, the last frame the relay sees must be a pong with the final ping's
        // payload: a newer payload replaced each older queued pong instead of adding to the queue.
        return !frames.empty() && frames.back().payload == payload;
    }));
    EXPECT_EQ(relay->frames().back().kind, ws::FrameReader::Kind::pong);
}

// Texts wait in a bounded queue: once it is full, a send is refused and nothing grows.
TEST_F(RelaySocketTest, AFullSendQueueRefusesTexts) {
    auto socket = openedSocket();
    relay->stopReading();
    // 4000-byte texts, sent until the first refusal or 100 000 accepted, whichever comes first.
    const std::string text(4000, 'x');
    int sent = 0;
    for (bool accepted = true; accepted && sent < 100'000;) {
        accepted = socket->sendText(text);
        sent += accepted ? 1 : 0;
        if (sent % 64 == 0) runFor(std::chrono::milliseconds(1));  // the system takes its share
    }
    EXPECT_LT(sent, 100'000);
    // The queue may exceed its cap by no more than 256 bytes.
    EXPECT_LE(socket->queuedBytes(), RelaySocket::kMaxQueuedBytes + 256);
    // A refused send leaves the socket open.
    EXPECT_TRUE(socket->isOpen());
}

TEST_F(RelaySocketTest, LeavingSendsACloseWithoutStatusAndEndsWithTheRelays) {
    auto socket = openedSocket();  // a close limit of a minute: the end must not wait for it
    socket->close();
    ASSERT_TRUE(relay->waitForFrames(1));
    // No status code: an empty close.
    EXPECT_EQ(relay->frames()[0], (ws::FrameSeen{ws::FrameReader::Kind::close, "", 0}));
    // Once the close has been sent, texts are refused.
    EXPECT_EQ(socket->sendText("{}"), false);
    std::string close;
    ws::appendFrame(close, ws::Opcode::close, {});
    // The relay answers with its own empty close and ends TCP; only then does the socket report
    // Closed.
    relay->write(close);
    relay->end();
    ASSERT_TRUE(waitForDisconnect());
    EXPECT_EQ(*seen.disconnected, QStringLiteral("Closed"));
}

TEST_F(RelaySocketTest, LeavingGivesUpOnARelayThatNeverAnswers) {
    // A 300 ms close limit, with a relay that never answers the close.
    auto socket = openedSocket(300ms);
    socket->close();
    ASSERT_TRUE(waitForDisconnect());
    EXPECT_EQ(*seen.disconnected, QStringLiteral("Close timed out"));
    // After the timeout the client ends TCP itself.
    EXPECT_TRUE(waitUntil([&] { return relay->ended(); }));
}

TEST_F(RelaySocketTest, ACloseFromTheRelayIsAnsweredWithItsCode) {
    auto socket = openedSocket();
    std::string close;
    // The relay's close carries code 1001 and a reason. The client's answer repeats the code and,
    // as compared here, carries no reason text.
    ws::appendCloseFrame(close, 1001, "shutting down");
    relay->write(close);
    ASSERT_TRUE(relay->waitForFrames(1));
    EXPECT_EQ(relay->frames()[0], (ws::FrameSeen{ws::FrameReader::Kind::close, "", 1001}));
    relay->end();
    ASSERT_TRUE(waitForDisconnect());
    EXPECT_EQ(*seen.disconnected, QStringLiteral("Closed by the relay (1001)"));
}

TEST_F(RelaySocketTest, AnUntrustedCertificateNeverUpgrades) {
    // Default configuration without the test CA, so the relay's certificate cannot be verified.
    auto socket = std::make_unique<RelaySocket>(QSslConfiguration::defaultConfiguration());
    bool opened = false;
    std::optional<QString> reason;
    QObject::connect(socket.get(), &RelaySocket::opened, [&] { opened = true; });
    QObject::connect(socket.get(), &RelaySocket::disconnected,
                     [&](const QString& r) { reason = r; });
    socket->open(relay->url());
    ASSERT_TRUE(waitUntil([&] { return reason.has_value(); }));
    EXPECT_FALSE(opened);
    // No upgrade request reached the relay, so the HTTP request was never written before
    // verification failed.
    EXPECT_FALSE(relay->hasRequest()) << "the upgrade went out before TLS was trusted";
}

}  // namespace
}  // namespace bexel::testing
