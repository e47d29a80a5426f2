/*
 * Tests the invite-link model: reading and printing pin text, finding the public-key element in a
 * DER certificate, and reading and writing join links that carry a group id, an optional relay
 * endpoint and an optional pin. A pin is 'sha256/' followed by canonical base64 of 32 bytes. In a
 * link it is percent-encoded in the query, but a raw '+' is also read literally. parseInvite
 * returns either an Invite or an InviteError, and makeInvite must give links that parseInvite
 * turns back into an equal Invite.
 */
#include "protocol/model/invite.h"
#include "protocol/model/endpoint.h"
#include "protocol/model/pin.h"

#include <gtest/gtest.h>

#include <vector>

namespace bexel {
namespace {

// SHA-256 of "abc": its base64 holds both "+" and "/".
constexpr std::string_view kPinText = "sha256/ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0=";
// The same pin as a query value, with '+' and '=' percent-encoded while '/' stays as it is.
constexpr std::string_view kPinQuery = "sha256/ungWv48Bz%2BpBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0%3D";
constexpr std::string_view kGroup = "0f8fad5b-d9cb-469f-a165-70867728950e";

// The digest bytes that kPinText encodes.
Pin abcPin() {
    return Pin{{0xba, 0x78, 0x16, 0xbf, 0x8f, 0x01, 0xcf, 0xea, 0x41, 0x41, 0x40,
                0xde, 0x5d, 0xae, 0x22, 0x23, 0xb0, 0x03, 0x61, 0xa3, 0x96, 0x17,
                0x7a, 0x9c, 0xb4, 0x10, 0xff, 0x61, 0xf2, 0x00, 0x15, 0xad}};
}

TEST(Pin, ReadsAndWritesTheCanonicalForm) {
    EXPECT_EQ(parsePin(kPinText), abcPin());
    EXPECT_EQ(pinText(abcPin()), kPinText);
    EXPECT_EQ(parsePin(pinText(Pin{})), Pin{});
}

TEST(Pin, AcceptsOnlyTheCanonicalForm) {
    const std::string good(kPinText);
    // Dropping the seven characters of 'sha256/' leaves the base64 body.
    const std::string body = good.substr(7);
    struct Case {
        std::string text;
        bool ok;
    };
    // 32 bytes take 43 base64 characters and one '=', 44 in all. The 43rd character holds four
    // data bits and two spare bits: 'A' sets neither, whereas '1' (value 53) sets one, so that
    // text is not canonical.
    const Case cases[] = {
        {"sha256/" + std::string(43, 'A') + "=", true},
        {good.substr(0, good.size() - 5) + "AAAA=", true},  // another pin, still well-formed
        {"", false},
        {body, false},              // no prefix
        {"SHA256/" + body, false},  // the prefix is case-sensitive
        {"sha1/" + body, false},
        {good.substr(0, good.size() - 1), false},             // padding missing
        {good + "=", false},                                  // 45 characters
        {good.substr(0, good.size() - 2) + "1=", false},      // spare bits set: not canonical
        {good.substr(0, 10) + "-" + good.substr(11), false},  // base64url
        {good.substr(0, 10) + "%" + good.substr(11), false},
        {good.substr(0, 10) + " " + good.substr(11), false},
        {good.substr(0, 20) + "=" + good.substr(21), false},
    };
    for (const Case& c : cases) EXPECT_EQ(parsePin(c.text).has_value(), c.ok) << c.text;
}

// A DER element: tag, short or long length, content.
std::vector<std::uint8_t> tlv(std::uint8_t tag, const std::vector<std::uint8_t>& content) {
    // Lengths below 0x80 take one byte; longer contents take 0x82 and then two big-endian length
    // bytes, e.g. 200 becomes 82 00 C8.
    std::vector<std::uint8_t> out{tag};
    if (content.size() < 0x80) {
        out.push_back(static_cast<std::uint8_t>(content.size()));
    } else {
        out.push_back(0x82);
        out.push_back(static_cast<std::uint8_t>(content.size() >> 8));
        out.push_back(static_cast<std::uint8_t>(content.size()));
    }
    out.insert(out.end(), content.begin(), content.end());
    return out;
}

std::vector<std::uint8_t> join(std::initializer_list<std::vector<std::uint8_t>> parts) {
    std::vector<std::uint8_t> out;
    for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

// The structure mimics a certificate: an outer sequence holds the to-be-signed sequence, an
// algorithm and a bit string. Inside are an optional [0] version, an integer serial, four one-byte
// sequences, the SPKI and a [3] element. certificateSpki must return the SPKI whole, with its tag
// and length.
TEST(Pin, FindsTheKeyInACertificateShape) {
    const auto spki = tlv(0x30, std::vector<std::uint8_t>(200, 0x55));  // long-form length
    const auto seq = tlv(0x30, {0x01});
    const auto tbsWithVersion = tlv(0x30, join({tlv(0xA0, tlv(0x02, {2})), tlv(0x02, {7}), seq, seq,
                                                seq, seq, spki, tlv(0xA3, {0})}));
    const auto cert = tlv(0x30, join({tbsWithVersion, seq, tlv(0x03, {0})}));
    const auto found = certificateSpki(cert);
    ASSERT_TRUE(found);
    EXPECT_EQ(std::vector<std::uint8_t>(found->begin(), found->end()), spki);

    // Version 1 certificates have no version field.
    const auto v1 = tlv(0x30, join({tlv(0x30, join({tlv(0x02, {7}), seq, seq, seq, seq, spki})),
                                    seq, tlv(0x03, {0})}));
    ASSERT_TRUE(certificateSpki(v1));

    // Cut anywhere, the shape is gone; so it is with an indefinite length or a wrong field.
    for (std::size_t size = 0; size + 60 < cert.size(); ++size) {
        // Each prefix missing more than 60 bytes must be rejected rather than read past its end.
        EXPECT_FALSE(certificateSpki(std::span(cert).first(size))) << size;
    }
    auto indefinite = cert;
    // Setting 0x80 as the outer length byte is the BER indefinite form, which DER does not allow.
    indefinite[1] = 0x80;
    EXPECT_FALSE(certificateSpki(indefinite));
    // Without the integer serial, the first field is a sequence, so the shape check must fail.
    const auto noSerial =
        tlv(0x30, join({tlv(0x30, join({seq, seq, seq, seq, seq, spki})), seq, tlv(0x03, {0})}));
    EXPECT_FALSE(certificateSpki(noSerial));
}

// Scheme and host match in any case, a slash before the query is allowed, parameters may come in
// any order, unknown ones are ignored, and escapes are decoded even in the group.
TEST(Invite, ReadsValidLinks) {
    const std::string g(kGroup);
    const std::string relay = "wss://203.0.113.7:8443/v1/ws";
    struct Case {
        std::string link;
        Invite invite;
    };
    const Case cases[] = {
        {"bexel://join?group=" + g, {g, std::string(kDefaultEndpoint), std::nullopt}},
        {"bexel://join/?group=" + g, {g, std::string(kDefaultEndpoint), std::nullopt}},
        {"BEXEL://JOIN?group=" + g, {g, std::string(kDefaultEndpoint), std::nullopt}},
        {"bexel://join?group=" + g + "&relay=wss%3A%2F%2F203.0.113.7%3A8443%2Fv1%2Fws",
         {g, relay, std::nullopt}},
        {"bexel://join?relay=" + relay + "&group=" + g, {g, relay, std::nullopt}},
        {"bexel://join?group=" + g + "&pin=" + std::string(kPinQuery),
         {g, std::string(kDefaultEndpoint), abcPin()}},
        // A "+" in a pin is a "+", never a space.
        {"bexel://join?group=" + g + "&pin=" + std::string(kPinText),
         {g, std::string(kDefaultEndpoint), abcPin()}},
        {"bexel://join?group=" + g + "&relay=" + relay + "&pin=" + std::string(kPinQuery) +
             "&from=ann&v=2&flag",
         {g, relay, abcPin()}},
        {"bexel://join?group=%30f8fad5b-d9cb-469f-a165-70867728950e",
         {g, std::string(kDefaultEndpoint), std::nullopt}},
    };
    for (const Case& c : cases) {
        const auto result = parseInvite(c.link);
        ASSERT_TRUE(std::holds_alternative<Invite>(result)) << c.link;
        EXPECT_EQ(std::get<Invite>(result), c.invite) << c.link;
    }
}

TEST(Invite, RejectsBrokenLinks) {
    const std::string g(kGroup);
    const std::string pin(kPinQuery);
    struct Case {
        std::string link;
        InviteError error;
    };
    // Anything outside the link's fixed shape is notALink, including another scheme, a missing
    // '//', a port, user info, an extra path, a fragment or a raw space anywhere. Otherwise each
    // parameter gives its own error when it is missing, empty, malformed or repeated; a relay must
    // be wss with no query or user info.
    const Case cases[] = {
        {"", InviteError::notALink},
        {g, InviteError::notALink},
        {"https://join?group=" + g, InviteError::notALink},
        {"bexel:join?group=" + g, InviteError::notALink},
        {"bexel://leave?group=" + g, InviteError::notALink},
        {"bexel://join/x?group=" + g, InviteError::notALink},
        {"bexel://join:1?group=" + g, InviteError::notALink},
        {"bexel://me@join?group=" + g, InviteError::notALink},
        {"bexel://join?group=" + g + "#x", InviteError::notALink},
        {"bexel://join?group=" + g + " ", InviteError::notALink},
        {"bexel://join?group=" + g + "&relay=wss://a b/", InviteError::notALink},
        {"bexel://join", InviteError::badGroup},
        {"bexel://join?group", InviteError::badGroup},
        {"bexel://join?group=", InviteError::badGroup},
        {"bexel://join?group=0F8FAD5B-D9CB-469F-A165-70867728950E", InviteError::badGroup},
        {"bexel://join?group=" + g + "%0A", InviteError::badGroup},
        {"bexel://join?group=" + g + "&group=" + g, InviteError::badGroup},
        {"bexel://join?group=" + g + "&relay=", InviteError::badRelay},
        {"bexel://join?group=" + g + "&relay=ws://relay.example.org/v1/ws", InviteError::badRelay},
        {"bexel://join?group=" + g + "&relay=wss%3A%2F%2Frelay.example.org%3Fa%3D1",
         InviteError::badRelay},
        {"bexel://join?group=" + g + "&relay=wss://u@relay.example.org", InviteError::badRelay},
        {"bexel://join?group=" + g + "&relay=wss://a.org&relay=wss://b.org", InviteError::badRelay},
        {"bexel://join?group=" + g + "&pin=", InviteError::badPin},
        {"bexel://join?group=" + g + "&pin", InviteError::badPin},
        {"bexel://join?group=" + g + "&pin=" + pin.substr(0, pin.size() - 3), InviteError::badPin},
        {"bexel://join?group=" + g + "&pin=" + pin + "&pin=" + pin, InviteError::badPin},
        {"bexel://join?group=" + g + "&pin=sha256%2Fung", InviteError::badPin},
        {"bexel://join?group=" + g + "&x=" + std::string(kMaxInviteBytes, 'a'),
         InviteError::tooLong},
    };
    for (const Case& c : cases) {
        const auto result = parseInvite(c.link);
        ASSERT_TRUE(std::holds_alternative<InviteError>(result)) << c.link;
        EXPECT_EQ(std::get<InviteError>(result), c.error) << c.link;
    }
    // The limit counts bytes: a link of exactly 2048 is read.
    std::string atLimit = "bexel://join?group=" + g + "&x=";
    // Padding with 'a' brings the link to exactly kMaxInviteBytes, while the tooLong case above
    // exceeds it by the length of its prefix.
    atLimit += std::string(kMaxInviteBytes - atLimit.size(), 'a');
    EXPECT_TRUE(std::holds_alternative<Invite>(parseInvite(atLimit)));
}

TEST(Invite, MakesLinksItReadsBack) {
    const std::string g(kGroup);
    const Invite plain{g, std::string(kDefaultEndpoint), std::nullopt};
    EXPECT_EQ(makeInvite(plain), "bexel://join?group=" + g);  // the default relay is not named

    // The brackets of an IPv6 host are percent-encoded in the relay, while colons and slashes stay
    // as they are.
    const Invite full{g, "wss://[::1]:9443/v1/ws", abcPin()};
    const std::string link = makeInvite(full);
    EXPECT_EQ(link, "bexel://join?group=" + g +
                        "&relay=wss://%5B::1%5D:9443/v1/ws&pin=" + std::string(kPinQuery));
    // The third relay holds '%', '&' and '=', which must be escaped so they are not read as query
    // syntax, and must still come back unchanged.
    for (const Invite& invite : {plain, full, Invite{g, "wss://h.example/a%20b&c=d", abcPin()}}) {
        const auto again = parseInvite(makeInvite(invite));
        ASSERT_TRUE(std::holds_alternative<Invite>(again)) << makeInvite(invite);
        EXPECT_EQ(std::get<Invite>(again), invite);
    }
}

TEST(Invite, TellsLinksFromCodes) {
    // Only the start is checked: the scheme and its colon in any case, with no leading space, and
    // the rest need not be valid.
    EXPECT_TRUE(looksLikeInvite("bexel://join?group=x"));
    EXPECT_TRUE(looksLikeInvite("Bexel:x"));
    EXPECT_FALSE(looksLikeInvite(kGroup));
    EXPECT_FALSE(looksLikeInvite("bexel"));
    EXPECT_FALSE(looksLikeInvite(" bexel://join"));
}

}  // namespace
}  // namespace bexel
