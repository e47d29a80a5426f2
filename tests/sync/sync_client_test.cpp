// SyncClient against a scriptable relay over TLS on 127.0.0.1, with its timers in virtual time.

#include "sync/sync_client.h"

#include "protocol/model/ids.h"
#include "protocol/model/wire.h"
#include "sync_test_support.h"
#include "test_relay.h"
#include "virtual_clock.h"

#include <QDateTime>
#include <QTcpServer>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace bexel::testing {
namespace {

using ::testing::ElementsAre;

const QString kLocal = QStringLiteral("Локальное сердце");
const QString kConnecting = QStringLiteral("Подключение…");
const QString kReconnecting = QStringLiteral("Восстанавливаем связь…");
const QString kOffline = QStringLiteral("Нет связи · эффект остаётся локальным");
const QString kJoined = QStringLiteral("В группе");

// A beat as the relay forwards it, stamped with the relay time at; the seed is always 42.
QString beatText(const std::string& id, std::int64_t at, const std::string& theme = "ruby") {
    return QString::fromStdString(encodeForwardedBeat(BexelEvent{id, theme, 42}, at));
}

class SyncClientTest : public ::testing::Test {
  protected:
    // The CA variable is set before the client is built, and the virtual clock starts at the real
    // current time.
    void SetUp() override {
        ensureApp();
        ASSERT_TRUE(certs.ok());
        relay = std::make_unique<TestRelay>(certs);
        ASSERT_TRUE(relay->listening());
        qputenv(kCaFileVariable, certs.ca().toUtf8());
        clock = std::make_shared<VirtualClock>(QDateTime::currentMSecsSinceEpoch());
        client = std::make_unique<SyncClient>(
            [this](const BexelEvent& event) { delivered.push_back(event); }, clock);
        QObject::connect(client.get(), &SyncClient::changed,
                         [this] { statuses.push_back(client->status()); });
    }

    void configure(const std::string& group) {
        client->configure(device, relay->endpoint().toStdString(), group);
    }

    // Configured, joined with `peers` others, relay clock `offsetMs` ahead of ours.
    void join(std::int64_t offsetMs = 0, int peers = 0) {
        configure(group);
        ASSERT_TRUE(relay->waitForJoin());
        // Stamps the answer at our virtual time plus offsetMs, which is how the client learns the
        // relay's clock offset.
        relay->send(QString::fromStdString(encodeJoined(clock->nowMs() + offsetMs, peers)));
        ASSERT_TRUE(waitUntil([&] { return client->joined(); }));
        // Later checks see only the statuses that come after joining.
        statuses.clear();
    }

    // Waits until the client has handled everything the relay sent so far: a presence with a
    // peer count it does not have yet comes last.
    void settle() {
        // The marker alternates between 7 and 8, so it always differs from the current count: at 7
        // peers it sends 8, otherwise 7. The relay's texts arrive in order, so once the marker is
        // applied, every earlier text has been handled.
        const int marker = client->peers() == 7 ? 8 : 7;
        relay->send(QString::fromStdString(encodePresence(marker)));
        ASSERT_TRUE(waitUntil([&] { return client->peers() == marker; }));
    }

    bool relayLost(std::size_t index = 0) {
        // at() throws if the relay has not yet accepted that many connections.
        return waitUntil([&] { return relay->peers().at(index)->closed; });
    }

    int count(const QString& status) const {
        return static_cast<int>(std::count(statuses.begin(), statuses.end(), status));
    }

    TestCerts certs;
    std::unique_ptr<TestRelay> relay;
    std::shared_ptr<VirtualClock> clock;
    std::unique_ptr<SyncClient> client;
    std::vector<QString> statuses;
    std::vector<BexelEvent> delivered;
    const std::string device = newId();
    const std::string group = newId();
};

TEST_F(SyncClientTest, EmptyGroupStaysLocalAndSendsNothing) {
    // An empty group means local only: a single status, and no connection even after a virtual
    // minute.
    configure("");
    EXPECT_THAT(statuses, ElementsAre(kLocal));
    EXPECT_FALSE(client->send(BexelEvent{newId(), "ruby", 1}));
    runFor(std::chrono::milliseconds(200));
    clock->advance(60'000);
    EXPECT_TRUE(relay->peers().empty());
}

TEST_F(SyncClientTest, JoinsSendsAndKeepsTheConnectionAlive) {
    configure(group);
    EXPECT_THAT(statuses, ElementsAre(kConnecting));  // before configure returned
    // Sends are refused until the relay's joined answer arrives.
    EXPECT_FALSE(client->send(BexelEvent{newId(), "ruby", 1}));

    ASSERT_TRUE(relay->waitForJoin());
    // The join's members must come in exactly this order.
    EXPECT_EQ(relay->last().received.first().toStdString(),
              R"({"type":"join","v":1,"group":")" + group + R"(","device":")" + device + R"("})");
    relay->send(QString::fromStdString(encodeJoined(clock->nowMs(), 2)));
    ASSERT_TRUE(waitUntil([&] { return client->joined(); }));
    EXPECT_THAT(statuses, ElementsAre(kConnecting, kJoined));
    EXPECT_EQ(client->peers(), 2);

    const BexelEvent beat{newId(), "rose", 7};
    EXPECT_TRUE(client->send(beat));
    ASSERT_TRUE(waitUntil([&] { return relay->last().received.size() == 2; }));
    EXPECT_EQ(relay->last().received[1].toStdString(),
              R"({"type":"beat","id":")" + beat.id + R"(","theme":"rose","seed":7})");

    // Pongs come back between pings: the connection stays past the join-answer limit and pings.
    for (int ping = 0; ping < 3; ++ping) {
        // Each 20 s step fires the client's ping. runFor gives the relay time to answer, and 60 s
        // in total runs well past the 8-second limit on the join answer.
        clock->advance(20'000);
        runFor(std::chrono::milliseconds(300));
    }
    EXPECT_TRUE(client->joined());
    EXPECT_FALSE(relay->last().closed);
}

TEST_F(SyncClientTest, MissedPongDropsTheConnection) {
    join();
    clock->advance(20'000);  // ping
    clock->advance(20'000);  // no event ran in between, so no pong either
    // The missing pong takes effect inside advance, with no event loop run needed.
    EXPECT_EQ(client->status(), kOffline);
    EXPECT_TRUE(relayLost());
}

struct JoinedCase {
    const char* name;
    const char* text;
    bool joined;
    int peers;
    const char* status;  // "" for still connecting
};

class JoinedAnswerTest : public SyncClientTest, public ::testing::WithParamInterface<JoinedCase> {};

TEST_P(JoinedAnswerTest, ReadsTheAnswer) {
    const JoinedCase& c = GetParam();
    configure(group);
    ASSERT_TRUE(relay->waitForJoin());
    // Sent before the presence, so a joined client handles that presence afterwards.
    relay->send(QString::fromUtf8(c.text));
    relay->send(QString::fromStdString(encodePresence(9)));  // handled only once joined
    if (c.joined) {
        ASSERT_TRUE(waitUntil([&] { return client->peers() == 9; }));
    } else {
        runFor(std::chrono::milliseconds(300));
    }
    EXPECT_EQ(client->joined(), c.joined);
    // An empty status in the case means the last status must still be the connecting one.
    EXPECT_EQ(statuses.back(), *c.status ? QString::fromUtf8(c.status) : kConnecting);

    // Without a valid answer the connection is left at 8 seconds, not earlier.
    relay->send(QString::fromStdString(encodePresence(c.peers)));
    if (c.joined) {
        ASSERT_TRUE(waitUntil([&] { return client->peers() == c.peers; }));
    }
    // 7 999 ms followed by 1 ms: a client without a valid answer goes offline at exactly 8 000 ms
    // and not a millisecond sooner, and a joined one is never dropped by this limit.
    clock->advance(7'999);
    runFor(std::chrono::milliseconds(100));
    EXPECT_FALSE(relay->last().closed);
    clock->advance(1);
    EXPECT_EQ(client->status() == kOffline, !c.joined);
    if (!c.joined) {
        EXPECT_TRUE(relayLost());
    }
}

// v must be the integer 1, so 2, 1.0 and a missing v are refused, as are an array and truncated
// JSON. Member order and extra members do not matter.
INSTANTIATE_TEST_SUITE_P(
    Answers, JoinedAnswerTest,
    ::testing::Values(
        JoinedCase{"peers40", R"({"type":"joined","v":1,"peers":40})", true, 31, "В группе"},
        JoinedCase{"peersMinus3", R"({"type":"joined","v":1,"peers":-3})", true, 0, "В группе"},
        JoinedCase{"noPeers", R"({"type":"joined","v":1})", true, 0, "В группе"},
        JoinedCase{"otherOrderExtraMember", R"({"peers":1,"v":1,"type":"joined","extra":[1]})",
                   true, 1, "В группе"},
        // A wrong member type stops the handling there: joined, but no status.
        JoinedCase{"peersAsString", R"({"type":"joined","v":1,"peers":"2"})", true, 2, ""},
        JoinedCase{"version2", R"({"type":"joined","v":2,"peers":3})", false, 0, ""},
        JoinedCase{"versionAsFraction", R"({"type":"joined","v":1.0})", false, 0, ""},
        JoinedCase{"noVersion", R"({"type":"joined"})", false, 0, ""},
        JoinedCase{"array", R"([{"type":"joined","v":1}])", false, 0, ""},
        JoinedCase{"notJson", R"({"type":"joined","v":1)", false, 0, ""}),
    [](const auto& info) { return std::string(info.param.name); });

struct JoinedClockCase {
    const char* name;
    const char* at;   // the "at" member of a second answer, or nothing
    bool offsetKept;  // the relay's clock stays a minute ahead
};

class JoinedClockTest : public SyncClientTest,
                        public ::testing::WithParamInterface<JoinedClockCase> {};

// A second answer without "at" measures the relay's clock as ours; one whose "at" is not an
// integer ends its handling there and leaves the offset as it was.
TEST_P(JoinedClockTest, SetsTheClockOffsetAgain) {
    // The first answer puts the relay a minute ahead.
    join(60'000);
    // The case's at fragment goes just before the closing brace, so noAt sends the bare answer.
    relay->send(QStringLiteral(R"({"type":"joined","v":1%1})").arg(GetParam().at));
    const std::string local = newId();
    const std::string ahead = newId();
    relay->send(beatText(local, clock->nowMs()));
    // One beat at our time and one a minute ahead. Only the beat near the offset in force falls
    // inside the 10-second window: ahead if the offset was kept, local if it was reset to zero.
    relay->send(beatText(ahead, clock->nowMs() + 60'000));
    settle();
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0].id, GetParam().offsetKept ? ahead : local);
}

INSTANTIATE_TEST_SUITE_P(
    SecondAnswers, JoinedClockTest,
    ::testing::Values(JoinedClockCase{"noAt", "", false},
                      JoinedClockCase{"atAsText", R"(,"at":"1700000000000")", true},
                      JoinedClockCase{"atAsFraction", R"(,"at":1700000000000.5)", true},
                      JoinedClockCase{"atNull", R"(,"at":null)", true}),
    [](const auto& info) { return std::string(info.param.name); });

// A presence and a beat that arrive before the joined answer are dropped, not held back for later.
TEST_F(SyncClientTest, PresenceAndBeatsBeforeJoinedAreIgnored) {
    configure(group);
    ASSERT_TRUE(relay->waitForJoin());
    relay->send(QString::fromStdString(encodePresence(5)));
    relay->send(beatText(newId(), clock->nowMs()));
    relay->send(R"({"type":"joined","v":1})");
    ASSERT_TRUE(waitUntil([&] { return client->joined(); }));
    settle();
    EXPECT_TRUE(delivered.empty());
    // Two joined statuses: one from the answer, one from settle's presence; the early presence
    // added none.
    EXPECT_THAT(statuses, ElementsAre(kConnecting, kJoined, kJoined));
}

TEST_F(SyncClientTest, PresenceAndRepeatedJoinedUpdateThePeers) {
    join(0, 1);
    relay->send(QString::fromStdString(encodePresence(99)));
    // The count is capped at 31 (99 becomes 31).
    ASSERT_TRUE(waitUntil([&] { return client->peers() == 31; }));
    relay->send(R"({"type":"presence","peers":"3"})");
    relay->send(R"({"type":"presence"})");
    // A string count is ignored, and a missing count means 0.
    ASSERT_TRUE(waitUntil([&] { return client->peers() == 0; }));
    // Two notifications, for 31 and for 0.
    EXPECT_EQ(statuses.size(), 2u);  // the wrong-typed one notified nobody

    // A second answer sets a new clock offset: beats are judged against it.
    relay->send(QString::fromStdString(encodeJoined(clock->nowMs() + 60'000, 4)));
    ASSERT_TRUE(waitUntil([&] { return client->peers() == 4; }));
    EXPECT_EQ(statuses.back(), kJoined);
    const std::string late = newId();
    const std::string onTime = newId();
    // Stamped at our time, this beat is a minute behind the new offset, far outside the window.
    relay->send(beatText(late, clock->nowMs()));
    relay->send(beatText(onTime, clock->nowMs() + 60'000));
    settle();
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0].id, onTime);
}

TEST_F(SyncClientTest, BeatsPassTheSkewWindowAndTheChecks) {
    const std::int64_t offset = 5'000;  // the relay's clock runs ahead
    join(offset);
    // The relay's now, in the relay's clock.
    const std::int64_t relayNow = clock->nowMs() + offset;
    std::string upper = newId();
    // The same kind of id in upper case, which the client must refuse.
    std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);

    const std::string id[] = {newId(), newId(), newId(), newId(), newId()};
    // Only the first three pass.
    struct Case {
        QString text;
        bool delivered;
    };
    // The window is ±10 000 ms, inclusive: 10 000 passes and 10 001 fails. The rest are refused
    // for an at given as a string or a fraction, a missing at, an upper-case id, a capitalized
    // theme, a fractional seed, or an at at either extreme of int64, which must not overflow into
    // the window.
    const std::vector<Case> cases = {
        {beatText(id[0], relayNow), true},
        {beatText(id[1], relayNow + 10'000), true},
        {beatText(id[2], relayNow - 10'000), true},
        {beatText(newId(), relayNow + 10'001), false},
        {beatText(newId(), relayNow - 10'001), false},
        {QString::fromStdString(encodeBeat(BexelEvent{newId(), "ruby", 1})), false},  // no "at"
        {QString::fromStdString(R"({"type":"beat","id":")" + newId() +
                                R"(","theme":"ruby","seed":1,"at":")" + std::to_string(relayNow) +
                                R"("})"),
         false},
        {QString::fromStdString(R"({"type":"beat","id":")" + newId() +
                                R"(","theme":"ruby","seed":1,"at":)" + std::to_string(relayNow) +
                                ".0}"),
         false},
        {beatText(upper, relayNow), false},
        {beatText(newId(), relayNow, "Ruby"), false},
        {QString::fromStdString(R"({"type":"beat","id":")" + newId() +
                                R"(","theme":"gold","seed":5.0,"at":)" + std::to_string(relayNow) +
                                "}"),
         false},
        {beatText(id[3], std::numeric_limits<std::int64_t>::max()), false},
        {beatText(id[4], std::numeric_limits<std::int64_t>::min()), false},
    };
    for (const Case& c : cases) relay->send(c.text);
    // Checks the table itself, so the expected list below stays in step with it.
    EXPECT_EQ(std::count_if(cases.begin(), cases.end(), [](const Case& c) { return c.delivered; }),
              3);
    settle();
    std::vector<std::string> got;
    for (const BexelEvent& event : delivered) got.push_back(event.id);
    // Delivered in the order sent.
    EXPECT_THAT(got, ElementsAre(id[0], id[1], id[2]));
    EXPECT_TRUE(client->joined());
}

TEST_F(SyncClientTest, RepeatsAreDroppedUntilTheirEntryIsInThePast) {
    join();
    const std::string id = newId();
    relay->send(beatText(id, clock->nowMs()));
    // The same id twice at once is delivered once.
    relay->send(beatText(id, clock->nowMs()));
    settle();
    EXPECT_EQ(delivered.size(), 1u);

    clock->advance(30'000);  // expires exactly now: still there
    relay->send(beatText(id, clock->nowMs()));
    settle();
    // At exactly 30 000 ms the entry has not yet expired and still blocks the repeat.
    EXPECT_EQ(delivered.size(), 1u);

    clock->advance(1);
    relay->send(beatText(id, clock->nowMs()));
    settle();
    // 1 ms later the entry is in the past, and the same id plays again.
    EXPECT_EQ(delivered.size(), 2u);
}

TEST_F(SyncClientTest, SeenIsCappedAt512) {
    join();
    // 513 distinct ids at the same moment: the 513th is refused because all 512 entries are still
    // current.
    for (int i = 0; i < 513; ++i) relay->send(beatText(newId(), clock->nowMs()));
    settle();
    EXPECT_EQ(delivered.size(), 512u);

    clock->advance(1'000);
    relay->send(beatText(newId(), clock->nowMs()));
    settle();
    // 1 s on, every entry is still current (each lasts 30 000 ms), so the set stays full.
    EXPECT_EQ(delivered.size(), 512u);

    clock->advance(29'001);  // the first 512 have expired
    relay->send(beatText(newId(), clock->nowMs()));
    settle();
    // 1 000 + 29 001 = 30 001 ms after the first beats, their entries are in the past and a new id
    // is accepted.
    EXPECT_EQ(delivered.size(), 513u);
}

// A presence padded with a string member to `length` UTF-16 code units, most of them two bytes
// in UTF-8, so the limit is counted in characters and not in bytes.
QString paddedPresence(int length) {
    const QString head = QStringLiteral(R"({"type":"presence","peers":3,"pad":")");
    const QString tail = QStringLiteral(R"("})");
    // The pad fills the QString's length exactly: head, pad and tail add up to length units, so
    // 4096 gives a text of exactly 4096.
    return head + QString(length - head.size() - tail.size(), QChar(0x436)) + tail;
}

TEST_F(SyncClientTest, TextsUpTo4096CharactersAreHandled) {
    join();
    relay->send(paddedPresence(4096));
    ASSERT_TRUE(waitUntil([&] { return client->peers() == 3; }));
    // 4096 units are handled; 4097 drops the connection, as DropTest shows.
    EXPECT_TRUE(client->joined());
}

struct DropCase {
    const char* name;
    std::function<void(TestRelay&)> misbehave;
};

class DropTest : public SyncClientTest, public ::testing::WithParamInterface<DropCase> {};

// Each drops the connection; it is the first failure since `configure`, so the retry comes after
// one second and some jitter.
TEST_P(DropTest, DropsTheConnectionAndRetriesAfterAboutASecond) {
    join();
    GetParam().misbehave(*relay);
    ASSERT_TRUE(waitUntil([&] { return client->status() == kOffline; }));
    EXPECT_FALSE(client->joined());
    EXPECT_EQ(client->peers(), 0);
    EXPECT_TRUE(relayLost());
    EXPECT_FALSE(client->send(BexelEvent{newId(), "ruby", 1}));
    runFor(std::chrono::milliseconds(200));
    EXPECT_EQ(count(kOffline), 1);  // the end of stream after the close changed nothing

    // Nothing at 999 ms, and the retry by 1 799 ms, so the jitter stays under 800 ms.
    clock->advance(999);
    EXPECT_EQ(count(kReconnecting), 0);
    clock->advance(800);
    EXPECT_EQ(statuses.back(), kReconnecting);
    // The second connection's join arrives.
    ASSERT_TRUE(relay->waitForJoin(2));
}

// Over-long texts, a binary frame, a clean close by the relay and an abort all drop the connection
// the same way.
INSTANTIATE_TEST_SUITE_P(
    Faults, DropTest,
    ::testing::Values(DropCase{"text4097", [](TestRelay& r) { r.send(paddedPresence(4097)); }},
                      DropCase{"text20000", [](TestRelay& r) { r.send(paddedPresence(20000)); }},
                      DropCase{"binary", [](TestRelay& r) { r.sendBinary(QByteArray("{}")); }},
                      DropCase{"closed", [](TestRelay& r) { r.last().socket->close(); }},
                      DropCase{"aborted", [](TestRelay& r) { r.dropLast(); }}),
    [](const auto& info) { return std::string(info.param.name); });

// A relay that answers the join and drops the connection at once is called ever more slowly.
TEST_F(SyncClientTest, AFlappingRelaySeesGrowingGaps) {
    configure(group);
    std::size_t connections = 1;
    // The wait doubles from 1 s and is capped at 30 s. Each joined connection is lost at once,
    // well before 30 s, so joining does not reset the back-off.
    for (const int seconds : {1, 2, 4, 8, 16, 30, 30}) {
        ASSERT_TRUE(relay->waitForJoin(connections));
        relay->send(QString::fromStdString(encodeJoined(clock->nowMs(), 1)));
        ASSERT_TRUE(waitUntil([&] { return client->joined(); }));
        relay->dropLast();
        ASSERT_TRUE(waitUntil([&] { return client->status() == kOffline; }));
        clock->advance(seconds * 1000 - 1);
        // One millisecond short of the wait, there is still no new connection.
        runFor(std::chrono::milliseconds(50));
        EXPECT_EQ(client->status(), kOffline) << seconds;
        EXPECT_EQ(relay->peers().size(), connections) << seconds;
        // 800 ms more covers the jitter, so the retry has started.
        clock->advance(800);
        EXPECT_EQ(client->status(), kReconnecting) << seconds;
        ++connections;
    }
    ASSERT_TRUE(relay->waitForJoin(connections));
}

struct SteadyCase {
    const char* name;
    std::int64_t joinedMs;  // how long the third connection stays joined
    int nextWaitSeconds;    // the wait after it is lost
};

class SteadyJoinTest : public SyncClientTest, public ::testing::WithParamInterface<SteadyCase> {};

// Two attempts fail first (the next wait would be 4 seconds); a connection that then stays joined
// for 30 seconds resets the back-off, one lost earlier does not.
TEST_P(SteadyJoinTest, OnlyAConnectionJoinedFor30SecondsResetsTheBackOff) {
    configure(group);
    // Neither attempt gets a joined answer, so each is dropped at 8 s. The waits are then 1 s and
    // 2 s, each followed by up to 800 ms of jitter.
    for (std::size_t attempt = 1; attempt <= 2; ++attempt) {
        ASSERT_TRUE(relay->waitForJoin(attempt));
        clock->advance(8'000);
        ASSERT_EQ(client->status(), kOffline);
        clock->advance(attempt == 1 ? 1'800 : 2'800);
    }
    ASSERT_TRUE(relay->waitForJoin(3));
    relay->send(QString::fromStdString(encodeJoined(clock->nowMs(), 1)));
    ASSERT_TRUE(waitUntil([&] { return client->joined(); }));
    clock->advance(20'000);  // a ping; the relay answers it before the next one is due
    runFor(std::chrono::milliseconds(100));
    // Brings the time joined to joinedMs in total, counting the 20 s already spent.
    clock->advance(GetParam().joinedMs - 20'000);
    ASSERT_TRUE(client->joined());
    relay->dropLast();
    ASSERT_TRUE(waitUntil([&] { return client->status() == kOffline; }));
    statuses.clear();

    // Without a reset the wait is 4 s; after one it is back to 1 s.
    clock->advance(GetParam().nextWaitSeconds * 1000 - 1);
    EXPECT_TRUE(statuses.empty());
    clock->advance(800);
    EXPECT_THAT(statuses, ElementsAre(kReconnecting));
    EXPECT_TRUE(relay->waitForJoin(4));
}

INSTANTIATE_TEST_SUITE_P(Joined, SteadyJoinTest,
                         ::testing::Values(SteadyCase{"for29999ms", 29'999, 4},
                                           SteadyCase{"for30s", 30'000, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// The wall clock steps (NTP, a resume) while the monotonic one runs on: the skew window, measured
// on the monotonic clock, takes the beats as before.
TEST_F(SyncClientTest, AStepOfTheWallClockChangesNoBeat) {
    join();
    for (const std::int64_t step : {60'000, -120'000}) {
        clock->stepWall(step);
        // Each pass runs a second after the step before the beat is sent, so the beat is judged
        // after the jump.
        clock->advance(1'000);
        const std::string id = newId();
        // Stamped from the monotonic clock, so the beat's place in the window does not depend on
        // the wall step.
        relay->send(beatText(id, clock->monotonicMs() + 1'000));
        settle();
        ASSERT_FALSE(delivered.empty()) << step;
        EXPECT_EQ(delivered.back().id, id) << step;
    }
    EXPECT_EQ(delivered.size(), 2u);
}

TEST_F(SyncClientTest, UnreachableRelayBacksOffUpTo30Seconds) {
    QTcpServer closed;  // a port nobody listens on
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    const auto endpoint = QStringLiteral("wss://127.0.0.1:%1/v1/ws").arg(closed.serverPort());
    // Closed at once, so connections to the port are refused.
    closed.close();

    client->configure(device, endpoint.toStdString(), group);
    for (const int seconds : {1, 2, 4, 8, 16, 30, 30}) {
        // Each round waits for one more offline status and counts the attempts before stepping the
        // clock.
        const int failures = count(kOffline) + 1;
        ASSERT_TRUE(waitUntil([&] { return count(kOffline) == failures; }));
        const int attempts = count(kReconnecting);
        clock->advance(seconds * 1000 - 1);
        EXPECT_EQ(count(kReconnecting), attempts) << seconds;
        clock->advance(800);
        EXPECT_EQ(count(kReconnecting), attempts + 1) << seconds;
    }
    // The very first status was the connecting one; the later ones were reconnecting.
    EXPECT_EQ(statuses.front(), kConnecting);
}

TEST_F(SyncClientTest, InvalidEndpointFailsLikeAnUnreachableOne) {
    client->configure(device, "ws://127.0.0.1:1/v1/ws", group);
    EXPECT_THAT(statuses, ElementsAre(kConnecting, kOffline));
    clock->advance(1'800);
    // The retry 1.8 s later fails at once as well.
    EXPECT_THAT(statuses, ElementsAre(kConnecting, kOffline, kReconnecting, kOffline));
}

TEST_F(SyncClientTest, OpeningAfterTenSecondsIsClosedOnArrival) {
    // While paused, the relay does not accept connections.
    relay->pause();
    configure(group);
    clock->advance(9'999);
    EXPECT_THAT(statuses, ElementsAre(kConnecting));
    // The 10-second opening limit counts from configure; it expires at 10 000 ms, not earlier.
    clock->advance(1);
    EXPECT_THAT(statuses, ElementsAre(kConnecting, kOffline));
    EXPECT_EQ(client->lastFailure(), QStringLiteral("Handshake timeout"));

    relay->resume();
    // Once the relay resumes, the late connection arrives and the client closes it without sending
    // the join.
    ASSERT_TRUE(waitUntil([&] { return !relay->peers().empty() && relay->peers()[0]->closed; }));
    EXPECT_TRUE(relay->peers()[0]->received.isEmpty());
    // Closing the late arrival changes no status.
    EXPECT_THAT(statuses, ElementsAre(kConnecting, kOffline));

    clock->advance(1'800);  // the retry that was already scheduled
    ASSERT_TRUE(relay->waitForJoin(2));
    EXPECT_EQ(statuses.back(), kReconnecting);
}

TEST_F(SyncClientTest, ConfigureWhileOpeningLeavesOnlyTheNewAttempt) {
    relay->pause();
    configure(newId());
    // Replaces the first attempt while both are still opening.
    configure(group);
    EXPECT_THAT(statuses, ElementsAre(kConnecting, kConnecting));
    relay->resume();
    ASSERT_TRUE(waitUntil([&] {
        int joins = 0, closed = 0;
        for (const auto& peer : relay->peers()) {
            joins += static_cast<int>(peer->received.size());
            closed += peer->closed ? 1 : 0;
        }
        // Exactly one join in total and one closed connection: the replaced attempt's connection
        // closes without a join.
        return joins == 1 && closed == 1;
    }));
    for (const auto& peer : relay->peers()) {
        if (!peer->closed) {
            // The connection still open carries the join of the second configure.
            EXPECT_EQ(*stringMember(*parseObject(peer->received[0].toStdString()), "group"), group);
        }
    }
    // The replaced attempt reports nothing, not even offline.
    EXPECT_THAT(statuses, ElementsAre(kConnecting, kConnecting));
}

TEST_F(SyncClientTest, DisposeWhileOpeningClosesTheArrivingConnection) {
    relay->pause();
    configure(group);
    client->dispose();
    relay->resume();
    ASSERT_TRUE(waitUntil([&] { return !relay->peers().empty() && relay->peers()[0]->closed; }));
    EXPECT_TRUE(relay->peers()[0]->received.isEmpty());
    // Two virtual minutes bring no retry: dispose cancelled everything.
    clock->advance(120'000);
    runFor(std::chrono::milliseconds(200));
    EXPECT_EQ(relay->peers().size(), 1u);
    EXPECT_THAT(statuses, ElementsAre(kConnecting));
}

TEST_F(SyncClientTest, DisposeWhileJoinedEndsEverything) {
    join();
    client->dispose();
    EXPECT_TRUE(relayLost());
    // A beat sent after dispose is never delivered.
    relay->send(beatText(newId(), clock->nowMs()));
    clock->advance(120'000);
    runFor(std::chrono::milliseconds(200));
    // dispose itself notifies nothing.
    EXPECT_TRUE(statuses.empty());
    EXPECT_TRUE(delivered.empty());
    EXPECT_EQ(relay->peers().size(), 1u);
    EXPECT_FALSE(client->send(BexelEvent{newId(), "ruby", 1}));
}

TEST_F(SyncClientTest, ReconfiguringDropsTheOldConnection) {
    join();
    // Reconfiguring to an empty group closes the joined connection and goes local at once.
    configure("");
    EXPECT_THAT(statuses, ElementsAre(kLocal));
    EXPECT_FALSE(client->joined());
    EXPECT_TRUE(relayLost());

    const std::string other = newId();
    configure(other);
    ASSERT_TRUE(relay->waitForJoin(2));
    // The new connection joins the new group.
    EXPECT_EQ(*stringMember(*parseObject(relay->last().received[0].toStdString()), "group"), other);
}

TEST_F(SyncClientTest, ListenerMayReconfigureFromANotification) {
    // The listener's configure wins: the notifying attempt must not touch the new one's retry.
    bool once = false;
    QObject::connect(client.get(), &SyncClient::changed, [&] {
        if (client->status() == kOffline && !once) {
            once = true;
            // Reconfigures from inside a change notification, while the first attempt is still
            // reporting its failure.
            client->configure(device, "ws://second.invalid/v1/ws", group);
        }
    });
    client->configure(device, "ws://first.invalid/v1/ws", group);
    // Both invalid endpoints fail synchronously, the second from inside the notification about the
    // first.
    EXPECT_THAT(statuses, ElementsAre(kConnecting, kOffline, kConnecting, kOffline));
    clock->advance(1'800);
    // After 1.8 s there is one retry, the second attempt's; the first attempt left no retry of its
    // own.
    EXPECT_THAT(statuses,
                ElementsAre(kConnecting, kOffline, kConnecting, kOffline, kReconnecting, kOffline));
}

}  // namespace
}  // namespace bexel::testing
