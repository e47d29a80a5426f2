#pragma once

#include "relay/budget/token_bucket.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <unordered_map>

namespace bexel::relay {

// Token buckets by key (source addresses, groups), all with the same rate and burst.
// Thread-safe. A bucket that has filled up again is as good as none, so such buckets are swept
// away now and then: the memory follows the keys seen lately, not every key ever seen.
template <typename Key>
class KeyedBuckets {
  public:
    KeyedBuckets(double rate, double burst) : rate_(rate), burst_(burst) {}

    bool take(const Key& key, double cost, std::int64_t nowMs) {
        Shard& shard = shards_[std::hash<Key>{}(key) % kShards];
        std::lock_guard lock(shard.mutex);
        auto [place, created] = shard.buckets.try_emplace(key, rate_, burst_, nowMs);
        if (created && ++shard.added >= std::max<std::size_t>(kSweepEvery, shard.buckets.size())) {
            sweep(shard, nowMs, key);
            place = shard.buckets.find(key);
        }
        return place->second.take(nowMs, cost);
    }

    std::size_t size() {
        std::size_t total = 0;
        for (Shard& shard : shards_) {
            std::lock_guard lock(shard.mutex);
            total += shard.buckets.size();
        }
        return total;
    }

  private:
    static constexpr std::size_t kShards = 16;
    static constexpr std::size_t kSweepEvery = 1024;  // new keys per shard between sweeps
    struct Shard {
        std::mutex mutex;
        std::unordered_map<Key, TokenBucket> buckets;
        std::size_t added = 0;
    };

    static void sweep(Shard& shard, std::int64_t nowMs, const Key& keep) {
        std::erase_if(shard.buckets, [&](auto& entry) {
            return entry.second.full(nowMs) && !(entry.first == keep);
        });
        shard.added = 0;
    }

    const double rate_;
    const double burst_;
    std::array<Shard, kShards> shards_;
};

}  // namespace bexel::relay
