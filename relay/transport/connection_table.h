#pragma once

#include "relay/budget/address_key.h"
#include "relay/budget/keyed_buckets.h"
#include "relay/metrics.h"
#include "relay/settings.h"

#include <boost/asio/ip/address.hpp>

#include <algorithm>
#include <cstddef>
#include <mutex>
#include <unordered_map>

namespace bexel::relay::transport {

// Counts open connections, in total and per source address (IPv6 by /64), and among them those
// not joined yet, for the connection limits; and paces each address's connection attempts.
// Connections that have not joined are capped apart, and lower, so that silent or half-open ones
// cannot crowd out members. Thread-safe: connections are admitted on the listener's thread and
// released on their own.
class ConnectionTable {
  public:
    ConnectionTable(const Settings& settings, Metrics& metrics)
        : settings_(settings),
          metrics_(metrics),
          attempts_(settings.connectRate, settings.connectBurst) {}

    enum class Admission { admitted, overTotal, overAddress, overPending, overRate };

    // Counts the connection as open and not joined when the limits let it in.
    Admission admit(const boost::asio::ip::address& address, std::int64_t nowMs) {
        const AddressKey key = AddressKey::of(address);
        if (!attempts_.take(key, 1, nowMs)) return Admission::overRate;
        std::lock_guard lock(mutex_);
        if (total_ >= settings_.maxConnections) return Admission::overTotal;
        if (pending_ >= pendingLimit()) return Admission::overPending;
        Count& count = perAddress_[key];
        Admission verdict = Admission::admitted;
        if (settings_.maxConnectionsPerAddress != 0 &&
            count.open >= settings_.maxConnectionsPerAddress) {
            verdict = Admission::overAddress;
        } else if (count.pending >= settings_.maxPendingPerAddress) {
            verdict = Admission::overPending;
        }
        if (verdict != Admission::admitted) {
            if (count.open == 0) perAddress_.erase(key);
            return verdict;
        }
        ++count.open;
        ++count.pending;
        ++total_;
        ++pending_;
        metrics_.connections.fetch_add(1, std::memory_order_relaxed);
        return Admission::admitted;
    }

    // The connection has joined a group.
    void joined(const boost::asio::ip::address& address) {
        std::lock_guard lock(mutex_);
        if (auto place = perAddress_.find(AddressKey::of(address)); place != perAddress_.end()) {
            --place->second.pending;
        }
        --pending_;
    }

    void release(const boost::asio::ip::address& address, bool joined) {
        std::lock_guard lock(mutex_);
        if (auto place = perAddress_.find(AddressKey::of(address)); place != perAddress_.end()) {
            if (!joined) --place->second.pending;
            if (--place->second.open == 0) perAddress_.erase(place);
        }
        if (!joined) --pending_;
        --total_;
        metrics_.connections.fetch_sub(1, std::memory_order_relaxed);
    }

    std::size_t size() {
        std::lock_guard lock(mutex_);
        return total_;
    }

    // Connections not joined yet, in total: at most half of all, so members always have room.
    std::size_t pendingLimit() const {
        return std::min(settings_.maxPending,
                        std::max<std::size_t>(1, settings_.maxConnections / 2));
    }

  private:
    struct Count {
        std::size_t open = 0;
        std::size_t pending = 0;
    };

    const Settings& settings_;
    Metrics& metrics_;
    KeyedBuckets<AddressKey> attempts_;
    std::mutex mutex_;
    std::size_t total_ = 0;
    std::size_t pending_ = 0;
    std::unordered_map<AddressKey, Count> perAddress_;
};

}  // namespace bexel::relay::transport
