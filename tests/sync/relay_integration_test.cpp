// SyncClient against the real bexel-relay over TLS on 127.0.0.1.

#include "sync/sync_client.h"

#include "protocol/model/ids.h"
#include "real_relay.h"
#include "sync_test_support.h"
#include "virtual_clock.h"

#include <QDateTime>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace bexel::testing {
namespace {

using ::testing::ElementsAre;

// Compared with SyncClient::status() as they stand, so they must match the client's texts exactly.
const QString kJoined = QStringLiteral("В группе");
const QString kOffline = QStringLiteral("Нет связи · эффект остаётся локальным");
const QString kReconnecting = QStringLiteral("Восстанавливаем связь…");

// One member of the group with what it received.
struct Member {
    // Both lambdas capture this, so a Member has to stay where it was built. Each change
    // notification appends the status of that moment, and each delivered event lands in beats.
    explicit Member(std::shared_ptr<SyncClock> clock) {
        client = std::make_unique<SyncClient>(
            [this](const BexelEvent& event) { beats.push_back(event); }, std::move(clock));
        QObject::connect(client.get(), &SyncClient::changed,
                         [this] { statuses.push_back(client->status()); });
    }
    std::unique_ptr<SyncClient> client;
    std::vector<BexelEvent> beats;
    std::vector<QString> statuses;
    const std::string device = newId();
};

// The system's clocks and timers, with a wall clock the test steps as NTP would.
class SteppableClock final : public SyncClock {
  public:
    // Only the wall clock is shifted by step. The monotonic clock and the timers stay the
    // system's, which is what the wall-clock test relies on.
    std::int64_t nowMs() override { return system_->nowMs() + step; }
    std::int64_t monotonicMs() override { return system_->monotonicMs(); }
    std::unique_ptr<PendingCall> callAfter(std::chrono::milliseconds delay,
                                           std::function<void()> fire) override {
        return system_->callAfter(delay, std::move(fire));
    }

    std::int64_t step = 0;

  private:
    std::shared_ptr<SyncClock> system_ = systemSyncClock();
};

class RelayIntegrationTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ensureApp();
        ASSERT_FALSE(RealRelay::program().isEmpty()) << "bexel-relay was not built";
        ASSERT_TRUE(certs.ok());
        // Points the clients at the test CA through the environment, before any Member in a test
        // is configured.
        qputenv(kCaFileVariable, certs.ca().toUtf8());
        ASSERT_TRUE(relay.start(certs));
    }

    void configure(Member& member) {
        member.client->configure(member.device, relay.endpoint().toStdString(), group);
    }

    TestCerts certs;
    RealRelay relay;
    const std::string group = newId();
};

TEST_F(RelayIntegrationTest, TwoClientsSeeEachOthersBeatsAndPeerCounts) {
    Member first(systemSyncClock());
    Member second(systemSyncClock());
    Member stranger(systemSyncClock());  // another group
    configure(first);
    ASSERT_TRUE(waitUntil([&] { return first.client->joined(); }));
    // Alone in its group, first counts no peers; the stranger configured next is in another group
    // and must never raise this count.
    EXPECT_EQ(first.client->peers(), 0);
    stranger.client->configure(stranger.device, relay.endpoint().toStdString(), newId());
    configure(second);
    ASSERT_TRUE(waitUntil([&] { return second.client->joined() && first.client->peers() == 1; }));
    EXPECT_EQ(second.client->peers(), 1);
    ASSERT_TRUE(waitUntil([&] { return stranger.client->joined(); }));

    // The seed is the largest 32-bit int, so a seed at that bound has to cross the relay
    // unchanged.
    const BexelEvent fromFirst{newId(), "gold", 2147483647};
    ASSERT_TRUE(first.client->send(fromFirst));
    ASSERT_TRUE(waitUntil([&] { return !second.beats.empty(); }));
    EXPECT_THAT(second.beats, ElementsAre(fromFirst));

    const BexelEvent fromSecond{newId(), "rose", 0};
    ASSERT_TRUE(second.client->send(fromSecond));
    ASSERT_TRUE(waitUntil([&] { return !first.beats.empty(); }));
    EXPECT_THAT(first.beats, ElementsAre(fromSecond));  // its own beat did not come back

    second.client->dispose();
    // Disposing second brings first back to 0 peers while first stays joined. The stranger got
    // nothing from either group member and never counted them.
    ASSERT_TRUE(waitUntil([&] { return first.client->peers() == 0; }));
    EXPECT_TRUE(first.client->joined());
    EXPECT_TRUE(stranger.beats.empty());
    EXPECT_EQ(stranger.client->peers(), 0);
}

TEST_F(RelayIntegrationTest, ARelayRestartIsSurvivedWithTheBackOff) {
    // Both members share a virtual clock, so their back-off waits can be stepped exactly once the
    // relay is back.
    auto clock = std::make_shared<VirtualClock>(QDateTime::currentMSecsSinceEpoch());
    Member first(clock);
    Member second(clock);
    configure(first);
    configure(second);
    ASSERT_TRUE(
        waitUntil([&] { return first.client->peers() == 1 && second.client->peers() == 1; }));

    // The restart reuses this port so the clients' endpoint stays valid; start retries it while
    // the old sockets still hold it.
    const int port = relay.port();
    // 0 means the relay exited normally on SIGTERM; otherwise its stderr is printed.
    ASSERT_EQ(relay.stop(), 0) << relay.errors().toStdString();
    ASSERT_TRUE(waitUntil(
        [&] { return first.client->status() == kOffline && second.client->status() == kOffline; }));
    ASSERT_TRUE(relay.start(certs, port));

    clock->advance(999);  // the first loss since `configure` waits one second
    EXPECT_NE(first.client->status(), kReconnecting);
    // 999 + 800 = 1 799 ms covers the one-second wait and its jitter, so both clients have begun
    // reconnecting.
    clock->advance(800);
    EXPECT_EQ(first.client->status(), kReconnecting);
    EXPECT_EQ(second.client->status(), kReconnecting);
    ASSERT_TRUE(
        waitUntil([&] { return first.client->peers() == 1 && second.client->peers() == 1; }));
    EXPECT_EQ(first.client->status(), kJoined);

    const BexelEvent beat{newId(), "ruby", 99};
    ASSERT_TRUE(second.client->send(beat));
    ASSERT_TRUE(waitUntil([&] { return !first.beats.empty(); }));
    EXPECT_THAT(first.beats, ElementsAre(beat));
}

// The receiver's wall clock jumps a minute either way while connected; its monotonic clock runs
// on. Beats stamped by the relay still pass the skew window.
TEST_F(RelayIntegrationTest, BeatsStillPlayAfterTheWallClockSteps) {
    Member sender(systemSyncClock());
    // Only the receiver's wall clock steps; the sender stays on the system clock.
    auto clock = std::make_shared<SteppableClock>();
    Member receiver(clock);
    configure(sender);
    configure(receiver);
    ASSERT_TRUE(
        waitUntil([&] { return sender.client->peers() == 1 && receiver.client->joined(); }));

    // step is assigned, not added: the first pass runs a minute ahead of the system time, the
    // second a minute behind it.
    for (const std::int64_t step : {60'000, -60'000}) {
        clock->step = step;
        const BexelEvent beat{newId(), "rose", 5};
        ASSERT_TRUE(sender.client->send(beat));
        EXPECT_TRUE(waitUntil([&] {
            // Looks at the last beat, so each pass waits for its own beat and not for the one
            // before.
            return !receiver.beats.empty() && receiver.beats.back() == beat;
        })) << "wall clock stepped by "
            << step << " ms";
    }
    // Exactly two: no beat was dropped or delivered twice across the steps.
    EXPECT_EQ(receiver.beats.size(), 2u);
    EXPECT_EQ(receiver.client->status(), kJoined);
}

}  // namespace
}  // namespace bexel::testing
