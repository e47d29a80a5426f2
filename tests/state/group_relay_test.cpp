/*
 * Runs two main states on the real sync client against a real relay process over TLS, to check
 * that beats travel between devices of one group. SetUp needs the built relay and the test
 * certificates, and points the CA variable at the test CA before any rig is made. `device` gives
 * each rig a fresh device id, the given group and the relay's endpoint, then starts it. Delivery
 * is asynchronous, so tests poll with `waitUntil` or let time pass with `runFor`.
 */
#include "fakes.h"

#include "protocol/model/ids.h"
#include "real_relay.h"
#include "state/sync_link.h"
#include "sync/relay_socket.h"
#include "sync/sync_client.h"
#include "sync_test_support.h"

#include <gtest/gtest.h>

namespace bexel::testing {
namespace {

// Two devices' main states on the real SyncClient, joined to one group on the real relay.
class GroupRelayTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(RealRelay::program().isEmpty()) << "bexel-relay was not built";
        ASSERT_TRUE(certs.ok());
        qputenv(kCaFileVariable, certs.ca().toUtf8());
        ASSERT_TRUE(relay.start(certs));
    }

    std::unique_ptr<StateRig> device(const std::string& group) {
        Preferences p = StateRig::defaultPrefs();
        // A new id on each call keeps the two rigs distinct devices in one group.
        p.device = newId();
        p.group = group;
        p.endpoint = relay.endpoint().toStdString();
        auto rig = std::make_unique<StateRig>(p, syncClientLinks());
        rig->start();
        return rig;
    }

    TestCerts certs;
    RealRelay relay;
    const std::string group = newId();
};

TEST_F(GroupRelayTest, ATapPlaysOnEveryDeviceOfTheGroup) {
    auto a = device(group);
    auto b = device(group);
    ASSERT_TRUE(
        waitUntil([&] { return a->state->sync().joined() && b->state->sync().peers() == 1; }));
    EXPECT_EQ(a->state->sync().status(), QStringLiteral("В группе"));

    a->state->tap();

    ASSERT_EQ(a->state->bursts().size(), 1u);
    ASSERT_TRUE(waitUntil([&] { return b->state->bursts().size() == 1; }));
    EXPECT_EQ(b->state->bursts()[0].event, a->state->bursts()[0].event);
    // Waits after both have a burst, so that an echo back to the sender would have time to arrive.
    runFor(std::chrono::milliseconds(200));
    EXPECT_EQ(a->state->bursts().size(), 1u) << "the relay does not echo a beat to its sender";
}

TEST_F(GroupRelayTest, APausedDeviceDropsBeatsForGood) {
    auto a = device(group);
    auto b = device(group);
    ASSERT_TRUE(
        waitUntil([&] { return a->state->sync().peers() == 1 && b->state->sync().peers() == 1; }));
    b->prefs.paused = true;
    // The rig's prefs are edited in place and `rebuild` applies them.
    b->state->rebuild();

    a->state->tap();
    runFor(std::chrono::milliseconds(500));
    b->prefs.paused = false;
    b->state->rebuild();
    runFor(std::chrono::milliseconds(200));
    // A beat that arrives while paused is not kept for later: after unpausing and waiting, none
    // has played.
    EXPECT_TRUE(b->state->bursts().empty());

    // Time moves for `a` only through its fake clock, so the gap between the two taps is set here
    // by hand.
    a->advance(0.6);
    a->state->tap();
    ASSERT_TRUE(waitUntil([&] { return !b->state->bursts().empty(); }));
    EXPECT_EQ(b->state->bursts().size(), 1u) << "only the beat after the pause plays";
    EXPECT_EQ(b->state->bursts()[0].event, a->state->bursts().back().event);
}

TEST_F(GroupRelayTest, TheEndDisposesTheLinkAndThePeerSeesItGo) {
    auto a = device(group);
    auto b = device(group);
    ASSERT_TRUE(waitUntil([&] { return b->state->sync().peers() == 1; }));

    a->state->end();

    EXPECT_TRUE(waitUntil([&] { return b->state->sync().peers() == 0; }));
    // `b` stays joined: another device leaving only lowers its peer count.
    EXPECT_TRUE(b->state->sync().joined());
}

TEST_F(GroupRelayTest, WithoutAGroupTapsStayLocal) {
    auto a = device("");
    EXPECT_EQ(a->state->sync().status(), QStringLiteral("Локальное сердце"));
    // Even with an empty group, the link is a real SyncClient and not a fake.
    ASSERT_NE(syncClientOf(a->state->sync()), nullptr);

    a->state->tap();
    EXPECT_EQ(a->state->bursts().size(), 1u);
    EXPECT_FALSE(a->state->sync().joined());
}

}  // namespace
}  // namespace bexel::testing
