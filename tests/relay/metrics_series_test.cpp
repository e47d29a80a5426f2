// What an operator sees: each refusal, abuse case and cluster event played against a running
// bexel-relay, and the change it makes in its series on /metrics, every other series unchanged.

#include "redis_process.h"
#include "relay_fixture.h"

#include "protocol/model/ids.h"
#include "protocol/model/wire.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace bexel::relay::testing {
namespace {

using Steady = std::chrono::steady_clock;
using Series = std::map<std::string, double>;

// The series that count refusals, abuse and the cluster's troubles.
Series counted(const std::string& metrics) {
    // Prefixes of the counted families: those ending in '{' carry labels, and those ending in a
    // space are unlabeled, where the space keeps longer names sharing the prefix from matching.
    static const char* const kFamilies[] = {
        "bexel_relay_connections_refused_total{", "bexel_relay_connections_closed_total{",
        "bexel_relay_beats_dropped_total{",       "bexel_relay_messages_over_budget_total ",
        "bexel_relay_messages_dropped_total ",    "bexel_relay_cluster_connects_total ",
        "bexel_relay_cluster_beats_total{"};
    Series series;
    std::istringstream lines(metrics);
    for (std::string line; std::getline(lines, line);) {
        for (const char* family : kFamilies) {
            if (!line.starts_with(family)) continue;
            // The key is the line up to its last space, labels included, and the value is the
            // number after it: `bexel_relay_beats_dropped_total{reason="invalid"} 2` becomes that
            // labelled name with 2.
            const auto space = line.rfind(' ');
            series[line.substr(0, space)] = std::stod(line.substr(space + 1));
        }
    }
    return series;
}

// Series names spelled exactly as the relay prints them, so they can be looked up in counted's
// result.
std::string refused(const std::string& reason) {
    return "bexel_relay_connections_refused_total{reason=\"" + reason + "\"}";
}
std::string closed(const std::string& reason) {
    return "bexel_relay_connections_closed_total{reason=\"" + reason + "\"}";
}
std::string dropped(const std::string& reason) {
    return "bexel_relay_beats_dropped_total{reason=\"" + reason + "\"}";
}
// Unlabeled names are looked up without the trailing space the prefixes in counted carry.
const std::string kOverBudget = "bexel_relay_messages_over_budget_total";
const std::string kDroppedOther = "bexel_relay_messages_dropped_total";
const std::string kConnects = "bexel_relay_cluster_connects_total";
const std::string kPublished = "bexel_relay_cluster_beats_total{direction=\"published\"}";
const std::string kUnpublished = "bexel_relay_cluster_beats_total{direction=\"unpublished\"}";

// A change whose size depends on timing: at least one.
constexpr double kRises = -1;

// Polls done every 20 ms until it holds or the timeout passes; returns false only on timeout,
// without a final check after the deadline is seen.
bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = Steady::now() + timeout;
    while (!done()) {
        if (Steady::now() >= deadline) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

class MetricsSeriesTest : public RelayTest {
  protected:
    // A fresh directory per test for the Redis process of clustered cases, removed in TearDown.
    void SetUp() override { dir = makeTempDir(); }
    void TearDown() override { std::filesystem::remove_all(dir); }

    std::string dir;
};

// What a case plays against: the relay, and clients it keeps open until the figures are read.
struct Scene {
    RelayProcess& relay;
    // Null unless the case is clustered.
    RedisProcess* redis;  // in a cluster
    const TestCerts& certs;
    // Owns every client the case opens, so none closes, and no close is counted, before the
    // figures are read.
    std::vector<std::unique_ptr<WsClient>> kept;

    // A client from its own loopback address, so that the limits of one case's clients are not
    // touched by the probes that saw the relay start.
    WsClient& client(const std::string& source = "127.0.0.5") {
        // unique_ptr keeps each client at one address while kept grows, so the returned reference
        // stays valid.
        kept.push_back(std::make_unique<WsClient>(certs.ca, source));
        return *kept.back();
    }
    WsClient& member(const std::string& group, const std::string& device = newId(),
                     const std::string& source = "127.0.0.5") {
        WsClient& joined = client(source);
        EXPECT_TRUE(joined.join(relay.port(), group, device)) << "join";
        return joined;
    }
    // Body of /healthz on the metrics port, such as "ok\n" or a text starting with "degraded".
    std::string health() const { return httpGet(relay.metricsPort(), "/healthz").body; }
};

struct Case {
    const char* event;
    // Extra relay command-line flags for this case.
    std::vector<std::string> flags;
    // Whether the case runs with its own Redis process and the cluster flags.
    bool clustered;
    std::function<void(Scene&)> play;  // plays the event and waits for what its clients see
    Series changes;                    // by series; every other series stays as it was
};

TEST_F(MetricsSeriesTest, EachRefusalAbuseAndClusterEventMovesItsOwnSeries) {
    // One byte past the largest accepted message.
    const std::string big(kMaxMessageLength + 1, ' ');
    // Rate flags set so high that no rate limit can interfere; with() appends them to a case's own
    // flags.
    const std::vector<std::string> noRates = {
        "--beat-rate",     "1e6", "--beat-burst",      "1e6", "--message-rate",     "1e6",
        "--message-burst", "1e6", "--group-beat-rate", "1e6", "--group-beat-burst", "1e6"};
    const auto with = [&](std::vector<std::string> flags) {
        flags.insert(flags.end(), noRates.begin(), noRates.end());
        return flags;
    };
    const std::vector<Case> cases = {
        {"a connection past the total limit",
         {"--max-connections", "2"},
         false,
         [](Scene& s) {
             // Two members from different addresses fill the total of two without touching
             // per-address limits, so the third address is refused for the total.
             s.member(newId());
             s.member(newId(), newId(), "127.0.0.6");
             EXPECT_FALSE(s.client("127.0.0.7").connect(s.relay.port()));
         },
         {{refused("total_limit"), 1}}},
        {"a second connection from one address",
         {"--max-per-address", "1"},
         false,
         [](Scene& s) {
             s.member(newId());
             EXPECT_FALSE(s.client().connect(s.relay.port()));
         },
         {{refused("address_limit"), 1}}},
        {"a second connection waiting to join from one address",
         {"--max-pending-per-address", "1"},
         false,
         [](Scene& s) {
             // Connected but never joined, so it counts as pending.
             EXPECT_TRUE(s.client().connect(s.relay.port()));
             EXPECT_FALSE(s.client().connect(s.relay.port()));
         },
         {{refused("pending_limit"), 1}}},
        {"connection attempts too fast",
         {"--connect-rate", "0.01", "--connect-burst", "1"},
         false,
         [](Scene& s) {
             // The burst of one is spent by the first attempt; at 0.01 per second the next token
             // is 100 s away.
             EXPECT_TRUE(s.client().connect(s.relay.port()));
             EXPECT_FALSE(s.client().connect(s.relay.port()));
         },
         {{refused("rate_limit"), 1}}},
        {"a join to a full group",
         {"--max-group-devices", "1"},
         false,
         [](Scene& s) {
             const std::string group = newId();
             s.member(group);
             // From another address, so only the group limit of one device can refuse it, with
             // close code 1008.
             WsClient& third = s.client("127.0.0.6");
             ASSERT_TRUE(third.connect(s.relay.port()));
             third.send(encodeJoin(group, newId()));
             EXPECT_EQ(third.closed(), 1008);
         },
         {{refused("group_full"), 1}}},
        {"the balancer's address without a PROXY header",
         {"--proxy-from", "127.0.0.6"},
         false,
         [](Scene& s) { EXPECT_FALSE(s.client("127.0.0.6").connect(s.relay.port())); },
         {{refused("proxy_header"), 1}}},
        {"no join in time",
         {"--join-timeout", "1"},
         false,
         [](Scene& s) {
             WsClient& silent = s.client();
             ASSERT_TRUE(silent.connect(s.relay.port()));
             // Waits up to 5 s for the close that follows the 1 s join timeout.
             EXPECT_EQ(silent.closed(5s), 1008);
         },
         {{closed("join_timeout"), 1}}},
        {"a first message that is not a join",
         {},
         false,
         [](Scene& s) {
             WsClient& wrong = s.client();
             ASSERT_TRUE(wrong.connect(s.relay.port()));
             // A beat before any join.
             wrong.send(beatMessage());
             EXPECT_EQ(wrong.closed(), 1008);
         },
         {{closed("no_join"), 1}}},
        {"the same device joining again",
         {},
         false,
         [](Scene& s) {
             const std::string group = newId(), device = newId();
             WsClient& old = s.member(group, device);
             // The same group and device on a second connection close the first.
             s.member(group, device);
             EXPECT_EQ(old.closed(), 1008);
         },
         {{closed("replaced"), 1}}},
        {"a binary frame",
         {},
         false,
         [](Scene& s) {
             WsClient& client = s.member(newId());
             // Closed with 1003 and counted as bad_frame.
             client.sendBinary(beatMessage());
             EXPECT_EQ(client.closed(), 1003);
         },
         {{closed("bad_frame"), 1}}},
        {"a message over the size limit",
         {},
         false,
         [&](Scene& s) {
             WsClient& client = s.member(newId());
             client.send(big);
             // Closed with 1009; the same bad_frame series counts it.
             EXPECT_EQ(client.closed(), 1009);
         },
         {{closed("bad_frame"), 1}}},
        {"an unmasked frame",
         {},
         false,
         [](Scene& s) {
             WsClient& client = s.member(newId());
             // A raw frame written without the client mask, closed with 1002.
             client.sendRaw("\x81\x02{}");
             EXPECT_EQ(client.closed(), 1002);
         },
         {{closed("bad_frame"), 1}}},
        {"text that is not UTF-8",
         {},
         false,
         [](Scene& s) {
             WsClient& client = s.member(newId());
             // A text frame whose payload holds an invalid UTF-8 sequence, closed with 1007.
             client.sendRaw(clientFrame(0x1, "{\"type\":\"\xC3\x28\"}"));
             EXPECT_EQ(client.closed(), 1007);
         },
         {{closed("bad_frame"), 1}}},
        {"a flood of messages",
         {"--message-rate", "5", "--message-burst", "10"},
         false,
         [](Scene& s) {
             WsClient& flooding = s.member(newId());
             std::string pings;
             // 200 empty ping frames in one write, far past a burst of 10 at 5 per second; how
             // many count as over budget depends on timing, so that series is only required to
             // rise.
             for (int i = 0; i < 200; ++i) pings += clientFrame(0x9, "");
             flooding.sendRaw(pings);
             EXPECT_EQ(flooding.closed(5s), 1008);
         },
         {{closed("over_budget"), 1}, {kOverBudget, kRises}}},
        {"a member silent past the idle timeout",
         {"--idle-timeout", "2"},
         false,
         [](Scene& s) {
             const std::string group = newId();
             WsClient& watching = s.member(group, newId(), "127.0.0.6");
             s.member(group);  // runs no I/O from here on, so answers no ping
             // watching first sees the silent member counted, then, within 5 s and past the 2 s
             // idle timeout, its removal.
             EXPECT_EQ(watching.next(), encodePresence(1));
             EXPECT_EQ(watching.next(5s), encodePresence(0));
         },
         {{closed("idle"), 1}}},
        {"a reader that falls behind",
         with({"--send-queue", "8", "--address-delivery-rate", "1e6", "--address-delivery-burst",
               "1e6"}),
         false,
         [](Scene& s) {
             const std::string group = newId();
             WsClient& slow = s.client();
             ASSERT_TRUE(slow.connect(s.relay.port(), "/v1/ws", 4096));  // and reads nothing
             slow.send(encodeJoin(group, newId()));
             WsClient& sender = s.member(group, newId(), "127.0.0.6");
             std::string beats;
             // 500 beat frames per write; rounds repeat, up to 400, until /metrics shows a
             // slow_reader close.
             for (int i = 0; i < 500; ++i) beats += clientFrame(0x1, beatMessage());
             bool cutOff = false;
             for (int round = 0; round < 400 && !cutOff; ++round) {
                 sender.sendRaw(beats);
                 cutOff =
                     counted(
                         httpGet(s.relay.metricsPort(), "/metrics").body)[closed("slow_reader")] >
                     0;
             }
             std::optional<std::string> got;
             // Skips beats and other messages until the drop to presence 0 shows the slow reader
             // gone.
             while ((got = sender.next(10s)) && *got != encodePresence(0)) {
             }
             EXPECT_EQ(got, encodePresence(0)) << "the slow reader left";
         },
         {{closed("slow_reader"), 1}}},
        {"beats that are not beats, and other messages",
         {},
         false,
         [](Scene& s) {
             const std::string group = newId();
             WsClient& sender = s.member(group);
             WsClient& other = s.member(group);
             // A beat without theme or seed, and an unknown type: one count in each of the two
             // series.
             sender.send(R"({"type":"beat","id":"x"})");
             sender.send(R"({"type":"hello"})");
             sender.send(beatMessage());  // behind them: once it is here, they were read
             const auto beat = other.next();
             EXPECT_TRUE(beat && hasType(*parseObject(*beat), "beat"));
         },
         {{dropped("invalid"), 1}, {kDroppedOther, 1}}},
        {"beats over a connection's rate",
         {"--beat-rate", "0.01", "--beat-burst", "1"},
         false,
         [](Scene& s) {
             const std::string group = newId();
             WsClient& sender = s.member(group);
             s.member(group);
             // The burst of one lets the first beat through; the other two are dropped.
             for (int i = 0; i < 3; ++i) sender.send(beatMessage());
         },
         {{dropped("rate_limited"), 2}}},
        {"beats over the group's rate",
         {"--group-beat-rate", "0.01", "--group-beat-burst", "1"},
         false,
         [](Scene& s) {
             const std::string group = newId();
             WsClient& sender = s.member(group);
             s.member(group);
             // The same pattern against the group's budget instead of the connection's.
             for (int i = 0; i < 3; ++i) sender.send(beatMessage());
         },
         {{dropped("group_budget"), 2}}},
        {"deliveries over the sender address's budget",
         {"--address-delivery-rate", "0.01", "--address-delivery-burst", "2"},
         false,
         [](Scene& s) {
             const std::string group = newId();
             WsClient& sender = s.member(group);
             // Two recipients on other addresses, so each beat costs two deliveries against the
             // sender address's burst of 2: the first beat spends it, and the second is the one
             // drop.
             s.member(group, newId(), "127.0.0.6");
             s.member(group, newId(), "127.0.0.7");
             for (int i = 0; i < 2; ++i) sender.send(beatMessage());  // two deliveries each
         },
         {{dropped("address_budget"), 1}}},
        {"a beat handed to the other nodes",
         {},
         true,
         [](Scene& s) {
             const std::string group = newId();
             WsClient& sender = s.member(group);
             WsClient& other = s.member(group);
             sender.send(beatMessage());
             // The beat reaching the second member shows it was handled before the figures are
             // read; one publish is expected.
             EXPECT_TRUE(other.next(3s));
         },
         {{kPublished, 1}}},
        {"Redis away and back, with a beat meanwhile",
         {},
         true,
         [](Scene& s) {
             const std::string group = newId();
             WsClient& sender = s.member(group);
             WsClient& other = s.member(group);
             EXPECT_EQ(sender.next(), encodePresence(1));
             // Redis is killed and health must report the loss before the beat is sent, so the
             // beat cannot be published.
             s.redis->kill();
             ASSERT_TRUE(waitFor([&] { return s.health().starts_with("degraded"); }, 10s));
             sender.send(beatMessage());
             std::optional<std::string> got;
             // Skips presence and other messages until the beat arrives.
             while ((got = other.next()) && !hasType(*parseObject(*got), "beat")) {
             }
             EXPECT_TRUE(got) << "local delivery goes on";
             // Restarting Redis and waiting for "ok\n" gives the relay its one new cluster
             // connection.
             s.redis->start();
             ASSERT_TRUE(waitFor([&] { return s.health() == "ok\n"; }, 10s)) << s.health();
         },
         {{kUnpublished, 1}, {kConnects, 1}}},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.event);
        std::unique_ptr<RedisProcess> redis;
        std::vector<std::string> flags = c.flags;
        if (c.clustered) {
            // A fresh Redis per clustered case, with the relay pointed at its url and given
            // --presence-ttl 3.
            redis = std::make_unique<RedisProcess>(dir);
            flags.insert(flags.end(), {"--redis", redis->url(), "--presence-ttl", "3"});
        }
        // Each case gets its own relay, so counters and limits start fresh.
        const std::unique_ptr<RelayProcess> started = start(flags);
        ASSERT_NE(started->port(), 0);
        RelayProcess& relay = *started;
        // Reads the counted series from the live /metrics.
        const auto figures = [&] { return counted(httpGet(relay.metricsPort(), "/metrics").body); };
        // Ready, and the probes that saw it start gone.
        ASSERT_TRUE(waitFor(
            [&] {
                const std::string text = httpGet(relay.metricsPort(), "/metrics").body;
                return text.find("\nbexel_relay_connections 0\n") != std::string::npos &&
                       httpGet(relay.metricsPort(), "/healthz").body == "ok\n";
            },
            10s));
        // Baseline; every series the case expects to change must already be exported.
        const Series before = figures();
        for (const auto& [series, change] : c.changes) {
            ASSERT_TRUE(before.contains(series)) << series << " is not on /metrics";
        }
        // redis stays null for unclustered cases.
        Scene scene{relay, redis.get(), *certs, {}};
        c.play(scene);
        // True once every expected series has moved by at least its amount, or at all for kRises.
        const auto reached = [&](const Series& now) {
            for (const auto& [series, change] : c.changes) {
                const double moved = now.at(series) - before.at(series);
                if (change == kRises ? moved <= 0 : moved < change) return false;
            }
            return true;
        };
        Series after;
        // Polls for up to 10 s; the result is not checked because the comparisons below report any
        // shortfall.
        waitFor([&] { return reached(after = figures()); }, 10s);
        // Every counted series is compared, so a case fails if it moves any series it does not
        // name; a series absent from the baseline counts as starting at 0.
        for (const auto& [series, value] : after) {
            const auto was = before.find(series);
            const double moved = value - (was == before.end() ? 0 : was->second);
            const auto expected = c.changes.find(series);
            if (expected == c.changes.end()) {
                EXPECT_EQ(moved, 0) << series;
            } else if (expected->second == kRises) {
                EXPECT_GT(moved, 0) << series;
            } else {
                EXPECT_EQ(moved, expected->second) << series;
            }
        }
    }
}

}  // namespace
}  // namespace bexel::relay::testing
