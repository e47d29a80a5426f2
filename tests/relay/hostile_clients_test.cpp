// The real bexel-relay against clients that try to make it spend more than they do: its limits,
// budgets and shutdown hold, and well-behaved clients go on as before.

#include "proxy_headers.h"
#include "relay_fixture.h"

#include "protocol/model/ids.h"
#include "protocol/model/wire.h"
#include "protocol/websocket/frames.h"

#include <gtest/gtest.h>

#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <thread>

namespace bexel::relay::testing {
namespace {

// A bare TCP connection from a loopback address of the test's choosing, which never starts TLS.
class SilentConnection {
  public:
    SilentConnection(const std::string& source, std::uint16_t port)
        : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in from{};
        from.sin_family = AF_INET;
        ::inet_pton(AF_INET, source.c_str(), &from.sin_addr);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&from), sizeof from) == 0 &&
                     ::connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
    }
    ~SilentConnection() { ::close(fd_); }
    SilentConnection(const SilentConnection&) = delete;
    SilentConnection& operator=(const SilentConnection&) = delete;
    bool connected() const { return connected_; }

  private:
    int fd_;
    bool connected_ = false;
};

// The value of one sample in the metrics text, or -1 when it is not there.
long long sampleOf(const std::string& text, const std::string& sample) {
    const auto at = text.find("\n" + sample + " ");
    if (at == std::string::npos) return -1;
    return std::stoll(text.substr(at + sample.size() + 2));
}

const std::string kRefusedPending =
    "bexel_relay_connections_refused_total{reason=\"pending_limit\"}";

TEST_F(RelayTest, Tls12TakesOnlyEcdheWithAead) {
    auto relay = start();
    const struct {
        const char* ciphers;
        bool taken;
    } cases[] = {
        {"ECDHE-ECDSA-AES128-GCM-SHA256", true},
        {"ECDHE-ECDSA-CHACHA20-POLY1305", true},
        {"ECDHE-ECDSA-AES128-SHA", false},     // CBC with SHA-1
        {"ECDHE-ECDSA-AES256-SHA384", false},  // CBC
    };
    for (const auto& c : cases) {
        TlsClient client(certs->ca, TLS1_2_VERSION, c.ciphers);
        EXPECT_EQ(client.connect(relay->port()), c.taken) << c.ciphers;
    }
}

// Under the asan preset this is the memory check of writes cut short: readers that take nothing
// leave the relay with writes it cannot finish, then one vanishes and the relay stops.
TEST_F(RelayTest, ConnectionsEndingInTheMiddleOfALargeWriteLeaveTheRelaySound) {
    auto relay = start(unlimited({"--send-queue", "100000"}));
    const std::string group = newId();
    std::vector<std::unique_ptr<WsClient>> stuck;
    for (int i = 0; i < 3; ++i) {
        stuck.push_back(std::make_unique<WsClient>(certs->ca));
        ASSERT_TRUE(stuck.back()->connect(relay->port(), "/v1/ws", 4096));
        stuck.back()->send(encodeJoin(group, newId()));
    }
    auto sender = member(*relay, group);
    std::string beats;
    for (int i = 0; i < 500; ++i) beats += clientFrame(0x1, beatMessage());
    for (int round = 0; round < 40; ++round) sender->sendRaw(beats);
    stuck.front()->reset();
    EXPECT_TRUE(sender->ping(10s)) << "the relay still serves";
    relay->signal(SIGTERM);
    EXPECT_EQ(relay->waitForExit(15s), 0);
}

TEST_F(RelayTest, UnderALowOpenFilesLimitMembersStillJoinAndHealthAnswers) {
    // 300 open files, two I/O threads: the connection limit stays below with a reserve.
    std::vector<std::string> args = {
        "--listen", "127.0.0.1:0", "--cert", certs->cert,         "--key",
        certs->key, "--threads",   "2",      "--max-per-address", "0"};
    Launch launch;
    launch.openFiles = 300;
    RelayProcess relay(args, launch);
    ASSERT_NE(relay.port(), 0);
    const std::string before = metrics(relay);
    const long long limit = sampleOf(before, "bexel_relay_connection_limit");
    EXPECT_GT(limit, 0) << before;
    EXPECT_LT(limit, 300 - 16) << "descriptors are kept back for everything else";

    // Silent connections from two addresses pile up past the limit...
    std::vector<std::unique_ptr<SilentConnection>> silent;
    for (int i = 0; i < 400; ++i) {
        silent.push_back(
            std::make_unique<SilentConnection>(i % 2 ? "127.0.0.2" : "127.0.0.3", relay.port()));
    }
    std::string text;
    for (int i = 0; i < 100; ++i) {
        text = metrics(relay);
        if (sampleOf(text, "bexel_relay_connections_accepted_total") +
                sampleOf(text, kRefusedPending) >=
            400) {
            break;
        }
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_GT(sampleOf(text, kRefusedPending), 0) << text;
    EXPECT_LE(sampleOf(text, "bexel_relay_connections"), limit);

    // ...while a member from a third address joins and both ports answer for health.
    WsClient member(certs->ca, "127.0.0.4");
    EXPECT_TRUE(member.join(relay.port(), newId(), newId()));
    EXPECT_EQ(httpsGet(certs->ca, relay.port(), "/healthz").status, 200);
    EXPECT_EQ(httpGet(relay.metricsPort(), "/healthz").status, 200);
}

TEST_F(RelayTest, ConnectionsNotJoinedYetAreCappedPerAddressAndInTotal) {
    auto relay = start({"--max-pending-per-address", "4", "--max-pending", "10"});
    const auto refusedAfter = [&](long long expected) {
        long long refused = -1;
        for (int i = 0; i < 100 && refused < expected; ++i) {
            refused = sampleOf(metrics(*relay), kRefusedPending);
            if (refused < expected) std::this_thread::sleep_for(50ms);
        }
        return refused;
    };
    std::vector<std::unique_ptr<SilentConnection>> silent;
    const auto open = [&](const char* source, int count) {
        for (int i = 0; i < count; ++i) {
            silent.push_back(std::make_unique<SilentConnection>(source, relay->port()));
        }
    };
    open("127.0.0.2", 6);
    EXPECT_EQ(refusedAfter(2), 2) << "four from one address wait, the rest are refused";
    open("127.0.0.3", 4);
    open("127.0.0.5", 3);
    EXPECT_EQ(refusedAfter(3), 3) << "ten in total wait, the rest are refused";

    // Members do not count: a joined one leaves room behind it.
    silent.clear();
    for (int i = 0; i < 100 && sampleOf(metrics(*relay), "bexel_relay_connections") != 0; ++i) {
        std::this_thread::sleep_for(50ms);
    }
    std::vector<std::unique_ptr<WsClient>> members;
    const std::string group = newId();
    for (int i = 0; i < 6; ++i) {
        members.push_back(std::make_unique<WsClient>(certs->ca, "127.0.0.6"));
        EXPECT_TRUE(members.back()->join(relay->port(), group, newId())) << i;
    }
    EXPECT_TRUE(members.back()->ping()) << "more members than connections allowed to wait";
}

TEST_F(RelayTest, BehindANamedBalancerWaitingConnectionsCountByTheClientsAddress) {
    auto relay = start(
        {"--proxy-from", "127.0.0.8", "--max-pending-per-address", "1", "--join-timeout", "30"});
    const auto throughBalancer = [&](std::uint32_t client) {
        auto connection = std::make_unique<WsClient>(certs->ca, "127.0.0.8");
        connection->sendBeforeTls(proxyHeaderFor(client));
        return connection;
    };
    auto first = throughBalancer(0xC6336401);
    ASSERT_TRUE(first->connect(relay->port()));
    EXPECT_FALSE(throughBalancer(0xC6336401)->connect(relay->port()))
        << "the same client may not wait twice";
    EXPECT_TRUE(throughBalancer(0xC6336402)->connect(relay->port()))
        << "another client behind the same balancer waits as well";
    EXPECT_EQ(sampleOf(metrics(*relay), kRefusedPending), 1);
}

TEST_F(RelayTest, ConnectionAttemptsPerAddressArePaced) {
    auto relay = start({"--connect-rate", "0.01", "--connect-burst", "3"});
    for (int i = 0; i < 3; ++i) {
        WsClient client(certs->ca, "127.0.0.7");
        EXPECT_TRUE(client.connect(relay->port())) << i;
    }
    WsClient fourth(certs->ca, "127.0.0.7");
    EXPECT_FALSE(fourth.connect(relay->port()));
    WsClient elsewhere(certs->ca, "127.0.0.8");
    EXPECT_TRUE(elsewhere.connect(relay->port())) << "other addresses have their own pace";
    EXPECT_EQ(
        sampleOf(metrics(*relay), "bexel_relay_connections_refused_total{reason=\"rate_limit\"}"),
        1);
}

TEST_F(RelayTest, AConnectionThatKeepsFloodingIsClosedWithAPolicyCode) {
    auto relay = start({"--message-rate", "5", "--message-burst", "10"});
    const std::string group = newId();
    auto flooding = member(*relay, group);
    auto other = member(*relay, group);
    flooding->next();  // presence
    // Pings cost as much as beats; all of it goes out in one write, far over the budget.
    std::string frames;
    for (int i = 0; i < 200; ++i) frames += clientFrame(0x9, "");
    flooding->sendRaw(frames);
    EXPECT_EQ(flooding->closed(5s), 1008);
    const std::string text = metrics(*relay);
    EXPECT_EQ(sampleOf(text, "bexel_relay_connections_closed_total{reason=\"over_budget\"}"), 1)
        << text;
    EXPECT_GE(sampleOf(text, "bexel_relay_messages_over_budget_total"), 10) << text;
    EXPECT_EQ(other->next(), encodePresence(0));
    EXPECT_TRUE(other->ping()) << "a member within its budget stays";
}

TEST_F(RelayTest, PingsInOneWriteGetOnePongForTheLatest) {
    auto relay = start();  // a budget of 40 messages at once, the join one of them
    auto client = member(*relay, newId());
    std::string pings;
    for (int i = 0; i < 45; ++i) pings += clientFrame(0x9, std::to_string(i));
    client->sendRaw(pings);
    EXPECT_TRUE(client->awaitPong("44")) << "the latest ping is answered";
    EXPECT_EQ(client->pongs(), 1);
}

// A client that pings and never reads: the relay owes it one pong, whatever the count of pings.
TEST_F(RelayTest, AReaderThatTakesNothingIsOwedOnePongForAllItsPings) {
    auto relay = start(unlimited());
    TlsClient client(certs->ca);
    ASSERT_TRUE(client.connect(relay->port(), 4096));  // and reads nothing until the end
    ASSERT_TRUE(
        client.write("GET /v1/ws HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n"
                     "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                     "Sec-WebSocket-Version: 13\r\n\r\n" +
                     clientFrame(0x1, encodeJoin(newId(), newId()))));
    // Far more pongs than the kernel buffers between the two (4 MiB at most for the relay's
    // socket): the rest would have to wait in the relay.
    constexpr int kPings = 100'000;
    std::string batch;
    for (int i = 0; i < 1000; ++i) batch += clientFrame(0x9, std::string(125, 'p'));
    for (int i = 0; i < kPings / 1000; ++i) ASSERT_TRUE(client.write(batch)) << i;
    ASSERT_TRUE(client.write(clientFrame(0x9, "last")));

    const std::string got = client.read(30s, "\x8A\x04last");
    std::string frames = got.substr(std::min(got.size(), got.find("\r\n\r\n") + 4));
    std::span<char> input(frames);
    websocket::FrameReader reader(websocket::Sender::server, kMaxMessageLength);
    int pongs = 0;
    std::string lastPong;
    for (auto event = reader.next(input); event.kind != websocket::FrameReader::Kind::needMore;
         event = reader.next(input)) {
        if (event.kind != websocket::FrameReader::Kind::pong) continue;
        ++pongs;
        lastPong = event.payload;
    }
    EXPECT_EQ(lastPong, "last") << "the latest ping is answered";
    EXPECT_LT(pongs, kPings / 2) << "pongs piled up in the relay while the client read nothing";
}

TEST_F(RelayTest, ForwardingStaysWithinTheGroupAndAddressBudgets) {
    // Three members on one address; a and b each send 4 beats, well within their own rate.
    struct Case {
        std::vector<std::string> flags;
        int received;  // of the 8 beats, by c
        std::string reason;
        int dropped;
    };
    const Case cases[] = {
        // The group's burst of 5 beats, shared by its two senders.
        {{"--group-beat-rate", "0.01", "--group-beat-burst", "5"}, 5, "group_budget", 3},
        // Every beat is 2 deliveries charged to the senders' one address: 11 hold 5 beats.
        {{"--address-delivery-rate", "0.01", "--address-delivery-burst", "11"},
         5,
         "address_budget",
         3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        auto relay = start(c.flags);
        const std::string group = newId();
        auto a = member(*relay, group);
        auto b = member(*relay, group);
        auto receiver = member(*relay, group);
        a->next();
        a->next();
        b->next();
        for (int i = 0; i < 4; ++i) {
            a->send(beatMessage());
            b->send(beatMessage());
        }
        int received = 0;
        while (receiver->next(500ms)) ++received;
        EXPECT_EQ(received, c.received);
        EXPECT_EQ(sampleOf(metrics(*relay),
                           "bexel_relay_beats_dropped_total{reason=\"" + c.reason + "\"}"),
                  c.dropped);
    }
}

TEST_F(RelayTest, ALogNobodyReadsNeitherStallsJoinsNorStop) {
    int pipe[2];
    ASSERT_EQ(::pipe2(pipe, O_CLOEXEC), 0);
    ::fcntl(pipe[1], F_SETPIPE_SZ, 4096);  // full after a few dozen lines
    std::vector<std::string> args = {"--listen",       "127.0.0.1:0", "--cert",    certs->cert,
                                     "--key",          certs->key,    "--threads", "2",
                                     "--connect-rate", "1000000"};
    Launch launch;
    launch.stderrFd = pipe[1];
    RelayProcess relay(args, launch);
    ::close(pipe[1]);
    ASSERT_NE(relay.port(), 0);
    // Each join and leave logs two lines.
    const std::string group = newId();
    for (int i = 0; i < 700; ++i) {
        WsClient client(certs->ca);
        ASSERT_TRUE(client.join(relay.port(), group, newId())) << "cycle " << i;
    }
    EXPECT_GT(sampleOf(metrics(relay), "bexel_relay_log_lines_dropped_total"), 0);
    relay.signal(SIGTERM);
    EXPECT_EQ(relay.waitForExit(10s), 0);
    ::close(pipe[0]);
}

}  // namespace
}  // namespace bexel::relay::testing
