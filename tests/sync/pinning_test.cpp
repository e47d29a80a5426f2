// A relay trusted by the pin of its key: SyncClient against the real bexel-relay over TLS with
// certificates that no configured root vouches for.

#include "sync/sync_client.h"

#include "protocol/model/ids.h"
#include "real_relay.h"
#include "sync_test_support.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace bexel::testing {
namespace {

class PinningTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ensureApp();
        ASSERT_FALSE(RealRelay::program().isEmpty()) << "bexel-relay was not built";
        ASSERT_TRUE(dir.isValid());
        qunsetenv(kCaFileVariable);
    }

    QString path(const QString& file) const { return dir.filePath(file); }

    Pin pinFile(const QString& name) const {
        QFile file(path(name + ".pin"));
        const auto pin =
            file.open(QIODevice::ReadOnly) ? parsePin(file.readAll().toStdString()) : std::nullopt;
        EXPECT_TRUE(pin) << name.toStdString();
        return pin.value_or(Pin{});
    }

    bool startRelay(const QString& name) {
        return relay.start(path(name + ".pem"), path(name + "-key.pem"));
    }

    // Whether a client trusting the system roots (plus `caFile`) joins with this pin; false once
    // its first attempt has failed.
    bool joins(std::optional<Pin> pin, const QString& caFile = {}) {
        auto factory = relaySocketFactory(caFile);
        EXPECT_TRUE(factory);
        SyncClient client([](const BexelEvent&) {}, systemSyncClock(), *factory);
        client.configure(newId(), relay.endpoint().toStdString(), newId(), pin);
        EXPECT_TRUE(waitUntil([&] { return client.joined() || !client.lastFailure().isEmpty(); }));
        lastFailure = client.lastFailure();
        return client.joined();
    }

    QTemporaryDir dir;
    RealRelay relay;
    QString lastFailure;
};

TEST_F(PinningTest, SelfSignedRelayIsJoinedWithItsPinOnly) {
    ASSERT_TRUE(makeCert(dir.path(), "relay", "/CN=home", "IP:127.0.0.1"));
    ASSERT_TRUE(makeCert(dir.path(), "stranger", "/CN=home", "IP:127.0.0.1"));
    ASSERT_TRUE(startRelay("relay"));

    EXPECT_TRUE(joins(pinFile("relay")));
    EXPECT_FALSE(joins(pinFile("stranger"))) << "a wrong pin";
    EXPECT_FALSE(lastFailure.isEmpty());
    EXPECT_FALSE(joins(std::nullopt)) << "no pin";
}

TEST_F(PinningTest, PinnedNameIsNotChecked) {
    // A home server reached by an address its certificate does not name.
    ASSERT_TRUE(makeCert(dir.path(), "relay", "/CN=home.invalid", "DNS:home.invalid"));
    ASSERT_TRUE(startRelay("relay"));
    EXPECT_TRUE(joins(pinFile("relay")));
}

TEST_F(PinningTest, ANewKeyIsRefusedAndARenewalThatKeepsTheKeyIsNot) {
    ASSERT_TRUE(makeCert(dir.path(), "old", "/CN=home", "IP:127.0.0.1"));
    ASSERT_TRUE(
        makeCert(dir.path(), "renewed", "/CN=home", "IP:127.0.0.1", {}, path("old-key.pem")));
    ASSERT_TRUE(makeCert(dir.path(), "rekeyed", "/CN=home", "IP:127.0.0.1"));
    const Pin pin = pinFile("old");

    ASSERT_TRUE(startRelay("renewed"));
    EXPECT_TRUE(joins(pin));
    relay.stop();
    ASSERT_TRUE(startRelay("rekeyed"));
    EXPECT_FALSE(joins(pin));
}

TEST_F(PinningTest, AMatchingPinOverrulesNothingButChainAndName) {
    // Self-signed and pinned, but not for serving: the purpose error still fails.
    ASSERT_TRUE(makeCert(dir.path(), "client", "/CN=home", "IP:127.0.0.1", {}, {}, "clientAuth"));
    ASSERT_TRUE(startRelay("client"));
    EXPECT_FALSE(joins(pinFile("client")));
}

TEST_F(PinningTest, AVerifiedChainIsAcceptedWhateverThePin) {
    TestCerts certs;
    ASSERT_TRUE(certs.ok());
    ASSERT_TRUE(makeCert(dir.path(), "other", "/CN=home", "IP:127.0.0.1"));
    ASSERT_TRUE(relay.start(certs));
    EXPECT_TRUE(joins(std::nullopt, certs.ca()));
    EXPECT_TRUE(joins(pinFile("other"), certs.ca()));
}

TEST_F(PinningTest, AVerifiedChainForAnotherNameIsRefusedWhateverItsCommonName) {
    TestCerts certs;
    ASSERT_TRUE(certs.ok());
    const QString ca = QFileInfo(certs.ca()).absolutePath();
    ASSERT_TRUE(makeCert(dir.path(), "named", "/CN=127.0.0.1", "DNS:other.invalid", ca));
    ASSERT_TRUE(makeCert(dir.path(), "right", "/CN=other.invalid", "IP:127.0.0.1", ca));
    ASSERT_TRUE(startRelay("named"));
    EXPECT_FALSE(joins(std::nullopt, certs.ca()));
    EXPECT_TRUE(lastFailure.contains(QStringLiteral("not for 127.0.0.1")))
        << lastFailure.toStdString();
    // The same leaf pinned: the pin vouches only for a chain that does not verify.
    EXPECT_FALSE(joins(pinFile("named"), certs.ca()));
    relay.stop();
    ASSERT_TRUE(startRelay("right"));
    EXPECT_TRUE(joins(std::nullopt, certs.ca()));
}

}  // namespace
}  // namespace bexel::testing
