/*
 * Checks the standard value codec and the method codec built on it. Round-trip tests encode each
 * sample Value, decode it back and require equal value and equal type, so an int32 cannot come
 * back as an int64 or a double. Exact byte expectations pin the widths of small integers and
 * doubles, and a parameterized list of malformed inputs must each be refused with a non-empty
 * error message. The method codec tests cover calls with and without arguments, the three reply
 * kinds with empty bytes standing for not implemented, and refused calls and replies.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/method_codec.h"

namespace bexel {
namespace {

// Mixes a bool, a double, null, non-ASCII text and a negative int64 inside a map and a list, so
// one value passes through every container path.
Value sampleMap() {
    return Value(
        Value::Map{{"settings", Value(true)},
                   {"size", Value(104.0)},
                   {"nested", Value(Value::List{Value(), Value("ä"), Value(std::int64_t{-1})})}});
}

class ValueRoundTrip : public ::testing::TestWithParam<Value> {};

TEST_P(ValueRoundTrip, DecodesToTheSameValue) {
    Bytes bytes = standard_codec::encode(GetParam());
    std::string error;
    auto back = standard_codec::decode(bytes, &error);
    ASSERT_TRUE(back) << error;
    EXPECT_EQ(*back, GetParam());
    // Checked apart from equality so that a decode into a different alternative holding an equal
    // value still fails the test.
    EXPECT_EQ(back->type(), GetParam().type());
}

// The long strings and the 300-item list take sizes and counts past what one byte holds, alongside
// the 253 and 254 lengths that encode to different sizes.
INSTANTIATE_TEST_SUITE_P(
    AllTypes, ValueRoundTrip,
    ::testing::Values(Value(), Value(true), Value(false), Value(std::int32_t{0}),
                      Value(std::numeric_limits<std::int32_t>::min()),
                      Value(std::numeric_limits<std::int64_t>::max()), Value(std::int64_t{7}),
                      Value(-0.5), Value(std::numeric_limits<double>::infinity()), Value(""),
                      Value("Отправить сердце"), Value(std::string(253, 'a')),
                      Value(std::string(254, 'b')), Value(std::string(70000, 'c')),
                      Value(Value::List{}), Value(Value::Map{}), sampleMap(),
                      Value(Value::List(300, Value(std::int32_t{1})))));

TEST(StandardCodec, KeepsIntegerWidthsAndDoublesApart) {
    // The value 1 takes 5 bytes as an int32 and 9 bytes as an int64 or a double, with different
    // leading bytes, so a decoder can tell the three apart.
    EXPECT_EQ(standard_codec::encode(Value(std::int32_t{1})), (Bytes{3, 1, 0, 0, 0}));
    EXPECT_EQ(standard_codec::encode(Value(std::int64_t{1})), (Bytes{4, 1, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(standard_codec::encode(Value(1.0)), (Bytes{6, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F}));
    // 258 bytes in all: four more than the 254 characters of text.
    EXPECT_EQ(standard_codec::encode(Value(std::string(254, 'x'))).size(), 1u + 3u + 254u);
}

TEST(StandardCodec, NanSurvives) {
    // NaN never equals itself, so it is checked with isnan instead of the round-trip suite's
    // equality.
    auto back = standard_codec::decode(standard_codec::encode(Value(std::nan(""))));
    ASSERT_TRUE(back && back->get<double>());
    EXPECT_TRUE(std::isnan(*back->get<double>()));
}

// One refused input; what names the case and also becomes the generated test name.
struct Malformed {
    const char* what;
    Bytes bytes;
};

class MalformedValue : public ::testing::TestWithParam<Malformed> {};

TEST_P(MalformedValue, IsRefusedWithAMessage) {
    std::string error;
    EXPECT_FALSE(standard_codec::decode(GetParam().bytes, &error));
    // Refusal alone does not pass: each case must also leave a reason in error.
    EXPECT_FALSE(error.empty());
}

// Repeats the two-byte pair depth times and ends with one 0 byte, giving 2 * depth + 1 bytes; 64
// levels decode while 65 are refused.
Bytes deepList(int depth) {
    Bytes bytes;
    for (int i = 0; i < depth; ++i) bytes.insert(bytes.end(), {12, 1});
    bytes.push_back(0);
    return bytes;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MalformedValue,
    ::testing::Values(Malformed{"empty", {}}, Malformed{"unknown type", {5}},
                      Malformed{"short int32", {3, 1, 2}}, Malformed{"short double", {6, 0, 0}},
                      Malformed{"text past end", {7, 5, 'a'}},
                      Malformed{"short 16-bit size", {7, 254, 1}},
                      Malformed{"huge count", {12, 255, 0xFF, 0xFF, 0xFF, 0xFF}},
                      Malformed{"invalid utf8", {7, 2, 0xC3, 0x28}},
                      Malformed{"surrogate", {7, 3, 0xED, 0xA0, 0x80}},
                      Malformed{"overlong", {7, 2, 0xC0, 0x80}},
                      Malformed{"truncated sequence", {7, 1, 0xE2}},
                      Malformed{"non-text key", {13, 1, 3, 1, 0, 0, 0, 0}},
                      Malformed{"repeated key", {13, 2, 7, 1, 'k', 0, 7, 1, 'k', 1}},
                      Malformed{"trailing bytes", {0, 0}}, Malformed{"too deep", deepList(65)}),
    [](const auto& info) {
        // Test names may hold only letters, digits and underscores, so every other character, such
        // as the space in short int32 or the hyphen in non-text key, becomes an underscore.
        std::string name = info.param.what;
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        return name;
    });

TEST(StandardCodec, AcceptsNestingUpToTheLimit) {
    EXPECT_TRUE(standard_codec::decode(deepList(64)));
}

TEST(MethodCodec, CallsRoundTrip) {
    MethodCall call{"mode", sampleMap()};
    auto back = method_codec::decodeCall(method_codec::encodeCall(call));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->method, "mode");
    EXPECT_EQ(back->argument, call.argument);

    // encodeCall writes the null argument out, since a call whose bytes end after the name is
    // refused below.
    auto bare = method_codec::decodeCall(method_codec::encodeCall({"getAutoStart", {}}));
    ASSERT_TRUE(bare);
    EXPECT_TRUE(bare->argument.isNull());
}

TEST(MethodCodec, RepliesRoundTripInAllThreeKinds) {
    auto success = method_codec::decodeReply(method_codec::encodeReply(MethodSuccess{Value(true)}));
    ASSERT_TRUE(success && std::holds_alternative<MethodSuccess>(*success));
    EXPECT_EQ(std::get<MethodSuccess>(*success).value, Value(true));

    auto error = method_codec::decodeReply(
        method_codec::encodeReply(MethodError{"arguments", "Expected a map"}));
    ASSERT_TRUE(error && std::holds_alternative<MethodError>(*error));
    EXPECT_EQ(std::get<MethodError>(*error).code, "arguments");
    EXPECT_EQ(std::get<MethodError>(*error).message, "Expected a map");

    // Not implemented encodes to no bytes at all and empty bytes decode to it, so a messenger's
    // empty reply reads as not implemented.
    EXPECT_TRUE(method_codec::encodeReply(MethodNotImplemented{}).empty());
    auto missing = method_codec::decodeReply(Bytes{});
    ASSERT_TRUE(missing);
    EXPECT_TRUE(std::holds_alternative<MethodNotImplemented>(*missing));
}

TEST(MethodCodec, RefusesMalformedCallsAndReplies) {
    std::string error;
    EXPECT_FALSE(method_codec::decodeCall(Bytes{}, &error));
    EXPECT_FALSE(method_codec::decodeCall(Bytes{3, 1, 0, 0, 0, 0}, &error)) << "name not text";
    EXPECT_FALSE(method_codec::decodeCall(Bytes{7, 1, 'm'}, &error)) << "argument missing";
    // Each stream message names why its case must fail; only the error text left by the last call
    // is checked for content.
    EXPECT_FALSE(method_codec::decodeReply(Bytes{2, 0}, &error)) << "unknown kind";
    EXPECT_FALSE(method_codec::decodeReply(Bytes{0}, &error)) << "success without value";
    EXPECT_FALSE(method_codec::decodeReply(Bytes{1, 7, 1, 'c', 7, 1, 'm', 1}, &error))
        << "details present";
    EXPECT_FALSE(method_codec::decodeReply(Bytes{0, 0, 0}, &error)) << "trailing bytes";
    EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace bexel
