/*
 * Checks AddressKey::of. Two IPv6 addresses in one /64 share a key. An IPv4 address keys whole and
 * equals its ::ffff: mapped form. Equal keys hash equally.
 */
#include "relay/budget/address_key.h"

#include <gtest/gtest.h>

namespace bexel::relay {
namespace {

AddressKey keyOf(const char* address) {
    return AddressKey::of(boost::asio::ip::make_address(address));
}

TEST(AddressKeyTest, IPv6CountsByItsSlash64AndIPv4Whole) {
    const struct {
        const char* a;
        const char* b;
        bool same;
    } cases[] = {
        {"2001:db8:1:2::1", "2001:db8:1:2:ffff:ffff:ffff:ffff", true},  // one subscriber's /64
        {"2001:db8:1:2::1", "2001:db8:1:3::1", false},
        {"192.0.2.1", "::ffff:192.0.2.1", true},  // mapped into IPv6, still the same address
        {"192.0.2.1", "192.0.2.2", false},
        {"::ffff:192.0.2.1", "::ffff:192.0.2.2", false},
        {"0.0.0.0", "::", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(keyOf(c.a) == keyOf(c.b), c.same) << c.a << " " << c.b;
        // Hashes are compared only for equal keys, since unequal keys may still collide.
        if (c.same) {
            EXPECT_EQ(std::hash<AddressKey>{}(keyOf(c.a)), std::hash<AddressKey>{}(keyOf(c.b)));
        }
    }
}

}  // namespace
}  // namespace bexel::relay
