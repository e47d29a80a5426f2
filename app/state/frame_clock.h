#pragma once

#include <QElapsedTimer>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>

namespace bexel {

// The source of frame callbacks: time runs from construction, and while ticking it calls back
// about once per frame with the time elapsed since then. Ticks stop whenever nothing animates,
// so a still scene costs no wake-ups; time keeps running meanwhile.
class FrameClock {
  public:
    using Tick = std::function<void(std::chrono::microseconds elapsed)>;

    virtual ~FrameClock() = default;

    // Ticks every `interval` from now on (a running clock just changes its pace).
    virtual void tickEvery(std::chrono::milliseconds interval) = 0;
    virtual void stopTicking() = 0;
    virtual bool ticking() const = 0;

    // Time since construction, ticking or not.
    virtual std::chrono::microseconds elapsed() const = 0;
};

using FrameClockFactory = std::function<std::unique_ptr<FrameClock>(FrameClock::Tick)>;

// A precise QTimer on the calling thread's event loop, measured by a monotonic clock.
class QtFrameClock final : public FrameClock {
  public:
    explicit QtFrameClock(Tick tick);

    void tickEvery(std::chrono::milliseconds interval) override;
    void stopTicking() override;
    bool ticking() const override { return timer_.isActive(); }
    std::chrono::microseconds elapsed() const override;

    static FrameClockFactory factory();

  private:
    Tick tick_;
    QElapsedTimer since_;
    QTimer timer_;
};

}  // namespace bexel
