// Relay nodes joined through a real redis-server, each started by the test, on loopback only.

#include "proxy_headers.h"
#include "redis_process.h"
#include "relay_process.h"
#include "ws_client.h"

#include "protocol/model/ids.h"
#include "protocol/model/wire.h"
#include "relay/group_key.h"
#include "relay/hub.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <thread>

namespace bexel::relay::testing {
namespace {

// Presence entries of a node live 3 s and are refreshed every second, so a node that dies
// silently leaves the others' counts within 4 s.
constexpr auto kTtl = std::chrono::seconds(3);
constexpr auto kStalenessBound = kTtl + kTtl / 3;

using Steady = std::chrono::steady_clock;

bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = Steady::now() + timeout;
    while (!done()) {
        if (Steady::now() >= deadline) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// libfaketime (scripts/deps.sh), which shifts the wall clock of a program it is preloaded into;
// empty when it is not installed.
std::string libFakeTime() {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/usr/lib", error)) {
        const auto library = entry.path() / "faketime" / "libfaketime.so.1";
        if (std::filesystem::exists(library)) return library.string();
    }
    return {};
}

// The wall clock `shift` away ("+60s"), the monotonic clock untouched.
std::vector<std::string> shiftedClock(const std::string& library, const std::string& shift) {
    const char* asan = std::getenv("ASAN_OPTIONS");
    return {"LD_PRELOAD=" + library, "FAKETIME=" + shift, "FAKETIME_DONT_FAKE_MONOTONIC=1",
            // A preloaded library comes before the address sanitizer's.
            std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":verify_asan_link_order=0"};
}

std::int64_t epochMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// A figure of a /metrics text, or nothing when the series is missing.
std::optional<double> seriesValue(const std::string& metrics, const std::string& series) {
    const auto at = metrics.find("\n" + series + " ");
    if (at == std::string::npos) return std::nullopt;
    return std::strtod(metrics.c_str() + at + series.size() + 2, nullptr);
}

// The bexel-beat tool beside the relay; empty in a build without the app.
std::string beatTool() {
    const std::string relay = RelayProcess::program();
    const std::string tool = relay.substr(0, relay.rfind('/') + 1) + "bexel-beat";
    return ::access(tool.c_str(), X_OK) == 0 ? tool : std::string();
}

// HAProxy in TCP mode in front of the nodes, TLS passed through, with PROXY v2 headers; it
// connects to the nodes from `source`.
// One thread, so connections reach the nodes in the order they came: with several, the start-up
// probe may be handed on between two clients and put both on the same node.
class Balancer {
  public:
    Balancer(const std::string& dir, const std::vector<std::uint16_t>& nodes,
             const std::string& source)
        : port_(freePort()) {
        const std::string config = dir + "/haproxy.cfg";
        std::ofstream out(config);
        out << "global\n  maxconn 200\n  nbthread 1\n"
            << "defaults\n  mode tcp\n  timeout connect 2s\n  timeout client 30s\n"
            << "  timeout server 30s\n"
            << "frontend relay\n  bind 127.0.0.1:" << port_ << "\n  default_backend nodes\n"
            << "backend nodes\n  balance roundrobin\n  source " << source << "\n";
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            out << "  server node" << i << " 127.0.0.1:" << nodes[i] << " send-proxy-v2\n";
        }
        out.close();
        process_ = ChildProcess("haproxy", {"-q", "-db", "-f", config});
        const bool listening = waitFor(
            [&] {
                boost::asio::io_context io;
                boost::asio::ip::tcp::socket probe(io);
                boost::system::error_code error;
                probe.connect({boost::asio::ip::make_address("127.0.0.1"), port_}, error);
                return !error;
            },
            10s);
        if (!listening) throw std::runtime_error("haproxy did not start");
    }

    std::uint16_t port() const { return port_; }

  private:
    std::uint16_t port_;
    ChildProcess process_;
};

// Replaces every `from` in `text`.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// The HAProxy configuration of docs/deploy.md, as an operator copies it.
std::string documentedBalancerConfig() {
    const std::string guide = readFile(std::string(BEXEL_SOURCE_DIR) + "/docs/deploy.md");
    const auto named = guide.find("`/etc/haproxy/haproxy.cfg`:");
    const auto start = guide.find("```\n", named);
    const auto end = guide.find("```", start + 4);
    if (named == std::string::npos || start == std::string::npos || end == std::string::npos) {
        return {};
    }
    return guide.substr(start + 4, end - start - 4);
}

// One command on HAProxy's stats socket and its whole answer; empty when it did not answer.
std::string statsCommand(const std::string& socketPath, const std::string& command) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    socketPath.copy(address.sun_path, sizeof address.sun_path - 1);
    std::string answer;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::write(fd, (command + "\n").data(), command.size() + 1) ==
            static_cast<ssize_t>(command.size() + 1)) {
        const auto deadline = Steady::now() + 3s;
        while (Steady::now() < deadline) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            char buffer[4096];
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n <= 0) break;
            answer.append(buffer, static_cast<std::size_t>(n));
        }
    }
    ::close(fd);
    return answer;
}

// The check status of each server of a backend ("UP", "DOWN", "no check", ...) from "show stat".
std::map<std::string, std::string> serverStatus(const std::string& socketPath,
                                                const std::string& backend) {
    std::map<std::string, std::string> status;
    std::istringstream lines(statsCommand(socketPath, "show stat"));
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> fields;
        std::istringstream cells(line);
        for (std::string cell; std::getline(cells, cell, ',');) fields.push_back(cell);
        // pxname, svname, ..., status is the 18th field.
        if (fields.size() > 17 && fields[0] == backend && fields[1] != "BACKEND") {
            status[fields[1]] = fields[17];
        }
    }
    return status;
}

class ClusterTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { certs = new TestCerts(TestCerts::make()); }
    static void TearDownTestSuite() {
        std::filesystem::remove_all(certs->dir);
        delete certs;
    }

    void SetUp() override {
        dir = makeTempDir();
        redis = std::make_unique<RedisProcess>(dir);
    }
    void TearDown() override {
        redis.reset();
        std::filesystem::remove_all(dir);
    }

    std::vector<std::string> nodeArgs(const std::string& listen = "127.0.0.1:0") const {
        return {"--listen", listen,       "--cert",         certs->cert,
                "--key",    certs->key,   "--threads",      "2",
                "--redis",  redis->url(), "--presence-ttl", std::to_string(kTtl.count())};
    }

    // A node that has joined the cluster (its health says so).
    std::unique_ptr<RelayProcess> startNode(std::vector<std::string> extra = {},
                                            const std::string& listen = "127.0.0.1:0",
                                            Launch launch = {}) {
        std::vector<std::string> args = nodeArgs(listen);
        args.insert(args.end(), extra.begin(), extra.end());
        auto node = std::make_unique<RelayProcess>(args, launch);
        EXPECT_NE(node->port(), 0) << "node did not start";
        EXPECT_TRUE(waitFor([&] { return health(*node) == "ok\n"; }, 10s)) << health(*node);
        return node;
    }

    std::string health(const RelayProcess& node) const {
        return httpsGet(certs->ca, node.port(), "/healthz").body;
    }

    std::string metrics(const RelayProcess& node) const {
        return httpGet(node.metricsPort(), "/metrics").body;
    }

    std::unique_ptr<WsClient> member(const RelayProcess& node, const std::string& group,
                                     const std::string& device = newId(), int peers = -1) {
        auto client = std::make_unique<WsClient>(certs->ca);
        const auto joined = client->join(node.port(), group, device);
        EXPECT_TRUE(joined.has_value());
        if (joined && peers >= 0) {
            EXPECT_EQ(*joined, peersOf(*joined, peers)) << "peers";
        }
        return client;
    }

    // `joined` with its own "at" and the peer count expected.
    static std::string peersOf(const std::string& joined, int peers) {
        const auto message = parseObject(joined);
        if (!message) return "not JSON: " + joined;
        return encodeJoined(intMember(*message, "at").value, peers);
    }

    static TestCerts* certs;
    std::string dir;
    std::unique_ptr<RedisProcess> redis;
};
TestCerts* ClusterTest::certs = nullptr;

TEST_F(ClusterTest, PresenceAndBeatsSpanTheNodesOfAGroup) {
    auto a = startNode();
    auto b = startNode();
    const std::string group = newId();
    auto a1 = member(*a, group, newId(), 0);
    auto b1 = member(*b, group, newId(), 1);
    EXPECT_EQ(a1->next(), encodePresence(1));
    auto b2 = member(*b, group, newId(), 2);
    EXPECT_EQ(a1->next(), encodePresence(2));
    EXPECT_EQ(b1->next(), encodePresence(2));
    auto stranger = member(*b, newId(), newId(), 0);

    for (WsClient* sender : {a1.get(), b1.get()}) {
        const std::string beat = beatMessage("rose", 42);
        sender->send(beat);
        std::optional<std::string> stamped;
        for (WsClient* receiver : {a1.get(), b1.get(), b2.get()}) {
            if (receiver == sender) continue;
            const auto got = receiver->next();
            ASSERT_TRUE(got);
            // The sender's beat with one "at", stamped where it was accepted.
            EXPECT_EQ(got->substr(0, beat.size() - 1), beat.substr(0, beat.size() - 1));
            if (!stamped) stamped = got;
            EXPECT_EQ(*got, *stamped) << "every node delivers the same stamp";
        }
        for (WsClient* everyone : {a1.get(), b1.get(), b2.get()}) {
            EXPECT_EQ(everyone->next(300ms), std::nullopt) << "exactly once, never to its sender";
        }
    }
    EXPECT_EQ(stranger->next(100ms), std::nullopt) << "groups are isolated";

    b2.reset();
    EXPECT_EQ(a1->next(), encodePresence(1));
    EXPECT_EQ(b1->next(), encodePresence(1));
}

// A newcomer's first message is its joined, also while the group beats all the time: the joined
// comes from the thread that hears the cluster's count (thread 0), the beats from the group's own
// thread, here another one.
TEST_F(ClusterTest, ANewcomersJoinedComesBeforeTheGroupsBeats) {
    auto node = startNode({"--threads",
                           "3",
                           "--beat-rate",
                           "1e6",
                           "--beat-burst",
                           "1e6",
                           "--message-rate",
                           "1e6",
                           "--message-burst",
                           "1e6",
                           "--group-beat-rate",
                           "1e6",
                           "--group-beat-burst",
                           "1e6",
                           "--address-delivery-rate",
                           "1e6",
                           "--address-delivery-burst",
                           "1e6",
                           "--connect-rate",
                           "1e6",
                           "--connect-burst",
                           "1e6",
                           "--max-group-devices",
                           "64"});
    std::string group = newId();
    while (*MessageHandler::groupKey(encodeJoin(group, newId())) % 3 == 0) group = newId();
    std::vector<std::unique_ptr<WsClient>> members;
    for (int i = 0; i < 8; ++i) members.push_back(member(*node, group));
    std::atomic<bool> done{false};
    std::thread beating([&] {
        // Each member beats every 2 ms.
        for (std::size_t i = 0; !done; ++i) {
            members[i % members.size()]->send(beatMessage());
            std::this_thread::sleep_for(250us);
        }
    });
    constexpr int kNewcomers = 300;
    int early = 0;
    for (int i = 0; i < kNewcomers; ++i) {
        WsClient newcomer(certs->ca);
        if (!newcomer.connect(node->port())) break;
        newcomer.send(encodeJoin(group, newId()));
        const auto first = newcomer.next();
        if (!first) break;
        if (!hasType(*parseObject(*first), "joined")) ++early;
        newcomer.reset();
    }
    done = true;
    beating.join();
    EXPECT_EQ(early, 0) << "of " << kNewcomers
                        << " newcomers, these heard a beat before their joined";
}

TEST_F(ClusterTest, RedisNeverHoldsTheGroupCode) {
    auto a = startNode();
    auto b = startNode();
    const auto tap = redis->tap();
    const std::string group = newId();
    auto a1 = member(*a, group);
    auto b1 = member(*b, group);
    a1->send(beatMessage());
    ASSERT_TRUE(b1->next());

    const std::vector<std::string> messages = tap->published();
    const std::vector<std::string> keys = redis->command({"KEYS", "*"});
    const std::vector<std::string> channels = redis->command({"PUBSUB", "CHANNELS"});
    std::vector<std::string> values;
    for (const std::string& key : keys) {
        for (std::string& value : redis->command({"DUMP", key})) values.push_back(std::move(value));
    }
    EXPECT_EQ(std::count_if(messages.begin(), messages.end(),
                            [](const std::string& m) { return m.starts_with("b "); }),
              1)
        << "the beat went through Redis once";
    EXPECT_NE(std::find(channels.begin(), channels.end(), "bexel:{" + groupKey(group) + "}"),
              channels.end())
        << "the channel is named by the code's hash";
    for (const auto& texts : {messages, keys, channels, values}) {
        ASSERT_FALSE(texts.empty());
        for (const std::string& text : texts)
            EXPECT_EQ(text.find(group), std::string::npos) << text;
    }
}

TEST_F(ClusterTest, ADeviceJoiningOnAnotherNodeReplacesItsOlderConnection) {
    auto a = startNode();
    auto b = startNode();
    const std::string group = newId();
    const std::string device = newId();
    auto old = member(*a, group, device, 0);
    auto other = member(*b, group, newId(), 1);
    EXPECT_EQ(old->next(), encodePresence(1));

    auto newer = member(*b, group, device, 1);
    EXPECT_EQ(old->closed(), 1008);
    EXPECT_EQ(other->next(300ms), std::nullopt) << "the device count did not change";
    newer->send(beatMessage());
    const auto got = other->next();
    ASSERT_TRUE(got);
    EXPECT_TRUE(hasType(*parseObject(*got), "beat"));

    // Back to the first node: the one on the second node goes.
    WsClient again(certs->ca);
    ASSERT_TRUE(again.join(a->port(), group, device));
    EXPECT_EQ(newer->closed(), 1008);
}

TEST_F(ClusterTest, TheGroupLimitCountsDevicesOnAllNodes) {
    auto a = startNode({"--max-group-devices", "2"});
    auto b = startNode({"--max-group-devices", "2"});
    const std::string group = newId();
    const std::string device = newId();
    auto a1 = member(*a, group, device);
    auto b1 = member(*b, group);
    WsClient third(certs->ca);
    ASSERT_TRUE(third.connect(a->port()));
    third.send(encodeJoin(group, newId()));
    EXPECT_EQ(third.closed(), 1008);
    // A device already counted may move to another node of the full group.
    auto moved = member(*b, group, device, 1);
}

TEST_F(ClusterTest, ANodeKilledWithoutAWordLeavesTheCountWithinTheBound) {
    auto a = startNode();
    auto b = startNode();
    const std::string group = newId();
    auto a1 = member(*a, group);
    auto b1 = member(*b, group);
    auto b2 = member(*b, group);
    a1->next();
    EXPECT_EQ(a1->next(), encodePresence(2));

    b->signal(SIGKILL);
    const auto killed = Steady::now();
    // The two entries may lapse a moment apart, so the count can pass through 1 on its way.
    const auto deadline = killed + kStalenessBound + 2s;
    std::optional<std::string> got;
    while ((got = a1->next(std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - Steady::now()))) == encodePresence(1)) {
    }
    EXPECT_EQ(got, encodePresence(0));
    const auto seen = std::chrono::duration_cast<std::chrono::milliseconds>(Steady::now() - killed);
    std::printf(
        "devices of the killed node left the count after %lld ms (bound %lld ms)\n",
        static_cast<long long>(seen.count()),
        static_cast<long long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(kStalenessBound).count()));
}

TEST_F(ClusterTest, ANodeThatStopsTellsTheOthersAtOnce) {
    // Entries that live 30 s: the count can only drop in time if the stopping node says so.
    const std::vector<std::string> longLived = {"--presence-ttl", "30"};
    auto a = startNode(longLived);
    auto b = startNode(longLived);
    const std::string group = newId();
    auto a1 = member(*a, group);
    auto b1 = member(*b, group);
    EXPECT_EQ(a1->next(), encodePresence(1));
    b->signal(SIGTERM);
    EXPECT_EQ(b1->closed(5s), 1001);
    EXPECT_EQ(a1->next(5s), encodePresence(0));
    EXPECT_EQ(b->waitForExit(5s), 0);
}

TEST_F(ClusterTest, ARestartedNodeTakesItsDevicesBackWithoutCountingThemTwice) {
    auto a = startNode();
    const std::uint16_t port = freePort();
    const std::string listen = "127.0.0.1:" + std::to_string(port);
    auto b = startNode({}, listen);
    const std::string group = newId();
    const std::string device = newId();
    auto a1 = member(*a, group);
    auto b1 = member(*b, group, device, 1);
    EXPECT_EQ(a1->next(), encodePresence(1));

    b->signal(SIGKILL);
    b->waitForExit(5s);
    b = startNode({}, listen);
    b1 = member(*b, group, device, 1);
    // The old entry of the device is the new one's: nothing expires and nobody hears a change.
    EXPECT_EQ(a1->next(kStalenessBound + 1s), std::nullopt);
    b1->send(beatMessage());
    EXPECT_TRUE(a1->next());
}

// Each node stamps the beats it accepts with its wall clock, and apps drop a beat stamped more
// than 10 s from theirs. A node whose clock is a minute off loses every beat that crosses to the
// others: that must show in the nodes' logs and on /metrics, not only as silence in the apps.
TEST_F(ClusterTest, NodesReportAnotherNodeWhoseClockIsOff) {
    const std::string fakeTime = libFakeTime();
    ASSERT_FALSE(fakeTime.empty()) << "libfaketime is missing (scripts/deps.sh installs it)";
    const std::string tool = beatTool();
    if (tool.empty()) std::printf("no bexel-beat in this build: the relays' side only\n");
    for (const std::int64_t shiftSeconds : {60, -60}) {
        const std::string shift =
            (shiftSeconds > 0 ? "+" : "") + std::to_string(shiftSeconds) + "s";
        SCOPED_TRACE("node b's clock " + shift);
        const std::string logA = dir + "/a" + shift + ".log", logB = dir + "/b" + shift + ".log";
        const auto logTo = [](const std::string& path, std::vector<std::string> environment) {
            Launch launch;
            launch.stderrFd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            launch.environment = std::move(environment);
            return launch;
        };
        const Launch launchA = logTo(logA, {});
        const Launch launchB = logTo(logB, shiftedClock(fakeTime, shift));
        auto a = startNode({}, "127.0.0.1:0", launchA);
        auto b = startNode({}, "127.0.0.1:0", launchB);
        ::close(launchA.stderrFd);
        ::close(launchB.stderrFd);

        const std::string group = newId();
        WsClient sender(certs->ca);
        const auto joined = sender.join(b->port(), group, newId());
        ASSERT_TRUE(joined);
        const std::int64_t offset = intMember(*parseObject(*joined), "at").value - epochMs();
        ASSERT_NEAR(offset, shiftSeconds * 1000, 5000) << "node b runs on the shifted clock";

        // An app's member on node a: bexel-beat applies the apps' window.
        std::optional<ChildProcess> beat;
        int beatOutput = -1, beatInput = -1;  // its input stays open: it ends at end of input
        if (!tool.empty()) {
            int out[2], in[2];
            ASSERT_EQ(::pipe(out), 0);
            ASSERT_EQ(::pipe(in), 0);
            beat.emplace(
                tool,
                std::vector<std::string>{"--endpoint",
                                         "wss://127.0.0.1:" + std::to_string(a->port()) + "/v1/ws",
                                         "--group", group, "--ca", certs->ca},
                out[1], -1, std::vector<std::string>{}, in[0]);
            ::close(out[1]);
            ::close(in[0]);
            beatOutput = out[0];
            beatInput = in[1];
            std::string line;
            const auto deadline = Steady::now() + 10s;
            while (line.find("\"peers\":1") == std::string::npos && Steady::now() < deadline) {
                line = readLine(beatOutput, 1s);
            }
            ASSERT_NE(line.find("\"joined\":true"), std::string::npos) << line;
        } else {
            ASSERT_TRUE(member(*a, group));
        }

        sender.send(beatMessage());
        const auto reported = [](const RelayProcess& node, const std::string& log) {
            const std::string figures = httpGet(node.metricsPort(), "/metrics").body;
            return seriesValue(figures, "bexel_relay_cluster_nodes_clock_apart") == 1.0 &&
                   log.find("clock of cluster node") != std::string::npos;
        };
        bool printed = false;
        const auto deadline = Steady::now() + 10s;
        while (!printed && !reported(*a, readFile(logA)) && Steady::now() < deadline) {
            if (beatOutput < 0) {
                std::this_thread::sleep_for(50ms);
            } else {
                printed =
                    readLine(beatOutput, 50ms).find("\"event\":\"beat\"") != std::string::npos;
            }
        }
        EXPECT_TRUE(printed || reported(*a, readFile(logA)))
            << "the beat from node b was lost without a word";
        std::printf("node b's clock %s: the beat was %s\n", shift.c_str(),
                    printed ? "printed" : "dropped by the app's window");
        EXPECT_TRUE(waitFor([&] { return reported(*b, readFile(logB)); }, 10s))
            << "node b reports node a too";
        const std::string figures = httpGet(a->metricsPort(), "/metrics").body;
        EXPECT_NEAR(seriesValue(figures, "bexel_relay_cluster_clock_skew_seconds").value_or(0), 60,
                    2)
            << figures;
        EXPECT_NE(readFile(logA).find(shiftSeconds > 0 ? "ahead of" : "behind"), std::string::npos)
            << readFile(logA);
        if (beatOutput >= 0) ::close(beatOutput);
        if (beatInput >= 0) ::close(beatInput);
    }
}

TEST_F(ClusterTest, ANodeGivesRedisThePasswordOfItsUrl) {
    redis.reset();
    redis =
        std::make_unique<RedisProcess>(dir, std::vector<std::string>{"--requirepass", "s3cret"});
    const std::string socket = redis->url().substr(std::string("unix:").size());
    auto right = std::make_unique<RelayProcess>(
        std::vector<std::string>{"--listen", "127.0.0.1:0", "--cert", certs->cert, "--key",
                                 certs->key, "--redis", "unix://:s3cret@" + socket});
    auto none = std::make_unique<RelayProcess>(
        std::vector<std::string>{"--listen", "127.0.0.1:0", "--cert", certs->cert, "--key",
                                 certs->key, "--redis", redis->url()});
    EXPECT_TRUE(waitFor([&] { return health(*right) == "ok\n"; }, 10s)) << health(*right);
    EXPECT_TRUE(health(*none).starts_with("degraded")) << "Redis refuses it without the password";
}

TEST_F(ClusterTest, WithoutRedisANodeServesItsOwnMembersAndRecoversByItself) {
    auto a = startNode();
    auto b = startNode();
    const std::string group = newId();
    auto a1 = member(*a, group, newId(), 0);
    auto b1 = member(*b, group, newId(), 1);
    EXPECT_EQ(a1->next(), encodePresence(1));

    redis->kill();
    EXPECT_TRUE(waitFor([&] { return health(*a).starts_with("degraded"); }, 5s)) << health(*a);
    EXPECT_NE(httpGet(a->metricsPort(), "/metrics").body.find("bexel_relay_cluster_degraded 1"),
              std::string::npos);
    // Only this node's devices count while the others are out of reach.
    EXPECT_EQ(a1->next(), encodePresence(0));
    EXPECT_EQ(b1->next(), encodePresence(0));
    auto a2 = member(*a, group, newId(), 1);
    EXPECT_EQ(a1->next(), encodePresence(1));
    a2->send(beatMessage());
    EXPECT_TRUE(a1->next()) << "local delivery goes on";
    EXPECT_EQ(b1->next(300ms), std::nullopt);

    redis->start();
    for (RelayProcess* node : {a.get(), b.get()}) {
        EXPECT_TRUE(waitFor([&] { return health(*node) == "ok\n"; }, 10s)) << health(*node);
    }
    // While the nodes register their members again, a count may pass through 1; it ends at 2, and
    // nothing but counts comes before it.
    const auto countsUntilTwo = [](WsClient& client) {
        while (const auto message = client.next()) {
            if (*message == encodePresence(2)) return true;
            if (*message != encodePresence(1)) return false;
        }
        return false;
    };
    for (WsClient* client : {a1.get(), a2.get(), b1.get()}) EXPECT_TRUE(countsUntilTwo(*client));
    b1->send(beatMessage());
    for (WsClient* client : {a1.get(), a2.get()}) {
        const auto beat = client->next();
        EXPECT_TRUE(beat && beat->find("\"type\":\"beat\"") != std::string::npos)
            << "cross-node delivery is back: " << beat.value_or("nothing");
    }
}

TEST_F(ClusterTest, BehindTheBalancerClientsSpreadOverNodesAndKeepTheirOwnAddresses) {
    // HAProxy reaches the nodes from 127.0.0.2, the one balancer they name; clients come from
    // other loopback addresses, and each may hold one connection per node.
    const std::vector<std::string> behind = {"--proxy-from", "127.0.0.2", "--max-per-address", "1"};
    auto a = startNode(behind);
    auto b = startNode(behind);
    const Balancer balancer(dir, {a->port(), b->port()}, "127.0.0.2");
    const std::string group = newId();
    WsClient first(certs->ca, "127.0.0.3"), second(certs->ca, "127.0.0.4");
    ASSERT_TRUE(first.join(balancer.port(), group, newId()));
    const auto joined = second.join(balancer.port(), group, newId());
    ASSERT_TRUE(joined);
    EXPECT_EQ(*joined, peersOf(*joined, 1));
    EXPECT_EQ(first.next(), encodePresence(1));
    first.send(beatMessage());
    const auto got = second.next();
    ASSERT_TRUE(got);
    EXPECT_TRUE(hasType(*parseObject(*got), "beat"));
    for (RelayProcess* node : {a.get(), b.get()}) {
        EXPECT_NE(metrics(*node).find("bexel_relay_members 1\n"), std::string::npos)
            << "one client on each node";
    }

    // The per-address limit sees the client, not the balancer: the next connection from
    // 127.0.0.3 lands on its node again and is refused there; one from elsewhere is not.
    WsClient again(certs->ca, "127.0.0.3");
    EXPECT_FALSE(again.connect(balancer.port()));
    WsClient third(certs->ca, "127.0.0.5");
    EXPECT_TRUE(third.connect(balancer.port()));
    const std::string refused = "bexel_relay_connections_refused_total{reason=\"address_limit\"} ";
    EXPECT_NE((metrics(*a) + metrics(*b)).find(refused + "1"), std::string::npos);

    // Only the named balancer may send a PROXY header, and it must.
    WsClient spoofing(certs->ca, "127.0.0.6");
    spoofing.sendBeforeTls(proxyHeaderFor(0xC6336401));
    EXPECT_FALSE(spoofing.connect(a->port()));
    WsClient direct(certs->ca, "127.0.0.6");
    EXPECT_TRUE(direct.connect(a->port())) << "a direct client is served as it is";
    WsClient headerless(certs->ca, "127.0.0.2");
    EXPECT_FALSE(headerless.connect(a->port()));
    EXPECT_NE(metrics(*a).find("bexel_relay_connections_refused_total{reason=\"proxy_header\"} 1"),
              std::string::npos);
}

// The balancer exactly as docs/deploy.md configures it, its addresses and interval those of the
// test: its health checks (/healthz over TLS, with SNI and a PROXY header) find every node UP,
// see a stopped node DOWN and its restart UP again, and clients join through it.
TEST_F(ClusterTest, TheDocumentedBalancerChecksTheNodesAndCarriesJoins) {
    // The balancer's connections come from 127.0.0.1; the test's probes go to the operators' port.
    const auto startBehind = [&](const std::string& listen) {
        auto node = std::make_unique<RelayProcess>([&] {
            std::vector<std::string> args = nodeArgs(listen);
            args.insert(args.end(), {"--proxy-from", "127.0.0.1"});
            return args;
        }());
        EXPECT_NE(node->port(), 0) << "node did not start";
        EXPECT_TRUE(
            waitFor([&] { return httpGet(node->metricsPort(), "/healthz").body == "ok\n"; }, 10s));
        return node;
    };
    const std::string listenB = "127.0.0.1:" + std::to_string(freePort());
    auto a = startBehind("127.0.0.1:0");
    auto b = startBehind(listenB);

    std::string config = documentedBalancerConfig();
    ASSERT_NE(config.find("backend relay_nodes"), std::string::npos) << config;
    const std::uint16_t port = freePort();
    const std::string stats = dir + "/admin.sock";
    for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
             {"bind :443", "bind 127.0.0.1:" + std::to_string(port)},
             {"10.0.0.11:443", "127.0.0.1:" + std::to_string(a->port())},
             {"10.0.0.12:443", "127.0.0.1:" + std::to_string(b->port())},
             {"relay.example.org", "localhost"},  // a name of the test certificate
             {"/etc/ssl/certs/ca-certificates.crt", certs->ca},
             {"/run/haproxy/admin.sock", stats},
             {"inter 5s", "inter 200ms"},
             // HAProxy does not start unless it may open twice as many files.
             {"maxconn 200000", "maxconn 2000"},
             // The test's own user runs it, without a syslog.
             {"    chroot /var/lib/haproxy\n", ""},
             {"    user haproxy\n", ""},
             {"    group haproxy\n", ""},
             {"    log /dev/log local0\n", ""},
             {"    log global\n", ""},
         }) {
        ASSERT_NE(config.find(from), std::string::npos) << from << " is not in the guide's block";
        config = replaced(config, from, to);
    }
    const std::string file = dir + "/haproxy.cfg";
    std::ofstream(file) << config;
    ChildProcess check("haproxy", {"-c", "-q", "-f", file});
    ASSERT_EQ(check.waitForExit(10s), 0) << config;

    ChildProcess haproxy("haproxy", {"-db", "-f", file});
    const auto allUp = [&] {
        const auto status = serverStatus(stats, "relay_nodes");
        return status.size() == 2 && status.at("node1") == "UP" && status.at("node2") == "UP";
    };
    const auto shown = [&] { return statsCommand(stats, "show stat"); };
    ASSERT_TRUE(waitFor(allUp, 10s)) << shown();

    b->signal(SIGTERM);
    ASSERT_EQ(b->waitForExit(5s), 0);
    EXPECT_TRUE(waitFor(
        [&] { return serverStatus(stats, "relay_nodes")["node2"].starts_with("DOWN"); }, 10s))
        << "the checks see a stopped node\n"
        << shown();
    b = startBehind(listenB);
    EXPECT_TRUE(waitFor(allUp, 10s)) << "the restarted node is UP again\n" << shown();

    // Joined through the balancer: least connections puts the two members on the two nodes.
    const std::string group = newId();
    WsClient first(certs->ca), second(certs->ca);
    ASSERT_TRUE(first.join(port, group, newId()));
    const auto joined = second.join(port, group, newId());
    ASSERT_TRUE(joined);
    EXPECT_EQ(*joined, peersOf(*joined, 1));
    first.send(beatMessage());
    std::optional<std::string> got;
    while ((got = second.next()) && !hasType(*parseObject(*got), "beat")) {
    }
    EXPECT_TRUE(got) << "the beat crossed";
    for (RelayProcess* node : {a.get(), b.get()}) {
        EXPECT_NE(metrics(*node).find("\nbexel_relay_members 1\n"), std::string::npos)
            << "one member on each node";
    }
}

}  // namespace
}  // namespace bexel::relay::testing
