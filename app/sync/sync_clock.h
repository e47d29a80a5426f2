#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

namespace bexel {

// A call waiting for its time; destroying the handle cancels it.
class PendingCall {
  public:
    virtual ~PendingCall() = default;
};

// The wall clock and one-shot timers the sync client runs on. Tests pass a virtual one, so rules
// about seconds run without waiting.
class SyncClock {
  public:
    virtual ~SyncClock() = default;

    // Whole milliseconds since the Unix epoch: compared with the relay's own stamps.
    virtual std::int64_t nowMs() = 0;

    // Calls `fire` once, `delay` from now, unless the handle is destroyed first.
    [[nodiscard]] virtual std::unique_ptr<PendingCall> callAfter(std::chrono::milliseconds delay,
                                                                 std::function<void()> fire) = 0;
};

// The system clock and Qt timers of the calling thread's event loop.
std::shared_ptr<SyncClock> systemSyncClock();

}  // namespace bexel
