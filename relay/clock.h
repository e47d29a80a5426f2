#pragma once

#include <chrono>
#include <cstdint>

namespace bexel::relay {

// Time as the relay's rules read it; tests substitute a manual clock.
class Clock {
  public:
    virtual ~Clock() = default;
    // Wall clock, whole milliseconds since the Unix epoch: the "at" stamp peers compare with
    // theirs.
    virtual std::int64_t epochMs() const = 0;
    // Monotonic milliseconds for rates and deadlines.
    virtual std::int64_t steadyMs() const = 0;
};

class SystemClock final : public Clock {
  public:
    std::int64_t epochMs() const override {
        using namespace std::chrono;
        return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    }
    std::int64_t steadyMs() const override {
        using namespace std::chrono;
        return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    }
};

}  // namespace bexel::relay
