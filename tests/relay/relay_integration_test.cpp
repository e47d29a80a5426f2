// The real bexel-relay over TLS on 127.0.0.1, driven by a WebSocket client.

#include "relay_fixture.h"

#include "protocol/model/ids.h"
#include "protocol/model/wire.h"
#include "relay/hub.h"

#include <gtest/gtest.h>

#include <openssl/ssl.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <thread>

namespace bexel::relay::testing {
namespace {

// Wall-clock milliseconds since the epoch, the scale of the relay's at stamps.
std::int64_t nowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

TEST_F(RelayTest, JoinedAndPresenceFollowTheGroupsDeviceCount) {
    auto relay = start();
    const std::string group = newId();
    WsClient a(certs->ca);
    const auto joinedA = a.join(relay->port(), group, newId());
    ASSERT_TRUE(joinedA);
    const auto message = parseObject(*joinedA);
    ASSERT_TRUE(message);
    EXPECT_TRUE(hasType(*message, "joined"));
    EXPECT_TRUE(hasProtocolVersion(*message));
    // The join stamp only has to fall within five seconds of the test's clock.
    EXPECT_NEAR(static_cast<double>(intMember(*message, "at").value), static_cast<double>(nowMs()),
                5000);
    // The first device in a group finds no one else.
    EXPECT_EQ(intMember(*message, "peers").value, 0);

    {
        WsClient b(certs->ca);
        const auto joinedB = b.join(relay->port(), group, newId());
        ASSERT_TRUE(joinedB);
        EXPECT_EQ(intMember(*parseObject(*joinedB), "peers").value, 1);
        // Presence gives the number of other devices: a now shares the group with b.
        EXPECT_EQ(a.next(), encodePresence(1));
    }  // b goes away
    // b's destructor at the end of the block ends its connection, and the relay tells a that the
    // count fell to 0.
    EXPECT_EQ(a.next(), encodePresence(0));
}

TEST_F(RelayTest, BeatsReachEveryOtherMemberOfTheGroupOnly) {
    auto relay = start();
    const std::string group = newId();
    auto a = member(*relay, group);
    auto b = member(*relay, group);
    auto c = member(*relay, group);
    auto stranger = member(*relay, newId());
    // Drains the presences before the beat: a saw b and c join, b saw c join, and c joined last
    // and saw none.
    a->next();  // presence 1
    a->next();  // presence 2
    b->next();  // presence 2

    // The seed is the largest 32-bit signed value, to show that it passes through unchanged.
    const std::string beat = beatMessage("gold", 2147483647);
    const std::int64_t before = nowMs();
    a->send(beat);
    for (WsClient* receiver : {b.get(), c.get()}) {
        const auto got = receiver->next();
        ASSERT_TRUE(got);
        const auto message = parseObject(*got);
        ASSERT_TRUE(message);
        const IntMember at = intMember(*message, "at");
        ASSERT_EQ(at.state, Member::present);
        EXPECT_GE(at.value, before - 1000);
        EXPECT_LE(at.value, nowMs() + 1000);
        // Exactly the sender's beat in canonical form, plus the stamp.
        EXPECT_EQ(*got,
                  beat.substr(0, beat.size() - 1) + ",\"at\":" + std::to_string(at.value) + "}");
    }
    // 300 ms of silence stands for nothing arriving.
    EXPECT_EQ(a->next(300ms), std::nullopt) << "no echo to the sender";
    EXPECT_EQ(stranger->next(300ms), std::nullopt) << "groups are isolated";
}

TEST_F(RelayTest, InvalidBeatsAndOtherMessagesAreDroppedAndTheConnectionStays) {
    auto relay = start();
    const std::string group = newId();
    auto a = member(*relay, group);
    auto b = member(*relay, group);
    a->next();
    // These two beats fail validation, one with an id of the wrong form and one with a fractional
    // seed, and count as invalid beats.
    a->send(R"({"type":"beat","id":"not-an-id","theme":"ruby","seed":1})");
    a->send(R"({"type":"beat","id":")" + newId() + R"(","theme":"ruby","seed":1.5})");
    // An unknown type, a non-object, a second join and the longest text below are the four other
    // messages dropped.
    a->send(R"({"type":"hello"})");
    a->send("[1,2,3]");
    a->send(encodeJoin(newId(), newId()));
    // A text of exactly the limit is taken, and dropped as a message of no known type.
    std::string longest = R"({"type":"x","pad":")";
    // The prefix, this padding and the two closing characters come to exactly kMaxMessageLength.
    longest += std::string(kMaxMessageLength - longest.size() - 2, 'p') + "\"}";
    ASSERT_EQ(longest.size(), kMaxMessageLength);
    a->send(longest);
    const std::string good = beatMessage();
    a->send(good);
    const auto got = b->next();
    ASSERT_TRUE(got);
    // Only the good beat arrives. The comparison stops short of the closing brace, where the relay
    // inserts the stamp.
    EXPECT_EQ(got->substr(0, good.size() - 1), good.substr(0, good.size() - 1));
    EXPECT_EQ(b->next(200ms), std::nullopt);
    // The counters confirm both reasons: 2 invalid beats and 4 dropped messages.
    const std::string text = metrics(*relay);
    EXPECT_NE(text.find("bexel_relay_beats_dropped_total{reason=\"invalid\"} 2"), std::string::npos)
        << text;
    EXPECT_NE(text.find("bexel_relay_messages_dropped_total 4"), std::string::npos) << text;
}

TEST_F(RelayTest, PingsAreAnsweredAndBinaryAndOversizedFramesCloseTheConnection) {
    auto relay = start();
    const std::string group = newId();
    auto pinging = member(*relay, group);
    EXPECT_TRUE(pinging->ping());

    auto binary = member(*relay, group);
    binary->sendBinary(beatMessage());
    // Close code 1003 refuses data the relay does not take, here a binary frame.
    EXPECT_EQ(binary->closed(), 1003);

    auto oversized = member(*relay, group);
    oversized->send(std::string(kMaxMessageLength + 1, ' '));
    // A text one byte over kMaxMessageLength closes with 1009, while a text of exactly the limit
    // is accepted in the test above.
    EXPECT_EQ(oversized->closed(), 1009);
}

// 1002 marks protocol errors in the framing, and 1007 marks text or close reasons that are not
// valid UTF-8.
TEST_F(RelayTest, MalformedFramesCloseWithTheirCodes) {
    auto relay = start();
    const struct {
        const char* name;
        std::string frame;
        int code;
    } cases[] = {
        {"compressed (RSV1 set)", clientFrame(0x1, beatMessage(), 0x80 | 0x40), 1002},
        {"unmasked", "\x81\x02{}", 1002},
        {"reserved opcode", clientFrame(0x3, ""), 1002},
        {"continuation with no message", clientFrame(0x0, "{}"), 1002},
        {"fragmented ping", clientFrame(0x9, "", 0x00), 1002},
        {"text that is not UTF-8", clientFrame(0x1, "{\"type\":\"\xC3\x28\"}"), 1007},
        {"close with a reserved code", clientFrame(0x8, "\x03\xED"), 1002},  // 1005
        {"close with a reason that is not UTF-8", clientFrame(0x8, "\x03\xE8\xC0\xAF"), 1007},
    };
    for (const auto& c : cases) {
        // Each case gets its own connection in a group of its own, since each frame ends the
        // connection it arrives on.
        auto client = member(*relay, newId());
        client->sendRaw(c.frame);
        EXPECT_EQ(client->closed(), c.code) << c.name;
    }
}

TEST_F(RelayTest, FragmentsWithAPingBetweenThemMakeOneMessage) {
    auto relay = start();
    WsClient client(certs->ca);
    ASSERT_TRUE(client.connect(relay->port()));
    const std::string join = encodeJoin(newId(), newId());
    // The join is split into three text fragments at bytes 10 and 17, with a ping between them.
    // Flags 0x00 leave FIN clear on all but the last fragment, and a control frame may come
    // between fragments.
    client.sendRaw(clientFrame(0x1, join.substr(0, 10), 0x00) + clientFrame(0x9, "between") +
                   clientFrame(0x0, join.substr(10, 7), 0x00) + clientFrame(0x0, join.substr(17)));
    const auto joined = client.next();
    ASSERT_TRUE(joined);
    EXPECT_TRUE(hasType(*parseObject(*joined), "joined")) << *joined;
    // One pong answers the single ping.
    EXPECT_EQ(client.pongs(), 1) << "the ping between the fragments is answered";
}

TEST_F(RelayTest, FramesRightBehindTheUpgradeRequestAreRead) {
    auto relay = start();
    TlsClient client(certs->ca);
    ASSERT_TRUE(client.connect(relay->port()));
    const std::string request =
        "GET /v1/ws HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n"
        "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
        "Sec-WebSocket-Version: 13\r\n\r\n";
    // The join frame goes out in the same write as the upgrade request, so the relay must keep the
    // bytes it reads past the request's blank line.
    ASSERT_TRUE(client.write(request + clientFrame(0x1, encodeJoin(newId(), newId()))));
    // Reads until the tail of the joined message, then checks that the upgrade response came
    // first.
    const std::string got = client.read(3s, "\"peers\":0}");
    EXPECT_EQ(got.rfind("HTTP/1.1 101 Switching Protocols\r\n", 0), 0u) << got;
    EXPECT_NE(got.find("{\"type\":\"joined\",\"v\":1,"), std::string::npos) << got;
}

TEST_F(RelayTest, ABeatRightBehindAJoinArrivesWhateverThreadServesTheGroup) {
    auto relay = start();  // two threads: of two connections made in a row, one is not at home
    const std::string group = newId();
    auto a = member(*relay, group);
    std::vector<std::string> beats;
    std::vector<std::unique_ptr<WsClient>> joiners;
    // Each joiner writes its join and a beat together, so the beat is already waiting while the
    // join is handled, whatever thread that ends on.
    for (int i = 0; i < 2; ++i) {
        beats.push_back(beatMessage("gold", i));
        joiners.push_back(std::make_unique<WsClient>(certs->ca));
        ASSERT_TRUE(joiners.back()->connect(relay->port()));
        joiners.back()->sendRaw(clientFrame(0x1, encodeJoin(group, newId())) +
                                clientFrame(0x1, beats.back()));
    }
    std::string seen;
    // a gets two presences and two beats in no fixed order, so all four are gathered and each beat
    // is looked for without its closing brace.
    for (int i = 0; i < 4; ++i) seen += a->next().value_or("") + "\n";  // 2 presences, 2 beats
    for (const std::string& beat : beats) {
        EXPECT_NE(seen.find(beat.substr(0, beat.size() - 1)), std::string::npos) << seen;
    }
}

// Each member hears the group's count in the order the hub counted, whichever threads serve the
// group's devices. A client that pings right before its join stays on the thread that accepted
// it, so here a group's devices are served by both threads: the observer (the first connection,
// on thread 0) and every other churner stay there, the group's home is thread 1.
TEST_F(RelayTest, PresenceArrivesInTheOrderOfTheCountWhateverThreadsServeTheGroup) {
    // The connect rate is lifted so that 150 rounds of six connections each are not refused.
    auto relay = start({"--connect-rate", "1e6", "--connect-burst", "1e6"});
    std::string group = newId();
    while (*MessageHandler::groupKey(encodeJoin(group, newId())) % 2 != 1) group = newId();
    const auto joinAfterPing = [&](WsClient& client) {
        if (!client.connect(relay->port())) return false;
        // The ping right before the join keeps this client on the thread that accepted it.
        client.sendRaw(clientFrame(0x9, "") + clientFrame(0x1, encodeJoin(group, newId())));
        const auto joined = client.next();
        return joined && hasType(*parseObject(*joined), "joined");
    };
    WsClient observer(certs->ca);
    ASSERT_TRUE(joinAfterPing(observer));
    // Reads the observer's counts until `to`; each one must be a step from `from` towards it.
    const auto follow = [&](int from, int to) -> ::testing::AssertionResult {
        for (int last = from; last != to;) {
            const auto message = observer.next(2s);
            if (!message) return ::testing::AssertionFailure() << "stuck at " << last;
            const auto object = parseObject(*message);
            const auto peers = object ? intMember(*object, "peers").value : -1;
            if (peers < 0 || (to > from ? peers <= last : peers >= last)) {
                return ::testing::AssertionFailure() << last << ", then " << *message;
            }
            last = static_cast<int>(peers);
        }
        return ::testing::AssertionSuccess();
    };
    constexpr int kChurners = 6;
    for (int round = 0; round < 150; ++round) {
        std::vector<std::unique_ptr<WsClient>> churners;
        for (int i = 0; i < kChurners; ++i) {
            churners.push_back(std::make_unique<WsClient>(certs->ca));
            // Churners alternate: even ones join plainly, and odd ones ping first and stay where
            // they were accepted.
            const bool joined =
                i % 2 ? joinAfterPing(*churners.back())
                      : churners.back()->join(relay->port(), group, newId()).has_value();
            ASSERT_TRUE(joined) << "round " << round;
        }
        // The observer's count excludes itself, so six churners raise it to 6.
        ASSERT_TRUE(follow(0, kChurners)) << "round " << round << ", joins";
        // Resetting each churner must bring the count back down to 0.
        for (auto& churner : churners) churner->reset();
        ASSERT_TRUE(follow(kChurners, 0)) << "round " << round << ", leaves";
    }
}

TEST_F(RelayTest, OnlyTls12AndUpAndNoRenegotiation) {
    auto relay = start();
    TlsClient tls11(certs->ca, TLS1_1_VERSION);
    // TLS 1.1 is refused, while 1.3 and 1.2 connect.
    EXPECT_FALSE(tls11.connect(relay->port()));
    TlsClient tls13(certs->ca, TLS1_3_VERSION);
    EXPECT_TRUE(tls13.connect(relay->port()));
    TlsClient tls12(certs->ca, TLS1_2_VERSION);
    ASSERT_TRUE(tls12.connect(relay->port()));
    // Renegotiation on an established TLS 1.2 connection fails.
    EXPECT_FALSE(tls12.renegotiate());
}

TEST_F(RelayTest, AClientsCloseIsAnsweredAndEndsItsMembership) {
    auto relay = start();
    const std::string group = newId();
    auto a = member(*relay, group);
    auto b = member(*relay, group);
    a->next();  // presence 1
    // A normal close from b is answered by the relay and counted as b leaving.
    EXPECT_TRUE(b->close(1000));
    EXPECT_EQ(a->next(), encodePresence(0));
}

TEST_F(RelayTest, SilentPeersArePingedThenDroppedAfterTheIdleTimeout) {
    // With a 2-second idle timeout, waiting 4 seconds covers both the ping and the drop.
    auto relay = start({"--idle-timeout", "2"});
    const std::string group = newId();
    auto lively = member(*relay, group);
    auto silent = member(*relay, group);  // runs no I/O from here on, so answers no ping
    EXPECT_EQ(lively->next(), encodePresence(1));
    EXPECT_EQ(lively->next(4s), encodePresence(0)) << "the silent peer is dropped";
    EXPECT_GE(lively->pings(), 1);
    // lively, whose calls have been answering the relay's pings, is not closed.
    EXPECT_EQ(lively->closed(1s), std::nullopt) << "a peer that answers pings stays";
    // 0 stands for a connection that ended without a close frame.
    EXPECT_EQ(silent->closed(1s), 0) << "dropped without a close handshake";
}

TEST_F(RelayTest, AReaderThatFallsBehindIsCutOff) {
    // The send queue holds 8 and every rate is lifted, so beats pile up in the queue instead of
    // being dropped by a limiter.
    auto relay = start(unlimited({"--send-queue", "8"}));
    const std::string group = newId();
    WsClient slow(certs->ca);
    ASSERT_TRUE(slow.connect(relay->port(), "/v1/ws", 4096));  // and then reads nothing
    slow.send(encodeJoin(group, newId()));
    auto sender = member(*relay, group);
    // The kernel buffers megabytes for the slow socket before the relay's queue fills, so the
    // beats go out 500 to a write.
    std::string beats;
    for (int i = 0; i < 500; ++i) beats += clientFrame(0x1, beatMessage());
    const std::string cutOff = "bexel_relay_connections_closed_total{reason=\"slow_reader\"} 1";
    bool closed = false;
    // Sends at most 400 writes of 500 beats, 200,000 in all, and checks after each write whether
    // the slow_reader counter has reached 1.
    for (int round = 0; round < 400 && !closed; ++round) {
        sender->sendRaw(beats);
        closed = metrics(*relay).find(cutOff) != std::string::npos;
    }
    EXPECT_TRUE(closed);
    EXPECT_EQ(slow.closed(), 0) << "cut off without a close handshake";
    // The sender then sees the slow reader leave the group.
    EXPECT_EQ(sender->next(), encodePresence(0));
}

TEST_F(RelayTest, TheFirstMessageMustBeAJoinInTime) {
    auto relay = start({"--join-timeout", "1"});
    WsClient wrong(certs->ca);
    ASSERT_TRUE(wrong.connect(relay->port()));
    wrong.send(beatMessage());
    // A first message that is not a join closes the connection with 1008.
    EXPECT_EQ(wrong.closed(), 1008);

    WsClient silent(certs->ca);
    ASSERT_TRUE(silent.connect(relay->port()));
    // With a 1-second join timeout, a silent connection is still open at 500 ms and closed by 2
    // seconds.
    EXPECT_EQ(silent.closed(500ms), std::nullopt) << "closed before its deadline";
    EXPECT_EQ(silent.closed(2s), 1008);
}

TEST_F(RelayTest, ANewerConnectionOfTheSameDeviceReplacesTheOlder) {
    auto relay = start();
    const std::string group = newId();
    const std::string device = newId();
    auto old = member(*relay, group, device);
    auto other = member(*relay, group);
    old->next();  // presence 1

    WsClient newer(certs->ca);
    const auto joined = newer.join(relay->port(), group, device);
    ASSERT_TRUE(joined);
    // The newer connection takes the old one's place, so it sees one peer, and the old connection
    // is closed with 1008.
    EXPECT_EQ(intMember(*parseObject(*joined), "peers").value, 1);
    EXPECT_EQ(old->closed(), 1008);

    // The other member sees no presence change, only the newer connection's beat.
    newer.send(beatMessage());
    // The beat being the next message shows that no presence was sent for the swap.
    const auto got = other->next();
    ASSERT_TRUE(got);
    EXPECT_TRUE(hasType(*parseObject(*got), "beat")) << *got;
}

TEST_F(RelayTest, GroupSizeAndBeatRateLimits) {
    // Sets a group limit of 2 devices and a rate of one beat a second with a burst of two.
    auto relay = start({"--max-group-devices", "2", "--beat-rate", "1", "--beat-burst", "2"});
    const std::string group = newId();
    auto a = member(*relay, group);
    auto b = member(*relay, group);
    a->next();

    WsClient third(certs->ca);
    ASSERT_TRUE(third.connect(relay->port()));
    third.send(encodeJoin(group, newId()));
    // The third device exceeds the group limit and is closed with 1008.
    EXPECT_EQ(third.closed(), 1008);

    // Of five beats sent in a quick row, the burst lets two through; the other three are dropped
    // and counted.
    for (int i = 0; i < 5; ++i) a->send(beatMessage());
    EXPECT_TRUE(b->next());
    EXPECT_TRUE(b->next());
    EXPECT_EQ(b->next(300ms), std::nullopt) << "beats over the rate are dropped";
    EXPECT_EQ(a->closed(10ms), std::nullopt) << "dropping beats does not close";
    EXPECT_NE(metrics(*relay).find("bexel_relay_beats_dropped_total{reason=\"rate_limited\"} 3"),
              std::string::npos);
}

TEST_F(RelayTest, ConnectionLimitsRefuseTheExcess) {
    // Each limit is tried on a fresh relay with room for two connections.
    for (const char* flag : {"--max-per-address", "--max-connections"}) {
        auto relay = start({flag, "2"});
        WsClient one(certs->ca), two(certs->ca), three(certs->ca);
        const std::string group = newId();
        EXPECT_TRUE(one.join(relay->port(), group, newId()));
        EXPECT_TRUE(two.join(relay->port(), group, newId()));
        EXPECT_FALSE(three.connect(relay->port())) << flag;
        // A status of 0 means the HTTPS request got no response while the relay is full.
        EXPECT_EQ(httpsGet(certs->ca, relay->port(), "/healthz").status, 0) << "still full";
        EXPECT_EQ(httpGet(relay->metricsPort(), "/healthz").status, 200)
            << "the operators' port answers";
    }
}

TEST_F(RelayTest, HttpPathsAndOperatorEndpoints) {
    auto relay = start();
    const std::string group = newId();
    auto a = member(*relay, group);
    // Only /v1/ws is a WebSocket path, and a plain GET there gets 426. The client port serves
    // /healthz but not /metrics.
    EXPECT_EQ(httpsGet(certs->ca, relay->port(), "/").status, 404);
    EXPECT_EQ(httpsGet(certs->ca, relay->port(), "/v2/ws").status, 404);
    EXPECT_EQ(httpsGet(certs->ca, relay->port(), "/v1/ws").status, 426);
    EXPECT_EQ(httpsGet(certs->ca, relay->port(), "/healthz").status, 200);
    EXPECT_EQ(httpsGet(certs->ca, relay->port(), "/metrics").status, 404)
        << "metrics are not for clients";
    EXPECT_EQ(httpGet(relay->metricsPort(), "/healthz").status, 200);
    const HttpResult result = httpGet(relay->metricsPort(), "/metrics");
    EXPECT_EQ(result.status, 200);
    // The gauges count one member in one group.
    EXPECT_NE(result.body.find("bexel_relay_members 1\n"), std::string::npos) << result.body;
    EXPECT_NE(result.body.find("bexel_relay_groups 1\n"), std::string::npos);
    EXPECT_EQ(result.body.find(group), std::string::npos) << "a group code is a secret";

    WsClient elsewhere(certs->ca);
    // An upgrade requested on another path is refused.
    EXPECT_FALSE(elsewhere.connect(relay->port(), "/other"))
        << "the upgrade is refused off the path";
}

TEST_F(RelayTest, TerminationClosesEveryConnectionAndExitsZero) {
    for (int signal : {SIGTERM, SIGINT}) {
        auto relay = start();
        auto a = member(*relay, newId());
        relay->signal(signal);
        // Each connection gets the going-away code 1001 on a stop, and the process then exits 0,
        // for SIGTERM and SIGINT alike.
        EXPECT_EQ(a->closed(3s), 1001);
        EXPECT_EQ(relay->waitForExit(5s), 0);
    }
}

// A stop reaches every connection, also those moving to their group's thread right then. The
// joins wait in the sockets while the relay is held, so that when it goes on, each thread has a
// backlog of joins to hand to the other thread as the stop comes. When the stop comes changes
// only how many are on their way; a relay that closes them all passes however it falls.
TEST_F(RelayTest, TerminationClosesConnectionsOnTheirWayToAnotherThread) {
    // The relay's two threads take connections in turn, the first on thread 0; each join names a
    // group homed on the other thread.
    const auto joinElsewhere = [](std::size_t thread) {
        // Draws joins until the parity of the join's group key differs from the thread the client
        // was accepted on.
        for (;;) {
            const std::string join = encodeJoin(newId(), newId());
            if (*MessageHandler::groupKey(join) % 2 != thread) return join;
        }
    };
    // Each delay lets the relay run that long before the stop, catching different numbers of
    // handovers in flight.
    for (const auto delay : {0us, 250us, 500us, 1000us, 1500us, 2000us, 3000us, 4000us}) {
        // 200 connections from one address need the pending and connect limits raised.
        auto relay = start({"--connect-rate", "1e6", "--connect-burst", "1e6",
                            "--max-pending-per-address", "1000"});
        std::vector<std::unique_ptr<WsClient>> clients;
        for (int i = 0; i < 200; ++i) {
            clients.push_back(std::make_unique<WsClient>(certs->ca));
            ASSERT_TRUE(clients.back()->connect(relay->port()));
        }
        // SIGSTOP freezes the relay, so every join waits in its socket until SIGCONT.
        relay->signal(SIGSTOP);
        for (std::size_t i = 0; i < clients.size(); ++i) {
            // Client i is accepted on thread i % 2, so its join names a group homed on the other
            // thread.
            clients[i]->sendRaw(clientFrame(0x1, joinElsewhere(i % 2)));
        }
        relay->signal(SIGCONT);
        std::this_thread::sleep_for(delay);  // into the backlog
        relay->signal(SIGTERM);
        int cutOff = 0;
        // Counts every client that saw anything but 1001, including those closed without a frame.
        for (auto& client : clients) cutOff += client->closed(5s) != 1001;
        EXPECT_EQ(cutOff, 0) << "connections that got no close frame, stopped after "
                             << delay.count() << " us";
        EXPECT_EQ(relay->waitForExit(5s), 0);
    }
}

TEST_F(RelayTest, TerminationExitsZeroWhenAPeerNeverAnswersTheClose) {
    auto relay = start();
    // This client runs no I/O while the relay stops, so the close handshake never completes.
    auto silent = member(*relay, newId());
    relay->signal(SIGTERM);
    // The relay must give up on the unanswered close and still exit 0 within 8 seconds.
    EXPECT_EQ(relay->waitForExit(8s), 0);
}

TEST_F(RelayTest, HangupReloadsTheCertificateWithoutDroppingConnections) {
    const TestCerts live = TestCerts::make();  // the files the relay reads, replaced below
    auto relay = std::make_unique<RelayProcess>(std::vector<std::string>{
        "--listen", "127.0.0.1:0", "--cert", live.cert, "--key", live.key});
    ASSERT_NE(relay->port(), 0);
    const std::string group = newId();
    WsClient a(live.ca), b(live.ca);
    ASSERT_TRUE(a.join(relay->port(), group, newId()));
    ASSERT_TRUE(b.join(relay->port(), group, newId()));
    a.next();

    const TestCerts next = TestCerts::make();
    // The files are overwritten in place, under the paths the relay was started with, which are
    // what SIGHUP rereads.
    std::filesystem::copy_file(next.cert, live.cert,
                               std::filesystem::copy_options::overwrite_existing);
    std::filesystem::copy_file(next.key, live.key,
                               std::filesystem::copy_options::overwrite_existing);
    relay->signal(SIGHUP);

    // New connections get the new certificate; the old ones carry on.
    bool reloaded = false;
    // Tries up to 50 probes 50 ms apart, about 2.5 seconds, for the reload to take effect.
    for (int i = 0; i < 50 && !reloaded; ++i) {
        WsClient probe(next.ca);
        reloaded = probe.connect(relay->port());
        if (!reloaded) std::this_thread::sleep_for(50ms);
    }
    EXPECT_TRUE(reloaded);
    WsClient stale(live.ca);
    // A client trusting only the old CA now fails, while the two joined connections still pass a
    // beat.
    EXPECT_FALSE(stale.connect(relay->port()));
    a.send(beatMessage());
    EXPECT_TRUE(b.next());

    // A broken file on reload keeps the working certificate.
    std::ofstream(live.cert, std::ios::trunc) << "not a certificate";
    relay->signal(SIGHUP);
    // The wait gives the relay time to try the broken file and reject it before the probe.
    std::this_thread::sleep_for(200ms);
    WsClient after(next.ca);
    EXPECT_TRUE(after.connect(relay->port()));

    // This test made both certificate directories, so it removes them itself.
    for (const auto& dir : {live.dir, next.dir}) std::filesystem::remove_all(dir);
}

TEST_F(RelayTest, BadFlagsAndUnreadableFilesExitTwoWithOneLine) {
    // The cases are a missing --key, an unknown flag, a certificate file that does not exist, and
    // a key path that holds a certificate.
    const std::vector<std::vector<std::string>> cases = {
        {"--listen", "127.0.0.1:0", "--cert", certs->cert},
        {"--listen", "127.0.0.1:0", "--cert", certs->cert, "--key", certs->key, "--nope"},
        {"--listen", "127.0.0.1:0", "--cert", "/nonexistent.pem", "--key", certs->key},
        {"--listen", "127.0.0.1:0", "--cert", certs->cert, "--key", certs->ca},
    };
    for (const auto& args : cases) {
        const auto result = RelayProcess::runToEnd(args);
        EXPECT_EQ(result.exitCode, 2) << result.stderrText;
        // Each failure is reported on exactly one line of stderr.
        EXPECT_EQ(std::count(result.stderrText.begin(), result.stderrText.end(), '\n'), 1)
            << result.stderrText;
    }
}

}  // namespace
}  // namespace bexel::relay::testing
