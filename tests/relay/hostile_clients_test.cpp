// The real bexel-relay against clients that try to make it spend more than they do: its limits,
// budgets and shutdown hold, and well-behaved clients go on as before.

#include "relay_fixture.h"

#include "model/ids.h"
#include "model/wire.h"

#include <gtest/gtest.h>

#include <openssl/ssl.h>

#include <csignal>

namespace bexel::relay::testing {
namespace {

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
    auto relay =
        start({"--send-queue", "100000", "--beat-rate", "1000000", "--beat-burst", "1000000"});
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

}  // namespace
}  // namespace bexel::relay::testing
