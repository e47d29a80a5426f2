#pragma once

#include "relay/metrics.h"
#include "relay/settings.h"

#include <boost/asio/ip/address.hpp>

#include <cstddef>
#include <mutex>
#include <unordered_map>

namespace bexel::relay::transport {

// Counts open connections, in total and per source address, for the connection limits.
// Thread-safe: connections are admitted on the listener's thread and released on their own.
class ConnectionTable {
  public:
    ConnectionTable(const Settings& settings, Metrics& metrics)
        : settings_(settings), metrics_(metrics) {}

    enum class Admission { admitted, overTotal, overAddress };

    Admission admit(const boost::asio::ip::address& address) {
        std::lock_guard lock(mutex_);
        if (total_ >= settings_.maxConnections) return Admission::overTotal;
        std::size_t& fromAddress = perAddress_[address];
        if (settings_.maxConnectionsPerAddress != 0 &&
            fromAddress >= settings_.maxConnectionsPerAddress) {
            if (fromAddress == 0) perAddress_.erase(address);
            return Admission::overAddress;
        }
        ++fromAddress;
        ++total_;
        metrics_.connections.fetch_add(1, std::memory_order_relaxed);
        return Admission::admitted;
    }

    void release(const boost::asio::ip::address& address) {
        std::lock_guard lock(mutex_);
        if (auto place = perAddress_.find(address);
            place != perAddress_.end() && --place->second == 0) {
            perAddress_.erase(place);
        }
        --total_;
        metrics_.connections.fetch_sub(1, std::memory_order_relaxed);
    }

    std::size_t size() {
        std::lock_guard lock(mutex_);
        return total_;
    }

  private:
    const Settings& settings_;
    Metrics& metrics_;
    std::mutex mutex_;
    std::size_t total_ = 0;
    std::unordered_map<boost::asio::ip::address, std::size_t> perAddress_;
};

}  // namespace bexel::relay::transport
