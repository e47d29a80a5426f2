#pragma once

#include "sync/timers.h"

#include <cstdint>
#include <memory>

namespace bexel {

// The clocks and one-shot timers the sync client runs on. Tests pass a virtual one, so rules
// about seconds run without waiting.
class SyncClock : public Timers {
  public:
    // Whole milliseconds since the Unix epoch: compared with the relay's own stamps.
    virtual std::int64_t nowMs() = 0;
    // Milliseconds from some fixed start, never stepped: what elapsed time is measured with, so
    // that a step of the wall clock (NTP, a resume, a time zone) changes nothing.
    virtual std::int64_t monotonicMs() = 0;
};

// The system clock and Qt timers of the calling thread's event loop.
std::shared_ptr<SyncClock> systemSyncClock();

}  // namespace bexel
