#pragma once

// The fixture of the tests that start the real bexel-relay: test certificates for the suite, and
// a relay per test.

#include "relay_process.h"
#include "ws_client.h"

#include "protocol/model/ids.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace bexel::relay::testing {

class RelayTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { certs = new TestCerts(TestCerts::make()); }
    static void TearDownTestSuite() {
        std::filesystem::remove_all(certs->dir);
        delete certs;
    }

    // Starts a relay with the test certificates and the extra flags.
    std::unique_ptr<RelayProcess> start(std::vector<std::string> extra = {}) {
        std::vector<std::string> args = {"--listen", "127.0.0.1:0", "--cert",    certs->cert,
                                         "--key",    certs->key,    "--threads", "2"};
        args.insert(args.end(), extra.begin(), extra.end());
        auto relay = std::make_unique<RelayProcess>(args);
        EXPECT_NE(relay->port(), 0) << "relay did not start";
        return relay;
    }

    // Flags that lift the per-connection, per-group and per-address rates, for tests that flood.
    static std::vector<std::string> unlimited(std::vector<std::string> more = {}) {
        std::vector<std::string> flags = {"--beat-rate",
                                          "1000000",
                                          "--beat-burst",
                                          "1000000",
                                          "--message-rate",
                                          "1000000",
                                          "--message-burst",
                                          "1000000",
                                          "--group-beat-rate",
                                          "1000000",
                                          "--group-beat-burst",
                                          "1000000",
                                          "--address-delivery-rate",
                                          "1000000",
                                          "--address-delivery-burst",
                                          "1000000"};
        flags.insert(flags.end(), more.begin(), more.end());
        return flags;
    }

    std::unique_ptr<WsClient> member(const RelayProcess& relay, const std::string& group,
                                     const std::string& device = newId()) {
        auto client = std::make_unique<WsClient>(certs->ca);
        const auto joined = client->join(relay.port(), group, device);
        EXPECT_TRUE(joined.has_value());
        return client;
    }

    // Metrics text from the operators' port, for the counters the relay keeps.
    std::string metrics(const RelayProcess& relay) {
        return httpGet(relay.metricsPort(), "/metrics").body;
    }

    static TestCerts* certs;
};
inline TestCerts* RelayTest::certs = nullptr;

}  // namespace bexel::relay::testing
