/*
 * Checks the protocol's wire helpers. The hand-written encoders must match Boost.JSON's own
 * serialization byte for byte. Parsing yields only whole objects, optionally in storage the caller
 * supplies. BexelEvent::fromJson accepts a beat only with the exact type, id form, theme and seed
 * range the cases spell out. Member lookups, the version check, peer clamping and join decoding
 * come last.
 */
#include "protocol/model/wire.h"

#include <boost/json/monotonic_resource.hpp>
#include <boost/json/serialize.hpp>

#include <gtest/gtest.h>

namespace bexel {
namespace {

// A lowercase id that fromJson accepts; the cases below reject it written in uppercase and with
// its third group starting with 1 instead of 4.
constexpr const char* kId = "0f8fad5b-d9cb-469f-a165-70867728950e";

// When the parse fails, EXPECT_TRUE records a failure instead of aborting the test. An empty
// object comes back, so the caller's own expectations still run and fail visibly.
boost::json::object object(std::string_view text) {
    auto parsed = parseObject(text);
    EXPECT_TRUE(parsed) << text;
    return parsed.value_or(boost::json::object{});
}

// Members come in a fixed order with no spaces: type first, then the payload. A forwarded beat
// adds its stamp at last.
TEST(Wire, EncodesCompactlyInOrder) {
    const BexelEvent event{kId, "rose", 7};
    EXPECT_EQ(encodeBeat(event),
              std::string(R"({"type":"beat","id":")") + kId + R"(","theme":"rose","seed":7})");
    EXPECT_EQ(encodeForwardedBeat(event, 1700000000123),
              std::string(R"({"type":"beat","id":")") + kId +
                  R"(","theme":"rose","seed":7,"at":1700000000123})");
    EXPECT_EQ(encodeJoin(kId, kId), std::string(R"({"type":"join","v":1,"group":")") + kId +
                                        R"(","device":")" + kId + R"("})");
    // joined carries the protocol version v:1 before at and peers; presence carries no version.
    EXPECT_EQ(encodeJoined(5, 2), R"({"type":"joined","v":1,"at":5,"peers":2})");
    EXPECT_EQ(encodePresence(3), R"({"type":"presence","peers":3})");
}

TEST(Wire, BeatsAreWrittenAsTheJsonLibraryWritesThem) {
    // These need not be valid beats, since fromJson would refuse the negative seed and empty id.
    // Encoding must still write each of them exactly as the library would, escapes included.
    const BexelEvent events[] = {
        {kId, "ruby", 0},
        {kId, "gold", kMaxSeed},
        {"quote \" and backslash \\", "tab\tnew line\n", -1},
        {"\x01\x1f control", "\xD0\x9D\xD0\xB5\xD1\x82", 42},  // control bytes, Cyrillic
        {"", "", 5},
    };
    for (const BexelEvent& event : events) {
        boost::json::object json = event.toJson();
        EXPECT_EQ(encodeBeat(event), boost::json::serialize(json)) << event.id;
        // Assigning a new key to a boost::json::object appends it after the existing members, so
        // this serializes with at last, the forwarded form's order.
        json["at"] = 1700000000123;
        EXPECT_EQ(encodeForwardedBeat(event, 1700000000123), boost::json::serialize(json))
            << event.id;
    }
}

// The object's storage must be the caller's resource, so a caller can parse into a fixed buffer
// such as these 1024 stack bytes.
TEST(Wire, ParsedObjectsMayLiveInStorageOfTheCallers) {
    unsigned char memory[1024];
    boost::json::monotonic_resource resource(memory, sizeof memory);
    const auto parsed = parseObject(R"({"type":"beat","seed":7})", &resource);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->storage().get(), &resource);
    EXPECT_EQ(intMember(*parsed, "seed").value, 7);
    // Text after the closing brace fails the parse here too.
    EXPECT_FALSE(parseObject("{} extra", &resource));
}

TEST(Wire, BeatRoundTrips) {
    const BexelEvent event{kId, "gold", kMaxSeed};
    // The forwarded form's extra at must not stop fromJson from reading the beat back equal.
    EXPECT_EQ(BexelEvent::fromJson(object(encodeForwardedBeat(event, 1))), event);
}

TEST(Wire, FromJsonRules) {
    struct Case {
        std::string text;
        bool accepted;
    };
    const std::string id = kId;
    // Builds a beat from raw JSON fragments, so each case can put any value, quoted or not, in
    // each member.
    const auto beat = [&](std::string type, std::string idText, std::string theme,
                          std::string seed) {
        return R"({"type":)" + type + R"(,"id":)" + idText + R"(,"theme":)" + theme +
               R"(,"seed":)" + seed + "}";
    };
    const std::string q = "\"" + id + "\"";
    // Seeds must be JSON integers from 0 to 2147483647. Negative values, 2147483648, the largest
    // 64-bit unsigned value, 5.0, 5e0 and the string "5" fail. The id must be a lowercase string;
    // ruby, rose and gold pass as themes, but Ruby and violet fail. type must be present and be
    // the string beat.
    const Case cases[] = {
        {beat(R"("beat")", q, R"("ruby")", "0"), true},
        {beat(R"("beat")", q, R"("rose")", "2147483647"), true},
        {beat(R"("beat")", q, R"("gold")", "7"), true},
        {beat(R"("beat")", q, R"("ruby")", "-1"), false},
        {beat(R"("beat")", q, R"("ruby")", "2147483648"), false},
        {beat(R"("beat")", q, R"("ruby")", "18446744073709551615"), false},
        {beat(R"("beat")", q, R"("ruby")", "5.0"), false},
        {beat(R"("beat")", q, R"("ruby")", "5e0"), false},
        {beat(R"("beat")", q, R"("ruby")", R"("5")"), false},
        {beat(R"("beat")", "\"0F8FAD5B-D9CB-469F-A165-70867728950E\"", R"("ruby")", "1"), false},
        {beat(R"("beat")", R"("0f8fad5b-d9cb-169f-a165-70867728950e")", R"("ruby")", "1"), false},
        {beat(R"("beat")", "7", R"("ruby")", "1"), false},
        {beat(R"("beat")", q, R"("Ruby")", "1"), false},
        {beat(R"("beat")", q, R"("violet")", "1"), false},
        {beat(R"("joined")", q, R"("ruby")", "1"), false},
        {beat("1", q, R"("ruby")", "1"), false},
        {R"({"id":")" + id + R"(","theme":"ruby","seed":1})", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BexelEvent::fromJson(object(c.text)).has_value(), c.accepted) << c.text;
    }
}

TEST(Wire, ParseObjectAcceptsOnlyObjects) {
    // Empty text, arrays, scalars, truncated or invalid JSON and trailing text all fail;
    // surrounding whitespace is accepted.
    for (const char* text : {"", "[]", "1", "\"x\"", "{", "{\"a\":}", "nul", "{}x"}) {
        EXPECT_FALSE(parseObject(text)) << text;
    }
    EXPECT_TRUE(parseObject(" {\"a\":1} "));
}

TEST(Wire, MembersAndPeers) {
    const auto m = object(R"({"i":-3,"u":18446744073709551615,"d":1.0,"s":"x","v":1})");
    EXPECT_EQ(intMember(m, "i").value, -3);
    // The largest 64-bit unsigned value does not fit a signed 64-bit integer, yet it counts as
    // present, not wrongType.
    EXPECT_EQ(intMember(m, "u").state, Member::present);
    EXPECT_EQ(intMember(m, "d").state, Member::wrongType);
    EXPECT_EQ(intMember(m, "s").state, Member::wrongType);
    EXPECT_EQ(intMember(m, "none").state, Member::absent);
    EXPECT_TRUE(hasProtocolVersion(m));
    // The version must be the integer 1: both 1.0 and 2 fail.
    EXPECT_FALSE(hasProtocolVersion(object(R"({"v":1.0})")));
    EXPECT_FALSE(hasProtocolVersion(object(R"({"v":2})")));
    // Peers are clamped to 0..31: -3 gives 0, 40 gives 31, and 4 stays 4.
    EXPECT_EQ(clampPeers(-3), 0);
    EXPECT_EQ(clampPeers(40), 31);
    EXPECT_EQ(clampPeers(4), 4);
}

TEST(Wire, DecodeJoin) {
    const std::string id = kId;
    // A join needs version 1, a non-empty group and a device member.
    EXPECT_TRUE(decodeJoin(object(encodeJoin(id, id))));
    EXPECT_FALSE(decodeJoin(
        object(R"({"type":"join","v":2,"group":")" + id + R"(","device":")" + id + "\"}")));
    EXPECT_FALSE(decodeJoin(object(R"({"type":"join","v":1,"group":"","device":")" + id + "\"}")));
    EXPECT_FALSE(decodeJoin(object(R"({"type":"join","v":1,"group":")" + id + "\"}")));
}

}  // namespace
}  // namespace bexel
