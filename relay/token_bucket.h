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

    // Takes one token when there is one.
    bool take(std::int64_t nowMs) {
        if (nowMs > lastMs_) {
            tokens_ =
                std::min(burst_, tokens_ + rate_ * static_cast<double>(nowMs - lastMs_) / 1000.0);
            lastMs_ = nowMs;
        }
        if (tokens_ < 1.0) return false;
        tokens_ -= 1.0;
        return true;
    }

  private:
    double rate_;
    double burst_;
    double tokens_;
    std::int64_t lastMs_;
};

}  // namespace bexel::relay
