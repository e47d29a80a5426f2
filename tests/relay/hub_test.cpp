#include "fake_peer.h"

#include "model/wire.h"

#include <gtest/gtest.h>

namespace bexel::relay::testing {
namespace {

constexpr const char* kGroup = "11111111-1111-4111-8111-111111111111";
constexpr const char* kOtherGroup = "22222222-2222-4222-a222-222222222222";
constexpr const char* kBeatId = "33333333-3333-4333-b333-333333333333";

std::string device(int n) {
    char text[40];
    std::snprintf(text, sizeof text, "%08d-0000-4000-8000-000000000000", n);
    return text;
}

std::string join(const std::string& group, const std::string& dev) {
    return encodeJoin(group, dev);
}

class HubTest : public ::testing::Test {
  protected:
    std::unique_ptr<Device> joined(const std::string& group, int n) {
        auto d = std::make_unique<Device>(hub);
        EXPECT_EQ(d->handler.onText(join(group, device(n))).outcome,
                  MessageHandler::Outcome::keepOpen);
        EXPECT_TRUE(d->handler.joined());
        return d;
    }

    ManualClock clock;
    Metrics metrics;
    Limits limits;
    Hub hub{limits, clock, metrics};
};

TEST_F(HubTest, JoinAnswersWithClockAndPeersAndTellsTheOthers) {
    auto a = joined(kGroup, 1);
    EXPECT_EQ(a->peer->take(), std::vector<std::string>{encodeJoined(clock.epoch, 0)});

    clock.advance(5);
    auto b = joined(kGroup, 2);
    EXPECT_EQ(b->peer->take(), std::vector<std::string>{encodeJoined(clock.epoch, 1)});
    EXPECT_EQ(a->peer->take(), std::vector<std::string>{encodePresence(1)});

    b->handler.onClosed();
    b->handler.onClosed();  // a second end changes nothing
    EXPECT_EQ(a->peer->take(), std::vector<std::string>{encodePresence(0)});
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
    for (auto* d : {a.get(), b.get(), c.get(), elsewhere.get()}) d->peer->take();

    clock.advance(1234);
    // Members in another order and extra members: the relay re-encodes in the canonical form.
    a->handler.onText(R"({"seed":7,"extra":true,"theme":"gold","id":")" + std::string(kBeatId) +
                      R"(","type":"beat","at":1})");
    const std::string expected = R"({"type":"beat","id":")" + std::string(kBeatId) +
                                 R"(","theme":"gold","seed":7,"at":)" +
                                 std::to_string(clock.epoch) + "}";
    EXPECT_EQ(b->peer->take(), std::vector<std::string>{expected});
    EXPECT_EQ(c->peer->take(), std::vector<std::string>{expected});
    EXPECT_TRUE(a->peer->take().empty()) << "no echo to the sender";
    EXPECT_TRUE(elsewhere->peer->take().empty()) << "groups are isolated";
    EXPECT_EQ(metrics.beatsIn.load(), 1u);
    EXPECT_EQ(metrics.beatsForwarded.load(), 2u);
}

TEST_F(HubTest, InvalidBeatsAndOtherMessagesAreDroppedWithoutClosing) {
    auto a = joined(kGroup, 1);
    auto b = joined(kGroup, 2);
    a->peer->take();
    b->peer->take();
    const std::string id = kBeatId;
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
    const std::string notJoins[] = {
        R"({"type":"beat","id":"33333333-3333-4333-b333-333333333333","theme":"gold","seed":1})",
        R"({"type":"join","v":2,"group":")" + std::string(kGroup) + R"(","device":")" + device(1) +
            "\"}",
        R"({"type":"join","v":1,"group":"not-a-uuid","device":")" + device(1) + "\"}",
        R"({"type":"join","v":1,"group":")" + std::string(kGroup) + "\"}",
        "garbage",
    };
    for (const std::string& text : notJoins) {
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

    auto newer = joined(kGroup, 1);
    EXPECT_EQ(old->peer->closedFor, CloseReason::replaced);
    EXPECT_EQ(newer->peer->take(), std::vector<std::string>{encodeJoined(clock.epoch, 1)})
        << "peers counts devices, not sockets";
    EXPECT_TRUE(other->peer->take().empty()) << "the device count did not change";

    // The replaced connection no longer speaks for the device, and its end does not remove it.
    old->handler.onText(encodeBeat(BexelEvent{kBeatId, "ruby", 1}));
    EXPECT_TRUE(other->peer->take().empty());
    old->handler.onClosed();
    EXPECT_TRUE(other->peer->take().empty());
    newer->handler.onText(encodeBeat(BexelEvent{kBeatId, "ruby", 1}));
    EXPECT_EQ(other->peer->take().size(), 1u);
    EXPECT_EQ(metrics.members.load(), 2);
}

TEST_F(HubTest, GroupFullRefusesOnlyNewDevices) {
    limits.devicesPerGroup = 2;
    Hub small{limits, clock, metrics};
    Device a(small), b(small), c(small), again(small);
    a.handler.onText(join(kGroup, device(1)));
    b.handler.onText(join(kGroup, device(2)));
    const auto verdict = c.handler.onText(join(kGroup, device(3)));
    EXPECT_EQ(verdict.outcome, MessageHandler::Outcome::close);
    EXPECT_EQ(verdict.reason, CloseReason::groupFull);
    EXPECT_TRUE(c.peer->received.empty());
    // A device already in the full group may still reconnect.
    EXPECT_EQ(again.handler.onText(join(kGroup, device(2))).outcome,
              MessageHandler::Outcome::keepOpen);
    EXPECT_EQ(metrics.joinsRefusedGroupFull.load(), 1u);
}

TEST_F(HubTest, BeatRateIsLimitedPerConnectionWithBursts) {
    limits.beatsPerSecond = 2;
    limits.beatBurst = 3;
    Hub limited{limits, clock, metrics};
    Device a(limited), b(limited);
    a.handler.onText(join(kGroup, device(1)));
    b.handler.onText(join(kGroup, device(2)));
    b.peer->take();
    const std::string beat = encodeBeat(BexelEvent{kBeatId, "ruby", 1});
    for (int i = 0; i < 5; ++i) a.handler.onText(beat);
    EXPECT_EQ(b.peer->take().size(), 3u) << "the burst";
    clock.advance(499);
    a.handler.onText(beat);
    EXPECT_TRUE(b.peer->take().empty());
    clock.advance(1);
    a.handler.onText(beat);
    EXPECT_EQ(b.peer->take().size(), 1u) << "one token per half second";
    EXPECT_EQ(metrics.beatsDroppedRateLimited.load(), 3u);
    EXPECT_FALSE(a.peer->closedFor);
}

TEST_F(HubTest, PeersIsClampedForVeryLargeGroups) {
    limits.devicesPerGroup = 40;
    Hub big{limits, clock, metrics};
    std::vector<std::unique_ptr<Device>> devices;
    for (int i = 0; i < 34; ++i) {
        devices.push_back(std::make_unique<Device>(big));
        devices.back()->handler.onText(join(kGroup, device(i)));
    }
    EXPECT_EQ(devices.back()->peer->received.front(), encodeJoined(clock.epoch, kMaxPeers));
}

}  // namespace
}  // namespace bexel::relay::testing
