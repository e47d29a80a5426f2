#pragma once

#include "relay/budget/token_bucket.h"

#include <cstdint>

namespace bexel::relay {

struct MessageLimits {
    double perSecond = 20;  // twice the beats a connection may send, with room for pings
    double burst = 40;

    bool operator==(const MessageLimits&) const = default;
};

// Every message a connection sends (text, ping, pong) is charged here before anything else is
// done with it. Over the budget it is dropped unread; a connection that goes on sending over it
// uses up its strikes (one back per second, as many as the burst) and is closed.
class MessageBudget {
  public:
    MessageBudget(const MessageLimits& limits, std::int64_t nowMs)
        : messages_(limits.perSecond, limits.burst, nowMs), strikes_(1, limits.burst, nowMs) {}

    enum class Verdict { take, drop, close };

    Verdict charge(std::int64_t nowMs) {
        if (messages_.take(nowMs)) return Verdict::take;
        return strikes_.take(nowMs) ? Verdict::drop : Verdict::close;
    }

  private:
    TokenBucket messages_;
    TokenBucket strikes_;
};

}  // namespace bexel::relay
