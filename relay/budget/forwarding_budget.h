#pragma once

#include "relay/budget/address_key.h"
#include "relay/budget/keyed_buckets.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace bexel::relay {

struct ForwardingLimits {
    // A group's beats per second. The app's duplicate filter holds 512 ids per 30 s; a bucket lets
    // at most burst + 30 x rate through in 30 s, so the defaults (500) stay below it.
    double groupBeatsPerSecond = 10;
    double groupBeatBurst = 200;
    // Deliveries (one per recipient) of the beats from one source address.
    double addressDeliveriesPerSecond = 1000;
    double addressDeliveryBurst = 2000;

    bool operator==(const ForwardingLimits&) const = default;
};

// What forwarding a beat costs, charged before the work: one beat to its group, a delivery per
// recipient to the sender's source address. Thread-safe.
class ForwardingBudget {
  public:
    explicit ForwardingBudget(const ForwardingLimits& limits)
        : groups_(limits.groupBeatsPerSecond, limits.groupBeatBurst),
          addresses_(limits.addressDeliveriesPerSecond, limits.addressDeliveryBurst) {}

    enum class Verdict { allowed, overGroup, overAddress };

    Verdict charge(const std::string& group, const AddressKey& source, std::size_t deliveries,
                   std::int64_t nowMs) {
        if (!addresses_.take(source, static_cast<double>(deliveries), nowMs)) {
            return Verdict::overAddress;
        }
        if (!groups_.take(group, 1, nowMs)) return Verdict::overGroup;
        return Verdict::allowed;
    }

  private:
    KeyedBuckets<std::string> groups_;
    KeyedBuckets<AddressKey> addresses_;
};

}  // namespace bexel::relay
