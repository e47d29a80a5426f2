/*
 * Drives the relay's Hub through in-memory Device objects: each has a MessageHandler and a peer
 * that collects sent messages and records closedFor. A manual clock and a Metrics block complete
 * the fixture, first standalone, then attached to a FakeBroker playing the cluster. A connection
 * must open with a join. Joins, leaves and replacements produce joined and presence messages, and
 * beats are validated, re-encoded with the relay's clock and fanned out to the group's other
 * members. In cluster mode, answers wait for the cluster's Note, whose claims decide which
 * connection of a device survives; losing the cluster falls back to local counting.
 */
#include "fake_peer.h"

#include "protocol/model/wire.h"
#include "relay/group_key.h"

#include <gtest/gtest.h>

namespace bexel::relay::testing {
namespace {

// Fixed ids in UUID form; kBeatId is the beat id the invalid cases below vary around.
constexpr const char* kGroup = "11111111-1111-4111-8111-111111111111";
constexpr const char* kOtherGroup = "22222222-2222-4222-a222-222222222222";
constexpr const char* kBeatId = "33333333-3333-4333-b333-333333333333";

// Makes a distinct device id from n, e.g. device(1) is "00000001-0000-4000-8000-000000000000"; its
// 36 characters plus the terminator fit the 40-byte buffer while n has at most eight digits.
std::string device(int n) {
    char text[40];
    std::snprintf(text, sizeof text, "%08d-0000-4000-8000-000000000000", n);
    return text;
}

// The join message a fresh connection must send first.
std::string join(const std::string& group, const std::string& dev) {
    return encodeJoin(group, dev);
}

class HubTest : public ::testing::Test {
  protected:
    // Creates a device on the fixture's hub and joins it; a refused join fails the calling test
    // but the device is still returned, with its join answer left queued in its peer.
    std::unique_ptr<Device> joined(const std::string& group, int n) {
        auto d = std::make_unique<Device>(hub);
        EXPECT_EQ(d->handler.onText(join(group, device(n))).outcome,
                  MessageHandler::Outcome::keepOpen);
        EXPECT_TRUE(d->handler.joined());
        return d;
    }

    // hub is declared after the three members it is built from, so they exist before it; tests
    // that need other limits build their own Hub after changing limits.
    ManualClock clock;
    Metrics metrics;
    Limits limits;
    Hub hub{limits, clock, metrics};
};

TEST_F(HubTest, JoinAnswersWithClockAndPeersAndTellsTheOthers) {
    auto a = joined(kGroup, 1);
    // Alone in the group, so the joined answer reports 0 peers with the clock's current epoch.
    EXPECT_EQ(a->peer->take(), std::vector<std::string>{encodeJoined(clock.epoch, 0)});

    clock.advance(5);
    auto b = joined(kGroup, 2);
    // b sees one peer, and a is told the count is now 1.
    EXPECT_EQ(b->peer->take(), std::vector<std::string>{encodeJoined(clock.epoch, 1)});
    EXPECT_EQ(a->peer->take(), std::vector<std::string>{encodePresence(1)});

    b->handler.onClosed();
    b->handler.onClosed();  // a second end changes nothing
    // A single presence(0) shows the repeated close sent nothing more.
    EXPECT_EQ(a->peer->take(), std::vector<std::string>{encodePresence(0)});
    // members counts devices, so a alone remains; the group lasts until its last member leaves.
    EXPECT_EQ(metrics.members.load(), 1);
    EXPECT_EQ(metrics.groups.load(), 1);
    a->handler.onClosed();
    EXPECT_EQ(metrics.groups.load(), 0);
}

TEST_F(HubTest, BeatGoesToEveryOtherMemberOfTheGroupOnlyWithTheRelayStamp) {
    auto a = joined(kGroup, 1);
    auto b = joined(kGroup, 2);
    auto c = joined(kGroup, 3);
    auto elsewhere = joined(kOtherGroup, 4);
    // Clears the join and presence messages so that only beat traffic is compared.
    for (auto* d : {a.get(), b.get(), c.get(), elsewhere.get()}) d->peer->take();

    // The relay stamps beats with its own clock: the forwarded at is clock.epoch, not the sender's
    // 1.
    clock.advance(1234);
    // Members in another order and extra members: the relay re-encodes in the canonical form.
    a->handler.onText(R"({"seed":7,"extra":true,"theme":"gold","id":")" + std::string(kBeatId) +
                      R"(","type":"beat","at":1})");
    // Canonical order is type, id, theme, seed, at; the unknown extra field is gone.
    const std::string expected = R"({"type":"beat","id":")" + std::string(kBeatId) +
                                 R"(","theme":"gold","seed":7,"at":)" +
                                 std::to_string(clock.epoch) + "}";
    EXPECT_EQ(b->peer->take(), std::vector<std::string>{expected});
    EXPECT_EQ(c->peer->take(), std::vector<std::string>{expected});
    EXPECT_TRUE(a->peer->take().empty()) << "no echo to the sender";
    EXPECT_TRUE(elsewhere->peer->take().empty()) << "groups are isolated";
    // One beat received and two deliveries, to b and c.
    EXPECT_EQ(metrics.beatsIn.load(), 1u);
    EXPECT_EQ(metrics.beatsForwarded.load(), 2u);
}

TEST_F(HubTest, InvalidBeatsAndOtherMessagesAreDroppedWithoutClosing) {
    auto a = joined(kGroup, 1);
    auto b = joined(kGroup, 2);
    a->peer->take();
    b->peer->take();
    const std::string id = kBeatId;
    // The first six texts are typed beat and fail validation: a fractional, negative or too-large
    // seed, a capitalised theme, an id whose third group starts with 3 where kBeatId's starts with
    // 4, and no id. Only these six raise beatsDroppedInvalid. The others are other message types,
    // a second join, a JSON array, non-JSON and empty text, all dropped without that counter.
    const std::string dropped[] = {
        R"({"type":"beat","id":")" + id + R"(","theme":"gold","seed":5.0})",
        R"({"type":"beat","id":")" + id + R"(","theme":"gold","seed":-1})",
        R"({"type":"beat","id":")" + id + R"(","theme":"gold","seed":2147483648})",
        R"({"type":"beat","id":")" + id + R"(","theme":"Gold","seed":1})",
        R"({"type":"beat","id":"33333333-3333-3333-b333-333333333333","theme":"gold","seed":1})",
        R"({"type":"beat","theme":"gold","seed":1})",
        R"({"type":"presence","peers":3})",
        R"({"type":"joined","v":1})",
        join(kOtherGroup, device(9)),  // a second join is ignored
        R"(["type","beat"])",
        "not json",
        "",
    };
    for (const std::string& text : dropped) {
        // No text closes a joined connection; each verdict is keepOpen.
        EXPECT_EQ(a->handler.onText(text).outcome, MessageHandler::Outcome::keepOpen) << text;
    }
    EXPECT_TRUE(b->peer->take().empty());
    EXPECT_FALSE(a->peer->closedFor);
    EXPECT_EQ(metrics.beatsDroppedInvalid.load(), 6u);

    // Still a member of the first group, and still forwarding.
    a->handler.onText(encodeBeat(BexelEvent{id, "rose", 2147483647}));
    EXPECT_EQ(b->peer->take().size(), 1u);
}

TEST_F(HubTest, FirstMessageMustBeAValidJoin) {
    // Each fails as a first message: a beat, a join of version 2, a group that is not a UUID, a
    // join without a device, and non-JSON.
    const std::string notJoins[] = {
        R"({"type":"beat","id":"33333333-3333-4333-b333-333333333333","theme":"gold","seed":1})",
        R"({"type":"join","v":2,"group":")" + std::string(kGroup) + R"(","device":")" + device(1) +
            "\"}",
        R"({"type":"join","v":1,"group":"not-a-uuid","device":")" + device(1) + "\"}",
        R"({"type":"join","v":1,"group":")" + std::string(kGroup) + "\"}",
        "garbage",
    };
    for (const std::string& text : notJoins) {
        // A fresh, never-joined device per text, so each text is tried as a first message.
        Device d(hub);
        const auto verdict = d.handler.onText(text);
        EXPECT_EQ(verdict.outcome, MessageHandler::Outcome::close) << text;
        EXPECT_EQ(verdict.reason, CloseReason::joinExpected) << text;
        EXPECT_FALSE(d.handler.joined());
    }
}

TEST_F(HubTest, NewerConnectionOfTheSameDeviceReplacesTheOlder) {
    auto old = joined(kGroup, 1);
    auto other = joined(kGroup, 2);
    old->peer->take();
    other->peer->take();

    // Device 1 joins again on a new connection while the old one is still open.
    auto newer = joined(kGroup, 1);
    EXPECT_EQ(old->peer->closedFor, CloseReason::replaced);
    EXPECT_EQ(newer->peer->take(), std::vector<std::string>{encodeJoined(clock.epoch, 1)})
        << "peers counts devices, not sockets";
    EXPECT_TRUE(other->peer->take().empty()) << "the device count did not change";

    // The replaced connection no longer speaks for the device, and its end does not remove it.
    old->handler.onText(encodeBeat(BexelEvent{kBeatId, "ruby", 1}));
    // The old connection's beat is not forwarded.
    EXPECT_TRUE(other->peer->take().empty());
    old->handler.onClosed();
    // Its close sends no presence, since the device stays present through newer.
    EXPECT_TRUE(other->peer->take().empty());
    newer->handler.onText(encodeBeat(BexelEvent{kBeatId, "ruby", 1}));
    EXPECT_EQ(other->peer->take().size(), 1u);
    // Devices 1 and 2: the replacement added no member.
    EXPECT_EQ(metrics.members.load(), 2);
}

TEST_F(HubTest, GroupFullRefusesOnlyNewDevices) {
    // A separate hub is built after the limit is lowered to two devices per group.
    limits.devicesPerGroup = 2;
    Hub small{limits, clock, metrics};
    Device a(small), b(small), c(small), again(small);
    a.handler.onText(join(kGroup, device(1)));
    b.handler.onText(join(kGroup, device(2)));
    const auto verdict = c.handler.onText(join(kGroup, device(3)));
    EXPECT_EQ(verdict.outcome, MessageHandler::Outcome::close);
    EXPECT_EQ(verdict.reason, CloseReason::groupFull);
    // A refused join gets no joined answer before its close.
    EXPECT_TRUE(c.peer->received.empty());
    // A device already in the full group may still reconnect.
    EXPECT_EQ(again.handler.onText(join(kGroup, device(2))).outcome,
              MessageHandler::Outcome::keepOpen);
    // Only c's refusal is counted, not the reconnect of device 2.
    EXPECT_EQ(metrics.joinsRefusedGroupFull.load(), 1u);
}

TEST_F(HubTest, BeatRateIsLimitedPerConnectionWithBursts) {
    // Two tokens per second, i.e. one per 500 ms of the manual clock, with a bucket of three.
    limits.beatsPerSecond = 2;
    limits.beatBurst = 3;
    Hub limited{limits, clock, metrics};
    Device a(limited), b(limited);
    a.handler.onText(join(kGroup, device(1)));
    b.handler.onText(join(kGroup, device(2)));
    b.peer->take();
    const std::string beat = encodeBeat(BexelEvent{kBeatId, "ruby", 1});
    // Five beats at one instant: the three burst tokens pass, two are dropped.
    for (int i = 0; i < 5; ++i) a.handler.onText(beat);
    EXPECT_EQ(b.peer->take().size(), 3u) << "the burst";
    // 499 ms refills less than one token, so the next beat is the third drop; one more millisecond
    // completes a token.
    clock.advance(499);
    a.handler.onText(beat);
    EXPECT_TRUE(b.peer->take().empty());
    clock.advance(1);
    a.handler.onText(beat);
    EXPECT_EQ(b.peer->take().size(), 1u) << "one token per half second";
    // Two from the first volley plus one at 499 ms.
    EXPECT_EQ(metrics.beatsDroppedRateLimited.load(), 3u);
    // Rate limiting drops beats but never closes the connection.
    EXPECT_FALSE(a.peer->closedFor);
}

TEST_F(HubTest, PeersIsClampedForVeryLargeGroups) {
    // Raised so that all 34 devices fit into one group.
    limits.devicesPerGroup = 40;
    Hub big{limits, clock, metrics};
    std::vector<std::unique_ptr<Device>> devices;
    for (int i = 0; i < 34; ++i) {
        devices.push_back(std::make_unique<Device>(big));
        devices.back()->handler.onText(join(kGroup, device(i)));
    }
    // The last of 34 joiners has 33 other devices, a count the test expects to be sent as
    // kMaxPeers.
    EXPECT_EQ(devices.back()->peer->received.front(), encodeJoined(clock.epoch, kMaxPeers));
}

// The hub of a cluster node, with the cluster played by the test.
class ClusterHubTest : public HubTest {
  protected:
    // Every cluster test starts with the fixture hub attached to the fake broker, before any
    // device joins.
    ClusterHubTest() { hub.attach(broker); }

    // A device whose join the cluster confirmed with `devices` in the group; its answer taken.
    std::unique_ptr<Device> confirmed(int n, int devices) {
        auto d = joined(kGroup, n);
        // The note claims the device for this node's latest join, broker.lastJoin; the device's
        // answer (devices minus one) and the broker's recorded calls are then discarded.
        hub.onNote(key, note(devices, device(n), broker.lastJoin));
        d->peer->take();
        broker.take();
        return d;
    }

    // Builds a Note with the group's device count and, when a device is given, a claim for it;
    // here carries this node's connection id, and is left empty for a claim from elsewhere.
    static cluster::Note note(int devices, std::string device = {},
                              std::optional<std::uint64_t> here = std::nullopt) {
        cluster::Note n{devices, std::nullopt};
        if (!device.empty()) n.claim = cluster::Note::Claim{std::move(device), here};
        return n;
    }

    FakeBroker broker;
    // The cluster key of kGroup, which the hub sends to the broker and expects on notes.
    const std::string key = groupKey(kGroup);
};

TEST_F(ClusterHubTest, AJoinIsAnsweredWithTheClustersCountOnceItsClaimComesBack) {
    auto a = joined(kGroup, 1);
    // Joining opens the group on the broker and registers the device with connection id 1.
    EXPECT_EQ(broker.calls, (std::vector<std::string>{"open " + key, "join " + device(1) + " 1"}));
    EXPECT_TRUE(a->peer->take().empty()) << "waits for the cluster";
    hub.onNote(key, note(3, device(7)));  // another node's device: no claim of a's
    EXPECT_TRUE(a->peer->take().empty());
    // The claim for device 1 on connection 1 comes with 4 devices in the cluster, so a is answered
    // with 3 peers, the count minus itself.
    hub.onNote(key, note(4, device(1), 1));
    EXPECT_EQ(a->peer->take(), std::vector<std::string>{encodeJoined(clock.epoch, 3)});

    auto b = joined(kGroup, 2);
    EXPECT_TRUE(a->peer->take().empty()) << "b is not counted before its claim";
    // b's claim with a count of 5 answers b with 4 and tells a the count is now 4.
    hub.onNote(key, note(5, device(2), 2));
    EXPECT_EQ(b->peer->take(), std::vector<std::string>{encodeJoined(clock.epoch, 4)});
    EXPECT_EQ(a->peer->take(), std::vector<std::string>{encodePresence(4)});
    hub.onNote(key, note(4));  // someone left elsewhere
    EXPECT_EQ(a->peer->take(), std::vector<std::string>{encodePresence(3)});
    EXPECT_EQ(b->peer->take(), std::vector<std::string>{encodePresence(3)});
}

TEST_F(ClusterHubTest, TheNewestClaimOfADeviceKeepsItsConnection) {
    auto answered = confirmed(1, 2);
    // Newer elsewhere: the answered connection goes.
    hub.onNote(key, note(2, device(1)));
    EXPECT_EQ(answered->peer->closedFor, CloseReason::replaced);

    // A connection still waiting for its own claim is newer than any claim before it.
    auto waiting = joined(kGroup, 2);
    // Id of waiting's connection, used to build this node's claims for it.
    const std::uint64_t connection = broker.lastJoin;
    broker.take();
    // A claim from elsewhere does not close a connection that has not yet seen its own claim.
    hub.onNote(key, note(2, device(2)));
    EXPECT_FALSE(waiting->peer->closedFor);
    hub.onNote(key, note(2, device(2), connection - 1));  // a stale claim of this node
    // A stale claim neither closes nor answers the connection.
    EXPECT_TRUE(waiting->peer->take().empty());
    hub.onNote(key, note(2, device(2), connection));
    // A count of 2 minus waiting itself gives 1 peer.
    EXPECT_EQ(waiting->peer->take(), std::vector<std::string>{encodeJoined(clock.epoch, 1)});

    // The cluster reports this connection replaced: it closes, and with no member left the hub
    // closes the group on the broker.
    hub.onReplaced(key, connection);
    EXPECT_EQ(waiting->peer->closedFor, CloseReason::replaced);
    EXPECT_EQ(broker.take(), std::vector<std::string>{"close " + key}) << "no member is left";
    EXPECT_EQ(metrics.members.load(), 0);
}

TEST_F(ClusterHubTest, WithoutTheClusterTheNodeCountsAndAnswersAlone) {
    auto a = confirmed(1, 5);
    auto waiting = joined(kGroup, 2);
    broker.up = false;
    hub.onClusterLost();
    // From here the node counts only its own two devices: waiting is answered at once with 1 peer,
    // and a's count falls from the cluster's 4 to 1.
    EXPECT_EQ(waiting->peer->take(), std::vector<std::string>{encodeJoined(clock.epoch, 1)});
    EXPECT_EQ(a->peer->take(), std::vector<std::string>{encodePresence(1)});

    // Joins and leaves act at once; the cluster still hears of them for when it is back.
    auto c = joined(kGroup, 3);
    EXPECT_EQ(c->peer->take(), std::vector<std::string>{encodeJoined(clock.epoch, 2)});
    EXPECT_EQ(a->peer->take(), std::vector<std::string>{encodePresence(2)});
    c->handler.onClosed();
    EXPECT_EQ(a->peer->take(), std::vector<std::string>{encodePresence(1)});
    // Discards the joins and leaves still sent to the broker while it was down.
    broker.take();

    // registrations(part, parts) lists the groups of one part; with a single part that is every
    // group, here one holding its two local devices.
    const auto all = hub.registrations(0, 1);
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].group, key);
    EXPECT_EQ(all[0].devices.size(), 2u);
    // Split in parts, every group is in exactly one.
    std::size_t found = 0;
    // Over 7 parts the one group must appear exactly once.
    for (std::size_t part = 0; part < 7; ++part) found += hub.registrations(part, 7).size();
    EXPECT_EQ(found, 1u);
}

TEST_F(ClusterHubTest, ALeaveWaitsForTheClustersCount) {
    auto a = confirmed(1, 1);
    auto b = confirmed(2, 2);
    // b's confirmed claim with 2 devices gave a 1 peer.
    EXPECT_EQ(a->peer->take(), std::vector<std::string>{encodePresence(1)});
    b->handler.onClosed();
    // b's local close alone does not lower the count a sees.
    EXPECT_TRUE(a->peer->take().empty());
    // The leave carries the device and its connection id 2.
    EXPECT_EQ(broker.take(), std::vector<std::string>{"leave " + device(2) + " 2"});
    // Only the cluster's note of 1 device brings a's presence to 0.
    hub.onNote(key, note(1));
    EXPECT_EQ(a->peer->take(), std::vector<std::string>{encodePresence(0)});
    a->handler.onClosed();
    // The last member's leave is followed by closing the group.
    EXPECT_EQ(broker.take(),
              (std::vector<std::string>{"leave " + device(1) + " 1", "close " + key}));
}

TEST_F(ClusterHubTest, BeatsGoToTheOtherNodesAndComeFromThemToAnsweredMembersOnly) {
    auto a = confirmed(1, 2);
    a->handler.onText(encodeBeat(BexelEvent{kBeatId, "rose", 9}));
    // The beat as forwarded, stamped with the relay's clock, is what the broker publishes.
    const std::string stamped = encodeForwardedBeat(BexelEvent{kBeatId, "rose", 9}, clock.epoch);
    EXPECT_EQ(broker.take(), std::vector<std::string>{"publish " + stamped})
        << "published though no other member is here";

    auto waiting = joined(kGroup, 2);
    // A remote beat is delivered unchanged, only to members whose join was answered; waiting has
    // no answer yet, and another group's key reaches no one here.
    hub.onRemoteBeat(key, std::make_shared<const std::string>("remote"));
    hub.onRemoteBeat(groupKey(kOtherGroup), std::make_shared<const std::string>("elsewhere"));
    EXPECT_EQ(a->peer->take(), std::vector<std::string>{"remote"});
    EXPECT_TRUE(waiting->peer->take().empty());
}

TEST_F(ClusterHubTest, AJoinTheClusterRefusesIsClosedAsGroupFull) {
    auto a = joined(kGroup, 1);
    // The broker refuses the join of a's connection, which closes as group full and leaves no
    // group behind.
    hub.onJoinRefused(key, broker.lastJoin);
    EXPECT_EQ(a->peer->closedFor, CloseReason::groupFull);
    EXPECT_EQ(metrics.joinsRefusedGroupFull.load(), 1u);
    EXPECT_EQ(metrics.groups.load(), 0);
}

}  // namespace
}  // namespace bexel::relay::testing
