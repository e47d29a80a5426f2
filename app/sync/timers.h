#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace bexel {

// A call waiting for its time; destroying the handle cancels it.
class PendingCall {
  public:
    virtual ~PendingCall() = default;
};

// One-shot timers. Tests pass virtual ones, so rules about seconds run without waiting.
class Timers {
  public:
    virtual ~Timers() = default;

    // Calls `fire` once, `delay` from now, unless the handle is destroyed first.
    [[nodiscard]] virtual std::unique_ptr<PendingCall> callAfter(std::chrono::milliseconds delay,
                                                                 std::function<void()> fire) = 0;
};

}  // namespace bexel
