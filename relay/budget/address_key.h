#pragma once

#include <boost/asio/ip/address.hpp>

#include <array>
#include <cstdint>
#include <functional>
#include <string_view>

namespace bexel::relay {

// A source address as the limits count it: an IPv4 address whole (also when it comes mapped
// into IPv6), an IPv6 address by its /64, which is what one subscriber is usually given.
struct AddressKey {
    std::array<std::uint8_t, 16> bytes{};

    static AddressKey of(const boost::asio::ip::address& address) {
        AddressKey key;
        if (address.is_v6() && !address.to_v6().is_v4_mapped()) {
            const auto full = address.to_v6().to_bytes();
            std::copy(full.begin(), full.begin() + 8, key.bytes.begin());
            return key;
        }
        const auto v4 = address.is_v4() ? address.to_v4()
                                        : boost::asio::ip::make_address_v4(
                                              boost::asio::ip::v4_mapped, address.to_v6());
        const auto bytes = v4.to_bytes();
        key.bytes[10] = key.bytes[11] = 0xFF;  // the v4-mapped prefix keeps both kinds apart
        std::copy(bytes.begin(), bytes.end(), key.bytes.begin() + 12);
        return key;
    }

    bool operator==(const AddressKey&) const = default;
};

}  // namespace bexel::relay

template <>
struct std::hash<bexel::relay::AddressKey> {
    std::size_t operator()(const bexel::relay::AddressKey& key) const noexcept {
        return std::hash<std::string_view>{}(
            std::string_view(reinterpret_cast<const char*>(key.bytes.data()), key.bytes.size()));
    }
};
