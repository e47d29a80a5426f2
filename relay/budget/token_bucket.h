#pragma once

#include <algorithm>
#include <cstdint>

namespace bexel::relay {

// Allows `rate` events per second on average and bursts of up to `burst`. Time comes from the
// caller, so the bucket holds no clock and costs a few bytes per connection.
class TokenBucket {
  public:
    TokenBucket(double rate, double burst, std::int64_t nowMs)
        : rate_(rate), burst_(burst), tokens_(burst), lastMs_(nowMs) {}

    // Takes `cost` tokens when there are that many.
    bool take(std::int64_t nowMs, double cost = 1.0) {
        refill(nowMs);
        if (tokens_ < cost) return false;
        tokens_ -= cost;
        return true;
    }

    // Full again: as good as a new bucket.
    bool full(std::int64_t nowMs) const { return tokensAt(nowMs) >= burst_; }

  private:
    double tokensAt(std::int64_t nowMs) const {
        if (nowMs <= lastMs_) return tokens_;
        return std::min(burst_, tokens_ + rate_ * static_cast<double>(nowMs - lastMs_) / 1000.0);
    }

    void refill(std::int64_t nowMs) {
        tokens_ = tokensAt(nowMs);
        lastMs_ = std::max(lastMs_, nowMs);
    }

    double rate_;
    double burst_;
    double tokens_;
    std::int64_t lastMs_;
};

}  // namespace bexel::relay
