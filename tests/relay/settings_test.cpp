/*
 * Unit tests for parseSettings, which turns flags plus an environment lookup into Settings, a
 * SettingsError, HelpRequested or PinRequested. The parse helper backs the lookup with a plain
 * map, so each test controls the environment, and with() appends extra flags to the three required
 * ones. The cases cover defaults and flag forms, the Redis and balancer options, the command line
 * overriding the environment, error messages matched by their start, and the certificate-only
 * --print-pin mode.
 */
#include "relay/settings.h"

#include <gtest/gtest.h>

#include <map>

namespace bexel::relay {
namespace {

// The lookup lambda captures env by reference, so it is valid only while this call runs; a missing
// name gives nullopt.
ParsedSettings parse(std::vector<std::string> args, std::map<std::string, std::string> env = {}) {
    return parseSettings(args, [&](const std::string& name) -> std::optional<std::string> {
        const auto place = env.find(name);
        return place == env.end() ? std::nullopt : std::optional(place->second);
    });
}

// --listen, --cert and --key are all required; without --listen the parse fails with "missing
// --listen", as checked below.
const std::vector<std::string> kRequired = {"--listen", "127.0.0.1:0", "--cert",
                                            "c.pem",    "--key",       "k.pem"};

std::vector<std::string> with(std::vector<std::string> extra) {
    std::vector<std::string> args = kRequired;
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
}

TEST(SettingsTest, DefaultsAndFlags) {
    // Both "--threads=3" and a separate value after the flag are accepted.
    auto parsed = parse(with({"--path", "/x", "--threads=3", "--beat-rate", "2.5",
                              "--max-per-address", "0", "--join-timeout", "2", "--quiet"}));
    ASSERT_TRUE(std::holds_alternative<Settings>(parsed));
    const auto& s = std::get<Settings>(parsed);
    EXPECT_EQ(s.listenAddress, "127.0.0.1");
    EXPECT_EQ(s.listenPort, 0);
    EXPECT_EQ(s.path, "/x");
    EXPECT_EQ(s.threads, 3u);
    EXPECT_EQ(s.limits.beatsPerSecond, 2.5);
    // --beat-rate changes only the rate; the burst keeps its default of 20.
    EXPECT_EQ(s.limits.beatBurst, 20);
    // A per-address limit of 0 is accepted here, while a thread count of 0 is rejected in the
    // bad-input test.
    EXPECT_EQ(s.maxConnectionsPerAddress, 0u);
    EXPECT_EQ(s.joinTimeout, std::chrono::seconds(2));
    EXPECT_TRUE(s.quiet);

    // The metrics address defaults to loopback on port 9464 whatever --listen says.
    EXPECT_EQ(s.metricsAddress, "127.0.0.1") << "the operators' port stays on loopback";
    EXPECT_EQ(s.metricsPort, 9464);

    // "off" turns the metrics listener off, which shows up as an empty metricsAddress.
    parsed = parse(with({"--metrics-listen", "off", "--group-beat-rate", "2", "--connect-burst",
                         "7", "--max-pending-per-address", "3"}));
    ASSERT_TRUE(std::holds_alternative<Settings>(parsed));
    EXPECT_TRUE(std::get<Settings>(parsed).metricsAddress.empty());
    EXPECT_EQ(std::get<Settings>(parsed).limits.forwarding.groupBeatsPerSecond, 2);
    EXPECT_EQ(std::get<Settings>(parsed).connectBurst, 7);
    EXPECT_EQ(std::get<Settings>(parsed).maxPendingPerAddress, 3u);

    // Flag order does not matter, and a bracketed IPv6 host has its brackets removed: "[::1]:8443"
    // becomes "::1" and 8443.
    parsed = parse({"--cert", "c", "--key", "k", "--listen", "[::1]:8443"});
    ASSERT_TRUE(std::holds_alternative<Settings>(parsed));
    EXPECT_EQ(std::get<Settings>(parsed).listenAddress, "::1");
    EXPECT_EQ(std::get<Settings>(parsed).listenPort, 8443);
}

TEST(SettingsTest, ClusterAndBalancerFlags) {
    // The Redis URL comes from the environment; describe() gives only host and port, while the
    // password is kept apart.
    auto parsed =
        parse(with({"--presence-ttl", "4", "--proxy-from", "10.0.0.2,::ffff:10.0.0.3,::1"}),
              {{"BEXEL_RELAY_REDIS", "redis://:pw@10.0.0.9:6380"}});
    ASSERT_TRUE(std::holds_alternative<Settings>(parsed));
    const auto& s = std::get<Settings>(parsed);
    ASSERT_TRUE(s.redis);
    EXPECT_EQ(s.redis->describe(), "10.0.0.9:6380");
    EXPECT_EQ(s.redis->password, "pw");
    EXPECT_EQ(s.presenceTtl, std::chrono::seconds(4));
    ASSERT_EQ(s.proxyFrom.size(), 3u);
    EXPECT_EQ(s.proxyFrom[1], boost::asio::ip::make_address("10.0.0.3")) << "IPv4-mapped as IPv4";

    // Without a Redis URL or --proxy-from, those settings stay empty.
    const auto single = std::get<Settings>(parse(kRequired));
    EXPECT_FALSE(single.redis) << "one node unless told";
    EXPECT_TRUE(single.proxyFrom.empty());

    // A URL may hold a password, so a bad one is not repeated.
    const auto bad = parse(with({"--redis", "redis://:secret@"}));
    ASSERT_TRUE(std::holds_alternative<SettingsError>(bad));
    // The error for a bad Redis URL must not contain the password text.
    EXPECT_EQ(std::get<SettingsError>(bad).message.find("secret"), std::string::npos);
}

TEST(SettingsTest, EnvironmentFillsInAndTheCommandLineWins) {
    // The environment supplies the required listen, cert and key, but --threads 4 on the command
    // line wins over BEXEL_RELAY_THREADS=2.
    auto parsed = parse({"--threads", "4"}, {{"BEXEL_RELAY_LISTEN", "0.0.0.0:443"},
                                             {"BEXEL_RELAY_CERT", "c"},
                                             {"BEXEL_RELAY_KEY", "k"},
                                             {"BEXEL_RELAY_THREADS", "2"},
                                             {"BEXEL_RELAY_MAX_GROUP_DEVICES", "5"}});
    ASSERT_TRUE(std::holds_alternative<Settings>(parsed));
    const auto& s = std::get<Settings>(parsed);
    EXPECT_EQ(s.listenPort, 443);
    EXPECT_EQ(s.threads, 4u);
    EXPECT_EQ(s.limits.devicesPerGroup, 5u);
}

TEST(SettingsTest, BadInputGivesOneClearError) {
    // Each expected text is only the start of the message; for --listen and --proxy-from the rest
    // is not checked.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"--cert", "c", "--key", "k"}, "missing --listen"},
        {with({"--bogus"}), "unknown flag: --bogus"},
        {with({"stray"}), "unexpected argument: stray"},
        {with({"--threads"}), "missing value for --threads"},
        {with({"--threads", "0"}), "invalid value for --threads: 0"},
        {with({"--beat-rate", "fast"}), "invalid value for --beat-rate: fast"},
        {with({"--message-burst", "0.5"}), "invalid value for --message-burst: 0.5"},
        {with({"--metrics-listen", "9464"}), "invalid value for --metrics-listen: 9464"},
        {with({"--path", "v1"}), "invalid value for --path: v1"},
        {{"--listen", "localhost:80", "--cert", "c", "--key", "k"}, "invalid value for --listen"},
        {{"--listen", "127.0.0.1:70000", "--cert", "c", "--key", "k"},
         "invalid value for --listen"},
        {with({"--presence-ttl", "1"}), "invalid value for --presence-ttl: 1"},
        {with({"--proxy-from", "10.0.0.1,,"}), "invalid value for --proxy-from"},
        {with({"--proxy-from", "balancer.local"}), "invalid value for --proxy-from"},
    };
    for (const auto& [args, message] : cases) {
        const auto parsed = parse(args);
        ASSERT_TRUE(std::holds_alternative<SettingsError>(parsed)) << message;
        // rfind with position 0 is a starts-with test; on failure the whole actual message is
        // printed.
        EXPECT_EQ(std::get<SettingsError>(parsed).message.rfind(message, 0), 0u)
            << std::get<SettingsError>(parsed).message;
    }
    // --help on its own gives HelpRequested even though the required flags are missing.
    EXPECT_TRUE(std::holds_alternative<HelpRequested>(parse({"--help"})));
    // The help text names the --print-pin mode and the environment variable names.
    EXPECT_NE(helpText().find("--print-pin"), std::string::npos);
    EXPECT_NE(helpText().find("BEXEL_RELAY_MAX_PER_ADDRESS"), std::string::npos);
}

// --print-pin needs only the certificate, from the command line or the environment; other flags
// are still checked.
TEST(Settings, PrintPinAsksForTheCertificateAlone) {
    // Neither --listen nor --key is needed in this mode.
    const auto fromArgs = parse({"--print-pin", "--cert", "chain.pem"});
    ASSERT_TRUE(std::holds_alternative<PinRequested>(fromArgs));
    EXPECT_EQ(std::get<PinRequested>(fromArgs).certFile, "chain.pem");
    const auto fromEnv = parse({"--print-pin"}, {{"BEXEL_RELAY_CERT", "env.pem"}});
    ASSERT_TRUE(std::holds_alternative<PinRequested>(fromEnv));
    EXPECT_EQ(std::get<PinRequested>(fromEnv).certFile, "env.pem");
    // With no certificate from either source the result is an error with this exact message.
    ASSERT_TRUE(std::holds_alternative<SettingsError>(parse({"--print-pin"})));
    EXPECT_EQ(std::get<SettingsError>(parse({"--print-pin"})).message,
              "missing --cert (or BEXEL_RELAY_CERT)");
    // An unknown flag is still rejected, even though the other required flags are not.
    EXPECT_TRUE(std::holds_alternative<SettingsError>(
        parse({"--print-pin", "--cert", "c.pem", "--bogus", "1"})));
}

}  // namespace
}  // namespace bexel::relay
