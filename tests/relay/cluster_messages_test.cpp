#include "relay/cluster/messages.h"
#include "relay/cluster/redis_address.h"

#include <gtest/gtest.h>

namespace bexel::relay::cluster {
namespace {

// kSelf is the parsing node; a claim whose owner names it is local.
constexpr const char* kSelf = "5b0e4a4e-0d3e-4c51-9d8e-0a1b2c3d4e5f";
constexpr const char* kOther = "9f8e7d6c-5b4a-4938-8271-605f4e3d2c1b";
constexpr const char* kDevice = "00000001-0000-4000-8000-000000000000";

TEST(ClusterMessagesTest, NamesHoldTheKeyInOneHashTag) {
    EXPECT_EQ(groupChannel("abc"), "bexel:{abc}");
    EXPECT_EQ(devicesKey("abc"), "bexel:{abc}:devices");
    EXPECT_EQ(ownersKey("abc"), "bexel:{abc}:owners");
    EXPECT_EQ(keyOfChannel("bexel:{abc}"), "abc");
    // keyOfChannel inverts groupChannel only for exactly bexel:{key}. Another prefix, an empty
    // key, an extra brace or the plain bexel:nodes name give nothing.
    for (const char* other : {"bexel:nodes", "bexel:{}", "bexel:{a}b}", "other:{abc}", ""}) {
        EXPECT_EQ(keyOfChannel(other), std::nullopt) << other;
    }
}

TEST(ClusterMessagesTest, BeatsAndNotesReadBackAsSent) {
    // The text after the origin is kept whole, trailing x included, with no JSON check.
    const std::string payload = encodeBeatMessage(kOther, R"({"type":"beat"} x)");
    // The parsed fields view payload, so it must outlive beat.
    const auto beat = parseChannelMessage(payload, kSelf);  // views into the payload
    ASSERT_TRUE(std::holds_alternative<BeatMessage>(beat));
    EXPECT_EQ(std::get<BeatMessage>(beat).origin, kOther);
    EXPECT_EQ(std::get<BeatMessage>(beat).text, R"({"type":"beat"} x)") << "text taken whole";

    // A count alone is c and the device count, with no claim.
    const auto count = parseChannelMessage("c 3", kSelf);
    ASSERT_TRUE(std::holds_alternative<Note>(count));
    EXPECT_EQ(std::get<Note>(count).devices, 3);
    EXPECT_FALSE(std::get<Note>(count).claim);

    // A claim is this node's, with the connection, or another node's.
    for (const auto& [node, here] :
         {std::pair<const char*, std::optional<std::uint64_t>>{kSelf, 17},
          {kOther, std::nullopt}}) {
        // A claim adds the device and ownerOf(node, 17). If that node is kSelf, the parse yields
        // the connection 17 as here; otherwise here is empty.
        const auto claim =
            parseChannelMessage("c 2 " + std::string(kDevice) + " " + ownerOf(node, 17), kSelf);
        ASSERT_TRUE(std::holds_alternative<Note>(claim));
        const Note& note = std::get<Note>(claim);
        EXPECT_EQ(note.devices, 2);
        ASSERT_TRUE(note.claim);
        EXPECT_EQ(note.claim->device, kDevice);
        EXPECT_EQ(note.claim->here, here);
    }
}

TEST(ClusterMessagesTest, HeartbeatsCarryTheNodeAndItsClock) {
    // A heartbeat carries the node and its wall clock in milliseconds since the epoch.
    const std::string payload = encodeHeartbeat(kOther, 1'700'000'000'123);
    const auto heartbeat = parseHeartbeat(payload);  // views into the payload
    ASSERT_TRUE(heartbeat);
    EXPECT_EQ(heartbeat->node, kOther);
    EXPECT_EQ(heartbeat->epochMs, 1'700'000'000'123);
    // Missing parts, a non-numeric or extra field, an empty node or another leading letter all
    // fail.
    for (const char* bad : {"", "h", "h node", "h node x", "h node 12 13", "h  12", "b node 12"}) {
        EXPECT_EQ(parseHeartbeat(bad), std::nullopt) << bad;
    }
}

TEST(ClusterMessagesTest, AnythingElseIsNoMessage) {
    const std::string device = kDevice;
    // These all give monostate: a negative or non-numeric count, and a device without an owner. So
    // do an owner without a slash, with an empty node, a non-numeric connection or trailing text,
    // and a bare h.
    for (const std::string& payload :
         {std::string(), std::string("x"), std::string("b"), std::string("b node"),
          std::string("c"), std::string("c -1"), std::string("c three"),
          std::string("c 3 ") + device, "c 3 " + device + " nodewithoutslash",
          "c 3 " + device + " /5", "c 3 " + device + " node/5x", "c 3 " + device + " node/5 extra",
          std::string("h")}) {
        EXPECT_TRUE(std::holds_alternative<std::monostate>(parseChannelMessage(payload, kSelf)))
            << payload;
    }
}

TEST(RedisAddressTest, TheTwoFormsAndTheirParts) {
    struct Case {
        const char* text;
        RedisAddress expected;
    };
    // Fields are host, port, socket path, user and password. The port defaults to 6379 even for a
    // socket, a trailing slash is allowed, and %40 in a password is decoded.
    const Case good[] = {
        {"redis://127.0.0.1:6380", {"127.0.0.1", 6380, "", "", ""}},
        {"redis://cache.internal", {"cache.internal", 6379, "", "", ""}},
        {"redis://cache.internal/", {"cache.internal", 6379, "", "", ""}},
        {"redis://[::1]:7000", {"::1", 7000, "", "", ""}},
        {"redis://:s%40cret@10.0.0.5", {"10.0.0.5", 6379, "", "", "s@cret"}},
        {"redis://relay:pw@10.0.0.5:1", {"10.0.0.5", 1, "", "relay", "pw"}},
        {"unix:/run/redis/redis.sock", {"", 6379, "/run/redis/redis.sock", "", ""}},
        {"unix:///run/redis.sock", {"", 6379, "/run/redis.sock", "", ""}},
        {"unix://:pw@/run/redis.sock", {"", 6379, "/run/redis.sock", "", "pw"}},
    };
    for (const Case& c : good) {
        EXPECT_EQ(parseRedisAddress(c.text), c.expected) << c.text;
    }
    // describe gives host:port with IPv6 in brackets, or unix: and the path, never the
    // credentials.
    EXPECT_EQ(parseRedisAddress("redis://:pw@h:1")->describe(), "h:1") << "never the password";
    EXPECT_EQ(parseRedisAddress("redis://[::1]")->describe(), "[::1]:6379");
    EXPECT_EQ(parseRedisAddress("unix:/x.sock")->describe(), "unix:/x.sock");

    // Refused are a missing scheme, rediss, an empty host, ports 0, 65536 or non-numeric, a
    // database path, a query and a user without a password. So are an empty unix path, a host or
    // port on a unix address, and a unix user.
    for (const char* bad : {"", "localhost:6379", "rediss://h", "redis://", "redis://h:0",
                            "redis://h:65536", "redis://h:port", "redis://h/2", "redis://h?x=1",
                            "redis://user@h", "unix:", "unix://host/x.sock", "unix://:pw@:1/x.sock",
                            "unix://user@/x.sock", "http://h"}) {
        EXPECT_EQ(parseRedisAddress(bad), std::nullopt) << bad;
    }
}

}  // namespace
}  // namespace bexel::relay::cluster
